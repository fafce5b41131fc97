// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDate>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "base/appstate.h"
#include "base/seams.h"
#include "desktop/announcedwarnings.h"
#include "desktop/warningnotifier.h"
#include "fakenotifications.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "prefs/preferences.h"
#include "privatesessionbus.h"
#include "window/form1.h"
#include "window/report.h"

namespace {

// The same name goes to serve() and to disconnectFromBus(), so the connection made for the fake is
// the one closed at the end.
const QString kFakeConnection = QStringLiteral("fake-notifications");

// The body stands directly before </BODY>, which onlyThePlaceCounts() relies on when it inserts
// more text at that tag.
QByteArray document(const QByteArray &body)
{
    return "<HTML>\n<HEAD>\n<TITLE>Page</TITLE>\n</HEAD>\n<BODY>\n" + body + "</BODY>\n</HTML>\n";
}

// In the gateway's shape: each alert under a rule, its event, then its own headline.
QByteArray alertsPage(const QList<QByteArray> &events)
{
    QByteArray body =
        "<PRE>\nWATCHES, WARNINGS AND ADVISORIES IN FORCE: " + QByteArray::number(events.size()) +
        "\n</PRE>\n";
    // HIGH WIND WARNING, for one, gives the line ...HIGH WIND WARNING... and below it ...HIGH WIND
    // WARNING IN EFFECT UNTIL 6 PM MST..., the first read as the name and the second as the
    // headline.
    for (const QByteArray &e : events)
        body += "<HR><P>..." + e + "...\n..." + e + " IN EFFECT UNTIL 6 PM MST...\nFor Denver\n";
    return document(body);
}

// A page that is read well and holds no warning. That differs from a page the peer does not have:
// this one makes the program forget a warning, a missing one does not.
const QByteArray kNone = document("<P>Warnings for Colorado are not currently available.\n");
const QByteArray kHourly = document(
    "<PRE>\nCITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n"
    "DENVER/INT'L  SNOW       20   15  80  N10     30.12F\n</PRE>\n");

}  // namespace

// One notification for each warning in force, whatever the number of rows it concerns, and
// none again for it, even after a new start, while it stays in force.
class tst_OneNotification : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void warningsIn_data();
    void warningsIn();
    void threeRowsOneNotification();
    void onlyThePlaceCounts();
    void acrossStarts_data();
    void acrossStarts();
    void fileIsBounded_data();
    void fileIsBounded();
    void fileTooLongIsLeftAside();

private:
    void writePreferences(const QByteArray &bytes);
    void flushBus();
    QStringList summaries() const;

    // Declared before the fake, so it is destroyed after it and the bus outlives the object that
    // serves on it.
    PrivateSessionBus m_bus;
    FakeNotifications m_fake;
    // One directory for all tests of the run, so files left by one test are there for the next
    // unless init() removes them.
    QTemporaryDir m_dir;
    // Owned by the test: made in init() and deleted in cleanup(), so each test and each data row
    // begins with fresh pages.
    FakePeer *m_peer = nullptr;
};

// The order matters. The bus has to run before it has an address, and the address has to be in the
// environment before sessionBus() is first used, since Qt connects once and keeps that connection.
void tst_OneNotification::initTestCase()
{
    QString error;
    QVERIFY2(m_bus.start(&error), qPrintable(error));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toLocal8Bit());
    QVERIFY(m_fake.serve(m_bus.address(), kFakeConnection));
}

void tst_OneNotification::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(kFakeConnection);
}

