// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <memory>

#include <signal.h>
#include <sys/stat.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "base/eventwait.h"
#include "net/gatewaystarter.h"
#include "stderrcapture.h"

namespace {

// Stand-ins for nimbrel-server: each notes its arguments in "started" beside itself and then
// behaves as the body says. Its arguments are --live --listen ADDR --cache DIR.
const char kListens[] = "echo \"listening on $3\"\nexec sleep 60\n";
// Stays alive without printing the line that says it listens. The exec puts sleep in the place of
// the shell under the same process id, so ending that process leaves no sleep behind.
const char kSilent[] = "exec sleep 60\n";
// The status 3 comes back in the expected message of the row that uses this body.
const char kExits[] = "exit 3\n";

// Signal 0 delivers nothing and just tests the process id. A failure other than ESRCH, such as a
// missing permission, still means that the process exists. A child that has ended but was not yet
// waited for counts as existing too.
bool processExists(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

// Runs GatewayStarter against shell scripts that take the place of the real gateway. The tests
// judge it by its result, by the text on standard error, and by the "started" file in which the
// scripts note their runs.
class tst_GatewayStarter : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and before every data row, so no row sees the
    // files or the port of another.
    void init();
    void startsWhenNothingAnswers();
    void onlyForTheLocalDefault_data();
    void onlyForTheLocalDefault();
    void notWhenSomethingAnswers();
    void notWhenNotInstalled();
    void failureSaidOnce_data();
    void failureSaidOnce();
    void endSaidOnce();
    void defaultsAsTheUnit();

private:
    // A fake gateway of this body in a fresh folder, set on starter with a free port.
    QString fakeGateway(GatewayStarter &starter, const QByteArray &body,
                        const char *interpreter = "/bin/sh");
    // The argument lines of the runs so far, oldest first.
    QStringList starts() const;

    // A pointer, so that init can replace the folder; the old one is deleted with its contents.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Was free when init looked, but nothing reserves it afterwards.
    quint16 m_port = 0;
};

void tst_GatewayStarter::init()
{
    setProgramEnding(false);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Port 0 lets the system choose a free port. The probe closes when init returns, which leaves
    // the port without a listener for the test.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_port = probe.serverPort();
}

// Writes the script, makes it executable and points the starter at it. Returns the path of the
// script, or an empty string if the file could not be opened, in which case the starter is left as
// it was.
QString tst_GatewayStarter::fakeGateway(GatewayStarter &starter, const QByteArray &body,
                                        const char *interpreter)
{
    const QString path = m_dir->filePath(QStringLiteral("nimbrel-server"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // "$*" joins the arguments with spaces, so one run adds one line. The line is written before
    // the body runs, so it is there by the time the script says it listens.
    file.write(QByteArray("#!") + interpreter + "\necho \"$*\" >> \"$(dirname \"$0\")/started\"\n" +
               body);
    // Writes out the buffered text. Linux also refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    starter.setProgram(path);
    starter.setPort(m_port);
    // Neither this folder nor its parent exists yet, so creating both is left to the starter.
    starter.setCacheFolder(m_dir->filePath(QStringLiteral("cache/nimbrel-server")));
    return path;
}

// A missing file gives an empty list, which means that no script ran.
QStringList tst_GatewayStarter::starts() const
{
    QFile file(m_dir->filePath(QStringLiteral("started")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// One child with the unit's arguments and a private cache folder, said in one line, started
// once however often asked, and gone with the starter.
void tst_GatewayStarter::startsWhenNothingAnswers()
{
    // Declared outside the block so that it can still be checked after the starter is destroyed.
    qint64 pid = 0;
    const QString cache = m_dir->filePath(QStringLiteral("cache/nimbrel-server"));
    const QString listen = QStringLiteral("127.0.0.1:%1").arg(m_port);
    const QString arguments =
        QStringLiteral("--live --listen ") + listen + QStringLiteral(" --cache ") + cache;
    QString program;
    {
        GatewayStarter starter;
        program = fakeGateway(starter, kListens);
        StandardErrorCapture err;
        QCOMPARE(
            starter.startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), m_port),
            GatewayStarter::Started);
        // Asking again while the child runs gives the same answer. The exact comparisons below
        // show that it added neither a second line nor a second run.
        QCOMPARE(
            starter.startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), m_port),
            GatewayStarter::Started);
        QCOMPARE(QString::fromLocal8Bit(err.readAll()),
                 QStringLiteral("nimbrel: started the weather gateway: ") + program + u' ' +
                     arguments + u'\n');
        QCOMPARE(starts(), QStringList{arguments});
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(cache).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        // The mask drops the file type bits. What remains must give access to the owner alone.
        QCOMPARE(st.st_mode & 0777, 0700u);
        pid = starter.processId();
        QVERIFY(pid > 0);
        QVERIFY(processExists(pid));
    }
    // The destructor must have ended the child and also waited for it, since an unreaped child
    // would still be found.
    QVERIFY(!processExists(pid));
}

void tst_GatewayStarter::onlyForTheLocalDefault_data()
{
    QTest::addColumn<QString>("reportHost");
    QTest::addColumn<QString>("imageHost");
    // Added to the port at run time, because init picks a new port for each row.
    QTest::addColumn<int>("portOffset");
    QTest::addColumn<bool>("started");
    QTest::newRow("127.0.0.1") << "127.0.0.1"
                               << "127.0.0.1" << 0 << true;
    // The differing capitals show that the host name is compared without regard to case.
    QTest::newRow("localhost") << "localhost"
                               << "LocalHost" << 0 << true;
    QTest::newRow("another report host") << "weather.example.test"
                                         << "127.0.0.1" << 0 << false;
    QTest::newRow("another image host") << "127.0.0.1"
                                        << "images.example.test" << 0 << false;
    // This is a loopback address as well, yet it does not count as the local default.
    QTest::newRow("another local address") << "127.0.0.2"
                                           << "127.0.0.2" << 0 << false;
    QTest::newRow("another port") << "127.0.0.1"
                                  << "127.0.0.1" << 1 << false;
}

void tst_GatewayStarter::onlyForTheLocalDefault()
{
    QFETCH(QString, reportHost);
    QFETCH(QString, imageHost);
    QFETCH(int, portOffset);
    QFETCH(bool, started);
    GatewayStarter starter;
    fakeGateway(starter, kListens);
    StandardErrorCapture err;
    // The starter was given m_port, so an offset of 1 asks for a port that is not its own.
    QCOMPARE(starter.startIfNeeded(reportHost, imageHost, quint16(m_port + portOffset)),
             started ? GatewayStarter::Started : GatewayStarter::OtherServer);
    const QByteArray said = err.readAll();
    QCOMPARE(starts().size(), started ? 1 : 0);
    // The line said on a start is checked in startsWhenNothingAnswers.
    if (!started)
        QCOMPARE(said, QByteArray());
}

// Another program's server or a gateway that a service manager started already.
void tst_GatewayStarter::notWhenSomethingAnswers()
{
    QTcpServer other;
    // The system completes connections to a listening socket by itself, so nothing here has to
    // accept them.
    QVERIFY(other.listen(QHostAddress::LocalHost, m_port));
    GatewayStarter starter;
    fakeGateway(starter, kListens);
    StandardErrorCapture err;
    QCOMPARE(
        starter.startIfNeeded(QStringLiteral("localhost"), QStringLiteral("localhost"), m_port),
        GatewayStarter::Answering);
    QCOMPARE(err.readAll(), QByteArray());
    QVERIFY(starts().isEmpty());
}

// A file that cannot be run, or none: the normal failure path says what is missing.
void tst_GatewayStarter::notWhenNotInstalled()
{
    GatewayStarter absent;
    fakeGateway(absent, kListens);
    // Replaces the path that fakeGateway has just set with one where no file exists.
    absent.setProgram(m_dir->filePath(QStringLiteral("absent")));
    GatewayStarter notExecutable;
    // Both calls write the same path, so there is one script, and taking away its execute
    // permission affects no other starter here.
    const QString program = fakeGateway(notExecutable, kListens);
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner));
    StandardErrorCapture err;
    for (GatewayStarter *starter : {&notExecutable, &absent})
        QCOMPARE(starter->startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"),
                                        m_port),
                 GatewayStarter::NotInstalled);
    // Neither case may say anything, unlike the failures of a gateway that is installed.
    QCOMPARE(err.readAll(), QByteArray());
    QVERIFY(starts().isEmpty());
}

