// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "fakepeer.h"

// Esc while a report download hangs: each press ends that whole cycle and the program goes on;
// only a press while nothing runs ends it.
class tst_E2eStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void escapeEndsTheCycle();

private:
    void updateFromMenu(quint32 window, qint64 pid);
    Desktop m_desktop;
};

void tst_E2eStop::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
}

void tst_E2eStop::updateFromMenu(quint32 window, qint64 pid)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("alt+f")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleTransients(pid, window).isEmpty(), 10000);
    m_desktop.key({QStringLiteral("u")});
}

void tst_E2eStop::escapeEndsTheCycle()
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
    const QString hourly = QStringLiteral("GET /iwin/MA/hourly.html");
    QTRY_COMPARE_WITH_TIMEOUT(peer.requestLines, QStringList{hourly}, 20000);
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.mainWindow()) != 0 && m_desktop.isViewable(window),
                             10000);

    // The cycle's next request is the forecast: a new cycle's first is the hourly page again,
    // and a new cycle starts only once the stopped one has ended.
    for (int press = 1; press <= 2; ++press) {
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
        m_desktop.key({QStringLiteral("Escape")});
        QTRY_COMPARE_WITH_TIMEOUT(closed, press, 10000);
        updateFromMenu(window, client.pid());
        QTRY_COMPARE_WITH_TIMEOUT(peer.requestLines.size(), press + 1, 10000);
        QCOMPARE(peer.requestLines.at(press), hourly);
        QVERIFY(client.running());
    }
    // A stopped cycle brought nothing: the caption tells no time.
    QCOMPARE(client.caption(), QStringLiteral("Nimbrel 1.1"));

    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("Escape")});
    QTRY_COMPARE_WITH_TIMEOUT(closed, 3, 10000);
    QVERIFY(client.running());
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process().exitCode(), 0);
    QCOMPARE(peer.requestLines.size(), 3);
}

QTEST_GUILESS_MAIN(tst_E2eStop)
#include "tst_e2e_stop.moc"
