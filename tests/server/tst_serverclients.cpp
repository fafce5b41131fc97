// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "filebytes.h"
#include "samples/reportpages.h"
#include "serverprocess.h"
#include "serverprocesstools.h"
#include "testupstream.h"

class TestServerClients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endlessRequestLine();
    void endlessHeaders();
    void silentClient();
    void lineWithoutEnd();
    void binaryGarbage();
    void halfClosedClient();
    void hundredClients();
    void idleClientsDoNotBlockOthers();
    void clientsThatNeverRead();
    void clientsOnAStalledUpstream_data();
    void clientsOnAStalledUpstream();

private:
    SampleServers m_servers;
    QTemporaryDir &m_tmp = m_servers.tmp;
    ServerProcess &m_server = m_servers.server;
    ServerProcess &m_hasty = m_servers.hasty;  // drops a client that has not sent its request
    QString &m_log = m_servers.log;
};

void TestServerClients::initTestCase()
{
    QVERIFY(m_servers.start());
}

void TestServerClients::endlessRequestLine()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    const QByteArray chunk(64 * 1024, 'A');
    QByteArray reply;
    // Keeps sending until the server gives up on the line and drops the connection.
    for (int i = 0; i < 64 && s->state() == QAbstractSocket::ConnectedState; ++i) {
        s->write(chunk);
        s->waitForBytesWritten(1000);
        if (s->isOpen())
            reply += s->readAll();
    }
    QVERIFY(waitForClose(*s, reply, 20000));
    QVERIFY(reply.isEmpty() || reply == "Request line too long.\r\n");
    QVERIFY(m_server.running());
    QCOMPARE(fetch(m_server.port(), "GET /iwin/MA/state.html\r\n\r\n"), statePage("MA", kTime));
}

// A header block that never ends is refused once it passes its limit, with a full answer.
void TestServerClients::endlessHeaders()
{
    QByteArray request = "GET /iwin/MA/hourly.html HTTP/1.0\r\n";
    while (request.size() <= 70 * 1024)
        request += "X-Filler: " + QByteArray(100, 'x') + "\r\n";
    const QByteArray reply = fetch(m_server.port(), request);
    QVERIFY(reply.startsWith("HTTP/1.0 431 Request Header Fields Too Large\r\n"));
    const QByteArray body = bodyOf(reply);
    QCOMPARE(body, QByteArray("Request headers too large."));
    QVERIFY(reply.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(reply.contains("\r\nDate: Tue, 16 Jan 2024 09:00:00 GMT\r\n"));
    QVERIFY(m_server.running());
}

void TestServerClients::silentClient()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_hasty.port());
    QVERIFY(s);
    // The server drops it once the request time (400 ms here) has passed.
    QByteArray received;
    QVERIFY(waitForClose(*s, received, 15000));
    QCOMPARE(received, QByteArray());
}

void TestServerClients::lineWithoutEnd()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_hasty.port());
    QVERIFY(s);
    s->write("GET /iwin/MA/hourly.html");
    QByteArray received;
    QVERIFY(waitForClose(*s, received, 15000));
    QCOMPARE(received, QByteArray());
}

void TestServerClients::binaryGarbage()
{
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919) % 256 == '\n' ? 0 : (i * 7919) % 256);
    QCOMPARE(fetch(m_server.port(), junk + "\n"), QByteArray("Bad request.\r\n"));
    QVERIFY(m_server.running());
}

// A client that shuts down its sending side once the request is out still gets the answer.
void TestServerClients::halfClosedClient()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    s->write("GET /iwin/MA/hourly.html\r\n");
    QVERIFY(s->waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
    QCOMPARE(readToClose(*s), hourlyPage("MA", kTime));
}

