// SPDX-License-Identifier: GPL-3.0-or-later
#include <list>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include "common/hourlyparser.h"
#include "filebytes.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "livefaultfixture.h"
#include "serving/nimbrelserver.h"

class TestLivePages : public QObject, public LiveFaultFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hourly_data();
    void hourly();
    void hourlyUpstreamFails_data();
    void hourlyUpstreamFails();
    void pressureTrendAcrossFetches();
    void stateForecast();
    void stateForecastUpstreamFails();
    void coldStateForecastFillsOn();
    void unknownRegions_data();
    void unknownRegions();
};

void TestLivePages::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    makeCertificates();
}

void TestLivePages::init()
{
    QVERIFY(startUpstreams());
}

void TestLivePages::hourly_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonObject>("values");
    QTest::addColumn<QStringList>(
        "fields");  // weather to pressure, as the client reads them, trimmed
    const auto row = [](const char *name, const char *region, const char *city, const char *id,
                        const QJsonObject &values, const QStringList &fields) {
        QTest::newRow(name) << QString::fromLatin1(region) << QString::fromLatin1(city)
                            << QString::fromLatin1(id) << values << fields;
    };
    row("Boston", "MA", "BOSTON", "KBOS",
        {{"temp", 5.6}, {"dewp", -2.8}, {"wdir", 270}, {"wspd", 10}, {"altim", 1017.3}},
        {"CLOUDY", "42", "27", "55", "W12", "30.04"});
    row("Connecticut on the MA page", "MA", "HARTFORD", "KHFD",
        {{"temp", -10.0}, {"dewp", -10.0}, {"wdir", 0}, {"wspd", 0}, {"altim", 1000.0}},
        {"CLOUDY", "14", "14", "100", "CALM", "29.53"});
    row("Rhode Island on the MA page", "MA", "PROVIDENCE", "KPVD",
        {{"temp", 20.0},
         {"dewp", 10.0},
         {"wdir", "VRB"},
         {"wspd", 4},
         {"wgst", 20},
         {"altim", 1013.2},
         {"wxString", "-RA"}},
        {"LGT RAIN", "68", "50", "53", "VRB5G23", "29.92"});
    row("New Hampshire on the ME page", "ME", "CONCORD", "KCON",
        {{"temp", 0.0}, {"dewp", -5.0}, {"wdir", 360}, {"wspd", 15}, {"altim", 1020.0}},
        {"CLOUDY", "32", "23", "69", "N17", "30.12"});
    row("Alaska", "AK", "ANCHORAGE", "PANC",
        {{"temp", -12.2},
         {"dewp", -15.0},
         {"wdir", 10},
         {"wspd", 7},
         {"altim", 1009.8},
         {"wxString", "-SN BR"}},
        {"LIGHT SNOW", "10", "NA", "80", "N8", "29.82"});
}

// A row of the page shows its station's latest METAR converted, under the region the client
// asks for; a second request within the observations' freshness asks the upstream nothing.
void TestLivePages::hourly()
{
    QFETCH(QString, region);
    QFETCH(QString, city);
    QFETCH(QString, id);
    QFETCH(QJsonObject, values);
    QFETCH(QStringList, fields);
    serveMetars({{id, metar(id, *m_clock, 10, values)}});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/") + region + QStringLiteral("/hourly.html");
    const std::optional<Document> document = page(live, path);
    QVERIFY(document);
    QVERIFY(!document->unavailable);
    QCOMPARE(m_awc->requests.size(), 1);
    QVERIFY(idsOf(m_awc->requests.at(0).target).contains(id));
    const HourlyLayout layout = hourlyLayoutFor(region);
    const HourlyResult r = parseHourlyPage(document->body, city, layout);
    QVERIFY2(r.found, document->body.constData());
    QStringList got;
    for (int i = 1; i < 7; ++i)
        got << r.fields[i].trimmed();
    QCOMPARE(got, fields);

    *m_clock = m_clock->addSecs(4 * 60);
    // The same copy makes the same page, not made again.
    QCOMPARE(page(live, path)->body, document->body);
    QCOMPARE(m_awc->requests.size(), 1);
}

