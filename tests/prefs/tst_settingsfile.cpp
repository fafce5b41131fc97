// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandlinefixture.h"

namespace {

// What stands in place of nimbrel.conf.
enum FileKind { NoFile, Text, Folder, NoPermission, DanglingLink, Fifo };

}  // namespace

// nimbrel.conf as the command line reads it.
class tst_SettingsFile : public CommandLineTest
{
    Q_OBJECT

private slots:
    void settingsFile_data();
    void settingsFile();
    void notifySetting_data();
    void notifySetting();
    void choiceSettings_data();
    void choiceSettings();
};

// The command line over the file over the defaults; whatever keeps the file from being read
// leaves the defaults with one warning; a bad value stops the program, naming the file and key.
void tst_SettingsFile::settingsFile_data()
{
    QTest::addColumn<QStringList>("args");
    // A FileKind carried as int, hence the casts in the rows.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    // Rows with a badKey give empty hosts and port 0, because settingsFile() returns before it
    // compares them.
    QTest::addColumn<QString>("reportHost");  // for Run
    QTest::addColumn<QString>("imageHost");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("badKey");  // set: refused, naming this key
    QTest::addColumn<bool>("metric");

    const QByteArray all = "[General]\nReportHost=r.example\nImageHost=i.example\nPort=8080\n";
    // Mixes "--option value" with "--option=value", so both spellings are covered.
    const QStringList allArgs{"--report-host", "cr.example", "--image-host=ci.example", "--port",
                              "9090"};
    QTest::newRow("no file") << QStringList{} << int(NoFile) << QByteArray() << "127.0.0.1"
                             << "127.0.0.1" << 8473 << true << "" << false;
    // With both hosts and the port given as options the missing file had nothing to add, so there
    // is no warning.
    QTest::newRow("no file, every server an option")
        << QStringList{"--report-host", "r.example", "--image-host", "i.example", "--port", "9090"}
        << int(NoFile) << QByteArray() << "r.example"
        << "i.example" << 9090 << false << "" << false;
    // An empty file is a good file without keys: the defaults apply as with no file, but without a
    // warning.
    QTest::newRow("empty file") << QStringList{} << int(Text) << QByteArray() << "127.0.0.1"
                                << "127.0.0.1" << 8473 << false << "" << false;
    QTest::newRow("file over defaults") << QStringList{} << int(Text) << all << "r.example"
                                        << "i.example" << 8080 << false << "" << false;
    QTest::newRow("command line over file") << allArgs << int(Text) << all << "cr.example"
                                            << "ci.example" << 9090 << false << "" << false;
    QTest::newRow("command line over defaults")
        << allArgs << int(NoFile) << QByteArray() << "cr.example"
        << "ci.example" << 9090 << false << "" << false;
    // This row and the next two set one key each, to show that the other values stay at their
    // defaults.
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
    // Keys before any section line count as those of [General]. A semicolon starts a comment, and
    // blanks around key and value and the CR at the line end are dropped.
    QTest::newRow("no section line, blanks and comments")
        << QStringList{} << int(Text)
        << QByteArray("; servers\n  ReportHost = r.example  \r\nPort = 8080\r\n") << "r.example"
        << "127.0.0.1" << 8080 << false << "" << false;
    // An unknown key and the keys of [Other] are passed over without a warning; Port=1 and
    // ReportHost=x must not show in the result.
    QTest::newRow("keys of another section or unknown")
        << QStringList{} << int(Text)
        << QByteArray("[General]\nContact=ops@example.org\n[Other]\nPort=1\nReportHost=x\n")
        << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << false;

    QTest::newRow("unreadable: a folder")
        << QStringList{} << int(Folder) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // The content is good, so r.example or 8080 in the result would mean that the file had been
    // read after all.
    QTest::newRow("unreadable: no permission")
        << QStringList{} << int(NoPermission) << all << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // Something stands at the path, but opening it finds no file; the result is the same as for no
    // file.
    QTest::newRow("unreadable: a link to nowhere")
        << QStringList{} << int(DanglingLink) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // Opening a FIFO to read waits until someone opens it to write, and nobody does here, so a
    // plain open would hang the program.
    QTest::newRow("unreadable: a FIFO, never waited on")
        << QStringList{} << int(Fifo) << QByteArray() << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // A broken file is not half read: its good lines are left too.
    QTest::newRow("broken: section line not closed")
        << QStringList{} << int(Text) << QByteArray("[General\nPort=8080\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // Port=8080 is a good line before the bad one, yet the port stays 8473.
    QTest::newRow("broken: a line without a key")
        << QStringList{} << int(Text) << QByteArray("[General]\nPort=8080\nReportHost r.example\n")
        << "127.0.0.1"
        << "127.0.0.1" << 8473 << true << "" << false;
    // Dropping the file does not touch the options: port 9090 stands, and the warning is still
    // given.
    QTest::newRow("broken, command line still wins")
        << QStringList{"--port", "9090"} << int(Text) << QByteArray("[General\n") << "127.0.0.1"
        << "127.0.0.1" << 9090 << true << "" << false;

    // Ports run from 1 to 65535; this row and the next lie just outside at either end.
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
    // A comma makes the value a list. It is refused as a whole, not cut to its first item 80.
    QTest::newRow("port list") << QStringList{} << int(Text)
                               << QByteArray("[General]\nPort=80,8080\n") << ""
                               << "" << 0 << false << "Port" << false;
    QTest::newRow("report host empty")
        << QStringList{} << int(Text) << QByteArray("[General]\nReportHost=\nPort=8080\n") << ""
        << "" << 0 << false << "ReportHost" << false;
    // The quotes are taken off before the check, so this is an empty host too.
    QTest::newRow("image host empty, quoted")
        << QStringList{} << int(Text) << QByteArray("[General]\nImageHost=\"\"\n") << ""
        << "" << 0 << false << "ImageHost" << false;
    // Inside quotes the blank is part of the value, and a host may not contain one.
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
    // The constant ends with a line end inside [General], so the added key belongs to that
    // section. Units::Us is also the default; the row shows that the word is accepted beside the
    // servers.
    QTest::newRow("units us, with the servers")
        << QStringList{} << int(Text) << (all + "Units=us\n") << "r.example"
        << "i.example" << 8080 << false << "" << false;
    // The word is compared without regard to case.
    QTest::newRow("units in capitals")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=METRIC\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << true;
    // Even when options give every server the file is still read, because Units comes from it.
    QTest::newRow("units metric beside command line servers")
        << allArgs << int(Text) << QByteArray("[General]\nUnits=metric\n") << "cr.example"
        << "ci.example" << 9090 << false << "" << true;
    QTest::newRow("units in another section")
        << QStringList{} << int(Text) << QByteArray("[Other]\nUnits=metric\n") << "127.0.0.1"
        << "127.0.0.1" << 8473 << false << "" << false;
    // An unknown word stops the program instead of falling back to US units.
    QTest::newRow("units imperial")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=imperial\n") << ""
        << "" << 0 << false << "Units" << false;
    QTest::newRow("units empty") << QStringList{} << int(Text) << QByteArray("[General]\nUnits=\n")
                                 << ""
                                 << "" << 0 << false << "Units" << false;
    // Refused although each item alone would be a good value.
    QTest::newRow("units list") << QStringList{} << int(Text)
                                << QByteArray("[General]\nUnits=us,metric\n") << ""
                                << "" << 0 << false << "Units" << false;
    QTest::newRow("units with a blank inside")
        << QStringList{} << int(Text) << QByteArray("[General]\nUnits=\"me tric\"\n") << ""
        << "" << 0 << false << "Units" << false;
    // Notify takes true or false and no other spelling, so yes, 0, an empty value and a list are
    // all refused.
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

// Puts the row's kind of file at the path, parses the arguments, lays the file under them and
// checks the result: an error naming the key, or values with or without a warning.
void tst_SettingsFile::settingsFile()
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
    // The folder is made for every kind, so in the NoFile rows it is the file alone that is
    // missing.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    if (kind == Text || kind == NoPermission) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
        // Closing writes out what QFile still buffers; the program opens the file by its path
        // below and must find it complete.
        file.close();
        if (kind == NoPermission) {
            if (::geteuid() == 0)
                QSKIP("root reads a file of any mode; the folder row covers root");
            // Write permission alone remains, so opening the file to read fails for its owner.
            QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
        }
    } else if (kind == Folder) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == Fifo) {
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (kind == DanglingLink) {
        // The target is never made, so the link leads nowhere.
        QVERIFY(QFile::link(m_home->filePath("nowhere.conf"), path));
    }

    const CommandLine parsed = parseCommandLine(args);
    // The arguments themselves must be good, so that an Error further down can come from the file
    // alone.
    QCOMPARE(int(parsed.outcome), int(CommandLine::Run));
    const CommandLine c = applySettingsFile(parsed, path);
    // A bad value must give one line that starts with the program's name and says where to look,
    // for example " for key 'Port' in " followed by the path.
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
    // False in the metric column stands for US units, whether by default or by the word us.
    QCOMPARE(c.units, metric ? Units::Metric : Units::Us);
    // A warning goes with the outcome Run: the program goes on, and the one line names the file
    // that was not used.
    if (warns) {
        QVERIFY2(c.warning.startsWith("nimbrel: ") && c.warning.contains(path) &&
                     !c.warning.contains('\n'),
                 qPrintable(c.warning));
    } else {
        QVERIFY2(c.warning.isEmpty(), qPrintable(c.warning));
    }
}

