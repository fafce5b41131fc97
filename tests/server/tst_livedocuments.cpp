// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <optional>
#include <vector>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "live/alertspage.h"
#include "live/livedocuments.h"
#include "serving/nimbrelserver.h"
#include "testupstream.h"

namespace {

// Runs LiveDocuments against two local upstream servers and, in some tests, behind a real
// NimbrelServer on a local port. Page requests go from the server to a page maker, from there to
// the cache and on to the upstream, and the answer returns by callbacks, so the tests keep the
// event loop running while they wait. The upstreams record what they were asked, which shows how
// many requests were really made. Other tests check request specs, path matching and what reaches
// log and journal.
const QByteArray kAlerts = "{\"type\": \"FeatureCollection\", \"features\": []}";

LiveSettings settingsFor(const TestUpstream &awc, const TestUpstream &nws)
{
    LiveSettings settings;
    settings.awcBase = awc.url();
    // The extra path shows whether request addresses are built below the root or replace it.
    settings.nwsBase = nws.url(QStringLiteral("/nws"));
    settings.upstream.contact = QStringLiteral("tests@example.org");
    settings.upstream.limits = {0, 1};  // no limit
    return settings;
}

// A warnings page that shows what the cache gave, as a converter would turn it into one.
void warningsMaker(LiveDocuments &live, const QString &state, const QDateTime &, QObject *context,
                   const LiveDocuments::PageDone &done)
{
    // Nothing is returned here: done is called when the cache has a result. A result without a
    // copy still yields a page, so the client gets an answer when the upstream fails.
    live.cache().get(live.alerts(state), context, [done](const CacheResult &result) {
        done(result.hasCopy() ? "<PRE>\n" + result.body + "\n</PRE>\n"
                              : QByteArray("<PRE>\nnot retrieved\n</PRE>\n"));
    });
}

}  // namespace

class TestLiveDocuments : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void fetchSpecs();
    void metarBatches();
    void serves_data();
    void serves();
    void hundredClientsOneRequest();
    void upstreamLogged();
    void journalOncePerChange();

private:
    std::unique_ptr<TestUpstream> m_awc;
    std::unique_ptr<TestUpstream> m_nws;
};

// Runs before every test and data row, so served replies and recorded requests don't carry over
// from one to the next.
void TestLiveDocuments::init()
{
    m_awc = std::make_unique<TestUpstream>();
    m_nws = std::make_unique<TestUpstream>();
    QVERIFY(m_awc->start());
    QVERIFY(m_nws->start());
}

