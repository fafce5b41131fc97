// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "base/seams.h"
#include "desktop/warningnotifier.h"
#include "fakenotifications.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "net/errorlog.h"
#include "prefs/preferences.h"
#include "privatesessionbus.h"
#include "serverprocess.h"
#include "stderrcapture.h"
#include "window/form1.h"
#include "window/report.h"

namespace {

const QString kService = FakeNotifications::kService;
const QString kPath = FakeNotifications::kPath;
const QString kFakeConnection = QStringLiteral("fake-notifications");
using Sent = FakeNotifications::Sent;

}  // namespace

// Cycles of the main window against a loopback peer, with a private session bus on which the
// test's own service takes the notifications.
class tst_WarningNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void headline_data();
    void headline();
    void cycles_data();
    void cycles();
    void clickOpensTheRowsWarnings();
    void clickOnARowGone();
    void clickAfterRowsMoved();
    void noServiceIsQuiet();
    void sampleServersWarning();

private:
    void writePreferences(const QByteArray &bytes);
    // Every message the program sent on the bus before this call has reached the service.
    void flushBus();
    void emitAction(uint id, const QString &action);

    PrivateSessionBus m_bus;
    FakeNotifications m_fake;
    QTemporaryDir m_dir;
    FakePeer *m_peer = nullptr;
};

namespace {

// Pages in the layout of the servers: text after the last tag is not the page's.
QByteArray document(const QByteArray &body)
{
    return "<HTML>\n<HEAD>\n<TITLE>Page</TITLE>\n</HEAD>\n<BODY>\n" + body + "</BODY>\n</HTML>\n";
}

const QByteArray kHourly = document(
    "<PRE>\nCITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n"
    "BOSTON        CLOUDY     45   30  56  NE10    30.12F\n"
    "PROVIDENCE    RAIN       41   38  90  E15     29.88F\n</PRE>\n");
const QByteArray kFlood = document(
    "<H2>Warnings for Massachusetts</H2>\n<PRE>\n"
    "...FLOOD WARNING IN EFFECT UNTIL 6 PM EST...\n</PRE>\n<P>Rivers rise.\n");
const QByteArray kWind = document(
    "<H2>Warnings for Massachusetts</H2>\n<PRE>\n"
    "...HIGH WIND WARNING...\n</PRE>\n<P>Gusts to 60.\n");
const QByteArray kNone = document(
    "<H2>Warnings for Massachusetts</H2>\n<P>Warnings for "
    "Massachusetts are not currently available.\n");
const QByteArray kWatch = document(
    "<H2>Warnings for Rhode Island</H2>\n<PRE>\n"
    "...WINTER STORM WATCH...\n</PRE>\n<P>Snow on Friday.\n");

}  // namespace

void tst_WarningNotifier::initTestCase()
{
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    // Qt reads the address at the first use of the session bus, which is the program's own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toLocal8Bit());
    QVERIFY(m_fake.serve(m_bus.address(), kFakeConnection));
    // The program's bus is this one, never the user's.
    QCOMPARE(QDBusConnection::sessionBus().interface()->serviceOwner(kService).value(),
             m_fake.connection().baseService());
}

void tst_WarningNotifier::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

