// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// What a weather service's picture became.
struct GifConversion {
    enum class Palette { None, Exact, Greys, Quantised };
    QByteArray gif;  // one frame; empty when the picture was refused
    QString error;   // why it was refused
    Palette palette = Palette::None;
    QSize size;  // of the GIF

    bool ok() const { return !gif.isEmpty(); }
};

/// Decodes picture (JPEG, PNG or GIF, of an animated GIF the last frame) and writes it as a GIF
/// of one frame with comment: with its own colours when it has at most 256, with greys when it
/// has nothing but, else with 256 colours fit for it; scaled down to at most maxServedSize()
/// keeping its aspect. Refuses what is no whole picture of those formats (by its structure, see
/// PictureLayout, and by its decoder), and a picture or frame larger than maxDecodedSize() or
/// maxDecodedPixels(), before decoding it. Safe to call on any thread.
GifConversion convertToGif(const QByteArray &picture, const QByteArray &comment = {});

/// The widest and the tallest picture decoded.
constexpr QSize maxDecodedSize()
{
    return {8192, 8192};
}
/// The most pixels a picture decoded may have: what is served is much smaller, and a decoded
/// picture takes four bytes a pixel, a frame of a GIF the size of its screen.
constexpr qint64 maxDecodedPixels()
{
    return 40000000;
}
/// The most memory a decoder may take for one picture, in MiB.
constexpr int maxDecodedMiB()
{
    return 256;
}
/// The largest GIF made: what the client's viewer can use.
constexpr QSize maxServedSize()
{
    return {1600, 1200};
}

/// image as an indexed picture of at most 256 colours, as convertToGif chooses them.
QImage indexedForGif(const QImage &image, GifConversion::Palette *palette = nullptr);
