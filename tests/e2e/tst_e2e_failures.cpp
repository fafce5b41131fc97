// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "e2e/accessibilitybus.h"
#include "e2e/clientprocess.h"
#include "e2e/desktop.h"
#include "e2e/mainwindowtext.h"
#include "fakepeer.h"
#include "samples/reportpages.h"
#include "server/madeupweather.h"
#include "server/testupstream.h"
#include "serverprocess.h"

// What the window says when something between Nimbrel and the weather fails, read as a screen
// reader reads it: every row, every W, the status line and the pages behind F and W. Each case
// also leaves a picture of the window in the test's folder, for a person to look at.
class tst_E2eFailures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void gatewayDown();
    void upstreamDown();
    void upstreamRefusing();
    void staleCopy();
    void cutReply();

private:
    // What the window showed at the end of a cycle.
    struct Seen {
        MainWindowText window;
        QStringList rowDescriptions;  // the weather box's description (its tooltip) per row
        QStringList warningNames;     // each W's accessible name
        QStringList tree;             // the whole tree, for a failure's message
    };
    QStringList gatewayArguments(quint16 awcPort, quint16 nwsPort, const QString &cache) const;
    bool cycleEnded(ClientProcess &client, Seen *seen, const QString &previousCaption = {});
    bool startedCycle(ClientProcess &client, quint16 port, Seen *seen);
    static QString notAllFailed(const Seen &seen);
    Seen read(const ClientProcess &client) const;
    QString pageBehind(ClientProcess &client, const QRect &button);
    void keep(const QString &name, const ClientProcess &client, const Seen &seen) const;

    QTemporaryDir m_tmp;
    Desktop m_desktop;
    AccessibilityBus m_bus{m_desktop};
};

namespace {

const QStringList kCities{QStringLiteral("NEWARK,NJ"), QStringLiteral("BURLINGTON,VT")};

// Weather services that answer every request well: METARs ageMinutes old, no alerts, a forecast
// of one period for every point.
void serveWeather(TestUpstream &awc, TestUpstream &nws, int ageMinutes)
{
    awc.serveOthers([ageMinutes](const TestUpstream::Request &request) {
        QJsonArray out;
        for (const char *id : {"KEWR", "KBTV"})
            if (request.target.contains(id))
                out.append(madeUpMetar(QString::fromLatin1(id), 5.6, -2.8, 270, 10, 1017.3,
                                       60 * ageMinutes));
        return TestUpstream::Response{200, QJsonDocument(out).toJson()};
    });
    nws.serve("/alerts/active?area=NJ",
              TestUpstream::Response{200, R"({"type": "FeatureCollection", "features": []})"});
    nws.serve("/alerts/active?area=VT",
              TestUpstream::Response{200, R"({"type": "FeatureCollection", "features": []})"});
    serveMadeUpForecasts(nws);
}

}  // namespace

void tst_E2eFailures::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    if (const QString missing = AccessibilityBus::missingProgram(); !missing.isEmpty())
        QSKIP(qPrintable(missing + QStringLiteral(" is not installed")));
    QString error;
    QVERIFY2(m_desktop.start(&error), qPrintable(error));
    QVERIFY2(m_bus.start(&error), qPrintable(error));
}

QStringList tst_E2eFailures::gatewayArguments(quint16 awcPort, quint16 nwsPort,
                                              const QString &cache) const
{
    return {QStringLiteral("--live"),
            QStringLiteral("--awc-base"),
            QStringLiteral("http://127.0.0.1:%1").arg(awcPort),
            QStringLiteral("--nws-base"),
            QStringLiteral("http://127.0.0.1:%1").arg(nwsPort),
            QStringLiteral("--cache"),
            m_tmp.filePath(cache),
            QStringLiteral("--contact"),
            QStringLiteral("tests@example.org")};
}

tst_E2eFailures::Seen tst_E2eFailures::read(const ClientProcess &client) const
{
    Seen seen;
    const QList<AccessibleNode> tree = m_bus.tree(client.pid());
    seen.window = MainWindowText::of(tree);
    seen.tree = AccessibilityBus::lines(tree);
    for (const AccessibleNode &node : tree) {
        if (node.role == u"push button" && node.name.startsWith(u"Warnings for "))
            seen.warningNames << node.name;
        if (node.role == u"text" && node.name.startsWith(u"Weather, "))
            seen.rowDescriptions << node.description;
    }
    return seen;
}

// Waits for the end of the cycle that follows previousCaption (the start-up cycle when empty):
// the status line says how it ended once the caption has its time.
bool tst_E2eFailures::cycleEnded(ClientProcess &client, Seen *seen, const QString &previousCaption)
{
    const bool ended = QTest::qWaitFor(
        [&] {
            if (client.mainWindow() == 0 || client.caption() == previousCaption)
                return false;
            *seen = read(client);
            const QString &status = seen->window.status;
            return status.startsWith(u"Complete") || status.startsWith(u"Incomplete") ||
                   status.contains(u"failed") || status.contains(u"not running") ||
                   status.contains(u"reach");
        },
        120000);
    // One more look: the marks follow the status line within the same event.
    if (ended)
        *seen = read(client);
    return ended;
}

