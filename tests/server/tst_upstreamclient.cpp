// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "live/upstreamclient.h"
#include "testcertificate.h"
#include "testupstream.h"

namespace {

using Fault = TestUpstream::Response::Fault;

// Collects the one reply of a request.
struct Outcome {
    std::optional<UpstreamReply> reply;
    UpstreamClient::Callback callback()
    {
        return [this](const UpstreamReply &r) { reply = r; };
    }
};

UpstreamOptions quick()
{
    UpstreamOptions options;
    options.contact = QStringLiteral("tests@example.org");
    options.hostIntervalMs = 0;
    options.timeoutMs = 5000;
    return options;
}

QUrl refusingUrl()
{
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    const quint16 port = gone.serverPort();
    gone.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/alerts/active?area=WA").arg(port));
}

}  // namespace

class TestUpstreamClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tlsBackendLoads();
    void userAgent();
    void requestHeaders();
    void redirects();
    void faults_data();
    void faults();
    void rateLimitPerHost();
    void urgentRequestsGoFirst();
    void backoff_data();
    void backoff();
    void backoffDoublesAndResets();
    void caFile();
    void tls();

private:
    QTemporaryDir m_tmp;
    QString m_keyFile;
    QString m_certFile;
    QString m_noTls;  // why the TLS test cannot run, if it cannot
};

void TestUpstreamClient::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // A certificate of its own for the test upstream, valid for its loopback address only.
    const TestCertificate made = makeTestCertificate(m_tmp.path(), QStringLiteral("upstream"));
    m_keyFile = made.keyFile;
    m_certFile = made.certFile;
    m_noTls = made.error;
}

// The gateway fetches over HTTPS: the OpenSSL backend must be installed and load.
void TestUpstreamClient::tlsBackendLoads()
{
    QVERIFY2(UpstreamClient::tlsAvailable(), "Qt's TLS backend does not load");
    QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
}

void TestUpstreamClient::userAgent()
{
    QCOMPARE(UpstreamClient::userAgent(QStringLiteral("ops@example.org")),
             QByteArray("nimbrel-server/" NIMBREL_VERSION " (ops@example.org)"));
    QCOMPARE(UpstreamClient::userAgent(QString()), QByteArray("nimbrel-server/" NIMBREL_VERSION));
    // A contact cannot end the header early.
    QCOMPARE(UpstreamClient::userAgent(QStringLiteral("a\r\nX-Evil: 1")),
             QByteArray("nimbrel-server/" NIMBREL_VERSION " (a X-Evil: 1)"));
}

void TestUpstreamClient::requestHeaders()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    upstream.serve("/alerts/active?area=WA", {200,
                                              "{\"features\": []}",
                                              {{"Last-Modified", "Tue, 22 Dec 2026 10:00:00 GMT"},
                                               {"ETag", "\"abc\""},
                                               {"Cache-Control", "public, max-age=600"},
                                               {"Expires", "Tue, 22 Dec 2026 10:10:00 GMT"}}});
    UpstreamClient client(quick());

    Outcome plain;
    UpstreamRequest request{
        upstream.url(QStringLiteral("/alerts/active?area=WA")), "application/geo+json", {}, {}};
    client.get(request, plain.callback());
    QTRY_VERIFY(plain.reply);
    QVERIFY2(plain.reply->ok, qPrintable(plain.reply->error));
    QCOMPARE(plain.reply->status, 200);
    QCOMPARE(plain.reply->body, QByteArray("{\"features\": []}"));
    QCOMPARE(plain.reply->lastModified, QByteArray("Tue, 22 Dec 2026 10:00:00 GMT"));
    QCOMPARE(plain.reply->etag, QByteArray("\"abc\""));
    QCOMPARE(plain.reply->maxAgeSeconds, 600);
    QCOMPARE(plain.reply->expires, QDateTime(QDate(2026, 12, 22), QTime(10, 10), Qt::UTC));
    const TestUpstream::Request &first = upstream.requests.at(0);
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.headers.value("user-agent"),
             QByteArray("nimbrel-server/" NIMBREL_VERSION " (tests@example.org)"));
    QCOMPARE(first.headers.value("accept"), QByteArray("application/geo+json"));
    QVERIFY(!first.headers.contains("if-none-match"));
    QVERIFY(!first.headers.contains("if-modified-since"));

    upstream.serve("/alerts/active?area=WA",
                   TestUpstream::Response{304, {}, {{"ETag", "\"abc\""}}});
    Outcome conditional;
    request.ifModifiedSince = plain.reply->lastModified;
    request.ifNoneMatch = plain.reply->etag;
    client.get(request, conditional.callback());
    QTRY_VERIFY(conditional.reply);
    QVERIFY(conditional.reply->ok);
    QVERIFY(conditional.reply->notModified);
    QCOMPARE(upstream.requests.at(1).headers.value("if-none-match"), QByteArray("\"abc\""));
    QCOMPARE(upstream.requests.at(1).headers.value("if-modified-since"),
             QByteArray("Tue, 22 Dec 2026 10:00:00 GMT"));
}

