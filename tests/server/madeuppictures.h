// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QString>

#include "pages/gifencoder.h"

// Pictures in the shapes the weather services publish, made at test time: the satellites'
// 1250 x 750 JPEGs (grey visible, colour-enhanced infrared), the radar mosaic's large GIF of few
// colours, the analyses' GIFs, a PNG, and an animated radar loop.

// A field of cloud: smooth, many shades, the same for the same seed.
inline int cloud(int x, int y, int seed)
{
    const double v = std::sin(x * 0.013 + seed) * std::cos(y * 0.021 - seed) +
                     0.5 * std::sin((x + y) * 0.047 + 2 * seed) +
                     0.25 * std::cos(x * 0.11 - y * 0.07);
    return std::clamp(int(128 + 70 * v), 0, 255);
}

inline QByteArray encoded(const QImage &image, const char *format, int quality = 85)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return out;
}

// A JPEG in several scans, as large satellite pictures often are.
inline QByteArray progressiveJpeg(const QImage &image, int quality = 85)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    return out;
}

inline QImage greySatellite(QSize size = {1250, 750}, int seed = 1)
{
    QImage img(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < size.width(); ++x)
            line[x] = uchar(cloud(x, y, seed));
    }
    return img;
}

// Cold cloud tops in a colour scale over grey, and yellow borders: many more than 256 colours.
inline QImage colourSatellite(QSize size = {1250, 750}, int seed = 2)
{
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int v = cloud(x, y, seed);
            line[x] = v < 170 ? qRgb(v, v, v)
                              : qRgb(255 - (v - 170) * 3, (v - 170) * 3, 160 + (x + y) % 96);
        }
    }
    QPainter p(&img);
    p.setPen(QPen(QColor(255, 255, 0), 2));
    p.drawLine(0, size.height() / 2, size.width(), size.height() / 3);
    return img;
}

// The colours of radar echoes from light to heavy, over a grey map.
inline QList<QRgb> radarColours()
{
    return {qRgb(0, 0, 0),     qRgb(80, 80, 80),  qRgb(255, 255, 255), qRgb(4, 233, 231),
            qRgb(1, 159, 244), qRgb(3, 0, 244),   qRgb(2, 253, 2),     qRgb(1, 197, 1),
            qRgb(0, 142, 0),   qRgb(253, 248, 2), qRgb(229, 188, 0),   qRgb(253, 149, 0),
            qRgb(253, 0, 0),   qRgb(212, 0, 0),   qRgb(188, 0, 0),     qRgb(248, 0, 253)};
}

inline QImage radarMosaic(QSize size = {3400, 1600}, int seed = 3)
{
    const QList<QRgb> colours = radarColours();
    QImage img(size, QImage::Format_Indexed8);
    img.setColorTable(colours);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const int v = cloud(x / 2, y / 2, seed);
            line[x] = uchar(v < 150 ? (((x / 40) + (y / 40)) % 2) : 3 + (v - 150) * 13 / 106);
        }
    }
    return img;
}

// A surface or upper-air analysis: white paper, black and coloured lines, station plots.
inline QImage analysisMap(QSize size, int seed)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    for (int k = 0; k < 12; ++k) {
        p.setPen(QPen(k % 3 == 0 ? QColor(200, 0, 0) : QColor(0, 0, 0), 2));
        QPolygon line;
        for (int x = 0; x <= size.width(); x += 10)
            line << QPoint(
                x, int(size.height() * (k + 1) / 13.0 + 20 * std::sin(x * 0.01 + k + seed)));
        p.drawPolyline(line);
    }
    p.setPen(QColor(0, 0, 200));
    for (int i = 0; i < 40; ++i)
        p.drawRect((i * 97 + seed * 13) % size.width(), (i * 57) % size.height(), 4, 4);
    return img;
}

// img as a GIF with the colours it has (at most 256).
inline QByteArray gifOf(const QImage &img)
{
    return encodeIndexedGif(
        img.format() == QImage::Format_Indexed8
            ? img
            : img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither),
        {});
}

// One GIF of frames (the same size and colour table each), shown one after the other.
inline QByteArray animatedGif(const QList<QImage> &frames)
{
    QByteArray out;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QByteArray one = encodeIndexedGif(frames.at(i), {});
        const int table = 3 * (1 << ((quint8(one.at(10)) & 7) + 1));
        const QByteArray body = one.mid(13 + table, one.size() - 13 - table - 1);
        // A graphic control extension: half a second each.
        const QByteArray control("\x21\xf9\x04\x04\x32\x00\x00\x00", 8);
        out += (i == 0 ? one.left(13 + table) : QByteArray()) + control + body;
    }
    return out + ';';
}

// gif with its first frame's compressed data stopped after its first sub-block, the frame and
// the picture then closed as a whole one is.
inline QByteArray gifWithShortFrame(const QByteArray &gif)
{
    qsizetype at = 13;
    if (quint8(gif.at(10)) & 0x80)
        at += 3 << ((quint8(gif.at(10)) & 7) + 1);
    while (gif.at(at) == '\x21') {
        at += 2;
        while (gif.at(at) != 0)
            at += 1 + quint8(gif.at(at));
        ++at;
    }
    at += 10;                        // the image descriptor, without a local colour table
    const qsizetype first = at + 1;  // after the code size
    return gif.left(first + 1 + quint8(gif.at(first))) + QByteArray(1, '\0') + ';';
}

inline QImage radarFrame(int frame)
{
    return radarMosaic({600, 400}, 10 + frame);
}

// What the weather service publishes for the image at path, in its shape: empty for the one that
// none publishes. The sizes of the analyses and the mosaic are guesses of this shape, not
// measurements.
inline QByteArray recordedShapePicture(const QString &path)
{
    const int seed = int(qHash(path) % 97);
    if (path.startsWith(u"/satellite/sat_vis"))
        return encoded(greySatellite({1250, 750}, seed), "jpeg");
    if (path.startsWith(u"/satellite/"))
        return encoded(colourSatellite({1250, 750}, seed), "jpeg");
    if (path == u"/radar/rad_comp.gif")
        return gifOf(radarMosaic({3400, 1600}, seed));
    if (path == u"/surface/sfc_map.gif")
        return gifOf(analysisMap({1300, 1000}, seed));
    if (path.startsWith(u"/surface/"))
        return gifOf(analysisMap({800, 600}, seed));
    if (path != u"/upper_air/ua_200_comp.gif")
        return gifOf(analysisMap({1100, 850}, seed));
    return {};
}

/// The frames of gif, and the last one decoded into last.
inline int framesOf(const QByteArray &gif, QImage *last = nullptr)
{
    QBuffer buffer;
    buffer.setData(gif);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    int frames = 0;
    QImage frame;
    while (reader.read(&frame)) {
        ++frames;
        if (last)
            *last = frame;
        if (!reader.canRead())
            break;
    }
    return frames;
}

/// The frames of gif, and the size of the last one.
inline int framesOf(const QByteArray &gif, QSize *size)
{
    QImage last;
    const int frames = framesOf(gif, &last);
    *size = last.size();
    return frames;
}