void TestLivePages::hourlyUpstreamFails_data()
{
    addFaultRows();
}

// When the upstream fails the last good copy is served, as it was, with its age in the
// heading; with no copy the page is a failed request (nothing to a simple one, which the client
// counts as failed rather than as stations without reports) whose full page says why, every
// station of it NOT AVBL.
void TestLivePages::hourlyUpstreamFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    QFETCH(QString, cause);
    if (fault == u"TLS failure" && !m_noTls.isEmpty())
        QSKIP(qPrintable(m_noTls));
    const QJsonObject boston = metar(
        "KBOS", *m_clock, 10, {{"temp", 5.6}, {"dewp", -2.8}, {"wspd", 0}, {"altim", 1017.3}});
    serveMetars({{"KBOS", boston}});
    const LiveSettings s = settingsFor(*m_awc, fault);
    LiveDocuments live(s);
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    const QString path = QStringLiteral("/iwin/MA/hourly.html");
    QVERIFY(page(live, path));

    // A newer report, which the page must not show when the reply that holds it is refused.
    const QByteArray newer =
        QJsonDocument(QJsonArray{metar("KBOS", *m_clock, 0,
                                       {{"temp", 30.0}, {"dewp", 20.0}, {"altim", 1000.0}})})
            .toJson();
    fail(*m_awc, fault, newer);
    *m_clock = m_clock->addSecs(25 * 60);
    const QByteArray stale = page(live, path)->body;
    QVERIFY2(stale.contains("<P>This copy is 25 minutes old, fetched at "), stale.constData());
    QCOMPARE(parseHourlyPage(stale, QStringLiteral("BOSTON"), HourlyLayout::Standard).fields[2],
             QStringLiteral("  42 "));
    QVERIFY2(log.join(u'\n').contains(logged), qPrintable(log.join(u'\n')));
    // A huge reply is given up on at the limit, not taken whole.
    QTRY_COMPARE(m_awc->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
    if (logged.contains(u"backing off")) {
        answeredWhileBackingOff(live, *m_awc, path, "27 minutes");
        if (QTest::currentTestFailed())
            return;
        fail(*m_awc, fault, newer);
    }

    m_awc->cutShort = 0;
    LiveDocuments cold(s);
    LivePages::install(cold);
    const std::optional<Document> failed = page(cold, path);
    QTRY_COMPARE(m_awc->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
    QVERIFY(failed);
    QVERIFY(failed->unavailable);
    QVERIFY2(failed->body.contains("COULD NOT BE RETRIEVED"), failed->body.constData());
    QVERIFY2(failed->body.simplified().contains(
                 (QStringLiteral(" THE AVIATION WEATHER CENTER ") + cause.toUpper()).toLatin1()),
             failed->body.constData());
    QVERIFY(!failed->body.contains("This copy is"));
    for (const char *city : {"BOSTON", "HARTFORD", "PROVIDENCE"}) {
        const HourlyResult r =
            parseHourlyPage(failed->body, QString::fromLatin1(city), HourlyLayout::Standard);
        QVERIFY(r.found);
        QCOMPARE(r.fields[1], QStringLiteral("NOT AVBL"));
    }
    m_awc->cutShort = 0;
    QCOMPARE(answer(cold, "GET /iwin/MA/hourly.html\r\n\r\n"), QByteArray());
    const QByteArray full = answer(cold, "GET /iwin/MA/hourly.html HTTP/1.0\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), full.constData());
    QTRY_COMPARE(m_awc->cutShort, 0);
}

// The trend letter comes from the report of the fetch before when the reply holds only the
// newest one.
void TestLivePages::pressureTrendAcrossFetches()
{
    serveMetars({{"KBOS", metar("KBOS", *m_clock, 10, {{"altim", 1017.3}})}});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/MA/hourly.html");
    const auto pressure = [&] {
        return parseHourlyPage(page(live, path)->body, QStringLiteral("BOSTON"),
                               HourlyLayout::Standard)
            .fields[6];
    };
    QCOMPARE(pressure(), QStringLiteral("30.04   "));
    *m_clock = m_clock->addSecs(60 * 60);
    serveMetars({{"KBOS", metar("KBOS", *m_clock, 5, {{"altim", 1012.0}})}});
    QCOMPARE(pressure(), QStringLiteral("29.88F  "));
}

// The state forecast holds the point forecasts of the main places of the page's states; a
// point's forecast address is asked for once, the forecasts again once they are old.
void TestLivePages::stateForecast()
{
    m_nws->serveOthers([this](const TestUpstream::Request &request) {
        const QString target = QString::fromLatin1(request.target);
        if (target.startsWith(u"/nws/points/")) {
            const QString where = target.mid(12);
            return Response{
                200, QJsonDocument(
                         QJsonObject{
                             {"properties",
                              QJsonObject{{"forecast", "https://api.weather.test/gridpoints/TST/" +
                                                           where + "/forecast"}}}})
                         .toJson()};
        }
        if (target.startsWith(u"/nws/gridpoints/TST/"))
            return Response{200, forecastReply(target.section(u'/', 4, 4))};
        return Response{404, "{}"};
    });
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/MA/state.html");
    const QByteArray body = page(live, path)->body;
    QVERIFY2(body.contains("State Forecast for Massachusetts, Connecticut and Rhode Island"),
             body.constData());
    // Boston, Hartford and Providence of the station table's forecast places.
    for (const char *place : {"<P>BOSTON\n", "<P>HARTFORD\n", "<P>PROVIDENCE\n"})
        QVERIFY2(body.contains(place), place);
    QVERIFY(body.contains(".TONIGHT...Cloudy over 42.3606,-71.0097, low around 20."));
    QVERIFY(!body.contains("could not be retrieved"));
    const qsizetype points = m_nws->requests.size() / 2;
    QVERIFY(points >= 3);
    QCOMPARE(m_nws->requests.size(), 2 * points);

    *m_clock = m_clock->addSecs(20 * 60);
    QVERIFY(page(live, path)->body.contains(".TONIGHT...Cloudy over 42.3606,-71.0097"));
    QCOMPARE(m_nws->requests.size(), 2 * points);
    *m_clock = m_clock->addSecs(20 * 60);
    QVERIFY(page(live, path));
    QCOMPARE(m_nws->requests.size(), 3 * points);
    for (qsizetype i = 2 * points; i < m_nws->requests.size(); ++i)
        QVERIFY(m_nws->requests.at(i).target.startsWith("/nws/gridpoints/"));
}

// A forecast the upstream fails to give is served from the last copy with its age, else the
// page says it could not be retrieved.
void TestLivePages::stateForecastUpstreamFails()
{
    m_nws->serveOthers([](const TestUpstream::Request &request) {
        if (request.target.startsWith("/nws/points/"))
            return Response{200, R"({"properties": {"forecast":
                "https://api.weather.test/gridpoints/TST/1,1/forecast"}})"};
        return Response{200, forecastReply(QStringLiteral("Denver"))};
    });
    LiveDocuments live(settings());
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/CO/state.html");
    QVERIFY(page(live, path)->body.contains("Cloudy over Denver"));
    fail(*m_nws, QStringLiteral("500"));
    *m_clock = m_clock->addSecs(45 * 60);
    const QByteArray stale = page(live, path)->body;
    QVERIFY2(stale.contains("<P>This copy is 45 minutes old"), stale.constData());
    QVERIFY(stale.contains("Cloudy over Denver"));

    LiveDocuments cold(settings());
    LivePages::install(cold);
    const std::optional<Document> failed = page(cold, path);
    QVERIFY(failed && !failed->unavailable);
    QVERIFY2(failed->body.contains("THE FORECAST COULD NOT BE RETRIEVED"),
             failed->body.constData());
    // Why, in the service's terms: it answered, with an error.
    QVERIFY2(failed->body.simplified().contains(
                 "the National Weather Service answered with an error (HTTP 500)."),
             failed->body.constData());
    QVERIFY(!failed->body.contains("usable"));

    // Never reached at all.
    m_nws->close();
    LiveDocuments unreached(settings());
    LivePages::install(unreached);
    const QByteArray none = page(unreached, path)->body;
    QVERIFY2(none.simplified().contains("the National Weather Service could not be reached."),
             none.constData());
    QVERIFY(!none.contains("usable"));
}

