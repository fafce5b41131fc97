// SPDX-License-Identifier: GPL-3.0-or-later
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "fakepeer.h"
#include "freshprogram.h"
#include "images/gifwriter.h"
#include "images/viewer.h"
#include "net/dssocket.h"
#include "prefs/preferences.h"
#include "window/form1.h"

// The main window against peers that misbehave: each case must leave the program responsive,
// stoppable, within its memory limit and with nothing lost.
class tst_Hostile : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reportPeers_data();
    void reportPeers();
    void imageReplies_data();
    void imageReplies();

private:
    QString text(int column, int row) const;
    QStringList row(int i) const;
    // Leaves m_listener open on m_listenerPort with its queue taken, for the cases where a connect
    // must get no answer.
    void fillAcceptQueue();
    QTemporaryDir m_dir;
    Form1 *m_form = nullptr;
    // -1 while no listener is open. Both places that close it swap in -1 at the same time, so the
    // descriptor is not closed twice.
    int m_listener = -1;
    quint16 m_listenerPort = 0;
    QList<QTcpSocket *> m_fillers;
};

namespace {

const QByteArray kPreferences = " 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n";
const QByteArray kBoston = "BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG";
const QByteArray kProvidence = "PROVIDENCE    NOT AVBL";
const QByteArray kHourly =
    "<HTML><HEAD><TITLE>Hourly</TITLE></HEAD><BODY><PRE>\n"
    "CITY          SKY/WX    TMP  DP  RH  WIND    PRES     REMARKS\n" +
    kBoston + "\n" + kProvidence + "\n</PRE></BODY></HTML>\n";
const QByteArray kForecast = "<P>Fair and mild.<BR>";
// The paragraph tag turns into two line ends and the break tag into one.
const QString kForecastText = "\r\n\r\nFair and mild.\r\n";
// kBoston as the seven boxes show it, padding included. The remark FOG at the end of the line
// appears in none of them.
const QStringList kBostonRow{"BOSTON        ", "CLOUDY    ", "  45 ",   "  30 ",
                             " 56 ",           "NE10    ",   "30.12F  "};
const QStringList kNoReport{"BOSTON", "No Report", "", "", "", "", ""};
// kNoReport is for a page that arrived without the city; this one is for a page that could not be
// fetched at all.
const QStringList kFailed{"BOSTON", "Fetch Failed", "", "", "", "", ""};
const QStringList kBlank(7, QString());
// Characters per column, the same lengths as the strings of kBostonRow. Rows cut from random bytes
// are held against these, since their content cannot be foretold.
constexpr int kWidths[7] = {14, 10, 5, 5, 4, 8, 8};

QByteArray everyByteValue(int times)
{
    QByteArray bytes;
    for (int t = 0; t < times; ++t)
        for (int c = 0; c < 256; ++c)
            bytes += char(c);
    return bytes;
}

// A fixed seed yields the same bytes on each run, so a failing case can be repeated. The buffer
// starts uninitialized because the loop writes every byte of it.
QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Lingering switched on with a time of zero makes closing send a reset instead of the normal end
// of stream, so the client sees a broken connection and not a finished reply.
void resetHard(QTcpSocket *socket)
{
    ::linger l{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    socket->abort();
}

}  // namespace

void tst_Hostile::init()
{
    freshProgram(m_dir.path());
    seams::setBeep([] {});
    // A real message box would wait for a user and hang the run, so one that appears counts as a
    // failure and shows its text.
    seams::setMessageBox([](const QString &text) { QFAIL(qPrintable("message box: " + text)); });
    QFile f(programFile("weather.ini"));
    // The file is written and closed before the form loads. Its single city, BOSTON,MA, is why the
    // tests look at row 0 only.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kPreferences);
    f.close();
    app().reportHost = "127.0.0.1";
    app().imageHost = "127.0.0.1";
    m_form = new Form1;
    m_form->load(false);
}

void tst_Hostile::cleanup()
{
    // Guarded pointers, because deleting one viewer may take another with it; the pointer is then
    // null and deleting it does nothing.
    QList<QPointer<QWidget>> viewers;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<viewer *>(w))
            viewers << w;
    for (const QPointer<QWidget> &w : viewers)
        delete w.data();
    // Swapping in null or an empty list leaves no stale pointer behind for the next init() and
    // cleanup().
    delete std::exchange(m_form, nullptr);
    qDeleteAll(std::exchange(m_fillers, {}));
    if (m_listener >= 0)
        ::close(std::exchange(m_listener, -1));
    setProgramEnding(false);
}

