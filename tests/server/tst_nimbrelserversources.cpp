// SPDX-License-Identifier: GPL-3.0-or-later
#include "nimbrelserverfixture.h"

// Answers from document sources that take their time, and the clients that wait for them.
class TestNimbrelServerSources : public QObject
{
    Q_OBJECT

private slots:
    void answersFromASource_data();
    void answersFromASource();
    void othersServedWhileASourceFinds();
    void clientsThatHangUpAreNotWaitedFor_data();
    void clientsThatHangUpAreNotWaitedFor();
    void halfClosedClientIsWaitedFor_data();
    void halfClosedClientIsWaitedFor();
    void readyDocumentsPastStalledOnes();
};

void TestNimbrelServerSources::answersFromASource_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("start");  // of the answer
    QTest::addColumn<QByteArray>("end");
    QTest::addColumn<bool>("asked");  // whether the source was asked
    const QByteArray page = "<PRE>\nBOSTON        CLOUDY     45   30  56  NE10    30.12F\n</PRE>\n";
    QTest::newRow("simple") << QByteArray("GET /iwin/MA/hourly.html\r\n\r\n") << page << page
                            << true;
    QTest::newRow("full") << QByteArray("GET /iwin/MA/hourly.html HTTP/1.0\r\nHost: x\r\n\r\n")
                          << QByteArray("HTTP/1.0 200 OK\r\n") << "\r\n\r\n" + page << true;
    QTest::newRow("head") << QByteArray("HEAD /iwin/MA/hourly.html HTTP/1.0\r\n\r\n")
                          << QByteArray("HTTP/1.0 200 OK\r\n")
                          << QByteArray("Content-Length: 66\r\nConnection: close\r\n\r\n") << true;
    QTest::newRow("none found") << QByteArray("GET /iwin/MA/nothing.html\r\n\r\n")
                                << QByteArray("Not found: /iwin/MA/nothing.html\r\n")
                                << QByteArray("\r\n") << true;
    QTest::newRow("none found, full") << QByteArray("GET /iwin/MA/nothing.html HTTP/1.1\r\n\r\n")
                                      << QByteArray("HTTP/1.0 404 Not Found\r\n")
                                      << QByteArray("/iwin/MA/nothing.html\r\n") << true;
    QTest::newRow("post") << QByteArray("POST /iwin/MA/hourly.html HTTP/1.0\r\n\r\n")
                          << QByteArray("HTTP/1.0 501 ") << QByteArray("\r\n") << false;
    QTest::newRow("not the source's")
        << QByteArray("GET /iwin/CO/allwarnings.html\r\n\r\n") << warningsPage("CO", kTime)
        << warningsPage("CO", kTime) << false;
}

// A source's documents are answered once it has found them, in the same framing as the store's.
void TestNimbrelServerSources::answersFromASource()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, end);
    QFETCH(bool, asked);
    SlowSource source;
    source.delayMs = 100;
    source.pages.insert(QStringLiteral("/iwin/MA/hourly.html"),
                        "<PRE>\nBOSTON        CLOUDY     45   30  56  NE10    30.12F\n</PRE>\n");
    NimbrelServer server(testOptions());
    server.setSource(&source);
    QVERIFY(server.listen());
    for (const int delay : {100, 0}) {
        source.delayMs = delay;
        std::unique_ptr<QTcpSocket> client = connectTo(server);
        client->write(request);
        QByteArray reply;
        QTRY_VERIFY(readOn(*client, reply));
        QVERIFY2(reply.startsWith(start), reply.constData());
        QVERIFY2(reply.endsWith(end), reply.constData());
    }
    QCOMPARE(source.asked.size(), asked ? 2 : 0);
}

