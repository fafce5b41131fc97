// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "net/dssocket.h"
#include "prefs/preferences.h"
#include "window/form1.h"

// Update cycles of the main window against a loopback peer that answers from fixtures.
class tst_UpdateCycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void requestPlan_data();
    void requestPlan();
    void cycleFillsRows();
    void metricRows();
    void namesSayCityAndWarnings();
    void stopEndsTheCycle_data();
    void stopEndsTheCycle();
    void refusedPort();
    void failedRequestsKeepWhatWasShown_data();
    void failedRequestsKeepWhatWasShown();
    void keptTextsStayTheRowsOwn_data();
    void keptTextsStayTheRowsOwn();
    void triggersDuringCycleAreIgnored();
    void cycleStaysInsideLaidOutRows();
    void timerRule_data();
    void timerRule();
    void trayTipTellsEachRow();

private:
    // Writes the file that load() reads, so it must be called before it.
    void writePreferences(const QByteArray &bytes);
    // Boston, its pages and a warning in force, served by peer.
    void serveBostonUnderWarnings(FakePeer &peer);
    // Columns count from 1, the city, to 7, the pressure; rows count from 0.
    QString text(Form1 &form, int column, int row);
    QStringList row(Form1 &form, int i);
    // The W button's palette entry, where the window sets the red mark, not a painted pixel.
    QColor wColour(Form1 &form, int row);
    QTemporaryDir m_dir;
    // Beeps since the last init(), which puts a counter in the place of the sound.
    int m_beeps = 0;
};

namespace {

// Wraps the city lines in the page around them. The fields are found by their columns, so the
// lines must keep their blanks.
QByteArray hourlyPage(const QList<QByteArray> &lines)
{
    QByteArray page =
        "<HTML><HEAD><TITLE>Hourly</TITLE></HEAD><BODY><PRE>\n"
        "CITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n";
    for (const QByteArray &line : lines)
        page += line + "\n";
    return page + "</PRE></BODY></HTML>\n";
}

const QByteArray kBoston = "BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG";
// Differs from kBoston in each value, so a reply taken by mistake would show in the row.
const QByteArray kBostonRain = "BOSTON        RAIN       41   38  90  E15     29.88F";
// A line that ends after the weather: its row shows that text and leaves the value boxes empty.
const QByteArray kProvidence = "PROVIDENCE    NOT AVBL";
// Columns 1-4 of an Alaska line hold no field but must not be blank: the conversion strips
// the blanks that begin a line.
const QByteArray kAnchorage = "PANCANCHORAGE       LGT SNOW           12  85  N5        29.92R  ";

}  // namespace

