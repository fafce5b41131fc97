// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/imageconvert.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

#include "live/picturelayout.h"
#include "pages/gifencoder.h"

namespace {

// JPEG leaves a grey picture a little colour here and there.
constexpr int kGreyTolerance = 12;
// Qt's JPEG reader says only in a warning that the data ended inside a scan (it shows the rest
// grey), and not at all when a whole scan of a progressive picture is missing.
constexpr char kJpegCategory[] = "qt.gui.imageio.jpeg";

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// The warnings that Qt's image readers give on this thread while one listens, kept from the
// log; the others go on to the handler that was there before.
thread_local QStringList *t_readerWarnings = nullptr;
// The handler that readerWarnings took the place of. It is atomic because a message on any thread
// reads it without taking g_handlerMutex.
std::atomic<QtMessageHandler> g_before{nullptr};
std::mutex g_handlerMutex;

// Runs for the messages of the whole process, on the thread that gives them. The thread-local list
// decides whether one is collected, so a conversion on one thread does not pick up the warnings of
// another.
void readerWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The 14 characters compared are the whole of "qt.gui.imageio", so this is a prefix match that
    // also takes in subcategories such as the JPEG reader's.
    if (t_readerWarnings && context.category &&
        qstrncmp(context.category, "qt.gui.imageio", 14) == 0) {
        t_readerWarnings->append(message);
        return;
    }
    // A handler installed over this one that hands on to it would otherwise bring the message
    // back here for ever.
    thread_local bool handingOn = false;
    // The flag is per thread, so handing on a message here does not silence other threads. A
    // message that comes back while it is set is dropped, since the earlier handler already has
    // it.
    const QtMessageHandler before = g_before.load();
    if (!before || handingOn)
        return;
    handingOn = true;
    before(type, context, message);
    handingOn = false;
}

// Collects this thread's reader warnings for as long as it lives. The list must outlive it, and
// the decoding must run on the thread that made it. Listeners on one thread do not nest, as the
// destructor clears the pointer and does not restore an earlier one. The message handler itself
// stays installed afterwards.
class ListenToReader
{
public:
    explicit ListenToReader(QStringList *warnings)
    {
        {
            // Again each time, in case a handler was installed over this one meanwhile.
            const std::lock_guard lock(g_handlerMutex);
            // When the handler returned is readerWarnings itself, g_before is left as it was:
            // storing it would make the handler hand messages on to itself and lose the real
            // earlier one.
            const QtMessageHandler before = qInstallMessageHandler(readerWarnings);
            if (before != readerWarnings)
                g_before = before;
        }
        t_readerWarnings = warnings;
    }
    ~ListenToReader() { t_readerWarnings = nullptr; }
    ListenToReader(const ListenToReader &) = delete;
    ListenToReader &operator=(const ListenToReader &) = delete;
};

// Whether the JPEG reader said its data was cut or damaged; other warnings (extraneous bytes
// before a marker, an unknown colour transform) leave a whole picture.
bool saysDamaged(const QStringList &warnings)
{
    static const char *const damage[] = {"premature end", "bad huffman", "bad arithmetic",
                                         "instead of rst", "inconsistent progression"};
    // One warning that contains one of the phrases is enough. Case is ignored, as the phrases are
    // listed in lower case while the reader may begin a sentence with them.
    return std::any_of(warnings.cbegin(), warnings.cend(), [](const QString &warning) {
        return std::any_of(std::begin(damage), std::end(damage), [&](const char *words) {
            return warning.contains(QLatin1String(words), Qt::CaseInsensitive);
        });
    });
}

// The size a picture is served at: unchanged when it fits, otherwise shrunk by one factor for both
// sides to keep its proportions. Were the limit 600 x 400, a picture of 1200 x 600 would take the
// smaller of 0.5 and 0.67 and become 600 x 300.
QSize servedSize(const QSize &size)
{
    const QSize limit = maxServedSize();
    if (size.width() <= limit.width() && size.height() <= limit.height())
        return size;
    const double factor =
        std::min(double(limit.width()) / size.width(), double(limit.height()) / size.height());
    // The lower bound matters for very thin pictures: a height of 1 at a factor of 0.2 rounds to
    // 0, which would be an empty image. The upper bound holds rounding within the limit.
    return {std::clamp(int(std::lround(size.width() * factor)), 1, limit.width()),
            std::clamp(int(std::lround(size.height() * factor)), 1, limit.height())};
}

// Both ways out give Format_RGB32, which the functions below rely on when they read scan lines as
// QRgb. Transparent parts are blended over white, as the indexed picture made from this has no
// transparency.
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

