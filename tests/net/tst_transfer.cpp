// SPDX-License-Identifier: GPL-3.0-or-later
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "net/dssocket.h"
#include "net/errorlog.h"
#include "net/moddssock.h"

// The socket layer and the transfer routines against loopback peers.
class tst_Transfer : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function and every data row.
    void init();
    void exactRequestAndReplyInPieces();
    void lineModeDeliversLines_data();
    void lineModeDeliversLines();
    void replies_data();
    void replies();
    void connectFailures_data();
    void connectFailures();
    void connectNeverAnswered();
    void stopWhileReceiving();
    void limits();
    void trickleEndsAtDeadline();
    void logEntries();
    void logStamp_data();
    void logStamp();
    void logToFifo();

private:
    // What one fetch saw. The two values of -1 mean that no close came and that no connect was
    // tried.
    struct Transfer {
        QByteArray reply;
        int closeError = -1;
        QString closeText;
        // One entry for each Receive signal, so a test can check where the data was divided and
        // not just its sum.
        QList<QByteArray> pieces;
        qint16 connect = -1;
    };
    // Connects, sends the request and waits for the close, collecting what arrives on the way.
    Transfer fetch(dsSocket &socket, quint16 port, const QByteArray &request,
                   const QString &host = "127.0.0.1");
    QTemporaryDir m_dir;
};

void tst_Transfer::init()
{
    freshProgram(m_dir.path());
}

// If the connect fails, the function returns without sending, and the reply stays empty. Otherwise
// it pumps events until the socket closes or ten seconds pass. After a timeout closeError is still
// -1, which the tests can tell from an orderly close with 0.
tst_Transfer::Transfer tst_Transfer::fetch(dsSocket &socket, quint16 port,
                                           const QByteArray &request, const QString &host)
{
    Transfer t;
    bool closed = false;
    // The lambdas refer to locals of this function. The guard is destroyed before those locals and
    // takes the connections with it, so a socket can be passed to fetch several times without
    // calling old handlers.
    QObject guard;
    // Connected before SocketConnect is called, because the signals can come while that call is
    // still waiting.
    connect(&socket, &dsSocket::Connect, &guard, [] { app().SocketConnected = true; });
    connect(&socket, &dsSocket::SendReady, &guard, [] { app().SocketSendReady = true; });
    connect(&socket, &dsSocket::Receive, &guard, [&t](QByteArray &data) {
        t.reply += data;
        t.pieces << data;
        // The array belongs to the sender and is passed by reference. It is emptied after the
        // copy, so that the sender sees the data as taken.
        data.clear();
    });
    connect(&socket, &dsSocket::Close, &guard, [&](int error, const QString &text) {
        t.closeError = error;
        t.closeText = text;
        closed = true;
    });
    // The limit is in seconds: connectNeverAnswered expects this value to give a wait of about 20
    // s.
    t.connect = SocketConnect(&socket, port, host, 20);
    if (t.connect != 0)
        return t;
    SendData(&socket, request);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(10000);
    pumpUntil([&] { return closed || !limit.isActive(); });
    return t;
}

void tst_Transfer::exactRequestAndReplyInPieces()
{
    FakePeer peer;
    peer.handler = [](QTcpSocket *socket, const QByteArray &) {
        // The reply goes out in many small pieces with pauses between them.
        auto *timer = new QTimer(socket);
        // Lives on the heap because the handler returns long before the timer fires. The last tick
        // deletes it.
        auto *n = new int(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, n] {
            // Fifty ticks send two bytes each and the next one closes the connection, which makes
            // a reply of 100 bytes.
            if (*n == 50) {
                timer->stop();
                delete n;
                socket->disconnectFromHost();
                return;
            }
            // A letter and the raw counter value: tick 0 sends 'A' and a zero byte, tick 27 sends
            // 'B' and byte 27. The raw bytes include zero, line feed and carriage return, so a
            // reply treated as text would be damaged.
            socket->write(QByteArray(1, char('A' + *n % 26)) + QByteArray(1, char(*n)));
            // Hands the bytes to the system now instead of leaving them to be joined with the next
            // piece.
            socket->flush();
            ++*n;
        });
        timer->start(2);
    };
    dsSocket socket;
    const Transfer t = fetch(socket, peer.port(), "GET /radar/rad_comp.gif\r\n\r\n");
    QCOMPARE(t.connect, qint16(0));
    // One request, with nothing added or changed on the way.
    QCOMPARE(peer.requests, QList<QByteArray>{"GET /radar/rad_comp.gif\r\n\r\n"});
    QByteArray expected;
    for (int n = 0; n < 50; ++n)
        expected += QByteArray(1, char('A' + n % 26)) + QByteArray(1, char(n));
    QCOMPARE(t.reply, expected);
    QCOMPARE(t.closeError, 0);
}

