// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "net/dssocket.h"
#include "prefs/preferences.h"

#include "cyclefixture.h"

// Update cycles of the main window that fail or are stopped, against a loopback peer: what the
// rows keep, what the status line, the caption and the tray tip say.
class tst_CycleFailures : public CycleFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void stopEndsTheCycle_data();
    void stopEndsTheCycle();
    void refusedPort();
    void failedRequestsKeepWhatWasShown_data();
    void failedRequestsKeepWhatWasShown();
    void keptTextsStayTheRowsOwn_data();
    void keptTextsStayTheRowsOwn();
    void trayTipTellsEachRow();
};

void tst_CycleFailures::init()
{
    freshCycle();
}

void tst_CycleFailures::cleanup()
{
    setProgramEnding(false);
}

void tst_CycleFailures::stopEndsTheCycle_data()
{
    QTest::addColumn<QString>("held");  // the request that never ends but by the Stop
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

void tst_CycleFailures::stopEndsTheCycle()
{
    QFETCH(QString, held);
    QFETCH(bool, refuseForecast);
    QFETCH(QStringList, lines);
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair and mild.<BR>";
    const auto answer = peer.handler;
    QString captionWhenHeld;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        if (request.startsWith(held.toLatin1() + "\r\n")) {
            socket->write("<P>The first half of a page");
            captionWhenHeld = Form1::instance()->findChild<QPushButton *>("Command2")->text();
            QTimer::singleShot(0, Form1::instance(), &Form1::stopOrQuit);
            return;
        }
        if (refuseForecast && request.startsWith("GET /iwin/MA/hourly.html"))
            app().port = closedPort();
        answer(socket, request);
    };
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nNEWARK,NJ\r\n");
    Form1 form;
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
    QCOMPARE(form.windowTitle(), QString("Nimbrel 1.1"));
    QCOMPARE(text(form, 2, 0), QString("CLOUDY    "));
    QCOMPARE(row(form, 1), QStringList(7, QString()));
    QVERIFY(!app().ReportBusy && !app().TransferDone && app().ReceiveBuffer.isEmpty());
    QVERIFY(!programEnding());

    // Only a press while nothing runs ends the program.
    QTest::mouseClick(command2, Qt::LeftButton);
    QVERIFY(programEnding());
}

void tst_CycleFailures::refusedPort()
{
    app().reportHost = "127.0.0.1";
    app().port = closedPort();
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n");
    Form1 form;
    const QColor before = wColour(form, 0);
    form.load();
    // Every request failed at once and the cycle went through, raising no alarm.
    QCOMPARE(text(form, 1, 1), QString("DOVER"));
    QCOMPARE(text(form, 2, 1), QString("Fetch Failed"));
    QCOMPARE(wColour(form, 0), before);
    QCOMPARE(wColour(form, 1), form.palette().color(QPalette::Window));
    QCOMPARE(m_beeps, 0);
    QCOMPARE(form.statusText(),
             QString("Could not reach 127.0.0.1:%1: 6 of 6 requests failed").arg(app().port));
    QCOMPARE(form.windowTitle(), QString("Nimbrel 1.1"));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    QCOMPARE(app().MinuteCounter, qint16(1));
    // The text of a failed row fits its box.
    auto *weather = form.findChild<QLineEdit *>("Text2_1");
    QVERIFY(weather->fontMetrics().horizontalAdvance(weather->text()) < weather->width() - 6);
}

void tst_CycleFailures::failedRequestsKeepWhatWasShown_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("requests");  // of the failed cycle that reach the server
    QTest::addColumn<QStringList>("row");
    QTest::addColumn<QString>("forecast");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("captionKept");

    const QStringList failed{"BOSTON", "Fetch Failed", "", "", "", "", ""};
    const QString kept = "\r\n\r\nFair and mild.\r\n";
    QTest::newRow("refused") << "refused" << 0 << failed << kept
                             << "Could not reach 127.0.0.1:%1: 3 of 3 requests failed" << true;
    QTest::newRow("unresolvable host")
        << "unresolvable" << 0 << failed << kept
        << "Could not reach nimbrel-test.invalid:%1: 3 of 3 requests failed" << true;
    const QString allOfMa =
        "Incomplete: warnings of MA, observations of MA, forecast of MA could not be fetched";
    QTest::newRow("idle time-out")
        << "silent after the page" << 3 << failed << kept << allOfMa << true;
    QTest::newRow("cut at the size limit") << "too long" << 3 << failed << kept << allOfMa << true;
    QTest::newRow("stopped") << "stopped" << 1 << QStringList(7, QString()) << kept
                             << "Stopped download." << true;
    // An empty page is a whole answer only for the forecast: observations and warnings always
    // say something.
    QTest::newRow("empty reply")
        << "empty" << 3 << failed << "\r\n"
        << "Incomplete: warnings of MA, observations of MA could not be fetched" << false;
}

