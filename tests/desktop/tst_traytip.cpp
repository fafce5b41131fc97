// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLocale>
#include <QTest>

#include "base/appstate.h"
#include "desktop/traytip.h"

// The tray tip's lines from what the rows show.
class tst_TrayTip : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { QLocale::setDefault(QLocale::system()); }
    void text_data();
    void text();
    void shortTime_data();
    void shortTime();
    void everyLineFits();
};

namespace {

const QDateTime kNow(QDate(2026, 12, 22), QTime(14, 30));
const QDateTime kEarlier(QDate(2026, 12, 22), QTime(14, 5));
const QDateTime kYesterday(QDate(2026, 12, 21), QTime(23, 50));

// What the cycle tells the tip of a row: a reading (city, weather, temperature, when), a
// marker in its place (weather holds it), the station and time the page gives for the reading
// (weather and when hold them), or that every row was emptied.
struct Shown {
    enum Kind { Read, Mark, Observe, Clear } kind = Read;
    int row = 0;
    QString city;
    QString weather;
    QString temperature;
    QDateTime when;
};

Shown read(int row, const QString &city, const QString &weather, const QString &temperature,
           const QDateTime &when = kEarlier)
{
    return {Shown::Read, row, city, weather, temperature, when};
}

Shown mark(int row, const QString &city, const QString &marker)
{
    return {Shown::Mark, row, city, marker, QString(), QDateTime()};
}

Shown observed(int row, const QString &city, const QString &station, const QDateTime &when)
{
    return {Shown::Observe, row, city, station, QString(), when};
}

Shown cleared()
{
    Shown s;
    s.kind = Shown::Clear;
    return s;
}

const Shown kCleared = cleared();

}  // namespace

Q_DECLARE_METATYPE(QList<Shown>)

void tst_TrayTip::init()
{
    app().units = Units::Us;
    QLocale::setDefault(QLocale::c());
}

