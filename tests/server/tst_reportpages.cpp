// SPDX-License-Identifier: GPL-3.0-or-later
#include <QHash>
#include <QTest>

#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "common/requestplan.h"
#include "common/statecatalogue.h"
#include "pages/stateclock.h"
#include "samples/reportpages.h"
#include "samples/stationweather.h"

namespace {

// Checks the generated report pages against the client's own parser and the values they are made
// from. Hourly pages are built for a region, read back with parseHourlyPage for each catalogue
// station, and compared field by field with observeStation for the same state, city and time. This
// works because an observation depends on its arguments alone and holds still within the hour. The
// other tests pin the region lists, the order and layout of station lines, the states with
// warnings, seasonal values and time zone names.
QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// The names the preference reader pads with two blanks, so that they match only their own
// fixed-width column.
QString paddedName(const QString &code, const QString &name)
{
    // Padded, "HOUGHTON" ends in two blanks and no longer occurs in "HOUGHTON LAKE", where a
    // single blank is followed by a letter.
    static const QList<std::pair<QString, QString>> padded = {
        {"SC", "ANDERSON"}, {"SC", "FLORENCE"}, {"SC", "ORANGEBURG"},
        {"WA", "EVERETT"},  {"MI", "HOUGHTON"},
    };
    // State and name must both match, so a FLORENCE outside SC keeps its plain name.
    for (const auto &[c, n] : padded)
        if (c == code && n == name)
            return name + QStringLiteral("  ");
    return name;
}

// Cuts or pads a name to the width of its column: in the standard layout "CENTRAL OKLAHOMA"
// becomes "CENTRAL OKLAHO", and "BOSTON" gains eight blanks.
QString nameField(const QString &name, HourlyLayout layout)
{
    const int width = layout == HourlyLayout::Alaska ? 16 : 14;
    return name.left(width).leftJustified(width, u' ');
}

}  // namespace

class TestReportPages : public QObject
{
    Q_OBJECT

private slots:
    void regions();
    void everyStationFindsItsOwnLine_data();
    void everyStationFindsItsOwnLine();
    void containedNamesComeFirst();
    void longNamesAreWrittenOutAfterTheFields();
    void warnings_data();
    void warnings();
    void sameHourSamePages();
    void valuesFitTheSeason();
    void zoneNames_data();
    void zoneNames();
};

void TestReportPages::regions()
{
    QCOMPARE(hourlyRegions().size(), 44);
    QCOMPARE(forecastRegions().size(), 47);
    QCOMPARE(warningRegions().size(), 49);
    // A state without an hourly page of its own is listed on a neighbour's. The forecast mapping
    // is separate: RI goes to MA in both, but NJ is on PA's hourly page and still has its own
    // forecast region.
    QCOMPARE(hourlyRegionFor("CT"), QStringLiteral("MA"));
    QCOMPARE(hourlyRegionFor("RI"), QStringLiteral("MA"));
    QCOMPARE(hourlyRegionFor("NH"), QStringLiteral("ME"));
    QCOMPARE(hourlyRegionFor("VT"), QStringLiteral("ME"));
    QCOMPARE(hourlyRegionFor("NJ"), QStringLiteral("PA"));
    QCOMPARE(hourlyRegionFor("AK"), QStringLiteral("AK"));
    QCOMPARE(forecastRegionFor("RI"), QStringLiteral("MA"));
    QCOMPARE(forecastRegionFor("NJ"), QStringLiteral("NJ"));
    QVERIFY(!hourlyRegions().contains("NJ"));
    QVERIFY(forecastRegions().contains("VT"));
}

void TestReportPages::everyStationFindsItsOwnLine_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::newRow("winter night") << utc(2024, 1, 16, 9);
    QTest::newRow("winter afternoon") << utc(2024, 2, 3, 21);
    QTest::newRow("spring morning") << utc(2024, 4, 22, 14);
    QTest::newRow("summer afternoon") << utc(2024, 7, 9, 22);
    // 01:00 UTC is still the evening of the 29th in the United States, so the local date differs
    // from the UTC one.
    QTest::newRow("autumn evening") << utc(2025, 10, 30, 1);
    // 07:00 UTC is 2 a.m. Eastern Standard Time, the moment clocks there go forward, while the
    // zones further west are still on standard time.
    QTest::newRow("daylight saving starts") << utc(2025, 3, 9, 7);
}

