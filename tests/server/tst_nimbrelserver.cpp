// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "filebytes.h"
#include "samples/productimages.h"
#include "samples/reportpages.h"
#include "serving/nimbrelserver.h"

namespace {

const QDateTime kTime(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);

ServerOptions testOptions()
{
    ServerOptions options;
    options.port = 0;
    options.fixedTime = kTime;
    return options;
}

std::unique_ptr<QTcpSocket> connectTo(const NimbrelServer &server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    return socket;
}

// Everything socket receives until the server closes it (the caller waits with QTRY).
bool readOn(QTcpSocket &socket, QByteArray &received)
{
    received += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// Bytes that no two pieces of an answer share by chance, so a piece sent twice or out of order
// shows.
QByteArray numberedBytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size + 16);
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ' ';
    bytes.truncate(size);
    return bytes;
}

// Pages that take delayMs to find, as live ones do while they are fetched.
class SlowSource : public DocumentSource
{
public:
    bool serves(const QString &path) const override { return path.startsWith(u"/iwin/MA/"); }

    void find(const QString &path, const QDateTime &, QObject *context, Found found) override
    {
        asked << path;
        if (stalled.contains(path))
            return;
        std::optional<Document> document;
        if (pages.contains(path))
            document = Document{pages.value(path), "text/html; charset=ISO-8859-1", {}, 0};
        if (atOnce.contains(path))
            found(document);
        else
            QTimer::singleShot(delayMs, context, [found, document] { found(document); });
    }

    int delayMs = 0;
    QHash<QString, QByteArray> pages;
    QSet<QString> atOnce;   // found before find returns, as a fresh copy is
    QSet<QString> stalled;  // never found, as while the upstream does not answer
    QStringList asked;
};

}  // namespace

class TestNimbrelServer : public QObject
{
    Q_OBJECT

private slots:
    void clientWaitingAtTheLimit();
    void idleClientsAtTheLimit();
    void tricklingClientIsDropped_data();
    void tricklingClientIsDropped();
    void generatedAnswersInPieces_data();
    void generatedAnswersInPieces();
    void fileInPieces();
    void fileThatShrinks();
    void answersFromASource_data();
    void answersFromASource();
    void othersServedWhileASourceFinds();
    void clientsThatHangUpAreNotWaitedFor_data();
    void clientsThatHangUpAreNotWaitedFor();
    void halfClosedClientIsWaitedFor_data();
    void halfClosedClientIsWaitedFor();
    void readyDocumentsPastStalledOnes();
};

// A client that connects and sends its request while every place is taken by clients whose
// requests are in is answered once a place frees up, though its request arrived before the
// server took it on.
void TestNimbrelServer::clientWaitingAtTheLimit()
{
    ServerOptions options = testOptions();
    options.maxClients = 1;
    options.requestTimeoutMs = 60000;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> first = connectTo(server);
    // Taking no more than this keeps the first client from seeing the server's close, so it
    // holds its place after its answer is out.
    first->setReadBufferSize(64);
    first->write("GET /iwin/CO/allwarnings.html\r\n\r\n");
    QTRY_VERIFY(first->bytesAvailable() > 0);
    std::unique_ptr<QTcpSocket> waiting = connectTo(server);
    QTRY_COMPARE(waiting->state(), QAbstractSocket::ConnectedState);
    waiting->write("GET /iwin/MA/state.html\r\n\r\n");
    QTRY_COMPARE(waiting->bytesToWrite(), 0);

    first->setReadBufferSize(0);
    QByteArray firstReply;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*first, firstReply), 10000);
    QCOMPARE(firstReply, warningsPage("CO", kTime));
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*waiting, reply), 10000);
    QCOMPARE(reply, statePage("MA", kTime));
}

// With every place taken by clients that have not sent a whole request, a new client takes the
// place of the one that has waited longest, and is answered long before their time is up.
void TestNimbrelServer::idleClientsAtTheLimit()
{
    ServerOptions options = testOptions();
    options.maxClients = 4;
    options.requestTimeoutMs = 600000;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < options.maxClients; ++i) {
        idle.push_back(connectTo(server));
        idle.back()->write(i % 2 ? "GET /iwin/MA/hour" : "GET / HTTP/1.0\r\nHost: x");
        QTRY_COMPARE(idle.back()->bytesToWrite(), 0);
    }
    std::unique_ptr<QTcpSocket> client = connectTo(server);
    client->write("GET /iwin/MA/state.html\r\n\r\n");
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*client, reply), 20000);
    QCOMPARE(reply, statePage("MA", kTime));
    QTRY_COMPARE(idle.front()->state(), QAbstractSocket::UnconnectedState);
    for (std::size_t i = 1; i < idle.size(); ++i)
        QCOMPARE(idle.at(i)->state(), QAbstractSocket::ConnectedState);
}

void TestNimbrelServer::tricklingClientIsDropped_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("trickle");
    QTest::newRow("request line") << QByteArray() << QByteArray("GET /iwin/MA/hourly.html");
    QTest::newRow("header lines") << QByteArray("GET /iwin/MA/hourly.html HTTP/1.0\r\n")
                                  << QByteArray("Host: 127.0.0.1\r\nUser-Agent: test\r\n");
}

// The time for a request runs from the connection's start; bytes that keep coming do not
// extend it.
void TestNimbrelServer::tricklingClientIsDropped()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, trickle);
    ServerOptions options = testOptions();
    options.requestTimeoutMs = 500;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> client = connectTo(server);
    client->write(start);
    qsizetype sent = 0;
    QTimer drip;
    connect(&drip, &QTimer::timeout, client.get(), [&] {
        if (client->state() == QAbstractSocket::ConnectedState)
            client->write(trickle.mid(sent++ % trickle.size(), 1));
    });
    drip.start(40);
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*client, received), 20000);
    QCOMPARE(received, QByteArray());
    QVERIFY(sent > 0);
}

