// SPDX-License-Identifier: GPL-3.0-or-later
#include <list>
#include <memory>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "common/hourlyparser.h"
#include "live/livedocuments.h"
#include "live/livepages.h"
#include "livefixture.h"
#include "serving/nimbrelserver.h"
#include "testcertificate.h"
#include "testupstream.h"

namespace {

using Response = TestUpstream::Response;

const QByteArray kNoAlerts = R"({"type": "FeatureCollection", "features": []})";

// A METAR of the Aviation Weather Center's JSON for id, observed minutesAgo before now.
QJsonObject metar(const QString &id, const QDateTime &now, int minutesAgo,
                  const QJsonObject &values)
{
    const QDateTime made = now.addSecs(-60 * minutesAgo);
    QJsonObject o{{"icaoId", id},
                  {"receiptTime", made.toString(Qt::ISODateWithMs)},
                  {"obsTime", double(made.toSecsSinceEpoch())},
                  {"reportTime", made.toString(Qt::ISODateWithMs)},
                  {"visib", "10+"},
                  {"qcField", 4},
                  {"metarType", "METAR"},
                  {"clouds", QJsonArray{QJsonObject{{"cover", "OVC"}, {"base", 2500}}}}};
    for (auto it = values.begin(); it != values.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

// The ids a METAR request asks for.
QStringList idsOf(const QByteArray &target)
{
    return QUrlQuery(QUrl(QString::fromLatin1(target)).query())
        .queryItemValue(QStringLiteral("ids"))
        .split(u',', Qt::SkipEmptyParts);
}

// A forecast reply of the points service, each period's words naming tag.
QByteArray forecastReply(const QString &tag)
{
    QJsonArray periods;
    const char *names[] = {"Tonight", "Wednesday", "Wednesday Night", "Thursday"};
    for (const char *name : names)
        periods.append(QJsonObject{
            {"name", name},
            {"isDaytime", false},
            {"temperature", 20},
            {"detailedForecast", QStringLiteral("Cloudy over %1, low around 20.").arg(tag)}});
    return QJsonDocument(
               QJsonObject{{"type", "Feature"},
                           {"properties", QJsonObject{{"updateTime", "2026-12-22T09:41:57+00:00"},
                                                      {"periods", periods}}}})
        .toJson();
}

// The faults of the upstream that the failure tables go through, with what the log says of
// each (empty: nothing yet, as the fetch goes on).
void addFaultRows()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    const std::pair<const char *, const char *> rows[] = {
        {"500", "backing off, no requests to it for 30 s"},
        {"429", "backing off, no requests to it for 30 s"},
        {"429 with Retry-After", "backing off, no requests to it for 2 min"},
        {"429 with Retry-After as a date", "backing off, no requests to it for 10 min"},
        {"junk", "failed: "},
        {"refused", "failed: Connection refused"},
        {"timeout", "no whole answer within 1 s"},
        {"no answer within the wait", ""},
        {"truncated", "the answer was cut short"},
        {"20 MiB", "the answer is larger than 8388608 bytes"},
        {"20 MiB, no length", "the answer is larger than 8388608 bytes"},
        {"TLS failure", "SSL handshake failed"},
        {"not json", "is not usable"},
        {"wrong shape", "is not usable"},
    };
    for (const auto &[fault, logged] : rows)
        QTest::newRow(fault) << QString::fromLatin1(fault) << QString::fromLatin1(logged);
}

// A key and a certificate of its own for a test upstream, or why there is none.
QString makeCertificate(const QString &folder, const QString &name, QSslKey &key,
                        QSslCertificate &certificate)
{
    const TestCertificate made = makeTestCertificate(folder, name);
    key = made.key;
    certificate = made.certificate;
    return made.error;
}

}  // namespace

class TestLivePages : public QObject, public LiveFixture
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
    void warnings_data();
    void warnings();
    void warningsUpstreamFails_data();
    void warningsUpstreamFails();
    void othersServedWhileOneWaits_data();
    void othersServedWhileOneWaits();
    void stateForecast();
    void stateForecastUpstreamFails();
    void coldStateForecastFillsOn();
    void unknownRegions_data();
    void unknownRegions();

private:
    LiveSettings settings() const;
    // The document live makes for path at the cache's time.
    std::optional<Document> page(LiveDocuments &live, const QString &path);
    // The whole answer of a server with live to request.
    QByteArray answer(LiveDocuments &live, const QByteArray &request);
    void serveMetars(const QHash<QString, QJsonObject> &reports);
    // The settings for a test of fault on upstream, which is made ready for it.
    LiveSettings settingsFor(TestUpstream &upstream, const QString &fault);
    // Makes upstream fail with fault from now on; good is a body it would have been served.
    void fail(TestUpstream &upstream, const QString &fault, const QByteArray &good = {});
    // While the upstream that gave the stale copy of path is left alone, path is answered from
    // that copy (with age in its line) without asking it anything.
    void answeredWhileBackingOff(LiveDocuments &live, TestUpstream &upstream, const QString &path,
                                 const QByteArray &age);