// The client's own parser, given each catalogue name as the preference file holds it, finds
// that station's line on its region's page: its name field and its values, never "No Report".
void TestReportPages::everyStationFindsItsOwnLine()
{
    QFETCH(QDateTime, when);
    QHash<QString, QByteArray> pages;
    int checked = 0;
    for (const StateEntry &state : StateCatalogue()) {
        const QString region = hourlyRegionFor(state.code);
        // States that share a region read the page already built: CT and RI use the one made for
        // MA.
        if (!pages.contains(region))
            pages.insert(region, hourlyPage(region, when));
        const HourlyLayout layout = hourlyLayoutFor(region);
        for (const QString &city : state.cities) {
            // The parser is given the padded name, but the field is compared with the plain city,
            // because the column is filled up with blanks in either case.
            const QString name = paddedName(state.code, city);
            const HourlyResult r = parseHourlyPage(pages.value(region), name, layout);
            const QByteArray where = (state.code + u' ' + city).toLatin1();
            QVERIFY2(r.found, where);
            QCOMPARE(r.fields[0], nameField(city, layout));

            const StationObservation obs = observeStation(state.code, city, when);
            if (!obs.available) {
                // The parser words this field by layout. For Alaska it gives mixed case although
                // the line itself, as hourlyLine writes it, says NOT AVAILABLE in capitals.
                QCOMPARE(r.fields[1], layout == HourlyLayout::Alaska
                                          ? QStringLiteral("Not Available")
                                          : QStringLiteral("NOT AVBL"));
                ++checked;
                continue;
            }
            QCOMPARE(r.fields[1].trimmed(), obs.weather);
            QCOMPARE(r.fields[2].trimmed(), QString::number(obs.temperature));
            // Alaska lines have no dew point column, so the parser fills the field with NA and the
            // observed value cannot be compared.
            QCOMPARE(r.fields[3].trimmed(), layout == HourlyLayout::Alaska
                                                ? QStringLiteral("NA")
                                                : QString::number(obs.dewPoint));
            QCOMPARE(r.fields[4].trimmed(), QString::number(obs.humidity));
            QCOMPARE(r.fields[5].trimmed(), obs.wind);
            QCOMPARE(r.fields[6].trimmed(), obs.pressure);
            ++checked;
        }
    }
    // Stations with and without values both count, so loops that ran over an empty or shortened
    // catalogue cannot pass unnoticed.
    QCOMPARE(checked, 1160);
}

// Where one name is part of another, the shorter must come first on the page, or a text search for
// it would stop at the wrong line: ORR is also found inside MORRIS.
void TestReportPages::containedNamesComeFirst()
{
    const QDateTime when = utc(2024, 1, 16, 9);
    const auto before = [&when](const QString &region, const QString &first,
                                const QString &second) {
        // -1 stands for a name that was not found, so a missing station fails the check instead of
        // counting as the earliest.
        qsizetype a = -1, b = -1;
        const QList<HourlyStation> stations = hourlyStations(region, when);
        for (qsizetype i = 0; i < stations.size(); ++i) {
            if (stations.at(i).name == first)
                a = i;
            if (stations.at(i).name == second)
                b = i;
        }
        return a >= 0 && b >= 0 && a < b;
    };
    QVERIFY(before("MI", "HOUGHTON", "HOUGHTON LAKE"));
    QVERIFY(before("MI", "DETROIT", "DETROIT CITY"));
    QVERIFY(before("MN", "ORR", "MORRIS"));
    QVERIFY(before("MN", "ST PAUL", "SOUTH ST PAUL"));
    QVERIFY(before("ND", "GRAND FORKS", "GRAND FORKS NWS"));
    QVERIFY(before("NV", "LAS VEGAS", "N LAS VEGAS"));
    QVERIFY(before("MA", "BEDFORD", "NEW BEDFORD"));

    // A name listed twice in its state has one line.
    int santaMaria = 0;
    for (const HourlyStation &s : hourlyStations("CA", when))
        santaMaria += s.name == u"SANTA MARIA";
    QCOMPARE(santaMaria, 1);
}

// A name longer than its column is cut there and repeated in full at the end of the line, where a
// search for the whole name can still find it. The cut name runs straight into the weather, which
// is harmless as long as fields are taken by column.
void TestReportPages::longNamesAreWrittenOutAfterTheFields()
{
    StationObservation obs;
    obs.weather = QStringLiteral("CLOUDY");
    obs.temperature = 45;
    obs.dewPoint = 30;
    obs.humidity = 56;
    obs.wind = QStringLiteral("NE10");
    obs.pressure = QStringLiteral("30.12F");
    const QString line = hourlyLine({"OK", "CENTRAL OKLAHOMA"}, obs, HourlyLayout::Standard);
    QCOMPARE(line, QStringLiteral("CENTRAL OKLAHOCLOUDY     45   30  56  NE10    30.12F    "
                                  "CENTRAL OKLAHOMA"));
    QCOMPARE(hourlyLine({"MA", "BOSTON"}, obs, HourlyLayout::Standard),
             QStringLiteral("BOSTON        CLOUDY     45   30  56  NE10    30.12F  "));
    // An Alaska line starts with the station number in three digits and a blank, then a name
    // column of 16, and leaves out the dew point of 30.
    QCOMPARE(hourlyLine({"AK", "NOME"}, obs, HourlyLayout::Alaska, 7),
             QStringLiteral("007 NOME            CLOUDY             45  56  NE10      30.12F  "));
    // The values are still set, so the flag alone must keep them off the line.
    obs.available = false;
    QCOMPARE(hourlyLine({"AK", "NOME"}, obs, HourlyLayout::Alaska, 7).trimmed(),
             QStringLiteral("007 NOME            NOT AVAILABLE"));
}