void tst_WarningNotifier::init()
{
    freshProgram(m_dir.path());
    // Each case a first start: nothing announced yet.
    QFile::remove(programFile("announced.txt"));
    app().notify = true;
    seams::setBeep([] {});
    seams::setMessageBox([](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
    m_fake.sent.clear();
    m_peer = new FakePeer;
    m_peer->pages["/iwin/MA/hourly.html"] = kHourly;
    m_peer->pages["/iwin/MA/state.html"] = document("<P>Fair.\n");
    app().reportHost = "127.0.0.1";
    app().port = m_peer->port();
}

void tst_WarningNotifier::cleanup()
{
    delete std::exchange(m_peer, nullptr);
    if (report *r = report::current())
        delete r;
    setProgramEnding(false);
}

void tst_WarningNotifier::writePreferences(const QByteArray &bytes)
{
    QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
}

void tst_WarningNotifier::flushBus()
{
    // The service answers in the order it was asked, and the program asks on this connection.
    QDBusMessage ping = QDBusMessage::createMethodCall(kService, kPath, kService,
                                                       QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    QTRY_VERIFY(watcher.isFinished());
}

void tst_WarningNotifier::emitAction(uint id, const QString &action)
{
    QVERIFY(m_fake.invoke(id, action));
}

void tst_WarningNotifier::headline_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("headline");
    QTest::newRow("sample server") << "\r\nWarnings for Colorado\r\n\r\n...WINTER STORM WARNING IN "
                                      "EFFECT UNTIL 6 PM MST...\r\n6 AM MST TUE DEC 22 2026\r\n"
                                   << "WINTER STORM WARNING IN EFFECT UNTIL 6 PM MST";
    QTest::newRow("gateway, first of two")
        << "Warnings for Washington\r\nWATCHES, WARNINGS AND ADVISORIES IN FORCE: 2\r\n"
           "...SPECIAL WEATHER STATEMENT...\r\n...FOG THIS MORNING...\r\n\r\n...GALE WARNING...\r\n"
        << "SPECIAL WEATHER STATEMENT";
    QTest::newRow("no headline") << "\r\n  \r\n  FLOOD WARNING  \r\nuntil noon\r\n"
                                 << "FLOOD WARNING";
    QTest::newRow("a line of dots alone") << "Warnings\r\n......\r\n...ICE STORM...\r\n"
                                          << "ICE STORM";
    QTest::newRow("empty") << "\r\n"
                           << "";
    QTest::newRow("a long line") << QString(500, 'x') << QString(200, 'x');
    // Read as markup by some services: an image from a path, a link.
    QTest::newRow("markup")
        << "...WIND & SNOW <img src=\"file:///etc/passwd\"/> <a href=x>ADVISORY</a>...\r\n"
        << "WIND and SNOW img src=\"file:///etc/passwd\"/ a href=xADVISORY/a";
}

void tst_WarningNotifier::headline()
{
    QFETCH(QString, text);
    QFETCH(QString, headline);
    QCOMPARE(WarningNotifier::headline(text), headline);
}

// Row 0, Boston, through a run of cycles: what its warnings page gave in each, and how many
// notifications were sent by the end of each.
void tst_WarningNotifier::cycles_data()
{
    QTest::addColumn<QStringList>("pages");  // flood, wind, none, empty (a failed request),
                                             // refused (the whole cycle), off (flood, Notify off)
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("turns red") << QStringList{"flood"} << QList<int>{1};
    QTest::newRow("stays red") << QStringList{"flood", "flood", "flood"} << QList<int>{1, 1, 1};
    QTest::newRow("cleared, then red again")
        << QStringList{"flood", "none", "flood"} << QList<int>{1, 1, 2};
    QTest::newRow("another warning while in force")
        << QStringList{"flood", "wind"} << QList<int>{1, 2};
    QTest::newRow("nothing in force") << QStringList{"none", "none"} << QList<int>{0, 0};
    QTest::newRow("failed request") << QStringList{"empty"} << QList<int>{0};
    QTest::newRow("failed request while in force")
        << QStringList{"flood", "empty", "flood"} << QList<int>{1, 1, 1};
    QTest::newRow("refused while in force")
        << QStringList{"flood", "refused", "flood"} << QList<int>{1, 1, 1};
    QTest::newRow("failed request after none")
        << QStringList{"none", "empty", "flood"} << QList<int>{0, 0, 1};
    QTest::newRow("Notify off") << QStringList{"off", "none", "off"} << QList<int>{0, 0, 0};
}

void tst_WarningNotifier::cycles()
{
    QFETCH(QStringList, pages);
    QFETCH(QList<int>, sent);
    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    const quint16 port = app().port;
    const quint16 refused = closedPort();
    Form1 form;
    for (qsizetype c = 0; c < pages.size(); ++c) {
        const QString &page = pages.at(c);
        app().notify = page != "off";
        app().port = page == "refused" ? refused : port;
        if (page == "empty")
            m_peer->pages.remove("/iwin/MA/allwarnings.html");  // closed without a byte
        else
            m_peer->pages["/iwin/MA/allwarnings.html"] = page == "none"   ? kNone
                                                         : page == "wind" ? kWind
                                                                          : kFlood;
        if (c == 0)
            form.load();
        else
            form.UpdateAll();
        flushBus();
        QCOMPARE(m_fake.sent.size(), sent.at(c));
    }
    if (!m_fake.sent.isEmpty()) {
        const Sent &first = m_fake.sent.first();
        QCOMPARE(first.summary, QString("Flood Warning: BOSTON"));
        QCOMPARE(first.body, QString("FLOOD WARNING IN EFFECT UNTIL 6 PM EST"));
        QCOMPARE(first.appName, QString("Nimbrel"));
        QCOMPARE(first.icon, QString("nimbrel"));
        QVERIFY(first.actions.size() == 2 && first.actions.first() == "default");
    }
}

void tst_WarningNotifier::clickOpensTheRowsWarnings()
{
    m_peer->pages["/iwin/MA/allwarnings.html"] = kFlood;
    m_peer->pages["/iwin/RI/allwarnings.html"] = kWatch;
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 2);
    QCOMPARE(m_fake.sent.at(1).summary, QString("Winter Storm Watch: PROVIDENCE"));
    QCOMPARE(m_fake.sent.at(1).body, QString("WINTER STORM WATCH"));
    QVERIFY(!report::current());
    auto *w1 = form.findChild<QPushButton *>("Command4_1");
    QCOMPARE(w1->palette().color(QPalette::Button), QColor(255, 0, 0));
    QCOMPARE(form.findChild<QPushButton *>("Command4_0")->palette().color(QPalette::Button),
             QColor(255, 0, 0));

    // Another action, or a notification that is not the program's, opens nothing; the click
    // on Boston's after them, which does, is taken after them.
    emitAction(m_fake.sent.at(1).id, "dismiss");
    emitAction(99, "default");
    emitAction(m_fake.sent.at(0).id, "default");
    QTRY_VERIFY(report::current());
    QCOMPARE(report::current()->windowTitle(), QString("Warnings"));
    QCOMPARE(report::current()->text().count("FLOOD WARNING"), 1);
    QVERIFY(!report::current()->text().contains("WINTER STORM"));
    delete report::current();

    emitAction(m_fake.sent.at(1).id, "default");
    QTRY_VERIFY(report::current());
    QCOMPARE(report::current()->text().count("WINTER STORM WATCH"), 1);
    QVERIFY(report::current()->text().contains("Snow on Friday."));
    QVERIFY(!report::current()->text().contains("FLOOD"));
    // As the W button does, the click takes the mark away, and only that row's.
    QCOMPARE(w1->palette().color(QPalette::Button), form.palette().color(QPalette::Window));
    QCOMPARE(form.findChild<QPushButton *>("Command4_0")->palette().color(QPalette::Button),
             form.palette().color(QPalette::Window));
}

// The list lost its second city since the notification: its click finds no row to open.
void tst_WarningNotifier::clickOnARowGone()
{
    m_peer->pages["/iwin/MA/allwarnings.html"] = kFlood;
    m_peer->pages["/iwin/RI/allwarnings.html"] = kWatch;
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 2);

    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    qint16 status = -1;
    ReadCityList("weather.ini", status);
    QCOMPARE(status, qint16(0));
    app().PrefsAccepted = true;
    form.UpdateAll();
    QVERIFY(!form.findChild<QPushButton *>("Command4_1"));
    flushBus();
    QCOMPARE(m_fake.sent.size(), 2);

    emitAction(m_fake.sent.at(1).id, "default");
    emitAction(m_fake.sent.at(0).id, "default");
    QTRY_VERIFY(report::current());
    QVERIFY(report::current()->text().contains("FLOOD WARNING"));
    QVERIFY(!report::current()->text().contains("WINTER STORM"));
}

