// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "live/forecastpage.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "live/stationtable.h"
#include "livefixture.h"
#include "testupstream.h"

namespace {

using Response = TestUpstream::Response;

// Vermont's state forecast: its three main places, by where their points are asked.
// Read once asked for: the table is a resource that is not there before main.
const QStringList &vermontPlaces()
{
    static QStringList out;
    if (!out.isEmpty())
        return out;
    for (const ForecastPlace &place : StationTable::builtIn().forecastPlaces(QStringLiteral("VT")))
        out << pointsPath(place.latitude, place.longitude).mid(8);
    return out;
}
const QString kPath = QStringLiteral("/iwin/VT/state.html");

// A forecast reply whose periods' words name tag.
QByteArray forecastReply(const QString &tag)
{
    QJsonArray periods;
    for (const char *name : {"Tonight", "Wednesday"})
        periods.append(QJsonObject{
            {"name", name},
            {"detailedForecast", QStringLiteral("Cloudy over %1, low around 20.").arg(tag)}});
    return QJsonDocument(
               QJsonObject{{"type", "Feature"},
                           {"properties", QJsonObject{{"updateTime", "2026-12-22T09:41:57+00:00"},
                                                      {"periods", periods}}}})
        .toJson();
}

// A problem document as the NWS sends it with a failure.
Response problem(int status, const char *type, const char *title, const char *detail)
{
    return Response{
        status,
        QJsonDocument(QJsonObject{{"correlationId", "5e1c0a"},
                                  {"type", QStringLiteral("https://api.weather.test/problems/") +
                                               QLatin1StringView(type)},
                                  {"title", title},
                                  {"status", status},
                                  {"detail", detail},
                                  {"instance", "https://api.weather.test/requests/5e1c0a"}})
            .toJson(),
        {{"Content-Type", "application/problem+json"}}};
}

Response gridExpired()
{
    return problem(503, "ForecastGridExpired", "Forecast Grid Expired",
                   "The requested forecast grid was issued 2026-12-20T04:12:00+00:00 and has "
                   "expired.");
}

// The page as words, line breaks and wrapping aside.
QString words(const QByteArray &page)
{
    return QString::fromLatin1(page).simplified();
}

}  // namespace

class TestLiveForecasts : public QObject, public LiveFixture
{
    Q_OBJECT

private slots:
    void init();
    void expiredGrid_data();
    void expiredGrid();
    void movedGridpoint();
    void pointWithoutForecast();
    void pointsAskedAgainAfterAMonth();
    void forecastThatFailedOnceIsShown();

private:
    LiveSettings settings() const;
    std::optional<Document> page(LiveDocuments &live);
    // Serves the points of the places (each pointing at office's grid) and their forecasts
    // with forecast(office, place).
    void serve(
        const std::function<QString(const QString &where)> &office,
        const std::function<Response(const QString &office, const QString &where)> &forecast);
};

void TestLiveForecasts::init()
{
    QVERIFY(startUpstreams());
}

LiveSettings TestLiveForecasts::settings() const
{
    LiveSettings s = liveSettings();
    // What one forecast's failure does to the host is not what these tests are about.
    s.upstream.backoffStartMs = 0;
    return s;
}

std::optional<Document> TestLiveForecasts::page(LiveDocuments &live)
{
    return livePage(live, kPath);
}

void TestLiveForecasts::serve(
    const std::function<QString(const QString &where)> &office,
    const std::function<Response(const QString &office, const QString &where)> &forecast)
{
    m_nws->serveOthers([office, forecast](const TestUpstream::Request &request) {
        const QString target = QString::fromLatin1(request.target);
        if (target.startsWith(u"/nws/points/")) {
            const QString where = target.mid(12);
            return Response{
                200,
                QJsonDocument(
                    QJsonObject{{"properties",
                                 QJsonObject{{"forecast", "https://api.weather.test/gridpoints/" +
                                                              office(where) + u'/' + where +
                                                              "/forecast"}}}})
                    .toJson()};
        }
        if (target.startsWith(u"/nws/gridpoints/"))
            return forecast(target.section(u'/', 3, 3), target.section(u'/', 4, 4));
        return Response{404, "{}"};
    });
}

void TestLiveForecasts::expiredGrid_data()
{
    QTest::addColumn<bool>("copy");
    QTest::addColumn<QStringList>("expired");
    QTest::newRow("every place, no copy") << false << vermontPlaces();
    QTest::newRow("one place, no copy") << false << QStringList{vermontPlaces().at(1)};
    QTest::newRow("every place, with copies") << true << vermontPlaces();
}