// Starts client for the two cities against port, its tree exported, and waits out its first
// cycle.
bool tst_E2eFailures::startedCycle(ClientProcess &client, quint16 port, Seen *seen)
{
    client.addEnvironment(m_bus.environment());
    if (!client.writePreferences(kCities))
        return false;
    // The pointer out of the way, so that no tooltip covers the window's picture.
    m_desktop.moveMouse(QPoint(0, 0));
    client.start(port);
    return cycleEnded(client, seen);
}

// What of a cycle in which every request failed does not say so: empty when all does.
QString tst_E2eFailures::notAllFailed(const Seen &seen)
{
    QStringList faults;
    if (seen.window.rows.size() != kCities.size())
        faults << QStringLiteral("%1 rows").arg(seen.window.rows.size());
    for (const QStringList &row : seen.window.rows)
        if (row.value(1) != u"Fetch Failed")
            faults << row.join(u'|');
    for (const QString &name : seen.warningNames)
        if (!name.contains(u"could not be fetched"))
            faults << name;
    return faults.join(u'\n');
}

// Presses the F or W at button and gives the text of the window that opens, then closes it.
QString tst_E2eFailures::pageBehind(ClientProcess &client, const QRect &button)
{
    m_desktop.click(button.center());
    QString text;
    QTest::qWaitFor(
        [&] {
            for (const AccessibleNode &node : m_bus.tree(client.pid()))
                if (node.role == u"text" && node.hasText && node.text.size() > 40)
                    text = node.text;
            return !text.isEmpty();
        },
        10000);
    if (const quint32 window = client.windowTitled(QStringLiteral("Forecast")); window != 0)
        m_desktop.activate(window);
    if (const quint32 window = client.windowTitled(QStringLiteral("Warnings")); window != 0)
        m_desktop.activate(window);
    m_desktop.key({QStringLiteral("alt+F4")});
    // The pages wrap their sentences; what they say is read across the line ends.
    return text.simplified();
}

// Prints what was seen, and keeps a picture of the main window beside the test.
void tst_E2eFailures::keep(const QString &name, const ClientProcess &client, const Seen &seen) const
{
    const QString folder = QDir::current().filePath(QStringLiteral("failures"));
    QDir().mkpath(folder);
    const QString picture = QDir(folder).filePath(name + QStringLiteral(".png"));
    const quint32 window = client.mainWindow();
    if (window != 0)
        m_desktop.grab(m_desktop.geometry(window)).save(picture);
    QStringList lines{QStringLiteral("== ") + name + QStringLiteral(" (") + picture + u')'};
    for (qsizetype i = 0; i < seen.window.rows.size(); ++i)
        lines << QStringLiteral("row %1: %2 | W: %3 | tooltip: %4")
                     .arg(i)
                     .arg(seen.window.rows.at(i).join(QStringLiteral(" | ")),
                          seen.warningNames.value(i), seen.rowDescriptions.value(i));
    lines << QStringLiteral("status: ") + seen.window.status;
    qInfo().noquote() << lines.join(u'\n');
}

