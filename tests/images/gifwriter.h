// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QImage>

// Encodes image as a GIF, since Qt reads GIF but cannot write it. Colours are reduced to a fixed
// 3-3-2 palette, which holds pure red, green, blue, black and white exactly. The LZW stream
// sends every pixel as a literal and restarts the table before it would need 10-bit codes.
inline QByteArray encodeGif(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QByteArray gif("GIF89a");
    auto put16 = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    put16(image.width());
    put16(image.height());
    gif.append(char(0xf7));  // global table of 256 colours
    gif.append(char(0));
    gif.append(char(0));
    for (int index = 0; index < 256; ++index) {
        gif.append(char(((index >> 5) & 7) * 255 / 7));
        gif.append(char(((index >> 2) & 7) * 255 / 7));
        gif.append(char((index & 3) * 255 / 3));
    }
    gif.append(char(0x2c));
    put16(0);
    put16(0);
    put16(image.width());
    put16(image.height());
    gif.append(char(0));
    gif.append(char(8));

    QByteArray data;
    quint32 bits = 0;
    int bitCount = 0;
    auto putCode = [&](int code) {
        bits |= quint32(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            data.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    constexpr int Clear = 256;
    constexpr int End = 257;
    int sinceClear = 0;
    putCode(Clear);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (sinceClear == 250) {
                putCode(Clear);
                sinceClear = 0;
            }
            const QRgb rgb = image.pixel(x, y);
            putCode((qRed(rgb) >> 5) << 5 | (qGreen(rgb) >> 5) << 2 | (qBlue(rgb) >> 6));
            ++sinceClear;
        }
    }
    putCode(End);
    if (bitCount > 0)
        data.append(char(bits & 0xff));
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(char(0x3b));
    return gif;
}