    QTemporaryDir m_tmp;
    QString m_noTls;  // why no test upstream can serve TLS, if none can
    QSslKey m_trustedKey;
    QSslCertificate m_trusted;  // passed to the gateway
    QSslKey m_otherKey;
    QSslCertificate m_other;  // of the same name, but not passed
};

void TestLivePages::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_noTls = makeCertificate(m_tmp.path(), QStringLiteral("trusted"), m_trustedKey, m_trusted);
    if (m_noTls.isEmpty())
        m_noTls = makeCertificate(m_tmp.path(), QStringLiteral("other"), m_otherKey, m_other);
}

void TestLivePages::init()
{
    QVERIFY(startUpstreams());
}

LiveSettings TestLivePages::settings() const
{
    LiveSettings s = liveSettings();
    // A request held by a backoff keeps its callers this long before they get the last copy.
    s.cache.waitMs = 1000;
    // A forecast's 500 is asked again within that wait.
    s.upstream.retryDelayMs = 200;
    return s;
}

std::optional<Document> TestLivePages::page(LiveDocuments &live, const QString &path)
{
    return livePage(live, path);
}

QByteArray TestLivePages::answer(LiveDocuments &live, const QByteArray &request)
{
    ServerOptions options;
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&live);
    if (!server.listen())
        return "no server";
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    client.write(request);
    QByteArray reply;
    const bool closed = QTest::qWaitFor(
        [&] {
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        30000);
    return closed ? reply : QByteArray("not closed: ") + reply;
}

// Answers every METAR request with the reports of reports whose ids it asks for.
void TestLivePages::serveMetars(const QHash<QString, QJsonObject> &reports)
{
    m_awc->serveOthers([reports](const TestUpstream::Request &request) {
        QJsonArray out;
        for (const QString &id : idsOf(request.target))
            if (reports.contains(id))
                out.append(reports.value(id));
        return Response{200, QJsonDocument(out).toJson()};
    });
}

LiveSettings TestLivePages::settingsFor(TestUpstream &upstream, const QString &fault)
{
    if (fault == u"TLS failure")
        upstream.useTls(m_trustedKey, m_trusted);
    LiveSettings s = settings();
    // Limits short enough for a test, long enough for a loopback answer.
    if (fault == u"timeout") {
        s.upstream.timeoutMs = 1000;
        // The upstream's limit is what this row is about: the callers' wait ends after it.
        s.cache.waitMs = 3000;
    } else if (fault == u"no answer within the wait")
        s.cache.waitMs = 1000;
    else if (fault == u"TLS failure")
        s.upstream.caCertificates = {m_trusted};
    return s;
}