// A cold state page takes longer than a client waits: the client is told which places are
// still on their way, and the fetches go on without it, so that the next request finds them all.
void TestLivePages::coldStateForecastFillsOn()
{
    m_nws->serveOthers([](const TestUpstream::Request &request) {
        const QString target = QString::fromLatin1(request.target);
        if (target.startsWith(u"/nws/points/"))
            return Response{
                200, QJsonDocument(QJsonObject{{"properties",
                                                QJsonObject{{"forecast",
                                                             "https://api.weather.test/"
                                                             "gridpoints/TST/" +
                                                                 target.mid(12) + "/forecast"}}}})
                         .toJson()};
        Response slow{200, forecastReply(target.section(u'/', 4, 4))};
        slow.delayMs = 700;
        return slow;
    });
    LiveSettings s = settings();
    s.cache.waitMs = 200;
    LiveDocuments live(s);
    LivePages::install(live);
    const QString path = QStringLiteral("/iwin/CO/state.html");
    const std::optional<Document> first = page(live, path);
    QVERIFY(first && !first->unavailable);
    QVERIFY2(first->body.contains("The forecast for this place is still being fetched"),
             first->body.constData());
    QVERIFY(!first->body.contains("could not be retrieved"));
    QVERIFY(!first->body.contains("Cloudy over"));

    QTRY_VERIFY_WITH_TIMEOUT(live.cache().fetchesInFlight() == 0, 20000);
    const qsizetype asked = m_nws->requests.size();
    QCOMPARE(asked % 2, 0);
    const QByteArray filled = page(live, path)->body;
    QCOMPARE(m_nws->requests.size(), asked);
    QVERIFY2(!filled.contains("still being fetched"), filled.constData());
    QVERIFY(!filled.contains("This copy is"));
    QVERIFY(!filled.contains("could not be retrieved"));
    for (const TestUpstream::Request &r : m_nws->requests)
        if (r.target.startsWith("/nws/points/"))
            QVERIFY2(filled.contains("Cloudy over " + r.target.mid(12)), r.target.constData());

    // Old copies while they are fetched again: shown, and not said to be from a failure.
    *m_clock = m_clock->addSecs(45 * 60);
    const QByteArray renewing = page(live, path)->body;
    QVERIFY2(renewing.contains("<P>Some places are shown from a copy up to 45 minutes old"),
             renewing.constData());
    QVERIFY(!renewing.contains("could not be reached"));
    QVERIFY(renewing.contains("Cloudy over"));
    QTRY_VERIFY_WITH_TIMEOUT(live.cache().fetchesInFlight() == 0, 20000);
}

void TestLivePages::unknownRegions_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("hourly of a state on another page") << "/iwin/CT/hourly.html";
    QTest::newRow("forecast of a state on another page") << "/iwin/RI/state.html";
    QTest::newRow("hourly of no state") << "/iwin/ZZ/hourly.html";
    QTest::newRow("warnings of no state") << "/iwin/ZZ/allwarnings.html";
}

// Pages the sample server has no document for are not found, and nothing is fetched for them.
void TestLivePages::unknownRegions()
{
    QFETCH(QString, path);
    LiveDocuments live(settings());
    LivePages::install(live);
    QVERIFY(live.serves(path));
    QVERIFY(!page(live, path));
    QVERIFY(m_awc->requests.isEmpty() && m_nws->requests.isEmpty());
}

// The server draws its pictures with fonts, which need the GUI application.
QTEST_MAIN(TestLivePages)
#include "tst_livepages.moc"