void tst_UpdateCycle::init()
{
    freshProgram(m_dir.path());
    m_beeps = 0;
    seams::setBeep([this] { ++m_beeps; });
    // No cycle here may open a message box. A real one would also wait for a click that nobody
    // gives, so the seam fails the test instead. QFAIL leaves only the lambda, and the test runs
    // on, marked as failed.
    seams::setMessageBox([](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
}

void tst_UpdateCycle::cleanup()
{
    // The flag is global and stopEndsTheCycle sets it by pressing Quit; left set, it would reach
    // the next test.
    setProgramEnding(false);
}

void tst_UpdateCycle::writePreferences(const QByteArray &bytes)
{
    // A failure here marks the test as failed but returns only from this helper; the caller goes
    // on.
    QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
}

// To be called before load(), since it sets the address and the city list. A test that needs more
// cities writes its own list over this one afterwards.
void tst_UpdateCycle::serveBostonUnderWarnings(FakePeer &peer)
{
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
}

QString tst_UpdateCycle::text(Form1 &form, int column, int row)
{
    auto *box = form.findChild<QLineEdit *>(QString("Text%1_%2").arg(column).arg(row));
    // A missing box gives a text no row can hold, so it is told apart from an empty one and fails
    // the comparison instead of crashing.
    return box ? box->text() : QString("<missing>");
}

QStringList tst_UpdateCycle::row(Form1 &form, int i)
{
    QStringList fields;
    for (int k = 1; k <= 7; ++k)
        fields << text(form, k, i);
    return fields;
}

QColor tst_UpdateCycle::wColour(Form1 &form, int row)
{
    // The row must be laid out: there is no check for a missing button here.
    return form.findChild<QPushButton *>(QString("Command4_%1").arg(row))
        ->palette()
        .color(QPalette::Button);
}

void tst_UpdateCycle::requestPlan_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("lines");
    // Builds the three lines in the order the cycle sends them; the arguments are the states whose
    // pages are asked for.
    auto plan = [](const char *hourly, const char *forecast, const char *warnings) {
        return QStringList{QString("GET /iwin/%1/hourly.html").arg(hourly),
                           QString("GET /iwin/%1/state.html").arg(forecast),
                           QString("GET /iwin/%1/allwarnings.html").arg(warnings)};
    };
    // RI and CT take both the hourly page and the forecast from MA, but the warnings stay their
    // own.
    QTest::newRow("RI") << "RI" << plan("MA", "MA", "RI");
    QTest::newRow("CT") << "CT" << plan("MA", "MA", "CT");
    // Only the hourly page comes from PA. VT and NH do the same with ME.
    QTest::newRow("NJ") << "NJ" << plan("PA", "NJ", "NJ");
    QTest::newRow("VT") << "VT" << plan("ME", "VT", "VT");
    QTest::newRow("NH") << "NH" << plan("ME", "NH", "NH");
    // AK and MA stand for the states that borrow nothing.
    QTest::newRow("AK") << "AK" << plan("AK", "AK", "AK");
    QTest::newRow("MA") << "MA" << plan("MA", "MA", "MA");
}

// The peer has no pages to serve: only what is asked counts, not what the rows then show.
void tst_UpdateCycle::requestPlan()
{
    QFETCH(QString, state);
    QFETCH(QStringList, lines);
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // The city's name is made up, since the plan depends on the state alone.
    writePreferences(" 0  0  0 \r\n 1 \r\nSOMEWHERE," + state.toLatin1() + "\r\n");
    Form1 form;
    form.load();
    QCOMPARE(peer.requestLines, lines);
    // The bytes on the wire are the request line and a blank line, with no HTTP version and no
    // headers.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(peer.requests.at(k), lines.at(k).toLatin1() + "\r\n\r\n");
}

// Two cycles in one test. The first fills the rows from a city with values, one without and an
// Alaska line; the second, started by the button, finds the page for the first two rows gone.
void tst_UpdateCycle::cycleFillsRows()
{
    FakePeer peer;
    // Providence needs no hourly page or forecast of its own, because RI reads those of MA; only
    // its warnings are served separately.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/AK/hourly.html"] = hourlyPage({kAnchorage});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    peer.pages["/iwin/RI/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    peer.pages["/iwin/AK/allwarnings.html"] = "<P>NOT CURRENTLY AVAILABLE<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  1  0 \r\n 3 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nANCHORAGE,AK\r\n");
    Form1 form;
    form.load();

    // Three requests for each of the three rows. The MA pages shared by the first two rows are
    // fetched for both.
    QCOMPARE(peer.requestLines.size(), 9);
    // The blanks of the columns stay in the boxes, so they are part of the texts expected here.
    QCOMPARE(text(form, 1, 0), QString("BOSTON        "));
    QCOMPARE(text(form, 2, 0), QString("CLOUDY    "));
    QCOMPARE(text(form, 3, 0), QString("  45 "));
    QCOMPARE(text(form, 7, 0), QString("30.12F  "));
    QCOMPARE(text(form, 2, 1), QString("NOT AVBL"));
    QCOMPARE(text(form, 3, 1), QString());
    // Starts at column 5 of the line, behind PANC, and is sixteen characters wide, two more than
    // Boston's.
    QCOMPARE(text(form, 1, 2), QString("ANCHORAGE       "));
    QCOMPARE(text(form, 3, 2), QString("  12"));
    // The Alaska line has no dew point: after the temperature, 12, comes the humidity, 85. The box
    // says so instead of staying empty.
    QCOMPARE(text(form, 4, 2), QString("NA"));
    QCOMPARE(text(form, 7, 2), QString("29.92R  "));
    // City and weather are trimmed, but the temperature keeps its leading blanks.
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));
    QCOMPARE(app().ForecastText[0], QString("\r\n\r\nFair and mild.\r\n"));
    // The forecast of a city without a page is the converted empty reply.
    QCOMPARE(app().ForecastText[2], QString("\r\n"));
    QVERIFY(app().WarningText[1].contains("FLOOD WARNING"));

    const QColor window = form.palette().color(QPalette::Window);
    // Boston and Anchorage have the phrase that no warnings are available, in different case and
    // with different markup, and neither is marked. Only Providence turns red, hence a single
    // beep.
    QCOMPARE(wColour(form, 0), window);
    QCOMPARE(wColour(form, 1), QColor(255, 0, 0));
    QCOMPARE(wColour(form, 2), window);
    QCOMPARE(m_beeps, 1);
    // load() writes "Last Updated" and "Complete." while a later cycle writes "Last updated" and
    // "Complete"; the second half of this test checks the other pair.
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last Updated: "));
    QCOMPARE(form.statusText(), QString("Complete."));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));

    // The Update button's cycle empties the rows first and ends with its own texts.
    peer.pages.remove("/iwin/MA/hourly.html");
    // The click runs the whole cycle before it returns, so the checks need no waiting.
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // Nine requests more: the missing page is asked for all the same.
    QCOMPARE(peer.requestLines.size(), 18);
    // Without a line from the page the name is the one from the list, with no blanks behind it. An
    // empty page counts as an answer, so the row says "No Report" and not "Fetch failed".
    QCOMPARE(text(form, 1, 0), QString("BOSTON"));
    QCOMPARE(text(form, 2, 0), QString("No Report"));
    QCOMPARE(text(form, 3, 0), QString());
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));  // kept from the last success
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last updated: "));
    QCOMPARE(form.statusText(), QString("Complete"));
    // The count of minutes starts again at 1 when a cycle ends; timerRule shows what follows from
    // it.
    QCOMPARE(app().MinuteCounter, qint16(1));
}