void tst_Transfer::lineModeDeliversLines_data()
{
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<QByteArray>>("lines");
    // Lines keep their own ending, whether "\n" or "\r\n". An empty line is delivered too, and the
    // rest without an ending comes when the connection closes.
    const QList<QByteArray> page{"one\n", "two\r\n", "\n", "last"};
    QTest::newRow("one write") << QList<QByteArray>{"one\ntwo\r\n\nlast"} << page;
    // The cuts fall inside words and also between "\r" and "\n", which must not produce an extra
    // line.
    QTest::newRow("lines split across writes")
        << QList<QByteArray>{"on", "e\ntw", "o\r", "\n\nla", "st"} << page;
    QTest::newRow("line end in the last write")
        << QList<QByteArray>{"aaa", "bbb", "\n"} << QList<QByteArray>{"aaabbb\n"};
    // 200 pieces of 8 bytes make 1600 bytes before the first line end, all to be held until it
    // arrives.
    QList<QByteArray> longLine(200, "abcdefgh");
    longLine << "\nend";
    QTest::newRow("long line in many writes")
        << longLine << QList<QByteArray>{QByteArray("abcdefgh").repeated(200) + "\n", "end"};
    QTest::newRow("no line end at all")
        << QList<QByteArray>(50, "xyz") << QList<QByteArray>{QByteArray("xyz").repeated(50)};
}

void tst_Transfer::lineModeDeliversLines()
{
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<QByteArray>, lines);
    FakePeer peer;
    peer.handler = [&sent](QTcpSocket *socket, const QByteArray &) {
        // One write at a time with a pause, so the pieces tend to arrive as separate reads.
        auto *timer = new QTimer(socket);
        // The index of the next piece. It outlives the handler call and is deleted on the tick
        // after the last write.
        auto *next = new qsizetype(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, next, &sent] {
            if (*next == sent.size()) {
                timer->stop();
                delete next;
                socket->disconnectFromHost();
                return;
            }
            socket->write(sent.at((*next)++));
            socket->flush();
        });
        timer->start(2);
    };
    dsSocket socket;
    socket.setLineMode(true);
    // The code of the line feed.
    socket.setEolChar(10);
    const Transfer t = fetch(socket, peer.port(), "GET /p\r\n\r\n");
    QCOMPARE(t.closeError, 0);
    // Compares the pieces rather than the joined reply, which would be the same without line mode.
    QCOMPARE(t.pieces, lines);
}

void tst_Transfer::replies_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("reset");
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    // The peer closes without sending anything, and that still has to end the transfer.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("every byte value") << all << false;
    QTest::newRow("reset after half a page") << QByteArray("<HTML><BODY>half a pa") << true;
}

void tst_Transfer::replies()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, reset);
    FakePeer peer;
    peer.handler = [&](QTcpSocket *socket, const QByteArray &) {
        socket->write(sent);
        socket->flush();
        if (reset) {
            // The pause lets the data reach the other side first, since a reset can discard bytes
            // that were not yet read.
            QTimer::singleShot(50, socket, [socket] {
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                ::linger l{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
                // With lingering switched on and a time of zero, closing sends a reset instead of
                // the normal end of the connection.
                socket->abort();
            });
        } else {
            socket->disconnectFromHost();
        }
    };
    dsSocket socket;
    const Transfer t = fetch(socket, peer.port(), "GET /x\r\n\r\n");
    QCOMPARE(t.connect, qint16(0));
    QVERIFY(t.closeError >= 0);  // the close came, whatever its cause
    // What arrived before the close is kept, even if a reset ended the connection.
    QCOMPARE(t.reply, sent);
}

