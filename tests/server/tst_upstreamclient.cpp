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

#include "testcertificate.h"
#include "testupstream.h"
#include "upstream/upstreamclient.h"
#include "upstreamoutcome.h"

namespace {

using Fault = TestUpstream::Response::Fault;

// Makes a URL whose connection is refused: listening on port 0 lets the system choose a free port,
// and once the server is closed nothing answers there.
QUrl refusingUrl()
{
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), since serverPort() is 0 for a server that is not listening.
    const quint16 port = gone.serverPort();
    gone.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/alerts/active?area=WA").arg(port));
}

}  // namespace

// Runs UpstreamClient against test servers on the loopback address and checks both ends: the reply
// the caller gets and the requests the server recorded. get() returns before the reply is there;
// the callback of an Outcome fills in its reply while QTRY_VERIFY runs the event loop, so the
// Outcome has to live until then.
class TestUpstreamClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tlsBackendLoads();
    void userAgent();
    void requestHeaders();
    void redirects();
    void redirectsElsewhere_data();
    void redirectsElsewhere();
    void noCookies();
    void faults_data();
    void faults();
    void caFile();
    void tls();

private:
    // Holds the certificate, the key and the junk file, and is deleted with this object, so the
    // files last for all the tests.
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
    // A certificate that could not be made does not fail the run here: the reason is kept, and the
    // tests that need the files skip with it while the others still run.
    m_noTls = made.error;
}

// The gateway fetches over HTTPS: the OpenSSL backend must be installed and load.
void TestUpstreamClient::tlsBackendLoads()
{
    QVERIFY2(UpstreamClient::tlsAvailable(), "Qt's TLS backend does not load");
    // Qt can also have another TLS backend active, with which the first check might pass; this one
    // insists on OpenSSL.
    QCOMPARE(QSslSocket::activeBackend(), QStringLiteral("openssl"));
}

// The contact goes in parentheses after the version, and without a contact the parentheses go too.
// In the last case the line break becomes a single space, so the text after it stays inside this
// header's value and does not become a header of its own.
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
    // Nothing in this test sets a contact, so the one expected in the User-Agent below comes with
    // the options from quick().
    UpstreamClient client(quick());

    Outcome plain;
    // The two empty fields at the end are the validators, so the first request is unconditional.
    UpstreamRequest request{
        upstream.url(QStringLiteral("/alerts/active?area=WA")), "application/geo+json", {}, {}};
    client.get(request, plain.callback());
    QTRY_VERIFY(plain.reply);
    QVERIFY2(plain.reply->ok, qPrintable(plain.reply->error));
    QCOMPARE(plain.reply->status, 200);
    QCOMPARE(plain.reply->body, QByteArray("{\"features\": []}"));
    QCOMPARE(plain.reply->lastModified, QByteArray("Tue, 22 Dec 2026 10:00:00 GMT"));
    QCOMPARE(plain.reply->etag, QByteArray("\"abc\""));
    // The number is taken out of a header with several directives, "public, max-age=600".
    QCOMPARE(plain.reply->maxAgeSeconds, 600);
    QCOMPARE(plain.reply->expires, QDateTime(QDate(2026, 12, 22), QTime(10, 10), Qt::UTC));
    // A reference into the server's list of requests, used only before the next request is sent,
    // because appending to the list may move its elements. Header names are looked up in lower
    // case.
    const TestUpstream::Request &first = upstream.requests.at(0);
    QCOMPARE(first.method, QByteArray("GET"));
    QCOMPARE(first.headers.value("user-agent"),
             QByteArray("nimbrel-server/" NIMBREL_VERSION " (tests@example.org)"));
    QCOMPARE(first.headers.value("accept"), QByteArray("application/geo+json"));
    // Empty validators must leave the headers out altogether, not send them with empty values.
    QVERIFY(!first.headers.contains("if-none-match"));
    QVERIFY(!first.headers.contains("if-modified-since"));

    // Serving the same address again replaces the first answer, so the second request gets a 304.
    upstream.serve("/alerts/active?area=WA",
                   TestUpstream::Response{304, {}, {{"ETag", "\"abc\""}}});
    Outcome conditional;
    // The validators go back exactly as they were received, the ETag with its quotes; the server
    // compares them as text.
    request.ifModifiedSince = plain.reply->lastModified;
    request.ifNoneMatch = plain.reply->etag;
    client.get(request, conditional.callback());
    QTRY_VERIFY(conditional.reply);
    // A 304 is a success without new content: callers have to look at notModified before they use
    // the body.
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
    // Redirects to itself, so only a limit on the number of redirects can end it.
    upstream.serve("/loop", {302, {}, {{"Location", "/loop"}}});
    upstream.serve("/elsewhere", {301, {}, {{"Location", "ftp://127.0.0.1/x"}}});
    UpstreamClient client(quick());

    Outcome point;
    // The Location served for this address is a bare path, which has to be resolved against the
    // address that was asked.
    client.get({upstream.url(QStringLiteral("/points/39.73921,-104.99031"))}, point.callback());
    QTRY_VERIFY(point.reply);
    QVERIFY2(point.reply->ok, qPrintable(point.reply->error));
    QCOMPARE(point.reply->body, QByteArray("{\"properties\": {}}"));
    // The reply carries the address that finally answered, not the one that was asked for.
    QCOMPARE(point.reply->url, upstream.url(QStringLiteral("/points/39.7392,-104.9903")));
    QCOMPARE(upstream.requests.size(), 2);
    // The User-Agent must be sent with the redirected request as well, not just with the first.
    QCOMPARE(upstream.requests.at(1).headers.value("user-agent"),
             upstream.requests.at(0).headers.value("user-agent"));

    Outcome loop;
    client.get({upstream.url(QStringLiteral("/loop"))}, loop.callback());
    QTRY_VERIFY(loop.reply);
    QVERIFY(!loop.reply->ok);
    QVERIFY2(loop.reply->error.contains(u"redirects"), qPrintable(loop.reply->error));
    // The first request and five followed redirects make six; the next redirect is the failure. A
    // different limit in the client changes this number.
    QCOMPARE(upstream.requestsFor("/loop").size(), 6);

    Outcome elsewhere;
    client.get({upstream.url(QStringLiteral("/elsewhere"))}, elsewhere.callback());
    QTRY_VERIFY(elsewhere.reply);
    QVERIFY(!elsewhere.reply->ok);
}

