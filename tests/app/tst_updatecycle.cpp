// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/appstate.h"
#include "app/eventwait.h"
#include "app/form1.h"
#include "app/seams.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "prefs/preferences.h"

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
    void stopInMidCycle();
    void refusedPort();
    void triggersDuringCycleAreIgnored();
    void cycleStaysInsideLaidOutRows();
    void timerRule_data();
    void timerRule();

private:
    void writePreferences(const QByteArray &bytes);
    QString text(Form1 &form, int column, int row);
    QColor wColour(Form1 &form, int row);
    QTemporaryDir m_dir;
    // Beeps since init(), counted through the seam instead of sounding.
    int m_beeps = 0;
};

namespace {

// Wraps station lines in the markup of a page. The heading line must stay, as the parser reports
// no station unless the word "City", in any case, comes before it.
QByteArray hourlyPage(const QList<QByteArray> &lines)
{
    QByteArray page =
        "<HTML><HEAD><TITLE>Hourly</TITLE></HEAD><BODY><PRE>\n"
        "CITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n";
    for (const QByteArray &line : lines)
        page += line + "\n";
    return page + "</PRE></BODY></HTML>\n";
}

// Fields are cut out by column, so the blanks in these lines are part of the data. One blank more
// or less shifts each field after it.
const QByteArray kBoston = "BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG";
const QByteArray kProvidence = "PROVIDENCE    NOT AVBL";
// Columns 1-4 of an Alaska line hold no field but must not be blank: the conversion strips
// the blanks that begin a line.
const QByteArray kAnchorage = "PANCANCHORAGE       LGT SNOW           12  85  N5        29.92R  ";

}  // namespace

