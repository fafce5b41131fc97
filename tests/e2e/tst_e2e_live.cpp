// SPDX-License-Identifier: GPL-3.0-or-later
#include <QColor>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/accessibilitybus.h"
#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/loopbackcertificate.h"
#include "e2e/mainwindowtext.h"
#include "server/madeupweather.h"
#include "server/testupstream.h"
#include "serverprocess.h"

// The real nimbrel against the real nimbrel-server --live, whose weather services are made-up
// ones in this process serving HTTPS with a certificate of their own: what the window shows
// is read over AT-SPI, the colour of its warning buttons from the screen.
class tst_E2eLive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void convertedRowsAndWarnings();
    void untrustedUpstreamFailsHonestly();

private:
    bool startUpstreams(TestUpstream &awc, TestUpstream &nws);
    QStringList gatewayArguments(const TestUpstream &awc, const TestUpstream &nws,
                                 const QString &cache) const;
    bool startedWindow(ClientProcess &client, quint16 port, const QStringList &cities,
                       MainWindowText *window);
    QColor drawnColour(const QRect &button) const;

    QTemporaryDir m_tmp;
    LoopbackCertificate m_certificate;
    Desktop m_desktop;
    AccessibilityBus m_bus{m_desktop};
};

void tst_E2eLive::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    if (!LoopbackCertificate::available())
        QSKIP("the openssl command is not installed");
    if (const QString missing = AccessibilityBus::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    if (QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        QSKIP("ImageMagick's import is not installed");

    QString error;
    QVERIFY2(m_certificate.make(m_tmp.path(), &error), qPrintable(error));
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start(&error), qPrintable(error));
}

bool tst_E2eLive::startUpstreams(TestUpstream &awc, TestUpstream &nws)
{
    awc.useTls(m_certificate.key(), m_certificate.certificate());
    nws.useTls(m_certificate.key(), m_certificate.certificate());
    if (!awc.start() || !nws.start())
        return false;
    serveMadeUpWeather(awc, nws);
    return true;
}

QStringList tst_E2eLive::gatewayArguments(const TestUpstream &awc, const TestUpstream &nws,
                                          const QString &cache) const
{
    return {QStringLiteral("--live"),
            QStringLiteral("--awc-base"),
            awc.url().toString(),
            QStringLiteral("--nws-base"),
            nws.url().toString(),
            QStringLiteral("--cache"),
            m_tmp.filePath(cache),
            QStringLiteral("--contact"),
            QStringLiteral("tests@example.org")};
}

// Starts nimbrel with these cities against the server on port and reads its window once the
// start-up cycle has ended; false when it did not end in time.
bool tst_E2eLive::startedWindow(ClientProcess &client, quint16 port, const QStringList &cities,
                                MainWindowText *window)
{
    client.addEnvironment(m_bus.environment());
    if (!client.writePreferences(cities))
        return false;
    // The pointer out of the way, so that no tooltip covers a button grabbed later.
    m_desktop.moveMouse(QPoint(0, 0));
    client.start(port);
    // The gateway asks each weather service at most once a second, for the forecast of every
    // main place of a state.
    if (!QTest::qWaitFor([&client] { return client.windowAfterStartUp() != 0; }, 150000))
        return false;
    // The status follows the caption at the end of the cycle.
    return QTest::qWaitFor(
        [&] {
            *window = MainWindowText::of(m_bus.tree(client.pid()));
            return window->status.startsWith(u"Incomplete") ||
                   window->status.startsWith(u"Complete");
        },
        20000);
}

QColor tst_E2eLive::drawnColour(const QRect &button) const
{
    // Above the caption, where the tests of the window itself look.
    const QImage image = m_desktop.grab(button);
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, 4);
}

