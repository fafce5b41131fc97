// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonDocument>
#include <QTest>

#include <QRegularExpression>
#include <QSet>

#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "common/observationstamp.h"
#include "common/statecatalogue.h"
#include "live/metarpage.h"
#include "live/stationtable.h"
#include "server/metartestdata.h"

using namespace metartest;

namespace {

// The BOSTON line as the client reads it: its temperature, or "NOT AVBL".
QString bostonTemperature(const std::optional<QByteArray> &page)
{
    const HourlyResult r =
        parseHourlyPage(page.value_or(QByteArray()), "BOSTON", HourlyLayout::Standard);
    return r.fields[1] == u"NOT AVBL" ? r.fields[1] : r.fields[2].trimmed();
}

// A report of id in one of the states the tests name: "fresh", "old" (made before the page's
// limit), "ahead" (stamped an hour ahead of the clock), "far" (made at the other end of the
// country); "none" is no report.
std::optional<QJsonObject> reportIn(const QString &state, const QString &id, double celsius)
{
    QJsonObject r = bostonReport(state == u"old"     ? kNoonReport.addSecs(-100 * 60)
                                 : state == u"ahead" ? kNoon.addSecs(3600)
                                                     : kNoonReport);
    r.insert("icaoId", id);
    r.insert("temp", celsius);
    if (state == u"far") {
        r.insert("lat", 39.8617);
        r.insert("lon", -104.6731);
    }
    if (state == u"none")
        return std::nullopt;
    return r;
}

}  // namespace

class TestMetarStations : public QObject
{
    Q_OBJECT

private slots:
    void farAway_data();
    void farAway();
    void farAwaySaidOncePerId();
    void alternates_data();
    void alternates();
    void alternateTrend();
    void reportAheadHidesNoOther();
    void altimeterHistoryBounded();
    void compactCopy();
    void stampsOnEveryPage_data();
    void stampsOnEveryPage();
};

void TestMetarStations::farAway_data()
{
    QTest::addColumn<QByteArray>("position");  // "absent" leaves the field out
    QTest::addColumn<bool>("shown");
    QTest::newRow("at the table's position") << QByteArray("{}") << true;
    QTest::newRow("22 km north") << QByteArray(R"({"lat": 42.5606})") << true;
    QTest::newRow("28 km north") << QByteArray(R"({"lat": 42.6106})") << false;
    // 0.3 degrees of longitude are 25 km at Boston's latitude, not the 33 km of a flat map.
    QTest::newRow("24.7 km east") << QByteArray(R"({"lon": -70.7097})") << true;
    QTest::newRow("26.3 km west") << QByteArray(R"({"lon": -71.3297})") << false;
    QTest::newRow("another state's airport")
        << QByteArray(R"({"lat": 39.8617, "lon": -104.6731})") << false;
    QTest::newRow("the other side of the world")
        << QByteArray(R"({"lat": -42.3606, "lon": 108.9903})") << false;
    QTest::newRow("no position") << QByteArray(R"({"lat": "absent", "lon": "absent"})") << true;
    QTest::newRow("null position") << QByteArray(R"({"lat": null, "lon": null})") << true;
    QTest::newRow("position as text") << QByteArray(R"({"lat": "42.36", "lon": "-71.01"})") << true;
    QTest::newRow("half a position") << QByteArray(R"({"lon": null})") << false;
    QTest::newRow("junk position") << QByteArray(R"({"lat": "north", "lon": -71.0})") << false;
    QTest::newRow("no latitude at all") << QByteArray(R"({"lat": 142.36})") << false;
}

// A report from far away is another station's that was given the id: the line reads as
// without report, and the caller learns the id.
void TestMetarStations::farAway()
{
    QFETCH(QByteArray, position);
    QFETCH(bool, shown);
    QJsonObject report = changed(bostonReport(kNoonReport), position);
    for (const char *key : {"lat", "lon"})
        if (report.value(key).toString() == u"absent")
            report.remove(key);
    const QByteArray json = arrayOf({report});
    QStringList far;
    const std::optional<QByteArray> page = metarHourlyPage("MA", {kBoston}, json, kNoon, {}, &far);
    QCOMPARE(bostonTemperature(page), shown ? QStringLiteral("42") : QStringLiteral("NOT AVBL"));
    QCOMPARE(far, shown ? QStringList() : QStringList{"KBOS"});
    checkCompactCopy("MA", {kBoston}, json, kNoon);
}

