// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/commandline.h"
#include "app/desktopseams.h"

// Checks command-line handling at two levels, then the choice of the data folder. The parse rows
// hand argument lists straight to parseCommandLine and compare the fields of the result, while the
// binary rows start the built program as a process and compare its exit code and output streams.
// Each table is filled by the slot named after its test plus _data, and the column names and types
// there must match the QFETCH calls. Slots run in declaration order, so the environment and
// application name that defaultFolder changes cannot reach the others.
class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void binary_data();
    void binary();
    void defaultFolder();
};

void tst_CommandLine::parse_data()
{
    // The outcome travels as int, so rows and comparison both cast the enum. Rows that end in
    // Error, Help or Version still fill each column, but parse() returns before it reads those
    // fillers.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reportHost");
    QTest::addColumn<QString>("imageHost");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("logArguments");
    QTest::newRow("defaults") << QStringList{} << int(CommandLine::Run) << "localhost"
                              << "localhost" << 80 << "" << QStringList{};
    // Covers both spellings, a value as the next argument and a value after '='. "/D" keeps its
    // case on the way into logArguments.
    QTest::newRow("all options")
        << QStringList{"--report-host", "r.example", "--image-host=i.example",
                       "--port",        "8080",      "--folder",
                       "/data/dave",    "/D"}
        << int(CommandLine::Run) << "r.example"
        << "i.example" << 8080 << "/data/dave" << QStringList{"/D"};
    // An option's value is not searched for the log switch.
    QTest::newRow("value holding /d")
        << QStringList{"--folder", "/data/dave"} << int(CommandLine::Run) << "localhost"
        << "localhost" << 80 << "/data/dave" << QStringList{};
    QTest::newRow("other arguments kept")
        << QStringList{"/debug", "x"} << int(CommandLine::Run) << "localhost"
        << "localhost" << 80 << "" << QStringList{"/debug", "x"};
    QTest::newRow("unknown option") << QStringList{"--colour"} << int(CommandLine::Error) << ""
                                    << "" << 0 << "" << QStringList{};
    QTest::newRow("missing value") << QStringList{"--port"} << int(CommandLine::Error) << ""
                                   << "" << 0 << "" << QStringList{};
    QTest::newRow("bad port") << QStringList{"--port", "http"} << int(CommandLine::Error) << ""
                              << "" << 0 << "" << QStringList{};
    // The highest port is 65535. Cut to 16 bits, 70000 would become 4464 and pass for a valid
    // port, so the range has to be checked before the value is narrowed.
    QTest::newRow("port out of range")
        << QStringList{"--port=70000"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Help) << ""
                          << "" << 0 << "" << QStringList{};
    // An ordinary argument ahead of an option does not end the search for options.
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
    QTest::newRow("dash argument") << QStringList{"-", "-1"} << int(CommandLine::Run) << "localhost"
                                   << "localhost" << 80 << "" << QStringList{"-", "-1"};
    QTest::newRow("version") << QStringList{"--version"} << int(CommandLine::Version) << ""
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
        // The message has no line feed of its own. The one that ends the expected stderr text in
        // binary_data is added on output.
        QVERIFY(!c.message.contains('\n'));
        QVERIFY2(c.message.endsWith(" (see nimbrel --help)"), qPrintable(c.message));
        // The message must name the option or the bad value. For "--port=70000" the part before
        // '=' is "--port"; for "--port http" either word will do.
        QVERIFY(c.message.contains(args.first().section('=', 0, 0)) || c.message.contains("http"));
        return;
    }
    // For Help and Version the outcome is all that is compared.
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
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Nimbrel 1.1\n"
                             << "";
    QTest::newRow("bad option") << QStringList{"--nonsense"} << 2 << ""
                                << "nimbrel: unknown option '--nonsense' (see nimbrel --help)\n";
    QTest::newRow("bad value")
        << QStringList{"--port", "x"} << 2 << ""
        << "nimbrel: bad value 'x' for option '--port' (see nimbrel --help)\n";
    // Answered before any display is looked for, as --help is.
    QTest::newRow("short help") << QStringList{"-h"} << 0 << "Usage: nimbrel [options] [/D]\n"
                                << "";
    QTest::newRow("qt option") << QStringList{"-platform", "nonesuch"} << 2 << ""
                               << "nimbrel: unknown option '-platform' (see nimbrel --help)\n";
}

void tst_CommandLine::binary()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    // No display at all: whatever reaches the GUI's start would fail there, not answer.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // An inherited platform such as "offscreen" would let a GUI start without a display and hide a
    // late answer.
    env.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(env);
    // NIMBREL_BIN_DIR must name the build directory. If it is unset the path becomes
    // "/src/nimbrel", and a failed start shows up as waitForFinished returning false.
    p.start(qEnvironmentVariable("NIMBREL_BIN_DIR") + "/src/nimbrel", args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), exitCode);
    const QString stdoutText = QString::fromLocal8Bit(p.readAllStandardOutput());
    // Only the first line of the help is pinned, so the option list below it can change without
    // touching the row.
    if (out.startsWith("Usage:"))
        QVERIFY2(stdoutText.startsWith(out), qPrintable(stdoutText));
    else
        QCOMPARE(stdoutText, out);
    const QString stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    // Libraries may write to stderr first, so an expected error is compared with the end of the
    // text. Where none is expected, only the program's own prefix is ruled out.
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
    // The expected folder is the application name below XDG_DATA_HOME. Both must be set before the
    // first call, or the result would not lie in the temporary directory.
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    QCoreApplication::setApplicationName("nimbrel");
    const QString data = home.filePath("nimbrel");

    // The "::" selects the free function; without it the name would find this slot. The call also
    // creates the folder, as the next check shows.
    QCOMPARE(::defaultFolder(bin.path()), data);
    QVERIFY(QDir(data).exists());
    QVERIFY(!QFile::exists(bin.filePath("weather.ini")));

    // An empty weather.ini is enough to switch the result: its presence counts, not its contents.
    QFile portable(bin.filePath("weather.ini"));
    QVERIFY(portable.open(QIODevice::WriteOnly));
    portable.close();
    QCOMPARE(::defaultFolder(bin.path()), bin.path());
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
