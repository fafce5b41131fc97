// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "live/imagesources.h"
#include "samples/productimages.h"

namespace {

// Checks the table that maps product image paths to upstream addresses. Small texts go through
// ImageSources::parse, which either yields a table or explains the refusal; then the installed
// resource is loaded and looked up path by path. The last part follows one timed source from a
// clock time through its analysis time to the finished address.
const QString kRadar = QStringLiteral("/radar/rad_comp.gif");
const QString k850 = QStringLiteral("/upper_air/ua_850_comp.gif");

}  // namespace

class TestImageSources : public QObject
{
    Q_OBJECT

private slots:
    void sourcesTable_data();
    void sourcesTable();
    void installedTable();
};

void TestImageSources::sourcesTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");  // empty: the table is read
    const auto row = [](const char *name, const char *text, const char *error) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(error);
    };
    // A line of nothing but spaces counts as blank too.
    row("comments and blank lines", "# a comment\n\n   \n/radar/rad_comp.gif 10m http://h/x.gif\n",
        "");
    row("timed", "/upper_air/ua_500_comp.gif 3h https://h/500_{yyyy}{MM}{dd}{HH}.gif 6h", "");
    row("too few fields", "/radar/rad_comp.gif 10m", "line 1: wants PATH FRESH ADDRESS [EVERY]");
    row("too many fields", "/radar/rad_comp.gif 10m http://h/x.gif 12h more", "line 1: wants");
    row("unknown path", "\n/radar/rad_loop.gif 10m http://h/x.gif",
        "line 2: /radar/rad_loop.gif is no image");
    // The second entry is refused even though it only says none.
    row("path twice", "/radar/rad_comp.gif 10m http://h/x.gif\n/radar/rad_comp.gif 1h none",
        "line 2: /radar/rad_comp.gif is named twice");
    row("fresh without unit", "/radar/rad_comp.gif 10 http://h/x.gif", "FRESH wants");
    row("fresh zero", "/radar/rad_comp.gif 0m http://h/x.gif", "FRESH wants");
    row("not http", "/radar/rad_comp.gif 10m ftp://h/x.gif", "ADDRESS wants");
    row("no host", "/radar/rad_comp.gif 10m http:///x.gif", "ADDRESS wants");
    row("unknown placeholder", "/radar/rad_comp.gif 10m http://h/{mm}.gif 12h",
        "unknown placeholder {mm}");
    // A time in the address and an EVERY field require each other; this row and the next two leave
    // out one or the other.
    row("time without every", "/upper_air/ua_500_comp.gif 3h http://h/{HH}.gif", "wants EVERY");
    row("every without time", "/radar/rad_comp.gif 10m http://h/x.gif 12h", "EVERY is for");
    row("every for none", "/radar/rad_comp.gif 10m none 12h", "EVERY is for");
    // 24 is no multiple of 5, so such steps would not fall on the same hours every day.
    row("every not dividing a day", "/upper_air/ua_500_comp.gif 3h http://h/{HH}.gif 5h",
        "EVERY wants hours");
    row("every in minutes", "/upper_air/ua_500_comp.gif 3h http://h/{HH}.gif 90m",
        "EVERY wants hours");
}

void TestImageSources::sourcesTable()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QString why;
    const std::optional<ImageSources> sources = ImageSources::parse(text.toUtf8(), why);
    // Success and an empty expected error must go together. For good tables the next check holds
    // trivially, as any text contains the empty string.
    QCOMPARE(sources.has_value(), error.isEmpty());
    QVERIFY2(why.contains(error), qPrintable(why));
}

// The table that is installed names every image, and the analyses by their time.
void TestImageSources::installedTable()
{
    QString error;
    const std::optional<ImageSources> sources =
        ImageSources::load(QStringLiteral(":/live/image-sources.conf"), error);
    QVERIFY2(sources, qPrintable(error));
    for (const QString &path : productImagePaths()) {
        const ImageSource *source = sources->source(path);
        QVERIFY2(source, qPrintable(path));
        // One path is listed without a known address and must still have an entry.
        QCOMPARE(source->known(), path != u"/upper_air/ua_200_comp.gif");
        // Seconds: an hour for surface maps, three for upper air, ten minutes for the rest.
        const qint64 fresh = path.startsWith(u"/surface")     ? 3600
                             : path.startsWith(u"/upper_air") ? 3 * 3600
                                                              : 600;
        QCOMPARE(source->freshSeconds, fresh);
        QCOMPARE(source->timed(), source->known() && path.startsWith(u"/upper_air"));
    }
    const ImageSource *source = sources->source(k850);
    const QDateTime morning(QDate(2026, 12, 22), QTime(11, 59), Qt::UTC);
    // 11:59 is just short of noon, so the latest analysis is still that of 00:00. One step further
    // back, used below, is 12:00 on the 21st, which gives 261221_12 in the path.
    QCOMPARE(source->analysis(morning), QDateTime(QDate(2026, 12, 22), QTime(0, 0), Qt::UTC));
    // The addresses' hosts are the table's data; what the table makes of them is checked here.
    const QUrl analysis = source->url(source->analysis(morning, 1));
    QCOMPARE(analysis.scheme(), QStringLiteral("https"));
    QVERIFY(!analysis.host().isEmpty());
    QCOMPARE(analysis.path(), QStringLiteral("/obswx/maps/850_261221_12.gif"));
    const QUrl radar = sources->source(kRadar)->url();
    QCOMPARE(radar.scheme(), QStringLiteral("https"));
    QVERIFY(!radar.host().isEmpty());
    // An untimed source gives its address without an analysis time.
    QCOMPARE(radar.path(), QStringLiteral("/ridge/standard/CONUS_0.gif"));
}

QTEST_GUILESS_MAIN(TestImageSources)
#include "tst_imagesources.moc"
