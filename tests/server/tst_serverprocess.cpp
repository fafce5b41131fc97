// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "filebytes.h"
#include "samples/productimages.h"
#include "samples/reportpages.h"
#include "serverprocess.h"
#include "serverprocesstools.h"

// Runs the server binary as a child process and checks over real TCP connections what it answers,
// logs and refuses. initTestCase() starts the servers held in m_servers, and the tests that talk
// to m_server share that one process, so its request log grows from test to test. Tests that need
// other arguments start a process of their own. Expected pages come from the sample functions,
// called here with kTime, and are compared byte for byte.
class TestServerProcess : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot first and the others in the order declared here; a slot ending in
    // _data fills the table of the test it is named after.
    void initTestCase();
    void help();
    void simpleRequest_data();
    void simpleRequest();
    void fullRequest();
    void headRequest();
    void unknownPaths();
    void images();
    void hourlyPagesFromTheWire();
    void requestLog();
    void logNotARegularFile();
    void socketActivation_data();
    void socketActivation();
    void liveOptionsKeepTheSamples();
    void rootFolder();

private:
    // Must stay ahead of the references below: members are initialised in declaration order, and
    // each reference binds to a member of this object.
    SampleServers m_servers;
    QTemporaryDir &m_tmp = m_servers.tmp;
    ServerProcess &m_server = m_servers.server;
    ServerProcess &m_hasty = m_servers.hasty;  // drops a client that has not sent its request
    QString &m_log = m_servers.log;
};

void TestServerProcess::initTestCase()
{
    // A failure here keeps Qt Test from running the test functions, so none of them has to check
    // that the shared server is up.
    QVERIFY(m_servers.start());
}

void TestServerProcess::help()
{
    QProcess p;
    p.start(ServerProcess::binary(), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    // The option is also the failure message, so a missing one is named in the test output.
    for (const char *option :
         {"--listen", "--root", "--log", "--request-timeout-ms", "--time", "--live", "--awc-base",
          "--nws-base", "--contact", "--cache", "--ca-file", "--image-sources"})
        QVERIFY2(out.contains(option), option);
}

void TestServerProcess::simpleRequest_data()
{
    // Column names and types must match the QFETCH lines in simpleRequest(), and each row must
    // stream its values in this order.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("hourly") << QByteArray("/iwin/MA/hourly.html") << hourlyPage("MA", kTime);
    QTest::newRow("Alaska hourly") << QByteArray("/iwin/AK/hourly.html") << hourlyPage("AK", kTime);
    QTest::newRow("forecast") << QByteArray("/iwin/VT/state.html") << statePage("VT", kTime);
    QTest::newRow("warnings") << QByteArray("/iwin/CO/allwarnings.html")
                              << warningsPage("CO", kTime);
}

// What the client sends: the request line and two line ends, no version, no headers.
void TestServerProcess::simpleRequest()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, expected);
    // The whole reply is compared, not its bodyOf(): a status line or header ahead of the page
    // would fail, since a request without a version gets the bare document.
    QCOMPARE(fetch(m_server.port(), "GET " + path + "\r\n\r\n"), expected);
}

