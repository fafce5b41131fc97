// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImageReader>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include "live/imageconvert.h"
#include "madeuppictures.h"

// Drives convertToGif with pictures made in memory and checks what comes back. Rows either must
// convert, and then size, palette, frame count and pixels are compared with the source image, or
// must be refused with a matching error. The helpers work on raw bytes: some read the GIF's colour
// table, others patch size fields or cut encoded files so that headers and data disagree. The
// metatype declaration lets the palette kind be a column of a test table.
Q_DECLARE_METATYPE(GifConversion::Palette)

namespace {

using Palette = GifConversion::Palette;

// The colours of the GIF's global colour table.
QList<QRgb> colourTable(const QByteArray &gif)
{
    // A GIF opens with a 6-byte signature and a 7-byte screen descriptor, and the top bit of byte
    // 10 tells whether a global table follows. Data that is too short, or has no such table, gives
    // an empty list.
    QList<QRgb> out;
    if (gif.size() < 13 || !(quint8(gif.at(10)) & 0x80))
        return out;
    // The low three bits n stand for 2^(n+1) entries: 0 gives 2 colours, 7 gives 256.
    const int count = 1 << ((quint8(gif.at(10)) & 7) + 1);
    // The second condition stops at the last whole triple, so a table cut short yields fewer
    // colours instead of a read past the end.
    for (int i = 0; i < count && 13 + 3 * i + 2 < gif.size(); ++i)
        out << qRgb(quint8(gif.at(13 + 3 * i)), quint8(gif.at(14 + 3 * i)),
                    quint8(gif.at(15 + 3 * i)));
    return out;
}

// The mean difference per channel between two pictures of the same size.
double meanDifference(const QImage &a, const QImage &b)
{
    // One 32-bit format for both lets the scan lines be read as QRgb. The loops run over a's size,
    // so b must not be smaller; kinds() compares the sizes first.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) +
                   std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    // One pixel differing by 6, 3 and 0 gives 9 / 3 = 3.0. An empty picture would divide by zero.
    return sum / (3.0 * x.width() * x.height());
}

// The CRC-32 that PNG chunks carry, worked bit by bit. 0 - (crc & 1) is all ones when the low bit
// is set and zero otherwise, so the polynomial is mixed in without a branch.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffff;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A small PNG whose header declares width x height.
QByteArray pngHeader(quint32 width, quint32 height)
{
    // A real encoding supplies the layout: 8 bytes of signature, 4 of chunk length, the type at
    // 12, width at 16, height at 20 and the header's checksum at 29.
    QByteArray png = encoded(QImage(1, 1, QImage::Format_Grayscale8), "png");
    for (int i = 0; i < 4; ++i) {
        // PNG numbers are big-endian, so 100000 (0x000186A0) is written as 00 01 86 A0.
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    // The checksum covers the 4-byte type and 13 bytes of header data, 17 in all. Without a new
    // one the reader could reject the header as corrupt before its size mattered.
    const quint32 crc = crc32(png.mid(12, 17));
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// A JPEG whose frame header declares width x height over the data of a small picture.
QByteArray jpegDeclaring(quint16 width, quint16 height)
{
    // After the FF C0 marker come two length bytes and one of precision, which puts height at +5
    // and width at +7, height first and both big-endian. 60000 becomes EA 60.
    QByteArray jpeg = encoded(greySatellite({64, 48}), "jpeg");
    const qsizetype sof = jpeg.indexOf("\xff\xc0");
    jpeg[sof + 5] = char(height >> 8);
    jpeg[sof + 6] = char(height);
    jpeg[sof + 7] = char(width >> 8);
    jpeg[sof + 8] = char(width);
    return jpeg;
}

// Patches just the logical screen size, little-endian at bytes 6 to 9: 8192 (0x2000) becomes 00
// 20. The frame's own descriptor is left as it was.
QByteArray gifDeclaring(quint16 width, quint16 height)
{
    QByteArray gif = gifOf(radarMosaic({16, 16}));
    gif[6] = char(width);
    gif[7] = char(width >> 8);
    gif[8] = char(height);
    gif[9] = char(height >> 8);
    return gif;
}

// jpeg cut before the start of its last scan, and ended there.
QByteArray jpegWithoutLastScan(const QByteArray &jpeg)
{
    // FF DA starts a scan and FF D9 ends the image. Compressed scan data puts a zero after an FF
    // byte, so the search can't match inside it.
    return jpeg.left(jpeg.lastIndexOf("\xff\xda")) + "\xff\xd9";
}

}  // namespace

// Qt Test runs the private slots in turn; one with a _data namesake runs once for each row which
// that namesake adds.
class TestImageConvert : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data();
    void kinds();
    void refused_data();
    void refused();
    void cutShort_data();
    void cutShort();
    void jpegReaderSilenced();
    void commentKept();
};

void TestImageConvert::kinds_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QImage>("shown");  // what the picture shows, at its own size
    QTest::addColumn<QSize>("size");    // of the GIF
    QTest::addColumn<Palette>("palette");
    // Zero demands identical pixels. Rows that pass through JPEG or a quantised palette lose
    // something and get some room.
    QTest::addColumn<double>("within");  // mean difference per channel from what is shown