void tst_OneNotification::init()
{
    freshProgram(m_dir.path());
    // The record of warnings already told outlasts freshProgram(), as acrossStarts() needs, so it
    // is removed here. Otherwise a warning told in one test would be kept silent in the next.
    QFile::remove(programFile(AnnouncedWarnings::fileName()));
    app().notify = true;
    seams::setBeep([] {});
    // QFAIL returns from the lambda alone: the test is marked as failed, but the code that asked
    // for the box runs on.
    seams::setMessageBox([](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
    // The fake serves the whole run, so what earlier tests sent has to go before anything is
    // counted.
    m_fake.sent.clear();
    m_peer = new FakePeer;
    m_peer->pages["/iwin/CO/hourly.html"] = kHourly;
    m_peer->pages["/iwin/CO/state.html"] = document("<P>Snow.\n");
    // Host and port lead the program to the peer in this process, so they are set before a form
    // loads. The port is asked of each new peer.
    app().reportHost = "127.0.0.1";
    app().port = m_peer->port();
}

void tst_OneNotification::cleanup()
{
    // exchange() leaves the pointer null, so no deleted peer stays reachable between tests.
    delete std::exchange(m_peer, nullptr);
    if (report *r = report::current())
        delete r;
    setProgramEnding(false);
}

void tst_OneNotification::writePreferences(const QByteArray &bytes)
{
    QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
}

// Waits until notifications sent so far have arrived. D-Bus keeps the order of messages from one
// connection to one receiver, so once this call is answered, those sent before it on the session
// bus have been handled. Counting without it could come too early.
void tst_OneNotification::flushBus()
{
    QDBusMessage ping = QDBusMessage::createMethodCall(
        FakeNotifications::kService, FakeNotifications::kPath, FakeNotifications::kService,
        QStringLiteral("GetCapabilities"));
    // The call is asynchronous because the fake answers from this same process: QTRY_VERIFY keeps
    // the event loop turning, where a blocking call would hold up the answer it waits for.
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    QTRY_VERIFY(watcher.isFinished());
}

QStringList tst_OneNotification::summaries() const
{
    QStringList out;
    for (const FakeNotifications::Sent &s : m_fake.sent)
        out << s.summary;
    return out;
}

// The expected list is flat, two texts for each warning. A headline counts as the alert's own only
// if it begins with the event's name; otherwise the name stands in for it.
void tst_OneNotification::warningsIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");  // name, then headline, of each
    QTest::newRow("sample server")
        << "Warnings for Colorado\r\n...WINTER STORM WARNING IN EFFECT UNTIL 6 PM MST...\r\n"
        << QStringList{"WINTER STORM WARNING", "WINTER STORM WARNING IN EFFECT UNTIL 6 PM MST"};
    const QString rule = QString(50, '-') + "\r\n";
    // Both cases in one text: WINTER STORM WARNING REMAINS IN EFFECT UNTIL NOON begins with its
    // event and is kept, while FOG THIS MORNING does not begin with SPECIAL WEATHER STATEMENT, so
    // the name is given twice.
    QTest::newRow("gateway, two alerts")
        << "WATCHES, WARNINGS AND ADVISORIES IN FORCE: 2\r\n" + rule +
               "...WINTER STORM WARNING...\r\n"
               "...WINTER STORM WARNING REMAINS IN EFFECT UNTIL NOON...\r\nFor Denver\r\n" +
               rule + "...SPECIAL WEATHER STATEMENT...\r\n...FOG THIS MORNING...\r\n"
        << QStringList{"WINTER STORM WARNING", "WINTER STORM WARNING REMAINS IN EFFECT UNTIL NOON",
                       "SPECIAL WEATHER STATEMENT", "SPECIAL WEATHER STATEMENT"};
    // Having the name somewhere inside is not enough: THE FLOOD WARNING IS EXTENDED is passed
    // over. Nor does the second line under a rule start a warning of its own, so no WINTER STORM
    // WATCH comes out. Names may begin with digits or hold a dash.
    QTest::newRow("gateway, an alert's own headline naming it otherwise")
        << rule + "...FLOOD WARNING...\r\n...THE FLOOD WARNING IS EXTENDED...\r\n" + rule +
               "...911 TELEPHONE OUTAGE EMERGENCY...\r\n" + rule +
               "...EVACUATION - IMMEDIATE...\r\n...A WINTER STORM WATCH IS ALSO...\r\n"
        << QStringList{"FLOOD WARNING",
                       "FLOOD WARNING",
                       "911 TELEPHONE OUTAGE EMERGENCY",
                       "911 TELEPHONE OUTAGE EMERGENCY",
                       "EVACUATION - IMMEDIATE",
                       "EVACUATION - IMMEDIATE"};
    // The same event named twice gives one warning, with the headline found between the two.
    QTest::newRow("one event, two offices")
        << "...FLOOD WATCH...\r\n...FLOOD WATCH IN EFFECT...\r\n...FLOOD WATCH...\r\n"
        << QStringList{"FLOOD WATCH", "FLOOD WATCH IN EFFECT"};
    // Reading ends at the line that begins with Elsewhere in, so RED FLAG WARNING yields nothing.
    QTest::newRow("the rest of the state is not the place's")
        << "...HEAT ADVISORY...\r\nElsewhere in Texas\r\n...RED FLAG WARNING...\r\n"
        << QStringList{"HEAT ADVISORY", "HEAT ADVISORY"};
    // Without a line in dots, the plain line that names a warning serves as both name and
    // headline.
    QTest::newRow("no headline") << "Warnings for Massachusetts\r\nFLOOD WARNING\r\nuntil noon\r\n"
                                 << QStringList{"FLOOD WARNING", "FLOOD WARNING"};
    // When no alert is named before the Elsewhere line, one warning still comes out: the general
    // name WARNINGS, with the first line of the text as headline.
    QTest::newRow("no alert named")
        << "Warnings for DENVER/INT'L\r\nThe place is not yet known.\r\n"
           "Elsewhere in Colorado\r\n...RED FLAG WARNING...\r\n"
        << QStringList{"WARNINGS", "Warnings for DENVER/INT'L"};
}

void tst_OneNotification::warningsIn()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QStringList got;
    for (const WarningNotifier::Warning &w : WarningNotifier::warningsIn(text))
        got << w.name << w.headline;
    QCOMPARE(got, names);
    QCOMPARE(WarningNotifier::displayName("WINTER STORM WARNING"), QString("Winter Storm Warning"));
}

