// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandlinefixture.h"

// The command line: what it asks for, what the binary answers, and where it looks for its files.
class tst_CommandLine : public CommandLineTest
{
    Q_OBJECT

private slots:
    // Qt Test fills the table from the _data slot and then runs the slot of the same name once for
    // each row. The inherited init() runs before every row, so each has a new home folder.
    void parse_data();
    void parse();
    void binary_data();
    void binary();
    void defaultFolder();
    void folderMadeWhenMissing();
    void settingsFilePath();
};

// Only rows with outcome Run use the columns after it. The others carry empty strings and 0 as
// fillers, because parse() returns before it fetches them.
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
    // Mixes both ways of giving a value, as the next argument and after an equals sign. What is
    // left once the options are taken, here /D, ends up in logArguments.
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
    // Arguments that are not options pass through whole and in order, even one that merely begins
    // like the log switch.
    QTest::newRow("other arguments kept")
        << QStringList{"/debug", "x"} << int(CommandLine::Run) << "127.0.0.1"
        << "127.0.0.1" << 8473 << "" << QStringList{"/debug", "x"};
    QTest::newRow("unknown option") << QStringList{"--colour"} << int(CommandLine::Error) << ""
                                    << "" << 0 << "" << QStringList{};
    QTest::newRow("missing value") << QStringList{"--port"} << int(CommandLine::Error) << ""
                                   << "" << 0 << "" << QStringList{};
    QTest::newRow("bad port") << QStringList{"--port", "http"} << int(CommandLine::Error) << ""
                              << "" << 0 << "" << QStringList{};
    // 70000 is a well-formed number but above 65535, the highest port, so this row tests the range
    // where the one before tests the syntax.
    QTest::newRow("port out of range")
        << QStringList{"--port=70000"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Help) << ""
                          << "" << 0 << "" << QStringList{};
    // An ordinary argument does not end the search for options: -h is still found after /D.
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
    // This option takes no value, so the /D behind it stays a log argument and folder stays empty.
    QTest::newRow("user folder") << QStringList{"--user-folder", "/D"} << int(CommandLine::Run)
                                 << "127.0.0.1"
                                 << "127.0.0.1" << 8473 << "" << QStringList{"/D"};
    // The equals form is refused too, rather than the value being ignored.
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
    // A refusal must be one line with a fixed start and end. The text carries no newline of its
    // own, while the binary's output in binary_data() ends with one.
    if (outcome == CommandLine::Error) {
        QVERIFY(c.message.startsWith("nimbrel: "));
        QVERIFY(!c.message.contains('\n'));
        QVERIFY2(c.message.endsWith(" (see nimbrel --help)"), qPrintable(c.message));
        // The message must name what was refused. Cutting at the equals sign turns "--port=70000"
        // into "--port" and leaves "--colour" whole; naming the bad value "http" is accepted as
        // well.
        QVERIFY(c.message.contains(args.first().section('=', 0, 0)) || c.message.contains("http"));
        return;
    }
    // For Help, Version and Autostart the outcome is all that is compared.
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

// Exit status 0 goes with an answered request and 2 with a refused option or settings value.
// Refusals leave standard output empty and put their line on standard error.
void tst_CommandLine::binary_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("conf");  // nimbrel.conf, none when empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");  // CONF stands for the settings file's path
    // The text is compared exactly, so a new version number has to be entered here and in the last
    // row.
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
    // A key that is present but empty is an error with its own wording, not a request for the
    // default host.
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
    // This must match the config folder that runBinary() hands the process, which is .config under
    // the same home.
    const QString confPath = m_home->filePath(".config/nimbrel/nimbrel.conf");
    if (!conf.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(confPath).path()));
        QFile file(confPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed, and its buffer written out, when it leaves this block. That has to
        // happen before the binary starts and reads it.
        file.write(conf);
    }
    QString stdoutText;
    QString stderrText;
    // runBinary() gives -1 on a timeout or a crash, which matches no row's exit code.
    QCOMPARE(runBinary(args, m_home->path(), &stdoutText, &stderrText), exitCode);
    // Only the usage line of the help is fixed here, so the option list below it can change
    // without touching this test.
    if (out.startsWith("Usage:"))
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    else
        QCOMPARE(stdoutText, out);
    // The home folder has a new random name on each run, so the table can only hold a placeholder
    // for the path.
    err.replace("CONF", confPath);
    // Other lines on standard error, such as library warnings, are tolerated. With nothing
    // expected, no text may contain the program's prefix; otherwise the output must end with the
    // expected line.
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
    // Replaces the data folder that init() chose; the next init() sets it again.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication::setApplicationName("nimbrel");
    const QString data = home.filePath("nimbrel");

    // The leading colons reach the free function, since the bare name would find this test slot.
    // The application name is appended to the data folder, giving home/nimbrel.
    QCOMPARE(::defaultFolder(bin.path()), data);
    QVERIFY(QDir(data).exists());
    // The first call must not leave a weather.ini beside the binary, or the next one would take
    // the folder for a portable copy.
    QVERIFY(!QFile::exists(bin.filePath("weather.ini")));

    // An empty file is enough: its presence decides, not its contents.
    QFile portable(bin.filePath("weather.ini"));
    QVERIFY(portable.open(QIODevice::WriteOnly));
    portable.close();
    QCOMPARE(::defaultFolder(bin.path()), bin.path());
}

// The README's first run, "--folder ~/nimbrel", names a folder that is not there yet: weather.ini
// must be storable in it.
void tst_CommandLine::folderMadeWhenMissing()
{
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString folder = m_home->filePath("nimbrel");
    // Makes sure that the folder found at the end was created by the calls under test.
    QVERIFY(!QFileInfo::exists(folder));
    const CommandLine c = parseCommandLine({"--port", "8080", "--folder", folder});
    // The folder named on the command line wins over the binary's own, which is passed only as the
    // alternative.
    QCOMPARE(runFolder(c, bin.path()), folder);
    QVERIFY(QFileInfo(folder).isDir());
}

// The per-user config folder, honouring XDG_CONFIG_HOME as every desktop program does.
void tst_CommandLine::settingsFilePath()
{
    QCOMPARE(::settingsFilePath(), m_home->filePath(".config/nimbrel/nimbrel.conf"));
    QCOMPARE(autostartEntryPath(), m_home->filePath(".config/autostart/nimbrel.desktop"));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // Changing the variable halfway shows that both paths are worked out anew on each call; a path
    // remembered from the checks above would fail the ones below.
    qputenv("XDG_CONFIG_HOME", elsewhere.path().toLocal8Bit());
    QCOMPARE(::settingsFilePath(), elsewhere.filePath("nimbrel/nimbrel.conf"));
    QCOMPARE(autostartEntryPath(), elsewhere.filePath("autostart/nimbrel.desktop"));
}

// Sets up a QCoreApplication rather than a GUI one, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
