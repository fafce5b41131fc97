// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

// The main window asks to be left out of the taskbar, from its first showing and again each
// time it comes back from the tray.
class tst_E2eTaskbar : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void skipsTaskbar_data();
    void skipsTaskbar();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

void tst_E2eTaskbar::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eTaskbar::skipsTaskbar_data()
{
    // How often the window goes to the tray and back before its state is checked; with 0 the loop
    // is passed over and the first showing is judged.
    QTest::addColumn<int>("trips");
    QTest::newRow("after start-up") << 0;
    QTest::newRow("after a restore from the tray") << 1;
}

void tst_E2eTaskbar::skipsTaskbar()
{
    QFETCH(int, trips);
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    client.start(m_server.port());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    for (int trip = 0; trip < trips; ++trip) {
        QList<TrayIcon> icons;
        // The icon's place is taken while the window is still up, and clicked once it is hidden.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(icons = m_desktop.trayIcons(QStringLiteral("nimbrel"))).isEmpty(), 10000);
        m_desktop.minimize(window);
        // Without this wait the check after the click could pass at once, on a window that has not
        // gone away yet.
        QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(window), 10000);
        m_desktop.click(icons.first().rect.center());
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    }
    // Polled, because the window can be viewable before the property can be read from outside.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_desktop.netWmState(window).contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")), 5000);
}

QTEST_GUILESS_MAIN(tst_E2eTaskbar)
#include "tst_e2e_taskbar.moc"