void TestServerClients::hundredClients()
{
    const QStringList regions = hourlyRegions();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(connectTo(m_server.port()));
        QVERIFY(clients.back());
    }
    for (int i = 0; i < 100; ++i)
        clients[i]->write("GET /iwin/" + regions.at(i % regions.size()).toLatin1() +
                          "/hourly.html\r\n\r\n");
    std::vector<QByteArray> replies(100);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool allClosed = true;
            for (int i = 0; i < 100; ++i) {
                replies[i] += clients[i]->readAll();
                allClosed = allClosed && clients[i]->state() != QAbstractSocket::ConnectedState;
            }
            return allClosed;
        }(),
        60000);
    for (int i = 0; i < 100; ++i) {
        replies[i] += clients[i]->readAll();
        QCOMPARE(replies[i], hourlyPage(regions.at(i % regions.size()), kTime));
    }
}

void TestServerClients::idleClientsDoNotBlockOthers()
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connectTo(m_server.port()));
        QVERIFY(idle.back());
        idle.back()->write("GET /iwin/MA/hour");
        idle.back()->flush();
    }
    QCOMPARE(fetch(m_server.port(), "GET /iwin/OK/allwarnings.html\r\n\r\n"),
             warningsPage("OK", kTime));
    for (const auto &s : idle)
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
}

// Clients that ask for a large file and never read make the server hold no more than a small
// piece of it for each of them.
void TestServerClients::clientsThatNeverRead()
{
    constexpr int kClients = 100;
    constexpr qint64 kFileBytes = 16 * 1024 * 1024;
    const QString root = m_tmp.filePath(QStringLiteral("large"));
    QVERIFY(QDir().mkpath(root));
    QByteArray bytes(kFileBytes, '\0');
    for (qint64 i = 0; i < kFileBytes; ++i)
        bytes[i] = char((i * 7919) >> 8);
    QVERIFY(writeFileBytes(root + QStringLiteral("/large.bin"), bytes));

    // Under AddressSanitizer, freed memory stays resident in its quarantine (256 MB by
    // default); what is measured here is what the server holds.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=1");
    ServerProcess server;
    const bool started = server.start({QStringLiteral("--root"), root});
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY(started);
    // One whole transfer first, so that what any transfer leaves behind is in the baseline.
    QCOMPARE(fetch(server.port(), "GET /large.bin\r\n\r\n").size(), kFileBytes);
    const qint64 before = residentKiB(server.pid());
    QVERIFY(before > 0);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(connectTo(server.port()));
        QVERIFY(clients.back());
        // Qt stops taking data from the kernel once this much waits unread.
        clients.back()->setReadBufferSize(1024);
        clients.back()->write("GET /large.bin\r\n\r\n");
    }
    // Every client has its answer started, so the server has taken on every request.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                         [](const auto &c) { return c->bytesAvailable() > 0; }),
                             60000);
    const qint64 after = residentKiB(server.pid());
    qInfo("server resident memory: %lld KiB before, %lld KiB with %d clients that do not read",
          before, after, kClients);
    QVERIFY2(after - before < 64 * 1024, qPrintable(QString::number(after - before)));
    QCOMPARE(fetch(server.port(), "GET /large.bin\r\n\r\n").size(), kFileBytes);
}

void TestServerClients::clientsOnAStalledUpstream_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("state forecast")
        << "GET /iwin/" + forecastRegions().constFirst().toLatin1() + "/state.html\r\n\r\n";
    QTest::newRow("hourly") << "GET /iwin/" + hourlyRegions().constFirst().toLatin1() +
                                   "/hourly.html\r\n\r\n";
}