// The requests are the ones the services answer: the NWS root's path is kept, points have
// four decimals, and a forecast is fetched from the NWS root whatever host its URL names and
// asked again after a 500, as the service advises; of alerts and METARs only what the pages
// read is kept.
void TestLiveDocuments::fetchSpecs()
{
    LiveDocuments live(settingsFor(*m_awc, *m_nws));
    const FetchSpec alerts = live.alerts(QStringLiteral("WA"));
    QCOMPARE(alerts.key, QStringLiteral("alerts/WA"));
    QCOMPARE(alerts.kind, DocumentKind::Warnings);
    QCOMPARE(alerts.url, m_nws->url(QStringLiteral("/nws/alerts/active?area=WA")));
    QCOMPARE(alerts.accept, QByteArray("application/geo+json"));
    QVERIFY(alerts.compact);
    // No retries by default; the forecast further down is the one that asks for two.
    QCOMPARE(alerts.retries, 0);

    const FetchSpec metars =
        live.metars(QStringLiteral("hourly/MA"), {QStringLiteral("KBOS"), QStringLiteral("KORH")});
    QCOMPARE(metars.key, QStringLiteral("hourly/MA"));
    QCOMPARE(metars.kind, DocumentKind::Observations);
    QCOMPARE(metars.url, m_awc->url(QStringLiteral("/api/data/metar?ids=KBOS,KORH&format=json")));
    QVERIFY(metars.compact);

    // 39.73921 becomes 39.7392 and -104.99031 becomes -104.9903. Nearby positions that round alike
    // share a key, and so a cached document.
    const FetchSpec point = live.point(39.73921, -104.99031);
    QCOMPARE(point.key, QStringLiteral("points/39.7392,-104.9903"));
    QCOMPARE(point.kind, DocumentKind::Point);
    QCOMPARE(point.url, m_nws->url(QStringLiteral("/nws/points/39.7392,-104.9903")));
    // Trailing zeros are dropped: 40.5 stays 40.5 and -105 has no decimal point.
    QCOMPARE(live.point(40.5, -105).key, QStringLiteral("points/40.5,-105"));
    QCOMPARE(live.point(-14.27, 170.7).key, QStringLiteral("points/-14.27,170.7"));

    // Of the given URL just the path is used. It is appended to the configured root and also forms
    // the cache key.
    const FetchSpec forecast = live.forecast(
        QUrl(QStringLiteral("https://api.weather.test/gridpoints/BOU/62,60/forecast")));
    QCOMPARE(forecast.kind, DocumentKind::Forecast);
    QCOMPARE(forecast.key, QStringLiteral("forecast/gridpoints/BOU/62,60/forecast"));
    QCOMPARE(forecast.url, m_nws->url(QStringLiteral("/nws/gridpoints/BOU/62,60/forecast")));
    QCOMPARE(forecast.accept, QByteArray("application/geo+json"));
    QCOMPARE(forecast.retries, 2);
    QCOMPARE(point.retries, 0);

    // The top level must be an array or an object. null and 12 are valid JSON but are turned down
    // as well, as are an unfinished object and one with text after it.
    QVERIFY(LiveDocuments::isJson("[]"));
    QVERIFY(LiveDocuments::isJson(kAlerts));
    for (const QByteArray &junk :
         {QByteArray(), QByteArray("null"), QByteArray("12"), QByteArray("{\"a\": "),
          QByteArray("<html>502 Bad Gateway</html>"), QByteArray("{}x")})
        QVERIFY2(!LiveDocuments::isJson(junk), junk.constData());
}

void TestLiveDocuments::metarBatches()
{
    QStringList ids;
    // Ids run from K000 to K400, one more than a batch holds.
    for (int i = 0; i < 401; ++i)
        ids << QStringLiteral("K%1").arg(i, 3, 10, QChar(u'0'));
    const QList<QStringList> batches = LiveDocuments::metarBatches(ids);
    QCOMPARE(batches.size(), 2);
    QCOMPARE(batches.at(0).size(), 400);
    // The order is kept, so the id left over is the last one.
    QCOMPARE(batches.at(1), QStringList{QStringLiteral("K400")});
    // Exactly 400 ids must not leave an empty second batch, and no ids give no batch at all.
    QCOMPARE(LiveDocuments::metarBatches(ids.mid(0, 400)).size(), 1);
    QVERIFY(LiveDocuments::metarBatches({}).isEmpty());
}

void TestLiveDocuments::serves_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("served");
    QTest::newRow("warnings") << "/iwin/WA/allwarnings.html" << true;
    // The path has the right form, but serves() only registers a maker for allwarnings.html.
    QTest::newRow("hourly, no maker") << "/iwin/WA/hourly.html" << false;
    // The state must be two capital letters directly above the page name; the next rows vary
    // length and depth.
    QTest::newRow("lower case state") << "/iwin/wa/allwarnings.html" << false;
    QTest::newRow("three letters") << "/iwin/WAS/allwarnings.html" << false;
    QTest::newRow("below") << "/iwin/WA/x/allwarnings.html" << false;
    QTest::newRow("image") << "/satellite/sat_ir_west.gif" << false;
    QTest::newRow("index") << "/" << false;
}

void TestLiveDocuments::serves()
{
    QFETCH(QString, path);
    QFETCH(bool, served);
    LiveDocuments live(settingsFor(*m_awc, *m_nws));
    // No page is offered until a maker has been set.
    QVERIFY(!live.hasPages());
    live.setPage(QStringLiteral("allwarnings.html"), warningsMaker);
    QVERIFY(live.hasPages());
    QCOMPARE(live.serves(path), served);
}

