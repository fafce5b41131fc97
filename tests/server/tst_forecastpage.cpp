// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "common/htmltext.h"
#include "live/forecastpage.h"

namespace {

// Checks the state forecast page built from the replies of a points service, and the small helpers
// that find a point's path and its forecast address. forecastReply makes a reply with known
// temperatures, forecastPage turns the replies of several places into one page, and shown reads
// that page as text the way a client does. The tests look for pieces of that text in order. The
// fixed time kNow and the times in the replies are in UTC, while the page is expected to give them
// in Eastern time.
const QDateTime kNow(QDate(2024, 12, 9), QTime(18, 0), Qt::UTC);

// Starts with Tuesday because kNow is a Monday, whose two periods are named apart. Two periods use
// one name, so the seven names are enough for at most 16 periods.
const char *const kDays[] = {"Tuesday",  "Wednesday", "Thursday", "Friday",
                             "Saturday", "Sunday",    "Monday"};

// A forecast reply in the shape of the points service's forecast, with periods periods from this
// afternoon on; the high of each day is base plus its number.
QByteArray forecastReply(int base, int periods = 14)
{
    QJsonArray list;
    for (int i = 0; i < periods; ++i) {
        const bool day = i % 2 == 0;
        // The first two periods have names of their own; from the third on, each pair shares a
        // day. Period i = 5 gives (5 - 2) / 2 = 1, Wednesday, and being odd it becomes Wednesday
        // Night.
        const QString name = i == 0   ? QStringLiteral("This Afternoon")
                             : i == 1 ? QStringLiteral("Tonight")
                                      : QString::fromLatin1(kDays[(i - 2) / 2]) +
                                            (day ? QString() : QStringLiteral(" Night"));
        // Counted from i and not from the number field, which is one higher. With a base of 30
        // this afternoon has 30, tonight 31 and Tuesday 32, so a temperature in the text tells
        // which period it came from.
        const int t = base + i;
        list.append(QJsonObject{
            {"number", i + 1},
            {"name", name},
            {"startTime", "2024-12-09T12:00:00-05:00"},
            {"endTime", "2024-12-09T18:00:00-05:00"},
            {"isDaytime", day},
            {"temperature", t},
            {"temperatureUnit", "F"},
            {"temperatureTrend", ""},
            {"probabilityOfPrecipitation",
             QJsonObject{{"unitCode", "wmoUnit:percent"}, {"value", QJsonValue()}}},
            {"windSpeed", "10 mph"},
            {"windDirection", "NW"},
            {"icon", "https://api.weather.test/icons/land/day/few?size=medium"},
            {"shortForecast", "Sunny"},
            {"detailedForecast",
             QStringLiteral("Sunny, with a %1 near %2. Northwest wind around 10 mph, with gusts "
                            "as high as 20 mph.")
                 .arg(day ? "high" : "low")
                 .arg(t)}});
    }
    const QJsonObject properties{{"units", "us"},
                                 {"forecastGenerator", "BaselineForecastGenerator"},
                                 {"generatedAt", "2024-12-09T17:58:25+00:00"},
                                 {"updateTime", "2024-12-09T16:41:57+00:00"},
                                 {"validTimes", "2024-12-09T10:00:00+00:00/P7DT15H"},
                                 {"periods", list}};
    return QJsonDocument(QJsonObject{{"type", "Feature"},
                                     {"geometry", QJsonValue()},
                                     {"properties", properties}})
        .toJson();
}

QString shown(const QByteArray &page)
{
    // The page is read as Latin-1, so a degree sign is one byte. Line ends are made CR LF first,
    // which is why the expected strings are written with \r\n.
    return HtmlToText(EnsureCrLf(QString::fromLatin1(page)));
}

}  // namespace

class TestForecastPage : public QObject
{
    Q_OBJECT

private slots:
    void page_data();
    void page();
    void allFailed_data();
    void allFailed();
    void forecastUrl_data();
    void forecastUrl();
    void pointsPath_data();
    void pointsPath();
};