void TestLivePages::fail(TestUpstream &upstream, const QString &fault, const QByteArray &good)
{
    if (fault == u"refused") {
        upstream.close();
        return;
    }
    if (fault == u"TLS failure") {
        // Served as before, but under a certificate the gateway does not trust.
        upstream.useTls(m_otherKey, m_other);
        return;
    }
    Response response{200, good};
    if (fault == u"500") {
        response = {500, "{}"};
    } else if (fault.startsWith(u"429")) {
        response = {429, R"({"title": "Too Many Requests", "status": 429})"};
        if (fault.endsWith(u"Retry-After"))
            response.headers = {{"Retry-After", "120"}};
        // Hours away, which the backoff's own limit cuts to ten minutes.
        if (fault.endsWith(u"as a date"))
            response.headers = {
                {"Retry-After", QLocale::c()
                                    .toString(QDateTime::currentDateTimeUtc().addSecs(3 * 3600),
                                              QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                                    .toLatin1()}};
    } else if (fault == u"junk") {
        response = {200, {}, {}, Response::Fault::Junk};
    } else if (fault == u"timeout" || fault == u"no answer within the wait") {
        response.fault = Response::Fault::Silent;
    } else if (fault == u"truncated") {
        response.fault = Response::Fault::Truncated;
    } else if (fault.startsWith(u"20 MiB")) {
        // A usable document, but for the 20 MiB of white space after it.
        response.paddedTo = 20 << 20;
        response.sendLength = !fault.endsWith(u"no length");
    } else if (fault == u"not json") {
        response = {200, "<html>502 Bad Gateway</html>"};
    } else if (fault == u"wrong shape") {
        response = {200, R"({"type": "Feature", "features": 7})"};
    } else {
        QFAIL(qPrintable(QStringLiteral("no such fault: ") + fault));
    }
    const TestUpstream::Handler handler = [response](const TestUpstream::Request &) {
        return response;
    };
    upstream.serveOthers(handler);
    // Every target the tests serve by name fails as well.
    upstream.serve("/nws/alerts/active?area=WA", handler);
}

void TestLivePages::answeredWhileBackingOff(LiveDocuments &live, TestUpstream &upstream,
                                            const QString &path, const QByteArray &age)
{
    // Whatever is asked of it now hangs until the limit, so that a request sent after all
    // would show in the count and the page would not come at once.
    const TestUpstream::Handler hang = [](const TestUpstream::Request &) {
        return Response{200, {}, {}, Response::Fault::Silent};
    };
    upstream.serveOthers(hang);
    upstream.serve("/nws/alerts/active?area=WA", hang);
    const qsizetype asked = upstream.requests.size();
    // Past the cache's own pause after a failed fetch, so that the request reaches the
    // upstream client.
    *m_clock = m_clock->addSecs(2 * 60);
    const std::optional<Document> again = page(live, path);
    QVERIFY(again);
    QVERIFY2(again->body.contains("<P>This copy is " + age + " old"), again->body.constData());
    QCOMPARE(upstream.requests.size(), asked);
    QCOMPARE(live.cache().fetchesInFlight(), 0);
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
// heading; with no copy every station of the page reads NOT AVBL.
void TestLivePages::hourlyUpstreamFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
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
    QVERIFY(!failed->unavailable);
    QVERIFY2(failed->body.contains("COULD NOT BE RETRIEVED"), failed->body.constData());
    QVERIFY(!failed->body.contains("This copy is"));
    for (const char *city : {"BOSTON", "HARTFORD", "PROVIDENCE"}) {
        const HourlyResult r =
            parseHourlyPage(failed->body, QString::fromLatin1(city), HourlyLayout::Standard);
        QVERIFY(r.found);
        QCOMPARE(r.fields[1], QStringLiteral("NOT AVBL"));
    }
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

void TestLivePages::warnings_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<bool>("none");
    // The recorded alert, with its expiry moved past the day the test runs: it is in force.
    QTest::newRow("one alert") << fileBytes(qEnvironmentVariable("NIMBREL_TEST_DATA") +
                                            QStringLiteral("/live/alerts-active-json_WA.json"))
                                      .replace("2024-12-09T13:00:00", "2099-12-09T13:00:00")
                               << QByteArray("Special Weather Statement issued December 9")
                               << false;
    QTest::newRow("none in force") << kNoAlerts
                                   << QByteArray(
                                          "Warnings for Washington are not currently "
                                          "available.")
                                   << true;
}

// The warnings page says what is in force, in both framings alike.
void TestLivePages::warnings()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, said);
    QFETCH(bool, none);
    QVERIFY(!reply.isEmpty());
    // While the recorded alert was in force: one that has ended is not shown.
    *m_clock = QDateTime(QDate(2024, 12, 9), QTime(18, 30), Qt::UTC);
    m_nws->serve("/nws/alerts/active?area=WA", Response{200, reply});
    LiveDocuments live(settings());
    LivePages::install(live);
    const QByteArray simple = answer(live, "GET /iwin/WA/allwarnings.html\r\n\r\n");
    QVERIFY2(simple.contains(said), simple.constData());
    QCOMPARE(simple.contains("not currently available"), none);
    const QByteArray full = answer(live, "GET /iwin/WA/allwarnings.html HTTP/1.0\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 200 OK\r\n"), full.constData());
    QVERIFY(full.endsWith(simple));
    QCOMPARE(m_nws->requests.size(), 1);
}

