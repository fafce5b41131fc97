// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "filebytes.h"
#include "samples/productimages.h"
#include "samples/reportpages.h"
#include "serverprocess.h"
#include "testupstream.h"

namespace {

const QDateTime kTime(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);

std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!s->waitForConnected(10000))
        return nullptr;
    return s;
}

// The resident memory of process pid in KiB, from its VmRSS line; -1 when it cannot be read.
qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^VmRSS:\\s*(\\d+) kB$"),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QByteArray bodyOf(const QByteArray &full)
{
    const qsizetype end = full.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : full.mid(end + 4);
}

}  // namespace

class TestServerProcess : public QObject
{
    Q_OBJECT

private slots:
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
    void endlessRequestLine();
    void endlessHeaders();
    void silentClient();
    void lineWithoutEnd();
    void binaryGarbage();
    void halfClosedClient();
    void hundredClients();
    void idleClientsDoNotBlockOthers();
    void rootFolder();
    void liveOptions_data();
    void liveOptions();
    void liveOptionsKeepTheSamples();
    void liveStarts_data();
    void liveStarts();
    void liveImages();
    void settingsFile_data();
    void settingsFile();
    void socketActivation_data();
    void socketActivation();
    void clientsThatNeverRead();
    void clientsOnAStalledUpstream_data();
    void clientsOnAStalledUpstream();

private:
    QTemporaryDir m_tmp;
    ServerProcess m_server;
    ServerProcess m_hasty;  // drops a client that has not sent its request after 400 ms
    QString m_log;
};

void TestServerProcess::initTestCase()
{
    QVERIFY(QFileInfo(ServerProcess::binary()).isExecutable());
    QVERIFY(m_tmp.isValid());
    // The servers started here never read the settings of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("config"))));
    m_log = m_tmp.filePath(QStringLiteral("requests.log"));
    QVERIFY(m_server.start({QStringLiteral("--log"), m_log, QStringLiteral("--request-timeout-ms"),
                            QStringLiteral("120000"), QStringLiteral("--time"),
                            kTime.toString(Qt::ISODate)}));
    QVERIFY(m_hasty.start({QStringLiteral("--request-timeout-ms"), QStringLiteral("400")}));
}

void TestServerProcess::help()
{
    QProcess p;
    p.start(ServerProcess::binary(), {QStringLiteral("--help")});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    for (const char *option :
         {"--listen", "--root", "--log", "--request-timeout-ms", "--time", "--live", "--awc-base",
          "--nws-base", "--contact", "--cache", "--ca-file", "--image-sources"})
        QVERIFY2(out.contains(option), option);
}

