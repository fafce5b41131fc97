// SPDX-License-Identifier: GPL-3.0-or-later
#include <QRegularExpression>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

// Start-up with ten cities seen from outside: what reaches the server, the caption and the
// tray icon.
class tst_E2eStartup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void tenCities();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

void tst_E2eStartup::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eStartup::tenCities()
{
    // The entry, then the regions of the hourly page and of the forecast it is served by.
    const struct {
        const char *entry;
        const char *hourly;
        const char *forecast;
    } cities[] = {
        {"BOSTON,MA", "MA", "MA"},  {"HARTFORD,CT", "MA", "MA"},   {"PROVIDENCE,RI", "MA", "MA"},
        {"NEWARK,NJ", "PA", "NJ"},  {"BURLINGTON,VT", "ME", "VT"}, {"ANCHORAGE,AK", "AK", "AK"},
        {"ATLANTA,GA", "GA", "GA"}, {"EVERETT,WA", "WA", "WA"},    {"HOUGHTON,MI", "MI", "MI"},
        {"PHOENIX,AZ", "AZ", "AZ"},
    };
    QStringList entries;
    QStringList plan;
    for (const auto &city : cities) {
        const QString entry = QString::fromLatin1(city.entry);
        entries << entry;
        plan << QStringLiteral("GET /iwin/%1/hourly.html").arg(QLatin1String(city.hourly))
             << QStringLiteral("GET /iwin/%1/state.html").arg(QLatin1String(city.forecast))
             << QStringLiteral("GET /iwin/%1/allwarnings.html").arg(entry.right(2));
    }
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences(entries));
    client.start(m_server.port());

    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 30000);
    QVERIFY2(client.caption().size() > QStringLiteral("Nimbrel 1.1 - Last Updated: ").size(),
             qPrintable(client.caption()));
    QCOMPARE(m_server.requestLines(), plan);

    // The window's frame stands at its design place, 3270, 5055 twips.
    QRegularExpressionMatch extents;
    QTRY_VERIFY_WITH_TIMEOUT(
        (extents = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                       .match(m_desktop.run(QStringLiteral("xprop"),
                                            {QStringLiteral("-id"), QString::number(window),
                                             QStringLiteral("_NET_FRAME_EXTENTS")})))
            .hasMatch(),
        10000);
    const QPoint inside = m_desktop.geometry(window).topLeft();
    QCOMPARE(inside - QPoint(extents.captured(1).toInt(), extents.captured(3).toInt()),
             QPoint(218, 337));

    QList<TrayIcon> icons;
    QTRY_VERIFY_WITH_TIMEOUT(!(icons = m_desktop.trayIcons(QStringLiteral("nimbrel"))).isEmpty(),
                             10000);
    QCOMPARE(icons.size(), 1);
    QVERIFY(!icons.first().rect.isEmpty());

    // The tip's text lives only in the pixels of the tooltip window; what shows from outside is
    // that resting the pointer on the icon brings up a tooltip of the icon.
    m_desktop.moveMouse(icons.first().rect.center());
    QList<quint32> tips;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(tips = m_desktop.visibleTransients(client.pid(), icons.first().window)).isEmpty(), 10000);
}

QTEST_GUILESS_MAIN(tst_E2eStartup)
#include "tst_e2e_startup.moc"