// Nothing listens where the client looks for its local gateway.
void tst_E2eFailures::gatewayDown()
{
    ClientProcess client(m_desktop);
    Seen seen;
    QVERIFY2(startedCycle(client, 8473, &seen), qPrintable(seen.tree.join(u'\n')));
    keep(QStringLiteral("gateway-down"), client, seen);
    QVERIFY2(seen.window.status.contains(u"127.0.0.1:8473") &&
                 seen.window.status.contains(u"not running"),
             qPrintable(seen.window.status));
    const QString faults = notAllFailed(seen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
}

// The gateway runs, but neither weather service answers at all.
void tst_E2eFailures::upstreamDown()
{
    // Ports that were free a moment ago and that nothing listens on now.
    quint16 closed[2];
    for (quint16 &port : closed) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    ServerProcess gateway;
    QVERIFY(gateway.start(gatewayArguments(closed[0], closed[1], QStringLiteral("cache-down"))));
    ClientProcess client(m_desktop);
    Seen seen;
    QVERIFY2(startedCycle(client, gateway.port(), &seen), qPrintable(seen.tree.join(u'\n')));
    const QString forecast = pageBehind(client, seen.window.forecastButtons.value(0));
    keep(QStringLiteral("upstream-down"), client, seen);
    qInfo().noquote() << "forecast window:" << forecast;
    const QString faults = notAllFailed(seen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QVERIFY2(seen.window.status.startsWith(u"Incomplete: warnings of NJ, warnings of VT"),
             qPrintable(seen.window.status));
    QVERIFY2(!forecast.contains(u"no usable forecast"), qPrintable(forecast));
    QVERIFY2(forecast.contains(u"could not be reached"), qPrintable(forecast));
}

// Both weather services refuse the gateway.
void tst_E2eFailures::upstreamRefusing()
{
    TestUpstream awc;
    TestUpstream nws;
    QVERIFY(awc.start() && nws.start());
    for (TestUpstream *upstream : {&awc, &nws})
        upstream->serveOthers([](const TestUpstream::Request &) {
            return TestUpstream::Response{403, R"({"title": "Forbidden"})"};
        });
    ServerProcess gateway;
    QVERIFY(gateway.start(
        gatewayArguments(awc.url().port(), nws.url().port(), QStringLiteral("cache-refused"))));
    ClientProcess client(m_desktop);
    Seen seen;
    QVERIFY2(startedCycle(client, gateway.port(), &seen), qPrintable(seen.tree.join(u'\n')));
    const QString forecast = pageBehind(client, seen.window.forecastButtons.value(0));
    const QString warnings = pageBehind(client, seen.window.warningButtons.value(0));
    keep(QStringLiteral("upstream-refusing"), client, seen);
    qInfo().noquote() << "forecast window:" << forecast;
    qInfo().noquote() << "warnings window:" << warnings;
    const QString faults = notAllFailed(seen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    QVERIFY2(forecast.contains(u"refused"), qPrintable(forecast));
    // The gateway's words reach a simple request as no page at all: the client says what it knows.
    QVERIFY2(!warnings.contains(u"not currently available"), qPrintable(warnings));
    QVERIFY2(warnings.contains(u"Warnings for NEWARK could not be fetched at "),
             qPrintable(warnings));
}

// A good fill of observations an hour old, then the weather services stop: the next update
// shows the kept values, and says how old they are. (The gateway shows no report older than 90
// minutes in a page it makes; the rows' mark of values older than that has its own widget test.)
void tst_E2eFailures::staleCopy()
{
    ServerProcess gateway;
    quint16 awcPort = 0;
    quint16 nwsPort = 0;
    {
        TestUpstream awc;
        TestUpstream nws;
        QVERIFY(awc.start() && nws.start());
        serveWeather(awc, nws, 60);
        awcPort = awc.url().port();
        nwsPort = nws.url().port();
        QVERIFY(gateway.start(gatewayArguments(awcPort, nwsPort, QStringLiteral("cache-stale"))));
        ClientProcess filler(m_desktop);
        filler.addEnvironment(m_bus.environment());
        QVERIFY(filler.writePreferences(kCities));
        filler.start(gateway.port());
        Seen first;
        QVERIFY2(cycleEnded(filler, &first), qPrintable(first.tree.join(u'\n')));
        QVERIFY2(first.window.status.startsWith(u"Complete"), qPrintable(first.window.status));
    }
    ClientProcess client(m_desktop);
    Seen seen;
    QVERIFY2(startedCycle(client, gateway.port(), &seen), qPrintable(seen.tree.join(u'\n')));
    keep(QStringLiteral("stale-copy"), client, seen);
    QCOMPARE(seen.window.rows.size(), 2);
    QCOMPARE(seen.window.rows.at(0).value(2), QStringLiteral("42"));
    for (const QString &description : seen.rowDescriptions)
        QVERIFY2(description.contains(u"observed") && description.contains(u"ago"),
                 qPrintable(description));
}

// The report server resets the connection in the middle of an hourly page.
void tst_E2eFailures::cutReply()
{
    FakePeer peer;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const char *state : {"NJ", "VT"}) {
        const QString s = QString::fromLatin1(state);
        peer.pages[QStringLiteral("/iwin/%1/state.html").arg(s)] = statePage(s, now);
        peer.pages[QStringLiteral("/iwin/%1/allwarnings.html").arg(s)] = warningsPage(s, now);
    }
    peer.handler = [&peer, now](QTcpSocket *socket, const QByteArray &request) {
        const QString path = QString::fromLatin1(request.mid(4, request.indexOf('\r') - 4));
        if (path.endsWith(u"/hourly.html")) {
            const QByteArray page = hourlyPage(path.section(u'/', 2, 2), now);
            socket->write(page.left(page.size() / 2));
            socket->flush();
            socket->abort();
            return;
        }
        socket->write(peer.pages.value(path));
        socket->disconnectFromHost();
    };
    ClientProcess client(m_desktop);
    Seen seen;
    QVERIFY2(startedCycle(client, peer.port(), &seen), qPrintable(seen.tree.join(u'\n')));
    keep(QStringLiteral("cut-reply"), client, seen);
    for (const QStringList &row : seen.window.rows)
        QCOMPARE(row.value(1), QStringLiteral("Fetch Failed"));
}

QTEST_GUILESS_MAIN(tst_E2eFailures)
#include "tst_e2e_failures.moc"