void TestServerProcess::simpleRequest_data()
{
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
    QVERIFY(reply.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(reply.contains("\r\nContent-Type: text/html"));

    // Header lines that arrive in pieces.
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    s->write("GET /iwin/MA/state.html HTTP/1.1\r\nHo");
    QVERIFY(s->waitForBytesWritten(5000));
    // No answer before the header block has ended.
    QVERIFY(!s->waitForReadyRead(200));
    s->write("st: x\r\n\r\n");
    const QByteArray second = readToClose(*s);
    QVERIFY(second.startsWith("HTTP/1.0 200 OK\r\n"));
    QCOMPARE(bodyOf(second), statePage("MA", kTime));
}

void TestServerProcess::headRequest()
{
    const QByteArray reply = fetch(m_server.port(), "HEAD /iwin/MA/hourly.html HTTP/1.0\r\n\r\n");
    QVERIFY(reply.startsWith("HTTP/1.0 200 OK\r\n"));
    QVERIFY(reply.endsWith("\r\n\r\n"));
    QVERIFY(reply.contains(
        "\r\nContent-Length: " + QByteArray::number(hourlyPage("MA", kTime).size()) + "\r\n"));
}

void TestServerProcess::unknownPaths()
{
    const QByteArray simple = fetch(m_server.port(), "GET /iwin/CT/hourly.html\r\n\r\n");
    QCOMPARE(simple, QByteArray("Not found: /iwin/CT/hourly.html\r\n"));
    const QByteArray full = fetch(m_server.port(), "GET /nowhere HTTP/1.0\r\n\r\n");
    QVERIFY(full.startsWith("HTTP/1.0 404 Not Found\r\n"));
    QVERIFY(fetch(m_server.port(), "POST /iwin/MA/hourly.html HTTP/1.0\r\n\r\n")
                .startsWith("HTTP/1.0 501 "));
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
    const QList<QByteArray> logged = fileBytes(m_log).split('\n');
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

void TestServerProcess::liveOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");     // on standard error
    QTest::addColumn<QByteArray>("notSaid");  // empty: nothing checked
    const QString cache = m_tmp.filePath(QStringLiteral("live-cache/deeper"));
    const QString junk = m_tmp.filePath(QStringLiteral("junk.pem"));
    QVERIFY(
        writeFileBytes(junk, "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n"));
    const QString file = m_tmp.filePath(QStringLiteral("a-file"));
    QVERIFY(writeFileBytes(file, "x"));
    const auto row = [](const char *name, QStringList arguments, int exitCode,
                        const QByteArray &said, const QByteArray &notSaid = {}) {
        QTest::newRow(name) << arguments << exitCode << said << notSaid;
    };
    const QString live = QStringLiteral("--live");
    const QString cacheOption = QStringLiteral("--cache");
    const QString caFile = QStringLiteral("--ca-file");
    row("missing CA file", {caFile, m_tmp.filePath(QStringLiteral("none.pem"))}, 2,
        "--ca-file: cannot read");
    row("CA file without certificates", {live, caFile, junk, cacheOption, cache}, 2,
        "--ca-file: no certificate");
    row("CA file a folder", {caFile, m_tmp.path()}, 2, "--ca-file");
    row("awc-base not http", {QStringLiteral("--awc-base"), QStringLiteral("ftp://example.org")}, 2,
        "--awc-base wants");
    row("awc-base no URL", {QStringLiteral("--awc-base"), QStringLiteral("aviationweather")}, 2,
        "--awc-base wants");
    row("nws-base with a query",
        {QStringLiteral("--nws-base"), QStringLiteral("http://127.0.0.1:9/?area=MA")}, 2,
        "--nws-base wants");
    row("live with root", {live, QStringLiteral("--root"), m_tmp.path()}, 2, "--root");
    row("cache under a file", {live, cacheOption, file + QStringLiteral("/cache")}, 2, "--cache");
    row("cache empty", {live, cacheOption, QString()}, 2, "--cache");
    const QString table = m_tmp.filePath(QStringLiteral("image-sources.conf"));
    QVERIFY(writeFileBytes(table, "# sources\n\n/radar/rad_comp.gif 10 http://h/x.gif\n"));
    const QString sources = QStringLiteral("--image-sources");
    row("image sources missing",
        {live, sources, m_tmp.filePath(QStringLiteral("none.conf")), cacheOption, cache}, 2,
        "--image-sources: cannot read");
    row("image sources wrong", {live, sources, table, cacheOption, cache}, 2,
        "image-sources.conf, line 3: FRESH wants");
}

// Wrong live options are refused as other wrong values are; --live without --contact warns.
void TestServerProcess::liveOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, notSaid);
    QProcess p;
    p.start(ServerProcess::binary(),
            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + arguments);
    QVERIFY(p.waitForStarted(10000));
    const bool ended = p.waitForFinished(10000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY(ended);
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), exitCode);
    QVERIFY2(err.contains(said), err.constData());
    if (!notSaid.isEmpty())
        QVERIFY2(!err.contains(notSaid), err.constData());
}

void TestServerProcess::liveStarts_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("noted");
    QTest::newRow("no contact") << QString() << true;
    QTest::newRow("contact") << QStringLiteral("ops@example.org") << false;
}