// In metric units the rows show the page's values converted, and the headings and tooltips say
// the units; rows without values, and the tray tip, stay as they are.
void tst_UpdateCycle::metricRows()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/AK/hourly.html"] = hourlyPage({kAnchorage});
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // Set before the form is made, so that headings, tips and rows are all in metric units from
    // the start.
    app().units = Units::Metric;
    writePreferences(
        " 0  0  0 \r\n 4 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nANCHORAGE,AK\r\n"
        "DENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();

    // 45 °F is 7.2 °C and shows as 7, and 30 °F is -1.1 °C and shows as -1. 10 mph is 16.1 km/h,
    // and 30.12 inches are 1020.0 hPa. The humidity stays, as does the letter behind the pressure.
    QCOMPARE(row(form, 0), QStringList({"BOSTON        ", "CLOUDY    ", "   7 ", "  -1 ", " 56 ",
                                        "NE16    ", "1020F   "}));
    QCOMPARE(row(form, 1), QStringList({"PROVIDENCE    ", "NOT AVBL", "", "", "", "", ""}));
    // 12 °F is -11.1 °C, 5 mph is 8.0 km/h and 29.92 inches are 1013.2 hPa. "NA" is no number and
    // passes through unchanged.
    QCOMPARE(row(form, 2), QStringList({"ANCHORAGE       ", "LGT SNOW       ", " -11", "NA", "  85",
                                        "N8      ", "1013R   "}));
    // The Colorado page is not served.
    QCOMPARE(row(form, 3), QStringList({"DENVER/INT'L", "No Report", "", "", "", "", ""}));
    // Still 45, the page's own Fahrenheit value, while the box of the same row says 7.
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));

    const QStringList tips = {"",
                              "",
                              "Temperature (Deg C)",
                              "Dewpoint (Deg C)",
                              "Relative Humidity (%)",
                              "Direction & Speed (km/h)",
                              "Pressure (hPa)"};
    // Read from the last row, which got no values, so the tips are shown not to depend on a
    // report. The city and weather boxes have none.
    for (int k = 0; k < 7; ++k)
        QCOMPARE(form.findChild<QLineEdit *>(QString("Text%1_3").arg(k + 1))->toolTip(),
                 tips.at(k));
    QStringList headings;
    for (int k = 1; k <= 7; ++k)
        headings << form.findChild<QLabel *>(QString("Label%1").arg(k))->text();
    QCOMPARE(headings,
             QStringList({"City", "Weather", "Tmp C", "Dew C", "RH", "Wind km/h", "Press hPa"}));
    // Each heading ends before the next begins and before the F buttons.
    for (int k = 1; k <= 7; ++k) {
        const QRect label = form.findChild<QLabel *>(QString("Label%1").arg(k))->geometry();
        // The last heading has no successor, so it is measured against the first F button instead.
        const int next = k < 7 ? form.findChild<QLabel *>(QString("Label%1").arg(k + 1))->x()
                               : form.findChild<QPushButton *>("Command3_0")->x();
        // QRect::right() is the last pixel inside the label, so a heading may touch the next one
        // but not overlap it. The positions compare only as long as labels and buttons share a
        // parent.
        QVERIFY2(label.right() < next, qPrintable(headings.at(k - 1)));
    }
}

