// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/autostart.h"
#include "prefs/commandline.h"
#include "prefs/runfolder.h"
#include "prefs/settingsfile.h"

namespace {

// What stands in place of nimbrel.conf.
enum FileKind { NoFile, Text, Folder, NoPermission, DanglingLink, Fifo };

QString binaryPath()
{
    return qEnvironmentVariable("NIMBREL_BIN_DIR") + "/src/nimbrel";
}

// Runs the real binary with no display at all, so that whatever reached the GUI's start would
// fail there rather than answer, and with home as HOME and its config folder.
int runBinary(const QStringList &args, const QString &home, QString *out, QString *err)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    p.setProcessEnvironment(env);
    p.start(binaryPath(), args);
    if (!p.waitForFinished(30000))
        return -1;
    *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// An Exec value read back by the desktop entry rules, independently of the writer: the string
// escapes first, then blanks between arguments, double quotes with their backslash escapes, and
// %% for a percent sign.
QStringList execArguments(const QString &value)
{
    QString line;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value.at(i);
        if (c == u'\\' && i + 1 < value.size()) {
            c = value.at(++i);
            c = c == u's'   ? QChar(u' ')
                : c == u'n' ? QChar(u'\n')
                : c == u't' ? QChar(u'\t')
                : c == u'r' ? QChar(u'\r')
                            : c;
        }
        line += c;
    }
    QStringList args;
    QString current;
    bool quoted = false;
    bool open = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            if (c == u'\\' && i + 1 < line.size())
                current += line.at(++i);
            else if (c == u'"')
                quoted = false;
            else
                current += c;
        } else if (c == u' ') {
            if (open)
                args << current.replace("%%", "%");
            current.clear();
            open = false;
            continue;
        } else if (c == u'"') {
            quoted = true;
        } else {
            current += c;
        }
        open = true;
    }
    if (open)
        args << current.replace("%%", "%");
    return args;
}

QString entryValue(const QByteArray &entry, const QString &key)
{
    const QRegularExpression line("^" + key + "=(.*)$", QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(entry)).captured(1);
}

// desktop-file-validate's verdict on an entry, or an empty list when it is not installed.
QStringList validatorComplaints(const QString &path, bool *ran)
{
    *ran = !QStandardPaths::findExecutable("desktop-file-validate").isEmpty();
    if (!*ran)
        return {};
    QProcess p;
    p.start("desktop-file-validate", {path});
    p.waitForFinished(30000);
    const QString text =
        QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    QStringList complaints = text.split('\n', Qt::SkipEmptyParts);
    if (p.exitCode() != 0)
        complaints << QString("exit status %1").arg(p.exitCode());
    return complaints;
}

}  // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void parse_data();
    void parse();
    void binary_data();
    void binary();
    void defaultFolder();
    void settingsFilePath();
    void settingsFile_data();
    void settingsFile();
    void notifySetting_data();
    void notifySetting();
    void autostartRoundTrip();
    void autostartFails_data();
    void autostartFails();
    void autostartExec_data();
    void autostartExec();
    void startFolder_data();
    void startFolder();

private:
    // A home of its own for each test: the real user's config and data folders are never read.
    std::unique_ptr<QTemporaryDir> m_home;
};

