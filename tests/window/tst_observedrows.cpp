// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include "common/observationstamp.h"
#include "prefs/preferences.h"
#include "window/cityrows.h"

#include "cyclefixture.h"

// The observation stamps of an hourly page's lines: each row tells where and when its values
// were observed, greys them when that is long ago, and so does the tray tip; the status line
// stays "Complete".
class tst_ObservedRows : public CycleFixture
{
    Q_OBJECT
private slots:
    void init();
    // Undoes the C locale that init sets for the whole process.
    void cleanup() { QLocale::setDefault(QLocale::system()); }
    void rowsTellTheirObservation();
};

namespace {

const QByteArray kWorcester = "WORCESTER     FAIR       40   28  62  W10     30.10F";

// Goes through QString and back as Latin-1, one character for each byte, so the columns of the
// line do not move.
QByteArray stamped(const QByteArray &line, const QString &station, const QDateTime &observed)
{
    return withObservationStamp(QString::fromLatin1(line), {observed, station}).toLatin1();
}

// A time to the minute, as a stamp holds it.
QDateTime minutesAgo(int minutes)
{
    QDateTime t = QDateTime::currentDateTimeUtc().addSecs(-60 * minutes);
    // Cutting off the seconds makes the time up to a minute older than asked: at 12:40:50, 25
    // minutes ago becomes 12:15:00, which is 25 minutes and 50 seconds old.
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    return t;
}

// The stamps are made in UTC, while the window's texts tell local time.
QString hhmm(const QDateTime &t)
{
    return t.toLocalTime().toString("HH:mm");
}

}  // namespace

void tst_ObservedRows::init()
{
    freshCycle();
    // Fixed, so that the texts compared do not depend on the machine's locale.
    QLocale::setDefault(QLocale::c());
}

void tst_ObservedRows::rowsTellTheirObservation()
{
    const QDateTime fresh = minutesAgo(25);
    const QDateTime old = minutesAgo(180);
    FakePeer peer;
    // Both cities are in MA, so one page carries the fresh line and the old one.
    peer.pages["/iwin/MA/hourly.html"] =
        hourlyPage({stamped(kBoston, "KBOS", fresh), stamped(kWorcester, "KORH", old)});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nWORCESTER,MA\r\n");
    Form1 form;
    form.load();
    // The stamp must leave no trace in the fields: these are the values of the plain Boston line.
    QCOMPARE(row(form, 0), QStringList({"BOSTON        ", "CLOUDY    ", "  45 ", "  30 ", " 56 ",
                                        "NE10    ", "30.12F  "}));
    QCOMPARE(form.statusText(), QString("Complete."));

    auto box = [&form](int k, int i) {
        return form.findChild<QLineEdit *>(QString("Text%1_%2").arg(k).arg(i));
    };
    // Either 25 or 26 minutes, because the seconds were cut off and the cycle itself takes time.
    const QRegularExpression freshText("^observed " + hhmm(fresh) + " at KBOS, 2[56] minutes ago$");
    const QString said = box(1, 0)->toolTip();
    QVERIFY2(freshText.match(said).hasMatch(), qPrintable(said));
    // A box with a tip of its own keeps it as the first line, and the observation follows. The
    // city's box has none, so there the observation stands alone.
    QCOMPARE(box(3, 0)->toolTip(), "Temperature (Deg F)\n" + said);
    for (int k = 1; k <= 7; ++k)
        QCOMPARE(box(k, 0)->accessibleDescription(), said);
    QVERIFY(!box(3, 0)->font().italic());

    const QString oldText = "Old: observed " + hhmm(old) + " at KORH, 3 hours ago";
    QCOMPARE(box(1, 1)->toolTip(), oldText);
    QCOMPARE(box(7, 1)->toolTip(), "Pressure (inches of Hg)\n" + oldText);
    QCOMPARE(box(3, 1)->accessibleDescription(), oldText);
    // From 2, since only the values are greyed; the city's box is checked below.
    for (int k = 2; k <= 7; ++k) {
        QVERIFY(box(k, 1)->font().italic());
        QCOMPARE(box(k, 1)->palette().color(QPalette::Text), QColor(0x60, 0x60, 0x60));
    }
    QVERIFY(!box(1, 1)->font().italic());  // the city is no value
    QCOMPARE(box(1, 1)->palette().color(QPalette::Text), form.palette().color(QPalette::Text));

    const QString shot = QDir::current().absoluteFilePath("observed-rows.png");
    // The picture is left in the working directory for a person to look at.
    QVERIFY(form.grab().save(shot));
    qInfo("screenshot: %s", qPrintable(shot));

    // The first line is the first city's tip without any observation; then comes one line for each
    // row, with "old" in small letters inside it.
    QCOMPARE(
        form.trayToolTip().split('\n'),
        QStringList({"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, observed " + hhmm(fresh) + " at KBOS",
                     "WORCESTER 40\u00B0F, old: observed " + hhmm(old) + " at KORH"}));

    // A page without stamps: nothing of the last one stays.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kWorcester});
    // A cycle run this way ends with "Complete", without the full stop that load() leaves.
    form.UpdateAll();
    QCOMPARE(form.statusText(), QString("Complete"));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(box(1, i)->toolTip(), QString());
        QCOMPARE(box(3, i)->toolTip(), QString("Temperature (Deg F)"));
        QCOMPARE(box(3, i)->accessibleDescription(), QString());
        QVERIFY(!box(3, i)->font().italic());
        QCOMPARE(box(3, i)->palette().color(QPalette::Text), form.palette().color(QPalette::Text));
    }
    const QStringList lines = form.trayToolTip().split('\n');
    QCOMPARE(lines.size(), 2);
    // Without a stamp the line tells when the row was updated instead of when it was observed.
    QVERIFY2(lines.at(1).startsWith("WORCESTER 40\u00B0F, updated "), qPrintable(lines.at(1)));

    // Old again, then a failed cycle: the empty rows tell no observation.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({stamped(kWorcester, "KORH", old)});
    form.UpdateAll();
    // The row must be grey again first, or the checks after the failed cycle would prove nothing.
    QVERIFY(box(3, 1)->font().italic());
    // Every request of the next cycle is refused, so no page arrives to clear the row.
    app().port = closedPort();
    form.UpdateAll();
    QCOMPARE(box(3, 1)->toolTip(), QString("Temperature (Deg F)"));
    QVERIFY(!box(3, 1)->font().italic());
}

QTEST_MAIN(tst_ObservedRows)
#include "tst_observedrows.moc"