// --live serves, making its cache folder; without --contact it says that the NWS may refuse.
void TestServerProcess::liveStarts()
{
    QFETCH(QString, contact);
    QFETCH(bool, noted);
    const QString cache = m_tmp.filePath(QStringLiteral("live-cache/deeper"));
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--live"), QStringLiteral("--cache"), cache};
    if (!contact.isEmpty())
        arguments << QStringLiteral("--contact") << contact;
    QProcess p;
    p.start(ServerProcess::binary(), arguments + ServerProcess::localBases());
    QVERIFY(p.waitForStarted(10000));
    QByteArray out;
    while (!out.contains('\n') && p.waitForReadyRead(10000))
        out += p.readAllStandardOutput();
    p.kill();
    p.waitForFinished();
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(out.startsWith("listening on 127.0.0.1:"), (out + err).constData());
    QCOMPARE(err.contains("--contact"), noted);
    QVERIFY(QFileInfo(cache).isDir());
}

// --live answers an image from the address that its table of sources names, converted.
void TestServerProcess::liveImages()
{
    TestUpstream upstream;
    QVERIFY(upstream.start());
    QImage picture(1250, 750, QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y)
        std::fill_n(picture.scanLine(y), picture.width(), uchar(y % 256));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "jpeg"));
    upstream.serve("/GOES19/ABI/CONUS/02/1250x750.jpg", TestUpstream::Response{200, jpeg});
    const QString table = m_tmp.filePath(QStringLiteral("live-image-sources.conf"));
    QVERIFY(writeFileBytes(table, "/satellite/sat_vis_east.gif 10m " +
                                      upstream.url().toString().toUtf8() +
                                      "/GOES19/ABI/CONUS/02/1250x750.jpg\n"));
    QProcess p;
    p.start(
        ServerProcess::binary(),
        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                    QStringLiteral("--live"), QStringLiteral("--image-sources"), table,
                    QStringLiteral("--cache"), m_tmp.filePath(QStringLiteral("live-image-cache"))} +
            ServerProcess::localBases());
    QVERIFY(p.waitForStarted(10000));
    const auto stop = qScopeGuard([&p] {
        p.kill();
        p.waitForFinished();
    });
    QByteArray out;
    const quint16 listening = ServerProcess::listeningPort(p, &out);
    QVERIFY2(listening != 0, (out + p.readAllStandardError()).constData());
    // The upstream answers from this process's event loop, so the client waits on it too.
    const auto ask = [port = listening](const QByteArray &request) {
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        client.write(request);
        QByteArray reply;
        QTest::qWaitFor(
            [&] {
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            kAnswerMs);
        return reply;
    };
    const QByteArray gif = ask("GET /satellite/sat_vis_east.gif\r\n");
    QVERIFY2(gif.startsWith("GIF89a"), gif.left(200).constData());
    const QImage shown = QImage::fromData(gif, "GIF");
    QCOMPARE(shown.size(), QSize(1250, 750));
    QCOMPARE(qGray(shown.pixel(10, 100)), 100);
    QCOMPARE(upstream.requests.size(), 1);
    // A product that the table leaves out says so, in a picture.
    const QByteArray missing = ask("GET /upper_air/ua_200_comp.gif\r\n");
    QCOMPARE(QImage::fromData(missing, "GIF").size(), QSize(640, 480));
    QCOMPARE(upstream.requests.size(), 1);
}

