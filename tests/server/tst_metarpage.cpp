// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/hourlyparser.h"
#include "live/metarpage.h"
#include "live/solarposition.h"
#include "server/metartestdata.h"

using namespace metartest;

namespace {

// The order of the fields returned is what the checks below count on: 0 is the name, 1 the
// weather, 2 the temperature, 3 the dew point, 4 the humidity, 5 the wind and 6 the pressure with
// its trend letter.
HourlyResult parsed(const QByteArray &page, const QString &name, HourlyLayout layout)
{
    return parseHourlyPage(page, name, layout);
}

}  // namespace

class TestMetarPage : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void weatherGroups_data();
    void weatherGroups();
    void alaska();
    void everyStationFindsItsOwnLine();
    void stationWithoutReport_data();
    void stationWithoutReport();
    void trendFromAnEarlierReport();
    void trendKeptAcrossFetches();
    void junk_data();
    void junk();
    void failurePage();
    void dayAndNight_data();
    void dayAndNight();
};

// Each row changes a few members of one good Boston report and gives the fields expected from it.
// Rows that list a single field check the weather word alone.
void TestMetarPage::line_data()
{
    // A JSON object whose members replace those of the base report; "{}" leaves it as it is.
    QTest::addColumn<QByteArray>("changes");
    // The time of the report is kept apart from the time of the page, since both the age limit and
    // the choice between day and night words depend on time.
    QTest::addColumn<QDateTime>("made");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("fields");  // weather, temperature, dew point, humidity, wind,
                                              // pressure, as the client shows them trimmed
    const QByteArray none = "{}";
    // The reference for most rows below. For example 5.6 degrees Celsius is 42.08 Fahrenheit,
    // shown as 42, and 10 knots are 11.5 miles an hour, shown as 12.
    QTest::newRow("clear by day") << none << kNoonReport << kNoon
                                  << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    // Speed zero gives the word CALM; neither a direction nor a 0 is shown.
    QTest::newRow("calm") << QByteArray(R"({"wspd": 0, "wdir": 0})") << kNoonReport << kNoon
                          << QStringList{"SUNNY", "42", "27", "55", "CALM", "30.04"};
    // The direction may be text instead of a number. It is kept as it is, before 3 knots turned
    // into 3 miles an hour.
    QTest::newRow("variable") << QByteArray(R"({"wspd": 3, "wdir": "VRB"})") << kNoonReport << kNoon
                              << QStringList{"SUNNY", "42", "27", "55", "VRB3", "30.04"};
    // Gusts are converted as well: 20 knots become 23 and 30 become 34.5, rounded to 35. 320
    // degrees is nearest to northwest at 315.
    QTest::newRow("gusts") << QByteArray(R"({"wspd": 20, "wdir": 320, "wgst": 30})") << kNoonReport
                           << kNoon << QStringList{"SUNNY", "42", "27", "55", "NW23G35", "30.04"};
    // 360 has to wrap round to north, the same as 0, and not run past the last of the directions.
    QTest::newRow("north from 360")
        << QByteArray(R"({"wspd": 5, "wdir": 360})") << kNoonReport << kNoon
        << QStringList{"SUNNY", "42", "27", "55", "N6", "30.04"};
    // Eight directions are used, each 45 degrees wide, so north reaches to 22.5 degrees and takes
    // in 20.
    QTest::newRow("north-northeast rounds to north")
        << QByteArray(R"({"wspd": 5, "wdir": 20})") << kNoonReport << kNoon
        << QStringList{"SUNNY", "42", "27", "55", "N6", "30.04"};
    // Humidity is worked out from temperature and dew point together, so losing either one blanks
    // it too, while the other fields stay.
    QTest::newRow("no temperature") << QByteArray(R"({"temp": null})") << kNoonReport << kNoon
                                    << QStringList{"SUNNY", "", "27", "", "W12", "30.04"};
    QTest::newRow("no dew point") << QByteArray(R"({"dewp": null})") << kNoonReport << kNoon
                                  << QStringList{"SUNNY", "42", "", "", "W12", "30.04"};
    // Rounding has to be right for negative values as well: -23.3 gives -9.94, shown as -10, and
    // -28.9 gives -20.02, shown as -20.
    QTest::newRow("below zero") << QByteArray(R"({"temp": -23.3, "dewp": -28.9})") << kNoonReport
                                << kNoon
                                << QStringList{"SUNNY", "-10", "-20", "60", "W12", "30.04"};
    QTest::newRow("saturated") << QByteArray(R"({"temp": 1.1, "dewp": 1.1})") << kNoonReport
                               << kNoon << QStringList{"SUNNY", "34", "34", "100", "W12", "30.04"};
    // Rounded sensors can put the dew point above the temperature. The formula would give about
    // 104 percent here, so the result is held at 100.
    QTest::newRow("dew point above the temperature")
        << QByteArray(R"({"temp": 1.1, "dewp": 1.7})") << kNoonReport << kNoon
        << QStringList{"SUNNY", "34", "35", "100", "W12", "30.04"};
    // Numbers sent as strings count like numbers; the fields equal those of the unchanged report.
    QTest::newRow("numbers as text")
        << QByteArray(R"({"temp": "5.6", "wspd": "10"})") << kNoonReport << kNoon
        << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    // A value of the wrong type counts as missing and costs its own field, not the line. Humidity
    // goes with the temperature, while the dew point of 27 stays.
    QTest::newRow("wrong types")
        << QByteArray(R"({"temp": true, "wspd": {"a": 1}, "altim": [1], "clouds": "CLR"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "", "27", "", "", ""};
    // The speed is still worth showing without a direction, so it stands alone.
    QTest::newRow("no wind direction") << QByteArray(R"({"wdir": null})") << kNoonReport << kNoon
                                       << QStringList{"SUNNY", "42", "27", "55", "12", "30.04"};
    // Other reports give hectopascals, about a thousand; a value as small as 29.82 can be nothing
    // but inches and must not be converted again.
    QTest::newRow("altimeter in inches")
        << QByteArray(R"({"altim": 29.82})") << kNoonReport << kNoon
        << QStringList{"SUNNY", "42", "27", "55", "W12", "29.82"};
    // In the remarks, 51012 is the pressure tendency: the digit after the 5 tells the kind of
    // change and the last three its size. Kind 1 is a rise, hence the R after the pressure.
    QTest::newRow("rising by the tendency group")
        << QByteArray(R"({"rawOb": "KBOS 091754Z 27010KT 10SM CLR 06/M03 A3004 RMK AO2 )"
                      R"(SLP172 T00561028 51012"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04R"};
    // Kind 6 is a fall, hence F. The maintenance sign at the end of the report does not disturb
    // the reading.
    QTest::newRow("falling by the tendency group")
        << QByteArray(R"({"rawOb": "KBOS 091754Z 27010KT CLR A3004 RMK AO2 56015 $"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04F"};
    // Kind 2 belongs to the rising ones, but the size is 000, so the letter is S and not R.
    QTest::newRow("steady by the tendency group")
        << QByteArray(R"({"rawOb": "KBOS 091754Z 27010KT CLR A3004 RMK AO2 52000"})") << kNoonReport
        << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04S"};
    // The same digits that mean a rise in the remarks have no such meaning in the body of the
    // report, and this one has no RMK at all.
    QTest::newRow("a five-digit group before the remarks is no tendency")
        << QByteArray(R"({"rawOb": "KBOS 091754Z 27010KT 51012 CLR A3004"})") << kNoonReport
        << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    // A leading METAR or SPECI moves every group one place on, so groups cannot be found by
    // counting from the start without allowing for it.
    QTest::newRow("tendency after the type")
        << QByteArray(R"({"rawOb": "METAR KBOS 091754Z 27010KT CLR A3004 RMK AO2 51012"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04R"};
    QTest::newRow("tendency of a special report")
        << QByteArray(R"({"rawOb": "SPECI KBOS 091812Z 27010KT CLR A3004 RMK AO2 56015 $"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04F"};
    // Here there are remarks, but the group stands before them, so having RMK somewhere in the
    // report is not enough.
    QTest::newRow("no tendency group after the type")
        << QByteArray(R"({"rawOb": "METAR KBOS 091754Z 27010KT 51012 CLR A3004 RMK AO2"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    // The same clear sky is SUNNY by day and CLEAR by night; the other fields do not change.
    QTest::newRow("clear by night") << none << kNight.addSecs(-6 * 60) << kNight
                                    << QStringList{"CLEAR", "42", "27", "55", "W12", "30.04"};
    // This row and the next hold the age limit between them: a report of 89 minutes is still shown
    // in full, one of 91 loses all its fields and the line reads NOT AVBL.
    QTest::newRow("eighty-nine minutes old")
        << none << kNoonReport << kNoonReport.addSecs(89 * 60)
        << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    QTest::newRow("ninety-one minutes old") << none << kNoonReport << kNoonReport.addSecs(91 * 60)
                                            << QStringList{"NOT AVBL", "", "", "", "", ""};
    // A report from the future is refused too. An age test without a lower bound would let it
    // through, as its age is minus 60 minutes.
    QTest::newRow("an hour ahead of the clock") << none << kNoonReport << kNoonReport.addSecs(-3600)
                                                << QStringList{"NOT AVBL", "", "", "", "", ""};
    // Without any time the age cannot be judged, so the report is not shown, however good its
    // values are.
    QTest::newRow("no time") << QByteArray(R"({"obsTime": null, "reportTime": null})")
                             << kNoonReport << kNoon << QStringList{"NOT AVBL", "", "", "", "", ""};
    // A time that cannot be read is passed over in favour of the second one, so a bad obsTime
    // alone does not lose the report.
    QTest::newRow("report time only")
        << QByteArray(R"({"obsTime": "soon", "reportTime": "2024-12-09T17:54:00.000Z"})")
        << kNoonReport << kNoon << QStringList{"SUNNY", "42", "27", "55", "W12", "30.04"};
    QTest::newRow("few by day") << QByteArray(R"({"clouds": [{"cover": "FEW", "base": 4000}]})")
                                << kNoonReport << kNoon << QStringList{"MOSUNNY"};
    // The greatest cover of all layers decides, not the first in the list; a layer without a base
    // counts as well.
    QTest::newRow("scattered by day")
        << QByteArray(R"({"clouds": [{"cover": "FEW", "base": 4000}, {"cover": "SCT"}]})")
        << kNoonReport << kNoon << QStringList{"PTSUNNY"};
    QTest::newRow("few by night") << QByteArray(R"({"clouds": [{"cover": "FEW", "base": 4000}]})")
                                  << kNight.addSecs(-600) << kNight << QStringList{"FAIR"};
    // By night the words for few and scattered clouds change along with the one for a clear sky,
    // since they speak of the sun.
    QTest::newRow("scattered by night") << QByteArray(R"({"clouds": [{"cover": "SCT"}]})")
                                        << kNight.addSecs(-600) << kNight << QStringList{"PTCLDY"};
    QTest::newRow("broken") << QByteArray(R"({"clouds": [{"cover": "BKN", "base": 900}]})")
                            << kNoonReport << kNoon << QStringList{"MOCLDY"};
    QTest::newRow("overcast")
        << QByteArray(R"({"clouds": [{"cover": "SCT"}, {"cover": "OVC", "base": 900}]})")
        << kNoonReport << kNoon << QStringList{"CLOUDY"};
    // An obscured sky has its own code and counts as overcast.
    QTest::newRow("sky obscured") << QByteArray(R"({"clouds": [{"cover": "OVX", "base": 0}]})")
                                  << kNoonReport << kNoon << QStringList{"CLOUDY"};
    // When the list of clouds is missing, the sky is read from the raw report: BKN050 is broken
    // cloud.
    QTest::newRow("sky from the raw report")
        << QByteArray(R"({"clouds": null, "rawOb": "KBOS 091754Z 27010KT 10SM BKN050 A3004"})")
        << kNoonReport << kNoon << QStringList{"MOCLDY"};
    QTest::newRow("sky from the raw report after the type")
        << QByteArray(
               R"({"clouds": null, "rawOb": "METAR KBOS 091754Z 27010KT 10SM BKN050 A3004"})")
        << kNoonReport << kNoon << QStringList{"MOCLDY"};
    // An empty list counts as missing, just as null does, and leads to the raw report.
    QTest::newRow("sky from a special report")
        << QByteArray(
               R"({"clouds": [], "rawOb": "SPECI KBOS 091812Z 27010KT 1SM OVC004 A3004 RMK AO2"})")
        << kNoonReport << kNoon << QStringList{"CLOUDY"};
    // The id KSCT contains SCT. With no real sky group the answer is N/A; searching the text for
    // the three letters would make it partly sunny.
    QTest::newRow("an id such as a sky group, without the type")
        << QByteArray(R"({"clouds": null, "rawOb": "KSCT 091754Z 27010KT 10SM A3004"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
    // With the type in front the id is the second group, so skipping just the first one would not
    // keep it out.
    QTest::newRow("an id such as a sky group, with the type")
        << QByteArray(R"({"clouds": null, "rawOb": "SPECI KSCT 091754Z 27010KT 10SM A3004"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
    // Doubled blanks would yield empty groups in a plain split and shift the places of the type
    // and the id.
    QTest::newRow("an id such as a sky group, blanks doubled")
        << QByteArray(R"({"clouds": null, "rawOb": "METAR  KSCT  091754Z 27010KT 10SM A3004"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
    // BKN014 V in the remarks tells of a changing layer, not of the sky as a whole, so reading
    // stops at RMK.
    QTest::newRow("sky groups only before the remarks")
        << QByteArray(R"({"clouds": null, "rawOb": "METAR KBOS 091754Z 27010KT RMK BKN014 V"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
    // BKNX and OVCAST begin like sky groups but lack the height after the three letters, so
    // neither may count.
    QTest::newRow("sky words only as whole groups")
        << QByteArray(R"({"clouds": null, "rawOb": "METAR KSCT 091754Z 27010KT BKNX OVCAST"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
    // The opposite case: after the height a cloud type may follow, and the group still counts as
    // scattered.
    QTest::newRow("towering cumulus")
        << QByteArray(R"({"clouds": null, "rawOb": "KBOS 091754Z 27010KT SCT030TCU A3004"})")
        << kNoonReport << kNoon << QStringList{"PTSUNNY"};
    // N/A stands for the weather alone; unlike NOT AVBL it does not mean that the report is
    // missing.
    QTest::newRow("sky not known")
        << QByteArray(R"({"clouds": [], "rawOb": "KBOS 091754Z 27010KT 10SM A3004"})")
        << kNoonReport << kNoon << QStringList{"N/A"};
}

// Each report is checked through the client's own parser of the page it makes.
void TestMetarPage::line()
{
    QFETCH(QByteArray, changes);
    QFETCH(QDateTime, made);
    QFETCH(QDateTime, now);
    QFETCH(QStringList, fields);
    const QJsonObject report = changed(bostonReport(made), changes);
    const std::optional<QByteArray> page = metarHourlyPage("MA", {kBoston}, arrayOf({report}), now);
    // An empty optional would mean that the reply could not be read as a list of reports; odd
    // values inside a report must not cause that.
    QVERIFY(page);
    const HourlyResult r = parsed(*page, "BOSTON", HourlyLayout::Standard);
    QVERIFY(r.found);
    // Compared without trimming, because the name fills a column of 14 characters and the fields
    // after it are found by their place.
    QCOMPARE(r.fields[0], QStringLiteral("BOSTON        "));
    QCOMPARE(r.fields[1].trimmed(), fields.at(0));
    // Expected value k belongs to field k + 1, since field 0 is the station's name. The loop runs
    // over the values given, so a row with the weather word alone checks nothing more.
    for (qsizetype k = 1; k < fields.size(); ++k)
        QCOMPARE(r.fields[k + 1].trimmed(), fields.at(k));
    checkCompactCopy("MA", {kBoston}, arrayOf({report}), now);
}

// Each row gives the weather codes of a report and the word the page makes of them. The base
// report has a clear sky by day, so SUNNY means that the codes gave no word and the sky decided.
void TestMetarPage::weatherGroups_data()
{
    QTest::addColumn<QString>("wx");
    QTest::addColumn<QString>("word");
    QTest::newRow("light rain") << "-RA"
                                << "LGT RAIN";
    QTest::newRow("rain") << "RA"
                          << "RAIN";
    QTest::newRow("heavy rain") << "+RA"
                                << "HVY RAIN";
    // Showers are called rain, and the sign in front still counts.
    QTest::newRow("light showers") << "-SHRA"
                                   << "LGT RAIN";
    // Drizzle has one word for all strengths, unlike rain and snow.
    QTest::newRow("drizzle") << "-DZ"
                             << "DRIZZLE";
    QTest::newRow("light snow") << "-SN"
                                << "LGT SNOW";
    QTest::newRow("snow") << "SN"
                          << "SNOW";
    QTest::newRow("heavy snow") << "+SN"
                                << "HVY SNOW";
    QTest::newRow("snow showers") << "SHSN"
                                  << "SNOW";
    // In a mixed group snow wins over rain and takes over the strength of the whole group.
    QTest::newRow("rain and snow") << "-RASN"
                                   << "LGT SNOW";
    // Snow grains are light by nature: no minus sign is needed for LGT.
    QTest::newRow("snow grains") << "SG"
                                 << "LGT SNOW";
    // Freezing outranks the strength: the word has no room for both, and the ice matters more.
    QTest::newRow("freezing rain") << "-FZRA"
                                   << "FRZ RAIN";
    QTest::newRow("freezing drizzle") << "FZDZ"
                                      << "FRZ DRZL";
    QTest::newRow("ice pellets") << "PL"
                                 << "SLEET";
    // Ice pellets win over the snow in the same group, and the minus sign is dropped.
    QTest::newRow("snow and ice pellets") << "-SNPL"
                                          << "SLEET";
    // Hail has no word of its own and is shown as SLEET.
    QTest::newRow("hail") << "GR"
                          << "SLEET";
    QTest::newRow("thunderstorm") << "TS"
                                  << "TSTORM";
    // Thunder wins even over heavy rain in the same group.
    QTest::newRow("thunderstorm with rain") << "+TSRA"
                                            << "TSTORM";
    // Thunder counts also when it is in the vicinity, in contrast to the showers of the next row.
    QTest::newRow("thunder nearby") << "VCTS"
                                    << "TSTORM";
    // Showers in the vicinity are not at the station, so the sky gives the word.
    QTest::newRow("showers nearby") << "VCSH"
                                    << "SUNNY";
    QTest::newRow("fog") << "FG"
                         << "FOG";
    QTest::newRow("freezing fog") << "FZFG"
                                  << "FOG";
    QTest::newRow("mist") << "BR"
                          << "FOG";
    QTest::newRow("haze") << "HZ"
                          << "HAZE";
    QTest::newRow("smoke") << "FU"
                           << "SMOKE";
    // The group contains SN, but the snow is lifted from the ground and does not fall; it is
    // treated as something that dims the view.
    QTest::newRow("blowing snow") << "BLSN"
                                  << "HAZE";
    QTest::newRow("dust") << "DU"
                          << "HAZE";
    // Groups are separated by blanks and the weightier one gives the word: falling rain goes
    // before mist.
    QTest::newRow("rain and mist") << "-RA BR"
                                   << "LGT RAIN";
    // Mist comes first here and snow still wins, so rank decides and not the order in the report.
    QTest::newRow("mist and snow") << "BR -SN"
                                   << "LGT SNOW";
    QTest::newRow("the worst of three") << "-DZ FZRA BR"
                                        << "FRZ RAIN";
    // A known code without a word of its own leaves the line to the sky.
    QTest::newRow("squall alone") << "SQ"
                                  << "SUNNY";
    // Case and blanks around the text do not matter.
    QTest::newRow("lower case and blanks") << "  -ra  "
                                           << "LGT RAIN";
}

void TestMetarPage::weatherGroups()
{
    QFETCH(QString, wx);
    QFETCH(QString, word);
    QJsonObject report = bostonReport(kNoonReport);
    report.insert("wxString", wx);
    const std::optional<QByteArray> page =
        metarHourlyPage("MA", {kBoston}, arrayOf({report}), kNoon);
    QVERIFY(page);
    const HourlyResult r = parsed(*page, "BOSTON", HourlyLayout::Standard);
    QCOMPARE(r.fields[1].trimmed(), word);
    // The temperature is checked too, since a weather word that is too long for its column would
    // push the next field out of place.
    QCOMPARE(r.fields[2].trimmed(), QStringLiteral("42"));
    checkCompactCopy("MA", {kBoston}, arrayOf({report}), kNoon);
}

// Alaska's page has another layout with wider columns, its own words and its own text for a
// missing report.
void TestMetarPage::alaska()
{
    // The obsTime in the reply is 20:51 UTC of this day, so the report is nine minutes old and
    // well within the age limit.
    const QDateTime now = utc(2024, 1, 16, 21, 0);
    const QByteArray json = R"([{"icaoId": "PANC", "obsTime": 1705438260, "temp": -12.2,
        "dewp": -15.0, "wdir": 10, "wspd": 7, "altim": 1009.8, "wxString": "-SN BR",
        "clouds": [{"cover": "OVC", "base": 1200}],
        "rawOb": "PANC 162051Z 01007KT 3SM -SN BR OVC012 M12/M15 A2982 RMK AO2 53010"}])";
    const std::optional<QByteArray> page = metarHourlyPage("AK", {kAnchorage}, json, now);
    QVERIFY(page);
    HourlyResult r = parsed(*page, "ANCHORAGE", HourlyLayout::Alaska);
    QVERIFY(r.found);
    // The wider column has room for the whole word where the standard page has LGT SNOW.
    QCOMPARE(r.fields[1].trimmed(), QStringLiteral("LIGHT SNOW"));
    QCOMPARE(r.fields[2].trimmed(), QStringLiteral("10"));
    // The report does carry a dew point, -15.0, and the humidity below is worked out with it, yet
    // this column reads NA.
    QCOMPARE(r.fields[3], QStringLiteral("NA"));
    QCOMPARE(r.fields[4].trimmed(), QStringLiteral("80"));
    // 10 degrees counts as north, and 7 knots are 8.06 miles an hour.
    QCOMPARE(r.fields[5].trimmed(), QStringLiteral("N8"));
    // 1009.8 hectopascals are 29.82 inches; the R comes from the group 53010 in the remarks.
    QCOMPARE(r.fields[6].trimmed(), QStringLiteral("29.82R"));

    // Nome is not in the list of stations passed in, but its line is there all the same: the page
    // takes its lines from the catalogue and not from the reports.
    r = parsed(*page, "NOME", HourlyLayout::Alaska);
    QVERIFY(r.found);
    QCOMPARE(r.fields[1], QStringLiteral("Not Available"));
    checkCompactCopy("AK", {kAnchorage}, json, now);
}

// With a report for every station, the client finds each station's own line on its region's
// page, also where a name stands inside another (HOUGHTON, HOUGHTON LAKE).
void TestMetarPage::everyStationFindsItsOwnLine()
{
    // The names the preference reader pads with two blanks.
    const QStringList padded = {"ANDERSON", "FLORENCE", "ORANGEBURG", "EVERETT", "HOUGHTON"};
    int checked = 0;
    for (const QString &region : hourlyRegions()) {
        const HourlyLayout layout = hourlyLayoutFor(region);
        QList<LiveStation> stations;
        QList<QJsonObject> reports;
        for (const HourlyStation &s : catalogueStations(region)) {
            // Made before the station is appended, so the number is its index: X000, X001 and so
            // on, four characters like a real id and unique within the region.
            const QString id = u'X' + QString::number(stations.size()).rightJustified(3, u'0');
            stations << LiveStation{s.stateCode, s.name, id, 42.36, -71.01, {}};
            QJsonObject r = bostonReport(kNoonReport);
            r.insert("icaoId", id);
            // The station is in the list by now, so its size is the index plus one. Neighbours
            // thus get different temperatures, which shows up a line taken from the wrong station.
            r.insert("temp", stations.size() % 40);
            reports << r;
        }
        const std::optional<QByteArray> page =
            metarHourlyPage(region, stations, arrayOf(reports), kNoon);
        QVERIFY(page);
        for (qsizetype i = 0; i < stations.size(); ++i) {
            const QString &name = stations.at(i).name;
            const HourlyResult r =
                parsed(*page, padded.contains(name) ? name + QStringLiteral("  ") : name, layout);
            const QByteArray where = (region + u' ' + name).toLatin1();
            QVERIFY2(r.found, where);
            // Longer names are cut to the width of the column and shorter ones filled up with
            // blanks.
            const int width = layout == HourlyLayout::Alaska ? 16 : 14;
            QCOMPARE(r.fields[0], name.left(width).leftJustified(width, u' '));
            // Repeats the sum from above: the station at index 0 has 1 degree Celsius, 33.8
            // Fahrenheit, shown as 34; at index 39 the count is back at 0 degrees, shown as 32.
            QCOMPARE(r.fields[2].trimmed(), QString::number(std::lround((i + 1) % 40 * 1.8 + 32)));
            QCOMPARE(r.fields[5].trimmed(), QStringLiteral("W12"));
            ++checked;
        }
        checkCompactCopy(region, stations, arrayOf(reports), kNoon);
    }
    // If the catalogue came out empty the loops would pass without checking anything; this makes
    // sure that the stations were really there.
    QVERIFY(checked > 1100);
}

// The reply holds a good report of KBOS in each row; what varies is the table that ties names to
// ids. A wrong tie must lead to no report, not to the report of some other place.
void TestMetarPage::stationWithoutReport_data()
{
    QTest::addColumn<QList<LiveStation>>("stations");
    // With no table at all the name still gets its line, as it comes from the catalogue.
    QTest::newRow("not in the table") << QList<LiveStation>{};
    QTest::newRow("tied to no station")
        << QList<LiveStation>{{"MA", "BOSTON", "", 42.36, -71.01, {}}};
    // The name fits, but no report with the id KORH is in the reply; the one from KBOS must not
    // take its place.
    QTest::newRow("another station's id")
        << QList<LiveStation>{{"MA", "BOSTON", "KORH", 42.36, -71.01, {}}};
    // Name and id both fit, but the state does not. Names occur in several states, so a match
    // needs the state too.
    QTest::newRow("listed under another state")
        << QList<LiveStation>{{"RI", "BOSTON", "KBOS", 42.36, -71.01, {}}};
}

void TestMetarPage::stationWithoutReport()
{
    QFETCH(QList<LiveStation>, stations);
    const std::optional<QByteArray> page =
        metarHourlyPage("MA", stations, arrayOf({bostonReport(kNoonReport)}), kNoon);
    QVERIFY(page);
    const HourlyResult r = parsed(*page, "BOSTON", HourlyLayout::Standard);
    QVERIFY(r.found);
    QCOMPARE(r.fields[1], QStringLiteral("NOT AVBL"));
    // No part of the unmatched report may slip into the line beside NOT AVBL.
    QVERIFY(r.fields[2].isEmpty());
}

// An older report of the same station, in the reply or kept from the last one, gives the trend
// before the tendency group does; one more than three hours old gives none.
void TestMetarPage::trendFromAnEarlierReport()
{
    // The tendency group says rising while the earlier report, with its higher pressure, says
    // falling. The letter on the page therefore shows which of the two was used.
    const QJsonObject now = changed(bostonReport(kNoonReport),
                                    R"({"rawOb": "KBOS 091754Z 27010KT CLR A3004 RMK 51012"})");
    const QJsonObject before =
        changed(bostonReport(kNoonReport.addSecs(-3600)), R"({"altim": 1018.0})");
    // A page that was not made is parsed as an empty one, so the comparison is what fails and the
    // test does not read an empty optional.
    const auto pressure = [](const std::optional<QByteArray> &page) {
        return parsed(page.value_or(QByteArray()), "BOSTON", HourlyLayout::Standard)
            .fields[6]
            .trimmed();
    };
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({before, now}), kNoon)),
             QStringLiteral("30.04F"));
    // Both orders of the reply are tried: the newest report has to be found by its time and not by
    // its place in the list.
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now, before}), kNoon)),
             QStringLiteral("30.04F"));

    // A report sent twice is not its own earlier report.
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now, now, before}), kNoon)),
             QStringLiteral("30.04F"));
    checkCompactCopy("MA", {kBoston}, arrayOf({now, now, before}), kNoon);

    // The earlier report now reaches the page by way of the kept readings alone, as it does when
    // the next reply no longer holds it.
    QHash<QString, AltimeterReading> kept = metarAltimeters(arrayOf({before}));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.value("KBOS").time, kNoonReport.addSecs(-3600));
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now}), kNoon, kept)),
             QStringLiteral("30.04F"));
    // The comparison is made on the inches as shown: 1017.4 hectopascals are 30.04 like the
    // current report, so a difference too small to be seen counts as steady.
    kept["KBOS"].hectopascals = 1017.4;  // the same hundredth of an inch
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now}), kNoon, kept)),
             QStringLiteral("30.04S"));
    // 1010.0 hectopascals are 29.83 inches, so the pressure has risen to 30.04.
    kept["KBOS"].hectopascals = 1010.0;
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now}), kNoon, kept)),
             QStringLiteral("30.04R"));
    // The same report kept from the last fetch says nothing; the tendency group speaks.
    kept = metarAltimeters(arrayOf({changed(now, R"({"altim": 1000})")}));
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now}), kNoon, kept)),
             QStringLiteral("30.04R"));
    // 1030 hectopascals would make the trend a fall. The reading is four hours old and must be
    // left aside, so the R comes from the tendency group.
    kept["KBOS"] = AltimeterReading{kNoonReport.addSecs(-4 * 3600), 1030};
    QCOMPARE(pressure(metarHourlyPage("MA", {kBoston}, arrayOf({now}), kNoon, kept)),
             QStringLiteral("30.04R"));
    checkCompactCopy("MA", {kBoston}, arrayOf({now}), kNoon, kept);
}