    const QImage visible = greySatellite();
    QTest::newRow("grey satellite JPEG")
        << encoded(visible, "jpeg") << visible << QSize(1250, 750) << Palette::Greys << 3.0;
    const QImage infrared = colourSatellite();
    QTest::newRow("colour satellite JPEG")
        << encoded(infrared, "jpeg") << infrared << QSize(1250, 750) << Palette::Quantised << 5.0;
    QTest::newRow("colour PNG") << encoded(infrared, "png") << infrared << QSize(1250, 750)
                                << Palette::Quantised << 3.0;
    const QImage surface = analysisMap({1300, 1000}, 4);
    QTest::newRow("analysis GIF") << gifOf(surface) << surface << QSize(1300, 1000)
                                  << Palette::Exact << 0.0;
    // Smooth scaling blends neighbouring pixels into new colours, so a scaled GIF is expected to
    // be quantised although its source had a small table.
    const QImage radar = radarMosaic();
    QTest::newRow("radar GIF larger than the viewer")
        << gifOf(radar) << radar << QSize(1600, 753) << Palette::Quantised << 1.0;
    // Of several frames the last is the one expected in the single-frame result.
    QTest::newRow("animated radar GIF")
        << animatedGif({radarFrame(0), radarFrame(1), radarFrame(2)}) << radarFrame(2)
        << QSize(600, 400) << Palette::Exact << 0.0;
    // Height decides here: 2400 rows halve to 1200, and 900 columns to 450. Together with the 4000
    // x 3000 rows, which become 1600 x 1200, this pins both limits.
    const QImage tall = colourSatellite({900, 2400}, 5);
    QTest::newRow("tall PNG") << encoded(tall, "png") << tall << QSize(450, 1200)
                              << Palette::Quantised << 3.0;
    QTest::newRow("progressive colour JPEG")
        << progressiveJpeg(infrared) << infrared << QSize(1250, 750) << Palette::Quantised << 5.0;
    const QImage large = greySatellite({4000, 3000}, 6);
    QTest::newRow("large JPEG, decoded scaled")
        << encoded(large, "jpeg") << large << QSize(1600, 1200) << Palette::Greys << 3.0;
    QTest::newRow("large progressive JPEG, decoded scaled")
        << progressiveJpeg(large) << large << QSize(1600, 1200) << Palette::Greys << 3.0;
    // 8192 columns shrink to 1600, which would take one row to about 0.2; the height must stay at
    // 1 and not round to nothing.
    const QImage line = greySatellite({8192, 1});
    QTest::newRow("widest picture, one row")
        << encoded(line, "png") << line << QSize(1600, 1) << Palette::Greys << 0.0;
}