void TestUpstreamClient::redirects()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    // Over-precise points are sent on to the rounded one.
    upstream.serve("/points/39.73921,-104.99031",
                   {301, {}, {{"Location", "/points/39.7392,-104.9903"}}});
    upstream.serve("/points/39.7392,-104.9903", {200, "{\"properties\": {}}"});
    upstream.serve("/loop", {302, {}, {{"Location", "/loop"}}});
    upstream.serve("/elsewhere", {301, {}, {{"Location", "ftp://127.0.0.1/x"}}});
    UpstreamClient client(quick());

    Outcome point;
    client.get({upstream.url(QStringLiteral("/points/39.73921,-104.99031"))}, point.callback());
    QTRY_VERIFY(point.reply);
    QVERIFY2(point.reply->ok, qPrintable(point.reply->error));
    QCOMPARE(point.reply->body, QByteArray("{\"properties\": {}}"));
    QCOMPARE(point.reply->url, upstream.url(QStringLiteral("/points/39.7392,-104.9903")));
    QCOMPARE(upstream.requests.size(), 2);
    QCOMPARE(upstream.requests.at(1).headers.value("user-agent"),
             upstream.requests.at(0).headers.value("user-agent"));

    Outcome loop;
    client.get({upstream.url(QStringLiteral("/loop"))}, loop.callback());
    QTRY_VERIFY(loop.reply);
    QVERIFY(!loop.reply->ok);
    QVERIFY2(loop.reply->error.contains(u"redirects"), qPrintable(loop.reply->error));
    QCOMPARE(upstream.requestsFor("/loop").size(), 6);

    Outcome elsewhere;
    client.get({upstream.url(QStringLiteral("/elsewhere"))}, elsewhere.callback());
    QTRY_VERIFY(elsewhere.reply);
    QVERIFY(!elsewhere.reply->ok);
}

void TestUpstreamClient::faults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("sendLength");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("refused") << 200 << int(Fault::None) << qint64(10) << true << true << "";
    QTest::newRow("timeout") << 200 << int(Fault::Silent) << qint64(10) << true << false
                             << "within";
    QTest::newRow("500") << 500 << int(Fault::None) << qint64(10) << true << false << "500";
    QTest::newRow("404") << 404 << int(Fault::None) << qint64(10) << true << false << "404";
    QTest::newRow("junk") << 200 << int(Fault::Junk) << qint64(10) << true << false << "";
    QTest::newRow("truncated") << 200 << int(Fault::Truncated) << qint64(5000) << true << false
                               << "cut short";
    QTest::newRow("20 MiB") << 200 << int(Fault::None) << qint64(20 << 20) << true << false
                            << "larger";
    QTest::newRow("20 MiB, no length")
        << 200 << int(Fault::None) << qint64(20 << 20) << false << false << "larger";
}