// Replies every few minutes repeat a station's hourly report; the trend still compares the
// report with the one an hour before.
void TestMetarPage::trendKeptAcrossFetches()
{
    // The raw report is cut down to the id, so there is no tendency group and a trend letter can
    // come from the history alone.
    const auto report = [](const QDateTime &made, double hpa) {
        return arrayOf(
            {changed(bostonReport(made),
                     QJsonDocument(QJsonObject{{"altim", hpa}, {"rawOb", "KBOS"}}).toJson())});
    };
    // Takes the same way as a fetch: the history gives the earlier reading of each station, and
    // the page compares the current report with it.
    const auto pressure = [](const QByteArray &json, const QDateTime &now,
                             const QHash<QString, AltimeterHistory> &history) {
        return parsed(metarHourlyPage("MA", {kBoston}, json, now, earlierAltimeters(history))
                          .value_or(QByteArray()),
                      "BOSTON", HourlyLayout::Standard)
            .fields[6]
            .trimmed();
    };
    QHash<QString, AltimeterHistory> history;
    const QByteArray first = report(kNoonReport.addSecs(-3600), 1018.0);
    // The history is told of a reply before its page is made, so the newest reading in it is the
    // very report on the page and must not serve as the earlier one.
    rememberAltimeters(history, first, {"KBOS"});
    // 1018.0 hectopascals are 30.06 inches. No letter follows, as there is nothing earlier to
    // compare with.
    QCOMPARE(pressure(first, kNoon.addSecs(-3600), history), QStringLiteral("30.06"));
    // The same report fetched again five minutes later adds no second reading; otherwise the page
    // would compare the report with itself and say steady.
    rememberAltimeters(history, first, {"KBOS"});
    QCOMPARE(pressure(first, kNoon.addSecs(-3300), history), QStringLiteral("30.06"));

    const QByteArray second = report(kNoonReport, 1017.3);
    // Three fetches within ten minutes bring the same report. If a repeat pushed out the reading
    // of an hour before, the second round would turn F into S.
    for (int fetch = 0; fetch < 3; ++fetch) {
        rememberAltimeters(history, second, {"KBOS"});
        QCOMPARE(pressure(second, kNoon.addSecs(fetch * 300), history), QStringLiteral("30.04F"));
    }
    // A reply that cannot be read must leave the history as it was, or one bad fetch would cost
    // the trend.
    rememberAltimeters(history, QByteArray("junk"), {"KBOS"});
    QCOMPARE(pressure(second, kNoon, history), QStringLiteral("30.04F"));
    // The pressure equals that of the second report, so the letter is S. Compared with the first
    // report, two hours back at 30.06, it would still be F, which shows that the history has moved
    // on.
    const QByteArray third = report(kNoonReport.addSecs(3600), 1017.3);
    rememberAltimeters(history, third, {"KBOS"});
    QCOMPARE(pressure(third, kNoon.addSecs(3600), history), QStringLiteral("30.04S"));
}

