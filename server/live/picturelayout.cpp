// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/picturelayout.h"

#include <algorithm>
#include <array>
#include <optional>

#include <QList>

#include "live/imageconvert.h"

namespace {

// An animated picture is decoded frame by frame to reach its last one, each frame drawn over the
// whole logical screen; this many frames, and this many such pixels in all, are as much as a
// loop of radar pictures ever holds.
constexpr int kMaxFrames = 512;
// Four pictures of the largest area allowed. readGif holds the frame count times the screen's area
// against this, so a loop at the full area is refused at its fifth frame, while small pictures run
// on until kMaxFrames stops them.
constexpr qint64 kMaxPixelsDecoded = 4 * maxDecodedPixels();

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

// Why a picture or frame of size is not decoded, or nothing.
QString sizeProblem(const QSize &size, const QString &what)
{
    // Either side alone can refuse a picture, before the area is looked at. A size of zero passes
    // both tests, so a reader that cares has to look for an empty picture itself, as readGif does
    // at its end.
    if (size.width() > maxDecodedSize().width() || size.height() > maxDecodedSize().height())
        return QStringLiteral("%1 is %2 pixels, more than the %3 decoded")
            .arg(what, sizeText(size), sizeText(maxDecodedSize()));
    // One side is widened before multiplying: 65535 x 65535, which a GIF can declare, does not fit
    // an int.
    if (qint64(size.width()) * size.height() > maxDecodedPixels())
        return QStringLiteral("%1 is %2 pixels, more than the %3 million decoded")
            .arg(what, sizeText(size))
            .arg(maxDecodedPixels() / 1000000);
    return {};
}

// Reads bytes of the picture from a position on, telling a picture cut short from one that is
// malformed.
class Bytes
{
public:
    // Only a reference is kept, so the picture has to outlive this reader.
    explicit Bytes(const QByteArray &data) : m_data(data) {}

    // Subtracting keeps a huge count from overflowing a sum with m_pos. Once skip() has gone past
    // the end the difference is negative and even has(0) is false, so a caller may skip first and
    // ask afterwards.
    bool has(qsizetype count) const { return count >= 0 && m_data.size() - m_pos >= count; }
    // Offsets count from the current position, and has() must have covered them before. The cast
    // keeps bytes from 0x80 up from turning negative where char is signed.
    int byte(qsizetype at) const { return quint8(m_data.at(m_pos + at)); }
    // GIF stores its numbers low byte first, PNG and JPEG high byte first. The bytes 0x40 0x01
    // read here as 0x0140, which is 320.
    int le16(qsizetype at) const { return byte(at) | byte(at + 1) << 8; }
    int be16(qsizetype at) const { return byte(at) << 8 | byte(at + 1); }
    // The upper half becomes unsigned before the shift, as a value from 0x8000 up would overflow
    // an int.
    quint32 be32(qsizetype at) const { return quint32(be16(at)) << 16 | quint32(be16(at + 2)); }
    void skip(qsizetype count) { m_pos += count; }
    qsizetype pos() const { return m_pos; }
    const QByteArray &data() const { return m_data; }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

QString cutShort(const QByteArray &format)
{
    return QStringLiteral("the %1 picture ends before its end")
        .arg(QString::fromLatin1(format.toUpper()));
}

QString malformed(const QByteArray &format, const QString &why)
{
    return QStringLiteral("the %1 picture does not decode: %2")
        .arg(QString::fromLatin1(format.toUpper()), why);
}

// Follows a frame's LZW codes, counting the pixels they stand for without writing them: the
// frame is whole when they reach its pixel count. Only the length of each table entry is kept.
class LzwCounter
{
public:
    // A minimum code size of 2 gives the pixel values 0 to 3, clear code 4, end code 5, first free
    // entry 6 and codes of 3 bits.
    explicit LzwCounter(int minimumCodeSize)
        : m_minimum(minimumCodeSize), m_clear(1 << minimumCodeSize), m_end(m_clear + 1)
    {
        // Codes below the clear code stand for one pixel each and are never overwritten, since
        // entries are added only above the end code. Lengths left over from before a clear do no
        // harm: code_() takes no stored length at or beyond m_next.
        std::fill(m_lengths.begin(), m_lengths.end(), 1);
        reset();
    }

