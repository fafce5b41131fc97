// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "cyclefixture.h"

// Update cycles of the main window against a loopback peer that answers from fixtures: what
// each city asks for, what its replies show, and when a cycle runs at all.
class tst_CycleReplies : public CycleFixture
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
    void triggersDuringCycleAreIgnored();
    void cycleStaysInsideLaidOutRows();
    void timerRule_data();
    void timerRule();
};

// Qt Test runs this before each test function and before each data row, so the seven rows of
// requestPlan each begin from a fresh program with the beep count at 0.
void tst_CycleReplies::init()
{
    freshCycle();
}

// Runs after a failed test too. The ending flag belongs to the process and not to a form, so a
// value left set would carry over into the next test.
void tst_CycleReplies::cleanup()
{
    setProgramEnding(false);
}

// Each row pairs a city's state with the three requests its cycle must send. The states asked for
// can differ within one cycle: observations, and for some states the forecast, come from a
// neighbour's page, while warnings are asked of the city's own state in each row here.
void tst_CycleReplies::requestPlan_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("lines");
    // Takes the states in the order the requests are sent for one city: observations, forecast,
    // warnings. plan("PA", "NJ", "NJ") gives /iwin/PA/hourly.html, /iwin/NJ/state.html and
    // /iwin/NJ/allwarnings.html.
    auto plan = [](const char *hourly, const char *forecast, const char *warnings) {
        return QStringList{QString("GET /iwin/%1/hourly.html").arg(hourly),
                           QString("GET /iwin/%1/state.html").arg(forecast),
                           QString("GET /iwin/%1/allwarnings.html").arg(warnings)};
    };
    // RI and CT borrow both observations and forecast from MA; NJ, VT and NH borrow the
    // observations alone; AK and MA borrow nothing.
    QTest::newRow("RI") << "RI" << plan("MA", "MA", "RI");
    QTest::newRow("CT") << "CT" << plan("MA", "MA", "CT");
    QTest::newRow("NJ") << "NJ" << plan("PA", "NJ", "NJ");
    QTest::newRow("VT") << "VT" << plan("ME", "VT", "VT");
    QTest::newRow("NH") << "NH" << plan("ME", "NH", "NH");
    QTest::newRow("AK") << "AK" << plan("AK", "AK", "AK");
    QTest::newRow("MA") << "MA" << plan("MA", "MA", "MA");
}

void tst_CycleReplies::requestPlan()
{
    QFETCH(QString, state);
    QFETCH(QStringList, lines);
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // The city is on no page and none is served: the requests must follow from the state after the
    // comma alone. The 1 on the second line is the number of entries that follow.
    writePreferences(" 0  0  0 \r\n 1 \r\nSOMEWHERE," + state.toLatin1() + "\r\n");
    Form1 form;
    // load() returns once its cycle is over, so the requests can be compared without waiting.
    form.load();
    QCOMPARE(peer.requestLines, lines);
    // The whole request is its line and an empty line, with no header between them.
    for (int k = 0; k < 3; ++k)
        QCOMPARE(peer.requests.at(k), lines.at(k).toLatin1() + "\r\n\r\n");
}