void TestMetarPage::junk_data()
{
    QTest::addColumn<QByteArray>("json");
    // True where a page is still made with the station marked as not available, false where the
    // reply is no list of reports and there is no page at all.
    QTest::addColumn<bool>("page");
    // No content counts as no reports, the same as an empty array, and not as a failure.
    QTest::newRow("empty reply") << QByteArray() << true;
    QTest::newRow("empty array") << QByteArray("[]") << true;
    // Elements that are no objects, or whose id is no text, are passed over one by one; the list
    // itself is still good.
    QTest::newRow("odd elements") << QByteArray(R"([1, "x", null, [], {"icaoId": 5}])") << true;
    // A reply that breaks off is refused whole, although the id of the first report can already be
    // read.
    QTest::newRow("cut short") << QByteArray(R"([{"icaoId": "KBOS", "obsTime": 17337)") << false;
    QTest::newRow("an object") << QByteArray(R"({"error": "Too many requests"})") << false;
    QTest::newRow("an HTML error page") << QByteArray("<html><body>502</body></html>") << false;
    // Qt's JSON parser limits nesting, so this has to end as an ordinary parse error and not
    // exhaust the stack.
    QTest::newRow("nested deep") << QByteArray(100000, '[') << false;
}

void TestMetarPage::junk()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, page);
    const std::optional<QByteArray> out = metarHourlyPage("MA", {kBoston}, json, kNoon);
    QCOMPARE(out.has_value(), page);
    // Holds for all rows, also for those that give a page: none has a report to take a reading
    // from.
    QVERIFY(metarAltimeters(json).isEmpty());
    if (out) {
        const HourlyResult r = parsed(*out, "BOSTON", HourlyLayout::Standard);
        QCOMPARE(r.fields[1], QStringLiteral("NOT AVBL"));
    } else {
        // A reply that cannot be read comes back from compacting unchanged, so what arrived is not
        // lost.
        QCOMPARE(compactMetars(json), json);
    }
    checkCompactCopy("MA", {kBoston}, json, kNoon);
}

