// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "filebytes.h"
#include "serverprocess.h"
#include "testupstream.h"

class TestServerGateway : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void liveOptions_data();
    void liveOptions();
    void liveStarts_data();
    void liveStarts();
    void liveImages();
    void settingsFile_data();
    void settingsFile();
    void unknownOption_data();
    void unknownOption();
    void journal_data();
    void journal();

private:
    QTemporaryDir m_tmp;
};

void TestServerGateway::initTestCase()
{
    QVERIFY(QFileInfo(ServerProcess::binary()).isExecutable());
    QVERIFY(m_tmp.isValid());
    // The servers started here never read the settings of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_tmp.filePath(QStringLiteral("config"))));
}

void TestServerGateway::liveOptions_data()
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
void TestServerGateway::liveOptions()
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

void TestServerGateway::liveStarts_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("noted");
    QTest::newRow("no contact") << QString() << true;
    QTest::newRow("contact") << QStringLiteral("ops@example.org") << false;
}

// --live serves, making its cache folder; without --contact it says that the NWS may refuse.
void TestServerGateway::liveStarts()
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
void TestServerGateway::liveImages()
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
        const bool closed = QTest::qWaitFor(
            [&] {
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            kAnswerMs);
        // An answer still coming in at the limit is not taken for a whole one.
        return closed ? reply : QByteArray("not closed: ") + reply;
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

void TestServerGateway::settingsFile_data()
{
    QTest::addColumn<QByteArray>("file");  // null: none; "<folder>", "<fifo>": one in its place
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");     // 0: serves, asking the upstream with agent
    QTest::addColumn<QByteArray>("said");  // on standard error
    QTest::addColumn<QByteArray>("agent");
    // In file and arguments, %U stands for the test upstream's root.
    const QByteArray plain = "nimbrel-server/" NIMBREL_VERSION;
    // Without a contact of its own the gateway names the project's homepage, never none.
    const QByteArray builtIn = plain + " (https://github.com/nimbrel/nimbrel)";
    const QString atUpstream = QStringLiteral("--awc-base=%U");
    const auto row = [](const char *name, const QByteArray &file, const QStringList &arguments,
                        int exitCode, const QByteArray &said, const QByteArray &agent = {}) {
        QTest::newRow(name) << file << arguments << exitCode << said << agent;
    };
    row("no file", QByteArray(), {atUpstream}, 0, "no --contact given", builtIn);
    row("contact", "[General]\nAwcBase=%U\nContact=ops@example.org\n", {}, 0, "",
        plain + " (ops@example.org)");
    row("contact with commas", "[General]\nAwcBase=%U\nContact=Ops desk, ops@example.org\n", {}, 0,
        "", plain + " (Ops desk, ops@example.org)");
    row("command line first", "[General]\nAwcBase=http://127.0.0.1:9\nContact=file@example.org\n",
        {atUpstream, QStringLiteral("--contact=cli@example.org")}, 0, "",
        plain + " (cli@example.org)");
    row("empty contact", "[General]\nAwcBase=%U\nContact=\n", {}, 0, "no --contact given", builtIn);
    row("broken", "[General\nContact=ops@example.org\n", {atUpstream}, 0,
        "nimbrel-server.conf: is not a settings file", builtIn);
    row("unreadable", "<folder>", {atUpstream}, 0, "nimbrel-server.conf: cannot be read", builtIn);
    row("a FIFO, never waited on", "<fifo>", {atUpstream}, 0, "nimbrel-server.conf: cannot be read",
        builtIn);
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
void TestServerGateway::settingsFile()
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

void TestServerGateway::unknownOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("long") << QStringList{QStringLiteral("--bogus")}
                          << QByteArray(
                                 "nimbrel-server: unknown option '--bogus' (see "
                                 "nimbrel-server --help)\n");
    QTest::newRow("among good ones")
        << QStringList{QStringLiteral("--live"), QStringLiteral("--bogus=1")}
        << QByteArray("nimbrel-server: unknown option '--bogus' (see nimbrel-server --help)\n");
    QTest::newRow("short") << QStringList{QStringLiteral("-x")}
                           << QByteArray(
                                  "nimbrel-server: unknown option '-x' (see "
                                  "nimbrel-server --help)\n");
    QTest::newRow("no value") << QStringList{QStringLiteral("--log")}
                              << QByteArray(
                                     "nimbrel-server: missing value after '--log' (see "
                                     "nimbrel-server --help)\n");
}

// A wrong option is refused in the client's words, with the status of any other wrong value.
void TestServerGateway::unknownOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    QProcess p;
    p.start(ServerProcess::binary(), arguments);
    QVERIFY(p.waitForStarted(10000));
    const bool ended = p.waitForFinished(10000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    QVERIFY(ended);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    // A line of its own, whatever Qt says of the session before.
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.endsWith(said) && ('\n' + err).contains('\n' + said), err.constData());
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
}

