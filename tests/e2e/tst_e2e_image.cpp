// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"

// An image chosen from the "Weather &Images" menu with the keyboard: its one request, the
// bytes in temp.gif and the viewer named after the product.
class tst_E2eImage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fromMenu_data();
    void fromMenu();

private:
    Desktop m_desktop;
    LoggedServer m_server;
};

void tst_E2eImage::initTestCase()
{
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY(m_server.start());
}

void tst_E2eImage::fromMenu_data()
{
    QTest::addColumn<QStringList>("keys");  // one per menu level
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("&Upper Air Weather maps > &300 MB")
        << QStringList{QStringLiteral("alt+i"), QStringLiteral("u"), QStringLiteral("3")}
        << QStringLiteral("/upper_air/ua_300_comp.gif") << QStringLiteral("300 MB Map");
    QTest::newRow("Weather &Radar > &National Composite")
        << QStringList{QStringLiteral("alt+i"), QStringLiteral("r"), QStringLiteral("n")}
        << QStringLiteral("/radar/rad_comp.gif")
        << QStringLiteral("National Composite Radar image");
}

void tst_E2eImage::fromMenu()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, path);
    QFETCH(QString, title);
    // No city, so the start-up cycle sends nothing and the image request stands alone.
    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({}));
    const qsizetype earlier = m_server.requestLines().size();
    client.start(m_server.port());
    quint32 window = 0;
    QTRY_VERIFY_WITH_TIMEOUT((window = client.windowAfterStartUp()) != 0, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_desktop.focus(window), 10000);

    // Each key but the last opens a menu, which shows as a popup of the level above.
    quint32 level = window;
    for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
        m_desktop.key({keys.at(i)});
        QList<quint32> menus;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(menus = m_desktop.visibleTransients(client.pid(), level)).isEmpty(), 10000);
        level = menus.first();
    }
    m_desktop.key({keys.last()});

    quint32 viewer = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (viewer = client.windowTitled(title)) != 0 && m_desktop.isViewable(viewer), 20000);
    QCOMPARE(m_server.requestLines().mid(earlier), QStringList{QStringLiteral("GET ") + path});
    const QByteArray served = m_server.fetch(path);
    QVERIFY(served.startsWith("GIF8"));
    QFile temp(client.filePath(QStringLiteral("temp.gif")));
    QVERIFY(temp.open(QIODevice::ReadOnly));
    QVERIFY(temp.readAll() == served);
}

QTEST_GUILESS_MAIN(tst_E2eImage)
#include "tst_e2e_image.moc"
