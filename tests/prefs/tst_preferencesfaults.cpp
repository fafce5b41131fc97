// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferencesfixture.h"

namespace {

// Runs program with arguments and returns its exit code (-1 when it did not run or end by
// itself); what it wrote to its error output goes to errors.
int run(const QString &program, const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) ||
        p.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = p.readAllStandardError();
    return p.exitCode();
}

}  // namespace

// weather.ini where the system stands in the way: limits, a full disk, a folder closed to new
// files, files that are not plain ones.
class tst_PreferencesFaults : public PreferencesTest
{
    Q_OBJECT

private slots:
    void writeLimitReported();
    void fullDisk();
    void folderWithoutNewFiles_data();
    void folderWithoutNewFiles();
    void specialFiles_data();
    void specialFiles();
    void hostileFiles_data();
    void hostileFiles();
};

void tst_PreferencesFaults::writeLimitReported()
{
    QTemporaryDir dir;
    app().folder = dir.path();
    // Under a file size limit of 0 the temporary file is made, but no byte reaches it: a write
    // that fails after the open.
    const QByteArray old(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    writeFile(old);
    QByteArray errors;
    const int status = run(
        "sh",
        {"-c", "trap '' XFSZ; ulimit -f 0 && exec \"$0\" --once \"$1\"", PREFSWRITER, dir.path()},
        &errors);
    QCOMPARE(status, 1);
    QCOMPARE(errors, QByteArray("Can't write preference file: weather.ini\n"));
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))), old);
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                 .join(", "),
             QString("weather.ini"));
}

void tst_PreferencesFaults::fullDisk()
{
    // A 64 KiB file system of its own, mounted in a private mount namespace, filled to the last
    // byte; the results are copied out before the namespace goes.
    QTemporaryDir mountPoint;
    QTemporaryDir results;
    QVERIFY(mountPoint.isValid() && results.isValid());
    const QByteArray old(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    QVERIFY(writeFileBytes(results.filePath("old.ini"), old));
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k nimbrel-test \"$1\" || exit 77\n"
        "cp \"$3/old.ini\" \"$1/weather.ini\" || exit 3\n"
        "dd if=/dev/zero of=\"$1/fill\" bs=1k 2>/dev/null\n"
        "[ \"$(df --output=avail -B1 \"$1\" | tail -n 1 | tr -d ' ')\" = 0 ] || exit 4\n"
        "\"$2\" --once \"$1\" 2>\"$3/errors\"; echo $? >\"$3/status\"\n"
        "cp \"$1/weather.ini\" \"$3/after.ini\"; ls -A \"$1\" >\"$3/listing\"\n");
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("no unshare to make a mount namespace with");
    const int status = run("unshare", {"-m", "sh", "-c", script, "sh", mountPoint.path(),
                                       PREFSWRITER, results.path()});
    if (status == 77 || status == 1)
        QSKIP("this test may not mount a file system (needs CAP_SYS_ADMIN in a mount namespace)");
    QCOMPARE(status, 0);
    QCOMPARE(fileBytes(results.filePath("status")), QByteArray("1\n"));
    QCOMPARE(fileBytes(results.filePath("errors")),
             QByteArray("Can't write preference file: weather.ini\n"));
    QCOMPARE(fileBytes(results.filePath("after.ini")), old);
    QCOMPARE(fileBytes(results.filePath("listing")), QByteArray("fill\nweather.ini\n"));
}

void tst_PreferencesFaults::folderWithoutNewFiles_data()
{
    QTest::addColumn<bool>("room");
    QTest::newRow("room for the new list") << true;
    // Under a file size limit of 0 the longer list cannot have its space: the old one stays.
    QTest::newRow("no room to grow") << false;
}

