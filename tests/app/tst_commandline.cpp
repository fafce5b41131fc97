// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QTest>

#include "app/commandline.h"

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void binary_data();
    void binary();
};

void tst_CommandLine::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("reportHost");
    QTest::addColumn<QString>("imageHost");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("logArguments");
    QTest::newRow("defaults") << QStringList{} << int(CommandLine::Run) << "localhost"
                              << "localhost" << 80 << "" << QStringList{};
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
    QTest::newRow("port out of range")
        << QStringList{"--port=70000"} << int(CommandLine::Error) << ""
        << "" << 0 << "" << QStringList{};
    QTest::newRow("help") << QStringList{"--help"} << int(CommandLine::Help) << ""
                          << "" << 0 << "" << QStringList{};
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
        QVERIFY(!c.message.contains('\n'));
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
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    QTest::newRow("version") << QStringList{"--version"} << 0 << "Nimbrel 1.1\n"
                             << "";
    QTest::newRow("bad option") << QStringList{"--nonsense"} << 2 << ""
                                << "nimbrel: unknown option '--nonsense'\n";
    QTest::newRow("bad value") << QStringList{"--port", "x"} << 2 << ""
                               << "nimbrel: bad value 'x' for option '--port'\n";
}

void tst_CommandLine::binary()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcess p;
    p.start(qEnvironmentVariable("NIMBREL_BIN_DIR") + "/src/nimbrel", args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), exitCode);
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()), out);
    const QString stderrText = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.isEmpty() ? !stderrText.contains("nimbrel:") : stderrText.endsWith(err),
             qPrintable(stderrText));
}

QTEST_GUILESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