void TestUpstreamClient::redirectsElsewhere_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("another port") << "port";
    QTest::newRow("another host name") << "name";
    QTest::newRow("another scheme") << "scheme";
}

// A redirect is followed only within the upstream that was named: a point or a forecast that
// sends the gateway elsewhere fails, and elsewhere is never asked.
void TestUpstreamClient::redirectsElsewhere()
{
    QFETCH(QString, where);
    TestUpstream upstream;
    TestUpstream other;
    QVERIFY(upstream.start());
    QVERIFY(other.start());
    // Both servers answer any address with a valid reply. A client that wrongly followed the
    // redirect would therefore succeed or leave a request behind, and the checks below would
    // notice.
    other.serveOthers([](const TestUpstream::Request &) {
        return TestUpstream::Response{200, "{\"properties\": {}}"};
    });
    upstream.serveOthers([](const TestUpstream::Request &) {
        return TestUpstream::Response{200, "{\"properties\": {}}"};
    });
    // The case "port" uses this target as it is: the second server, which differs from the first
    // in its port.
    QUrl target = other.url(QStringLiteral("/points/39.7392,-104.9903"));
    if (where == u"name") {
        target = upstream.url(QStringLiteral("/points/39.7392,-104.9903"));
        // Another name for the loopback address still counts as elsewhere: hosts are compared as
        // written, not by what they resolve to.
        target.setHost(QStringLiteral("localhost"));
    } else if (where == u"scheme") {
        target = upstream.url(QStringLiteral("/points/39.7392,-104.9903"));
        // Host and port stay the same and only the scheme differs. Following it would fail anyway,
        // as this server speaks plain HTTP, so it is the error text that shows the redirect was
        // refused and not tried.
        target.setScheme(QStringLiteral("https"));
    }
    upstream.serve("/points/39.73921,-104.99031", {301, {}, {{"Location", target.toEncoded()}}});
    UpstreamClient client(quick());
    Outcome point;
    client.get({upstream.url(QStringLiteral("/points/39.73921,-104.99031"))}, point.callback());
    QTRY_VERIFY(point.reply);
    QVERIFY(!point.reply->ok);
    QVERIFY2(point.reply->error.contains(u"redirect away") &&
                 point.reply->error.contains(u"not followed"),
             qPrintable(point.reply->error));
    // Just the request that was redirected. In the case "name" a followed redirect could reach
    // this same server and would show up here as a second request.
    QCOMPARE(upstream.requests.size(), 1);
    QVERIFY(other.requests.isEmpty());
}