void tst_Transfer::connectFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("refusedPort");
    QTest::newRow("refused") << "127.0.0.1" << true;
    QTest::newRow("unresolvable") << "no-such-host.invalid" << false;
    QTest::newRow("empty host") << "" << false;
}

void tst_Transfer::connectFailures()
{
    QFETCH(QString, host);
    QFETCH(bool, refusedPort);
    quint16 port = 80;
    // The probe closes at the end of this block, so its port has no listener and a connect to it
    // is refused.
    if (refusedPort) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    dsSocket socket;
    QElapsedTimer clock;
    clock.start();
    const Transfer t = fetch(socket, port, "GET /\r\n\r\n", host);
    // 4 reports a failed connect; running into the time limit gives 2, as connectNeverAnswered
    // shows.
    QCOMPARE(t.connect, qint16(4));
    QVERIFY(clock.elapsed() < 15000);  // not the connect limit: the failure is reported
}

void tst_Transfer::connectNeverAnswered()
{
    // A listener whose queue is full drops further handshakes, so the connect hangs.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port makes bind choose a free one, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Even with a length of 0 Linux lets a connection wait in the queue, so the fillers are needed
    // to use up the room.
    QCOMPARE(::listen(fd, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    QList<QTcpSocket *> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers << new QTcpSocket(this);
        fillers.last()->connectToHost(QHostAddress::LocalHost, port);
    }
    // Runs the event loop so that the fillers' connects really go out before the timed attempt.
    QTest::qWait(200);

    dsSocket socket;
    QElapsedTimer clock;
    clock.start();
    const qint16 result = SocketConnect(&socket, port, "127.0.0.1", 20);
    const qint64 ms = clock.elapsed();
    QCOMPARE(result, qint16(2));
    // A range around 20 s, as timers and the event loop are not exact.
    QVERIFY2(ms >= 18900 && ms <= 21500, qPrintable(QString::number(ms)));

    // A Stop while connecting ends the wait at once and raises the close.
    bool closed = false;
    connect(&socket, &dsSocket::Close, this, [&] { closed = true; });
    // The timer can fire because SocketConnect keeps handling events while it waits.
    QTimer::singleShot(300, &socket, [&socket] { socket.Cancel(); });
    clock.restart();
    // A stop is reported like a failed connect with 4, not as the timeout 2; cancelled() tells the
    // two kinds of 4 apart.
    QCOMPARE(SocketConnect(&socket, port, "127.0.0.1", 20), qint16(4));
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(closed);
    QVERIFY(socket.cancelled());
    qDeleteAll(fillers);
    ::close(fd);
}

void tst_Transfer::stopWhileReceiving()
{
    FakePeer peer;
    peer.handler = [](QTcpSocket *socket, const QByteArray &) {
        // The peer does not close, so the transfer can end by the stop or by a time limit.
        socket->write("the start of a page that never ends");
    };
    dsSocket socket;
    // The stop is timed from the arrival of the request, so it falls in the receiving phase and
    // not in the connect.
    connect(&peer, &FakePeer::requested, &socket,
            [&socket] { QTimer::singleShot(100, &socket, [&socket] { socket.Cancel(); }); });
    const Transfer t = fetch(socket, peer.port(), "GET /\r\n\r\n");
    QCOMPARE(t.closeError, int(dsSocket::ErrorCancelled));
}

void tst_Transfer::limits()
{
    FakePeer peer;
    peer.handler = [](QTcpSocket *socket, const QByteArray &request) {
        if (request.startsWith("GET /endless")) {
            auto *timer = new QTimer(socket);
            // 4096 bytes at each tick: 24 writes make 98304 bytes, and the next one passes the
            // limit of 100000.
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket] { socket->write(QByteArray(4096, 'x')); });
            timer->start(1);
        } else {
            socket->write("a little, then nothing");
        }
    };
    dsSocket socket;
    socket.setMaxReplyBytes(100000);
    Transfer t = fetch(socket, peer.port(), "GET /endless\r\n\r\n");
    QCOMPARE(t.closeError, int(dsSocket::ErrorReplyTooLong));
    // The reply is filled exactly up to the limit: of the piece that crosses it, the part that
    // fits is still delivered.
    QCOMPARE(t.reply.size(), 100000);

    // The same socket is used again, so this also shows that it recovers from the reply that was
    // too long.
    socket.setIdleLimitMs(300);
    t = fetch(socket, peer.port(), "GET /silent\r\n\r\n");
    QCOMPARE(t.closeError, int(dsSocket::ErrorTimedOut));
    // Running into the idle limit does not lose what came before it.
    QCOMPARE(t.reply, QByteArray("a little, then nothing"));
}