// Runs before each test function and each data row, so the program state and the beep count start
// afresh every time.
void tst_UpdateCycle::init()
{
    freshProgram(m_dir.path());
    m_beeps = 0;
    seams::setBeep([this] { ++m_beeps; });
    // QFAIL leaves only the lambda: the test is marked as failed, but the code that asked for the
    // message box carries on.
    seams::setMessageBox([](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
}

void tst_UpdateCycle::cleanup()
{
    // The flag is global and would otherwise carry over to the next test. Qt Test calls cleanup()
    // after a failed comparison too.
    setProgramEnding(false);
}

void tst_UpdateCycle::writePreferences(const QByteArray &bytes)
{
    // A failure here returns from this helper only. It is recorded, but the calling test runs on.
    QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
}

// Boxes are found by object name, "Text2_1" being the second column of the second row. The
// "<missing>" text turns an absent box into a readable mismatch instead of a null access.
QString tst_UpdateCycle::text(Form1 &form, int column, int row)
{
    auto *box = form.findChild<QLineEdit *>(QString("Text%1_%2").arg(column).arg(row));
    return box ? box->text() : QString("<missing>");
}

// The row must be one that the form has laid out, since the button is used without a null check.
QColor tst_UpdateCycle::wColour(Form1 &form, int row)
{
    return form.findChild<QPushButton *>(QString("Command4_%1").arg(row))
        ->palette()
        .color(QPalette::Button);
}

void tst_UpdateCycle::requestPlan_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("lines");
    // Builds the three lines in the order the program sends them: hourly, forecast, warnings.
    auto plan = [](const char *hourly, const char *forecast, const char *warnings) {
        return QStringList{QString("GET /iwin/%1/hourly.html").arg(hourly),
                           QString("GET /iwin/%1/state.html").arg(forecast),
                           QString("GET /iwin/%1/allwarnings.html").arg(warnings)};
    };
    // RI and CT read MA for both the hourly page and the forecast. NJ, VT and NH borrow only the
    // hourly page, and warnings are asked from the city's own state in each row.
    QTest::newRow("RI") << "RI" << plan("MA", "MA", "RI");
    QTest::newRow("CT") << "CT" << plan("MA", "MA", "CT");
    QTest::newRow("NJ") << "NJ" << plan("PA", "NJ", "NJ");
    QTest::newRow("VT") << "VT" << plan("ME", "VT", "VT");
    QTest::newRow("NH") << "NH" << plan("ME", "NH", "NH");
    QTest::newRow("AK") << "AK" << plan("AK", "AK", "AK");
    QTest::newRow("MA") << "MA" << plan("MA", "MA", "MA");
}

void tst_UpdateCycle::requestPlan()
{
    QFETCH(QString, state);
    QFETCH(QStringList, lines);
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // The city is on no page. That does not matter here, as only the requests are compared.
    writePreferences(" 0  0  0 \r\n 1 \r\nSOMEWHERE," + state.toLatin1() + "\r\n");
    Form1 form;
    // load() returns when the first cycle is over. Events are handled meanwhile, which is how the
    // peer in this same process can answer.
    form.load();
    QCOMPARE(peer.requestLines, lines);
    // A request is its line and one empty line, with no protocol version and no headers.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(peer.requests.at(k), lines.at(k).toLatin1() + "\r\n\r\n");
}

void tst_UpdateCycle::cycleFillsRows()
{
    FakePeer peer;
    // This page serves two rows: PROVIDENCE is in RI, whose hourly page is MA's.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/AK/hourly.html"] = hourlyPage({kAnchorage});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    peer.pages["/iwin/RI/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    peer.pages["/iwin/AK/allwarnings.html"] = "<P>NOT CURRENTLY AVAILABLE<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // The second number of the first line is 1 here and in refusedPort, the two tests that count
    // beeps.
    writePreferences(" 0  1  0 \r\n 3 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nANCHORAGE,AK\r\n");
    Form1 form;
    form.load();

    // Three cities with three requests each.
    QCOMPARE(peer.requestLines.size(), 9);
    QCOMPARE(text(form, 1, 0), QString("BOSTON        "));
    QCOMPARE(text(form, 2, 0), QString("CLOUDY    "));
    QCOMPARE(text(form, 3, 0), QString("  45 "));
    QCOMPARE(text(form, 7, 0), QString("30.12F  "));
    QCOMPARE(text(form, 2, 1), QString("NOT AVBL"));
    QCOMPARE(text(form, 3, 1), QString());
    QCOMPARE(text(form, 1, 2), QString("ANCHORAGE       "));
    QCOMPARE(text(form, 3, 2), QString("  12"));
    QCOMPARE(text(form, 4, 2), QString("NA"));
    QCOMPARE(text(form, 7, 2), QString("29.92R  "));
    // The tip belongs to the first city. The rows filled after it also succeed but do not replace
    // it.
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));
    // <P> becomes two line ends and <BR> one, which gives the breaks before and after the
    // sentence.
    QCOMPARE(app().ForecastText[0], QString("\r\n\r\nFair and mild.\r\n"));
    // The forecast of a city without a page is the converted empty reply.
    QCOMPARE(app().ForecastText[2], QString("\r\n"));
    QVERIFY(app().WarningText[1].contains("FLOOD WARNING"));

    const QColor window = form.palette().color(QPalette::Window);
    QCOMPARE(wColour(form, 0), window);
    // Rows 0 and 2 got a page saying that warnings are not currently available, in different
    // letter cases, and keep the window colour. Only row 1 turns red, hence the single beep below.
    QCOMPARE(wColour(form, 1), QColor(255, 0, 0));
    QCOMPARE(wColour(form, 2), window);
    QCOMPARE(m_beeps, 1);
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last Updated: "));
    QCOMPARE(form.statusText(), QString("Complete."));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));

    // The Update button's cycle empties the rows first and ends with its own texts.
    peer.pages.remove("/iwin/MA/hourly.html");
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // The count runs on from the first cycle: 9 + 9.
    QCOMPARE(peer.requestLines.size(), 18);
    // A row without a report shows the name as the preferences hold it, without the page's
    // padding.
    QCOMPARE(text(form, 1, 0), QString("BOSTON"));
    QCOMPARE(text(form, 2, 0), QString("No Report"));
    QCOMPARE(text(form, 3, 0), QString());
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));  // kept from the last success
    // The small "u" here and the missing full stop in the status tell this cycle from the one run
    // by load().
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last updated: "));
    QCOMPARE(form.statusText(), QString("Complete"));
    QCOMPARE(app().MinuteCounter, qint16(1));
}