void tst_CommandLine::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home->filePath(".config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home->filePath(".local/share").toLocal8Bit());
    QCoreApplication::setApplicationName("nimbrel");
}

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reportHost");
    QTest::addColumn<QString>("imageHost");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("logArguments");
    QTest::newRow("defaults") << QStringList{} << int(CommandLine::Run) << "127.0.0.1"
                              << "127.0.0.1" << 8473 << "" << QStringList{};
    QTest::newRow("all options")
        << QStringList{"--report-host", "r.example", "--image-host=i.example",
                       "--port",        "8080",      "--folder",
                       "/data/dave",    "/D"}
        << int(CommandLine::Run) << "r.example"
        << "i.example" << 8080 << "/data/dave" << QStringList{"/D"};
    // An option's value is not searched for the log switch.
    QTest::newRow("value holding /d")
        << QStringList{"--folder", "/data/dave"} << int(CommandLine::Run) << "127.0.0.1"
        << "127.0.0.1" << 8473 << "/data/dave" << QStringList{};
    QTest::newRow("other arguments kept")
        << QStringList{"/debug", "x"} << int(CommandLine::Run) << "127.0.0.1"
        << "127.0.0.1" << 8473 << "" << QStringList{"/debug", "x"};
    QTest::newRow("unknown option") << QStringList{"--colour"} << int(CommandLine::Error) << ""
                                    << "" << 0 << "" << QStringList{};
    QTest::newRow("missing value") << QStringList{"--port"} << int(CommandLine::Error) << ""
                                   << "" << 0 << "" << QStringList{};
    QTest::newRow("bad port") << QStringList{"--port", "http"} << int(CommandLine::Error) << ""
                              << "" << 0 << "" << QStringList{};
    QTest::newRow("port out of range")
        << QStringList{"--port=70000"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Help) << ""
                          << "" << 0 << "" << QStringList{};
    QTest::newRow("short help") << QStringList{"/D", "-h"} << int(CommandLine::Help) << ""
                                << "" << 0 << "" << QStringList{};
    // Qt's own options are not this program's: refused, never handed on.
    QTest::newRow("qt option") << QStringList{"-platform", "xcb"} << int(CommandLine::Error) << ""
                               << "" << 0 << "" << QStringList{};
    QTest::newRow("qt option, two dashes")
        << QStringList{"--style=fusion"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("unknown short option") << QStringList{"-x"} << int(CommandLine::Error) << ""
                                          << "" << 0 << "" << QStringList{};
    // A dash that starts no option name is an ordinary argument.
    QTest::newRow("dash argument") << QStringList{"-", "-1"} << int(CommandLine::Run) << "127.0.0.1"
                                   << "127.0.0.1" << 8473 << "" << QStringList{"-", "-1"};
    QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Version) << ""
                             << "" << 0 << "" << QStringList{};
    QTest::newRow("user folder") << QStringList{"--user-folder", "/D"} << int(CommandLine::Run)
                                 << "127.0.0.1"
                                 << "127.0.0.1" << 8473 << "" << QStringList{"/D"};
    QTest::newRow("user folder with a value")
        << QStringList{"--user-folder=/tmp"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("autostart on") << QStringList{"--autostart", "on"} << int(CommandLine::Autostart)
                                  << ""
                                  << "" << 0 << "" << QStringList{};
    QTest::newRow("autostart off")
        << QStringList{"--autostart=off"} << int(CommandLine::Autostart) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("autostart, bad value")
        << QStringList{"--autostart", "yes"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("autostart, no value")
        << QStringList{"--autostart"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    // The entry would not carry them, so they are refused rather than dropped.
    QTest::newRow("autostart with other options")
        << QStringList{"--autostart", "on", "--port", "8080"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
}

void tst_CommandLine::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, outcome);
    const CommandLine c = parseCommandLine(args);
    QCOMPARE(int(c.outcome), outcome);
    if (outcome == CommandLine::Error) {
        QVERIFY(c.message.startsWith("nimbrel: "));
        QVERIFY(!c.message.contains('\n'));
        QVERIFY2(c.message.endsWith(" (see nimbrel --help)"), qPrintable(c.message));
        QVERIFY(c.message.contains(args.first().section('=', 0, 0)) || c.message.contains("http"));
        return;
    }
    if (outcome != CommandLine::Run)
        return;
    QFETCH(QString, reportHost);
    QFETCH(QString, imageHost);
    QFETCH(int, port);
    QFETCH(QString, folder);
    QFETCH(QStringList, logArguments);
    QCOMPARE(c.reportHost, reportHost);
    QCOMPARE(c.imageHost, imageHost);
    QCOMPARE(int(c.port), port);
    QCOMPARE(c.folder, folder);
    QCOMPARE(c.logArguments, logArguments);
}

void tst_CommandLine::binary_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("conf");  // nimbrel.conf, none when empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // CONF stands for the settings file's path
    QTest::newRow("version") << QStringList{"--version"} << QByteArray() << 0 << "Nimbrel 1.1\n"
                             << "";
    QTest::newRow("bad option") << QStringList{"--nonsense"} << QByteArray() << 2 << ""
                                << "nimbrel: unknown option '--nonsense' (see nimbrel --help)\n";
    QTest::newRow("bad value")
        << QStringList{"--port", "x"} << QByteArray() << 2 << ""
        << "nimbrel: bad value 'x' for option '--port' (see nimbrel --help)\n";
    // Answered before any display is looked for, as --help is.
    QTest::newRow("short help") << QStringList{"-h"} << QByteArray() << 0
                                << "Usage: nimbrel [options] [/D]\n"
                                << "";
    QTest::newRow("qt option") << QStringList{"-platform", "nonesuch"} << QByteArray() << 2 << ""
                               << "nimbrel: unknown option '-platform' (see nimbrel --help)\n";
    // A bad value in the settings file stops the program as a bad option does.
    QTest::newRow("bad port in the settings file")
        << QStringList{} << QByteArray("[General]\nPort=http\n") << 2 << ""
        << "nimbrel: bad value 'http' for key 'Port' in CONF (see nimbrel --help)\n";
    QTest::newRow("empty host in the settings file")
        << QStringList{"/D"} << QByteArray("[General]\nImageHost=\n") << 2 << ""
        << "nimbrel: empty value for key 'ImageHost' in CONF (see nimbrel --help)\n";
    // Neither needs the file, so a bad one does not stand in their way.
    QTest::newRow("version beside a bad settings file")
        << QStringList{"--version"} << QByteArray("Port=0\n") << 0 << "Nimbrel 1.1\n"
        << "";
}