void tst_Transfer::trickleEndsAtDeadline()
{
    // A byte now and then keeps the idle limit from ever running out.
    FakePeer peer;
    // One byte every 20 ms stays far below the idle limit of 400 ms, so the deadline of 1500 ms
    // has to end the transfer.
    peer.handler = [](QTcpSocket *socket, const QByteArray &request) {
        if (!request.startsWith("GET /trickle")) {
            socket->write("a whole page");
            socket->disconnectFromHost();
            return;
        }
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            socket->write("x");
            socket->flush();
        });
        timer->start(20);
    };
    dsSocket socket;
    // The trickle has no line end, so all of it is held as an unfinished line until the transfer
    // ends.
    socket.setLineMode(true);
    socket.setIdleLimitMs(400);
    socket.setDeadlineMs(1500);
    Transfer t = fetch(socket, peer.port(), "GET /trickle\r\n\r\n");
    QCOMPARE(t.closeError, int(dsSocket::ErrorTimedOut));
    // The idle limit gives the same error code, so the text shows that it was the deadline.
    QCOMPARE(t.closeText, QString("Transfer took too long"));
    // What came is handed over, the pending partial line included.
    QVERIFY(!t.reply.isEmpty());
    // How many bytes arrive depends on timing, so the content is checked and not the length.
    QCOMPARE(t.reply, QByteArray(t.reply.size(), 'x'));

    // Each transfer has its own deadline: a later one on the same socket runs its full course.
    t = fetch(socket, peer.port(), "GET /trickle\r\n\r\n");
    QCOMPARE(t.closeError, int(dsSocket::ErrorTimedOut));
    QVERIFY(!t.reply.isEmpty());
    // A normal transfer after two timeouts must end with 0, untouched by the earlier deadlines.
    t = fetch(socket, peer.port(), "GET /page\r\n\r\n");
    QCOMPARE(t.closeError, 0);
    QCOMPARE(t.reply, QByteArray("a whole page"));
}

void tst_Transfer::logEntries()
{
    const QString path = programFile("ERRORLOG.TXT");
    QFile::remove(path);
    resetLogForTests();
    // Neither argument asks for a log. The first one contains the letter d, which is not enough,
    // while "/debug" and "/D" switch the log on.
    app().logArguments = QStringList{"--folder-is-not-here", "x"};
    WriteLog("nothing");
    QVERIFY(!QFile::exists(path));

    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // These 13 bytes must survive, as the log is appended to. The entry is therefore read from
        // offset 13.
        f.write("earlier run\r\n");
    }
    app().logArguments = QStringList{"/debug"};
    FakePeer peer;
    dsSocket socket;
    // The result is ignored, since the log entry written for sending the request is what matters
    // here.
    fetch(socket, peer.port(), "GET /radar/rad_comp.gif\r\n\r\n");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.startsWith("earlier run\r\n"));
    const QByteArray entry = bytes.mid(13);
    const qsizetype tab = entry.indexOf('\t');
    QVERIFY(tab > 0);
    const QLocale locale = QLocale::system();
    const QString stamp = QString::fromLatin1(entry.left(tab));
    const QString date = locale.toString(QDate::currentDate(), QLocale::ShortFormat);
    QVERIFY2(stamp.startsWith(date + ' '), qPrintable(stamp));
    // The start of the time is checked and the rest left open, as it depends on the system's
    // locale.
    QVERIFY2(
        QRegularExpression("^\\d{1,2}:\\d\\d:\\d\\d").match(stamp.mid(date.size() + 1)).hasMatch(),
        qPrintable(stamp));
    // The request ends with two line ends of its own, and the log adds the third.
    QCOMPARE(entry.mid(tab), QByteArray("\tSendData (100): GET /radar/rad_comp.gif\r\n\r\n\r\n"));
    resetLogForTests();
}