// The GIF has one frame of the size and palette fit for the picture, and shows what it shows.
void TestImageConvert::kinds()
{
    QFETCH(QByteArray, picture);
    QFETCH(QImage, shown);
    QFETCH(QSize, size);
    QFETCH(Palette, palette);
    QFETCH(double, within);

    const GifConversion converted = convertToGif(picture);
    QVERIFY2(converted.ok(), qPrintable(converted.error));
    QVERIFY(converted.gif.startsWith("GIF89a"));
    QCOMPARE(converted.size, size);
    QCOMPARE(converted.palette, palette);
    QImage decoded;
    // Decodes the result again, counting its frames and filling in the picture that is compared
    // below.
    QCOMPARE(framesOf(converted.gif, &decoded), 1);
    QCOMPARE(decoded.size(), size);

    const QList<QRgb> table = colourTable(converted.gif);
    // An empty table would let the colour loops below pass without checking anything.
    QVERIFY(!table.isEmpty() && table.size() <= 256);
    if (palette == Palette::Greys)
        for (const QRgb c : table)
            QVERIFY(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
    // Scaled as the converter scales: from its colours, not from a colour table.
    const QImage rgb = shown.convertToFormat(QImage::Format_RGB32);
    // An unscaled picture is compared as it is; otherwise the reference goes through the same
    // smooth scaling from RGB.
    const QImage expected = size == shown.size()
                                ? rgb
                                : rgb.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // GIF tables have power-of-two lengths, so five colours need eight entries. Just the first
    // own.size() entries are checked, which expects the picture's colours ahead of the padding.
    // Both sides are opaque QRgb values, so alpha doesn't upset the lookup.
    if (palette == Palette::Exact) {
        QSet<QRgb> own;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                own.insert(expected.pixel(x, y));
        for (const QRgb c : table.mid(0, own.size()))
            QVERIFY(own.contains(c));
    }
    const double difference = meanDifference(decoded, expected);
    QVERIFY2(difference <= within, qPrintable(QString::number(difference)));
}

void TestImageConvert::refused_data()
{
    // The error column holds a fragment that the message must contain, not its whole text.
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QString>("error");
    const QByteArray jpeg = encoded(greySatellite({400, 300}), "jpeg");
    const QByteArray png = encoded(colourSatellite({400, 300}), "png");
    const QByteArray gif = gifOf(radarMosaic({400, 300}));
    QTest::newRow("empty") << QByteArray() << "no JPEG, PNG or GIF picture";
    QTest::newRow("junk") << QByteArray("<html><body>Service Unavailable</body></html>")
                          << "no JPEG, PNG or GIF picture";
    QTest::newRow("other format") << encoded(greySatellite({40, 30}), "bmp")
                                  << "no JPEG, PNG or GIF picture";
    QTest::newRow("truncated JPEG") << jpeg.left(jpeg.size() / 2) << "ends before its end";
    QTest::newRow("truncated PNG") << png.left(png.size() / 2) << "ends before its end";
    QTest::newRow("truncated GIF") << gif.left(gif.size() / 2) << "ends before its end";
    // These files are tiny and merely declare a huge size, so the refusal has to name the
    // dimensions from the header.
    QTest::newRow("PNG bomb") << pngHeader(100000, 100000) << "100000 x 100000 pixels";
    QTest::newRow("JPEG bomb") << jpegDeclaring(60000, 60000) << "60000 x 60000 pixels";
    QTest::newRow("GIF bomb") << gifDeclaring(60000, 60000) << "60000 x 60000 pixels";
    // 8192 is accepted among the kinds, so 8193 marks the edge for width, and the next row does so
    // for height.
    QTest::newRow("one row too wide") << pngHeader(8193, 1) << "8193 x 1 pixels";
    QTest::newRow("one column too tall")
        << encoded(greySatellite({1, 8193}), "png") << "1 x 8193 pixels";
    // Each side is within 8192, yet 8000 x 8000 is 64 million pixels: the area has its own limit.
    QTest::newRow("PNG over the pixels decoded")
        << pngHeader(8000, 8000) << "8000 x 8000 pixels, more than the 40 million decoded";
    QTest::newRow("JPEG over the pixels decoded")
        << jpegDeclaring(8192, 8192) << "8192 x 8192 pixels, more than the 40 million decoded";
    QTest::newRow("GIF screen over the pixels decoded")
        << gifDeclaring(8192, 8192) << "8192 x 8192 pixels, more than the 40 million decoded";
    // Signature and end chunk are right and only the middle is junk, so this gets as far as
    // decoding. The explicit length 12 keeps the leading zero bytes, which would otherwise end the
    // string.
    QTest::newRow("PNG of garbage") << QByteArray("\x89PNG\r\n\x1a\n") + QByteArray(64, 'x') +
                                           QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)
                                    << "does not decode";
}

// What is no whole picture, or would take more memory than any weather picture, is refused
// with why.
void TestImageConvert::refused()
{
    QFETCH(QByteArray, picture);
    QFETCH(QString, error);
    const GifConversion converted = convertToGif(picture);
    QVERIFY(!converted.ok());
    QVERIFY(converted.gif.isEmpty());
    QVERIFY2(converted.error.contains(error), qPrintable(converted.error));
}