// What a screen reader says each box and button of a row is: its kind and its city, and for W
// whether warnings are in force.
void tst_UpdateCycle::namesSayCityAndWarnings()
{
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    // Replaces the one-city list that the helper wrote; it must happen before load() reads it.
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();
    const QStringList kinds = {"City", "Weather", "Temperature", "Dew point", "Relative humidity",
                               "Wind", "Pressure"};
    for (int i = 0; i < 2; ++i) {
        const QString city = i == 0 ? "BOSTON" : "DENVER/INT'L";
        for (int k = 0; k < 7; ++k)
            QCOMPARE(form.findChild<QLineEdit *>(QString("Text%1_%2").arg(k + 1).arg(i))
                         ->accessibleName(),
                     kinds.at(k) + ", " + city);
        // The F button's name holds only the kind and the city, whatever the warnings are.
        QCOMPARE(form.findChild<QPushButton *>(QString("Command3_%1").arg(i))->accessibleName(),
                 "Forecast for " + city);
    }
    auto *w0 = form.findChild<QPushButton *>("Command4_0");
    auto *w1 = form.findChild<QPushButton *>("Command4_1");
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON, in force"));
    // No page is served for Colorado, so nothing is in force there that the name could tell.
    QCOMPARE(w1->accessibleName(), QString("Warnings for DENVER/INT'L"));

    // Read, the warnings are no longer marked, nor said to be in force.
    QTest::mouseClick(w0, Qt::LeftButton);
    // The press opened the text in a window of its own, which is closed so that it does not stay
    // behind.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "report")
            w->close();
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON"));
    // Three states in a row: read, then a cycle without warnings, which adds nothing to the name,
    // then a cycle with the warning back, which marks it again although it was read before.
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.";
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON"));
    peer.pages["/iwin/MA/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON, in force"));
}

void tst_UpdateCycle::stopEndsTheCycle_data()
{
    QTest::addColumn<QString>("held");  // the request that never ends but by the Stop
    // Whether the connect between the hourly page and the warnings is to be refused.
    QTest::addColumn<bool>("refuseForecast");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("during the forecast")
        << "GET /iwin/MA/state.html" << false
        << QStringList{"GET /iwin/MA/hourly.html", "GET /iwin/MA/state.html"};
    // The failed connect before it must leave the cycle running and stoppable.
    QTest::newRow("after a failed connect")
        << "GET /iwin/MA/allwarnings.html" << true
        << QStringList{"GET /iwin/MA/hourly.html", "GET /iwin/MA/allwarnings.html"};
}