void tst_CycleFailures::failedRequestsKeepWhatWasShown()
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
        const QByteArray path = request.mid(4, request.indexOf('\r') - 4);
        const QByteArray page = peer.pages.value(QString::fromLatin1(path));
        if (failure == "silent after the page") {
            socket->write(page);
        } else if (failure == "too long") {
            socket->write(page + QByteArray(4096, 'x'));
            socket->disconnectFromHost();
        } else if (failure == "empty") {
            socket->disconnectFromHost();
        } else if (failure == "stopped" && seen == 1) {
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
    if (status.contains("%1"))
        status = status.arg(app().port);
    form.DSSocket1->setIdleLimitMs(300);
    form.DSSocket1->setMaxReplyBytes(1024);

    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    QCOMPARE(seen, requests);
    QCOMPARE(this->row(form, 0), row);
    QCOMPARE(app().ForecastText[0], forecast);
    QCOMPARE(wColour(form, 0), red);
    QCOMPARE(m_beeps, 1);
    QCOMPARE(app().WarningText[0], warnings);
    QCOMPARE(app().TrayTip, QString("BOSTON/CLOUDY/  45"));
    QCOMPARE(form.statusText(), status);
    if (captionKept)
        QCOMPARE(form.windowTitle(), earlier);
    else
        QVERIFY(form.windowTitle().startsWith("Nimbrel 1.1 - Last updated: "));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    QVERIFY(!app().ReportBusy && !programEnding());
}

void tst_CycleFailures::keptTextsStayTheRowsOwn_data()
{
    QTest::addColumn<QByteArray>("entry");  // row 0's city after the list was changed
    QTest::addColumn<bool>("kept");
    QTest::newRow("a city of the same state") << QByteArray("WORCESTER,MA") << true;
    QTest::newRow("a city of another state") << QByteArray("DOVER,DE") << false;
}

void tst_CycleFailures::keptTextsStayTheRowsOwn()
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
    qint16 status = -1;
    ReadCityList("weather.ini", status);
    QCOMPARE(status, qint16(0));
    app().PrefsAccepted = true;
    app().port = closedPort();
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    QCOMPARE(text(form, 2, 0), QString("Fetch Failed"));
    QCOMPARE(m_beeps, 1);
    // Another state's texts are no answer for this row: nothing is known of its own.
    QCOMPARE(app().ForecastText[0], kept ? forecast : QString());
    // A W pressed now shows what is known: the old page, or that none could be had.
    if (kept)
        QCOMPARE(app().WarningText[0], warnings);
    else
        QVERIFY2(app().WarningText[0].startsWith(QString("Warnings for ") +
                                                 QString::fromLatin1(entry).section(',', 0, 0) +
                                                 " could not be fetched at "),
                 qPrintable(app().WarningText[0]));
    QCOMPARE(wColour(form, 0), kept ? QColor(255, 0, 0) : form.palette().color(QPalette::Window));
}

// Beyond the first city's tip, a line per row saying what the row shows: row 0's left out
// while the first line says it all; a cycle that fails or is stopped tells each row's last
// good reading as such.
void tst_CycleFailures::trayTipTellsEachRow()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston, kProvidence});
    peer.pages["/iwin/DE/hourly.html"] = hourlyPage({});
    for (const char *state : {"MA", "RI", "DE"})
        peer.pages[QString("/iwin/%1/allwarnings.html").arg(state)] =
            "Warnings are not currently available.\n";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 3 \r\nBOSTON,MA\r\nPROVIDENCE,RI\r\nDOVER,DE\r\n");
    Form1 form;
    form.load();
    // A short time of the locale, with no seconds.
    const QRegularExpression time("^\\D*\\d{1,2}[:.]\\d\\d(\\s*\\S*[AaPp][Mm]?\\.?)?$");
    QStringList lines = form.trayToolTip().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QString("BOSTON/CLOUDY/  45"));
    QVERIFY2(lines.at(1).startsWith("PROVIDENCE NOT AVBL, updated "), qPrintable(lines.at(1)));
    const QString updated = lines.at(1).mid(QString("PROVIDENCE NOT AVBL, updated ").size());
    QVERIFY2(time.match(updated).hasMatch(), qPrintable(updated));
    QCOMPARE(lines.at(2), "DOVER " + text(form, 2, 2));

    app().port = closedPort();
    form.UpdateAll();
    // Each row's marker as the row shows it.
    const QString failed = text(form, 2, 0);
    QVERIFY(!failed.isEmpty());
    QCOMPARE(text(form, 2, 1), failed);
    QCOMPARE(
        form.trayToolTip().split('\n'),
        QStringList(
            {"BOSTON/CLOUDY/  45", "BOSTON " + failed + ", last 45\u00B0F at " + updated,
             "PROVIDENCE " + failed + ", last NOT AVBL at " + updated, "DOVER " + text(form, 2, 2),
             QString("Could not reach 127.0.0.1:%1: 9 of 9 requests failed").arg(app().port)}));

    app().port = peer.port();
    form.UpdateAll();
    QCOMPARE(form.trayToolTip().split('\n').size(), 3);

    // Stopped once row 0 is read: the other rows are empty in the window.
    const auto answer = peer.handler;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        if (request.startsWith("GET /iwin/MA/state.html")) {
            QTimer::singleShot(0, &form, &Form1::stopOrQuit);
            return;
        }
        answer(socket, request);
    };
    form.UpdateAll();
    QCOMPARE(form.statusText(), QString("Stopped download."));
    QCOMPARE(row(form, 1), QStringList(7, QString()));
    lines = form.trayToolTip().split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QString("BOSTON/CLOUDY/  45"));
    QVERIFY2(lines.at(1).startsWith("PROVIDENCE not updated, last NOT AVBL at "),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QString("DOVER not updated yet"));
}

QTEST_MAIN(tst_CycleFailures)
#include "tst_cyclefailures.moc"
