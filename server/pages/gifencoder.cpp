// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/gifencoder.h"

#include <vector>

#include <gif_lib.h>

namespace {

// Turns images into GIF bytes in memory through giflib. A true-colour image is first mapped to a
// palette and then handed to the indexed encoder, which writes header, optional comment, one frame
// and trailer in that order. giflib delivers its output through this callback, whose target is the
// QByteArray passed to EGifOpen. Any failing step ends in an empty result, never a partial
// picture.
int appendToBuffer(GifFileType *gif, const GifByteType *data, int length)
{
    static_cast<QByteArray *>(gif->UserData)->append(reinterpret_cast<const char *>(data), length);
    return length;
}

}  // namespace

QByteArray encodeGif(const QImage &image, const QList<QRgb> &palette, const QByteArray &comment)
{
    if (image.isNull() || palette.isEmpty() || palette.size() > 256)
        return {};
    // Finds the smallest power of two that holds the palette: 5 colours give 3 bits and 8 entries,
    // and a single colour still gets 1 bit and 2 entries.
    int bits = 1;
    while ((1 << bits) < palette.size())
        ++bits;
    QList<QRgb> table = palette;
    table.resize(1 << bits, qRgb(0, 0, 0));
    const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, table,
                                                 Qt::ThresholdDither | Qt::AvoidDither);
    return encodeIndexedGif(indexed, comment);
}

QByteArray encodeIndexedGif(const QImage &indexed, const QByteArray &comment)
{
    if (indexed.isNull() || indexed.format() != QImage::Format_Indexed8 ||
        indexed.colorCount() < 1 || indexed.colorCount() > 256)
        return {};

    // giflib wants a power-of-two colour map; the padding entries are never used.
    int bits = 1;
    while ((1 << bits) < indexed.colorCount())
        ++bits;
    QList<QRgb> used = indexed.colorTable();
    used.resize(1 << bits, qRgb(0, 0, 0));

    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (!map)
        return {};
    for (int i = 0; i < (1 << bits); ++i) {
        map->Colors[i].Red = GifByteType(qRed(used.at(i)));
        map->Colors[i].Green = GifByteType(qGreen(used.at(i)));
        map->Colors[i].Blue = GifByteType(qBlue(used.at(i)));
    }

    QByteArray out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, appendToBuffer, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return {};
    }
    // The version has to be chosen before the screen descriptor, because the header is written
    // along with it; comment extensions belong to GIF89a.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, indexed.width(), indexed.height(), bits, 0, map) == GIF_OK;
    if (ok && !comment.isEmpty())
        ok = EGifPutComment(gif, comment.constData()) == GIF_OK;
    ok = ok &&
         EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(size_t(indexed.width()));
    for (int y = 0; ok && y < indexed.height(); ++y) {
        // EGifPutLine wants a writable row, so the const scan line is copied. Only width bytes are
        // taken, since QImage pads its lines to a multiple of four.
        const uchar *src = indexed.constScanLine(y);
        std::copy(src, src + indexed.width(), row.begin());
        ok = EGifPutLine(gif, row.data(), indexed.width()) == GIF_OK;
    }
    // Called after a failure as well, because it also releases gif. Closing writes the trailer, so
    // its own failure spoils the result too.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    // The screen descriptor works with its own copy of the map, so this one is freed here in every
    // case.
    GifFreeMapObject(map);
    return ok ? out : QByteArray();
}