// While one client waits for a source, others are served; one that hangs up while it waits
// costs nothing.
void TestNimbrelServerSources::othersServedWhileASourceFinds()
{
    SlowSource source;
    source.delayMs = 1000;
    source.pages.insert(QStringLiteral("/iwin/MA/hourly.html"), "slow page\n");
    NimbrelServer server(testOptions());
    server.setSource(&source);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> waiting = connectTo(server);
    waiting->write("GET /iwin/MA/hourly.html\r\n\r\n");
    std::unique_ptr<QTcpSocket> leaving = connectTo(server);
    leaving->write("GET /iwin/MA/hourly.html\r\n\r\n");
    QTRY_COMPARE(source.asked.size(), 2);
    leaving->abort();
    std::unique_ptr<QTcpSocket> other = connectTo(server);
    other->write("GET /iwin/VT/state.html\r\n\r\n");
    QByteArray otherReply;
    QTRY_VERIFY(readOn(*other, otherReply));
    QCOMPARE(otherReply, statePage("VT", kTime));
    QByteArray waitingReply;
    QVERIFY(!readOn(*waiting, waitingReply));
    QTRY_VERIFY(readOn(*waiting, waitingReply));
    QCOMPARE(waitingReply, QByteArray("slow page\n"));
}

void TestNimbrelServerSources::clientsThatHangUpAreNotWaitedFor_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("reset");
    for (const bool reset : {false, true}) {
        QTest::addRow("simple, %s", reset ? "reset" : "closed")
            << QByteArray("GET /iwin/MA/hourly.html\r\n\r\n") << reset;
        QTest::addRow("full, %s", reset ? "reset" : "closed")
            << QByteArray("GET /iwin/MA/hourly.html HTTP/1.0\r\n\r\n") << reset;
    }
    // More than the socket takes in before it is read, so the close waits behind it.
    QTest::newRow("simple, more sent, closed")
        << "GET /iwin/MA/hourly.html\r\n" + QByteArray(40000, '\n') << false;
}

// Clients that ask for a slow document and hang up at once are let go at once, not held until
// their document comes; one that stays is still answered.
void TestNimbrelServerSources::clientsThatHangUpAreNotWaitedFor()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, reset);
    constexpr int kClients = 2000;
    SlowSource source;
    source.delayMs = 30000;
    source.pages.insert(QStringLiteral("/iwin/MA/hourly.html"), "slow page\n");
    ServerOptions options = testOptions();
    options.maxClients = 2 * kClients;
    NimbrelServer server(options);
    server.setSource(&source);
    QVERIFY(server.listen());

    for (int i = 0; i < kClients; ++i) {
        std::unique_ptr<QTcpSocket> client = connectTo(server);
        QVERIFY(client->waitForConnected(5000));
        client->write(request);
        QVERIFY(client->waitForBytesWritten(5000));
        if (reset) {
            const linger hard{1, 0};
            QCOMPARE(::setsockopt(int(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                                  sizeof hard),
                     0);
        }
        client->abort();
        // The listen queue is short; the server takes each batch before the next.
        if (i % 20 == 19)
            QTRY_COMPARE(source.asked.size(), i + 1);
    }
    QTRY_COMPARE(source.asked.size(), kClients);
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), 0, 2000);

    source.delayMs = 200;
    std::unique_ptr<QTcpSocket> waiting = connectTo(server);
    waiting->write(request);
    QByteArray reply;
    QTRY_VERIFY(readOn(*waiting, reply));
    QVERIFY2(reply.endsWith("slow page\n"), reply.constData());
}

void TestNimbrelServerSources::halfClosedClientIsWaitedFor_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray html = "text/html; charset=ISO-8859-1";
    const QByteArray page = "slow page\n";
    QTest::newRow("GET") << QByteArray("GET /iwin/MA/hourly.html HTTP/1.0\r\n\r\n")
                         << fullAnswer(200, "OK", html, page, true, kTime);
    QTest::newRow("HEAD") << QByteArray("HEAD /iwin/MA/hourly.html HTTP/1.1\r\nHost: x\r\n\r\n")
                          << fullAnswer(200, "OK", html, page, false, kTime);
    QTest::newRow("none found") << QByteArray("GET /iwin/MA/nothing.html HTTP/1.0\r\n\r\n")
                                << fullAnswer(404, "Not Found", "text/plain; charset=ISO-8859-1",
                                              "Not found: /iwin/MA/nothing.html\r\n", true, kTime);
    QTest::newRow("large") << QByteArray("GET /iwin/MA/large.html HTTP/1.0\r\n\r\n")
                           << fullAnswer(200, "OK", html, numberedBytes(8 << 20), true, kTime);
    // A simple answer has nothing to tell the two apart with: the client is taken for gone,
    // as this program's own client never does this.
    QTest::newRow("simple") << QByteArray("GET /iwin/MA/hourly.html\r\n\r\n") << QByteArray();
}