// Notify is on unless the file turns it off; the servers are read beside it as before.
void tst_SettingsFile::notifySetting_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: no file
    QTest::addColumn<bool>("notify");
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("no key") << QByteArray("[General]\nPort=8080\n") << true;
    QTest::newRow("true") << QByteArray("[General]\nNotify=true\n") << true;
    // Port stands beside Notify to show that turning notifications off leaves the servers as read.
    QTest::newRow("false") << QByteArray("[General]\nNotify=false\nPort=8080\n") << false;
    // Also has no section line, blanks around the sign and a CR LF end, as the servers' keys may
    // have.
    QTest::newRow("any case") << QByteArray("Notify = False\r\n") << false;
    QTest::newRow("another section") << QByteArray("[Other]\nNotify=false\n") << true;
}

void tst_SettingsFile::notifySetting()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, notify);
    const QString path = ::settingsFilePath();
    // Empty content means that no file is made at all, not that an empty one is.
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Its scope ends before the settings are read; the destructor closes the file and so
        // writes out the buffered bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    const CommandLine c = applySettingsFile(parseCommandLine({}), path);
    QCOMPARE(int(c.outcome), int(CommandLine::Run));
    QCOMPARE(c.notify, notify);
    // The expected port follows from the row's own text: 8080 where the content sets it, otherwise
    // the default 8473.
    QCOMPARE(int(c.port), content.contains("Port=8080") ? 8080 : 8473);
}