void TestForecastPage::page_data()
{
    QTest::addColumn<QList<PlaceForecast>>("places");
    QTest::addColumn<QStringList>("shownInOrder");
    QTest::addColumn<QStringList>("notShown");
    // The bases lie ten apart, so that the first periods of the two places can be told from each
    // other in the text.
    const PlaceForecast boston{"BOSTON", forecastReply(30)};
    const PlaceForecast worcester{"WORCESTER", forecastReply(20)};
    // 18:00 UTC is 1:00 PM EST, and the updateTime of 16:41:57 gives 11:41 AM; generatedAt would
    // give 12:58 PM. Eight periods are shown, through Thursday night with 30 + 7 = 37, so near 38,
    // Saturday's predecessor Friday, must be missing.
    QTest::newRow("two places")
        << QList<PlaceForecast>{boston, worcester}
        << QStringList{"State Forecast for Massachusetts, Connecticut and Rhode Island\r\n",
                       "FROM THE POINT FORECASTS OF THE NATIONAL WEATHER SERVICE\r\n"
                       "1:00 PM EST MON DEC 9 2024",
                       "BOSTON\r\nUPDATED 11:41 AM EST MON DEC 9 2024\r\n\r\n"
                       ".THIS AFTERNOON...Sunny, with a high near 30.",
                       "as high as 20 mph.\r\n.TONIGHT...Sunny, with a low near 31.",
                       ".TUESDAY...Sunny, with a high near 32.",
                       ".TUESDAY NIGHT...",
                       ".WEDNESDAY...",
                       ".WEDNESDAY NIGHT...",
                       ".THURSDAY...",
                       ".THURSDAY NIGHT...Sunny, with a low near 37.",
                       "WORCESTER",
                       ".THIS AFTERNOON...Sunny, with a high near 20."}
        << QStringList{"near 38", "could not be retrieved", "STATE FORECAST FOR"};
    // Worcester's own eleventh period would read 20 + 10 = 30, so the absence of near 30 also
    // depends on the page ending after eight periods.
    QTest::newRow("one place not fetched")
        << QList<PlaceForecast>{{"BOSTON", std::nullopt}, worcester}
        << QStringList{"BOSTON\r\nThe forecast for this place could not be retrieved.",
                       "WORCESTER\r\nUPDATED", "near 20"}
        << QStringList{"near 30"};
    // The reply breaks off in the middle of a key, so it cannot be parsed. That place gets the
    // notice and the other is shown as usual.
    QTest::newRow("one place junk")
        << QList<PlaceForecast>{boston, {"WORCESTER", QByteArray("{\"properties\": {\"peri")}}
        << QStringList{"near 30", "WORCESTER\r\nThe forecast for this place could not be"}
        << QStringList{"near 20"};
    // A well-formed reply with an empty list of periods counts as not retrieved, just like a
    // missing one.
    QTest::newRow("one place without periods")
        << QList<PlaceForecast>{{"BOSTON", forecastReply(30, 0)}, worcester}
        << QStringList{"BOSTON\r\nThe forecast for this place could not be", "near 20"}
        << QStringList{};
    // Each oddity costs no more than itself. The number 5 is no time, so the UPDATED line is left
    // out; the entries 7 and null are skipped, and so is the period with an empty name. A null
    // detailedForecast falls back to shortForecast, and <30 is written out as less than 30 so that
    // it cannot be taken for a tag.
    QTest::newRow("odd periods")
        << QList<PlaceForecast>{
               {"BOSTON",
                QByteArray(R"({"properties": {"updateTime": 5, "periods": [7, null,
                    {"name": "Tonight", "shortForecast": "Snow Likely", "detailedForecast": null},
                    {"name": "", "detailedForecast": "Nameless."},
                    {"name": "Tuesday", "detailedForecast": "Cloudy, high <30\u00b0."}]}})")}}
        << QStringList{"BOSTON\r\n\r\n.TONIGHT...Snow Likely\r\n.TUESDAY...Cloudy, high less "
                       "than 30\u00b0."}
        << QStringList{"UPDATED", "Nameless"};
    // The note comes from the service and is cleaned for the page: the < is spelled out, the
    // escape character is dropped, and the line break with the space after it becomes a single
    // space.
    QTest::newRow("no current forecast, in the service's words")
        << QList<PlaceForecast>{{"BOSTON", std::nullopt, false, "Grid <expired>\x1b\r\n again."},
                                worcester}
        << QStringList{"BOSTON\r\nGrid less than expired> again.\r\n", "WORCESTER\r\nUPDATED"}
        << QStringList{"could not be retrieved", "\x1b", "near 30"};
    // A note is enough for a page even when no place has a forecast. Without the note the same
    // list gives no page, as allFailed checks.
    QTest::newRow("only places without a current forecast")
        << QList<PlaceForecast>{{"BOSTON", std::nullopt, false, "No current forecast."}}
        << QStringList{"BOSTON\r\nNo current forecast.\r\n"}
        << QStringList{"could not be retrieved"};
    // With both a note and a reply the note comes first and the forecast follows. The note is
    // matched in two pieces because the page breaks its lines in between.
    QTest::newRow("a copy under its note")
        << QList<PlaceForecast>{{"BOSTON", forecastReply(30), false,
                                 "The weather service has no current forecast for this place: "
                                 "Forecast Grid Expired. Shown from the copy fetched at 9:41 AM."}}
        << QStringList{"BOSTON\r\nThe weather service has no current forecast for this place:",
                       "Shown from the copy fetched at 9:41 AM.\r\nUPDATED 11:41 AM EST",
                       ".THIS AFTERNOON...Sunny, with a high near 30."}
        << QStringList{"could not be retrieved"};
    // In this form updateTime and periods stand at the top level, without a properties object
    // around them.
    QTest::newRow("JSON-LD form")
        << QList<PlaceForecast>{{"BOSTON", QByteArray(R"({"updateTime": "2024-12-09T16:41:57+00:00",
                "periods": [{"name": "Tonight", "detailedForecast": "Clear."}]})")}}
        << QStringList{"BOSTON\r\nUPDATED 11:41 AM EST", ".TONIGHT...Clear."} << QStringList{};
}