void tst_UpdateCycle::stopInMidCycle()
{
    FakePeer peer;
    QList<QTcpSocket *> held;
    // Copied before the handler is replaced, so that the other requests still get their normal
    // answers.
    const auto answer = peer.handler;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        if (request.startsWith("GET /iwin/MA/state.html")) {
            socket->write("<P>The first half of a forecast");
            held << socket;  // never closes: only the Stop ends this transfer
            return;
        }
        answer(socket, request);
    };
    QStringList captions;
    // The form does not exist yet when this is connected, so the lambdas reach it through
    // Form1::instance() at the time they run.
    connect(&peer, &FakePeer::requested, this, [&](const QString &line) {
        // The delay lets the first half of the reply arrive, so the stop hits a running transfer.
        // The caption recorded for this request is still "Stop".
        if (line == "GET /iwin/MA/state.html")
            QTimer::singleShot(50, [&] { Form1::instance()->stopOrQuit(); });
        captions << Form1::instance()->findChild<QPushButton *>("Command2")->text();
    });
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nNEWARK,NJ\r\n");
    Form1 form;
    form.load();
    // The stopped request is handled as an empty reply and the cycle goes on, reading "Quit".
    QCOMPARE(peer.requestLines.size(), 6);
    QCOMPARE(captions.mid(0, 2), (QStringList{"Stop", "Stop"}));
    QCOMPARE(captions.mid(2), (QStringList{"Quit", "Quit", "Quit", "Quit"}));
    // The half that had already arrived is dropped; only the conversion of an empty reply remains.
    QCOMPARE(app().ForecastText[0], QString("\r\n"));
    QCOMPARE(form.statusText(), QString("Complete."));
    // The same button quits when it reads "Quit", so this checks that the click stopped the
    // transfer and nothing more.
    QVERIFY(!programEnding());
}

void tst_UpdateCycle::refusedPort()
{
    // Listening on port 0 makes the system pick a free port. Once the probe is closed nothing
    // listens there, so connections are refused at once.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    app().reportHost = "127.0.0.1";
    app().port = port;
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n");
    QStringList statuses;
    Form1 form;
    auto *status = form.findChild<QLabel *>("Picture1");
    QVERIFY(status);
    form.load();
    // Every request failed at once and the cycle went through; an empty reply counts as a
    // warning.
    QCOMPARE(text(form, 1, 1), QString("DOVER"));
    QCOMPARE(text(form, 2, 1), QString("No Report"));
    QCOMPARE(wColour(form, 0), QColor(255, 0, 0));
    // One beep for each of the two cities, as both warnings replies were empty.
    QCOMPARE(m_beeps, 2);
    QCOMPARE(form.statusText(), QString("Complete."));
    QCOMPARE(app().MinuteCounter, qint16(1));
}

void tst_UpdateCycle::triggersDuringCycleAreIgnored()
{
    FakePeer peer;
    int cyclesSeen = 0;
    connect(&peer, &FakePeer::requested, this, [&](const QString &line) {
        // The hourly request opens a cycle and this city has just one, so the count equals the
        // number of cycles. A nested cycle would make it 2.
        if (line != "GET /iwin/MA/hourly.html")
            return;
        ++cyclesSeen;
        // Every trigger while the transfer runs: button, menu, timer, an image item.
        Form1 *form = Form1::instance();
        form->findChild<QPushButton *>("Command1")->click();
        form->findChild<QAction *>("mnuUpdate")->trigger();
        // With an interval of 0 a tick is due at once, as timerRule shows. The tick below is
        // therefore ignored because a cycle is running, not because it came too early.
        prefs().UpdateInterval = 0;
        form->timerTick();
        // imageHost points at the peer too, so an image request that got through would show in the
        // request count.
        form->showImage("300 MB Map", "GET /upper_air/ua_300_comp.gif");
    });
    app().reportHost = "127.0.0.1";
    app().imageHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Form1 form;
    form.load();
    QCOMPARE(cyclesSeen, 1);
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
    // One laid-out row gives three more requests; following the new CityCount would have asked for
    // more.
    QCOMPARE(peer.requestLines.size(), 6);
    QVERIFY(!form.findChild<QLineEdit *>("Text1_1"));
}

void tst_UpdateCycle::timerRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("cycles");
    // Seven ticks hold two full intervals of three and one tick over, so two cycles run and send
    // six requests.
    QTest::newRow("every third minute") << 3 << 7 << 2;
    QTest::newRow("every minute") << 1 << 3 << 3;
    // Zero and negative intervals act like an interval of 1: a cycle on each tick.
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
    // Drops the three requests of load(), leaving only those caused by ticks.
    peer.requestLines.clear();
    prefs().UpdateInterval = static_cast<qint16>(interval);
    for (int t = 0; t < ticks; ++t)
        form.timerTick();
    QCOMPARE(peer.requestLines.size(), cycles * 3);
}

QTEST_MAIN(tst_UpdateCycle)
#include "tst_updatecycle.moc"