// Each fault is a failure with a reason, and the next request to the same host is served.
void TestUpstreamClient::faults()
{
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, sendLength);
    QFETCH(bool, refuse);
    QFETCH(QString, errorPart);

    TestUpstream upstream;
    QVERIFY(upstream.start());
    TestUpstream::Response response;
    response.status = status;
    response.fault = Fault(fault);
    response.body = QByteArray(bodyBytes, 'x');
    response.sendLength = sendLength;
    upstream.serve("/bad", response);
    upstream.serve("/good", {200, "[]"});
    UpstreamOptions options = quick();
    options.timeoutMs = 500;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });

    Outcome bad;
    const QUrl url = refuse ? refusingUrl() : upstream.url(QStringLiteral("/bad"));
    client.get({url}, bad.callback());
    QTRY_VERIFY_WITH_TIMEOUT(bad.reply, 20000);
    QVERIFY(!bad.reply->ok);
    QVERIFY(bad.reply->body.isEmpty());
    QVERIFY(!bad.reply->error.isEmpty());
    QVERIFY2(bad.reply->error.contains(errorPart), qPrintable(bad.reply->error));
    QVERIFY2(log.join(u'\n').contains(url.toString()), qPrintable(log.join(u'\n')));

    if (status >= 500)
        return;  // that host is being left alone now: see backoff()
    Outcome good;
    client.get({upstream.url(QStringLiteral("/good"))}, good.callback());
    QTRY_VERIFY(good.reply);
    QVERIFY2(good.reply->ok, qPrintable(good.reply->error));
    QCOMPARE(good.reply->body, QByteArray("[]"));
}

// Requests to one host start at least the interval apart; another host is not held up.
void TestUpstreamClient::rateLimitPerHost()
{
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(awc.start());
    QVERIFY(nws.start());
    awc.serve("/api/data/metar?ids=KBOS&format=json", {200, "[]"});
    awc.serve("/api/data/metar?ids=KDEN&format=json", {200, "[]"});
    nws.serve("/alerts/active?area=MA", {200, "{\"features\": []}"});
    UpstreamOptions options = quick();
    options.hostIntervalMs = 1000;
    UpstreamClient client(options);

    Outcome first, second, other;
    client.get({awc.url(QStringLiteral("/api/data/metar?ids=KBOS&format=json"))}, first.callback());
    client.get({awc.url(QStringLiteral("/api/data/metar?ids=KDEN&format=json"))},
               second.callback());
    client.get({nws.url(QStringLiteral("/alerts/active?area=MA"))}, other.callback());
    QTRY_VERIFY(other.reply && first.reply && second.reply);
    QVERIFY(other.reply->ok);
    QVERIFY(first.reply->ok);
    QVERIFY(second.reply->ok);
    QCOMPARE(awc.requests.size(), 2);
    QCOMPARE(nws.requests.size(), 1);
    const qint64 gap = awc.requests.at(1).arrivedMs - awc.requests.at(0).arrivedMs;
    QVERIFY2(gap >= 800, qPrintable(QString::number(gap)));
    // The other host was asked while the second request to the first waited its turn.
    QVERIFY(nws.requests.at(0).arrivedMs < awc.requests.at(1).arrivedMs);
}