// A hundred clients asking the server for one cold page cause one upstream request, and each
// gets the page; the pages the live documents do not make come from the store as before.
void TestLiveDocuments::hundredClientsOneRequest()
{
    TestUpstream::Response slow{200, kAlerts};
    // The delay holds the first fetch open while the other clients arrive, so they have to join it
    // rather than find a finished copy.
    slow.delayMs = 500;
    m_nws->serve("/nws/alerts/active?area=CO", slow);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LiveSettings settings = settingsFor(*m_awc, *m_nws);
    // A new folder makes sure that the cache starts cold.
    settings.cache.folder = folder.path();
    LiveDocuments live(settings);
    live.setPage(QStringLiteral("allwarnings.html"), warningsMaker);
    ServerOptions options;
    // Port 0 lets the system choose a free port, which server.port() then reports.
    options.port = 0;
    NimbrelServer server(options);
    server.setSource(&live);
    QVERIFY(server.listen());

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> replies(100);
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        // Written before the connection is up; the socket buffers the request and sends it once
        // connected.
        clients.back()->write("GET /iwin/CO/allwarnings.html\r\n\r\n");
    }
    // The server closes the connection after its reply, so that close marks the end. Each pass
    // reads every socket, including those after one that is still open, and gathers the pieces by
    // client.
    const auto allClosed = [&] {
        bool all = true;
        for (size_t i = 0; i < clients.size(); ++i) {
            replies[i] += clients[i]->readAll();
            all = all && clients[i]->state() == QAbstractSocket::UnconnectedState;
        }
        return all;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allClosed(), 30000);
    // The cache keeps what the page reads of the reply.
    const QByteArray page = "<PRE>\n" + compactAlerts(kAlerts) + "\n</PRE>\n";
    for (const QByteArray &reply : replies)
        QCOMPARE(reply, page);
    // The real point of the test: a hundred replies from a single upstream request.
    QCOMPARE(m_nws->requests.size(), 1);
    QCOMPARE(m_nws->requests.at(0).headers.value("user-agent"),
             QByteArray("nimbrel-server/" NIMBREL_VERSION " (tests@example.org)"));

    // hourly.html has no maker here, so the server falls back to its store and the upstream count
    // must stay at one.
    QTcpSocket sample;
    sample.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    sample.write("GET /iwin/CO/hourly.html\r\n\r\n");
    QByteArray reply;
    // The comma expression collects what has arrived on each poll, then tests whether the server
    // has closed.
    QTRY_VERIFY((reply += sample.readAll(), sample.state() == QAbstractSocket::UnconnectedState));
    QVERIFY2(reply.contains("DENVER"), reply.constData());
    QCOMPARE(m_nws->requests.size(), 1);
}

// A refusing upstream is written to the server's log among the request lines.
void TestLiveDocuments::upstreamLogged()
{
    // 429 makes the client back off, and with an empty cache the page says that nothing was
    // retrieved.
    m_nws->serve("/nws/alerts/active?area=OK", {429, "{}"});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    LiveDocuments live(settingsFor(*m_awc, *m_nws));
    live.setPage(QStringLiteral("allwarnings.html"), warningsMaker);
    ServerOptions options;
    options.port = 0;
    options.logFile = folder.filePath(QStringLiteral("requests.log"));
    NimbrelServer server(options);
    server.setSource(&live);
    // Joins the two logs: lines from the live documents go through the server's own log function
    // into the same file.
    live.setLog([&server](const QString &line) { server.log(line.toUtf8()); });
    QVERIFY(server.listen());

    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    client.write("GET /iwin/OK/allwarnings.html\r\n\r\n");
    QByteArray reply;
    QTRY_VERIFY((reply += client.readAll(), client.state() == QAbstractSocket::UnconnectedState));
    QCOMPARE(reply, QByteArray("<PRE>\nnot retrieved\n</PRE>\n"));
    QFile log(options.logFile);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The request line must come first and the refusal it caused after it. value() gives an empty
    // line where one is missing, so a short log fails the check instead of stopping the program.
    const QList<QByteArray> lines = log.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("GET /iwin/OK/allwarnings.html"));
    QVERIFY2(lines.value(1).contains("429") && lines.value(1).contains("backing off"),
             lines.value(1).constData());

    // What a page maker finds amiss goes to the same log.
    live.log(QStringLiteral("the observation of KXYZ is not shown"));
    // The file was read to its end above, so it has to be rewound to see the new line.
    QVERIFY(log.seek(0));
    QVERIFY(log.readAll().contains("the observation of KXYZ is not shown\n"));
}