// Runs two cycles over three cities: the first shows a full report, a city marked not available
// and an Alaska line; the second serves a Massachusetts page without any city, to tell a missing
// report from a failed request.
void tst_CycleReplies::cycleFillsRows()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/AK/hourly.html"] = hourlyPage({kAnchorage});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    // Two wordings of "no warnings" are served, this one and the upper-case one within markup for
    // AK; rows 0 and 2 must both stay unmarked.
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    peer.pages["/iwin/RI/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    peer.pages["/iwin/AK/allwarnings.html"] = "<P>NOT CURRENTLY AVAILABLE<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  1  0 \r\n 3 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nANCHORAGE,AK\r\n");
    Form1 form;
    form.load();

    // Three requests for each of three cities. The MA observations are asked for twice, for BOSTON
    // and again for PROVIDENCE: a page two rows share is still requested for each.
    QCOMPARE(peer.requestLines.size(), 9);
    // A field read from a page keeps the blanks of its fixed column, here 14 characters for the
    // city.
    QCOMPARE(text(form, 1, 0), QString("BOSTON        "));
    QCOMPARE(text(form, 2, 0), QString("CLOUDY    "));
    QCOMPARE(text(form, 3, 0), QString("  45 "));
    QCOMPARE(text(form, 7, 0), QString("30.12F  "));
    QCOMPARE(text(form, 2, 1), QString("NOT AVBL"));
    QCOMPARE(text(form, 3, 1), QString());
    QCOMPARE(text(form, 1, 2), QString("ANCHORAGE       "));
    QCOMPARE(text(form, 3, 2), QString("  12"));
    // The Alaska line gives 12 and 85 with no dew point between them, so that box says NA and 85
    // must not slip into it.
    QCOMPARE(text(form, 4, 2), QString("NA"));
    QCOMPARE(text(form, 7, 2), QString("29.92R  "));
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));
    QCOMPARE(app().ForecastText[0], QString("\r\n\r\nFair and mild.\r\n"));
    // The forecast of a city without a page is the converted empty reply.
    QCOMPARE(app().ForecastText[2], QString("\r\n"));
    QVERIFY(app().WarningText[1].contains("FLOOD WARNING"));

    const QColor window = form.palette().color(QPalette::Window);
    QCOMPARE(wColour(form, 0), window);
    QCOMPARE(wColour(form, 1), QColor(255, 0, 0));
    QCOMPARE(wColour(form, 2), window);
    // One beep for the one row with a warning in force.
    QCOMPARE(m_beeps, 1);
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last Updated: "));
    QCOMPARE(form.statusText(), QString("Complete."));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));

    // The Update button's cycle empties the rows first and ends with its own texts.
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({});
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // 9 requests from load() and 9 from the button.
    QCOMPARE(peer.requestLines.size(), 18);
    // The bare name of the list entry, without the column blanks a page would give.
    QCOMPARE(text(form, 1, 0), QString("BOSTON"));
    // The page came but has no line for the city; a request that fails shows "Fetch Failed"
    // instead.
    QCOMPARE(text(form, 2, 0), QString("No Report"));
    QCOMPARE(text(form, 3, 0), QString());
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));  // kept from the last success
    // The comparison minds case: load() writes "Last Updated" and "Complete.", the button's cycle
    // "Last updated" and "Complete".
    QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last updated: "));
    QCOMPARE(form.statusText(), QString("Complete"));
    QCOMPARE(app().MinuteCounter, qint16(1));
}

// In metric units the rows show the page's values converted, and the headings and tooltips say
// the units; rows without values, and the tray tip, stay as they are.
void tst_CycleReplies::metricRows()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/AK/hourly.html"] = hourlyPage({kAnchorage});
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    app().units = Units::Metric;
    writePreferences(
        " 0  0  0 \r\n 4 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nANCHORAGE,AK\r\n"
        "DENVER/INT'L,CO\r\n");
    Form1 form;
    form.load();

    // 45 °F is 7.2 °C, shown as 7; 30 °F is -1.1, shown as -1; 10 mph is 16.1 km/h; 30.12 inHg is
    // 1020 hPa. The wind's direction and the letter after the pressure stay, and the converted
    // text is padded to the column's width.
    QCOMPARE(row(form, 0), QStringList({"BOSTON        ", "CLOUDY    ", "   7 ", "  -1 ", " 56 ",
                                        "NE16    ", "1020F   "}));
    QCOMPARE(row(form, 1), QStringList({"PROVIDENCE    ", "NOT AVBL", "", "", "", "", ""}));
    // 12 °F is -11.1 °C, 5 mph is 8 km/h and 29.92 inHg is 1013 hPa; NA has nothing to convert and
    // stays.
    QCOMPARE(row(form, 2), QStringList({"ANCHORAGE       ", "LGT SNOW       ", " -11", "NA", "  85",
                                        "N8      ", "1013R   "}));
    // The Colorado page is not served.
    QCOMPARE(row(form, 3), QStringList({"DENVER/INT'L", "Fetch Failed", "", "", "", "", ""}));
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));

    const QStringList tips = {"",
                              "",
                              "Temperature (Deg C)",
                              "Dewpoint (Deg C)",
                              "Relative Humidity (%)",
                              "Direction & Speed (km/h)",
                              "Pressure (hPa)"};
    // Read from row 3, whose fetch failed: the tooltips must not depend on a row having values.
    for (int k = 0; k < 7; ++k)
        QCOMPARE(form.findChild<QLineEdit *>(QString("Text%1_3").arg(k + 1))->toolTip(),
                 tips.at(k));
    QStringList headings;
    for (int k = 1; k <= 7; ++k)
        headings << form.findChild<QLabel *>(QString("Label%1").arg(k))->text();
    QCOMPARE(headings, QStringList({"City", "Weather", "Temp", "Dewpt", "RH", "Wind", "Press"}));
    QStringList units;
    for (int k = 3; k <= 7; ++k)
        units << form.findChild<QLabel *>(QString("LabelUnit%1").arg(k))->text();
    QCOMPARE(units, QStringList({"\u00B0C", "\u00B0C", "%", "km/h", "hPa"}));
    // Each heading ends before the next begins and before the F buttons.
    for (int k = 1; k <= 7; ++k) {
        const QRect label = form.findChild<QLabel *>(QString("Label%1").arg(k))->geometry();
        const int next = k < 7 ? form.findChild<QLabel *>(QString("Label%1").arg(k + 1))->x()
                               : form.findChild<QPushButton *>("Command3_0")->x();
        // QRect::right() is the last pixel inside the label, so a label at x 10 with width 40 ends
        // at 49 and the next may begin at 50.
        QVERIFY2(label.right() < next, qPrintable(headings.at(k - 1)));
    }
}