void tst_GatewayStarter::failureSaidOnce_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("interpreter");
    QTest::addColumn<QString>("said");
    // The script is executable, so it passes as installed, but its interpreter does not exist and
    // the start itself fails. The expected text stops before the reason, which comes from the
    // system.
    QTest::newRow("cannot be run") << QByteArray(kListens) << QByteArray("/nonexistent/sh")
                                   << "could not start the weather gateway %1: ";
    QTest::newRow("ends before it listens")
        << QByteArray(kExits) << QByteArray("/bin/sh")
        << "the weather gateway %1 ended before it listened (exit status 3)\n";
    // The 0.3 s is the wait of 300 ms that the test function sets.
    QTest::newRow("never listens") << QByteArray(kSilent) << QByteArray("/bin/sh")
                                   << "the weather gateway %1 did not listen within 0.3 s; "
                                      "ended it\n";
}

// One line on standard error, nothing left running, and no second try.
void tst_GatewayStarter::failureSaidOnce()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, interpreter);
    QFETCH(QString, said);
    GatewayStarter starter;
    const QString program = fakeGateway(starter, body, interpreter.constData());
    starter.setStartWait(300);
    StandardErrorCapture err;
    QCOMPARE(
        starter.startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), m_port),
        GatewayStarter::Failed);
    // The failure is remembered: the second call gives the same result, and the count of line ends
    // below shows that it stayed silent.
    QCOMPARE(
        starter.startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), m_port),
        GatewayStarter::Failed);
    // Zero means that there is no child, so one that did not listen in time has been ended.
    QCOMPARE(starter.processId(), 0);
    const QString text = QString::fromLocal8Bit(err.readAll());
    QVERIFY2(text.startsWith(QStringLiteral("nimbrel: ") + said.arg(program)), qPrintable(text));
    QCOMPARE(text.count(u'\n'), 1);
    // With the missing interpreter the script never runs and the list is empty; otherwise one run
    // is the most allowed.
    QVERIFY(starts().size() <= 1);
}