// Three rows of one state under one warning: one notification naming the three, after the
// whole cycle; its click opens the first row's warnings.
void tst_OneNotification::threeRowsOneNotification()
{
    m_peer->pages["/iwin/CO/allwarnings.html"] = alertsPage({"WINTER STORM WARNING"});
    // The second line gives the number of stations, and one line for each follows as city and
    // state code. The summary below names the cities in this order.
    writePreferences(" 0  0  0 \r\n 3 \r\nDENVER/INT'L,CO\r\nAURORA,CO\r\nPUEBLO,CO\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(summaries(), QStringList{"Winter Storm Warning: DENVER/INT'L, AURORA, PUEBLO"});
    QCOMPARE(m_fake.sent.first().body, QString("WINTER STORM WARNING IN EFFECT UNTIL 6 PM MST"));
    // Plays the user's click on the notification. The report opens only after the event loop has
    // run, hence the waiting check that follows.
    QVERIFY(m_fake.invoke(m_fake.sent.first().id, "default"));
    QTRY_VERIFY(report::current());
    QVERIFY(report::current()->text().contains("WINTER STORM WARNING"));
    // Two warnings of the state, two notifications; the one already told is not told again.
    delete report::current();
    m_peer->pages["/iwin/CO/allwarnings.html"] =
        alertsPage({"WINTER STORM WARNING", "HIGH WIND WARNING"});
    // A second cycle of the same form. The sent list is not cleared, so the expected summaries
    // hold the first notification and just one more, for HIGH WIND WARNING.
    form.UpdateAll();
    flushBus();
    QCOMPARE(summaries(), (QStringList{"Winter Storm Warning: DENVER/INT'L, AURORA, PUEBLO",
                                       "High Wind Warning: DENVER/INT'L, AURORA, PUEBLO"}));
}

// By place, a warning over two stations of a state is one notification naming both; what is
// in force elsewhere in the state is not announced.
void tst_OneNotification::onlyThePlaceCounts()
{
    app().warningsByPlace = true;
    const QByteArray elsewhere = "<H3>Elsewhere in Colorado</H3>\n<P>...RED FLAG WARNING...\n";
    QByteArray place = alertsPage({"WINTER STORM WARNING"});
    // Puts the other alert inside the body but after the place's own, so the warning parser meets
    // the Elsewhere heading first.
    place.insert(place.indexOf("</BODY>"), elsewhere);
    // The key carries the city percent-encoded, the form in which the request asks for it; a plain
    // DENVER/INT'L would not match.
    m_peer->pages["/iwin/CO/placewarnings.html?city=DENVER%2FINT%27L"] = place;
    m_peer->pages["/iwin/CO/placewarnings.html?city=AURORA"] = place;
    // PUEBLO's page has no alert of its own and one elsewhere. It must be missing from the
    // summary, though all three pages carry RED FLAG WARNING.
    QByteArray clear = kNone;
    clear.insert(clear.indexOf("</BODY>"), elsewhere);
    m_peer->pages["/iwin/CO/placewarnings.html?city=PUEBLO"] = clear;
    writePreferences(" 0  0  0 \r\n 3 \r\nDENVER/INT'L,CO\r\nAURORA,CO\r\nPUEBLO,CO\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(summaries(), QStringList{"Winter Storm Warning: DENVER/INT'L, AURORA"});
    // Its click opens Denver's own page.
    QVERIFY(m_fake.invoke(m_fake.sent.first().id, "default"));
    QTRY_VERIFY(report::current());
    QVERIFY(report::current()->text().contains("WINTER STORM WARNING"));
    // The part that was not announced is still shown in the report: it is left out of the
    // notifications, not out of the page.
    QVERIFY(report::current()->text().contains("Elsewhere in Colorado"));
}

// Denver's cycles, each after a new start of the program or not: what the page gave, and
// how many notifications were sent by the end of each.
void tst_OneNotification::acrossStarts_data()
{
    QTest::addColumn<QStringList>("steps");  // watch, warning, none, failed; "~" starts anew
    // Running totals, not the number sent in each step: 1, 1, 2 means one in the first cycle, none
    // in the second and one in the third.
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("same warning after a new start")
        << QStringList{"warning", "~warning", "~warning"} << QList<int>{1, 1, 1};
    // A watch and a warning are two names, so the change is told although the storm may be the
    // same.
    QTest::newRow("a watch becomes a warning")
        << QStringList{"watch", "warning"} << QList<int>{1, 2};
    QTest::newRow("and after a new start")
        << QStringList{"watch", "~warning", "~warning"} << QList<int>{1, 2, 2};
    // A good page without the warning clears the record, so its return is told again, even by a
    // new start that never saw it go.
    QTest::newRow("gone, then back after a new start")
        << QStringList{"warning", "none", "~warning"} << QList<int>{1, 1, 2};
    // A failed read leaves the record as it was, across a new start too, so the total stays at 1
    // through all five cycles.
    QTest::newRow("a failure neither tells nor forgets")
        << QStringList{"warning", "failed", "~failed", "~warning", "warning"}
        << QList<int>{1, 1, 1, 1, 1};
    QTest::newRow("a failure first") << QStringList{"failed", "~warning"} << QList<int>{0, 1};
}

void tst_OneNotification::acrossStarts()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, sent);
    writePreferences(" 0  0  0 \r\n 1 \r\nDENVER/INT'L,CO\r\n");
    auto form = std::make_unique<Form1>();
    form->load();
    bool first = true;
    for (qsizetype c = 0; c < steps.size(); ++c) {
        QString step = steps.at(c);
        const bool anew = step.startsWith(u'~');
        step.remove(u'~');
        // Taking the page away from the peer makes the read fail, unlike the none step, which
        // serves a good page without warnings.
        if (step == "failed")
            m_peer->pages.remove("/iwin/CO/allwarnings.html");
        else
            m_peer->pages["/iwin/CO/allwarnings.html"] = step == "none" ? kNone
                                                         : step == "watch"
                                                             ? alertsPage({"WINTER STORM WATCH"})
                                                             : alertsPage({"WINTER STORM WARNING"});
        if (anew) {
            // The old form goes before the program's state is made anew, so none of it lives on
            // into the new start. What remains is the directory, and with it the record of
            // warnings told.
            form.reset();
            freshProgram(m_dir.path());
            // These settings repeat those of init(), as freshProgram() begins the state again.
            app().notify = true;
            app().reportHost = "127.0.0.1";
            app().port = m_peer->port();
            form = std::make_unique<Form1>();
        }
        if (first || anew)
            form->load();
        else
            form->UpdateAll();
        first = false;
        flushBus();
        QCOMPARE(m_fake.sent.size(), sent.at(c));
    }
}