// Replies full of cookies leave nothing behind: no request carries a Cookie header.
void TestUpstreamClient::noCookies()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    upstream.serveOthers([](const TestUpstream::Request &) {
        TestUpstream::Response response{200, "[]"};
        // Sixty cookies of a little over 100 bytes, valid for every path: a client that kept them
        // would send more than 6 KB of Cookie header with its next request.
        for (int i = 0; i < 60; ++i)
            response.headers.append(std::pair<QByteArray, QByteArray>(
                "Set-Cookie",
                "c" + QByteArray::number(i) + '=' + QByteArray(100, 'x') + "; Path=/"));
        return response;
    });
    UpstreamClient client(quick());
    // Each request waits for the reply before it, so cookies that were kept would show from the
    // second request on. The changing n makes every address different.
    for (int i = 0; i < 5; ++i) {
        Outcome outcome;
        client.get({upstream.url(QStringLiteral("/api/data/metar?ids=KBOS&n=%1").arg(i))},
                   outcome.callback());
        QTRY_VERIFY(outcome.reply);
        QVERIFY2(outcome.reply->ok, qPrintable(outcome.reply->error));
    }
    // Makes sure that the loop below has all five requests to look at.
    QCOMPARE(upstream.requests.size(), 5);
    for (const TestUpstream::Request &r : std::as_const(upstream.requests))
        QVERIFY2(!r.headers.contains("cookie"), r.headers.value("cookie").left(80).constData());
}

void TestUpstreamClient::faults_data()
{
    QTest::addColumn<int>("status");
    // The fault travels as an int and is cast back in faults(), which spares registering the enum
    // as a type for test data.
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("sendLength");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<bool>("hostWide");  // the host is backed off, not only the address
    // An empty errorPart is contained in any text, so for this row only the check for a non-empty
    // error counts. The status and body are not used, as no server is reached.
    QTest::newRow("refused") << 200 << int(Fault::None) << qint64(10) << true << true << "" << true;
    QTest::newRow("timeout") << 200 << int(Fault::Silent) << qint64(10) << true << false << "within"
                             << true;
    // hostWide is false, yet a backoff is expected in the log, because faults() also expects one
    // for any status from 500 up. It holds back this address alone, and /good on the same host is
    // served at once.
    QTest::newRow("500") << 500 << int(Fault::None) << qint64(10) << true << false << "500"
                         << false;
    QTest::newRow("404") << 404 << int(Fault::None) << qint64(10) << true << false << "404"
                         << false;
    QTest::newRow("junk") << 200 << int(Fault::Junk) << qint64(10) << true << false << "" << true;
    QTest::newRow("truncated") << 200 << int(Fault::Truncated) << qint64(5000) << true << false
                               << "cut short" << true;
    // 20 << 20 is 20971520 bytes, more than the client accepts. That is a fault of one document,
    // so the host is not backed off.
    QTest::newRow("20 MiB") << 200 << int(Fault::None) << qint64(20 << 20) << true << false
                            << "larger" << false;
    // Without an announced length the client can find out only by counting what arrives, so this
    // covers a different check from the row above.
    QTest::newRow("20 MiB, no length")
        << 200 << int(Fault::None) << qint64(20 << 20) << false << false << "larger" << false;
}