// While the weather services do not answer: clients that ask for a page and hang up at once
// leave nothing behind that grows with their number, and a thousand that wait (as many as the
// server takes) do not keep a cached warnings page from being answered. What the server holds,
// and how long the page took, are said for comparison; the time is not asserted.
void TestServerClients::clientsOnAStalledUpstream()
{
    QFETCH(QByteArray, request);
    const int hangUps = qEnvironmentVariableIsSet("NIMBREL_HANG_UPS")
                            ? qEnvironmentVariableIntValue("NIMBREL_HANG_UPS")
                            : 2000;
    constexpr int kWaiting = 1000;
    TestUpstream upstream;
    upstream.serve("/alerts/active?area=CO",
                   TestUpstream::Response{200, R"({"type": "FeatureCollection", "features": []})"});
    upstream.serveOthers([](const TestUpstream::Request &) {
        TestUpstream::Response stalled;
        stalled.fault = TestUpstream::Response::Fault::Silent;
        return stalled;
    });
    QVERIFY(upstream.start());
    const QString base = upstream.url().toString();
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=1");
    ServerProcess server;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString log = m_tmp.filePath(QStringLiteral("stalled-%1.log").arg(tag));
    const bool started = server.start(
        {QStringLiteral("--live"), QStringLiteral("--awc-base"), base, QStringLiteral("--nws-base"),
         base, QStringLiteral("--cache"), m_tmp.filePath(QStringLiteral("stalled-cache-") + tag),
         QStringLiteral("--log"), log});
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY(started);
    // The test's upstream is on this thread too, and must take the gateway's requests.
    const auto fetchHere = [&](const QByteArray &request) {
        std::unique_ptr<QTcpSocket> s = connectTo(server.port());
        if (!s)
            return QByteArray();
        s->write(request);
        QByteArray received;
        const bool closed = QTest::qWaitFor(
            [&] {
                received += s->readAll();
                return s->state() != QAbstractSocket::ConnectedState;
            },
            kAnswerMs);
        return closed ? received + s->readAll() : QByteArray();
    };
    const QByteArray warnings = "GET /iwin/CO/allwarnings.html\r\n\r\n";
    const QByteArray none = fetchHere(warnings);
    QVERIFY2(none.contains("not currently available"), none.constData());

    const auto hangUp = [&] {
        std::unique_ptr<QTcpSocket> s = connectTo(server.port());
        if (!s)
            return false;
        s->write(request);
        const bool written = s->waitForBytesWritten(5000);
        s->abort();
        QCoreApplication::processEvents();
        return written;
    };
    for (int i = 0; i < 100; ++i)
        QVERIFY(hangUp());
    QTest::qWait(500);
    const qint64 before = residentKiB(server.pid());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < hangUps; ++i)
        QVERIFY(hangUp());
    const qint64 elapsed = clock.elapsed();
    const qint64 after = residentKiB(server.pid());
    QTest::qWait(2000);
    const qint64 later = residentKiB(server.pid());
    qInfo(
        "%d clients that hung up in %lld ms: server resident memory %lld KiB before, %lld KiB "
        "after, %lld KiB 2 s later",
        hangUps, elapsed, before, after, later);
    // Every one was taken on.
    QFile lines(log);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    QCOMPARE(lines.readAll().count(request.trimmed()), 100 + hangUps + 0);
    // About 7 KB each when every one was held until the upstream answered; what the sanitizers
    // keep for themselves is a few MB.
    QVERIFY2(later - before < 2 * hangUps, qPrintable(QString::number(later - before)));

    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(connectTo(server.port()));
        QVERIFY(waiting.back());
        waiting.back()->write(request);
        QVERIFY(waiting.back()->waitForBytesWritten(5000));
        QCoreApplication::processEvents();
    }
    QTest::qWait(500);
    const qint64 withWaiting = residentKiB(server.pid());
    clock.restart();
    // The cached page, but for its time of day, which may have moved on a minute meanwhile.
    const QByteArray again = fetchHere(warnings);
    QCOMPARE(again.left(again.indexOf(" as of ")), none.left(none.indexOf(" as of ")));
    QVERIFY(again.contains(" as of "));
    qInfo(
        "with %d clients waiting (server resident memory %lld KiB), the cached warnings page "
        "came in %lld ms",
        kWaiting, withWaiting, clock.elapsed());
    QVERIFY(server.running());
}

QTEST_GUILESS_MAIN(TestServerClients)
#include "tst_serverclients.moc"