void TestNimbrelServer::generatedAnswersInPieces_data()
{
    const QByteArray path = "/satellite/sat_vis_east.gif";
    const QByteArray picture = productImageGif(QString::fromLatin1(path), kTime);
    QTest::addColumn<int>("piece");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    for (const int piece : {100, 1000}) {
        QTest::addRow("picture, simple, %d", piece) << piece << "GET " + path + "\r\n\r\n"
                                                    << picture;
        QTest::addRow("picture, full, %d", piece)
            << piece << "GET " + path + " HTTP/1.0\r\n\r\n"
            << fullAnswer(200, "OK", "image/gif", picture, true, kTime);
        QTest::addRow("picture, HEAD, %d", piece)
            << piece << "HEAD " + path + " HTTP/1.0\r\n\r\n"
            << fullAnswer(200, "OK", "image/gif", picture, false, kTime);
        QTest::addRow("hourly, simple, %d", piece)
            << piece << QByteArray("GET /iwin/MA/hourly.html\r\n\r\n") << hourlyPage("MA", kTime);
    }
}

// Answers longer than the piece the server hands a socket at a time arrive whole and unchanged,
// for several clients at once.
void TestNimbrelServer::generatedAnswersInPieces()
{
    QFETCH(int, piece);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    ServerOptions options = testOptions();
    options.sendPieceBytes = piece;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> replies(3);
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connectTo(server));
        clients.back()->write(request);
    }
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*clients[0], replies[0]) && readOn(*clients[1], replies[1]) &&
                                 readOn(*clients[2], replies[2]),
                             30000);
    for (const QByteArray &reply : replies)
        QCOMPARE(reply, expected);
}

// A file much larger than a piece, for a simple and a full request, and a client that takes it
// slowly.
void TestNimbrelServer::fileInPieces()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray bytes = numberedBytes(3 * 1024 * 1024 + 17);
    QVERIFY(writeFileBytes(root.filePath(QStringLiteral("big.bin")), bytes));
    ServerOptions options = testOptions();
    options.root = root.path();
    options.sendPieceBytes = 8192;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> simple = connectTo(server);
    simple->write("GET /big.bin\r\n\r\n");
    std::unique_ptr<QTcpSocket> full = connectTo(server);
    full->write("GET /big.bin HTTP/1.0\r\n\r\n");
    std::unique_ptr<QTcpSocket> slow = connectTo(server);
    slow->setReadBufferSize(1000);
    QByteArray simpleReply, fullReply, slowReply;
    connect(slow.get(), &QTcpSocket::readyRead, this, [&] { slowReply += slow->readAll(); });
    slow->write("GET /big.bin\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*simple, simpleReply) && readOn(*full, fullReply), 30000);
    QCOMPARE(simpleReply.size(), bytes.size());
    QVERIFY(simpleReply == bytes);
    QVERIFY(fullReply == fullAnswer(200, "OK", "application/octet-stream", bytes, true, kTime));
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*slow, slowReply), 30000);
    QVERIFY(slowReply == bytes);
}

// A file cut short while it is sent ends the connection early rather than passing the rest off
// as sent; the server goes on serving.
void TestNimbrelServer::fileThatShrinks()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString file = root.filePath(QStringLiteral("big.bin"));
    const QByteArray bytes = numberedBytes(16 * 1024 * 1024);
    QVERIFY(writeFileBytes(file, bytes));
    ServerOptions options = testOptions();
    options.root = root.path();
    options.sendPieceBytes = 8192;
    NimbrelServer server(options);
    QVERIFY(server.listen());

    std::unique_ptr<QTcpSocket> client = connectTo(server);
    client->setReadBufferSize(1000);
    client->write("GET /big.bin HTTP/1.0\r\n\r\n");
    QTRY_VERIFY(client->bytesAvailable() > 0);
    QVERIFY(QFile::resize(file, 100000));
    QByteArray reply;
    connect(client.get(), &QTcpSocket::readyRead, this, [&] { reply += client->readAll(); });
    reply += client->readAll();
    QTRY_COMPARE_WITH_TIMEOUT(client->state(), QAbstractSocket::UnconnectedState, 30000);
    QVERIFY(reply.startsWith("HTTP/1.0 200 OK\r\n"));
    QVERIFY(reply.contains("\r\nContent-Length: 16777216\r\n"));
    QVERIFY(reply.size() < bytes.size());

    std::unique_ptr<QTcpSocket> next = connectTo(server);
    next->write("GET /big.bin\r\n\r\n");
    QByteArray nextReply;
    QTRY_VERIFY_WITH_TIMEOUT(readOn(*next, nextReply), 30000);
    QVERIFY(nextReply == bytes.left(100000));
}

QTEST_MAIN(TestNimbrelServer)
#include "tst_nimbrelserver.moc"

void TestNimbrelServer::answersFromASource_data()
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
void TestNimbrelServer::answersFromASource()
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
void TestNimbrelServer::othersServedWhileASourceFinds()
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

void TestNimbrelServer::clientsThatHangUpAreNotWaitedFor_data()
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
void TestNimbrelServer::clientsThatHangUpAreNotWaitedFor()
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

void TestNimbrelServer::halfClosedClientIsWaitedFor_data()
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
void TestNimbrelServer::halfClosedClientIsWaitedFor()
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
void TestNimbrelServer::readyDocumentsPastStalledOnes()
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