// Warnings and TrayIcon take one of two words each; anything else stops the program as a bad
// Units does, naming the key.
void tst_SettingsFile::choiceSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("badKey");  // set: refused, naming this key
    // True for Warnings=place, false for state; the next column is true for TrayIcon=temperature,
    // false for icon.
    QTest::addColumn<bool>("byPlace");
    QTest::addColumn<bool>("temperature");
    QTest::newRow("neither") << QByteArray("[General]\nPort=8080\n") << "" << false << false;
    // Gives the same flags as no keys at all, and shows that the default words are accepted when
    // written out.
    QTest::newRow("the defaults named")
        << QByteArray("[General]\nWarnings=state\nTrayIcon=icon\n") << "" << false << false;
    QTest::newRow("both on, any case")
        << QByteArray("[General]\nWarnings=Place\nTrayIcon=TEMPERATURE\n") << "" << true << true;
    // Each key works without the other: TrayIcon is absent and keeps its default.
    QTest::newRow("place alone") << QByteArray("Warnings=place\n") << "" << true << false;
    // A word that is not one of the two is refused, not taken as the default.
    QTest::newRow("county") << QByteArray("[General]\nWarnings=county\n") << "Warnings" << false
                            << false;
    QTest::newRow("empty") << QByteArray("[General]\nWarnings=\n") << "Warnings" << false << false;
    // Both items are good words, but a list is not a choice and is refused.
    QTest::newRow("a list") << QByteArray("[General]\nTrayIcon=icon,temperature\n") << "TrayIcon"
                            << false << false;
    QTest::newRow("another section")
        << QByteArray("[Other]\nWarnings=place\n") << "" << false << false;
}

void tst_SettingsFile::choiceSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, badKey);
    QFETCH(bool, byPlace);
    QFETCH(bool, temperature);
    const QString path = ::settingsFilePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // The QFile lives until the end of the function, so without this close the bytes could still
    // be in its buffer when the settings are read.
    file.close();
    const CommandLine c = applySettingsFile(parseCommandLine({}), path);
    if (!badKey.isEmpty()) {
        QCOMPARE(int(c.outcome), int(CommandLine::Error));
        QVERIFY2(c.message.contains(" for key '" + badKey + "' in " + path), qPrintable(c.message));
        // After an error the two flags are not compared.
        return;
    }
    QCOMPARE(int(c.outcome), int(CommandLine::Run));
    QCOMPARE(c.warningsByPlace, byPlace);
    QCOMPARE(c.trayTemperature, temperature);
}

// Reading the settings needs no window, so this runs on QCoreApplication without a display.
QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