void TestServerProcess::settingsFile_data()
{
    QTest::addColumn<QByteArray>("file");  // null: none; "<folder>", "<fifo>": one in its place
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");     // 0: serves, asking the upstream with agent
    QTest::addColumn<QByteArray>("said");  // on standard error
    QTest::addColumn<QByteArray>("agent");
    // In file and arguments, %U stands for the test upstream's root.
    const QByteArray plain = "nimbrel-server/" NIMBREL_VERSION;
    const QString atUpstream = QStringLiteral("--awc-base=%U");
    const auto row = [](const char *name, const QByteArray &file, const QStringList &arguments,
                        int exitCode, const QByteArray &said, const QByteArray &agent = {}) {
        QTest::newRow(name) << file << arguments << exitCode << said << agent;
    };
    row("no file", QByteArray(), {atUpstream}, 0, "no --contact given", plain);
    row("contact", "[General]\nAwcBase=%U\nContact=ops@example.org\n", {}, 0, "",
        plain + " (ops@example.org)");
    row("contact with commas", "[General]\nAwcBase=%U\nContact=Ops desk, ops@example.org\n", {}, 0,
        "", plain + " (Ops desk, ops@example.org)");
    row("command line first", "[General]\nAwcBase=http://127.0.0.1:9\nContact=file@example.org\n",
        {atUpstream, QStringLiteral("--contact=cli@example.org")}, 0, "",
        plain + " (cli@example.org)");
    row("empty contact", "[General]\nAwcBase=%U\nContact=\n", {}, 0, "no --contact given", plain);
    row("broken", "[General\nContact=ops@example.org\n", {atUpstream}, 0,
        "nimbrel-server.conf: is not a settings file", plain);
    row("unreadable", "<folder>", {atUpstream}, 0, "nimbrel-server.conf: cannot be read", plain);
    row("a FIFO, never waited on", "<fifo>", {atUpstream}, 0, "nimbrel-server.conf: cannot be read",
        plain);
    row("bad AwcBase", "[General]\nAwcBase=ftp://example.org\n", {}, 2,
        "nimbrel-server.conf: AwcBase wants an http or https URL, not ftp://example.org");
    row("bad NwsBase", "[General]\nNwsBase=api.weather.test\n", {}, 2,
        "nimbrel-server.conf: NwsBase wants");
    row("CaFile missing, beside the file", "[General]\nCaFile=ca.pem\n", {}, 2,
        "nimbrel-server.conf: CaFile: cannot read");
    row("ImageSources missing, beside the file", "[General]\nImageSources=sources.conf\n", {}, 2,
        "nimbrel-server.conf: ImageSources: cannot read");
}

// With --live, the options not given come from the gateway's own settings file; a file that
// cannot be used is named in one line and left out, a bad value in it is refused.
void TestServerProcess::settingsFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, agent);
    TestUpstream upstream;
    QVERIFY(upstream.start());
    const QString root = upstream.url().toString();
    const QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString folder = config.filePath(QStringLiteral("nimbrel"));
    const QString path = folder + QStringLiteral("/nimbrel-server.conf");
    QVERIFY(QDir().mkpath(folder));
    if (file == "<folder>")
        QVERIFY(QDir().mkpath(path));
    else if (file == "<fifo>")
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else if (!file.isNull())
        QVERIFY(writeFileBytes(path, QByteArray(file).replace("%U", root.toUtf8())));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%U"), root);

    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    p.setProcessEnvironment(environment);
    p.start(ServerProcess::binary(),
            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("--live"), QStringLiteral("--cache"),
                        config.filePath(QStringLiteral("cache"))} +
                arguments);
    QVERIFY(p.waitForStarted(10000));
    if (exitCode != 0) {
        const bool ended = p.waitForFinished(10000);
        if (!ended)
            p.kill();
        QVERIFY(ended);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(err.contains(said), err.constData());
        return;
    }
    QByteArray out;
    const quint16 listening = ServerProcess::listeningPort(p, &out);
    QVERIFY2(listening != 0, out.constData());
    QTcpSocket client;
    client.connectToHost(QHostAddress(QHostAddress::LocalHost), listening);
    client.write("GET /iwin/MA/hourly.html\r\n\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(!upstream.requests.isEmpty(), 20000);
    QCOMPARE(upstream.requests.constFirst().headers.value("user-agent"), agent);
    p.kill();
    p.waitForFinished();
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains(said), err.constData());
    // Said once: a file that cannot be used does not fill the log.
    if (!said.isEmpty())
        QCOMPARE(err.count(said), 1);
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
    QCOMPARE(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size), 0);
    const quint16 port = ntohs(address.sin_port);

    // The shell keeps its process id through exec, which is how LISTEN_PID can name it.
    QProcess p;
    p.setChildProcessModifier([fd] {
        if (fd == 3)
            ::fcntl(fd, F_SETFD, 0);
        else
            ::dup2(fd, 3);
    });
    const QString exports =
        pid == u"self" ? QStringLiteral("LISTEN_PID=$$") : QStringLiteral("LISTEN_PID=") + pid;
    p.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("export %1 LISTEN_FDS=%2; exec \"$0\" \"$@\"").arg(exports, fds),
             ServerProcess::binary(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
             QStringLiteral("--time"), kTime.toString(Qt::ISODate)});
    QVERIFY(p.waitForStarted(10000));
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
    QVERIFY(!QFileInfo::exists(cache));
}