void TestMetarStations::farAwaySaidOncePerId()
{
    // Two lines tied to the same id, and two reports of it, all from far away.
    const QList<LiveStation> stations = {kBoston, {"MA", "WORCESTER", "kbos ", 42.27, -71.87, {}}};
    const QByteArray json = arrayOf({*reportIn("far", "KBOS", 5.6), *reportIn("far", "KBOS", 5.6),
                                     *reportIn("fresh", "KORH", 1)});
    QStringList far{"PANC"};
    QVERIFY(metarHourlyPage("MA", stations, json, kNoon, {}, &far));
    QCOMPARE(far, QStringList({"PANC", "KBOS"}));
    QVERIFY(metarHourlyPage("MA", stations, json, kNoon, {}, &far));
    QCOMPARE(far, QStringList({"PANC", "KBOS"}));
    QVERIFY(metarHourlyPage("MA", stations, json, kNoon));  // no list to fill
}

void TestMetarStations::alternates_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QStringList>("far");
    const QStringList none;
    QTest::newRow("own report first") << "fresh"
                                      << "fresh"
                                      << "fresh"
                                      << "42" << none;
    QTest::newRow("own missing") << "none"
                                 << "fresh"
                                 << "fresh"
                                 << "50" << none;
    QTest::newRow("own too old") << "old"
                                 << "fresh"
                                 << "none"
                                 << "50" << none;
    QTest::newRow("own ahead of the clock") << "ahead"
                                            << "fresh"
                                            << "none"
                                            << "50" << none;
    QTest::newRow("own from far away") << "far"
                                       << "fresh"
                                       << "fresh"
                                       << "50" << QStringList{"KBOS"};
    QTest::newRow("first missing") << "none"
                                   << "none"
                                   << "fresh"
                                   << "59" << none;
    QTest::newRow("first too old") << "old"
                                   << "old"
                                   << "fresh"
                                   << "59" << none;
    QTest::newRow("first from far away") << "none"
                                         << "far"
                                         << "fresh"
                                         << "59" << QStringList{"KBED"};
    QTest::newRow("none recent") << "old"
                                 << "old"
                                 << "ahead"
                                 << "NOT AVBL" << none;
    QTest::newRow("none at hand") << "none"
                                  << "none"
                                  << "none"
                                  << "NOT AVBL" << none;
    QTest::newRow("all from far away") << "far"
                                       << "far"
                                       << "far"
                                       << "NOT AVBL" << QStringList{"KBOS", "KBED", "KOWD"};
}

// Where the station's own id has no usable report, the first alternate with one speaks.
void TestMetarStations::alternates()
{
    QFETCH(QString, own);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, temperature);
    QFETCH(QStringList, far);
    LiveStation boston = kBoston;
    boston.alternates = QStringList{" kbed", "KBOS", "KOWD"};
    QList<QJsonObject> reports;
    for (const std::optional<QJsonObject> &r :
         {reportIn(own, "KBOS", 5.6), reportIn(first, "KBED", 10), reportIn(second, "KOWD", 15)})
        if (r)
            reports << *r;
    const QByteArray json = arrayOf(reports);
    QStringList farAway;
    QCOMPARE(bostonTemperature(metarHourlyPage("MA", {boston}, json, kNoon, {}, &farAway)),
             temperature);
    QCOMPARE(farAway, far);
    checkCompactCopy("MA", {boston}, json, kNoon);
}

// An alternate's trend comes from its own earlier readings, not from the station's.
void TestMetarStations::alternateTrend()
{
    LiveStation boston = kBoston;
    boston.alternates = QStringList{"KBED"};
    const QByteArray json = arrayOf({*reportIn("fresh", "KBED", 10)});
    const QHash<QString, AltimeterReading> earlier = {
        {"KBOS", {kNoonReport.addSecs(-3600), 1010.0}},
        {"KBED", {kNoonReport.addSecs(-3600), 1018.0}}};
    const HourlyResult r = parseHourlyPage(
        metarHourlyPage("MA", {boston}, json, kNoon, earlier).value_or(QByteArray()), "BOSTON",
        HourlyLayout::Standard);
    QCOMPARE(r.fields[6].trimmed(), QStringLiteral("30.04F"));
    checkCompactCopy("MA", {boston}, json, kNoon, earlier);
}