void tst_TrayTip::text_data()
{
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("cities");
    QTest::addColumn<QList<Shown>>("shown");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("lines");  // {d}: the day of kYesterday
    QTest::addColumn<bool>("metric");

    const QStringList two{"BOSTON        ", "PROVIDENCE    "};
    const QList<Shown> twoRead{read(0, "BOSTON        ", "CLOUDY    ", "  45 "),
                               read(1, "PROVIDENCE    ", "RAIN      ", "  41 ")};
    // Row 0's line would say what the first line says.
    QTest::newRow("two rows read")
        << "BOSTON/CLOUDY/  45" << two << twoRead << ""
        << QStringList{"BOSTON/CLOUDY/  45", "PROVIDENCE 41\u00B0F, updated 14:05"} << false;
    QTest::newRow("a row never read")
        << "BOSTON/CLOUDY/  45" << two << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45")} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "PROVIDENCE not updated yet"} << false;
    // The first line is of an earlier cycle: row 0 now reads otherwise.
    QTest::newRow("row 0 reads otherwise")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON"}
        << QList<Shown>{read(0, "BOSTON", "FOG", "  47")} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 47\u00B0F, updated 14:05"} << false;
    QTest::newRow("row 0 read yesterday")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45", kYesterday)} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, updated {d} 23:50"} << false;
    // A missing report: the row's own words for it.
    QTest::newRow("NOT AVBL")
        << "BOSTON/CLOUDY/  45" << two
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45"), read(1, "PROVIDENCE", "NOT AVBL", "")}
        << "" << QStringList{"BOSTON/CLOUDY/  45", "PROVIDENCE NOT AVBL, updated 14:05"} << false;
    QTest::newRow("Not Available")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON", "ANCHORAGE"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45"),
                        read(1, "ANCHORAGE", "Not Available", "")}
        << "" << QStringList{"BOSTON/CLOUDY/  45", "ANCHORAGE Not Available, updated 14:05"}
        << false;
    QTest::newRow("NOT AVBL in row 0") << "PROVIDENCE/NOT AVBL/" << QStringList{"PROVIDENCE"}
                                       << QList<Shown>{read(0, "PROVIDENCE    ", "NOT AVBL", "")}
                                       << "" << QStringList{"PROVIDENCE/NOT AVBL/"} << false;
    QTest::newRow("below zero")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON", "NOME"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45"), read(1, "NOME", "SNOW", " -12")} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "NOME -12\u00B0F, updated 14:05"} << false;
    QTest::newRow("no report, never read")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON", "DOVER"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "  45"), mark(1, "DOVER", "No Report")} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "DOVER No Report"} << false;
    // A cycle that fails after a good one: the rows' markers, the last readings as such.
    QTest::newRow("failed cycle")
        << "BOSTON/CLOUDY/  45" << two
        << (twoRead + QList<Shown>{kCleared, mark(0, "BOSTON", "Fetch failed"),
                                   mark(1, "PROVIDENCE", "Fetch failed")})
        << "Could not reach 127.0.0.1: 6 of 6 requests failed"
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON Fetch failed, last 45\u00B0F at 14:05",
                       "PROVIDENCE Fetch failed, last 41\u00B0F at 14:05",
                       "Could not reach 127.0.0.1: 6 of 6 requests failed"}
        << false;
    // Stopped after row 0: row 1 is empty in the window.
    QTest::newRow("stopped")
        << "BOSTON/CLOUDY/  45" << two
        << (twoRead + QList<Shown>{kCleared, read(0, "BOSTON", "CLOUDY", "  45")}) << ""
        << QStringList{"BOSTON/CLOUDY/  45", "PROVIDENCE not updated, last 41\u00B0F at 14:05"}
        << false;
    QTest::newRow("stopped before any row")
        << "BOSTON/CLOUDY/  45" << two << (twoRead + QList<Shown>{kCleared}) << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON not updated, last 45\u00B0F at 14:05",
                       "PROVIDENCE not updated, last 41\u00B0F at 14:05"}
        << false;
    // Another city in the row since: its reading is not this one's.
    QTest::newRow("row's city changed")
        << "" << QStringList{"WORCESTER"} << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45")} << ""
        << QStringList{"WORCESTER not updated yet"} << false;
    QTest::newRow("row's city changed, no report")
        << "" << QStringList{"WORCESTER"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45"), kCleared,
                        mark(0, "WORCESTER", "No Report")}
        << "" << QStringList{"WORCESTER No Report"} << false;
    QTest::newRow("no first line yet, never read")
        << "" << QStringList{"BOSTON"} << QList<Shown>{} << "Incomplete: 3 of 3 requests failed"
        << QStringList{"BOSTON not updated yet", "Incomplete: 3 of 3 requests failed"} << false;
    QTest::newRow("a long failure is cut")
        << "A" << QStringList{} << QList<Shown>{} << "Could not reach " + QString(80, 'h')
        << QStringList{"A", "Could not reach " + QString(44, 'h') + "..."} << false;
    QTest::newRow("no rows") << "A" << QStringList{} << QList<Shown>{} << "" << QStringList{"A"}
                             << false;
    // The page's stamp of a reading: its time in place of the update's, and whether it is old
    // at the tip's making (kNow), said before the time.
    QTest::newRow("observed") << "BOSTON/CLOUDY/  45" << two
                              << (twoRead +
                                  QList<Shown>{observed(0, "BOSTON", "KBOS", kEarlier),
                                               observed(1, "PROVIDENCE", "KPVD",
                                                        QDateTime(kNow.date(), QTime(12, 59)))})
                              << ""
                              << QStringList{"BOSTON/CLOUDY/  45",
                                             "BOSTON 45\u00B0F, observed 14:05 at KBOS",
                                             "PROVIDENCE 41\u00B0F, old: observed 12:59 at KPVD"}
                              << false;
    QTest::newRow("observed 90 minutes ago")
        << "" << QStringList{"BOSTON"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45"),
                        observed(0, "BOSTON", "KBOS", QDateTime(kNow.date(), QTime(13, 0)))}
        << "" << QStringList{"BOSTON 45\u00B0F, observed 13:00 at KBOS"} << false;
    QTest::newRow("observed yesterday")
        << "" << QStringList{"BOSTON"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45"),
                        observed(0, "BOSTON", "KBOS", kYesterday)}
        << "" << QStringList{"BOSTON 45\u00B0F, old: observed {d} 23:50 at KBOS"} << false;
    QTest::newRow("observed in UTC")
        << "" << QStringList{"BOSTON"}
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45"),
                        observed(0, "BOSTON", "KBOS", kEarlier.toUTC())}
        << "" << QStringList{"BOSTON 45\u00B0F, observed 14:05 at KBOS"} << false;
    // The next reading has no stamp of its own, and an emptied row none at all.
    QTest::newRow("stamp of an earlier reading")
        << "" << two
        << QList<Shown>{read(0, "BOSTON", "CLOUDY", "45"),
                        observed(0, "BOSTON", "KBOS", kEarlier),
                        read(1, "PROVIDENCE", "RAIN", "41"),
                        observed(1, "PROVIDENCE", "KPVD", kEarlier),
                        kCleared,
                        read(0, "BOSTON", "CLOUDY", "45"),
                        observed(1, "PROVIDENCE", "KPVD", kEarlier)}
        << ""
        << QStringList{"BOSTON 45\u00B0F, updated 14:05",
                       "PROVIDENCE not updated, last 41\u00B0F at 14:05"}
        << false;
    // The rows' units, the first line the page's own as before: row 0's line says more.
    QTest::newRow("metric") << "NOME/SNOW/ -12" << QStringList{"NOME", "BOSTON"}
                            << QList<Shown>{read(0, "NOME", "SNOW", " -12"),
                                            read(1, "BOSTON", "CLOUDY", "  45 ")}
                            << ""
                            << QStringList{"NOME/SNOW/ -12", "NOME -24\u00B0C, updated 14:05",
                                           "BOSTON 7\u00B0C, updated 14:05"}
                            << true;
}