void TestServerProcess::fullRequest()
{
    const QByteArray reply = fetch(m_server.port(),
                                   "GET /iwin/MA/hourly.html HTTP/1.0\r\n"
                                   "Host: 127.0.0.1\r\nUser-Agent: test\r\n\r\n");
    QVERIFY(reply.startsWith("HTTP/1.0 200 OK\r\n"));
    const QByteArray body = bodyOf(reply);
    QCOMPARE(body, hourlyPage("MA", kTime));
    // The line ends on both sides pin the complete header line; without the last one, a body of
    // 512 bytes would also pass with a length of 5120.
    QVERIFY(reply.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    // Left open at the end, so that a parameter such as a charset may follow the type.
    QVERIFY(reply.contains("\r\nContent-Type: text/html"));

    // Header lines that arrive in pieces.
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    // The break falls inside the header name "Host", so the server has to keep a partial line and
    // join it to the next piece.
    s->write("GET /iwin/MA/state.html HTTP/1.1\r\nHo");
    QVERIFY(s->waitForBytesWritten(5000));
    // No answer before the header block has ended.
    QVERIFY(!s->waitForReadyRead(200));
    s->write("st: x\r\n\r\n");
    const QByteArray second = readToClose(*s);
    // A request that names HTTP/1.1 is still answered with a 1.0 status line.
    QVERIFY(second.startsWith("HTTP/1.0 200 OK\r\n"));
    QCOMPARE(bodyOf(second), statePage("MA", kTime));
}

void TestServerProcess::headRequest()
{
    const QByteArray reply = fetch(m_server.port(), "HEAD /iwin/MA/hourly.html HTTP/1.0\r\n\r\n");
    QVERIFY(reply.startsWith("HTTP/1.0 200 OK\r\n"));
    // Nothing may follow the blank line that ends the headers, yet Content-Length still gives the
    // size of the page a GET would return.
    QVERIFY(reply.endsWith("\r\n\r\n"));
    QVERIFY(reply.contains(
        "\r\nContent-Length: " + QByteArray::number(hourlyPage("MA", kTime).size()) + "\r\n"));
}

void TestServerProcess::unknownPaths()
{
    // The error takes the form of the request: plain text for one without a version, a status line
    // for one that names HTTP/1.0.
    const QByteArray simple = fetch(m_server.port(), "GET /iwin/CT/hourly.html\r\n\r\n");
    QCOMPARE(simple, QByteArray("Not found: /iwin/CT/hourly.html\r\n"));
    const QByteArray full = fetch(m_server.port(), "GET /nowhere HTTP/1.0\r\n\r\n");
    QVERIFY(full.startsWith("HTTP/1.0 404 Not Found\r\n"));
    QVERIFY(fetch(m_server.port(), "POST /iwin/MA/hourly.html HTTP/1.0\r\n\r\n")
                .startsWith("HTTP/1.0 501 "));
    // With no version on the line, even a refused method gets plain text, unlike the 501 status
    // that the POST above receives.
    QCOMPARE(fetch(m_server.port(), "PUT /iwin/MA/hourly.html\r\n"),
             QByteArray("Bad request.\r\n"));
}

void TestServerProcess::images()
{
    for (const QString &path : productImagePaths()) {
        const QByteArray gif = fetch(m_server.port(), "GET " + path.toLatin1() + "\r\n\r\n");
        QVERIFY2(gif.startsWith("GIF89a"), qPrintable(path));
        // The logical screen size, little-endian, follows the signature.
        const int width = quint8(gif.at(6)) | quint8(gif.at(7)) << 8;
        // The low byte comes first: bytes 0x80 0x02 give 0x80 | 0x02 << 8 = 640. The cast to
        // quint8 matters because a signed char of 0x80 would widen to a negative number and spoil
        // the OR.
        const int height = quint8(gif.at(8)) | quint8(gif.at(9)) << 8;
        QCOMPARE(QSize(width, height), productImageSize(path));
        QVERIFY(gif.endsWith(';'));  // the GIF trailer: the file is whole
    }
}

void TestServerProcess::hourlyPagesFromTheWire()
{
    for (const QString &region : hourlyRegions()) {
        const QByteArray page =
            fetch(m_server.port(), "GET /iwin/" + region.toLatin1() + "/hourly.html\r\n\r\n");
        QCOMPARE(page, hourlyPage(region, kTime));
    }
}

void TestServerProcess::requestLog()
{
    const QList<QByteArray> lines = {"GET /iwin/NJ/state.html", "GET /iwin/NJ/allwarnings.html",
                                     "GET /iwin/PA/hourly.html HTTP/1.0"};
    for (const QByteArray &line : lines)
        fetch(m_server.port(), line + "\r\n\r\n");
    // Every logged line ends in a newline, so the split leaves an empty element at the end. With
    // 10 lines in the log there are 11 elements, and mid(7, 3) takes the last three lines. Earlier
    // tests have logged requests too, so only the tail is compared.
    const QList<QByteArray> logged = fileBytes(m_log).split('\n');
    // Keeps the start index of mid() below from going negative when lines are missing.
    QVERIFY(logged.size() >= 4);
    QCOMPARE(logged.mid(logged.size() - 4, 3), lines);
    QVERIFY(logged.last().isEmpty());
}

void TestServerProcess::logNotARegularFile()
{
    // A FIFO nobody reads would hold the server before it listens; a folder cannot take lines.
    const QString fifo = m_tmp.filePath(QStringLiteral("log.fifo"));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &log : {fifo, m_tmp.path()}) {
        QProcess p;
        p.start(ServerProcess::binary(), {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                          QStringLiteral("--log"), log});
        QVERIFY(p.waitForStarted(10000));
        // The result is kept rather than checked at once, so that a server that hangs is killed
        // before a failed check leaves the function.
        const bool ended = p.waitForFinished(10000);
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        QVERIFY2(ended, qPrintable(log));
        QVERIFY(p.exitCode() != 0);
        QVERIFY2(p.readAllStandardError().contains("cannot open the log file"), qPrintable(log));
    }
    QFile::remove(fifo);
}

