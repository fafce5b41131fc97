// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/socket.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "net/dssocket.h"

#include "cyclefixture.h"

// The closing status line of a cycle that did not get everything, and the tray tip's last
// line: what failed, named so that a user can tell, and what to do when nothing answers.
class tst_CycleStatus : public CycleFixture
{
    Q_OBJECT
private slots:
    // QTest calls init() before and cleanup() after each data row of a test function, so no row
    // sees the program state that another one left.
    void init();
    void cleanup();
    void namesWhatFailed_data();
    void namesWhatFailed();
    void longListIsShortened();
    void cutHourlyReplyFails_data();
    void cutHourlyReplyFails();
    void unreachableServer_data();
    void unreachableServer();

private:
    QLabel *statusLine(Form1 &form) { return form.findChild<QLabel *>("Picture1"); }
    // Measures with the label's own font against the width inside its frame, so the answer holds
    // for the form's present layout.
    bool fits(Form1 &form, const QString &text)
    {
        QLabel *label = statusLine(form);
        return label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
    }
};

void tst_CycleStatus::init()
{
    freshCycle();
}

void tst_CycleStatus::cleanup()
{
    // The ending flag belongs to the process and not to a form, so it would otherwise carry over
    // into the next test.
    setProgramEnding(false);
}

// The expected status names warnings before forecasts, whatever the order in the failing column:
// the second row lists the MA forecast first, yet the FL warnings lead the text.
void tst_CycleStatus::namesWhatFailed_data()
{
    QTest::addColumn<QByteArray>("cities");
    QTest::addColumn<QStringList>("failing");  // paths whose replies are cut off
    QTest::addColumn<QString>("status");
    // Compared with its trailing blanks, so "CLOUDY" is followed by four of them.
    QTest::addColumn<QString>("weather");  // row 0's

    const QByteArray bostonMiami = "BOSTON,MA\r\nMIAMI,FL\r\n";
    QTest::newRow("everything came") << bostonMiami << QStringList() << "Complete"
                                     << "CLOUDY    ";
    QTest::newRow("a forecast and warnings")
        << bostonMiami << QStringList{"/iwin/MA/state.html", "/iwin/FL/allwarnings.html"}
        << "Incomplete: warnings of FL, forecast of MA could not be fetched"
        << "CLOUDY    ";
    // Losing the observations page is what turns the row's weather into "Fetch Failed"; a lost
    // forecast or warnings page leaves it alone.
    QTest::newRow("observations") << bostonMiami << QStringList{"/iwin/MA/hourly.html"}
                                  << "Incomplete: observations of MA could not be fetched"
                                  << "Fetch Failed";
    // Two cities of one state ask the same: it failed once.
    QTest::newRow("one request line of two rows")
        << QByteArray("BOSTON,MA\r\nWORCESTER,MA\r\n") << QStringList{"/iwin/MA/allwarnings.html"}
        << "Incomplete: warnings of MA could not be fetched"
        << "CLOUDY    ";
}

// Runs a cycle against a local peer that spoils the replies to the paths in the failing column,
// then compares the status line, its tooltip, row 0 and the tray tip. The peer's own handler still
// answers the other paths.
void tst_CycleStatus::namesWhatFailed()
{
    QFETCH(QByteArray, cities);
    QFETCH(QStringList, failing);
    QFETCH(QString, status);
    QFETCH(QString, weather);

    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/FL/hourly.html"] =
        hourlyPage({"MIAMI         SUNNY      80   70  71  E10     30.01F"});
    for (const char *state : {"MA", "FL"})
        peer.pages[QString("/iwin/%1/allwarnings.html").arg(state)] =
            "Warnings are not currently available.\n";
    // Copied before the handler is replaced: calling peer.handler from inside the new one would
    // recurse without end.
    const auto answer = peer.handler;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        // Skips the four characters of "GET " and stops before the carriage return. For "GET
        // /iwin/MA/state.html" that return is at index 23, which leaves the 19 characters of the
        // path.
        const QString path = QString::fromLatin1(request.mid(4, request.indexOf('\r') - 4));
        if (failing.contains(path)) {
            socket->write(QByteArray(4096, 'x'));  // past the size limit
            socket->disconnectFromHost();
            return;
        }
        answer(socket, request);
    };
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 2 \r\n" + cities);
    Form1 form;
    // Has to be set before the click that starts the cycle, hence load(false) below. A spoiled
    // reply of 4096 bytes exceeds the limit, while the pages meant to arrive must stay within it.
    form.DSSocket1->setMaxReplyBytes(1024);
    form.load(false);
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    // Nothing waits here: the check relies on the click returning after the cycle has finished.
    QCOMPARE(form.statusText(), status);
    // The tooltip is for text that the line had to shorten; these texts fit, so it stays empty.
    QCOMPARE(statusLine(form)->toolTip(), QString());
    QCOMPARE(text(form, 2, 0), weather);
    const QStringList tip = form.trayToolTip().split('\n');
    if (failing.isEmpty())
        QVERIFY2(!tip.last().contains("fetched"), qPrintable(tip.last()));
    else
        QCOMPARE(tip.last(), status);
}