void tst_TrayTip::text()
{
    QFETCH(QString, firstLine);
    QFETCH(QStringList, cities);
    QFETCH(QList<Shown>, shown);
    QFETCH(QString, failure);
    QFETCH(QStringList, lines);
    QFETCH(bool, metric);
    app().units = metric ? Units::Metric : Units::Us;
    TrayTip tip;
    for (const Shown &s : shown) {
        switch (s.kind) {
            case Shown::Read:
                tip.setReading(s.row, s.city, s.weather, s.temperature, s.when);
                break;
            case Shown::Mark:
                tip.setMarker(s.row, s.city, s.weather);
                break;
            case Shown::Observe:
                tip.setObservation(s.row, s.city, s.weather, s.when);
                break;
            case Shown::Clear:
                tip.clearRows();
                break;
        }
    }
    for (QString &line : lines)
        line.replace("{d}", QLocale::c().toString(kYesterday.date(), QLocale::ShortFormat));
    QCOMPARE(tip.text(firstLine, cities, failure, kNow).split('\n'), lines);
}

// The locale's short time, never with seconds: the C locale's short format has them.
void tst_TrayTip::shortTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("time");
    QTest::newRow("C") << "C"
                       << "14:05";
    QTest::newRow("en_US") << "en_US"
                           << "2:05\u202FPM";
    QTest::newRow("de_DE") << "de_DE"
                           << "14:05";
    QTest::newRow("fi_FI") << "fi_FI"
                           << "14.05";
}

void tst_TrayTip::shortTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, time);
    QString shown = TrayTip::shortTime(QLocale(locale), QTime(14, 5, 33));
    shown.replace(u' ', u'\u202F');  // the space before PM differs between CLDR versions
    QCOMPARE(shown, time);
}

// Ten rows of the longest names a row holds, read yesterday, and a failure: nothing is cut by
// the tray, as no line is longer than the first may be.
void tst_TrayTip::everyLineFits()
{
    TrayTip tip;
    QStringList cities;
    for (int i = 0; i < 10; ++i) {
        cities << QString(16, QChar(u'A' + i));
        tip.setReading(i, cities.last(), "Not Available", "-100", kYesterday);
    }
    tip.clearRows();
    tip.setMarker(9, cities.last(), "Fetch failed");
    const QString text =
        tip.text(QString(63, 'x'), cities, "Could not reach " + QString(300, 'h'), kNow);
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.size(), 12);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= TrayTip::kMaxLineLength, qPrintable(line));
    QVERIFY(lines.at(9).startsWith("IIIIIIIIIIIIIIII not updated, last -100\u00B0F at "));
    QVERIFY(lines.at(10).startsWith("JJJJJJJJJJJJJJJJ Fetch failed, last -100\u00B0F at "));
}

QTEST_GUILESS_MAIN(tst_TrayTip)
#include "tst_traytip.moc"
