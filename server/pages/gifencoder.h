// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

/// Encodes image as a GIF89a picture with giflib, each pixel mapped to the nearest colour of
/// palette (at most 256 colours, no dithering), with comment as a comment extension when not
/// empty. An empty result means the encoder failed.
QByteArray encodeGif(const QImage &image, const QList<QRgb> &palette, const QByteArray &comment);

/// Writes indexed (Format_Indexed8, at most 256 colours in its colour table) as a GIF89a picture
/// of one frame, with comment as a comment extension when not empty. An empty result means the
/// encoder failed.
QByteArray encodeIndexedGif(const QImage &indexed, const QByteArray &comment);