// A gateway that ends on its own later is said once and not started again.
void tst_GatewayStarter::endSaidOnce()
{
    GatewayStarter starter;
    const QString program = fakeGateway(starter, kListens);
    StandardErrorCapture err;
    QCOMPARE(
        starter.startIfNeeded(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), m_port),
        GatewayStarter::Started);
    const qint64 pid = starter.processId();
    QVERIFY(pid > 0);
    // SIGKILL cannot be caught, so the child surely ends by a signal, as the expected message
    // says.
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // The starter learns of the end later, through the event loop, which this macro keeps running
    // while it waits.
    QTRY_COMPARE(starter.processId(), 0);
    const QStringList lines =
        QString::fromLocal8Bit(err.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // The first line is the one about the start. The size is checked before at(1) reads the
    // second.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(
        lines.at(1),
        QStringLiteral("nimbrel: the weather gateway %1 ended (killed by a signal)").arg(program));
    QCOMPARE(starts().size(), 1);
}

// Without injection: the port and cache folder the installed user unit gives the gateway.
void tst_GatewayStarter::defaultsAsTheUnit()
{
    // The run needs this variable set, as the expected cache path is built from it.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    QVERIFY(!cacheHome.isEmpty());
    const GatewayStarter starter;
    // Reading the arguments starts nothing, so the fixed port need not be free.
    QCOMPARE(starter.arguments(), QStringList({"--live", "--listen", "127.0.0.1:8473", "--cache",
                                               cacheHome + QStringLiteral("/nimbrel-server")}));
}

QTEST_GUILESS_MAIN(tst_GatewayStarter)
#include "tst_gatewaystarter.moc"
