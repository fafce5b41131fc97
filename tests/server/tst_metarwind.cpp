// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "common/hourlyparser.h"
#include "common/units.h"
#include "live/metarpage.h"
#include "server/metartestdata.h"

using namespace metartest;

// The wind column holds eight characters on both layouts of the page.
class TestMetarWind : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with wind() by its name and runs wind() once for each row added
    // here.
    void wind_data();
    void wind();
    void windNeverCut();
};

void TestMetarWind::wind_data()
{
    QTest::addColumn<QByteArray>("wind");
    QTest::addColumn<QString>("field");
    // The client converts the whole miles per hour it reads, not the report's knots, so rounding
    // happens twice: 3 knots print as 3, and 3 mph show as 5 km/h, though 3 knots are nearer 6.
    QTest::addColumn<QString>("kmh");  // as the client shows it in metric units
    QTest::newRow("one letter, one digit") << QByteArray(R"({"wdir": 0, "wspd": 1})") << "N1"
                                           << "N2";
    QTest::newRow("variable, light") << QByteArray(R"({"wdir": "VRB", "wspd": 3})") << "VRB3"
                                     << "VRB5";
    QTest::newRow("gusts that fit")
        << QByteArray(R"({"wdir": 135, "wspd": 20, "wgst": 30})") << "SE23G35"
        << "SE37G56";
    // 86 knots round to 99 mph and 100 to 115, which fills the column exactly. The metric text
    // runs to nine characters, as the limit binds only the page.
    QTest::newRow("eight exactly, two letters")
        << QByteArray(R"({"wdir": 135, "wspd": 86, "wgst": 100})") << "SE99G115"
        << "SE159G185";
    QTest::newRow("eight exactly, variable")
        << QByteArray(R"({"wdir": "VRB", "wspd": 10, "wgst": 20})") << "VRB12G23"
        << "VRB19G37";
    QTest::newRow("eight exactly, one letter")
        << QByteArray(R"({"wdir": 180, "wspd": 100, "wgst": 130})") << "S115G150"
        << "S185G241";
    // 100 and 130 knots give 115 and 150 mph. With "SE" that would be nine characters, so the
    // direction goes and both numbers stay; the single "S" of the row before still fits.
    QTest::newRow("hurricane from the southeast")
        << QByteArray(R"({"wdir": 135, "wspd": 100, "wgst": 130})") << "115G150"
        << "185G241";
    // Nine is the length of the uncut text, "VRB10G115"; in the next row it is ten, "VRB100G104".
    QTest::newRow("variable, nine")
        << QByteArray(R"({"wdir": "VRB", "wspd": 9, "wgst": 100})") << "10G115"
        << "16G185";
    QTest::newRow("variable, ten")
        << QByteArray(R"({"wdir": "VRB", "wspd": 87, "wgst": 90})") << "100G104"
        << "161G167";
    QTest::newRow("the strongest gust on record, from the north")
        << QByteArray(R"({"wdir": 360, "wspd": 200, "wgst": 220})") << "N230G253"
        << "N370G407";
    QTest::newRow("the strongest gust on record, from the northwest")
        << QByteArray(R"({"wdir": 315, "wspd": 200, "wgst": 220})") << "230G253"
        << "370G407";
    QTest::newRow("the most the page takes")
        << QByteArray(R"({"wdir": "VRB", "wspd": 300, "wgst": 400})") << "345G460"
        << "555G740";
    QTest::newRow("variable without gusts, fastest")
        << QByteArray(R"({"wdir": "VRB", "wspd": 300})") << "VRB345"
        << "VRB555";
    QTest::newRow("no direction, slowest") << QByteArray(R"({"wdir": null, "wspd": 1})") << "1"
                                           << "2";
}