void TestServerProcess::socketActivation_data()
{
    QTest::addColumn<QString>("pid");     // LISTEN_PID: "self", or another process's
    QTest::addColumn<QString>("fds");     // LISTEN_FDS
    QTest::addColumn<bool>("listening");  // whether descriptor 3 listens
    QTest::addColumn<int>("outcome");     // 1: serves the socket, 0: binds --listen, 2: refuses
    QTest::newRow("activated") << "self"
                               << "1" << true << 1;
    QTest::newRow("meant for another process") << "1"
                                               << "1" << true << 0;
    // Only descriptor 3 is really passed; the count in LISTEN_FDS alone must make the server
    // refuse.
    QTest::newRow("two sockets") << "self"
                                 << "2" << true << 2;
    QTest::newRow("not listening") << "self"
                                   << "1" << false << 2;
}

// Started by systemd's socket activation, the server serves the socket it was passed (systemd
// holds the port, so clients wait through a restart) and not its --listen address.
void TestServerProcess::socketActivation()
{
    QFETCH(QString, pid);
    QFETCH(QString, fds);
    QFETCH(bool, listening);
    QFETCH(int, outcome);
    // Close-on-exec keeps this descriptor number out of the server, which should see the socket as
    // descriptor 3 only.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(fd >= 0);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), size), 0);
    if (listening)
        QCOMPARE(::listen(fd, 16), 0);
    // The address was bound with port 0, so the kernel chose the port and this call is what
    // reveals it.
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const quint16 port = ntohs(address.sin_port);

    // The shell keeps its process id through exec, which is how LISTEN_PID can name it.
    QProcess p;
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    // dup2() leaves the copy without close-on-exec, but does nothing when both numbers are equal,
    // so a socket that already is descriptor 3 needs its flag cleared instead.
    p.setChildProcessModifier([fd] {
        if (fd == 3)
            ::fcntl(fd, F_SETFD, 0);
        else
            ::dup2(fd, 3);
    });
    // "$$" reaches the shell unexpanded and becomes its own process id; any other value is passed
    // on literally.
    const QString exports =
        pid == u"self" ? QStringLiteral("LISTEN_PID=$$") : QStringLiteral("LISTEN_PID=") + pid;
    // The first argument after the script becomes $0 and the rest "$@", so exec replaces the shell
    // with the server and its options without quoting them again.
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("export %1 LISTEN_FDS=%2; exec \"$0\" \"$@\"").arg(exports, fds),
             ServerProcess::binary(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
             QStringLiteral("--time"), kTime.toString(Qt::ISODate)});
    QVERIFY(p.waitForStarted(10000));
    // Declared after p, so it runs first on every way out, while the process object still exists.
    const auto stop = qScopeGuard([&p] {
        p.kill();
        p.waitForFinished();
    });
    if (outcome == 2) {
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains("socket activation passed"));
        return;
    }
    QByteArray out;
    const quint16 served = ServerProcess::listeningPort(p, &out);
    QVERIFY2(served != 0, (out + p.readAllStandardError()).constData());
    // Checks both directions: an activated server must report the passed port, and one that
    // ignores the socket must report another. The test still holds its socket, so binding port 0
    // cannot yield the same number.
    QCOMPARE(served == port, outcome == 1);
    QCOMPARE(fetch(served, "GET /iwin/MA/hourly.html\r\n\r\n"), hourlyPage("MA", kTime));
}