void TestServerProcess::endlessRequestLine()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    const QByteArray chunk(64 * 1024, 'A');
    QByteArray reply;
    // Keeps sending until the server gives up on the line and drops the connection.
    for (int i = 0; i < 64 && s->state() == QAbstractSocket::ConnectedState; ++i) {
        s->write(chunk);
        s->waitForBytesWritten(1000);
        if (s->isOpen())
            reply += s->readAll();
    }
    QVERIFY(waitForClose(*s, reply, 20000));
    QVERIFY(reply.isEmpty() || reply == "Request line too long.\r\n");
    QVERIFY(m_server.running());
    QCOMPARE(fetch(m_server.port(), "GET /iwin/MA/state.html\r\n\r\n"), statePage("MA", kTime));
}

// A header block that never ends is refused once it passes its limit, with a full answer.
void TestServerProcess::endlessHeaders()
{
    QByteArray request = "GET /iwin/MA/hourly.html HTTP/1.0\r\n";
    while (request.size() <= 70 * 1024)
        request += "X-Filler: " + QByteArray(100, 'x') + "\r\n";
    const QByteArray reply = fetch(m_server.port(), request);
    QVERIFY(reply.startsWith("HTTP/1.0 431 Request Header Fields Too Large\r\n"));
    const QByteArray body = bodyOf(reply);
    QCOMPARE(body, QByteArray("Request headers too large."));
    QVERIFY(reply.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
    QVERIFY(reply.contains("\r\nDate: Tue, 16 Jan 2024 09:00:00 GMT\r\n"));
    QVERIFY(m_server.running());
}

void TestServerProcess::silentClient()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_hasty.port());
    QVERIFY(s);
    // The server drops it once the request time (400 ms here) has passed.
    QByteArray received;
    QVERIFY(waitForClose(*s, received, 15000));
    QCOMPARE(received, QByteArray());
}

void TestServerProcess::lineWithoutEnd()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_hasty.port());
    QVERIFY(s);
    s->write("GET /iwin/MA/hourly.html");
    QByteArray received;
    QVERIFY(waitForClose(*s, received, 15000));
    QCOMPARE(received, QByteArray());
}

void TestServerProcess::binaryGarbage()
{
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk += char((i * 7919) % 256 == '\n' ? 0 : (i * 7919) % 256);
    QCOMPARE(fetch(m_server.port(), junk + "\n"), QByteArray("Bad request.\r\n"));
    QVERIFY(m_server.running());
}

// A client that shuts down its sending side once the request is out still gets the answer.
void TestServerProcess::halfClosedClient()
{
    std::unique_ptr<QTcpSocket> s = connectTo(m_server.port());
    QVERIFY(s);
    s->write("GET /iwin/MA/hourly.html\r\n");
    QVERIFY(s->waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
    QCOMPARE(readToClose(*s), hourlyPage("MA", kTime));
}

void TestServerProcess::hundredClients()
{
    const QStringList regions = hourlyRegions();
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(connectTo(m_server.port()));
        QVERIFY(clients.back());
    }
    for (int i = 0; i < 100; ++i)
        clients[i]->write("GET /iwin/" + regions.at(i % regions.size()).toLatin1() +
                          "/hourly.html\r\n\r\n");
    std::vector<QByteArray> replies(100);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool allClosed = true;
            for (int i = 0; i < 100; ++i) {
                replies[i] += clients[i]->readAll();
                allClosed = allClosed && clients[i]->state() != QAbstractSocket::ConnectedState;
            }
            return allClosed;
        }(),
        60000);
    for (int i = 0; i < 100; ++i) {
        replies[i] += clients[i]->readAll();
        QCOMPARE(replies[i], hourlyPage(regions.at(i % regions.size()), kTime));
    }
}

void TestServerProcess::idleClientsDoNotBlockOthers()
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 100; ++i) {
        idle.push_back(connectTo(m_server.port()));
        QVERIFY(idle.back());
        idle.back()->write("GET /iwin/MA/hour");
        idle.back()->flush();
    }
    QCOMPARE(fetch(m_server.port(), "GET /iwin/OK/allwarnings.html\r\n\r\n"),
             warningsPage("OK", kTime));
    for (const auto &s : idle)
        QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
}