// A file of more entries than kept, or of entries not seen for longer than they are kept: what
// is written back holds the newest within the bounds, and a page read without a warning takes
// only its own entries away.
void tst_OneNotification::fileIsBounded_data()
{
    // The three rows cross the two bounds, number and age, one at a time and then together. Where
    // the number decides, kept is one below kMostEntries, because the warning read in the cycle
    // takes a place too.
    QTest::addColumn<int>("old");     // entries last seen 31 to 31 + old days ago, first
    QTest::addColumn<int>("recent");  // then entries seen today
    QTest::addColumn<int>("kept");    // of the file's entries, after the cycle
    QTest::newRow("too many") << 0 << 300 << AnnouncedWarnings::kMostEntries - 1;
    QTest::newRow("too old") << 20 << 150 << 150;
    QTest::newRow("both") << 100 << 250 << AnnouncedWarnings::kMostEntries - 1;
}

void tst_OneNotification::fileIsBounded()
{
    QFETCH(int, old);
    QFETCH(int, recent);
    QFETCH(int, kept);
    const QString path = programFile(AnnouncedWarnings::fileName());
    const QDate today = QDate::currentDate();
    // One entry is three fields parted by tabs: the day last seen, the request line and the
    // warning's name. The entries are of TX, a state the form does not ask for, so the cycle has
    // no reason to touch them.
    const auto entry = [](const QDate &day, int k) {
        return day.toString(Qt::ISODate).toLatin1() + "\tGET /iwin/TX/allwarnings.html\tWARNING " +
               QByteArray::number(k);
    };
    QByteArray bytes;
    for (int k = 0; k < old; ++k)
        bytes += entry(today.addDays(-31 - k), k) + "\n";
    for (int k = 0; k < recent; ++k)
        bytes += entry(today, old + k) + "\n";
    // Two lines that are no entries, one of them long. They must neither stop the reading nor be
    // written back, which the exact line count below would show.
    bytes += "not an entry\n" + QByteArray(1000, 'x') + "\n";
    QVERIFY(writeFileBytes(path, bytes));
    m_peer->pages["/iwin/CO/allwarnings.html"] = alertsPage({"WINTER STORM WARNING"});
    writePreferences(" 0  0  0 \r\n 1 \r\nDENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 1);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = file.readAll().split('\n');
    // The file ends with a line break, so split() leaves an empty last piece; it is checked and
    // taken off before the count.
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.size(), kept + 1);
    // The entry just seen is written first, ahead of those of the same day that were read from the
    // file.
    QCOMPARE(lines.first(), today.toString(Qt::ISODate).toLatin1() +
                                "\tGET /iwin/CO/allwarnings.html\tWINTER STORM WARNING");
    for (const QByteArray &line : std::as_const(lines))
        QVERIFY2(line.startsWith(today.toString(Qt::ISODate).toLatin1()), line.constData());
    // Among entries of one day the earlier in the file win: number old is the first recent one, so
    // it has to survive the cut.
    QVERIFY(lines.contains(entry(today, old)));
    // Closed here because a QFile that is still open cannot be opened again below.
    file.close();

    m_peer->pages["/iwin/CO/allwarnings.html"] = kNone;
    form.UpdateAll();
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    QVERIFY(!after.contains("/iwin/CO/"));
    // Only the CO entry is gone. For the row "too old", 151 lines become 150.
    QCOMPARE(after.count('\n'), kept);
}

