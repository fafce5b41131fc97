// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandlinefixture.h"

namespace {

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

// The desktop entries: the autostart one the command line writes and removes, and the folder
// the entries start the program in.
class tst_AutostartEntry : public CommandLineTest
{
    Q_OBJECT

private slots:
    void autostartRoundTrip();
    void autostartFails_data();
    void autostartFails();
    void autostartExec_data();
    void autostartExec();
    void startFolder_data();
    void startFolder();
};

// On writes a valid entry that starts this program in the per-user data folder, atomically and
// again over an old one; off removes it, and is content when there is none.
void tst_AutostartEntry::autostartRoundTrip()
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
void tst_AutostartEntry::autostartFails_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("folderInTheWay");  // else the entry's own path is a folder
    QTest::newRow("on, autostart is a file") << "on" << true;
    QTest::newRow("on, the entry is a folder") << "on" << false;
    QTest::newRow("off, the entry is a folder") << "off" << false;
}

void tst_AutostartEntry::autostartFails()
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
void tst_AutostartEntry::autostartExec_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("plain") << "/opt/nimbrel/bin/nimbrel";
    QTest::newRow("blank") << "/home/dave/My Programs/nimbrel";
    QTest::newRow("shell characters") << "/home/dave/a$b \"c\" `d` (e)/nimbrel";
    QTest::newRow("backslash and percent") << "/home/dave/100% back\\slash/nimbrel";
}

void tst_AutostartEntry::autostartExec()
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
void tst_AutostartEntry::startFolder_data()
{
    QTest::addColumn<QByteArray>("entry");
    QFile launcher(qEnvironmentVariable("NIMBREL_TEST_DATA") + "/../../dist/nimbrel.desktop");
    // Read here, checked below: a data function cannot fail.
    QTest::newRow("menu entry") << (launcher.open(QIODevice::ReadOnly) ? launcher.readAll()
                                                                       : QByteArray());
    QTest::newRow("autostart entry") << autostartEntry("/usr/bin/nimbrel");
}

void tst_AutostartEntry::startFolder()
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

QTEST_GUILESS_MAIN(tst_AutostartEntry)
#include "tst_autostartentry.moc"