// Through the gateway the rows show the METARs converted (deg C to deg F, knots to mph, hPa to
// inches); the state with an alert in force gets the red W, the one without none, and the one
// whose warnings could not be fetched none either, and counts as a failed request.
void tst_E2eLive::convertedRowsAndWarnings()
{
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(startUpstreams(awc, nws));
    ServerProcess gateway;
    QVERIFY(gateway.start(gatewayArguments(awc, nws, QStringLiteral("cache-trusting")) +
                          QStringList{QStringLiteral("--ca-file"), m_certificate.fileName()}));

    ClientProcess client(m_desktop);
    MainWindowText window;
    const bool ended = startedWindow(client, gateway.port(),
                                     {QStringLiteral("NEWARK,NJ"), QStringLiteral("WILMINGTON,DE"),
                                      QStringLiteral("BURLINGTON,VT")},
                                     &window);
    const QStringList tree = AccessibilityBus::lines(m_bus.tree(client.pid()));
    QVERIFY2(ended, qPrintable(client.caption() + u'\n' + tree.join(u'\n')));
    QVERIFY2(window.rows.size() == 3, qPrintable(tree.join(u'\n')));
    QVERIFY(window.rows.at(0).value(0).startsWith(u"NEWARK"));
    QVERIFY(window.rows.at(1).value(0).startsWith(u"WILMINGTON"));
    QVERIFY(window.rows.at(2).value(0).startsWith(u"BURLINGTON"));
    QCOMPARE(window.rows.at(0).mid(1), QStringList({"CLOUDY", "42", "27", "55", "W12", "30.04"}));
    QCOMPARE(window.rows.at(1).mid(1), QStringList({"CLOUDY", "14", "10", "85", "CALM", "29.53"}));
    QCOMPARE(window.rows.at(2).mid(1), QStringList({"CLOUDY", "68", "50", "53", "N17", "29.92"}));
    // Only the warnings of Vermont failed.
    QCOMPARE(window.status, QStringLiteral("Incomplete: warnings of VT could not be fetched"));
    // Its W says so, neither red nor plain.
    QVERIFY2(tree.join(u'\n').contains(u"Warnings for BURLINGTON could not be fetched"),
             qPrintable(tree.join(u'\n')));
    QVERIFY(awc.handshakeFailures == 0 && nws.handshakeFailures == 0);

    QCOMPARE(window.warningButtons.size(), 3);
    QCOMPARE(window.forecastButtons.size(), 3);
    const QColor red(255, 0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(drawnColour(window.warningButtons.at(0)), red, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(drawnColour(window.warningButtons.at(1)),
                              drawnColour(window.forecastButtons.at(1)), 10000);
    QVERIFY(drawnColour(window.warningButtons.at(1)) != red);
    // Vermont's W, unknown (named so above), is not red.
    QVERIFY(drawnColour(window.warningButtons.at(2)) != red);

    // A session bus without a notifier service leaves the icon in the tray.
    QTRY_VERIFY_WITH_TIMEOUT(!m_desktop.trayIcons(QStringLiteral("nimbrel")).isEmpty(), 10000);
}

// A gateway that does not trust the upstreams' certificate gets nothing from them, and says so:
// the hourly page and the warnings count as failed requests, the row reads its failure marker
// and the W is unknown, never red.
void tst_E2eLive::untrustedUpstreamFailsHonestly()
{
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(startUpstreams(awc, nws));
    ServerProcess gateway;
    QVERIFY(gateway.start(gatewayArguments(awc, nws, QStringLiteral("cache-untrusting"))));

    ClientProcess client(m_desktop);
    MainWindowText window;
    const bool ended =
        startedWindow(client, gateway.port(), {QStringLiteral("NEWARK,NJ")}, &window);
    const QStringList tree = AccessibilityBus::lines(m_bus.tree(client.pid()));
    QVERIFY2(ended, qPrintable(client.caption() + u'\n' + tree.join(u'\n')));
    QVERIFY2(window.rows.size() == 1, qPrintable(tree.join(u'\n')));
    QVERIFY(window.rows.at(0).value(0).startsWith(u"NEWARK"));
    QCOMPARE(window.rows.at(0).value(1), QStringLiteral("Fetch Failed"));
    QCOMPARE(window.status,
             QStringLiteral("Incomplete: warnings of NJ, observations of PA could not be fetched"));
    QVERIFY2(tree.join(u'\n').contains(u"Warnings for NEWARK could not be fetched"),
             qPrintable(tree.join(u'\n')));
    QVERIFY(awc.requests.isEmpty());
    QVERIFY(nws.requests.isEmpty());
    QVERIFY(awc.handshakeFailures > 0);

    QCOMPARE(window.warningButtons.size(), 1);
    const QColor plain = drawnColour(window.forecastButtons.value(0));
    QVERIFY(plain.isValid());
    QVERIFY(plain != QColor(255, 0, 0));
    // Unknown warnings (named so above): never red.
    QVERIFY(drawnColour(window.warningButtons.at(0)) != QColor(255, 0, 0));
}

QTEST_GUILESS_MAIN(tst_E2eLive)
#include "tst_e2e_live.moc"