void tst_Transfer::logStamp_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("timeFormat");  // the locale's long time format less its zone
    QTest::newRow("C") << "C"
                       << "HH:mm:ss";
    QTest::newRow("en_US") << "en_US"
                           << "h:mm:ss AP";
    QTest::newRow("zone first") << "zh_CN"
                                << "HH:mm:ss";
    // Hangul does not exist in Latin-1, so this stamp comes out right only if it is written in
    // UTF-8.
    QTest::newRow("beyond Latin-1") << "ko_KR"
                                    << "AP h시 m분 s초";
    QTest::newRow("zone in brackets") << "fa_IR"
                                      << "H:mm:ss";
}

// The stamp reads as the user's clock does, without a zone name, in UTF-8; the message keeps
// its bytes.
void tst_Transfer::logStamp()
{
    QFETCH(QString, locale);
    QFETCH(QString, timeFormat);
    const QString path = programFile("ERRORLOG.TXT");
    QFile::remove(path);
    resetLogForTests();
    app().logArguments = QStringList{"/D"};
    const QLocale l(locale);
    // Changes the default for the whole process, so it is put back right after the call, before a
    // failed check can leave the function.
    QLocale::setDefault(l);
    const QDateTime before = QDateTime::currentDateTime();
    // Here \xe9 is a single Latin-1 character. It must reach the file as that one byte, not as the
    // two bytes of its UTF-8 form.
    WriteLog(QString::fromLatin1("SendData (100): GET /caf\xe9\r\n\r\n"));
    const QDateTime after = QDateTime::currentDateTime();
    QLocale::setDefault(QLocale::system());
    resetLogForTests();
    const QByteArray bytes = fileBytes(path);
    const qsizetype tab = bytes.indexOf('\t');
    QVERIFY(tab > 0);
    QCOMPARE(bytes.mid(tab), QByteArray("\tSendData (100): GET /caf\xe9\r\n\r\n\r\n"));
    const QString stamp = QString::fromUtf8(bytes.left(tab));
    // Invalid UTF-8 would be replaced while decoding, and encoding it again would give other
    // bytes.
    QCOMPARE(stamp.toUtf8(), bytes.left(tab));
    QStringList expected;
    // The clock may move on during the call, so each second from before to after is allowed.
    // Starting at the whole second matters: from 10:00:00.9 to 10:00:01.1, steps from .9 would
    // miss second 01.
    for (QDateTime t = before.addMSecs(-before.time().msec()); t <= after; t = t.addSecs(1))
        expected << l.toString(t.date(), QLocale::ShortFormat) + ' ' +
                        l.toString(t.time(), timeFormat);
    QVERIFY2(expected.contains(stamp), qPrintable(stamp + " not in " + expected.join(" | ")));
}

void tst_Transfer::logToFifo()
{
    // A FIFO that nobody empties, already full: a write to it would wait for ever.
    const QString path = programFile("ERRORLOG.TXT");
    QFile::remove(path);
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(mkfifo(name.constData(), 0600), 0);
    // Opening for both reading and writing does not wait for another process on Linux. Without
    // blocking, the loop below ends with an error once the FIFO is full.
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK);
    QVERIFY(fd >= 0);
    const QByteArray block(4096, 'x');
    while (::write(fd, block.constData(), block.size()) > 0) {
    }
    resetLogForTests();
    app().logArguments = QStringList{"/D"};
    WriteLog("SendData (100): GET /radar/rad_comp.gif\r\n\r\n");
    // The test passes by getting past both calls. The second shows that the log still does not
    // wait after the first met the full FIFO.
    WriteLog("SendData (100): GET /radar/rad_comp.gif\r\n\r\n");
    resetLogForTests();
    ::close(fd);
    // Takes the FIFO away so that no later use of this path opens it in place of a regular file.
    QFile::remove(path);
}

QTEST_GUILESS_MAIN(tst_Transfer)
#include "tst_transfer.moc"