// A file too long to be ours is read as nothing: its warnings are told again.
void tst_OneNotification::fileTooLongIsLeftAside()
{
    const QString path = programFile(AnnouncedWarnings::fileName());
    QByteArray bytes = QDate::currentDate().toString(Qt::ISODate).toLatin1() +
                       "\tGET /iwin/CO/allwarnings.html\tWINTER STORM WARNING\n";
    // The line breaks alone reach kLongestFile, so with the entry before them the file is longer
    // than the bound, though its first line is a valid entry for this very warning.
    QVERIFY(writeFileBytes(path, bytes + QByteArray(AnnouncedWarnings::kLongestFile, '\n')));
    m_peer->pages["/iwin/CO/allwarnings.html"] = alertsPage({"WINTER STORM WARNING"});
    writePreferences(" 0  0  0 \r\n 1 \r\nDENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 1);
    // The same file within the bound holds the warning: not told again.
    QVERIFY(writeFileBytes(path, bytes));
    // A new form reads the record from the disk again. The total stays at 1, which shows that the
    // length, not the entry, made the first form tell the warning.
    Form1 again;
    again.load();
    flushBus();
    QCOMPARE(m_fake.sent.size(), 1);
}

// The forms and reports are windows, so this test takes the main that starts a GUI application.
QTEST_MAIN(tst_OneNotification)
#include "tst_onenotification.moc"