// What a screen reader says each box and button of a row is: its kind and its city, and for W
// whether warnings are in force.
void tst_CycleReplies::namesSayCityAndWarnings()
{
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    // Must follow serveBostonUnderWarnings(), which writes a weather.ini of one city; this one
    // replaces it.
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDENVER/INT'L,CO\r\n");
    peer.pages["/iwin/CO/allwarnings.html"] = "Warnings are not currently available.";
    Form1 form;
    form.load();
    const QStringList kinds = {"City", "Weather", "Temperature", "Dew point", "Relative humidity",
                               "Wind", "Pressure"};
    for (int i = 0; i < 2; ++i) {
        // No observations are served for CO, so row 1's names have to come from the list entry,
        // without its state.
        const QString city = i == 0 ? "BOSTON" : "DENVER/INT'L";
        for (int k = 0; k < 7; ++k)
            QCOMPARE(form.findChild<QLineEdit *>(QString("Text%1_%2").arg(k + 1).arg(i))
                         ->accessibleName(),
                     kinds.at(k) + ", " + city);
        QCOMPARE(form.findChild<QPushButton *>(QString("Command3_%1").arg(i))->accessibleName(),
                 "Forecast for " + city);
    }
    auto *w0 = form.findChild<QPushButton *>("Command4_0");
    auto *w1 = form.findChild<QPushButton *>("Command4_1");
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON, in force"));
    QCOMPARE(w1->accessibleName(), QString("Warnings for DENVER/INT'L"));

    // Read, the warnings are no longer marked, nor said to be in force.
    QTest::mouseClick(w0, Qt::LeftButton);
    // Pressing W opens a window named "report", which is closed here so that it does not outlive
    // the test.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "report")
            w->close();
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON"));
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.";
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON"));
    peer.pages["/iwin/MA/allwarnings.html"] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    // The same warning text as at first marks the button again, after a cycle in between that
    // found none.
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(w0->accessibleName(), QString("Warnings for BOSTON, in force"));
}

void tst_CycleReplies::triggersDuringCycleAreIgnored()
{
    FakePeer peer;
    int cyclesSeen = 0;
    // The slot runs while the first request of a cycle is being served. Were one of the triggers
    // obeyed, another hourly request would arrive and cyclesSeen would pass 1.
    connect(&peer, &FakePeer::requested, this, [&](const QString &line) {
        if (line != "GET /iwin/MA/hourly.html")
            return;
        ++cyclesSeen;
        // Every trigger while the transfer runs: button, menu, timer, an image item.
        Form1 *form = Form1::instance();
        form->findChild<QPushButton *>("Command1")->click();
        form->findChild<QAction *>("mnuUpdate")->trigger();
        // With an interval of 0 each tick is due, as timerRule shows, so only the running cycle
        // can be what holds this one back.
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
    // One city's three requests; a second cycle or an image request reaching the peer would add to
    // them.
    QCOMPARE(peer.requestLines.size(), 3);
}

void tst_CycleReplies::cycleStaysInsideLaidOutRows()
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
    // Three requests from load() and three for the one row laid out; going by CityCount would have
    // asked for more.
    QCOMPARE(peer.requestLines.size(), 6);
    QVERIFY(!form.findChild<QLineEdit *>("Text1_1"));
}

void tst_CycleReplies::timerRule_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("cycles");
    // Seven ticks hold two full periods of three, and the tick left over starts nothing.
    QTest::newRow("every third minute") << 3 << 7 << 2;
    QTest::newRow("every minute") << 1 << 3 << 3;
    QTest::newRow("zero while on") << 0 << 2 << 2;
    // A negative interval acts as 0 does: each tick runs a cycle.
    QTest::newRow("negative") << -4 << 2 << 2;
}

void tst_CycleReplies::timerRule()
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
    // Drops the three requests of load(), so that only cycles started by ticks are counted.
    peer.requestLines.clear();
    prefs().UpdateInterval = static_cast<qint16>(interval);
    for (int t = 0; t < ticks; ++t)
        form.timerTick();
    // Each cycle sends three requests for the one city: at interval 3, seven ticks give 2 cycles
    // and 6 lines.
    QCOMPARE(peer.requestLines.size(), cycles * 3);
}

// Creates the QApplication the widgets need before running the tests. The .moc include has to
// follow because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(tst_CycleReplies)
#include "tst_cyclereplies.moc"