// The field as the client reads it off the page, in the page's units and in metric ones.
void TestMetarWind::wind()
{
    QFETCH(QByteArray, wind);
    QFETCH(QString, field);
    QFETCH(QString, kmh);
    for (const LiveStation &station : {kBoston, kAnchorage}) {
        // The inner change clears the gust first, so a row that names none has none, and the row's
        // own values go on top. The other order would wipe out the gusts under test.
        const QJsonObject report =
            changed(changed(bostonReport(kNoonReport), R"({"wgst": null})"), wind);
        // The report takes on the station's own id and position, so one Boston report serves for
        // both stations.
        const QByteArray json =
            arrayOf({changed(report, QJsonDocument(QJsonObject{{"icaoId", station.icaoId},
                                                               {"lat", station.latitude},
                                                               {"lon", station.longitude}})
                                         .toJson())});
        const std::optional<QByteArray> page =
            metarHourlyPage(station.stateCode, {station}, json, kNoon);
        // A failed check returns from the test, so the page is not dereferenced below when there
        // is none.
        QVERIFY(page);
        const HourlyLayout layout = hourlyLayoutFor(station.stateCode);
        const HourlyResult r = parseHourlyPage(*page, station.name, layout);
        QVERIFY(r.found);
        QCOMPARE(r.fields[5].trimmed(), field);
        QCOMPARE(rowField(5, r.fields[5], Units::Metric).trimmed(), kmh);
        // The pressure beside it is whole.
        QCOMPARE(r.fields[6].trimmed(), QStringLiteral("30.04"));
    }
}

// Every speed and gust the page takes, from every direction: the field holds the true numbers,
// and leaves out a part only where all would not fit.
void TestMetarWind::windNeverCut()
{
    // Group 1 is the direction, 2 the speed and 3 the gust. Only the speed is required, and the
    // anchors reject padding or a number with stray characters after it.
    static const QRegularExpression form(
        QStringLiteral("^(N|NE|E|SE|S|SW|W|NW|VRB)?(\\d+)(?:G(\\d+))?$"));
    const auto mph = [](int knots) { return QString::number(std::lround(knots * 1.150779)); };
    // The first value is a JSON null, a report without a direction, for which the expected point
    // is empty.
    const QList<QJsonValue> directions = {QJsonValue(), 0, 45, 90, 135, 180, 225, 270, 315, "VRB"};
    int checked = 0;
    for (const QJsonValue &dir : directions) {
        const QString point =
            dir.isString() ? dir.toString()
            : dir.isDouble()
                ? QStringList{"N", "NE", "E", "SE", "S", "SW", "W", "NW"}.at(dir.toInt() / 45)
                : QString();
        // Steps of one up to 20, then of seven, land exactly on 300, so the top speed is covered.
        for (int speed = 1; speed <= 300; speed += speed < 20 ? 1 : 7) {
            // Zero stands for no gust and is put in the report as null. Doubling passes 400 once
            // the speed is over 200, and those cases are skipped.
            for (int gust : {0, speed + 1, speed + 10, speed * 2, 400}) {
                if (gust > 400)
                    continue;
                QJsonObject report = bostonReport(kNoonReport);
                report.insert("wdir", dir);
                report.insert("wspd", speed);
                report.insert("wgst", gust > 0 ? QJsonValue(gust) : QJsonValue());
                const QString field = metarFields(report, kBoston.latitude, kBoston.longitude,
                                                  HourlyLayout::Standard, kNoon)
                                          .wind;
                const QByteArray where = QStringLiteral("%1 %2 G%3 -> %4")
                                             .arg(point)
                                             .arg(speed)
                                             .arg(gust)
                                             .arg(field)
                                             .toLatin1();
                QVERIFY2(field.size() <= 8, where);
                const QRegularExpressionMatch m = form.match(field);
                QVERIFY2(m.hasMatch(), where);
                QVERIFY2(m.captured(2) == mph(speed), where);
                const QString fullGust = gust > 0 ? u'G' + mph(gust) : QString();
                // A gust may be missing only if speed and gust alone overflow. Even 345G460 is
                // seven characters, so in this range each gust given must appear.
                if (m.capturedLength(3) > 0)
                    QVERIFY2(m.captured(3) == mph(gust), where);
                else
                    QVERIFY2(gust == 0 || (mph(speed) + fullGust).size() > 8, where);
                // The direction may be missing only when the whole text is over eight characters:
                // "SE115G150" has nine, so "115G150" passes, while dropping the "S" of "S115G150"
                // would fail.
                if (m.capturedLength(1) > 0)
                    QVERIFY2(m.captured(1) == point, where);
                else
                    QVERIFY2(point.isEmpty() || (point + mph(speed) + fullGust).size() > 8, where);
                ++checked;
            }
        }
    }
    // Guards against loops that skip nearly everything and pass; the ranges above give 2850 cases.
    QVERIFY(checked > 2000);
}

QTEST_GUILESS_MAIN(TestMetarWind)
#include "tst_metarwind.moc"
