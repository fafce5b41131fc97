// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTcpSocket>
#include <QTest>

#include "nimbrelserver.h"
#include "reportpages.h"

class TestNimbrelServer : public QObject
{
    Q_OBJECT

private slots:
    void clientWaitingAtTheLimit();
};

// A client that connects and sends its request while the server is at its client limit is
// answered once a place frees up, though its request arrived before the server took it on.
void TestNimbrelServer::clientWaitingAtTheLimit()
{
    ServerOptions options;
    options.port = 0;
    options.maxClients = 1;
    options.requestTimeoutMs = 60000;
    options.fixedTime = QDateTime(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);
    NimbrelServer server(options);
    QVERIFY(server.listen());

    QTcpSocket first;
    first.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QTRY_COMPARE(first.state(), QAbstractSocket::ConnectedState);
    QTcpSocket waiting;
    waiting.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    QTRY_COMPARE(waiting.state(), QAbstractSocket::ConnectedState);
    waiting.write("GET /iwin/MA/state.html\r\n\r\n");
    QTRY_COMPARE(waiting.bytesToWrite(), 0);

    first.write("GET /iwin/CO/allwarnings.html\r\n\r\n");
    QByteArray firstReply;
    QTRY_VERIFY_WITH_TIMEOUT(
        (firstReply += first.readAll(), first.state() == QAbstractSocket::UnconnectedState), 10000);
    QCOMPARE(firstReply, warningsPage("CO", options.fixedTime));
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT(
        (reply += waiting.readAll(), waiting.state() == QAbstractSocket::UnconnectedState), 10000);
    QCOMPARE(reply, statePage("MA", options.fixedTime));
}

QTEST_GUILESS_MAIN(TestNimbrelServer)
#include "tst_nimbrelserver.moc"