void TestReportPages::warnings_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("warned");
    for (const StateEntry &e : StateCatalogue())
        QTest::newRow(qPrintable(e.code)) << e.code << warningStates().contains(e.code);
}

void TestReportPages::warnings()
{
    QFETCH(QString, code);
    QFETCH(bool, warned);
    for (const QDateTime &when : {utc(2024, 1, 16, 9), utc(2024, 7, 9, 22)}) {
        // A page counts as carrying warnings when this phrase is absent from its text, so a warned
        // page must not contain it anywhere.
        const QString text = HtmlToText(EnsureCrLf(QString::fromLatin1(warningsPage(code, when))));
        QCOMPARE(!text.contains(QStringLiteral("not currently available"), Qt::CaseInsensitive),
                 warned);
    }
    // The expected values come from warningStates itself, so these two states pin the list, not
    // just the agreement of page and list.
    if (code == u"MA")
        QVERIFY(!warned);
    if (code == u"CO")
        QVERIFY(warned);
}

void TestReportPages::sameHourSamePages()
{
    // Starting at 09:05, 50 and 54 minutes later are 09:55 and 09:59, within the hour, while 3600
    // seconds later is 10:05 and must give another page.
    const QDateTime when = utc(2024, 1, 16, 9, 5);
    QCOMPARE(hourlyPage("MA", when), hourlyPage("MA", when.addSecs(50 * 60)));
    QCOMPARE(statePage("MA", when), statePage("MA", when.addSecs(50 * 60)));
    QVERIFY(hourlyPage("MA", when) != hourlyPage("MA", when.addSecs(3600)));
    const StationObservation a = observeStation("CO", "DENVER/INT'L", when);
    const StationObservation b = observeStation("CO", "DENVER/INT'L", when.addSecs(54 * 60));
    QCOMPARE(a.temperature, b.temperature);
    QCOMPARE(a.wind, b.wind);
    QCOMPARE(a.pressure, b.pressure);
}

void TestReportPages::valuesFitTheSeason()
{
    // Averages the temperature over a state's cities at 50 times in a month: ten days from 1 to
    // 28, which exist in every month, and five hours from 0 to 20. A state with no available
    // reading gives 0 / 0, which is NaN.
    const auto mean = [](const QString &code, int month) {
        const StateEntry *state = findStateByCode(code);
        double sum = 0;
        int n = 0;
        for (int day = 1; day <= 28; day += 3) {
            for (int hour = 0; hour < 24; hour += 5) {
                for (const QString &city : state->cities) {
                    const StationObservation o =
                        observeStation(code, city, utc(2024, month, day, hour));
                    if (!o.available)
                        continue;
                    sum += o.temperature;
                    ++n;
                    // Air cannot have a dew point above its temperature. One impossible reading
                    // turns the whole mean into NaN, which the checks below reject.
                    if (o.dewPoint > o.temperature || o.humidity < 1 || o.humidity > 100)
                        return qQNaN();
                }
            }
        }
        return sum / n;
    };
    const double floridaJanuary = mean("FL", 1);
    const double alaskaJanuary = mean("AK", 1);
    const double minnesotaJanuary = mean("MN", 1);
    const double minnesotaJuly = mean("MN", 7);
    // minnesotaJanuary needs no NaN test here, since any comparison with NaN is false and the last
    // check would fail.
    QVERIFY(!qIsNaN(floridaJanuary) && !qIsNaN(alaskaJanuary) && !qIsNaN(minnesotaJuly));
    QVERIFY(floridaJanuary > 50 && floridaJanuary < 75);
    QVERIFY(alaskaJanuary < 20);
    QVERIFY(minnesotaJuly > minnesotaJanuary + 40);
}

void TestReportPages::zoneNames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("zone");
    QTest::newRow("MA winter") << "MA" << utc(2024, 1, 16, 9) << "EST";
    QTest::newRow("MA summer") << "MA" << utc(2024, 7, 9, 22) << "EDT";
    // Arizona keeps standard time in summer, so the zone cannot be told from the date alone.
    QTest::newRow("AZ summer") << "AZ" << utc(2024, 7, 9, 22) << "MST";
    QTest::newRow("AK summer") << "AK" << utc(2024, 7, 9, 22) << "AKDT";
    // 06:59 UTC is 1:59 a.m. EST, the last minute before the change; one minute later the clock
    // reads 3 a.m. EDT.
    QTest::newRow("before the spring change") << "NY" << utc(2025, 3, 9, 6, 59) << "EST";
    QTest::newRow("after the spring change") << "NY" << utc(2025, 3, 9, 7) << "EDT";
    // 09:00 UTC is 2 a.m. PDT, the moment clocks go back to 1 a.m. PST.
    QTest::newRow("autumn change") << "CA" << utc(2025, 11, 2, 9) << "PST";
}

void TestReportPages::zoneNames()
{
    QFETCH(QString, code);
    QFETCH(QDateTime, when);
    QFETCH(QString, zone);
    QCOMPARE(stateZoneName(code, when), zone);
}

QTEST_GUILESS_MAIN(TestReportPages)
#include "tst_reportpages.moc"
