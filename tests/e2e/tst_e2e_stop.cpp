// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "fakepeer.h"

// Esc while a report download hangs: the first press drops that connection and the program
// goes on, the second ends it.
class tst_E2eStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void escapeTwice();

private:
    Desktop m_desktop;
};

void tst_E2eStop::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

void tst_E2eStop::escapeTwice()
{
    // A server that takes every request and never answers.
    FakePeer peer;
    int closed = 0;
    peer.handler = [&closed](QTcpSocket *socket, const QByteArray &) {
        connect(socket, &QTcpSocket::disconnected, socket, [&closed] { ++closed; });
    };
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    client.start(peer.port());
    QTRY_COMPARE_WITH_TIMEOUT(peer.requestLines,
                              QStringList{QStringLiteral("GET /iwin/MA/hourly.html")}, 20000);
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.mainWindow()) != 0 && m_desktop.isViewable(window),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);

    m_desktop.key({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(closed, 1, 10000);
    // The cycle goes on with the next request, which hangs in turn.
    QTRY_COMPARE_WITH_TIMEOUT(peer.requestLines.size(), 2, 10000);
    QCOMPARE(peer.requestLines.at(1), QStringLiteral("GET /iwin/MA/state.html"));
    QVERIFY(client.running());

    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process().exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_E2eStop)
#include "tst_e2e_stop.moc"