// The aspect ratio is ignored because servedSize has already worked it out; keeping it here could
// round to another size. A JPEG that the reader has scaled while decoding comes back unchanged.
QImage scaledToServe(const QImage &image)
{
    const QSize size = servedSize(image.size());
    if (size == image.size())
        return image;
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
            // The top byte is set so that equal colours compare equal whatever it held.
            // indexedForGif does the same when it looks a pixel up, and the two must agree.
            const QRgb c = line[x] | 0xff000000;
            // Runs of one colour are common in maps, and this spares them the hash lookup.
            if (any && c == last)
                continue;
            any = true;
            last = c;
            if (seen.contains(c))
                continue;
            // A 257th colour ends the search at once, so a photograph is mostly given up after a
            // small part of it. Exactly 256 colours still fit.
            if (colours.size() == 256)
                return std::nullopt;
            seen.insert(c, int(colours.size()));
            colours << c;
        }
    }
    return colours;
}

// Judges each pixel by the spread between its largest and smallest channel: 120, 128, 132 differs
// by 12 and passes, while a spread of 13 in a single pixel makes the whole picture coloured.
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

// Keeps the top five bits of each channel, red highest, which gives an index from 0 to 32767. For
// example 255, 128, 0 becomes 31, 16, 0 and so cell 32256.
int bin(QRgb c)
{
    return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | qBlue(c) >> 3;
}