void tst_CommandLine::binary()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, conf);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const QString confPath = m_home->filePath(".config/nimbrel/nimbrel.conf");
    if (!conf.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(confPath).path()));
        QFile file(confPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(conf);
    }
    QString stdoutText;
    QString stderrText;
    QCOMPARE(runBinary(args, m_home->path(), &stdoutText, &stderrText), exitCode);
    if (out.startsWith("Usage:"))
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    else
        QCOMPARE(stdoutText, out);
    err.replace("CONF", confPath);
    QVERIFY2(err.isEmpty() ? !stderrText.contains("nimbrel:") : stderrText.endsWith(err),
             qPrintable(stderrText));
}

// The binary's own folder holds the files only as a portable copy, never for an installed program
// that happens to sit in a writable folder.
void tst_CommandLine::defaultFolder()
{
    QTemporaryDir home;
    QTemporaryDir bin;
    QVERIFY(home.isValid() && bin.isValid());
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication::setApplicationName("nimbrel");
    const QString data = home.filePath("nimbrel");

    QCOMPARE(::defaultFolder(bin.path()), data);
    QVERIFY(QDir(data).exists());
    QVERIFY(!QFile::exists(bin.filePath("weather.ini")));

    QFile portable(bin.filePath("weather.ini"));
    QVERIFY(portable.open(QIODevice::WriteOnly));
    portable.close();
    QCOMPARE(::defaultFolder(bin.path()), bin.path());
}