void TestServerProcess::rootFolder()
{
    const QString root = m_tmp.filePath(QStringLiteral("root"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/iwin/MA")));
    QVERIFY(QDir().mkpath(m_tmp.filePath(QStringLiteral("outside"))));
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
    for (const QByteArray &escape :
         {QByteArray("/../outside/secret.txt"), QByteArray("/link/secret.txt"),
          QByteArray("/%2e%2e/outside/secret.txt"), QByteArray("//etc/passwd"),
          QByteArray("/iwin/../../outside/secret.txt")}) {
        const QByteArray reply = fetch(server.port(), "GET " + escape + "\r\n\r\n");
        QVERIFY2(reply.startsWith("Not found: "), escape);
        QVERIFY(fetch(server.port(), "GET " + escape + " HTTP/1.0\r\n\r\n")
                    .startsWith("HTTP/1.0 404 "));
    }
    QVERIFY(fetch(server.port(), "GET /iwin/CO/allwarnings.html\r\n\r\n").startsWith("Not found"));
}

// Clients that ask for a large file and never read make the server hold no more than a small
// piece of it for each of them.
void TestServerProcess::clientsThatNeverRead()
{
    constexpr int kClients = 100;
    constexpr qint64 kFileBytes = 16 * 1024 * 1024;
    const QString root = m_tmp.filePath(QStringLiteral("large"));
    QVERIFY(QDir().mkpath(root));
    QByteArray bytes(kFileBytes, '\0');
    for (qint64 i = 0; i < kFileBytes; ++i)
        bytes[i] = char((i * 7919) >> 8);
    QVERIFY(writeFileBytes(root + QStringLiteral("/large.bin"), bytes));

    // Under AddressSanitizer, freed memory stays resident in its quarantine (256 MB by
    // default); what is measured here is what the server holds.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=1");
    ServerProcess server;
    const bool started = server.start({QStringLiteral("--root"), root});
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY(started);
    // One whole transfer first, so that what any transfer leaves behind is in the baseline.
    QCOMPARE(fetch(server.port(), "GET /large.bin\r\n\r\n").size(), kFileBytes);
    const qint64 before = residentKiB(server.pid());
    QVERIFY(before > 0);

    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(connectTo(server.port()));
        QVERIFY(clients.back());
        // Qt stops taking data from the kernel once this much waits unread.
        clients.back()->setReadBufferSize(1024);
        clients.back()->write("GET /large.bin\r\n\r\n");
    }
    // Every client has its answer started, so the server has taken on every request.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(clients.begin(), clients.end(),
                                         [](const auto &c) { return c->bytesAvailable() > 0; }),
                             60000);
    const qint64 after = residentKiB(server.pid());
    qInfo("server resident memory: %lld KiB before, %lld KiB with %d clients that do not read",
          before, after, kClients);
    QVERIFY2(after - before < 64 * 1024, qPrintable(QString::number(after - before)));
    QCOMPARE(fetch(server.port(), "GET /large.bin\r\n\r\n").size(), kFileBytes);
}

void TestServerProcess::clientsOnAStalledUpstream_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("state forecast")
        << "GET /iwin/" + forecastRegions().constFirst().toLatin1() + "/state.html\r\n\r\n";
    QTest::newRow("hourly") << "GET /iwin/" + hourlyRegions().constFirst().toLatin1() +
                                   "/hourly.html\r\n\r\n";
}