    // Takes the next byte of compressed data; false when a code is not one the table holds.
    bool take(quint8 byte)
    {
        if (m_ended)
            return true;
        // Codes are packed from the low bit up and may straddle bytes, or even sub-blocks. With
        // 3-bit codes the byte 0x44 yields 4 (clear), then 0 (one pixel), and its top two bits
        // wait for the next byte. Fewer than 12 bits are ever left waiting, so 32 are ample.
        m_bits |= quint32(byte) << m_bitCount;
        m_bitCount += 8;
        while (!m_ended && m_bitCount >= m_codeSize) {
            const int code = int(m_bits & ((1u << m_codeSize) - 1));
            m_bits >>= m_codeSize;
            m_bitCount -= m_codeSize;
            if (!code_(code))
                return false;
        }
        return true;
    }

    // May exceed the frame's area; readGif asks only whether there are too few.
    qint64 pixels() const { return m_pixels; }

private:
    // Forgets the table but neither the pixels counted nor the bits waiting. With m_previous at -1
    // the next code adds no entry, having nothing to extend.
    void reset()
    {
        m_next = m_end + 1;
        m_codeSize = m_minimum + 1;
        m_previous = -1;
    }

    bool code_(int code)
    {
        if (code == m_clear) {
            reset();
            return true;
        }
        if (code == m_end) {
            m_ended = true;
            return true;
        }
        int length = 0;
        // A code equal to m_next names the entry this very code is about to complete: the previous
        // string plus its own first pixel, hence one longer. With a minimum of 2, the codes 4, 0,
        // 6 count 0, 1 and 2 pixels, three in all.
        if (code < m_next && (code < m_clear || code > m_end))
            length = m_lengths[size_t(code)];
        else if (code == m_next && m_previous >= 0)
            length = m_lengths[size_t(m_previous)] + 1;
        else
            return false;
        m_pixels += length;
        // Each code after the first adds an entry one pixel longer than the previous code's. At
        // 4096 entries the table is full and stays as it is until a clear code.
        if (m_previous >= 0 && m_next < 4096) {
            m_lengths[size_t(m_next++)] = m_lengths[size_t(m_previous)] + 1;
            // Codes widen as soon as the next free entry no longer fits: when m_next reaches 8,
            // from 3 bits to 4. Twelve bits is the limit, and widening one code early or late
            // would misread all that follows.
            if (m_next == 1 << m_codeSize && m_codeSize < 12)
                ++m_codeSize;
        }
        m_previous = code;
        return true;
    }

