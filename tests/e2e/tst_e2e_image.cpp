// SPDX-License-Identifier: GPL-3.0-or-later
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loggedserver.h"
#include "filebytes.h"
#include "live/imageconvert.h"
#include "server/testupstream.h"
#include "serverprocess.h"

// An image chosen from the "Weather &Images" menu with the keyboard: its one request, the
// bytes in temp.gif and the viewer named after the product.
class tst_E2eImage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void fromMenu_data();
    void fromMenu();
    void liveConvertedPicture();

private:
    // Opens Weather Images > Radar > National Composite in client's window; the viewer, or 0.
    quint32 openRadar(ClientProcess &client);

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

quint32 tst_E2eImage::openRadar(ClientProcess &client)
{
    quint32 window = 0;
    if (!QTest::qWaitFor([&] { return (window = client.windowAfterStartUp()) != 0; }, 20000) ||
        !QTest::qWaitFor([&] { return m_desktop.focus(window); }, 10000))
        return 0;
    quint32 level = window;
    for (const char *key : {"alt+i", "r"}) {
        m_desktop.key({QString::fromLatin1(key)});
        QList<quint32> menus;
        if (!QTest::qWaitFor(
                [&] {
                    return !(menus = m_desktop.visibleTransients(client.pid(), level)).isEmpty();
                },
                10000))
            return 0;
        level = menus.first();
    }
    m_desktop.key({QStringLiteral("n")});
    quint32 viewer = 0;
    if (!QTest::qWaitFor(
            [&] {
                viewer = client.windowTitled(QStringLiteral("National Composite Radar image"));
                return viewer != 0 && m_desktop.isViewable(viewer);
            },
            20000))
        return 0;
    return viewer;
}

// Through nimbrel-server --live, the radar mosaic that a made-up weather service publishes as a
// PNG arrives as the gateway's GIF and is shown in the viewer, top left first.
void tst_E2eImage::liveConvertedPicture()
{
    // Quadrants of four colours, larger than the viewer, so that it shows the top left ones.
    QImage picture(1400, 1000, QImage::Format_RGB32);
    picture.fill(QColor(0, 0, 255));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1400; ++x)
            picture.setPixel(x, y, x < 300 ? qRgb(255, 0, 0) : qRgb(0, 160, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "png"));
    TestUpstream upstream;
    QVERIFY(upstream.start());
    upstream.serve("/ridge/standard/CONUS_0.png", TestUpstream::Response{200, png});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString table = folder.filePath(QStringLiteral("image-sources.conf"));
    QVERIFY(writeFileBytes(table, "/radar/rad_comp.gif 10m " + upstream.url().toEncoded() +
                                      "/ridge/standard/CONUS_0.png\n"));
    ServerProcess gateway;
    QVERIFY(gateway.start({QStringLiteral("--live"), QStringLiteral("--image-sources"), table,
                           QStringLiteral("--cache"), folder.filePath(QStringLiteral("cache"))}));

    ClientProcess client(m_desktop);
    QVERIFY(client.writePreferences({}));
    m_desktop.moveMouse(QPoint(0, 0));
    client.start(gateway.port());
    const quint32 viewer = openRadar(client);
    QVERIFY(viewer != 0);
    QCOMPARE(upstream.requests.size(), 1);
    QFile temp(client.filePath(QStringLiteral("temp.gif")));
    QVERIFY(temp.open(QIODevice::ReadOnly));
    const QByteArray gif = temp.readAll();
    QCOMPARE(gif, convertToGif(png, "National Composite Radar image").gif);
    QCOMPARE(QImage::fromData(gif, "GIF").size(), QSize(1400, 1000));

    // The red and green of the top half and the blue below fill the viewer's view.
    const auto counted = [&](QRgb colour) {
        const QImage shown = m_desktop.grab(m_desktop.geometry(viewer));
        int n = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                n += (shown.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(counted(qRgb(255, 0, 0)) > 20000, 10000);
    QVERIFY(counted(qRgb(0, 160, 0)) > 20000);
    QVERIFY(counted(qRgb(0, 0, 255)) > 20000);
}

QTEST_GUILESS_MAIN(tst_E2eImage)
#include "tst_e2e_image.moc"