void TestMetarPage::failurePage()
{
    const QByteArray page = metarFailurePage("MA", kNoon);
    // The page for MA also carries cities of neighbouring states, and each of them needs its line
    // on the failure page.
    for (const char *name : {"BOSTON", "HARTFORD", "PROVIDENCE"}) {
        const HourlyResult r = parsed(page, name, HourlyLayout::Standard);
        QVERIFY2(r.found, name);
        QCOMPARE(r.fields[1], QStringLiteral("NOT AVBL"));
    }
    // The lines alone look like those of a page whose stations sent nothing; this sentence is what
    // tells a failed fetch from that.
    QVERIFY(page.contains("COULD NOT BE RETRIEVED"));
    // The failure page follows the region's layout, so Alaska gets its longer text for the same
    // thing.
    const HourlyResult r = parsed(metarFailurePage("AK", kNoon), "ANCHORAGE", HourlyLayout::Alaska);
    QCOMPARE(r.fields[1], QStringLiteral("Not Available"));
}

// Times are in UTC and western longitudes negative. The Boston rows close in on sunrise and sunset
// from both sides, so an error of half an hour or a longitude with the wrong sign is noticed.
void TestMetarPage::dayAndNight_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<bool>("day");
    QTest::newRow("Boston at noon in winter") << 42.36 << -71.01 << utc(2024, 12, 9, 17) << true;
    // 11:30 UTC is 6:30 in the morning in Boston, shortly before the sun rises at about seven; the
    // next row is an hour later.
    QTest::newRow("Boston before sunrise") << 42.36 << -71.01 << utc(2024, 12, 9, 11, 30) << false;
    QTest::newRow("Boston after sunrise") << 42.36 << -71.01 << utc(2024, 12, 9, 12, 30) << true;
    // Sunset is at about 21:12 UTC on this day, between this row and the next.
    QTest::newRow("Boston before sunset") << 42.36 << -71.01 << utc(2024, 12, 9, 21, 0) << true;
    QTest::newRow("Boston after sunset") << 42.36 << -71.01 << utc(2024, 12, 9, 21, 30) << false;
    // Midnight in Honolulu is 10:00 UTC, so judging by the hour of UTC would go wrong here.
    QTest::newRow("Honolulu at midnight") << 21.32 << -157.92 << utc(2024, 6, 21, 10) << false;
    // North of the polar circle the sun does not set in June nor rise in late December. A method
    // that works out hours of sunrise and sunset finds none on such days and still has to give the
    // right answer.
    QTest::newRow("Utqiagvik at midnight in June")
        << 71.29 << -156.79 << utc(2024, 6, 21, 9) << true;
    QTest::newRow("Utqiagvik at noon in December")
        << 71.29 << -156.79 << utc(2024, 12, 21, 22) << false;
}

void TestMetarPage::dayAndNight()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QDateTime, when);
    QFETCH(bool, day);
    QCOMPARE(isDaytime(latitude, longitude, when), day);
}

QTEST_GUILESS_MAIN(TestMetarPage)
#include "tst_metarpage.moc"