// The page is read as the client reads it, through its HtmlToText.
void TestForecastPage::page()
{
    QFETCH(QList<PlaceForecast>, places);
    QFETCH(QStringList, shownInOrder);
    QFETCH(QStringList, notShown);
    const std::optional<QByteArray> page = forecastPage("MA", places, kNow);
    // An empty result means that no place had anything to show, so it must be ruled out before the
    // page is read below.
    QVERIFY(page);
    const QString text = shown(*page);
    qsizetype from = 0;
    for (const QString &s : shownInOrder) {
        const qsizetype at = text.indexOf(s, from);
        QVERIFY2(at >= 0, qPrintable(s + QStringLiteral("\n---\n") + text));
        // The search goes on behind the last match, so the strings must appear in the order given.
        // That is how the second THIS AFTERNOON is known to stand below WORCESTER and not below
        // BOSTON.
        from = at + s.size();
    }
    for (const QString &s : notShown)
        QVERIFY2(!text.contains(s), qPrintable(s));
    // The limit of 68 characters is checked on the text as shown, after tags and entities are
    // gone, and on every line including the notes.
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        QVERIFY2(line.size() <= 68, qPrintable(line));
}

void TestForecastPage::allFailed_data()
{
    QTest::addColumn<QList<PlaceForecast>>("places");
    QTest::newRow("no places") << QList<PlaceForecast>{};
    QTest::newRow("none fetched") << QList<PlaceForecast>{{"BOSTON", std::nullopt},
                                                          {"WORCESTER", std::nullopt}};
    // One reply is no JSON at all. The other is valid JSON but a problem report without periods,
    // and it must not pass for a forecast either.
    QTest::newRow("junk and a problem") << QList<PlaceForecast>{
        {"BOSTON", QByteArray("<html>503</html>")},
        {"WORCESTER",
         QByteArray(R"({"correlationId": "5e1c", "title": "Unexpected Problem", "type": )"
                    R"("https://api.weather.test/problems/UnexpectedProblem", "status": 500})")}};
}

void TestForecastPage::allFailed()
{
    QFETCH(QList<PlaceForecast>, places);
    // No page at all is returned, which leaves it to the caller to use the failure page tested
    // below.
    QVERIFY(!forecastPage("MA", places, kNow));
    const QString text = shown(forecastFailurePage("MA", kNow, CacheResult{}));
    // The heading once: the title, which the client shows as the page's first line.
    QCOMPARE(text.count("State Forecast for Massachusetts, Connecticut and Rhode Island",
                        Qt::CaseInsensitive),
             1);
    QVERIFY2(text.contains("THE FORECAST COULD NOT BE RETRIEVED\r\n1:00 PM EST MON DEC 9 2024"),
             qPrintable(text));
}

void TestForecastPage::forecastUrl_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("url");  // empty: none
    // A whole reply, with other addresses around the wanted one: forecastHourly and forecastOffice
    // begin with the same word and must not be taken for forecast.
    QTest::newRow("a point") << QByteArray(R"({
        "@context": ["https://geojson.org/geojson-ld/geojson-context.jsonld"],
        "id": "https://api.weather.test/points/42.3606,-71.0097", "type": "Feature",
        "geometry": {"type": "Point", "coordinates": [-71.0097, 42.3606]},
        "properties": {"@id": "https://api.weather.test/points/42.3606,-71.0097",
            "@type": "wx:Point", "cwa": "BOX",
            "forecastOffice": "https://api.weather.test/offices/BOX", "gridId": "BOX",
            "gridX": 71, "gridY": 90,
            "forecast": "https://api.weather.test/gridpoints/BOX/71,90/forecast",
            "forecastHourly": "https://api.weather.test/gridpoints/BOX/71,90/forecast/hourly",
            "timeZone": "America/New_York", "radarStation": "KBOX"}})")
                             << "https://api.weather.test/gridpoints/BOX/71,90/forecast";
    QTest::newRow("JSON-LD form")
        << QByteArray(R"({"forecast": "https://api.weather.test/gridpoints/BOX/71,90/forecast"})")
        << "https://api.weather.test/gridpoints/BOX/71,90/forecast";
    // A problem report is valid JSON too, and the address in its type field must not be taken for
    // a forecast address.
    QTest::newRow("an invalid point")
        << QByteArray(R"({"correlationId": "1f2e", "title": "Invalid Point", "type": )"
                      R"("https://api.weather.test/problems/InvalidPoint", "status": 404, )"
                      R"("detail": "Unable to provide data for requested point 29.9,-88.5"})")
        << "";
    // The scheme comes back in small letters and the rest of the address is unchanged.
    QTest::newRow("scheme in capitals")
        << QByteArray(
               R"({"properties": {"forecast": "HTTPS://api.weather.test/gridpoints/BOX/1,2/forecast"}})")
        << "https://api.weather.test/gridpoints/BOX/1,2/forecast";
    QTest::newRow("forecast null") << QByteArray(R"({"properties": {"forecast": null}})") << "";
    QTest::newRow("forecast a number") << QByteArray(R"({"properties": {"forecast": 7}})") << "";
    // The address is to be fetched later, so a file address in a reply must give nothing; the
    // relative one in the next row has no host and gives nothing either.
    QTest::newRow("not a web address")
        << QByteArray(R"({"properties": {"forecast": "file:///etc/passwd"}})") << "";
    QTest::newRow("relative") << QByteArray(R"({"properties": {"forecast": "/gridpoints/x"}})")
                              << "";
    // Here the address itself is cut off. The beginning of it must not be used, since the reply as
    // a whole cannot be parsed.
    QTest::newRow("cut short") << QByteArray(R"({"properties": {"forecast": "https://api.w)") << "";
    QTest::newRow("an array") << QByteArray("[]") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestForecastPage::forecastUrl()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, url);
    // No result and an empty string compare equal here, so an empty url in a row stands for no
    // address.
    QCOMPARE(pointForecastUrl(json).value_or(QString()), url);
}

void TestForecastPage::pointsPath_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("path");
    // The longitude -97.08925 lies halfway between two values of four decimals and is expected as
    // -97.0893, the one further from zero.
    QTest::newRow("rounded to four decimals")
        << 39.74561234 << -97.08925 << "/points/39.7456,-97.0893";
    // Four decimals are the most and not a fixed number: 42.36 is not filled up to 42.3600, and in
    // the next row 40.0 loses its decimal point as well.
    QTest::newRow("fewer decimals kept") << 42.36 << -71.01 << "/points/42.36,-71.01";
    QTest::newRow("whole degrees") << 40.0 << -105.0 << "/points/40,-105";
}

void TestForecastPage::pointsPath()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, path);
    // The leading :: is needed because this test method has the same name and would otherwise hide
    // the function it tests.
    QCOMPARE(::pointsPath(latitude, longitude), path);
}

QTEST_GUILESS_MAIN(TestForecastPage)
#include "tst_forecastpage.moc"