void tst_PreferencesFaults::folderWithoutNewFiles()
{
    QFETCH(bool, room);
    // The user may write weather.ini but not make files beside it.
    if (geteuid() != 0)
        QSKIP("needs root to run the writer as another user");
    const passwd *nobody = getpwnam("nobody");
    if (!nobody || QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("no user nobody or no setpriv");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther));
    const QString ini = QDir(folder.path()).filePath("weather.ini");
    const QByteArray old(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    QVERIFY(writeFileBytes(ini, old));
    QCOMPARE(chown(QFile::encodeName(ini).constData(), nobody->pw_uid, gid_t(-1)), 0);
    // nobody may not pass through the folders above the build tree (a clone in a folder of mode
    // 0700), so the writer runs from a copy in a folder open to all.
    QTemporaryDir writerFolder(QStringLiteral("/tmp/nimbrel-prefswriter-XXXXXX"));
    QVERIFY(writerFolder.isValid());
    const QString writer = writerFolder.filePath("prefswriter");
    QVERIFY(QFile::copy(PREFSWRITER, writer));
    const QFile::Permissions openToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                         QFile::ExeOther;
    QVERIFY(QFile::setPermissions(writerFolder.path(), openToAll));
    QVERIFY(QFile::setPermissions(writer, openToAll));
    const QStringList asNobody{"--reuid=nobody", "--regid=" + QString::number(nobody->pw_gid),
                               "--clear-groups"};
    if (run("setpriv", asNobody + QStringList{"sh", "-c", "test -x \"$0\" && test -w \"$1\"",
                                              writer, ini}) != 0)
        QSKIP(qPrintable("user nobody cannot reach " + writer + " or " + ini));
    QByteArray errors;
    const int status =
        run("setpriv",
            asNobody + QStringList{"sh", "-c",
                                   QString(room ? "" : "trap '' XFSZ; ulimit -f 0 && ") +
                                       "exec \"$0\" --once \"$1\"",
                                   writer, folder.path()},
            &errors);
    if (room) {
        QVERIFY2(status == 0, errors.constData());
        QCOMPARE(fileBytes(ini), formatPreferences(killWriteList(1)));
    } else {
        QCOMPARE(status, 1);
        QCOMPARE(errors, QByteArray("Can't write preference file: weather.ini\n"));
        QCOMPARE(fileBytes(ini), old);
    }
    QCOMPARE(QFileInfo(ini).ownerId(), nobody->pw_uid);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"weather.ini"});
}

void tst_PreferencesFaults::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to FIFO") << "link";
}

void tst_PreferencesFaults::specialFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    app().folder = dir.path();
    const QString ini = programFile(QStringLiteral("weather.ini"));
    const QByteArray name = QFile::encodeName(ini);
    const QByteArray fifo = QFile::encodeName(dir.filePath("pipe"));
    if (kind == "fifo")
        QCOMPARE(mkfifo(name.constData(), 0600), 0);
    if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("weather.ini"));
    if (kind == "link") {
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(QFile::link("pipe", ini));
    }
    // Nothing writes to the FIFO: opening it to read would wait for ever.
    prefs().CityCount = 2;
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(1));
    QCOMPARE(prefs().CityCount, qint16(2));
    prefs().CityEntry[0] = "BOSTON,MA";
    prefs().CityEntry[1] = "DOVER,DE";
    WritePreferences(QStringLiteral("weather.ini"));
    QCOMPARE(m_messages, (QStringList{"Can't open preference file: weather.ini",
                                      "Can't open preference file: weather.ini"}));
    struct stat st;
    QCOMPARE(lstat(name.constData(), &st), 0);
    QVERIFY(kind != "fifo" || S_ISFIFO(st.st_mode));
    QVERIFY(kind != "folder" || S_ISDIR(st.st_mode));
    QVERIFY(kind != "link" || S_ISLNK(st.st_mode));
}

void tst_PreferencesFaults::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QByteArray junk;
    for (int i = 0; i < 70000; ++i)
        junk += char((i * 7919) % 256);
    QTest::newRow("binary junk") << junk;
    QTest::newRow("huge count") << QByteArray(" 0 1 0\r\n 99999 \r\nA,B\r\n");
    QTest::newRow("megabyte line") << QByteArray(" 0 1 0\r\n 3 \r\n") + QByteArray(1 << 20, 'X');
    QTest::newRow("only commas") << QByteArray(4096, ',');
    QTest::newRow("empty") << QByteArray();
}

void tst_PreferencesFaults::hostileFiles()
{
    QFETCH(QByteArray, file);
    writeFile(file);
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    QVERIFY(prefs().CityCount >= 0 && prefs().CityCount <= 10);
}

QTEST_GUILESS_MAIN(tst_PreferencesFaults)
#include "tst_preferencesfaults.moc"
