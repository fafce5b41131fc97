// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

// The tray seen from outside: minimizing hides the main window into the tray, a click on the
// icon brings it back, and the tray menu's "&Exit" ends the program; a minimized start comes
// back at the first click or "&Restore".
class tst_E2eTray : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void minimizeRestoreExit();
    void minimizedStartRestoresAtOnce_data();
    void minimizedStartRestoresAtOnce();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

void tst_E2eTray::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eTray::minimizeRestoreExit()
{
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({QStringLiteral("BOSTON,MA")}));
    client.start(m_server.port());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    QList<TrayIcon> icons;
    QTRY_VERIFY_WITH_TIMEOUT(!(icons = m_desktop.trayIcons(QStringLiteral("nimbrel"))).isEmpty(),
                             10000);
    const QPoint icon = icons.first().rect.center();

    // Hidden, not iconified: the window manager keeps no state for a withdrawn window.
    m_desktop.minimize(window);
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(window), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QString(), 10000);

    m_desktop.click(icon);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QStringLiteral("Normal"), 10000);

    m_desktop.minimize(window);
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(window), 10000);
    m_desktop.click(icon, 3);
    QList<quint32> menus;
    QTRY_VERIFY_WITH_TIMEOUT(!(menus = m_desktop.visibleTransients(client.pid(), window)).isEmpty(),
                             10000);
    // "&Restore" above, "&Exit" below.
    const QRect menu = m_desktop.geometry(menus.first());
    m_desktop.click(QPoint(menu.center().x(), menu.top() + menu.height() * 3 / 4));
    QTRY_VERIFY_WITH_TIMEOUT(!client.running(), 10000);
    QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process().exitCode(), 0);
    QVERIFY(m_desktop.trayIcons(QStringLiteral("nimbrel")).isEmpty());
}

void tst_E2eTray::minimizedStartRestoresAtOnce_data()
{
    QTest::addColumn<bool>("fromMenu");
    QTest::newRow("click on the icon") << false;
    QTest::newRow("tray menu's Restore") << true;
}

void tst_E2eTray::minimizedStartRestoresAtOnce()
{
    QFETCH(bool, fromMenu);
    ClientProcess client(m_desktop);
    {
        QFile ini(client.filePath(QStringLiteral("weather.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(" 0  0  1 \r\n 1 \r\nBOSTON,MA\r\n");
    }
    client.start(m_server.port());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QList<TrayIcon> icons;
    QTRY_VERIFY_WITH_TIMEOUT(!(icons = m_desktop.trayIcons(QStringLiteral("nimbrel"))).isEmpty(),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QString(), 10000);
    QVERIFY(!m_desktop.isViewable(window));
    const QPoint icon = icons.first().rect.center();

    if (fromMenu) {
        m_desktop.click(icon, 3);
        QList<quint32> menus;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(menus = m_desktop.visibleTransients(client.pid(), window)).isEmpty(), 10000);
        const QRect menu = m_desktop.geometry(menus.first());
        m_desktop.click(QPoint(menu.center().x(), menu.top() + menu.height() / 4));
    } else {
        m_desktop.click(icon);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QStringLiteral("Normal"), 10000);
    // Shown for good: the window takes the focus and answers a key with its Help menu.
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);
    m_desktop.key({QStringLiteral("alt+h")});
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.visibleTransients(client.pid(), window).isEmpty(), 10000);
    QVERIFY(m_desktop.isViewable(window));
    QCOMPARE(m_desktop.wmState(window), QStringLiteral("Normal"));
    m_desktop.key({QStringLiteral("Escape")});  // closes the menu only
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.visibleTransients(client.pid(), window).isEmpty(), 10000);
    QVERIFY(client.running());

    // And it goes to the tray and back as a window started normally does.
    m_desktop.minimize(window);
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.isViewable(window), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QString(), 10000);
    m_desktop.click(icon);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.isViewable(window), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_desktop.wmState(window), QStringLiteral("Normal"), 10000);
}

QTEST_GUILESS_MAIN(tst_E2eTray)
#include "tst_e2e_tray.moc"