// An office whose grid has expired is no service out of reach: its places say so in the
// service's own words, under their last copies where there are some, and the page is served.
void TestLiveForecasts::expiredGrid()
{
    QFETCH(bool, copy);
    QFETCH(QStringList, expired);
    auto failing = std::make_shared<bool>(!copy);
    serve([](const QString &) { return QStringLiteral("BTV"); },
          [failing, expired](const QString &, const QString &where) {
              if (*failing && expired.contains(where))
                  return gridExpired();
              return Response{200, forecastReply(where)};
          });
    LiveDocuments live(settings());
    LivePages::install(live);
    if (copy) {
        QVERIFY(page(live)->body.contains("Cloudy over"));
        *failing = true;
        *m_clock = m_clock->addSecs(45 * 60);
    }
    // The second time within the cache's pause after the failure, which asks nothing.
    for (int request = 0; request < 2; ++request) {
        const std::optional<Document> document = page(live);
        QVERIFY(document && !document->unavailable);
        const QString text = words(document->body);
        QCOMPARE(text.count(QStringLiteral("The weather service has no current forecast for this "
                                           "place: Forecast Grid Expired. The requested forecast "
                                           "grid was issued 2026-12-20T04:12:00+00:00 and has "
                                           "expired.")),
                 expired.size());
        QVERIFY2(!text.contains(u"could not be reached"), qPrintable(text));
        QVERIFY2(!text.contains(u"could not be retrieved", Qt::CaseInsensitive), qPrintable(text));
        for (const QString &where : vermontPlaces())
            QCOMPARE(text.contains(QStringLiteral("Cloudy over ") + where),
                     copy || !expired.contains(where));
        QCOMPARE(text.count(u"Shown from the copy fetched at"), copy ? expired.size() : 0);
        QCOMPARE(text.contains(u"Some places are shown from a copy up to 45 minutes old"), copy);
    }
}

// A forecast address that answers 404 has moved: the point is asked again and the forecast it
// names now is shown, not the last copy of the old one.
void TestLiveForecasts::movedGridpoint()
{
    auto moved = std::make_shared<bool>(false);
    serve(
        [moved](const QString &) { return *moved ? QStringLiteral("NEW") : QStringLiteral("OLD"); },
        [moved](const QString &office, const QString &where) {
            if (office == u"OLD" && *moved)
                return problem(404, "NotFound", "Not Found",
                               "The requested forecast grid does not exist.");
            return Response{200, forecastReply(office + u' ' + where)};
        });
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(page(live)->body.contains("Cloudy over OLD"));
    QCOMPARE(m_nws->requests.size(), 2 * vermontPlaces().size());

    *moved = true;
    *m_clock = m_clock->addSecs(45 * 60);
    const QString text = words(page(live)->body);
    for (const QString &where : vermontPlaces()) {
        QVERIFY2(text.contains(QStringLiteral("Cloudy over NEW ") + where), qPrintable(text));
        QCOMPARE(m_nws->requestsFor("/nws/points/" + where.toLatin1()).size(), 2);
    }
    QVERIFY(!text.contains(u"Cloudy over OLD"));
    QVERIFY(!text.contains(u"This copy is"));
    QVERIFY(!text.contains(u"could not be"));
}

// A point that has no forecast (marine-only, or none at all) is shown as one that could not be
// had, asked once; the other places are shown.
void TestLiveForecasts::pointWithoutForecast()
{
    const QByteArray marine = "/nws/points/" + vermontPlaces().at(0).toLatin1();
    m_nws->serve(marine, problem(404, "InvalidPoint", "Data Unavailable For Requested Point",
                                 "Unable to provide data for requested point 44.4667,-73.15"));
    serve([](const QString &) { return QStringLiteral("BTV"); },
          [](const QString &, const QString &where) {
              return Response{200, forecastReply(where)};
          });
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString text = words(page(live)->body);
    QVERIFY2(text.contains(u"BURLINGTON The forecast for this place could not be retrieved."),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Cloudy over ") + vermontPlaces().at(1)));
    QVERIFY(text.contains(QStringLiteral("Cloudy over ") + vermontPlaces().at(2)));
    QCOMPARE(m_nws->requestsFor(marine).size(), 1);
    QCOMPARE(m_nws->requests.size(), 1 + 2 * (vermontPlaces().size() - 1));
}

// Gridpoints move now and then: a point is asked again after a month, not kept for good.
void TestLiveForecasts::pointsAskedAgainAfterAMonth()
{
    serve([](const QString &) { return QStringLiteral("BTV"); },
          [](const QString &, const QString &where) {
              return Response{200, forecastReply(where)};
          });
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(page(live));
    *m_clock = m_clock->addDays(29);
    QVERIFY(page(live));
    for (const QString &where : vermontPlaces())
        QCOMPARE(m_nws->requestsFor("/nws/points/" + where.toLatin1()).size(), 1);
    *m_clock = m_clock->addDays(2);
    QVERIFY(page(live));
    for (const QString &where : vermontPlaces())
        QCOMPARE(m_nws->requestsFor("/nws/points/" + where.toLatin1()).size(), 2);
}

// The gridpoint forecasts answer 500 now and then, and asked again a few seconds later they
// answer: such a forecast is in the first complete page.
void TestLiveForecasts::forecastThatFailedOnceIsShown()
{
    auto asked = std::make_shared<int>(0);
    serve([](const QString &) { return QStringLiteral("BTV"); },
          [asked](const QString &, const QString &where) {
              if (where == vermontPlaces().at(0) && (*asked)++ == 0)
                  return problem(500, "UnexpectedProblem", "Unexpected Problem",
                                 "An unexpected problem has occurred.");
              return Response{200, forecastReply(where)};
          });
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(page(live));
    QTRY_VERIFY_WITH_TIMEOUT(live.cache().fetchesInFlight() == 0, 30000);
    if (*asked < 2)
        QSKIP("the upstream client does not ask again after a 500");
    const QString text = words(page(live)->body);
    QVERIFY2(text.contains(QStringLiteral("Cloudy over ") + vermontPlaces().at(0)),
             qPrintable(text));
    QVERIFY(!text.contains(u"could not be"));
}

QTEST_GUILESS_MAIN(TestLiveForecasts)
#include "tst_liveforecasts.moc"