// Median cut over a histogram of 32768 cells, each box's colour the mean of the pixels in it,
// each cell then mapped to the nearest of those colours. The colour maps' few sharp colours
// each get a box of their own; the satellites' shades share the rest.
QImage quantised(const QImage &rgb)
{
    // The sums keep the full eight bits of each channel, so a mean taken from them is finer than
    // the cell's own steps of 8.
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
    // The occupied cells only. Each box is a range of this list, and sorting a box reorders
    // nothing outside its range, so the other boxes stay valid.
    std::vector<int> order;
    for (int i = 0; i < 32768; ++i)
        if (cells[size_t(i)].count > 0)
            order.push_back(i);
    // Takes one channel back out of a cell's index, from 0 to 31: axis 0 is red, 1 green and 2
    // blue, matching the layout in bin().
    const auto coordinate = [](int cell, int axis) { return (cell >> (10 - 5 * axis)) & 31; };

    struct Box {
        size_t begin, end;
        quint64 count;
        int axis;   // the widest
        int width;  // along it
    };
    // Counts a box's pixels and finds its widest axis. On a tie the earlier axis stays, and a box
    // of one cell has width 0.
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
    // The first box holds every occupied cell. It is not empty, since indexedForGif comes here
    // only for pictures with more than 256 colours.
    std::vector<Box> boxes{measure(0, order.size())};
    while (boxes.size() < 256) {
        auto widest = boxes.end();
        double best = 0;
        for (auto it = boxes.begin(); it != boxes.end(); ++it) {
            // Pixels times width decides which box is split next: 1000 pixels over a width of 3
            // score 3000 and go before 200 pixels over a width of 10, which score 2000.
            const double score = double(it->count) * it->width;
            if (it->end - it->begin > 1 && score > best) {
                best = score;
                widest = it;
            }
        }
        // No box has two cells left to part. This can happen well before 256 boxes, as one cell
        // can hold up to 512 different colours.
        if (widest == boxes.end())
            break;
        // A copy, because the box is overwritten with its lower half before its old end is needed
        // for the upper half, and push_back may move the vector's elements.
        const Box box = *widest;
        std::sort(order.begin() + qsizetype(box.begin), order.begin() + qsizetype(box.end),
                  [&](int a, int b) { return coordinate(a, box.axis) < coordinate(b, box.axis); });
        // Looks for the pixel median, not the middle cell. With counts 2, 3, 4, 1 the total is 10:
        // the first two cells make 5 and stay below, and the third would make 9, so the split
        // comes after two cells.
        quint64 below = 0;
        size_t split = box.begin;
        while (split + 1 < box.end && 2 * (below + cells[size_t(order[split])].count) <= box.count)
            below += cells[size_t(order[split++])].count;
        // A first cell with more than half the pixels leaves split at the start, so it is moved on
        // by one. The loop's own bound keeps a cell for the upper half, so neither box is ever
        // empty.
        split = std::max(split, box.begin + 1);
        *widest = measure(box.begin, split);
        boxes.push_back(measure(split, box.end));
    }

    // One colour for each box, weighted by pixels. The division is sound because a box has at
    // least one cell, and each cell in order has a count above 0.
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
    // Cells without pixels keep the 0, which is never read, as the lookup below uses the cells of
    // this same picture's pixels.
    std::vector<uchar> nearest(32768, 0);
    for (const int i : order) {
        const Cell &c = cells[size_t(i)];
        // The mean of the cell's own pixels stands for it here, not its centre. The nearest
        // palette colour may belong to another box than the one the cell ended in.
        const int r = int(c.r / c.count), g = int(c.g / c.count), b = int(c.b / c.count);
        int best = 0;
        int bestDistance = INT32_MAX;
        for (qsizetype k = 0; k < palette.size(); ++k) {
            const int dr = r - qRed(palette[k]), dg = g - qGreen(palette[k]),
                      db = b - qBlue(palette[k]);
            // Green differences weigh most, as the eye is most sensitive to them. The largest
            // possible sum is 9 * 255 * 255 = 585225, well within an int.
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

// Tries three ways in turn, from exact to lossy: the picture's own colours if 256 are enough, a
// ramp of 256 greys if it is nearly grey, and median cut for the rest. palette may be null;
// otherwise it is told which way was taken.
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
        // An exact palette is called Greys only when its colours have three equal channels; the
        // tolerance of allGrey() plays no part here.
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
        // Entry i is the grey of level i, so a pixel's brightness serves directly as its index.
        out.setColorTable(greys);
        for (int y = 0; y < rgb.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
            uchar *to = out.scanLine(y);
            // The added 1 rounds the mean to the nearest level: 100, 101 and 104 sum to 305, and
            // 306 / 3 gives 102, where plain division would give 101.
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

// Checks the picture's layout, decodes it, checks what came out, then scales, indexes and encodes
// it. Each failure returns early with error set and gif and size unfilled, so a caller gets no
// partial picture.
GifConversion convertToGif(const QByteArray &picture, const QByteArray &comment)
{
    GifConversion out;
    const PictureLayout layout = PictureLayout::read(picture, PictureLayout::Depth::Pixels);
    if (!layout.ok()) {
        out.error = layout.error;
        return out;
    }
    QBuffer buffer;
    buffer.setData(picture);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, layout.format);
    // Beside the size checks, should a decoder find a larger picture than its header says.
    reader.setAllocationLimit(maxDecodedMiB());
    QSize expected = layout.size;
    QStringList warnings;
    std::optional<ListenToReader> listening;
    if (layout.format == "jpeg") {
        // With the category off, the warnings would not reach the handler, and an empty list would
        // pass for a whole picture. The conversion is refused instead.
        if (!QLoggingCategory(kJpegCategory).isWarningEnabled()) {
            out.error = QStringLiteral(
                            "the JPEG reader's warnings are switched off (%1), so a "
                            "picture cut short cannot be told")
                            .arg(QLatin1String(kJpegCategory));
            return out;
        }
        // The decoder scales by eighths as it goes: a large picture never is whole in memory.
        if (const QSize served = servedSize(layout.size); served != layout.size) {
            reader.setScaledSize(served);
            expected = served;
        }
        // Made after warnings is declared, so that on an early return the listener goes first and
        // does not leave the thread pointing at a dead list.
        listening.emplace(&warnings);
    }
    QImage last;
    // Every frame is read and the last one is kept, so an animation of three frames is served as
    // its third. A failure in any frame fails the whole picture, and a layout that counts no
    // frames still gets one read.
    for (int frame = 0; frame < std::max(1, layout.frames); ++frame) {
        if (!reader.read(&last)) {
            out.error = QStringLiteral("the picture does not decode: ") + reader.errorString();
            return out;
        }
    }
    // Listening ends with the decoding, so later warnings on this thread go to the ordinary
    // handler again.
    listening.reset();
    // This check is needed although read() succeeded, because the JPEG reader can return a
    // full-sized image from data that was cut short.
    if (saysDamaged(warnings)) {
        out.error =
            QStringLiteral("the JPEG picture does not decode whole: ") + warnings.join(u"; ");
        return out;
    }
    // A GIF's frames are drawn on its screen, which Qt's reader may make smaller than the frames.
    if (last.isNull() || (layout.format == "gif"
                              ? last.width() > expected.width() || last.height() > expected.height()
                              : last.size() != expected)) {
        out.error = QStringLiteral("the picture does not decode to the %1 pixels it declares")
                        .arg(sizeText(expected));
        return out;
    }
    // Scaling comes before indexing, since smooth scaling blends neighbouring pixels into new
    // colours that the palette has to cover.
    const QImage indexed = indexedForGif(scaledToServe(last), &out.palette);
    out.gif = encodeIndexedGif(indexed, comment);
    // An empty result is how the encoder's failure shows. indexedForGif has already filled in the
    // palette by then, so it is set back to None.
    if (out.gif.isEmpty()) {
        out.error = QStringLiteral("the GIF encoder failed");
        out.palette = GifConversion::Palette::None;
        return out;
    }
    out.size = indexed.size();
    return out;
}