// A client that shuts down its sending side once its full request is out, as some do to say that
// the request is whole, is not taken for one that has gone: it gets its answer when it comes.
void TestNimbrelServerSources::halfClosedClientIsWaitedFor()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    SlowSource source;
    source.delayMs = 300;
    source.pages.insert(QStringLiteral("/iwin/MA/hourly.html"), "slow page\n");
    source.pages.insert(QStringLiteral("/iwin/MA/large.html"), numberedBytes(8 << 20));
    ServerOptions options = testOptions();
    options.sendPieceBytes = 100000;
    NimbrelServer server(options);
    server.setSource(&source);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> client = connectTo(server);
    QVERIFY(client->waitForConnected(5000));
    client->write(request);
    QVERIFY(client->waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(client->socketDescriptor()), SHUT_WR), 0);
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*client, reply), 20000);
    QCOMPARE(reply.size(), expected.size());
    QVERIFY(reply == expected);
    QTRY_COMPARE(server.clientCount(), 0);
}

// Clients waiting for a source that does not answer take no more than their share of the
// places: those beyond it are told at once that the server is busy (never with a page), and a
// document that is ready is answered meanwhile.
void TestNimbrelServerSources::readyDocumentsPastStalledOnes()
{
    SlowSource source;
    source.stalled << QStringLiteral("/iwin/MA/hourly.html");
    source.pages.insert(QStringLiteral("/iwin/MA/allwarnings.html"), "ready page\n");
    source.atOnce << QStringLiteral("/iwin/MA/allwarnings.html");
    ServerOptions options = testOptions();
    options.maxClients = 20;
    options.maxWaitingClients = 15;
    options.requestTimeoutMs = 60000;
    NimbrelServer server(options);
    server.setSource(&source);
    QVERIFY(server.listen());

    constexpr int kStalled = 25;
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < kStalled; ++i) {
        stalled.push_back(connectTo(server));
        stalled.back()->write("GET /iwin/MA/hourly.html\r\n\r\n");
        // One at a time: the server takes on each before the next is there.
        QTRY_COMPARE(source.asked.size(), i + 1);
    }
    const auto closed = [&] {
        return std::count_if(stalled.begin(), stalled.end(), [](const auto &s) {
            return s->state() == QAbstractSocket::UnconnectedState;
        });
    };
    QTRY_COMPARE(closed(), kStalled - options.maxWaitingClients);
    for (const auto &s : stalled)
        QCOMPARE(s->readAll(), QByteArray());

    std::unique_ptr<QTcpSocket> full = connectTo(server);
    full->write("GET /iwin/MA/hourly.html HTTP/1.0\r\n\r\n");
    QByteArray busy;
    QTRY_VERIFY(readOn(*full, busy));
    QVERIFY2(busy.startsWith("HTTP/1.0 503 Service Unavailable\r\n"), busy.constData());

    for (const QByteArray &path :
         {QByteArray("/iwin/MA/allwarnings.html"), QByteArray("/iwin/CO/allwarnings.html")}) {
        std::unique_ptr<QTcpSocket> ready = connectTo(server);
        ready->write("GET " + path + "\r\n\r\n");
        QByteArray reply;
        QTRY_VERIFY(readOn(*ready, reply));
        QCOMPARE(reply, path.startsWith("/iwin/MA/") ? QByteArray("ready page\n")
                                                     : warningsPage("CO", kTime));
    }
    QCOMPARE(closed(), kStalled - options.maxWaitingClients);
    QCOMPARE(server.clientCount(), options.maxWaitingClients);
}

QTEST_MAIN(TestNimbrelServerSources)
#include "tst_nimbrelserversources.moc"