QString tst_Hostile::text(int column, int row) const
{
    auto *box = m_form->findChild<QLineEdit *>(QString("Text%1_%2").arg(column).arg(row));
    // A box that does not exist gives a text that no expected row contains, so the comparison
    // fails readably instead of crashing on null.
    return box ? box->text() : QString("<missing>");
}

QStringList tst_Hostile::row(int i) const
{
    QStringList fields;
    for (int k = 1; k <= 7; ++k)
        fields << text(k, i);
    return fields;
}

void tst_Hostile::fillAcceptQueue()
{
    // A listener whose queue is full drops further handshakes, so a connect hangs.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one at bind(), and getsockname() reads it
    // back for the clients.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(m_listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
    m_listenerPort = ntohs(addr.sin_port);
    // With a backlog of 0 the queue has hardly any room, so three clients are more than enough to
    // fill it. Nothing here calls accept(), so the place taken is not freed again.
    for (int i = 0; i < 3; ++i) {
        m_fillers << new QTcpSocket;
        m_fillers.last()->connectToHost(QHostAddress::LocalHost, m_listenerPort);
    }
    // One connected client is enough to show that the queue is taken. The others may stay in their
    // handshake for good, so waiting for all of them could fail.
    QTRY_VERIFY(std::any_of(m_fillers.cbegin(), m_fillers.cend(), [](QTcpSocket *s) {
        return s->state() == QAbstractSocket::ConnectedState;
    }));
}

void tst_Hostile::reportPeers_data()
{
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QString>("path");  // the request that meets the behaviour
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("stopAfterMs");   // -1: no Stop
    QTest::addColumn<int>("closeError");    // of that request; -1: any
    QTest::addColumn<QStringList>("row");   // empty: "No Report" or any row cut to the columns
    QTest::addColumn<QString>("forecast");  // "<any>": not looked at
    QTest::addColumn<QString>("status");

    const QString hourly = "/iwin/MA/hourly.html";
    const QString state = "/iwin/MA/state.html";
    const int cancelled = dsSocket::ErrorCancelled;
    const QString complete = "Complete";
    const QString stopped = "Stopped download.";
    const QString oneFailed = "Incomplete: observations of MA could not be fetched";
    // A forecast request that failed or was never made leaves the text as it was: empty.
    const QString none = "";
    // A connect that is given up closes with ErrorCancelled, the same code as a Stop; the status
    // line tells the two apart. Its %1 is filled with the port in reportPeers(), as the port is
    // not known yet.
    QTest::newRow("connect never answered")
        << "unanswered" << hourly << 60000 << -1 << cancelled << kFailed << none
        << "Could not reach 127.0.0.1:%1: 3 of 3 requests failed";
    QTest::newRow("connect never answered, Stop")
        << "unanswered" << hourly << 60000 << 300 << cancelled << kBlank << none << stopped;
    // Only the hourly request times out, after half a second. The other two are answered, so the
    // forecast is still shown and the status names just the observations.
    QTest::newRow("accepts, never sends")
        << "silent" << hourly << 500 << -1 << int(dsSocket::ErrorTimedOut) << kFailed
        << kForecastText << oneFailed;
    QTest::newRow("accepts, never sends, Stop")
        << "silent" << hourly << 60000 << 300 << cancelled << kBlank << none << stopped;
    // What came is no whole page, even where it holds the city's line.
    QTest::newRow("half a page, then reset")
        << "reset" << hourly << 60000 << -1 << -1 << kFailed << kForecastText << oneFailed;
    // Each byte comes well within the idle limit, the whole page well after it.
    QTest::newRow("a byte a second") << "trickle" << state << 2500 << -1 << int(dsSocket::NoError)
                                     << kBostonRow << QString("Fair.\r\n") << complete;
    // The Stop meets the second request, when the hourly page is already in: the row is filled,
    // but the forecast stays empty.
    QTest::newRow("a byte a second, Stop")
        << "trickle" << state << 2500 << 2500 << cancelled << kBostonRow << none << stopped;
    // The endless reply begins with the complete hourly page, Boston's line included. The row
    // still has to read as failed, because a reply over the size limit is dropped as a whole.
    QTest::newRow("without end") << "endless" << hourly << 60000 << -1
                                 << int(dsSocket::ErrorReplyTooLong) << kFailed << kForecastText
                                 << oneFailed;
    QTest::newRow("every byte value as a page")
        << "every byte" << hourly << 60000 << -1 << 0 << kNoReport << kForecastText << complete;
    QTest::newRow("random bytes as a page")
        << "random" << hourly << 60000 << -1 << 0 << QStringList() << kForecastText << complete;
    // Plain noise will hardly contain the city. With the heading and the name planted in it, the
    // code that cuts a row into columns gets random bytes to work on.
    QTest::newRow("random bytes around the heading and the name")
        << "random named" << hourly << 60000 << -1 << 0 << QStringList() << kForecastText
        << complete;
    QTest::newRow("random bytes as a forecast")
        << "random" << state << 60000 << -1 << 0 << kBostonRow << QString("<any>") << complete;
}