// A report stamped an hour ahead of the clock is bogus; the station's report before it stands.
void TestMetarStations::reportAheadHidesNoOther()
{
    const QByteArray json =
        arrayOf({*reportIn("ahead", "KBOS", 20), *reportIn("fresh", "KBOS", 5.6)});
    QCOMPARE(bostonTemperature(metarHourlyPage("MA", {kBoston}, json, kNoon)),
             QStringLiteral("42"));
    checkCompactCopy("MA", {kBoston}, json, kNoon);
}

// A reply naming 50,000 stations the table does not hold leaves the history at the table's size.
void TestMetarStations::altimeterHistoryBounded()
{
    QSet<QString> table;
    for (int i = 0; i < 20; ++i)
        table.insert(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')));
    table.insert(QStringLiteral(" kbos"));
    const auto reply = [&table](int round) {
        QByteArray json = "[";
        const qint64 t = kNoonReport.addSecs(round * 3600).toSecsSinceEpoch();
        for (int i = 0; i < 50000; ++i)
            json += QStringLiteral(R"({"icaoId":"N%1%2","obsTime":%3,"altim":1013.2},)")
                        .arg(round)
                        .arg(i, 5, 10, QLatin1Char('0'))
                        .arg(t)
                        .toLatin1();
        for (const QString &id : table)
            json += QStringLiteral(R"({"icaoId":"%1","obsTime":%2,"altim":%3},)")
                        .arg(id)
                        .arg(t)
                        .arg(1013 + round)
                        .toLatin1();
        json.chop(1);
        return json + "]";
    };
    QHash<QString, AltimeterHistory> history;
    history.insert("KOLD", AltimeterHistory{{kNoonReport, 1000}, std::nullopt});
    for (int round = 0; round < 3; ++round) {
        rememberAltimeters(history, reply(round), table);
        QCOMPARE(history.size(), table.size());
    }
    QVERIFY(!history.contains("KOLD"));
    QCOMPARE(history.value("KBOS").newest.hectopascals, 1015.0);
    QCOMPARE(history.value("KBOS").before->hectopascals, 1014.0);
}

// The copy kept of a reply holds much less than the reply, and makes the same pages; with ids,
// only their reports.
void TestMetarStations::compactCopy()
{
    QList<LiveStation> stations;
    QList<QJsonObject> reports;
    const QList<HourlyStation> catalogue = catalogueStations("MA");
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const QString id = QStringLiteral("X%1").arg(i, 3, 10, QLatin1Char('0'));
        stations << LiveStation{"MA", catalogue.at(i).name, id, 42.3606, -71.0097, {}};
        for (int hour = 0; hour < 3; ++hour) {
            QJsonObject r = bostonReport(kNoonReport.addSecs(-hour * 3600));
            r.insert("icaoId", id);
            r.insert("altim", 1010 + i % 7 + hour);
            reports << r;
        }
    }
    reports << changed(bostonReport(kNoonReport), R"({"icaoId": "OTHER"})");
    const QByteArray json = arrayOf(reports);
    const QByteArray compact = compactMetars(json);
    qInfo("a reply of %lld bytes is kept in %lld", qint64(json.size()), qint64(compact.size()));
    QVERIFY(compact.size() * 3 < json.size());
    checkCompactCopy("MA", stations, json, kNoon);

    QSet<QString> ids;
    for (const LiveStation &s : stations)
        ids.insert(s.icaoId.toLower());
    const QByteArray wanted = compactMetars(json, ids);
    QVERIFY(wanted.size() < compact.size());
    QCOMPARE(metarHourlyPage("MA", stations, wanted, kNoon),
             metarHourlyPage("MA", stations, json, kNoon));
    QVERIFY(!metarAltimeters(wanted).contains("OTHER"));
    QCOMPARE(metarAltimeters(wanted).size(), stations.size());
    QCOMPARE(compactMetars("junk", ids), QByteArray("junk"));
}