// More failures than the status line holds: those that fit, then how many more; all of them
// in the status line's tooltip, and as many as fit in the tray tip's line.
void tst_CycleStatus::longListIsShortened()
{
    FakePeer peer;
    QByteArray cities;
    // The expected names below are built in this order, which is also the order of the cities in
    // the preferences.
    const QStringList states{"MA", "FL", "NY", "TX", "CA", "CO", "WA", "OR"};
    for (const QString &state : states) {
        cities += "SOMEWHERE," + state.toLatin1() + "\r\n";
        peer.pages["/iwin/" + state + "/state.html"] = "<P>Fair.<BR>";
    }
    // No page but the forecasts: observations and warnings of every state fail.
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // The count has to agree with the eight city lines built above.
    writePreferences(" 0  0  0 \r\n 8 \r\n" + cities);
    Form1 form;
    form.load();

    // Sixteen failures are expected, the eight of warnings first and then the eight of
    // observations, each group in the order of the states.
    QStringList all;
    for (const QString &state : states)
        all << "warnings of " + state;
    for (const QString &state : states)
        all << "observations of " + state;
    const QString whole = "Incomplete: " + all.join(", ") + " could not be fetched";
    QCOMPARE(statusLine(form)->toolTip(), whole);
    // Accepts any number of named failures, because that depends on the font, but they must be the
    // first ones of the full list and the count must cover the rest. With three named, the text
    // has to end in "and 13 more".
    const auto check = [&](const QString &shown) {
        const QRegularExpression shape("^Incomplete: (.*), \\.\\.\\. and (\\d+) more$");
        const QRegularExpressionMatch m = shape.match(shown);
        QVERIFY2(m.hasMatch(), qPrintable(shown));
        const QStringList named = m.captured(1).split(", ");
        QCOMPARE(named, all.mid(0, named.size()));
        QCOMPARE(named.size() + m.captured(2).toInt(), all.size());
    };
    const QString shown = form.statusText();
    check(shown);
    QVERIFY2(fits(form, shown), qPrintable(shown));
    const QString tipLine = form.trayToolTip().split('\n').last();
    check(tipLine);
    QVERIFY(tipLine.size() <= 63);
}

void tst_CycleStatus::cutHourlyReplyFails_data()
{
    QTest::addColumn<QString>("reply");
    QTest::newRow("reset after the heading") << "reset";
    QTest::newRow("closed after the heading") << "cut";
    QTest::newRow("empty") << "empty";
}

void tst_CycleStatus::cutHourlyReplyFails()
{
    QFETCH(QString, reply);
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    const QByteArray page = peer.pages["/iwin/MA/hourly.html"];
    // Everything before the first "BOSTON", so the reply starts like a good page but breaks off
    // before the city's observations.
    const QByteArray head = page.left(page.indexOf("BOSTON"));
    const auto answer = peer.handler;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        if (!request.startsWith("GET /iwin/MA/hourly.html")) {
            answer(socket, request);
            return;
        }
        if (reply == "reset") {
            socket->write(head);
            socket->flush();
            // The pause lets the heading arrive before the reset, which could otherwise discard it
            // unread. Lingering switched on with a time of zero makes the close send a reset
            // instead of an orderly end. With the socket as context, the timer lapses if the
            // socket is destroyed first.
            QTimer::singleShot(50, socket, [socket] {
                ::linger l{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                socket->abort();
            });
            return;
        }
        if (reply == "cut")
            socket->write(head);
        // Data already written is still sent before the connection closes, so "cut" delivers the
        // heading and "empty" delivers nothing.
        socket->disconnectFromHost();
    };
    Form1 form;
    form.load();
    QCOMPARE(row(form, 0), QStringList({"BOSTON", "Fetch Failed", "", "", "", "", ""}));
    QCOMPARE(form.statusText(), QString("Incomplete: observations of MA could not be fetched"));
    // The other two pages of the city were whole.
    QVERIFY(app().ForecastText[0].contains("Fair and mild."));
    // The warnings page did arrive, so its mark must show although the observations failed.
    QCOMPARE(wColour(form, 0), QColor(255, 0, 0));
}