// The two cities changed places since their notifications: each row now holds the other
// state's warnings, and an old click opens neither; the warnings, already announced, are not
// announced again.
void tst_WarningNotifier::clickAfterRowsMoved()
{
    m_peer->pages["/iwin/MA/allwarnings.html"] = kFlood;
    m_peer->pages["/iwin/RI/allwarnings.html"] = kWatch;
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 2);

    writePreferences(" 0  0  0 \r\n 2 \r\nPROVIDENCE,RI\r\nBOSTON,MA\r\n");
    qint16 status = -1;
    ReadCityList("weather.ini", status);
    QCOMPARE(status, qint16(0));
    app().PrefsAccepted = true;
    form.UpdateAll();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 2);

    emitAction(m_fake.sent.at(0).id, "default");
    emitAction(m_fake.sent.at(1).id, "default");
    flushBus();
    QCoreApplication::processEvents();
    QVERIFY(!report::current());
    // Its W still opens Boston's warnings, now in row 1.
    form.findChild<QPushButton *>("Command4_1")->click();
    QTRY_VERIFY(report::current());
    QVERIFY(report::current()->text().contains("FLOOD WARNING"));
    QVERIFY(!report::current()->text().contains("WINTER STORM"));
}

void tst_WarningNotifier::noServiceIsQuiet()
{
    QDBusConnection fake(kFakeConnection);
    QVERIFY(fake.unregisterService(kService));
    app().logArguments = {"/D"};
    resetLogForTests();
    m_peer->pages["/iwin/MA/allwarnings.html"] = kFlood;
    m_peer->pages["/iwin/RI/allwarnings.html"] = kFlood;
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\n");
    StandardErrorCapture errors;
    {
        Form1 form;
        form.load();
        QCOMPARE(form.statusText(), QString("Complete."));
        // Both requests have had their answer from the bus once the bus has answered this.
        QDBusPendingCallWatcher watcher(
            QDBusConnection::sessionBus().interface()->asyncCall(QStringLiteral("GetId")));
        QTRY_VERIFY(watcher.isFinished());
        QCoreApplication::processEvents();
    }
    QVERIFY(fake.registerService(kService));
    // Said once on standard error; the diagnostic log holds the request lines alone.
    QCOMPARE(errors.readAll().count("nimbrel: no desktop notifications: "), 1);
    QFile log(programFile("ERRORLOG.TXT"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    QVERIFY(std::all_of(lines.begin(), lines.end(), [](const QByteArray &l) {
        return l.trimmed().isEmpty() || l.contains("\tSendData (100): GET ");
    }));
    QVERIFY(m_fake.sent.isEmpty());
}

// The companion server's warnings page, in force for Colorado at any hour, as the real
// notification shows it.
void tst_WarningNotifier::sampleServersWarning()
{
    ServerProcess server;
    QVERIFY(server.start());
    app().port = server.port();
    writePreferences(" 0  0  0 \r\n 1 \r\nDENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();
    QCOMPARE(form.statusText(), QString("Complete."));
    flushBus();
    QCOMPARE(m_fake.sent.size(), 1);
    const QString summary = m_fake.sent.first().summary;
    QVERIFY2(
        QRegularExpression("^[A-Z][a-z]+( [A-Z][a-z]+)*: DENVER/INT'L$").match(summary).hasMatch(),
        qPrintable(summary));
    const QString body = m_fake.sent.first().body;
    QVERIFY2(QRegularExpression("^[A-Z][A-Z ]+ IN EFFECT UNTIL [0-9: ]+[AP]M [A-Z]+$")
                 .match(body)
                 .hasMatch(),
             qPrintable(body));
}

QTEST_MAIN(tst_WarningNotifier)
#include "tst_warningnotifier.moc"