void tst_UpdateCycle::stopEndsTheCycle()
{
    QFETCH(QString, held);
    QFETCH(bool, refuseForecast);
    QFETCH(QStringList, lines);
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    // A copy of the peer's usual handler, taken before it is replaced, so that other requests can
    // still be answered from the pages.
    const auto answer = peer.handler;
    QString captionWhenHeld;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        if (request.startsWith(held.toLatin1() + "\r\n")) {
            // The socket stays open after half a page, so the transfer is still running when the
            // Stop comes.
            socket->write("<P>The first half of a page");
            captionWhenHeld = Form1::instance()->findChild<QPushButton *>("Command2")->text();
            // Queued, so that it runs from the event loop after this handler has returned, as a
            // real press would, and not in the middle of the peer's work.
            QTimer::singleShot(0, Form1::instance(), &Form1::stopOrQuit);
            return;
        }
        // Changing the port while the hourly page is being answered makes the next connect, the
        // forecast's, fail. The hourly transfer itself is already connected and not affected.
        if (refuseForecast && request.startsWith("GET /iwin/MA/hourly.html"))
            app().port = closedPort();
        answer(socket, request);
    };
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // Newark is there to show that the cycle stops as a whole and does not just skip to the next
    // row.
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nNEWARK,NJ\r\n");
    Form1 form;
    // The other half of the detour: when the refused connect is reported, the port is put back
    // before the warnings are asked for. Connected before load(), which runs the whole cycle.
    connect(form.DSSocket1, &dsSocket::Close, this, [&](int error) {
        if (error != dsSocket::NoError)  // the refused forecast: the warnings reach the peer
            app().port = peer.port();
    });
    form.load();

    QCOMPARE(captionWhenHeld, QString("Stop"));
    QCOMPARE(peer.requestLines, lines);
    QCOMPARE(form.statusText(), QString("Stopped download."));
    auto *command2 = form.findChild<QPushButton *>("Command2");
    QCOMPARE(command2->text(), QString("Quit"));
    // The caption shows no time, since no cycle was completed.
    QCOMPARE(form.windowTitle(), QString("Nimbrel 1.1"));
    // The hourly page had arrived whole before the Stop, so its row stays.
    QCOMPARE(text(form, 2, 0), QString("CLOUDY    "));
    // The row the cycle did not get to is empty in all seven boxes, the city's included.
    QCOMPARE(row(form, 1), QStringList(7, QString()));
    // Nothing of the broken transfer may be left, or the next cycle would be held up by the busy
    // flag or begin with the old half page.
    QVERIFY(!app().ReportBusy && !app().TransferDone && app().ReceiveBuffer.isEmpty());
    // The same button means Stop while a cycle runs and Quit otherwise, so the Stop must not have
    // ended the program.
    QVERIFY(!programEnding());

    // Only a press while nothing runs ends the program.
    QTest::mouseClick(command2, Qt::LeftButton);
    QVERIFY(programEnding());
}

void tst_UpdateCycle::refusedPort()
{
    app().reportHost = "127.0.0.1";
    // A port on which nobody listens, so each connect is refused at once instead of timing out.
    app().port = closedPort();
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n");
    Form1 form;
    // Taken before the cycle, to show that the failure leaves the button's colour as it was.
    const QColor before = wColour(form, 0);
    form.load();
    // Every request failed at once and the cycle went through, raising no alarm.
    QCOMPARE(text(form, 1, 1), QString("DOVER"));
    QCOMPARE(text(form, 2, 1), QString("Fetch failed"));
    QCOMPARE(wColour(form, 0), before);
    QCOMPARE(wColour(form, 1), form.palette().color(QPalette::Window));
    QCOMPARE(m_beeps, 0);
    // Two rows with three requests each: one refusal does not end the cycle, and the rest are
    // tried and counted.
    QCOMPARE(form.statusText(), QString("Could not reach 127.0.0.1: 6 of 6 requests failed"));
    QCOMPARE(form.windowTitle(), QString("Nimbrel 1.1"));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    // A failed cycle starts the count of minutes again just like a good one.
    QCOMPARE(app().MinuteCounter, qint16(1));
    // The text of a failed row fits its box.
    auto *weather = form.findChild<QLineEdit *>("Text2_1");
    // Six pixels less than the width of the box, to leave room for its frame and margins.
    QVERIFY(weather->fontMetrics().horizontalAdvance(weather->text()) < weather->width() - 6);
}