// Warnings waiting behind a cold fill of forecasts would reach no client in time: an urgent
// request passes the ordinary ones that wait, but not the urgent ones before it.
void TestUpstreamClient::urgentRequestsGoFirst()
{
    TestUpstream nws;
    QVERIFY(nws.start());
    nws.serveOthers([](const TestUpstream::Request &) {
        return TestUpstream::Response{200, "{}"};
    });
    UpstreamOptions options = quick();
    options.hostIntervalMs = 150;
    UpstreamClient client(options);
    std::vector<Outcome> outcomes(5);
    const auto ask = [&](const char *path, bool urgent, Outcome &outcome) {
        UpstreamRequest request{nws.url(QString::fromLatin1(path))};
        request.urgent = urgent;
        client.get(request, outcome.callback());
    };
    ask("/gridpoints/1", false, outcomes[0]);
    ask("/gridpoints/2", false, outcomes[1]);
    ask("/gridpoints/3", false, outcomes[2]);
    ask("/alerts/active?area=WA", true, outcomes[3]);
    ask("/alerts/active?area=OR", true, outcomes[4]);
    QTRY_VERIFY(std::all_of(outcomes.cbegin(), outcomes.cend(),
                            [](const Outcome &o) { return o.reply && o.reply->ok; }));
    QList<QByteArray> order;
    for (const TestUpstream::Request &r : nws.requests)
        order << r.target;
    QCOMPARE(order,
             (QList<QByteArray>{"/gridpoints/1", "/alerts/active?area=WA", "/alerts/active?area=OR",
                                "/gridpoints/2", "/gridpoints/3"}));
}

void TestUpstreamClient::backoff_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("backsOff");
    QTest::newRow("403") << 403 << true;
    QTest::newRow("429") << 429 << true;
    QTest::newRow("500") << 500 << true;
    QTest::newRow("503") << 503 << true;
    QTest::newRow("404") << 404 << false;
    QTest::newRow("400") << 400 << false;
}

// A refusal leaves that host alone for a while (what is asked meanwhile fails at once, without
// a request), says so in the log, and does not touch other hosts.
void TestUpstreamClient::backoff()
{
    QFETCH(int, status);
    QFETCH(bool, backsOff);

    TestUpstream upstream;
    TestUpstream other;
    QVERIFY(upstream.start());
    QVERIFY(other.start());
    upstream.serve("/alerts/active?area=CO", {status, "{\"title\": \"no\"}"});
    upstream.serve("/alerts/active?area=WA", {200, "{\"features\": []}"});
    other.serve("/api/data/metar?ids=KDEN&format=json", {200, "[]"});
    UpstreamOptions options = quick();
    options.backoffStartMs = 60000;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });

    Outcome refused;
    client.get({upstream.url(QStringLiteral("/alerts/active?area=CO"))}, refused.callback());
    QTRY_VERIFY(refused.reply);
    QVERIFY(!refused.reply->ok);
    QCOMPARE(refused.reply->status, status);
    QCOMPARE(log.join(u'\n').contains(u"backing off"), backsOff);

    Outcome next;
    client.get({upstream.url(QStringLiteral("/alerts/active?area=WA"))}, next.callback());
    Outcome elsewhere;
    client.get({other.url(QStringLiteral("/api/data/metar?ids=KDEN&format=json"))},
               elsewhere.callback());
    QTRY_VERIFY(next.reply && elsewhere.reply);
    QCOMPARE(next.reply->ok, !backsOff);
    QCOMPARE(upstream.requests.size(), backsOff ? 1 : 2);
    QVERIFY(elsewhere.reply->ok);
}

void TestUpstreamClient::backoffDoublesAndResets()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    int status = 429;
    upstream.serve("/alerts/active?area=OK", [&status](const TestUpstream::Request &) {
        return TestUpstream::Response{status, "{}"};
    });
    UpstreamOptions options = quick();
    options.backoffStartMs = 200;
    options.backoffMaxMs = 400;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });
    const UpstreamRequest request{upstream.url(QStringLiteral("/alerts/active?area=OK"))};

    // Asks again and again (each refused at once while the host is left alone) until the
    // upstream has been asked n times in all, and gives the last reply.
    const auto askUntil = [&](int n) {
        std::optional<UpstreamReply> last;
        auto pending = std::make_shared<Outcome>();
        // Held by the callback too, which may come after a failed wait.
        const auto ask = [&] {
            client.get(request, [p = pending](const UpstreamReply &r) { p->reply = r; });
        };
        ask();
        const bool reached = QTest::qWaitFor(
            [&] {
                if (!pending->reply)
                    return false;
                last = pending->reply;
                if (upstream.requests.size() >= n)
                    return true;
                pending = std::make_shared<Outcome>();
                ask();
                return false;
            },
            5000);
        return reached ? last : std::nullopt;
    };
    QVERIFY(askUntil(1));
    QVERIFY2(log.last().contains(u"for 200 ms"), qPrintable(log.last()));
    QVERIFY(askUntil(2));
    QVERIFY2(log.last().contains(u"for 400 ms"), qPrintable(log.last()));
    QVERIFY(askUntil(3));
    QVERIFY2(log.last().contains(u"for 400 ms"), qPrintable(log.last()));  // the limit

    status = 503;
    QVERIFY(askUntil(4));
    QVERIFY2(log.last().contains(u"503") && log.last().contains(u"for 400 ms"),
             qPrintable(log.last()));
    status = 200;
    const std::optional<UpstreamReply> served = askUntil(5);
    QVERIFY(served && served->ok);
    QVERIFY2(log.last().contains(u"answers again"), qPrintable(log.last()));
    status = 500;
    QVERIFY(askUntil(6));
    QVERIFY2(log.last().contains(u"for 200 ms"), qPrintable(log.last()));
}