void TestMetarStations::stampsOnEveryPage_data()
{
    QTest::addColumn<QString>("region");
    for (const QString &region : hourlyRegions())
        QTest::newRow(qPrintable(region)) << region;
}

// Every station that reports has its observation's time and station on its line, past the
// columns the client reads: each city of the catalogue reads the same fields as from the page
// without them and finds its own stamp, and no stamp holds any catalogue name.
void TestMetarStations::stampsOnEveryPage()
{
    QFETCH(QString, region);
    QList<LiveStation> stations;
    QList<QJsonObject> reports;
    QSet<QString> reporting;  // the page's lines with a report: a name listed twice has one
    int minutes = 0;
    for (const QString &code : hourlyStates(region))
        for (const StationEntry &e : StationTable::builtIn().entries(code)) {
            stations << LiveStation{code, e.name, e.icao, e.latitude, e.longitude, {}};
            if (!e.hasStation())
                continue;
            reporting.insert(code + u'/' + e.name);
            QJsonObject report = bostonReport(kNoonReport.addSecs(-60 * (minutes++ % 80)));
            report.insert("icaoId", e.icao);
            report.insert("lat", e.latitude);
            report.insert("lon", e.longitude);
            reports << report;
        }
    const std::optional<QByteArray> page =
        metarHourlyPage(region, stations, arrayOf(reports), kNoon);
    QVERIFY(page);
    const QString text = HtmlToText(EnsureCrLf(QString::fromLatin1(*page)));
    const QRegularExpression stampAtEnd(QStringLiteral(
        "OBS \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\dZ [A-Z0-9](?:_[A-Z0-9]){2,4}(?=\r\n)"));
    // The stamps taken away, the blanks before them left: as the lines were, padded further.
    QString plain = text;
    plain.remove(stampAtEnd);
    QVERIFY(plain != text);

    QStringList names;  // of every state, as a stamp must hold none of them
    for (const StateEntry &state : StateCatalogue())
        names += state.cities;
    QRegularExpressionMatchIterator it = stampAtEnd.globalMatch(text);
    int stamps = 0;
    for (; it.hasNext(); ++stamps) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype lineStart = text.lastIndexOf(u'\n', m.capturedStart()) + 1;
        // From its column (counted from 1), or after an overlong name that reaches it.
        const qsizetype at = m.capturedStart();
        QVERIFY2(at - lineStart >= kObservationStampColumn - 1,
                 qPrintable(text.mid(lineStart, m.capturedEnd() - lineStart)));
        for (const QString &name : names)
            QVERIFY2(!m.captured().contains(name, Qt::CaseInsensitive),
                     qPrintable(name + QStringLiteral(" in ") + m.captured()));
    }
    QCOMPARE(stamps, reporting.size());

    const HourlyLayout layout = hourlyLayoutFor(region);
    for (const QString &code : hourlyStates(region)) {
        const StateEntry *state = findStateByCode(code);
        QVERIFY(state);
        for (const QString &city : state->cities) {
            const HourlyResult read = parseHourlyText(text, city, layout);
            const HourlyResult without = parseHourlyText(plain, city, layout);
            QVERIFY2(read.found, qPrintable(city));
            for (int i = 0; i < 7; ++i)
                QCOMPARE(read.fields[i], without.fields[i]);
            QCOMPARE(read.trayTip, without.trayTip);
            const auto station = std::find_if(
                stations.cbegin(), stations.cend(),
                [&](const LiveStation &l) { return l.stateCode == code && l.name == city; });
            QVERIFY2(station != stations.cend(), qPrintable(city));
            const ObservationStamp stamp = findObservationStamp(text, city);
            if (station->icaoId.isEmpty()) {
                QVERIFY2(!stamp.isValid(), qPrintable(city));
                QCOMPARE(read.fields[1], layout == HourlyLayout::Alaska
                                             ? QStringLiteral("Not Available")
                                             : QStringLiteral("NOT AVBL"));
            } else {
                QVERIFY2(stamp.isValid(), qPrintable(city));
                QCOMPARE(stamp.stationId, station->icaoId);
                QVERIFY(stamp.observed <= kNoonReport && stamp.observed > kNoon.addSecs(-90 * 60));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestMetarStations)
#include "tst_metarstations.moc"