void tst_UpdateCycle::failedRequestsKeepWhatWasShown_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");  // of the failed cycle that reach the server
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("forecast");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("captionKept");

    // The readings are taken away when their page fails, while the forecast and the warnings of
    // the row are kept.
    const QStringList failed{"BOSTON", "Fetch failed", "", "", "", "", ""};
    const QString kept = "\r\n\r\nFair and mild.\r\n";
    QTest::newRow("refused") << "refused" << 0 << failed << kept
                             << "Could not reach 127.0.0.1: 3 of 3 requests failed" << true;
    // Names under .invalid are reserved and do not resolve, so this fails before there is an
    // address to connect to.
    QTest::newRow("unresolvable host")
        << "unresolvable" << 0 << failed << kept
        << "Could not reach nimbrel-test.invalid: 3 of 3 requests failed" << true;
    // The requests do reach the server here and a whole page comes back, but without the end of
    // the connection it does not count as received.
    QTest::newRow("idle time-out") << "silent after the page" << 3 << failed << kept
                                   << "Incomplete: 3 of 3 requests failed" << true;
    QTest::newRow("cut at the size limit")
        << "too long" << 3 << failed << kept << "Incomplete: 3 of 3 requests failed" << true;
    // One request only, because the Stop comes during the hourly page. The row is blank, without
    // even "Fetch failed", since the cycle emptied it at its start.
    QTest::newRow("stopped") << "stopped" << 1 << QStringList(7, QString()) << kept
                             << "Stopped download." << true;
    // An empty page is a whole answer, except for the warnings, where it cannot be one.
    QTest::newRow("empty reply") << "empty" << 3
                                 << QStringList{"BOSTON", "No Report", "", "", "", "", ""} << "\r\n"
                                 << "Incomplete: 1 of 3 requests failed" << false;
}

// A good cycle first, then one that fails in the way the row names. The server has different pages
// by then, so a reply that was wrongly taken would show in the boxes, the forecast or the mark.
void tst_UpdateCycle::failedRequestsKeepWhatWasShown()
{
    QFETCH(QString, failure);
    QFETCH(int, requests);
    QFETCH(QStringList, row);
    QFETCH(QString, forecast);
    QFETCH(QString, status);
    QFETCH(bool, captionKept);

    FakePeer peer;
    serveBostonUnderWarnings(peer);
    Form1 form;
    form.load();
    const QColor red(255, 0, 0);
    QCOMPARE(wColour(form, 0), red);
    QCOMPARE(m_beeps, 1);
    const QString warnings = app().WarningText[0];
    QVERIFY(warnings.contains("FLOOD WARNING"));
    // A caption of its own, so that a fresh time shows even within the same minute.
    const QString earlier = "Nimbrel 1.1 - Last Updated: earlier";
    form.setWindowTitle(earlier);

    // What the server would say now, were its answers taken.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBostonRain});
    peer.pages["/iwin/MA/state.html"] = "<P>Rain later.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    const auto answer = peer.handler;
    int seen = 0;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        ++seen;
        // The text between "GET " and the first line end: for "GET /iwin/MA/state.html" the line
        // ends at index 23, which leaves 19 characters from index 4.
        const QByteArray path = request.mid(4, request.indexOf('\r') - 4);
        const QByteArray page = peer.pages.value(QString::fromLatin1(path));
        if (failure == "silent after the page") {
            // No disconnect, so only the idle limit set below can end this transfer.
            socket->write(page);
        } else if (failure == "too long") {
            // The filler alone is four times the limit of 1024 bytes set below. The peer closes
            // properly, so the size is the one reason to fail.
            socket->write(page + QByteArray(4096, 'x'));
            socket->disconnectFromHost();
        } else if (failure == "empty") {
            // Closed without a byte: a complete reply that is empty.
            socket->disconnectFromHost();
        } else if (failure == "stopped" && seen == 1) {
            // Connection left open, so the transfer is still running when the queued Stop is
            // handled.
            socket->write(page);
            QTimer::singleShot(0, &form, &Form1::stopOrQuit);
        } else {
            answer(socket, request);
        }
    };
    if (failure == "refused")
        app().port = closedPort();
    if (failure == "unresolvable")
        app().reportHost = "nimbrel-test.invalid";
    // Set only after the good cycle. A short limit keeps the three time-outs of one case to about
    // a second in all.
    form.DSSocket1->setIdleLimitMs(300);
    // Far above the pages of this test, so only the lengthened reply goes over it.
    form.DSSocket1->setMaxReplyBytes(1024);

    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    // Counts what got through to the peer, which tells a failure to connect from a failure after
    // the request.
    QCOMPARE(seen, requests);
    // Through this, because the fetched column of the same name hides the method.
    QCOMPARE(this->row(form, 0), row);
    QCOMPARE(app().ForecastText[0], forecast);
    // The old warning is still the last one known, so its mark stays. The count below stays at 1
    // because a mark that was only kept must not beep again.
    QCOMPARE(wColour(form, 0), red);
    QCOMPARE(m_beeps, 1);
    QCOMPARE(app().WarningText[0], warnings);
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));
    QCOMPARE(form.statusText(), status);
    // A time in the caption stands for fresh readings, so a cycle without any leaves the old
    // caption. In the empty case two of the three replies were good, and the time is renewed.
    if (captionKept)
        QCOMPARE(form.windowTitle(), earlier);
    else
        QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last updated: "));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    QVERIFY(!app().ReportBusy && !programEnding());
}