// Without --live the live options change nothing: the sample documents are served.
void TestServerProcess::liveOptionsKeepTheSamples()
{
    const QString cache = m_tmp.filePath(QStringLiteral("unused-cache"));
    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--time"), kTime.toString(Qt::ISODate),
                          QStringLiteral("--contact"), QStringLiteral("ops@example.org"),
                          QStringLiteral("--nws-base"), QStringLiteral("http://127.0.0.1:9"),
                          QStringLiteral("--cache"), cache}));
    QCOMPARE(fetch(server.port(), "GET /iwin/CO/allwarnings.html\r\n\r\n"),
             warningsPage("CO", kTime));
    // The folder named by --cache must not even be created.
    QVERIFY(!QFileInfo::exists(cache));
}

void TestServerProcess::rootFolder()
{
    const QString root = m_tmp.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/iwin/MA")));
    QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("outside"))));
    // The text differs from the sample page for this path, so the comparison below shows that the
    // reply came from the folder.
    QVERIFY(writeFileBytes(
        root + QStringLiteral("/iwin/MA/hourly.html"),
        "<PRE>\nCITY\nBOSTON        CLOUDY     45   30  56  NE10    30.12F\n</PRE>\n"));
    QVERIFY(writeFileBytes(m_tmp.filePath(QStringLiteral("outside/secret.txt")), "secret"));
    QVERIFY(QFile::link(m_tmp.filePath(QStringLiteral("outside")), root + QStringLiteral("/link")));

    ServerProcess server;
    QVERIFY(server.start({QStringLiteral("--root"), root}));
    QCOMPARE(
        fetch(server.port(), "GET /iwin/MA/hourly.html\r\n\r\n"),
        QByteArray("<PRE>\nCITY\nBOSTON        CLOUDY     45   30  56  NE10    30.12F\n</PRE>\n"));
    // Each path leads out of the root in its own way: parent steps, a symbolic link,
    // percent-encoded dots, a doubled slash, and parent steps after a folder that exists. All must
    // read as simply not found, in both request forms.
    for (const QByteArray &escape :
         {QByteArray("/../outside/secret.txt"), QByteArray("/link/secret.txt"),
          QByteArray("/%2e%2e/outside/secret.txt"), QByteArray("//etc/passwd"),
          QByteArray("/iwin/../../outside/secret.txt")}) {
        const QByteArray reply = fetch(server.port(), "GET " + escape + "\r\n\r\n");
        QVERIFY2(reply.startsWith("Not found: "), escape);
        QVERIFY(fetch(server.port(), "GET " + escape + " HTTP/1.0\r\n\r\n")
                    .startsWith("HTTP/1.0 404 "));
    }
    // The sample server has a page at this path; with --root, a file absent from the folder is not
    // filled in from the samples.
    QVERIFY(fetch(server.port(), "GET /iwin/CO/allwarnings.html\r\n\r\n").startsWith("Not found"));
}

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"