void TestUpstreamClient::caFile()
{
    QList<QSslCertificate> certificates;
    QString error;
    QVERIFY(!UpstreamClient::loadCaFile(m_tmp.filePath(QStringLiteral("missing.pem")), certificates,
                                        error));
    QVERIFY2(error.contains(u"missing.pem"), qPrintable(error));

    QFile junk(m_tmp.filePath(QStringLiteral("junk.pem")));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    junk.close();
    error.clear();
    QVERIFY(!UpstreamClient::loadCaFile(junk.fileName(), certificates, error));
    QVERIFY2(error.contains(u"no certificate"), qPrintable(error));
    QVERIFY(!UpstreamClient::loadCaFile(m_tmp.path(), certificates, error));
    QVERIFY(certificates.isEmpty());

    if (!m_noTls.isEmpty())
        QSKIP(qPrintable(m_noTls));
    QVERIFY(UpstreamClient::loadCaFile(m_certFile, certificates, error));
    QCOMPARE(certificates.size(), 1);
}

void TestUpstreamClient::tls()
{
    if (!m_noTls.isEmpty())
        QSKIP(qPrintable(m_noTls));
    QFile keyFile(m_keyFile);
    QVERIFY(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    QVERIFY(!key.isNull());
    QList<QSslCertificate> ca;
    QString error;
    QVERIFY2(UpstreamClient::loadCaFile(m_certFile, ca, error), qPrintable(error));

    TestUpstream upstream;
    upstream.useTls(key, ca.first());
    QVERIFY(upstream.start());
    upstream.serve("/alerts/active?area=HI", {200, "{\"features\": []}"});
    const UpstreamRequest request{upstream.url(QStringLiteral("/alerts/active?area=HI")),
                                  "application/geo+json"};
    QCOMPARE(request.url.scheme(), QStringLiteral("https"));

    UpstreamClient untrusting(quick());
    Outcome refused;
    untrusting.get(request, refused.callback());
    QTRY_VERIFY(refused.reply);
    QVERIFY(!refused.reply->ok);
    QVERIFY2(refused.reply->error.contains(u"SSL"), qPrintable(refused.reply->error));
    QVERIFY(refused.reply->body.isEmpty());
    QVERIFY(upstream.requests.isEmpty());

    UpstreamOptions options = quick();
    options.caCertificates = ca;
    UpstreamClient trusting(options);
    Outcome served;
    trusting.get(request, served.callback());
    QTRY_VERIFY(served.reply);
    QVERIFY2(served.reply->ok, qPrintable(served.reply->error));
    QCOMPARE(served.reply->body, QByteArray("{\"features\": []}"));
    QCOMPARE(upstream.requests.size(), 1);
    QCOMPARE(upstream.requests.at(0).headers.value("accept"), QByteArray("application/geo+json"));
}

QTEST_GUILESS_MAIN(TestUpstreamClient)
#include "tst_upstreamclient.moc"