void tst_UpdateCycle::keptTextsStayTheRowsOwn_data()
{
    QTest::addColumn<QByteArray>("entry");  // row 0's city after the list was changed
    QTest::addColumn<bool>("kept");
    // Worcester shares the state's pages with Boston, so the texts held for the row are still the
    // right ones.
    QTest::newRow("a city of the same state") << QByteArray("WORCESTER,MA") << true;
    QTest::newRow("a city of another state") << QByteArray("DOVER,DE") << false;
}

void tst_UpdateCycle::keptTextsStayTheRowsOwn()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, kept);
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    Form1 form;
    form.load();
    const QString forecast = app().ForecastText[0];
    const QString warnings = app().WarningText[0];
    QVERIFY(warnings.contains("FLOOD WARNING"));

    // The list accepted in the picker is laid out by the next cycle, whose requests all fail.
    writePreferences(" 0  1  0 \r\n 1 \r\n" + entry + "\r\n");
    // A value ReadCityList must overwrite, so that the 0 below is known to come from the call.
    qint16 status = -1;
    ReadCityList("weather.ini", status);
    QCOMPARE(status, qint16(0));
    // Tells the next cycle to lay the rows out from the new list; without it the old row would
    // stay, as cycleStaysInsideLaidOutRows shows.
    app().PrefsAccepted = true;
    app().port = closedPort();
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    QCOMPARE(text(form, 2, 0), QString("Fetch failed"));
    // The beep of the first cycle is still the only one, whether the mark was kept or taken away.
    QCOMPARE(m_beeps, 1);
    // Another state's texts are no answer for this row: nothing is known of its own.
    QCOMPARE(app().ForecastText[0], kept ? forecast : QString());
    QCOMPARE(app().WarningText[0], kept ? warnings : QString());
    // The mark goes with the text: red for WORCESTER,MA, and the plain window colour for DOVER,DE,
    // whose row has no warnings to show.
    QCOMPARE(wColour(form, 0), kept ? QColor(255, 0, 0) : form.palette().color(QPalette::Window));
}

void tst_UpdateCycle::triggersDuringCycleAreIgnored()
{
    FakePeer peer;
    int cyclesSeen = 0;
    // The peer emits this while the window waits for the hourly page, so everything below happens
    // in the middle of a cycle.
    connect(&peer, &FakePeer::requested, this, [&](const QString &line) {
        if (line != "GET /iwin/MA/hourly.html")
            return;
        ++cyclesSeen;
        // Every trigger while the transfer runs: button, menu, timer, an image item.
        Form1 *form = Form1::instance();
        form->findChild<QPushButton *>("Command1")->click();
        form->findChild<QAction *>("mnuUpdate")->trigger();
        // With an interval of zero a tick is due at once (see timerRule_data), so the tick is
        // refused because of the running cycle and not because of the clock.
        prefs().UpdateInterval = 0;
        form->timerTick();
        form->showImage("300 MB Map", "GET /upper_air/ua_300_comp.gif");
    });
    app().reportHost = "127.0.0.1";
    app().imageHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Form1 form;
    form.load();
    QCOMPARE(cyclesSeen, 1);
    // The three requests of one cycle. An image let through would have added a fourth.
    QCOMPARE(peer.requestLines.size(), 3);
}