void TestImageConvert::cutShort_data()
{
    QTest::addColumn<QByteArray>("picture");
    const QImage radar = radarMosaic({400, 300});
    // Name, whole file and the bytes that close that format.
    const std::tuple<const char *, QByteArray, QByteArray> kinds[] = {
        {"GIF", gifOf(radar), ";"},
        {"animated GIF", animatedGif({radarFrame(0), radarFrame(1)}), ";"},
        {"PNG", encoded(colourSatellite({400, 300}), "png"),
         QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12)},
        {"JPEG", encoded(colourSatellite({400, 300}), "jpeg"), "\xff\xd9"},
        {"progressive JPEG", progressiveJpeg(colourSatellite({400, 300})), "\xff\xd9"},
    };
    for (const auto &[kind, whole, end] : kinds) {
        const qsizetype size = whole.size();
        // Cuts fall in the header, at each quarter and within the last three bytes, where a loss
        // is smallest.
        for (const qsizetype cut :
             {qsizetype(20), size / 4, size / 2, size * 3 / 4, size - 3, size - 2, size - 1}) {
            // The second row is left out where the cut is inside the end marker or closing it
            // restores the file: a GIF short of its last byte plus ";" is whole again.
            QTest::addRow("%s, %lld of %lld bytes", kind, qlonglong(cut), qlonglong(size))
                << whole.left(cut);
            // Cut, then closed by the format's own end: what the last bytes show is no proof.
            if (cut <= size - end.size() && whole.left(cut) + end != whole)
                QTest::addRow("%s, %lld of %lld bytes and its end", kind, qlonglong(cut),
                              qlonglong(size))
                    << whole.left(cut) + end;
        }
    }
    QTest::newRow("GIF frame's data stopped short, closed")
        << gifWithShortFrame(gifOf(radarMosaic({400, 300})));
    // The later frame is complete here, so looking at the last frame alone would not reveal the
    // loss.
    QTest::newRow("animated GIF's first frame stopped short, closed")
        << gifWithShortFrame(animatedGif({radarFrame(0), radarFrame(1)}));
    // The scans that remain are complete and the file is properly closed; what is missing is one
    // pass of refinement.
    QTest::newRow("progressive JPEG without its last scan")
        << jpegWithoutLastScan(progressiveJpeg(colourSatellite({400, 300})));
}

// A picture that is not all there is refused, however it ends.
void TestImageConvert::cutShort()
{
    QFETCH(QByteArray, picture);
    // Either message will do, since the place of the cut decides whether the end check or the
    // decoder notices.
    const GifConversion converted = convertToGif(picture);
    QVERIFY2(!converted.ok(), "a picture cut short is served");
    QVERIFY2(converted.error.contains(QRegularExpression("ends before its end|does not decode")),
             qPrintable(converted.error));
}

// The reader's warnings are what tells a JPEG cut inside a scan: without them none is taken.
void TestImageConvert::jpegReaderSilenced()
{
    const QByteArray jpeg = encoded(greySatellite({400, 300}), "jpeg");
    // Shows that the picture converts while warnings are on, so the later refusal comes from the
    // filter.
    QVERIFY(convertToGif(jpeg).ok());
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
    const GifConversion converted = convertToGif(jpeg.left(jpeg.size() / 2) + "\xff\xd9");
    const GifConversion whole = convertToGif(jpeg);
    // Filter rules hold for the whole process, and a failing QVERIFY returns at once. They are
    // therefore reset before the results are checked.
    QLoggingCategory::setFilterRules({});
    QVERIFY(!converted.ok());
    QVERIFY(!whole.ok());
    QVERIFY2(whole.error.contains("warnings are switched off"), qPrintable(whole.error));
}

void TestImageConvert::commentKept()
{
    // The text is 30 bytes, short enough for one GIF sub-block of at most 255, so it can be found
    // unbroken in the file.
    const GifConversion converted =
        convertToGif(gifOf(radarMosaic({40, 30})), "National Composite Radar image");
    QVERIFY(converted.ok());
    QVERIFY(converted.gif.contains("National Composite Radar image"));
}

QTEST_GUILESS_MAIN(TestImageConvert)
#include "tst_imageconvert.moc"