// The per-user config folder, honouring XDG_CONFIG_HOME as every desktop program does.
void tst_CommandLine::settingsFilePath()
{
    QCOMPARE(::settingsFilePath(), m_home->filePath(".config/nimbrel/nimbrel.conf"));
    QCOMPARE(autostartEntryPath(), m_home->filePath(".config/autostart/nimbrel.desktop"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    qputenv("XDG_CONFIG_HOME", elsewhere.path().toLocal8Bit());
    QCOMPARE(::settingsFilePath(), elsewhere.filePath("nimbrel/nimbrel.conf"));
    QCOMPARE(autostartEntryPath(), elsewhere.filePath("autostart/nimbrel.desktop"));
}

// The command line over the file over the defaults; whatever keeps the file from being read
// leaves the defaults with one warning; a bad value stops the program, naming the file and key.
void tst_CommandLine::settingsFile_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reportHost");  // for Run
    QTest::addColumn<QString>("imageHost");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("badKey");  // set: refused, naming this key
    QTest::addColumn<bool>("metric");

    const QByteArray all = "[General]\nReportHost=r.example\nImageHost=i.example\nPort=8080\n";
    const QStringList allArgs{"--report-host", "cr.example", "--image-host=ci.example", "--port",
                              "9090"};
    QTest::newRow("no file") << QStringList{} << int(NoFile) << QByteArray() << "127.0.0.1"
                             << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("no file, every server an option")
        << QStringList{"--report-host", "r.example", "--image-host", "i.example", "--port", "9090"}
        << int(NoFile) << QByteArray() << "r.example"
        << "i.example" << 9090 << false << "" << false;
    QTest::newRow("empty file") << QStringList{} << int(Text) << QByteArray() << "127.0.0.1"
                                << "127.0.0.1" << 8473 << false << "" << false;
    QTest::newRow("file over defaults") << QStringList{} << int(Text) << all << "r.example"
                                        << "i.example" << 8080 << false << "" << false;
    QTest::newRow("command line over file") << allArgs << int(Text) << all << "cr.example"
                                            << "ci.example" << 9090 << false << "" << false;
    QTest::newRow("command line over defaults")
        << allArgs << int(NoFile) << QByteArray() << "cr.example"
        << "ci.example" << 9090 << false << "" << false;
    QTest::newRow("report host alone")
        << QStringList{} << int(Text) << QByteArray("[General]\nReportHost=r.example\n")
        << "r.example"
        << "127.0.0.1" << 8473 << false << "" << false;
    QTest::newRow("image host alone")
        << QStringList{} << int(Text) << QByteArray("[General]\nImageHost=i.example\n")
        << "127.0.0.1"
        << "i.example" << 8473 << false << "" << false;
    QTest::newRow("port alone") << QStringList{} << int(Text)
                                << QByteArray("[General]\nPort=8080\n") << "127.0.0.1"
                                << "127.0.0.1" << 8080 << false << "" << false;
    // Each option takes the place of its own key only.
    QTest::newRow("one option, the rest from the file")
        << QStringList{"--port", "9090"} << int(Text) << all << "r.example"
        << "i.example" << 9090 << false << "" << false;
    QTest::newRow("no section line, blanks and comments")
        << QStringList{} << int(Text)
        << QByteArray("; servers\n  ReportHost = r.example  \r\nPort = 8080\r\n") << "r.example"
        << "127.0.0.1" << 8080 << false << "" << false;
    QTest::newRow("keys of another section or unknown")
        << QStringList{} << int(Text)
        << QByteArray("[General]\nContact=ops@example.org\n[Other]\nPort=1\nReportHost=x\n")
        << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << false;

    QTest::newRow("unreadable: a folder")
        << QStringList{} << int(Folder) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("unreadable: no permission")
        << QStringList{} << int(NoPermission) << all << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("unreadable: a link to nowhere")
        << QStringList{} << int(DanglingLink) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("unreadable: a FIFO, never waited on")
        << QStringList{} << int(Fifo) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // A broken file is not half read: its good lines are left too.
    QTest::newRow("broken: section line not closed")
        << QStringList{} << int(Text) << QByteArray("[General\nPort=8080\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("broken: a line without a key")
        << QStringList{} << int(Text) << QByteArray("[General]\nPort=8080\nReportHost r.example\n")
        << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    QTest::newRow("broken, command line still wins")
        << QStringList{"--port", "9090"} << int(Text) << QByteArray("[General\n") << "127.0.0.1"
        << "127.0.0.1" << 9090 << true << "" << false;

    QTest::newRow("port 0") << QStringList{} << int(Text) << QByteArray("[General]\nPort=0\n") << ""
                            << "" << 0 << false << "Port" << false;
    QTest::newRow("port 65536") << QStringList{} << int(Text)
                                << QByteArray("[General]\nPort=65536\n") << ""
                                << "" << 0 << false << "Port" << false;
    QTest::newRow("port abc") << QStringList{} << int(Text) << QByteArray("[General]\nPort=abc\n")
                              << ""
                              << "" << 0 << false << "Port" << false;
    QTest::newRow("port negative")
        << QStringList{} << int(Text) << QByteArray("[General]\nPort=-80\n") << ""
        << "" << 0 << false << "Port" << false;
    QTest::newRow("port empty") << QStringList{} << int(Text) << QByteArray("[General]\nPort=\n")
                                << ""
                                << "" << 0 << false << "Port" << false;
    QTest::newRow("port list") << QStringList{} << int(Text)
                               << QByteArray("[General]\nPort=80,8080\n") << ""
                               << "" << 0 << false << "Port" << false;
    QTest::newRow("report host empty")
        << QStringList{} << int(Text) << QByteArray("[General]\nReportHost=\nPort=8080\n") << ""
        << "" << 0 << false << "ReportHost" << false;
    QTest::newRow("image host empty, quoted")
        << QStringList{} << int(Text) << QByteArray("[General]\nImageHost=\"\"\n") << ""
        << "" << 0 << false << "ImageHost" << false;
    QTest::newRow("report host with a blank")
        << QStringList{} << int(Text) << QByteArray("[General]\nReportHost=\"a b\"\n") << ""
        << "" << 0 << false << "ReportHost" << false;
    // Checked even where an option takes its place, so the mistake shows at once.
    QTest::newRow("bad port under --port")
        << QStringList{"--port", "9090"} << int(Text) << QByteArray("[General]\nPort=abc\n") << ""
        << "" << 0 << false << "Port" << false;
    QTest::newRow("units metric") << QStringList{} << int(Text)
                                  << QByteArray("[General]\nUnits=metric\n") << "127.0.0.1"
                                  << "127.0.0.1" << 8473 << false << "" << true;
    QTest::newRow("units us, with the servers")
        << QStringList{} << int(Text) << (all + "Units=us\n") << "r.example"
        << "i.example" << 8080 << false << "" << false;
    QTest::newRow("units in capitals")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=METRIC\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << true;
    QTest::newRow("units metric beside command line servers")
        << allArgs << int(Text) << QByteArray("[General]\nUnits=metric\n") << "cr.example"
        << "ci.example" << 9090 << false << "" << true;
    QTest::newRow("units in another section")
        << QStringList{} << int(Text) << QByteArray("[Other]\nUnits=metric\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << false;
    QTest::newRow("units imperial")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=imperial\n") << ""
        << "" << 0 << false << "Units" << false;
    QTest::newRow("units empty") << QStringList{} << int(Text) << QByteArray("[General]\nUnits=\n")
                                 << ""
                                 << "" << 0 << false << "Units" << false;
    QTest::newRow("units list") << QStringList{} << int(Text)
                                << QByteArray("[General]\nUnits=us,metric\n") << ""
                                << "" << 0 << false << "Units" << false;
    QTest::newRow("units with a blank inside")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=\"me tric\"\n") << ""
        << "" << 0 << false << "Units" << false;
    QTest::newRow("notify yes") << QStringList{} << int(Text)
                                << QByteArray("[General]\nNotify=yes\n") << ""
                                << "" << 0 << false << "Notify" << false;
    QTest::newRow("notify 0") << QStringList{} << int(Text) << QByteArray("[General]\nNotify=0\n")
                              << ""
                              << "" << 0 << false << "Notify" << false;
    QTest::newRow("notify empty") << QStringList{} << int(Text)
                                  << QByteArray("[General]\nNotify=\n") << ""
                                  << "" << 0 << false << "Notify" << false;
    QTest::newRow("notify list") << QStringList{} << int(Text)
                                 << QByteArray("[General]\nNotify=true,false\n") << ""
                                 << "" << 0 << false << "Notify" << false;
}

void tst_CommandLine::settingsFile()
{
    QFETCH(QStringList, args);
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, reportHost);
    QFETCH(QString, imageHost);
    QFETCH(int, port);
    QFETCH(bool, warns);
    QFETCH(QString, badKey);
    QFETCH(bool, metric);

    const QString path = ::settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == Text || kind == NoPermission) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        file.close();
        if (kind == NoPermission) {
            if (::geteuid() == 0)
                QSKIP("root reads a file of any mode; the folder row covers root");
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        }
    } else if (kind == Folder) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == Fifo) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == DanglingLink) {
        QVERIFY(QFile::link(m_home->filePath("nowhere.conf"), path));
    }

    const CommandLine parsed = parseCommandLine(args);
    QCOMPARE(int(parsed.outcome), int(CommandLine::Run));
    const CommandLine c = applySettingsFile(parsed, path);
    if (!badKey.isEmpty()) {
        QCOMPARE(int(c.outcome), int(CommandLine::Error));
        QVERIFY2(c.message.startsWith("nimbrel: "), qPrintable(c.message));
        QVERIFY2(c.message.contains(" for key '" + badKey + "' in " + path), qPrintable(c.message));
        QVERIFY(!c.message.contains('\n'));
        return;
    }
    QCOMPARE(int(c.outcome), int(CommandLine::Run));
    QCOMPARE(c.reportHost, reportHost);
    QCOMPARE(c.imageHost, imageHost);
    QCOMPARE(int(c.port), port);
    QCOMPARE(c.units, metric ? Units::Metric : Units::Us);
    if (warns) {
        QVERIFY2(c.warning.startsWith("nimbrel: ") && c.warning.contains(path) &&
                     !c.warning.contains('\n'),
                 qPrintable(c.warning));
    } else {
        QVERIFY2(c.warning.isEmpty(), qPrintable(c.warning));
    }
}