void TestServerGateway::journal_data()
{
    QTest::addColumn<bool>("logged");  // with --log
    QTest::newRow("without a log") << false;
    QTest::newRow("with a log") << true;
}

// The gateway's failures reach the journal: one line on standard error for each change of
// state, however often clients ask meanwhile, with its time where there is a log (in the log
// too, among the request lines).
void TestServerGateway::journal()
{
    QFETCH(bool, logged);
    TestUpstream upstream;
    upstream.serveOthers([](const TestUpstream::Request &) {
        return TestUpstream::Response{429, R"({"title": "Too Many Requests", "status": 429})"};
    });
    QVERIFY(upstream.start());
    const QString base = upstream.url().toString();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    const QString log = m_tmp.filePath(QStringLiteral("journal-%1.log").arg(tag));
    QStringList arguments{QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--live"),
                          QStringLiteral("--awc-base"),
                          base,
                          QStringLiteral("--nws-base"),
                          base,
                          QStringLiteral("--contact"),
                          QStringLiteral("ops@example.org"),
                          QStringLiteral("--cache"),
                          m_tmp.filePath(QStringLiteral("journal-cache-") + tag)};
    if (logged)
        arguments << QStringLiteral("--log") << log;
    QProcess p;
    p.start(ServerProcess::binary(), arguments);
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
        const bool closed = QTest::qWaitFor(
            [&] {
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            kAnswerMs);
        return closed ? reply : QByteArray("not closed: ") + reply;
    };
    // A failed hourly page is a failed request to a simple client: nothing.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ask("GET /iwin/MA/hourly.html\r\n\r\n"), QByteArray());
    QCOMPARE(upstream.requests.size(), 1);
    p.kill();
    p.waitForFinished();
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(u'\n');
    const QString stamp =
        logged ? QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ") : QString();
    const QString host = QRegularExpression::escape(base);
    const QStringList expected{
        QStringLiteral("upstream %1 is left alone after a failure \\(answered 429 Status\\): no "
                       "requests to it for 30 s")
            .arg(host),
        QStringLiteral("hourly/MA \\(%1/api/data/metar\\) could not be fetched: answered 429 "
                       "Status; no copy is held")
            .arg(host)};
    QStringList logLines;
    if (logged) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        logLines = QString::fromUtf8(file.readAll()).split(u'\n');
    }
    for (const QString &line : expected) {
        const QRegularExpression onError(u'^' + QStringLiteral("nimbrel-server: ") + stamp + line +
                                         u'$');
        QVERIFY2(lines.filter(onError).size() == 1, qPrintable(lines.join(u'\n')));
        if (logged)
            QVERIFY2(logLines.filter(QRegularExpression(u'^' + stamp + line + u'$')).size() == 1,
                     qPrintable(logLines.join(u'\n')));
    }
    // Nothing else of the gateway's failures: the request lines and the details stay in the log.
    QCOMPARE(lines.filter(QStringLiteral("upstream")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("GET")).size(), 0);
}

QTEST_GUILESS_MAIN(TestServerGateway)
#include "tst_servergateway.moc"