// The journal hears of each change of state once, not of each request: the host left alone,
// the document failing, then both answering again, whatever was asked in between.
void TestLiveDocuments::journalOncePerChange()
{
    const QByteArray alerts = "/nws/alerts/active?area=OK";
    m_nws->serve(alerts, {429, R"({"title": "Too Many Requests", "status": 429})"});
    LiveSettings settings = settingsFor(*m_awc, *m_nws);
    // Short enough to wait out three times in one test.
    settings.upstream.backoffStartMs = 200;
    settings.cache.retrySeconds = 0;  // every request fetches again
    LiveDocuments live(settings);
    QStringList journal;
    QStringList log;
    live.setJournal([&journal](const QString &line) { journal << line; });
    live.setLog([&log](const QString &line) { log << line; });
    // True if a result came within 20 seconds and holds no copy. The wait runs the event loop,
    // which the callback needs, and got stays alive until it is over.
    const auto ask = [&] {
        std::optional<CacheResult> got;
        live.cache().fetch(live.alerts(QStringLiteral("OK")),
                           [&got](const CacheResult &result) { got = result; });
        return QTest::qWaitFor([&] { return got.has_value(); }, 20000) && !got->hasCopy();
    };
    const QUrl url = live.alerts(QStringLiteral("OK")).url;
    // Waiting out the backoff matters: a request made during it would not reach the upstream, and
    // the count of three below would fall short.
    for (int i = 0; i < 3; ++i) {
        // Asked again once the backoff is over, and refused again.
        QTRY_VERIFY_WITH_TIMEOUT(!live.client().backingOff(url), 5000);
        QVERIFY(ask());
    }
    QCOMPARE(m_nws->requestsFor(alerts).size(), 3);
    const QString host = m_nws->url().toString();
    // The journal names the document's address without its query, so the expected text has no
    // ?area=OK.
    const QString where = m_nws->url(QStringLiteral("/nws/alerts/active")).toString();
    // Three refusals leave two lines, one for the host and one for the document.
    QCOMPARE(journal,
             QStringList({QStringLiteral("upstream %1 is left alone after a failure (answered 429 "
                                         "Status): no requests to it for 200 ms")
                              .arg(host),
                          QStringLiteral("alerts/OK (%1) could not be fetched: answered 429 "
                                         "Status; no copy is held")
                              .arg(where)}));
    // Said each time in the detailed log.
    QCOMPARE(log.filter(QStringLiteral("backing off")).size(), 3);

    // Replaces the refusal for the same address, so the next request succeeds.
    m_nws->serve(alerts, {200, kAlerts});
    QTRY_VERIFY_WITH_TIMEOUT(!live.client().backingOff(url), 5000);
    QVERIFY(!ask());
    // Recovery is told at both levels too, host first and then document.
    QCOMPARE(journal.mid(2),
             QStringList({QStringLiteral("upstream %1 answers again").arg(host),
                          QStringLiteral("alerts/OK (%1) is fetched again").arg(where)}));
    QVERIFY(!ask());
    // A second success changes no state and adds nothing: two lines for failing and two for
    // recovery remain.
    QCOMPARE(journal.size(), 4);
}

QTEST_GUILESS_MAIN(TestLiveDocuments)
#include "tst_livedocuments.moc"