void tst_CycleStatus::unreachableServer_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");  // 0: a closed one
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tip");
    // The hint is part of the expected status but not of the expected tray tip.
    const QString start =
        ": start it with systemctl --user start nimbrel-server.socket, or "
        "nimbrel-server --live";
    QTest::newRow("the local gateway")
        << "127.0.0.1" << 8473
        << "Nimbrel's weather gateway on 127.0.0.1:8473 is not running" + start
        << "Nimbrel's weather gateway on 127.0.0.1:8473 is not running";
    QTest::newRow("the local gateway by name")
        << "localhost" << 8473
        << "Nimbrel's weather gateway on localhost:8473 is not running" + start
        << "Nimbrel's weather gateway on localhost:8473 is not running";
    // A port of the user's own choosing is a server of the user's own.
    QTest::newRow("another port") << "127.0.0.1" << 0
                                  << "Could not reach 127.0.0.1:%1: 6 of 6 requests failed"
                                  << "Could not reach 127.0.0.1:%1: 6 of 6 requests failed";
    // Names under .invalid are reserved and do not resolve, so this row fails at the lookup and
    // not at the connection. Two cities in different states with three pages each make the six
    // requests.
    QTest::newRow("another host")
        << "nimbrel-test.invalid" << 80
        << "Could not reach nimbrel-test.invalid:80: 6 of 6 requests failed"
        << "Could not reach nimbrel-test.invalid:80: 6 of 6 requests failed";
}

void tst_CycleStatus::unreachableServer()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, status);
    QFETCH(QString, tip);
    // The variable is set for the child below, so the child passes this branch and runs the real
    // test instead of starting another child.
    if (port == 8473 && !qEnvironmentVariableIsSet("NIMBREL_TEST_OWN_NETWORK")) {
        // A gateway of another test may listen there: this case runs in a network of its own.
        if (QStandardPaths::findExecutable("unshare").isEmpty())
            QSKIP("no unshare to make a network namespace with");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NIMBREL_TEST_OWN_NETWORK", "1");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // A new network namespace starts with its loopback interface down, so the shell brings it
        // up first. Then exec replaces the shell with this test program, given as $0, and $1
        // limits it to the present data row. The exit code is therefore the test's own.
        child.start("unshare",
                    {"-rn", "sh", "-c", "ip link set lo up 2>/dev/null; exec \"$0\" \"$1\"",
                     QCoreApplication::applicationFilePath(),
                     QString("unreachableServer:") + QTest::currentDataTag()});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        // Because the channels are merged, a refusal by unshare itself shows up here and means a
        // skip, not a failure.
        if (output.startsWith("unshare:"))
            QSKIP(qPrintable("no network namespace here: " + output.trimmed()));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 qPrintable(output));
        // A skipped test also exits with 0, so the PASS line is needed as proof that the row ran.
        QVERIFY2(output.contains("PASS   : tst_CycleStatus::unreachableServer("),
                 qPrintable(output));
        return;
    }
    // Makes sure that nothing listens on the port, since a server there would make the expected
    // message wrong.
    if (port == 8473) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, 8473);
        QVERIFY(!probe.waitForConnected(2000));
    }
    // The port is known only now, so the %1 in both expected texts is filled in here.
    if (port == 0) {
        port = closedPort();
        status = status.arg(port);
        tip = tip.arg(port);
    }
    app().reportHost = host;
    app().port = quint16(port);
    writePreferences(" 0  0  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n");
    Form1 form;
    form.load();

    QCOMPARE(text(form, 2, 1), QString("Fetch Failed"));
    const QString shown = form.statusText();
    qInfo("Status line: %s", qPrintable(shown));
    QVERIFY2(fits(form, shown), qPrintable(shown));
    // How much of the text fits depends on the font, so both outcomes are accepted: the whole text
    // with an empty tooltip, or a beginning of it with the full text as tooltip.
    if (shown == status) {
        QCOMPARE(statusLine(form)->toolTip(), QString());
    } else {
        // Cut between words; the whole text is the tooltip.
        QVERIFY2(shown.endsWith("...") && status.startsWith(shown.chopped(3)), qPrintable(shown));
        QCOMPARE(statusLine(form)->toolTip(), status);
    }
    QCOMPARE(form.trayToolTip().split('\n').last(), tip);
}

// The main function made here also understands "function:row" arguments, on which the child
// process above depends.
QTEST_MAIN(tst_CycleStatus)
#include "tst_cyclestatus.moc"