void tst_Hostile::reportPeers()
{
    QFETCH(QString, behaviour);
    QFETCH(QString, path);
    QFETCH(int, idleMs);
    QFETCH(int, stopAfterMs);
    QFETCH(int, closeError);
    QFETCH(QStringList, row);
    QFETCH(QString, forecast);
    QFETCH(QString, status);
    constexpr int kMaxReply = 64 * 1024;

    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = kHourly;
    peer.pages["/iwin/MA/state.html"] = kForecast;
    peer.pages["/iwin/MA/allwarnings.html"] = "Warnings are not currently available.\n";
    // The peer's own handler is kept, so that the requests this case does not disturb are answered
    // from pages.
    const FakePeer::Handler answer = peer.handler;
    bool hostile = true;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &request) {
        // Misbehaviour is tied to one request line. The others of the same cycle get normal
        // answers, which shows whether one bad reply spoils the rest.
        if (!hostile || !request.startsWith("GET " + path.toLatin1() + "\r\n")) {
            answer(socket, request);
            return;
        }
        if (behaviour == "silent")
            return;
        if (behaviour == "reset") {
            // Cut inside the closing tags: the text after the last whole tag would be dropped.
            socket->write(kHourly.left(kHourly.indexOf("</BODY>") + 4));
            // flush() hands the bytes to the system, and the 50 ms give the client time to read
            // them; a reset sent at once could discard what it has not read yet.
            socket->flush();
            QTimer::singleShot(50, socket, [socket] { resetHard(socket); });
            return;
        }
        if (behaviour == "trickle") {
            auto *timer = new QTimer(socket);
            // The position is shared through a pointer because the timer goes on calling a copy of
            // step long after this handler has returned.
            auto next = std::make_shared<qsizetype>(0);
            auto step = [socket, timer, next] {
                const QByteArray page = "Fair.";
                if (*next == page.size()) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(page.mid((*next)++, 1));
            };
            QObject::connect(timer, &QTimer::timeout, socket, step);
            // The first byte goes out at once and the other four a second apart, with the end
            // after five seconds. That is twice the limit of 2500 ms, so the case passes only if
            // each byte starts the idle time anew.
            step();
            timer->start(1000);
            return;
        }
        if (behaviour == "endless") {
            socket->write(kHourly);
            auto *timer = new QTimer(socket);
            // Each tick adds 4017 bytes, so the cap of 65536 is passed after about 17 ticks, some
            // 85 ms, while the heartbeat below beats every 20 ms.
            QObject::connect(timer, &QTimer::timeout, socket, [socket] {
                socket->write("MORE OF THE SAME\n" + QByteArray(4000, 'x'));
            });
            // Slow enough that the cap is reached well after the window's own timers had a turn.
            timer->start(5);
            return;
        }
        // 16 x 256 = 4096 bytes or 20000 random ones: both stay under kMaxReply, so these replies
        // end normally and are judged by their content.
        QByteArray junk = behaviour == "every byte" ? everyByteValue(16) : randomBytes(1117, 20000);
        if (behaviour == "random named") {
            // Without a '<' the page is taken as plain text, so the row is cut from the junk.
            junk.replace('<', ' ');
            junk = junk.left(3000) + "CITY" + junk.mid(3000, 5000) + "\nBOSTON" + junk.mid(8000);
        }
        socket->write(junk);
        socket->disconnectFromHost();
    };

    if (behaviour == "unanswered") {
        fillAcceptQueue();
        app().port = m_listenerPort;
    } else {
        app().port = peer.port();
    }
    if (status.contains("%1"))
        status = status.arg(app().port);
    dsSocket *socket = m_form->DSSocket1;
    socket->setIdleLimitMs(idleMs);
    socket->setMaxReplyBytes(kMaxReply);

    // The socket belongs to the form and lives until cleanup(), but the lambdas below use locals
    // of this function. Tying them to guard ends the connections when the function returns.
    QObject guard;
    QList<int> closeErrors;
    connect(socket, &dsSocket::Close, &guard, [&](int error) {
        closeErrors << error;
        // Later connects are refused at once, so only the first one waits for the limit.
        if (m_listener >= 0)
            ::close(std::exchange(m_listener, -1));
    });
    qsizetype largestBuffer = 0;
    // The buffer is measured at each Receive, not just at the end, because it is empty again once
    // the cycle is over.
    connect(socket, &dsSocket::Receive, &guard,
            [&] { largestBuffer = qMax(largestBuffer, app().ReceiveBuffer.size()); });
    int beatsInTransfer = 0;
    QTimer heartbeat;
    // A beat counts only while a connection is being made or is open. It proves that the event
    // loop keeps turning during the transfer and not merely between two of them.
    connect(&heartbeat, &QTimer::timeout, this, [&] {
        if (socket->connecting() || socket->isOpen())
            ++beatsInTransfer;
    });
    heartbeat.start(20);

    bool stopped = false;
    bool stoppedAtOnce = false;
    QString statusAfterStop;
    auto stop = [&] {
        m_form->stopOrQuit();
        stopped = true;
        // Read straight after stopOrQuit(), before any event can run, so a Stop that takes effect
        // only later is caught.
        stoppedAtOnce = app().TransferDone && !socket->isOpen() && !socket->connecting();
        statusAfterStop = m_form->statusText();
    };
    if (stopAfterMs >= 0) {
        // A connect that is never answered sends no request, so the delay runs from here. In the
        // other cases it runs from the moment the peer has received the request.
        if (behaviour == "unanswered")
            QTimer::singleShot(stopAfterMs, &guard, stop);
        else
            connect(&peer, &FakePeer::requested, &guard, [&](const QString &line) {
                if (hostile && line == "GET " + path)
                    QTimer::singleShot(stopAfterMs, &guard, stop);
            });
    }

    auto *command2 = m_form->findChild<QPushButton *>("Command2");
    // The whole cycle runs inside this click, as the checks right below expect. The Stop, the
    // heartbeat and the peer all work from event loops nested in it.
    QTest::mouseClick(m_form->findChild<QPushButton *>("Command1"), Qt::LeftButton);

    QVERIFY(!programEnding());
    if (stopAfterMs >= 0) {
        QVERIFY(stopped);
        QVERIFY(stoppedAtOnce);
        QCOMPARE(statusAfterStop, QString("Stopped download."));
    }
    // The kinds left out are over quickly, so a beat during their transfer is not demanded.
    if (behaviour != "reset" && !behaviour.startsWith("random") && behaviour != "every byte")
        QVERIFY(beatsInTransfer > 0);
    QVERIFY2(largestBuffer <= kMaxReply, qPrintable(QString::number(largestBuffer)));
    // A Stop ends the cycle with the request it met; otherwise the cycle goes through.
    const int k = path.endsWith("hourly.html") ? 0 : 1;
    // A cycle makes three requests: hourly, state and warnings. A Stop during hourly (k = 0)
    // leaves one made, during state (k = 1) two.
    const int made = stopAfterMs >= 0 ? k + 1 : 3;
    QCOMPARE(closeErrors.size(), made);
    if (closeError >= 0)
        QCOMPARE(closeErrors.at(k), closeError);
    // In the unanswered case the program talks to m_listenerPort, so this peer must not have heard
    // anything.
    QCOMPARE(peer.requestLines.size(), behaviour == "unanswered" ? 0 : made);
    QCOMPARE(m_form->statusText(), status);
    QCOMPARE(command2->text(), QString("Quit"));
    QVERIFY(!app().ReportBusy && !app().TransferDone && app().ReceiveBuffer.isEmpty());

    // Nothing lost: the stored list is untouched and the one row holds a whole answer.
    QFile ini(programFile("weather.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Compared byte for byte, odd spacing included, so even a rewrite with the same meaning would
    // show.
    QCOMPARE(ini.readAll(), kPreferences);
    QVERIFY(!m_form->findChild<QLineEdit *>("Text1_1"));
    const QStringList shown = this->row(0);
    if (!row.isEmpty()) {
        QCOMPARE(shown, row);
    } else if (shown.at(1) == "No Report") {
        QCOMPARE(shown, kNoReport);
    } else {
        // The random bytes were taken as a report line. Its content is open, but no field may be
        // longer than its column.
        for (int c = 0; c < 7; ++c)
            QVERIFY2(shown.at(c).size() <= kWidths[c], qPrintable(shown.join('|')));
    }
    if (behaviour == "random named")
        QVERIFY(shown.at(0).startsWith("BOSTON"));
    if (forecast != "<any>")
        QCOMPARE(app().ForecastText[0], forecast);

    // The next cycle against a well-behaved server is whole again.
    hostile = false;
    // Needed after the unanswered case, which had pointed the program at the other listener. The
    // same form is used again, so anything the bad cycle left behind would show here.
    app().port = peer.port();
    peer.requestLines.clear();
    QTest::mouseClick(m_form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(peer.requestLines.size(), 3);
    QCOMPARE(this->row(0), kBostonRow);
    QCOMPARE(app().ForecastText[0], kForecastText);
}

void tst_Hostile::imageReplies_data()
{
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<QByteArray>("tempGif");  // empty: the bytes served

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    QByteArray huge = encodeGif(picture);
    // Bytes 6 to 9 of a GIF hold the width and height of its screen. At four bytes a pixel this
    // size would take about 17 GB, though the file itself stays tiny.
    huge[6] = huge[7] = huge[8] = huge[9] = char(0xff);  // a screen of 65535 x 65535
    const QByteArray gif = encodeGif(picture);

    QTest::newRow("every byte value") << everyByteValue(4) << false << QByteArray();
    QTest::newRow("random bytes") << randomBytes(2203, 30000) << false << QByteArray();
    QTest::newRow("GIF signature, then random bytes")
        << "GIF89a" + randomBytes(2204, 30000) << false << QByteArray();
    QTest::newRow("a GIF claiming 65535 x 65535") << huge << false << QByteArray();
    // A perfectly good picture, but not a GIF: it is expected to be turned down like the junk.
    QTest::newRow("a PNG picture") << png << false << QByteArray();
    // The reply starts with a valid GIF and then goes on. It is cut off at the limit, so the
    // earlier temp.gif has to survive.
    QTest::newRow("without end") << gif << true << QByteArray("old picture");
}

void tst_Hostile::imageReplies()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, endless);
    QFETCH(QByteArray, tempGif);
    if (tempGif.isEmpty())
        tempGif = served;
    {
        // An earlier picture is put in place first, so the end of the test can tell a file that
        // was replaced from one that was left alone.
        QFile f(programFile("temp.gif"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old picture");
    }
    FakePeer peer;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &) {
        socket->write(served);
        if (!endless) {
            socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket,
                         [socket] { socket->write(QByteArray(4096, 'x')); });
        // 4096 bytes a tick reach the limit of 256 KiB, set below, within 64 ticks.
        timer->start(1);
    };
    app().port = peer.port();
    m_form->dsSocket2->setMaxReplyBytes(256 * 1024);

    m_form->findChild<QAction *>("mnu850")->trigger();

    QCOMPARE(peer.requestLines, QStringList{"GET /upper_air/ua_850_comp.gif"});
    // A reply cut off at the size limit is no picture at all; the rest arrived whole.
    QCOMPARE(m_form->statusText(), endless ? QString("The image could not be fetched: 850 MB Map")
                                           : QString("The image could not be shown: 850 MB Map"));
    QFile f(programFile("temp.gif"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A reply that arrived whole is stored even when it cannot be shown; one that was cut off must
    // not replace the old file.
    QCOMPARE(f.readAll(), tempGif);
    QCOMPARE(m_form->findChild<QPushButton *>("Command2")->text(), QString("Quit"));
    QVERIFY(!app().ImageBusy && app().ReceiveBuffer.isEmpty());
    QVERIFY(!programEnding());
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<viewer *>(w));
}

QTEST_MAIN(tst_Hostile)
#include "tst_hostile.moc"