    const int m_minimum, m_clear, m_end;
    std::array<int, 4096> m_lengths{};
    int m_next = 0, m_codeSize = 0, m_previous = -1;
    quint32 m_bits = 0;
    int m_bitCount = 0;
    qint64 m_pixels = 0;
    bool m_ended = false;
};

// Walks the blocks up to the trailer. On failure out.error is set and the walk stops, with size
// and frames left as far as they were read.
void readGif(Bytes &in, PictureLayout::Depth depth, PictureLayout &out)
{
    const QByteArray format = out.format;
    // The six signature bytes and the seven of the screen descriptor.
    if (!in.has(13)) {
        out.error = cutShort(format);
        return;
    }
    out.size = {in.le16(6), in.le16(8)};
    const bool globalTable = in.byte(10) & 0x80;
    // Three bytes for each colour, and a number of colours that is a power of two: field 0 gives 6
    // bytes, field 7 gives 768.
    const int globalSize = 3 << ((in.byte(10) & 7) + 1);
    if (const QString problem = sizeProblem(out.size, QStringLiteral("the picture"));
        !problem.isEmpty()) {
        out.error = problem;
        return;
    }
    in.skip(13);
    // Needs no has(): if the table is cut off, the next has(1) fails and reports it.
    if (globalTable)
        in.skip(globalSize);
    // Steps over a chain of length-prefixed sub-blocks up to the empty one that closes it, giving
    // nothing on success and the error text otherwise. A counter, if passed, sees the bytes of the
    // whole chain as one stream.
    const auto subBlocks = [&](LzwCounter *lzw) -> std::optional<QString> {
        for (;;) {
            if (!in.has(1))
                return cutShort(format);
            const int length = in.byte(0);
            in.skip(1);
            if (length == 0)
                return std::nullopt;
            if (!in.has(length))
                return cutShort(format);
            if (lzw)
                for (int i = 0; i < length; ++i)
                    if (!lzw->take(quint8(in.byte(i))))
                        return malformed(format, QStringLiteral("a code beyond the table"));
            in.skip(length);
        }
    };
    for (;;) {
        if (!in.has(1)) {
            out.error = cutShort(format);
            return;
        }
        const int introducer = in.byte(0);
        if (introducer == 0x3b)
            break;
        if (introducer == 0x21) {
            if (!in.has(2)) {
                out.error = cutShort(format);
                return;
            }
            // The introducer and the label; whatever the extension holds after them is sub-blocks,
            // so its kind need not be known.
            in.skip(2);
            if (const std::optional<QString> problem = subBlocks(nullptr)) {
                out.error = *problem;
                return;
            }
            continue;
        }
        if (introducer != 0x2c) {
            out.error = malformed(format, QStringLiteral("a block of unknown kind"));
            return;
        }
        if (!in.has(10)) {
            out.error = cutShort(format);
            return;
        }
        const QSize frame(in.le16(5), in.le16(7));
        // Qt's decoder draws each frame on a picture spanning the screen and every frame.
        out.size = out.size.expandedTo({in.le16(1) + frame.width(), in.le16(3) + frame.height()});
        // Tested again for each frame, because one lying partly outside the screen has just
        // enlarged the size.
        if (const QString problem = sizeProblem(out.size, QStringLiteral("the picture"));
            !problem.isEmpty()) {
            out.error = problem;
            return;
        }
        if (++out.frames > kMaxFrames) {
            out.error = QStringLiteral("the picture has more than %1 frames").arg(kMaxFrames);
            return;
        }
        // Earlier frames are charged at the size reached so far, so one late, large frame raises
        // the cost of them all.
        if (qint64(out.frames) * out.size.width() * out.size.height() > kMaxPixelsDecoded) {
            out.error =
                QStringLiteral("the frames hold more than %1 pixels").arg(kMaxPixelsDecoded);
            return;
        }
        const bool localTable = in.byte(9) & 0x80;
        const int localSize = 3 << ((in.byte(9) & 7) + 1);
        in.skip(10);
        if (localTable)
            in.skip(localSize);
        if (!in.has(1)) {
            out.error = cutShort(format);
            return;
        }
        const int minimumCodeSize = in.byte(0);
        in.skip(1);
        // These bounds also keep the clear and end codes, at most 256 and 257, well inside the
        // counter's table.
        if (minimumCodeSize < 1 || minimumCodeSize > 8) {
            out.error = malformed(format, QStringLiteral("a code size of %1").arg(minimumCodeSize));
            return;
        }
        // A new counter for each frame, as no LZW state carries over; at depth Blocks it stays
        // unset and the data is only stepped over.
        std::optional<LzwCounter> lzw;
        if (depth == PictureLayout::Depth::Pixels)
            lzw.emplace(minimumCodeSize);
        if (const std::optional<QString> problem = subBlocks(lzw ? &*lzw : nullptr)) {
            out.error = *problem;
            return;
        }
        if (lzw && lzw->pixels() < qint64(frame.width()) * frame.height()) {
            out.error = QStringLiteral("a frame of the GIF picture ends before its end");
            return;
        }
    }
    // Judged only after the trailer, when frames can no longer add to the count or the size.
    if (out.frames == 0)
        out.error = malformed(format, QStringLiteral("no frame"));
    else if (out.size.isEmpty())
        out.error = malformed(format, QStringLiteral("an empty picture"));
}

// Walks the chunks, each a length, a type, that many bytes of data and a four-byte checksum that
// is stepped over, until IEND.
void readPng(Bytes &in, PictureLayout &out)
{
    const QByteArray format = out.format;
    in.skip(8);
    for (bool first = true;; first = false) {
        if (!in.has(8)) {
            out.error = cutShort(format);
            return;
        }
        const quint32 length = in.be32(0);
        const QByteArray type = in.data().mid(in.pos() + 4, 4);
        if (length > 0x7fffffffu) {
            out.error = malformed(format, QStringLiteral("a chunk's length beyond the limit"));
            return;
        }
        // Refuses two things at once: a first chunk that is not IHDR, and an IHDR anywhere later.
        if (first != (type == "IHDR") || (first && length != 13)) {
            out.error = malformed(format, QStringLiteral("no header first"));
            return;
        }
        if (!in.has(8 + qsizetype(length) + 4)) {
            out.error = cutShort(format);
            return;
        }
        if (first) {
            // The position is still at the chunk's start, so width and height follow its 8 bytes
            // of length and type. Clamping keeps a value from 0x80000000 up from becoming a
            // negative int, which sizeProblem would let through.
            out.size = QSize(int(std::min<quint32>(in.be32(8), INT32_MAX)),
                             int(std::min<quint32>(in.be32(12), INT32_MAX)));
            if (const QString problem = sizeProblem(out.size, QStringLiteral("the picture"));
                !problem.isEmpty()) {
                out.error = problem;
                return;
            }
        }
        in.skip(8 + qsizetype(length) + 4);
        if (type == "IEND")
            return;
    }
}

// Markers that begin a frame: every SOFn but DHT, JPG and DAC.
bool startOfFrame(int marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Walks the segments to the end marker, noting for each component which coefficient bits its scans
// deliver, and judges completeness from those notes at the end.
void readJpeg(Bytes &in, PictureLayout &out)
{
    const QByteArray format = out.format;
    // Per component of the frame: its id, and for each coefficient the lowest bit a scan gave
    // (99: none yet). The picture is whole when every coefficient has had its bit 0.
    QList<std::pair<int, std::array<int, 64>>> components;
    // Two bytes, though three were matched: the third, 0xff, already begins the next marker.
    in.skip(2);
    for (;;) {
        if (!in.has(2)) {
            out.error = cutShort(format);
            return;
        }
        if (in.byte(0) != 0xff) {
            out.error = malformed(format, QStringLiteral("data between segments"));
            return;
        }
        const int marker = in.byte(1);
        if (marker == 0xff) {  // fill byte
            in.skip(1);
            continue;
        }
        in.skip(2);
        if (marker == 0xd9)
            break;
        // These markers stand alone; reading a length after them would take the next marker for
        // one.
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        if (!in.has(2)) {
            out.error = cutShort(format);
            return;
        }
        // The length counts its own two bytes but not the marker, and the position stays on it, so
        // the offsets below are relative to the length field.
        const int length = in.be16(0);
        if (length < 2) {
            out.error = malformed(format, QStringLiteral("a segment shorter than its length"));
            return;
        }
        if (!in.has(length)) {
            out.error = cutShort(format);
            return;
        }
        if (startOfFrame(marker)) {
            // A second frame header is refused. The component count at offset 7 is read only once
            // the length is known to reach it.
            if (!components.isEmpty() || length < 8 || length < 8 + 3 * in.byte(7)) {
                out.error = malformed(format, QStringLiteral("a frame header in error"));
                return;
            }
            out.size = {in.be16(5), in.be16(3)};
            out.progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            if (const QString problem = sizeProblem(out.size, QStringLiteral("the picture"));
                !problem.isEmpty()) {
                out.error = problem;
                return;
            }
            std::array<int, 64> none;
            none.fill(99);
            for (int i = 0; i < in.byte(7); ++i)
                components.append({in.byte(8 + 3 * i), none});
        } else if (marker == 0xda) {
            const int count = length >= 3 ? in.byte(2) : 0;
            if (components.isEmpty() || count == 0 || length < 6 + 2 * count) {
                out.error = malformed(format, QStringLiteral("a scan header in error"));
                return;
            }
            // The first and last coefficient of the scan, then the bit position it goes down to.
            // The length test above has made sure of these bytes, which follow two bytes per
            // component.
            const int first = in.byte(3 + 2 * count), last = in.byte(4 + 2 * count);
            const int low = in.byte(5 + 2 * count) & 15;
            for (int i = 0; i < count; ++i) {
                const int id = in.byte(3 + 2 * i);
                const auto it = std::find_if(
                    components.begin(), components.end(),
                    [id](const std::pair<int, std::array<int, 64>> &c) { return c.first == id; });
                if (it == components.end()) {
                    out.error = malformed(format, QStringLiteral("a scan of no component"));
                    return;
                }
                // A scan of a sequential picture delivers all 64 coefficients in full. A
                // progressive one delivers a range, clamped to the array; a first beyond last
                // marks nothing.
                const int from = out.progressive ? std::min(first, 63) : 0;
                const int to = out.progressive ? std::min(last, 63) : 63;
                // Scans refine one another, so the lowest bit wins: one that stops at bit 1 takes
                // coefficient 0 from 99 to 1, and the picture still counts as incomplete until
                // another brings it to 0.
                for (int k = from; k <= to; ++k)
                    it->second[size_t(k)] =
                        std::min(it->second[size_t(k)], out.progressive ? low : 0);
            }
            in.skip(length);
            // The entropy-coded data runs to the next marker that is neither a stuffed byte nor
            // a restart.
            const QByteArray &data = in.data();
            qsizetype at = in.pos();
            for (;;) {
                at = data.indexOf('\xff', at);
                if (at < 0 || at + 1 >= data.size()) {
                    out.error = cutShort(format);
                    return;
                }
                const int next = quint8(data.at(at + 1));
                if (next == 0 || (next >= 0xd0 && next <= 0xd7) || next == 0xff) {
                    // After 0xff 0xff only one byte is passed, since the second may itself begin
                    // the marker.
                    at += next == 0xff ? 1 : 2;
                    continue;
                }
                break;
            }
            // Stops on the marker's 0xff, where the outer loop expects one.
            in.skip(at - in.pos());
            continue;
        }
        in.skip(length);
    }
    if (components.isEmpty()) {
        out.error = malformed(format, QStringLiteral("no frame"));
        return;
    }
    // The end marker alone does not prove a picture whole: one whose later scans are absent still
    // has coefficients above bit 0 here.
    for (const auto &[id, lowest] : std::as_const(components))
        if (std::any_of(lowest.cbegin(), lowest.cend(), [](int bit) { return bit != 0; })) {
            out.error = cutShort(format);
            return;
        }
}

}  // namespace

// The leading bytes alone choose the reader, which may then step over the signature unchecked.
PictureLayout PictureLayout::read(const QByteArray &picture, Depth depth)
{
    PictureLayout out;
    if (picture.startsWith("GIF87a") || picture.startsWith("GIF89a"))
        out.format = "gif";
    else if (picture.startsWith("\x89PNG\r\n\x1a\n"))
        out.format = "png";
    else if (picture.startsWith("\xff\xd8\xff"))
        out.format = "jpeg";
    if (out.format.isEmpty()) {
        out.error = QStringLiteral("no JPEG, PNG or GIF picture");
        return out;
    }
    Bytes in(picture);
    if (out.format == "gif")
        readGif(in, depth, out);
    else if (out.format == "png")
        readPng(in, out);
    else
        readJpeg(in, out);
    return out;
}