void tst_UpdateCycle::cycleStaysInsideLaidOutRows()
{
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Form1 form;
    form.load();
    QCOMPARE(peer.requestLines.size(), 3);
    // The picker has grown the list in place without an Accept: no row, no read slot for it.
    prefs().CityCount = 4;
    prefs().CityEntry[1] = "DOVER,DE";
    form.UpdateAll();
    // Three requests more, for the one row laid out; the four cities counted in the list would
    // have made it fifteen.
    QCOMPARE(peer.requestLines.size(), 6);
    QVERIFY(!form.findChild<QLineEdit *>("Text1_1"));
}

void tst_UpdateCycle::timerRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("cycles");
    // Cycles fall on the third and the sixth tick, and the seventh begins the next round: 2
    // cycles.
    QTest::newRow("every third minute") << 3 << 7 << 2;
    QTest::newRow("every minute") << 1 << 3 << 3;
    // Zero and negative intervals are due at each tick, as an interval of one is.
    QTest::newRow("zero while on") << 0 << 2 << 2;
    QTest::newRow("negative") << -4 << 2 << 2;
}

void tst_UpdateCycle::timerRule()
{
    QFETCH(int, interval);
    QFETCH(int, ticks);
    QFETCH(int, cycles);
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Form1 form;
    form.load();
    // Drops the requests of the start-up, so that only those caused by ticks are counted.
    peer.requestLines.clear();
    // After load(), which reads the preferences and could replace the value.
    prefs().UpdateInterval = static_cast<qint16>(interval);
    // The ticks are called directly, with no clock involved, and each due one runs its cycle to
    // the end before the next.
    for (int t = 0; t < ticks; ++t)
        form.timerTick();
    QCOMPARE(peer.requestLines.size(), cycles * 3);
}

// Beyond the first city's tip, a line per row; a cycle that fails keeps the last good readings
// and says that it failed.
void tst_UpdateCycle::trayTipTellsEachRow()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    // Warnings are served for all three states, so that the good cycles have no failed warnings to
    // report in the tip.
    for (const char *state : {"MA", "RI", "DE"})
        peer.pages[QString("/iwin/%1/allwarnings.html").arg(state)] =
            "Warnings are not currently available.\n";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 3 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nDOVER,DE\r\n");
    Form1 form;
    form.load();
    QStringList lines = form.trayToolTip().split('\n');
    // The first city's tip and one line for each of the three rows.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QString("BOSTON/CLOUDY/  45"));
    // The time is matched only as some text, since its form depends on the locale.
    QVERIFY2(QRegularExpression("^BOSTON 45\u00B0F, updated \\S.*$").match(lines.at(1)).hasMatch(),
             qPrintable(lines.at(1)));
    // Providence has a line on the page but no temperature in it, so it counts as updated. Dover
    // has no page at all and does not.
    QVERIFY2(lines.at(2).startsWith("PROVIDENCE no temperature, updated "),
             qPrintable(lines.at(2)));
    QCOMPARE(lines.at(3), QString("DOVER not updated yet"));

    app().port = closedPort();
    form.UpdateAll();
    const QStringList failed = form.trayToolTip().split('\n');
    // The first four lines are word for word those of the good cycle, times included; the failure
    // is told only in a fifth, for three rows with three requests each.
    QCOMPARE(failed.mid(0, 4), lines);
    QCOMPARE(failed.value(4), QString("Could not reach 127.0.0.1: 9 of 9 requests failed"));
    QCOMPARE(failed.size(), 5);

    app().port = peer.port();
    form.UpdateAll();
    // The line about the failure goes away with the next good cycle.
    QCOMPARE(form.trayToolTip().split('\n').size(), 4);
}

QTEST_MAIN(tst_UpdateCycle)
#include "tst_updatecycle.moc"
