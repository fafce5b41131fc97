// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// What a picture's own structure says of it, read without decoding it: its format, the size it
// declares, and whether every part its structure names is there up to its end.
struct PictureLayout {
    enum class Depth {
        Blocks,  // the blocks, segments and chunks, each to its declared length
        Pixels,  // also a GIF frame's compressed data, that it holds all of the frame's pixels
    };

    QByteArray format;         // "gif", "png" or "jpeg"; empty when none of those
    QSize size;                // declared: the logical screen of a GIF, spanning its frames
    int frames = 0;            // of a GIF
    bool progressive = false;  // a JPEG in several scans, whose decoder holds it all at once
    QString error;             // why it is no whole picture, empty when it is

    bool ok() const { return error.isEmpty(); }

    /// Reads picture's structure to its end (the GIF trailer, the PNG IEND chunk, the JPEG end
    /// marker after scans that give every coefficient of every component its last bit). A GIF
    /// frame's compressed data is followed code by code only to the depth asked. Refuses also a
    /// picture or frame whose declared size is beyond maxDecodedSize() or maxDecodedPixels().
    static PictureLayout read(const QByteArray &picture, Depth depth = Depth::Blocks);
};
