// SPDX-License-Identifier: GPL-3.0-or-later
#include "imageconvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QPainter>

#include "gifencoder.h"

namespace {

// An animated picture is decoded frame by frame to reach its last one; this many frames, and
// this many pixels in all, are as much as a loop of radar pictures ever holds.
constexpr int kMaxFrames = 512;
constexpr qint64 kMaxPixelsDecoded = 4LL * 8192 * 8192;
// JPEG leaves a grey picture a little colour here and there.
constexpr int kGreyTolerance = 12;

bool tooLarge(const QSize &size)
{
    return size.width() > maxDecodedSize().width() || size.height() > maxDecodedSize().height();
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// Whether picture ends as a whole file of format does: a reply cut short without a length
// would otherwise decode as a picture with its lower part missing.
bool whole(const QByteArray &picture, const QByteArray &format)
{
    if (format == "gif")
        return picture.size() > 13 && picture.endsWith(';');
    if (format == "png")
        return picture.size() >= 12 && picture.mid(picture.size() - 8, 4) == "IEND";
    // Some writers pad after the end marker; entropy-coded data never holds one.
    return picture.lastIndexOf("\xff\xd9") >= std::max<qsizetype>(0, picture.size() - 1024);
}

QImage opaque(const QImage &frame)
{
    if (!frame.hasAlphaChannel())
        return frame.convertToFormat(QImage::Format_RGB32);
    QImage out(frame.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, frame);
    return out;
}

QImage scaledToServe(const QImage &image)
{
    const QSize limit = maxServedSize();
    if (image.width() <= limit.width() && image.height() <= limit.height())
        return image;
    const double factor =
        std::min(double(limit.width()) / image.width(), double(limit.height()) / image.height());
    const int w = std::clamp(int(std::lround(image.width() * factor)), 1, limit.width());
    const int h = std::clamp(int(std::lround(image.height() * factor)), 1, limit.height());
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The picture's own colours, or none when it has more than 256.
std::optional<QList<QRgb>> ownColours(const QImage &rgb)
{
    QHash<QRgb, int> seen;
    QList<QRgb> colours;
    QRgb last = 0;
    bool any = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = line[x] | 0xff000000;
            if (any && c == last)
                continue;
            any = true;
            last = c;
            if (seen.contains(c))
                continue;
            if (colours.size() == 256)
                return std::nullopt;
            seen.insert(c, int(colours.size()));
            colours << c;
        }
    }
    return colours;
}

bool allGrey(const QImage &rgb)
{
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            if (std::max({r, g, b}) - std::min({r, g, b}) > kGreyTolerance)
                return false;
        }
    }
    return true;
}

int bin(QRgb c)
{
    return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
}

// Median cut over a histogram of 32768 cells, each box's colour the mean of the pixels in it,
// each cell then mapped to the nearest of those colours. The colour maps' few sharp colours
// each get a box of their own; the satellites' shades share the rest.
QImage quantised(const QImage &rgb)
{
    struct Cell {
        quint64 count = 0;
        quint64 r = 0, g = 0, b = 0;
    };
    std::vector<Cell> cells(32768);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            Cell &cell = cells[size_t(bin(line[x]))];
            ++cell.count;
            cell.r += quint64(qRed(line[x]));
            cell.g += quint64(qGreen(line[x]));
            cell.b += quint64(qBlue(line[x]));
        }
    }
    std::vector<int> order;
    for (int i = 0; i < 32768; ++i)
        if (cells[size_t(i)].count > 0)
            order.push_back(i);
    const auto coordinate = [](int cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; };

    struct Box {
        size_t begin, end;
        quint64 count;
        int axis;   // the widest
        int width;  // along it
    };
    const auto measure = [&](size_t begin, size_t end) {
        Box box{begin, end, 0, 0, 0};
        std::array<int, 3> low{31, 31, 31}, high{0, 0, 0};
        for (size_t i = begin; i < end; ++i) {
            box.count += cells[size_t(order[i])].count;
            for (int a = 0; a < 3; ++a) {
                low[size_t(a)] = std::min(low[size_t(a)], coordinate(order[i], a));
                high[size_t(a)] = std::max(high[size_t(a)], coordinate(order[i], a));
            }
        }
        for (int a = 0; a < 3; ++a)
            if (high[size_t(a)] - low[size_t(a)] > box.width) {
                box.width = high[size_t(a)] - low[size_t(a)];
                box.axis = a;
            }
        return box;
    };
    std::vector<Box> boxes{measure(0, order.size())};
    while (boxes.size() < 256) {
        auto widest = boxes.end();
        double best = 0;
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            const double score = double(it->count) * it->width;
            if (it->end - it->begin > 1 && score > best) {
                best = score;
                widest = it;
            }
        }
        if (widest == boxes.end())
            break;
        const Box box = *widest;
        std::sort(order.begin() + qsizetype(box.begin), order.begin() + qsizetype(box.end),
                  [&](int a, int b) { return coordinate(a, box.axis) < coordinate(b, box.axis); });
        quint64 below = 0;
        size_t split = box.begin;
        while (split + 1 < box.end && 2 * (below + cells[size_t(order[split])].count) <= box.count)
            below += cells[size_t(order[split++])].count;
        split = std::max(split, box.begin + 1);
        *widest = measure(box.begin, split);
        boxes.push_back(measure(split, box.end));
    }

    QList<QRgb> palette;
    for (const Box &box : boxes) {
        quint64 r = 0, g = 0, b = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            const Cell &c = cells[size_t(order[i])];
            r += c.r;
            g += c.g;
            b += c.b;
        }
        palette << qRgb(int(r / box.count), int(g / box.count), int(b / box.count));
    }
    std::vector<uchar> nearest(32768, 0);
    for (const int i : order) {
        const Cell &c = cells[size_t(i)];
        const int r = int(c.r / c.count), g = int(c.g / c.count), b = int(c.b / c.count);
        int best = 0;
        int bestDistance = INT32_MAX;
        for (qsizetype k = 0; k < palette.size(); ++k) {
            const int dr = r - qRed(palette[k]), dg = g - qGreen(palette[k]),
                      db = b - qBlue(palette[k]);
            const int distance = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = int(k);
            }
        }
        nearest[size_t(i)] = uchar(best);
    }

    QImage out(rgb.size(), QImage::Format_Indexed8);
    out.setColorTable(palette);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *to = out.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            to[x] = nearest[size_t(bin(line[x]))];
    }
    return out;
}

}  // namespace