// Each fault is a failure with a reason. The next request to the same host is served: at once
// after a fault of that address or document, after the host's backoff when the fault was the
// host's (a refused connection's host is another one here).
void TestUpstreamClient::faults()
{
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, sendLength);
    QFETCH(bool, refuse);
    QFETCH(QString, errorPart);
    QFETCH(bool, hostWide);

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
    // The silent server has to run into the timeout, so it is short there. The other rows get 5 s,
    // so that a slow 20 MiB transfer does not end as a timeout with the wrong error.
    options.timeoutMs = Fault(fault) == Fault::Silent ? 500 : 5000;
    // The log text "for 1 s" and the 900 ms below both follow from this value and have to change
    // with it.
    options.backoffStartMs = 1000;
    UpstreamClient client(options);
    QStringList log;
    client.setLog([&log](const QString &line) { log << line; });

    Outcome bad;
    const QUrl url = refuse ? refusingUrl() : upstream.url(QStringLiteral("/bad"));
    client.get({url}, bad.callback());
    // The request alone may take up to 5 s, which is also how long a plain QTRY_VERIFY waits,
    // hence the longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(bad.reply, 20000);
    const qint64 failedAt = monotonicNow();
    QVERIFY(!bad.reply->ok);
    // Even when part of the body had arrived, as in the truncated and oversized cases, none of it
    // is handed on.
    QVERIFY(bad.reply->body.isEmpty());
    QVERIFY(!bad.reply->error.isEmpty());
    QVERIFY2(bad.reply->error.contains(errorPart), qPrintable(bad.reply->error));
    QVERIFY2(log.join(u'\n').contains(url.toString()), qPrintable(log.join(u'\n')));
    // Compared as equal, so the line must also be absent where no backoff is due: a 404 gives
    // false || false, and a backoff in the log would then fail.
    QCOMPARE(log.join(u'\n').contains(u"backing off, no requests to it for 1 s"),
             hostWide || status >= 500);

    Outcome good;
    client.get({upstream.url(QStringLiteral("/good"))}, good.callback());
    // A request made during the host's backoff is held and sent later, not refused. The default
    // wait of 5 s covers the 1 s of backoff.
    QTRY_VERIFY(good.reply);
    QVERIFY2(good.reply->ok, qPrintable(good.reply->error));
    QCOMPARE(good.reply->body, QByteArray("[]"));
    // Left out for the refused row, where the failing address has another port and /good does not
    // have to wait.
    if (hostWide && !refuse) {
        // Both times must come from the same clock. failedAt is taken a little after the failure,
        // when the event loop notices the reply, so the measured wait can fall short of 1000 ms;
        // 900 allows for that.
        const qint64 waited = upstream.requestsFor("/good").at(0).arrivedMs - failedAt;
        QVERIFY2(waited >= 900, qPrintable(QString::number(waited)));
    }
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
    // The markers of a certificate with nothing readable between them. It must be an error and not
    // a success with an empty list, which would leave the client without the authority it was told
    // to use.
    junk.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    junk.close();
    // Cleared so that the text checked below can only come from the next call.
    error.clear();
    QVERIFY(!UpstreamClient::loadCaFile(junk.fileName(), certificates, error));
    QVERIFY2(error.contains(u"no certificate"), qPrintable(error));
    QVERIFY(!UpstreamClient::loadCaFile(m_tmp.path(), certificates, error));
    // None of the three failed calls, the last of them with a directory, may leave anything in the
    // caller's list.
    QVERIFY(certificates.isEmpty());

    // The skip comes this late so that the failure cases above run even where no certificate could
    // be made.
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
    // The key is read as PEM, the default encoding, and as RSA. A key of another kind would give a
    // null key, which the next line catches.
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    QVERIFY(!key.isNull());
    QList<QSslCertificate> ca;
    QString error;
    QVERIFY2(UpstreamClient::loadCaFile(m_certFile, ca, error), qPrintable(error));

    TestUpstream upstream;
    // The one certificate plays both parts: the server presents it, and further down the second
    // client is given it as its authority. TLS is set up before start(), and the addresses made
    // afterwards are https.
    upstream.useTls(key, ca.first());
    QVERIFY(upstream.start());
    upstream.serve("/alerts/active?area=HI", {200, "{\"features\": []}"});
    const UpstreamRequest request{upstream.url(QStringLiteral("/alerts/active?area=HI")),
                                  "application/geo+json"};
    // Without this the test could pass its later half over plain HTTP and say nothing about TLS.
    QCOMPARE(request.url.scheme(), QStringLiteral("https"));

    // Has only the default authorities, none of which vouches for the certificate made for this
    // test.
    UpstreamClient untrusting(quick());
    Outcome refused;
    untrusting.get(request, refused.callback());
    QTRY_VERIFY(refused.reply);
    QVERIFY(!refused.reply->ok);
    QVERIFY2(refused.reply->error.contains(u"SSL"), qPrintable(refused.reply->error));
    QVERIFY(refused.reply->body.isEmpty());
    // The handshake fails before any HTTP is sent, so the server sees neither the address nor the
    // headers.
    QVERIFY(upstream.requests.isEmpty());

    UpstreamOptions options = quick();
    // The only difference from the first client, so the success below is due to this certificate.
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

// The QCoreApplication made here also provides the event loop that the network replies and
// QTRY_VERIFY depend on.
QTEST_GUILESS_MAIN(TestUpstreamClient)
#include "tst_upstreamclient.moc"
