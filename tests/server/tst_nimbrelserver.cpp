// SPDX-License-Identifier: GPL-3.0-or-later
#include "nimbrelserverfixture.h"

// The server's connections: the limit on clients, slow clients, and answers sent in pieces.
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