// Notify is on unless the file turns it off; the servers are read beside it as before.
void tst_CommandLine::notifySetting_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<bool>("notify");
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("[General]\nPort=8080\n") << true;
    QTest::newRow("true") << QByteArray("[General]\nNotify=true\n") << true;
    QTest::newRow("false") << QByteArray("[General]\nNotify=false\nPort=8080\n") << false;
    QTest::newRow("any case") << QByteArray("Notify = False\r\n") << false;
    QTest::newRow("another section") << QByteArray("[Other]\nNotify=false\n") << true;
}

void tst_CommandLine::notifySetting()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, notify);
    const QString path = ::settingsFilePath();
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    const CommandLine c = applySettingsFile(parseCommandLine({}), path);
    QCOMPARE(int(c.outcome), int(CommandLine::Run));
    QCOMPARE(c.notify, notify);
    QCOMPARE(int(c.port), content.contains("Port=8080") ? 8080 : 8473);
}

// On writes a valid entry that starts this program in the per-user data folder, atomically and
// again over an old one; off removes it, and is content when there is none.
void tst_CommandLine::autostartRoundTrip()
{
    const QString entry = m_home->filePath(".config/autostart/nimbrel.desktop");
    QString out;
    QString err;
    QCOMPARE(runBinary({"--autostart", "on"}, m_home->path(), &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY2(out.contains(entry), qPrintable(out));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QCOMPARE(entryValue(text, "Type"), QString("Application"));
    QCOMPARE(entryValue(text, "Icon"), QString("nimbrel"));
    // The test binary is not on the search path, so the entry names it in full.
    const QString program = QFileInfo(binaryPath()).canonicalFilePath();
    QCOMPARE(execArguments(entryValue(text, "Exec")), (QStringList{program, "--user-folder"}));
    QCOMPARE(entryValue(text, "TryExec"), program);
    bool ran = false;
    const QStringList complaints = validatorComplaints(entry, &ran);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
    if (!ran)
        qInfo("desktop-file-validate is not installed: the entry's syntax went unchecked");

    QCOMPARE(runBinary({"--autostart=on"}, m_home->path(), &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QCOMPARE(QDir(QFileInfo(entry).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"nimbrel.desktop"});

    QCOMPARE(runBinary({"--autostart", "off"}, m_home->path(), &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(!QFileInfo::exists(entry));
    QCOMPARE(runBinary({"--autostart", "off"}, m_home->path(), &out, &err), 0);
    QVERIFY2(err.isEmpty(), qPrintable(err));
    QVERIFY(!QFileInfo::exists(entry));
    // Nothing of the program's own was made on the way.
    QVERIFY(!QFileInfo::exists(m_home->filePath(".local/share/nimbrel")));
}

// What keeps the entry from being written or removed ends the program with one line naming it.
void tst_CommandLine::autostartFails_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("folderInTheWay");  // else the entry's own path is a folder
    QTest::newRow("on, autostart is a file") << "on" << true;
    QTest::newRow("on, the entry is a folder") << "on" << false;
    QTest::newRow("off, the entry is a folder") << "off" << false;
}

void tst_CommandLine::autostartFails()
{
    QFETCH(QString, setting);
    QFETCH(bool, folderInTheWay);
    const QString entry = m_home->filePath(".config/autostart/nimbrel.desktop");
    if (folderInTheWay) {
        QVERIFY(QDir().mkpath(m_home->filePath(".config")));
        QFile blocker(m_home->filePath(".config/autostart"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(entry));
    }
    QString out;
    QString err;
    QCOMPARE(runBinary({"--autostart", setting}, m_home->path(), &out, &err), 1);
    QVERIFY2(out.isEmpty(), qPrintable(out));
    QVERIFY2(err.startsWith("nimbrel: cannot ") && err.contains(entry) && err.count('\n') == 1,
             qPrintable(err));
}

// A program path with blanks, quotes, dollars, backslashes or percent signs still comes back
// whole from the Exec line, and the entry stays valid.
void tst_CommandLine::autostartExec_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/nimbrel/bin/nimbrel";
    QTest::newRow("blank") << "/home/dave/My Programs/nimbrel";
    QTest::newRow("shell characters") << "/home/dave/a$b \"c\" `d` (e)/nimbrel";
    QTest::newRow("backslash and percent") << "/home/dave/100% back\\slash/nimbrel";
}

void tst_CommandLine::autostartExec()
{
    QFETCH(QString, program);
    const QByteArray text = autostartEntry(program);
    QCOMPARE(execArguments(entryValue(text, "Exec")), (QStringList{program, "--user-folder"}));
    QCOMPARE(entryValue(text, "TryExec").replace("\\\\", "\\"), program);
    const QString path = m_home->filePath("nimbrel.desktop");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    bool ran = false;
    const QStringList complaints = validatorComplaints(path, &ran);
    QVERIFY2(complaints.isEmpty(), qPrintable(complaints.join('\n')));
}

// The menu entry and the autostart entry start the program in the per-user data folder, even
// when a weather.ini lies beside the binary.
void tst_CommandLine::startFolder_data()
{
    QTest::addColumn<QByteArray>("entry");
    QFile launcher(qEnvironmentVariable("NIMBREL_TEST_DATA") + "/../../dist/nimbrel.desktop");
    // Read here, checked below: a data function cannot fail.
    QTest::newRow("menu entry") << (launcher.open(QIODevice::ReadOnly) ? launcher.readAll()
                                                                       : QByteArray());
    QTest::newRow("autostart entry") << autostartEntry("/usr/bin/nimbrel");
}

void tst_CommandLine::startFolder()
{
    QFETCH(QByteArray, entry);
    QVERIFY2(!entry.isEmpty(), "no entry: is NIMBREL_TEST_DATA set?");
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QFile portable(bin.filePath("weather.ini"));
    QVERIFY(portable.open(QIODevice::WriteOnly));
    portable.close();

    const QStringList exec = execArguments(entryValue(entry, "Exec"));
    QVERIFY(!exec.isEmpty());
    QCOMPARE(QFileInfo(exec.first()).fileName(), QString("nimbrel"));
    const CommandLine c = parseCommandLine(exec.mid(1));
    QCOMPARE(int(c.outcome), int(CommandLine::Run));
    QCOMPARE(runFolder(c, bin.path()), m_home->filePath(".local/share/nimbrel"));
    // Started from the binary's folder without the entry's options, the copy is portable.
    QCOMPARE(runFolder(parseCommandLine({}), bin.path()), bin.path());
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