void TestLivePages::warningsUpstreamFails_data()
{
    addFaultRows();
}

// A failed warnings fetch never reads as no warnings: the last good copy with its age (one with
// nothing in force for some minutes only), else nothing to a simple request (which the client
// counts as a failed one, keeping its mark) and 503 with a page that says the warnings could not be
// retrieved to a full one.
void TestLivePages::warningsUpstreamFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    if (fault == u"TLS failure" && !m_noTls.isEmpty())
        QSKIP(qPrintable(m_noTls));
    m_nws->serve("/nws/alerts/active?area=WA", Response{200, kNoAlerts});
    const LiveSettings s = settingsFor(*m_nws, fault);
    LiveDocuments live(s);
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    QVERIFY(page(live, QStringLiteral("/iwin/WA/allwarnings.html")));
    fail(*m_nws, fault, kNoAlerts);
    *m_clock = m_clock->addSecs(5 * 60);
    for (const QByteArray &request :
         {QByteArray("GET /iwin/WA/allwarnings.html\r\n\r\n"),
          QByteArray("GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n")}) {
        const QByteArray stale = answer(live, request);
        QVERIFY2(stale.contains("<P>This copy is 5 minutes old, fetched at "), stale.constData());
        QVERIFY(stale.contains("not currently available"));
    }
    QVERIFY2(log.join(u'\n').contains(logged), qPrintable(log.join(u'\n')));
    // A huge reply is given up on at the limit, not taken whole.
    QTRY_COMPARE(m_nws->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
    if (logged.contains(u"backing off")) {
        answeredWhileBackingOff(live, *m_nws, QStringLiteral("/iwin/WA/allwarnings.html"),
                                "7 minutes");
        if (QTest::currentTestFailed())
            return;
        fail(*m_nws, fault, kNoAlerts);
    }
    // Hours on, a copy with nothing in force no longer stands for now: answered as a failure.
    *m_clock = m_clock->addSecs(3 * 3600);
    QCOMPARE(answer(live, "GET /iwin/WA/allwarnings.html\r\n\r\n"), QByteArray());
    const QByteArray old =
        answer(live, "GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(old.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), old.constData());
    QVERIFY(!old.contains("not currently available"));

    m_nws->cutShort = 0;
    LiveDocuments cold(s);
    LivePages::install(cold);
    QCOMPARE(answer(cold, "GET /iwin/WA/allwarnings.html\r\n\r\n"), QByteArray());
    const QByteArray full =
        answer(cold, "GET /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(full.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), full.constData());
    QVERIFY(full.contains("The warnings for Washington could not be retrieved."));
    QVERIFY(!full.contains("not currently available"));
    const QByteArray head =
        answer(cold, "HEAD /iwin/WA/allwarnings.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QVERIFY2(head.startsWith("HTTP/1.0 503") && head.endsWith("\r\n\r\n"), head.constData());
    QTRY_COMPARE(m_nws->cutShort, fault.startsWith(u"20 MiB") ? 1 : 0);
}

void TestLivePages::othersServedWhileOneWaits_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("with a copy") << true;
    QTest::newRow("cold") << false;
}

// A client whose warnings fetch hangs holds up no one: a page of another state (from the same
// upstream host) and a picture are answered while it waits, and it gets its answer when the
// fetch's limit has passed.
void TestLivePages::othersServedWhileOneWaits()
{
    QFETCH(bool, held);
    const QByteArray hanging = "/nws/alerts/active?area=WA";
    m_nws->serve(hanging, Response{200, kNoAlerts});
    m_nws->serve("/nws/alerts/active?area=CO", Response{200, kNoAlerts});
    LiveSettings s = settings();
    s.upstream.timeoutMs = 3000;
    s.cache.waitMs = 5000;
    LiveDocuments live(s);
    LivePages::install(live);
    QStringList log;
    live.setLog([&log](const QString &line) { log << line; });
    if (held)
        QVERIFY(page(live, QStringLiteral("/iwin/WA/allwarnings.html")));
    m_nws->serve(hanging, Response{200, kNoAlerts, {}, Response::Fault::Silent});
    *m_clock = m_clock->addSecs(10 * 60);

    ServerOptions options;
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&live);
    QVERIFY(server.listen());
    QStringList done;  // the clients, in the order their answers ended
    QHash<QString, QByteArray> replies;
    std::list<QTcpSocket> clients;
    QObject hooks;  // of the clients' connections, gone before the clients are
    const auto ask = [&](const QString &name, const QByteArray &request) {
        QTcpSocket &client = clients.emplace_back();
        connect(&client, &QTcpSocket::readyRead, &hooks,
                [&replies, &client, name] { replies[name] += client.readAll(); });
        connect(&client, &QTcpSocket::disconnected, &hooks, [&done, &replies, &client, name] {
            replies[name] += client.readAll();
            done << name;
        });
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        client.write(request);
        return &client;
    };
    QTcpSocket *stalled = ask(QStringLiteral("stalled"),
                              held ? QByteArray("GET /iwin/WA/allwarnings.html\r\n\r\n")
                                   : QByteArray("GET /iwin/WA/allwarnings.html HTTP/1.0\r\n\r\n"));
    QSignalSpy stalledRead(stalled, &QTcpSocket::readyRead);
    QTRY_COMPARE(m_nws->requestsFor(hanging).size(), held ? 2 : 1);
    ask(QStringLiteral("other state"), "GET /iwin/CO/allwarnings.html\r\n\r\n");
    ask(QStringLiteral("picture"), "GET /satellite/sat_vis_east.gif\r\n\r\n");

    QTRY_COMPARE(done.size(), 2);
    QVERIFY2(!done.contains(u"stalled"), qPrintable(done.join(u", ")));
    QCOMPARE(stalledRead.count(), 0);
    QVERIFY2(replies[QStringLiteral("other state")].contains(
                 "Warnings for Colorado are not currently available."),
             replies[QStringLiteral("other state")].constData());
    QVERIFY(replies[QStringLiteral("picture")].startsWith("GIF89a"));

    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 20000);
    QCOMPARE(done.last(), QStringLiteral("stalled"));
    const QByteArray answer = replies[QStringLiteral("stalled")];
    if (held) {
        QVERIFY2(answer.contains("<P>This copy is 10 minutes old, fetched at "),
                 answer.constData());
        QVERIFY(answer.contains("not currently available"));
    } else {
        QVERIFY2(answer.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), answer.constData());
        QVERIFY(answer.contains("The warnings for Washington could not be retrieved."));
        QVERIFY(!answer.contains("not currently available"));
    }
    QVERIFY2(log.join(u'\n').contains(u"no whole answer within 3 s"), qPrintable(log.join(u'\n')));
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