QImage indexedForGif(const QImage &image, GifConversion::Palette *palette)
{
    const QImage rgb = opaque(image);
    QImage out(rgb.size(), QImage::Format_Indexed8);
    if (const std::optional<QList<QRgb>> own = ownColours(rgb)) {
        QHash<QRgb, int> index;
        for (qsizetype i = 0; i < own->size(); ++i)
            index.insert(own->at(i), int(i));
        out.setColorTable(*own);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            uchar *to = out.scanLine(y);
            for (int x = 0; x < rgb.width(); ++x)
                to[x] = uchar(index.value(line[x] | 0xff000000));
        }
        if (palette)
            *palette =
                std::all_of(own->cbegin(), own->cend(),
                            [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); })
                    ? GifConversion::Palette::Greys
                    : GifConversion::Palette::Exact;
        return out;
    }
    if (allGrey(rgb)) {
        QList<QRgb> greys;
        for (int i = 0; i < 256; ++i)
            greys << qRgb(i, i, i);
        out.setColorTable(greys);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            uchar *to = out.scanLine(y);
            for (int x = 0; x < rgb.width(); ++x)
                to[x] = uchar((qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]) + 1) / 3);
        }
        if (palette)
            *palette = GifConversion::Palette::Greys;
        return out;
    }
    if (palette)
        *palette = GifConversion::Palette::Quantised;
    return quantised(rgb);
}

GifConversion convertToGif(const QByteArray &picture, const QByteArray &comment)
{
    GifConversion out;
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format != "jpeg" && format != "png" && format != "gif") {
        out.error = QStringLiteral("no JPEG, PNG or GIF picture");
        return out;
    }
    if (!whole(picture, format)) {
        out.error = QStringLiteral("the %1 picture ends before its end")
                        .arg(QString::fromLatin1(format.toUpper()));
        return out;
    }
    buffer.seek(0);
    QImageReader reader(&buffer, format);
    // Beside the size checks, should a decoder find a larger picture than its header says.
    reader.setAllocationLimit(
        int(qint64(maxDecodedSize().width()) * maxDecodedSize().height() * 4 / (1024 * 1024)));
    // Qt's GIF reader does not say its size before decoding.
    const QSize declared = format == "gif"
                               ? QSize(quint8(picture.at(6)) | quint8(picture.at(7)) << 8,
                                       quint8(picture.at(8)) | quint8(picture.at(9)) << 8)
                               : reader.size();
    if (declared.isValid() && tooLarge(declared)) {
        out.error = QStringLiteral("the picture is %1 pixels, more than the %2 decoded")
                        .arg(sizeText(declared), sizeText(maxDecodedSize()));
        return out;
    }
    QImage last;
    qint64 pixels = 0;
    for (int frames = 0; frames == 0 || reader.canRead(); ++frames) {
        if (frames == kMaxFrames) {
            out.error = QStringLiteral("the picture has more than %1 frames").arg(kMaxFrames);
            return out;
        }
        QImage frame;
        if (!reader.read(&frame)) {
            if (frames > 0)
                break;
            out.error = QStringLiteral("the picture does not decode: ") + reader.errorString();
            return out;
        }
        if (tooLarge(frame.size())) {
            out.error = QStringLiteral("a frame is %1 pixels, more than the %2 decoded")
                            .arg(sizeText(frame.size()), sizeText(maxDecodedSize()));
            return out;
        }
        pixels += qint64(frame.width()) * frame.height();
        if (pixels > kMaxPixelsDecoded) {
            out.error =
                QStringLiteral("the frames hold more than %1 pixels").arg(kMaxPixelsDecoded);
            return out;
        }
        last = frame;
    }
    if (last.isNull()) {
        out.error = QStringLiteral("the picture does not decode");
        return out;
    }
    const QImage indexed = indexedForGif(scaledToServe(last), &out.palette);
    out.gif = encodeIndexedGif(indexed, comment);
    if (out.gif.isEmpty()) {
        out.error = QStringLiteral("the GIF encoder failed");
        out.palette = GifConversion::Palette::None;
        return out;
    }
    out.size = indexed.size();
    return out;
}