// While the weather services do not answer: clients that ask for a page and hang up at once
// leave nothing behind that grows with their number, and a thousand that wait (as many as the
// server takes) do not keep a cached warnings page from being answered. What the server holds,
// and how long the page took, are said for comparison; the time is not asserted.
void TestServerProcess::clientsOnAStalledUpstream()
{
    QFETCH(QByteArray, request);
    const int hangUps = qEnvironmentVariableIsSet("NIMBREL_HANG_UPS")
                            ? qEnvironmentVariableIntValue("NIMBREL_HANG_UPS")
                            : 2000;
    constexpr int kWaiting = 1000;
    TestUpstream upstream;
    upstream.serve("/alerts/active?area=CO",
                   TestUpstream::Response{200, R"({"type": "FeatureCollection", "features": []})"});
    upstream.serveOthers([](const TestUpstream::Request &) {
        TestUpstream::Response stalled;
        stalled.fault = TestUpstream::Response::Fault::Silent;
        return stalled;
    });
    QVERIFY(upstream.start());
    const QString base = upstream.url().toString();
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + ":quarantine_size_mb=1");
    ServerProcess server;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString log = m_tmp.filePath(QStringLiteral("stalled-%1.log").arg(tag));
    const bool started = server.start(
        {QStringLiteral("--live"), QStringLiteral("--awc-base"), base, QStringLiteral("--nws-base"),
         base, QStringLiteral("--cache"), m_tmp.filePath(QStringLiteral("stalled-cache-") + tag),
         QStringLiteral("--log"), log});
    qputenv("ASAN_OPTIONS", sanitizerOptions);
    QVERIFY(started);
    // The test's upstream is on this thread too, and must take the gateway's requests.
    const auto fetchHere = [&](const QByteArray &request) {
        std::unique_ptr<QTcpSocket> s = connectTo(server.port());
        if (!s)
            return QByteArray();
        s->write(request);
        QByteArray received;
        const bool closed = QTest::qWaitFor(
            [&] {
                received += s->readAll();
                return s->state() != QAbstractSocket::ConnectedState;
            },
            kAnswerMs);
        return closed ? received + s->readAll() : QByteArray();
    };
    const QByteArray warnings = "GET /iwin/CO/allwarnings.html\r\n\r\n";
    const QByteArray none = fetchHere(warnings);
    QVERIFY2(none.contains("not currently available"), none.constData());

    const auto hangUp = [&] {
        std::unique_ptr<QTcpSocket> s = connectTo(server.port());
        if (!s)
            return false;
        s->write(request);
        const bool written = s->waitForBytesWritten(5000);
        s->abort();
        QCoreApplication::processEvents();
        return written;
    };
    for (int i = 0; i < 100; ++i)
        QVERIFY(hangUp());
    QTest::qWait(500);
    const qint64 before = residentKiB(server.pid());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < hangUps; ++i)
        QVERIFY(hangUp());
    const qint64 elapsed = clock.elapsed();
    const qint64 after = residentKiB(server.pid());
    QTest::qWait(2000);
    const qint64 later = residentKiB(server.pid());
    qInfo(
        "%d clients that hung up in %lld ms: server resident memory %lld KiB before, %lld KiB "
        "after, %lld KiB 2 s later",
        hangUps, elapsed, before, after, later);
    // Every one was taken on.
    QFile lines(log);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    QCOMPARE(lines.readAll().count(request.trimmed()), 100 + hangUps + 0);
    // About 7 KB each when every one was held until the upstream answered; what the sanitizers
    // keep for themselves is a few MB.
    QVERIFY2(later - before < 2 * hangUps, qPrintable(QString::number(later - before)));

    std::vector<std::unique_ptr<QTcpSocket>> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(connectTo(server.port()));
        QVERIFY(waiting.back());
        waiting.back()->write(request);
        QVERIFY(waiting.back()->waitForBytesWritten(5000));
        QCoreApplication::processEvents();
    }
    QTest::qWait(500);
    const qint64 withWaiting = residentKiB(server.pid());
    clock.restart();
    // The cached page, but for its time of day, which may have moved on a minute meanwhile.
    const QByteArray again = fetchHere(warnings);
    QCOMPARE(again.left(again.indexOf(" as of ")), none.left(none.indexOf(" as of ")));
    QVERIFY(again.contains(" as of "));
    qInfo(
        "with %d clients waiting (server resident memory %lld KiB), the cached warnings page "
        "came in %lld ms",
        kWaiting, withWaiting, clock.elapsed());
    QVERIFY(server.running());
}

QTEST_GUILESS_MAIN(TestServerProcess)
#include "tst_serverprocess.moc"
