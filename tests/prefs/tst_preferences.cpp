// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/seams.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "killwritelists.h"
#include "prefs/preferences.h"

class tst_Preferences : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void readKeepsValuesOnFaults();
    void readAppliesTimer_data();
    void readAppliesTimer();
    void missingFile();
    void cityListLeavesSettingsAndTimer();
    void writeBytes();
    void writeSkipsEmptyEntries();
    void writeFailureKeepsOldFile();
    void writeKeepsOtherFiles();
    void writeLimitReported();
    void fullDisk();
    void folderWithoutNewFiles_data();
    void folderWithoutNewFiles();
    void specialFiles_data();
    void specialFiles();
    void hostileFiles_data();
    void hostileFiles();

private:
    void writeFile(const QByteArray &bytes);
    QTemporaryDir m_dir;
    QTimer m_timer;
    QStringList m_messages;
};

void tst_Preferences::init()
{
    QVERIFY(m_dir.isValid());
    freshProgram(m_dir.path());
    app().Timer1 = &m_timer;
    m_messages.clear();
    seams::setMessageBox([this](const QString &text) { m_messages << text; });
    QFile::remove(programFile(QStringLiteral("weather.ini")));
}

void tst_Preferences::cleanup()
{
    app().Timer1 = nullptr;
    m_timer.stop();
}

void tst_Preferences::writeFile(const QByteArray &bytes)
{
    QVERIFY(writeFileBytes(programFile(QStringLiteral("weather.ini")), bytes));
}

void tst_Preferences::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("numbers");  // interval, beep, minimized, count
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("states");

    QTest::newRow("stored form") << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON  ,MI\r\n")
                                 << QList<int>{0, 1, 0, 2} << QStringList{"BOSTON", "HOUGHTON  "}
                                 << QStringList{"MA", "MI"};
    QTest::newRow("padding added")
        << QByteArray(
               "15 0 1\r\n5\r\nHOUGHTON,MI\r\nANDERSON,SC\r\n"
               "EVERETT,WA\r\nFLORENCE,SC\r\nORANGEBURG,SC\r\n")
        << QList<int>{15, 0, 1, 5}
        << QStringList{"HOUGHTON  ", "ANDERSON  ", "EVERETT  ", "FLORENCE  ", "ORANGEBURG  "}
        << QStringList{"MI", "SC", "WA", "SC", "SC"};
    QTest::newRow("no padding elsewhere")
        << QByteArray(
               " 0  1  0 \r\n 4 \r\nHOUGHTON LAKE,MI\r\nANDERSON,IN\r\nhoughton,MI\r\n"
               "LEWISTON\\AUBRN,ME\r\n")
        << QList<int>{0, 1, 0, 4}
        << QStringList{"HOUGHTON LAKE", "ANDERSON", "houghton", "LEWISTON\\AUBRN"}
        << QStringList{"MI", "IN", "MI", "ME"};
    QTest::newRow("commas between numbers, blank inside name")
        << QByteArray("5,1,0\r\n1\r\nSAN FRAN CITY,CA\r\n") << QList<int>{5, 1, 0, 1}
        << QStringList{"SAN FRAN CITY"} << QStringList{"CA"};
    QTest::newRow("count above ten") <<
        [] {
            QByteArray b(" 0  1  0 \r\n 12 \r\n");
            for (int i = 0; i < 12; ++i)
                b += "CITY" + QByteArray::number(i) + ",MA\r\n";
            return b;
        }() << QList<int>{0, 1, 0, 10}
                                     << QStringList{"CITY0", "CITY1", "CITY2", "CITY3", "CITY4",
                                                    "CITY5", "CITY6", "CITY7", "CITY8", "CITY9"}
                                     << QStringList(10, "MA");
    QTest::newRow("negative count reads no city")
        << QByteArray(" 0  1  0 \r\n-5 \r\nBOSTON,MA\r\n") << QList<int>{0, 1, 0, 0}
        << QStringList{} << QStringList{};
    QTest::newRow("city line without comma")
        << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON\r\nDOVER,DE\r\n") << QList<int>{0, 1, 0, 2}
        << QStringList{"BOSTON", "DOVER"} << QStringList{"", "DE"};
    QTest::newRow("blanks around state code")
        << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA \r\nHOUGHTON, MI\t\r\n")
        << QList<int>{0, 1, 0, 2} << QStringList{"BOSTON", "HOUGHTON  "} << QStringList{"MA", "MI"};
    QTest::newRow("tabs between numbers")
        << QByteArray("15\t1\t0\r\n\t2\t\r\nBOSTON,MA\r\nDOVER,DE\r\n") << QList<int>{15, 1, 0, 2}
        << QStringList{"BOSTON", "DOVER"} << QStringList{"MA", "DE"};
    QTest::newRow("fields on following lines")
        << QByteArray("\r\n  7\r\n 1\r\n 0\r\n\r\n 1\r\n\r\n  PROVIDENCE,RI")
        << QList<int>{7, 1, 0, 1} << QStringList{"PROVIDENCE"} << QStringList{"RI"};
}

void tst_Preferences::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, numbers);
    QFETCH(QStringList, names);
    QFETCH(QStringList, states);
    writeFile(file);
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    const Preferences &p = prefs();
    QCOMPARE((QList<int>{p.UpdateInterval, p.WarningBeep, p.StartMinimized, p.CityCount}), numbers);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(p.CityName[i], names.at(i));
        QCOMPARE(p.CityState[i], states.at(i));
    }
    QVERIFY(m_messages.isEmpty());
}

void tst_Preferences::readKeepsValuesOnFaults()
{
    Preferences &p = prefs();
    p.UpdateInterval = 9;
    p.WarningBeep = 4;
    p.StartMinimized = 3;
    p.CityName[1] = "OLD";
    p.CityState[1] = "XX";
    // Text where a number belongs, a number beyond 16 bits, and a file that ends early.
    writeFile(" abc 99999 1 \r\n 3 \r\nBOSTON,MA\r\n");
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    QCOMPARE(p.UpdateInterval, qint16(9));
    QCOMPARE(p.WarningBeep, qint16(4));
    QCOMPARE(p.StartMinimized, qint16(1));
    QCOMPARE(p.CityCount, qint16(3));
    QCOMPARE(p.CityName[0], QString("BOSTON"));
    QCOMPARE(p.CityName[1], QString("OLD"));
    QCOMPARE(p.CityState[1], QString("XX"));
    QVERIFY(m_timer.isActive());  // interval 9 kept, which is not 0
}

void tst_Preferences::readAppliesTimer_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("autoUpdate");
    QTest::newRow("15") << QByteArray(" 15  1  0 \r\n 0 \r\n") << true << 60000 << 1;
    QTest::newRow("0") << QByteArray(" 0  1  0 \r\n 0 \r\n") << false << 0 << 0;
    QTest::newRow("negative") << QByteArray("-3  1  0 \r\n 0 \r\n") << true << 60000 << 1;
}

void tst_Preferences::readAppliesTimer()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, active);
    QFETCH(int, interval);
    QFETCH(int, autoUpdate);
    m_timer.setInterval(60000);
    m_timer.start();
    writeFile(file);
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(m_timer.isActive(), active);
    QCOMPARE(m_timer.interval(), interval);
    QCOMPARE(int(prefs().AutoUpdate), autoUpdate);
}

void tst_Preferences::missingFile()
{
    m_timer.setInterval(60000);
    m_timer.start();
    prefs().UpdateInterval = 5;
    prefs().AutoUpdate = 1;
    qint16 status = 0;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(1));
    QCOMPARE(m_messages, QStringList{"Can't open preference file: weather.ini"});
    QVERIFY(m_timer.isActive());
    QCOMPARE(prefs().UpdateInterval, qint16(5));
    QCOMPARE(prefs().AutoUpdate, qint16(1));

    // During a first run later reads are silent, writes never are.
    app().FirstRun = true;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(m_messages.size(), 1);
    app().folder = m_dir.filePath("no/such/folder");
    WritePreferences(QStringLiteral("weather.ini"));
    QCOMPARE(m_messages.size(), 2);
    QCOMPARE(m_messages.last(), QString("Can't open preference file: weather.ini"));
}

void tst_Preferences::cityListLeavesSettingsAndTimer()
{
    Preferences &p = prefs();
    p.UpdateInterval = 0;
    p.WarningBeep = 0;
    p.StartMinimized = 1;
    p.AutoUpdate = 0;
    p.CityName[1] = "OLD";
    p.CityState[1] = "XX";
    // A whole read of this file would start the timer and take all three settings.
    writeFile(" 15  1  0 \r\n 2 \r\nHOUGHTON,MI\r\n");
    qint16 status = -1;
    ReadCityList(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    QCOMPARE((QList<int>{p.UpdateInterval, p.WarningBeep, p.StartMinimized, p.AutoUpdate}),
             (QList<int>{0, 0, 1, 0}));
    QVERIFY(!m_timer.isActive());
    QCOMPARE(p.CityCount, qint16(2));
    QCOMPARE(p.CitiesRead, qint16(1));
    QCOMPARE(p.CityName[0], QString("HOUGHTON  "));
    QCOMPARE(p.CityState[0], QString("MI"));
    QCOMPARE(p.CityName[1], QString("OLD"));
    QCOMPARE(p.CityState[1], QString("XX"));
    QVERIFY(m_messages.isEmpty());

    QFile::remove(programFile(QStringLiteral("weather.ini")));
    ReadCityList(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(1));
    QCOMPARE(m_messages, QStringList{"Can't open preference file: weather.ini"});
    QCOMPARE(p.CityCount, qint16(2));
}

void tst_Preferences::writeBytes()
{
    Preferences &p = prefs();
    p.UpdateInterval = 15;
    p.WarningBeep = 1;
    p.StartMinimized = -2;
    p.CityCount = 2;
    p.CityEntry[0] = "BOSTON,MA";
    p.CityEntry[1] = "HOUGHTON  ,MI";
    p.CityEntry[2] = "NOT STORED,XX";
    WritePreferences(QStringLiteral("weather.ini"));
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 15  1 -2 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON  ,MI\r\n"));
    QVERIFY(m_messages.isEmpty());

    // What is written reads back to the same names.
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(p.CityName[1], QString("HOUGHTON  "));
    QCOMPARE(p.StartMinimized, qint16(-2));
}

void tst_Preferences::writeSkipsEmptyEntries()
{
    Preferences &p = prefs();
    p.UpdateInterval = 0;
    p.WarningBeep = 1;
    p.CityCount = 4;
    p.CityEntry[0] = "BOSTON,MA";
    p.CityEntry[1] = "";
    p.CityEntry[2] = "DOVER,DE";
    p.CityEntry[3] = "  ";
    WritePreferences(QStringLiteral("weather.ini"));
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n"));
    QCOMPARE(p.CityCount, qint16(4));

    // A slot that holds no city gives no entry, so it is not stored either.
    p.CityCount = 2;
    p.CityName[0] = "BOSTON";
    p.CityState[0] = "MA";
    p.CityName[1] = "";
    p.CityState[1] = "";
    entriesFromNames(p);
    QCOMPARE(p.CityEntry[0], QString("BOSTON,MA"));
    QCOMPARE(p.CityEntry[1], QString());
}

void tst_Preferences::writeFailureKeepsOldFile()
{
    const QByteArray old(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    writeFile(old);
    // Neither a temporary file nor the file itself can be written: the old file must stay whole.
    const QString ini = programFile(QStringLiteral("weather.ini"));
    QFile::setPermissions(ini, QFile::ReadOwner);
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    if (QFile(m_dir.filePath("probe")).open(QIODevice::WriteOnly)) {
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(m_dir.filePath("probe"));
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
        QSKIP("running with rights that ignore folder permissions");
    }
    prefs().CityCount = 0;
    WritePreferences(QStringLiteral("weather.ini"));
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(m_messages, QStringList{"Can't open preference file: weather.ini"});
    QCOMPARE(fileBytes(ini), old);
}

void tst_Preferences::writeKeepsOtherFiles()
{
    QTemporaryDir dir;
    app().folder = dir.path();
    // A user's copies, whatever their names, and a file the writer left when it was killed.
    const QStringList copies{"weather.ini.backup", "weather.ini.bak001",       "WEATHER.INI.ABCDEF",
                             "weather.ini.a1B2c3", ".weather.ini.nimbrel-bak", "weather.ini~"};
    for (const QString &name : copies)
        QVERIFY(writeFileBytes(dir.filePath(name), name.toLatin1()));
    QVERIFY(writeFileBytes(dir.filePath(".weather.ini.nimbrel-Ab12Cd"), "left"));
    QVERIFY(QDir(dir.path()).mkdir(".weather.ini.nimbrel-Zz99zz"));
    prefs().CityCount = 1;
    prefs().CityEntry[0] = "BOSTON,MA";
    WritePreferences(QStringLiteral("weather.ini"));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n"));
    for (const QString &name : copies)
        QCOMPARE(fileBytes(dir.filePath(name)), name.toLatin1());
    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : copies)
        left.removeOne(name);
    left.sort();
    QCOMPARE(left.join(", "),
             (QStringList{".weather.ini.nimbrel-Zz99zz", "weather.ini"}).join(", "));
}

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

void tst_Preferences::writeLimitReported()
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

void tst_Preferences::fullDisk()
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

void tst_Preferences::folderWithoutNewFiles_data()
{
    QTest::addColumn<bool>("room");
    QTest::newRow("room for the new list") << true;
    // Under a file size limit of 0 the longer list cannot have its space: the old one stays.
    QTest::newRow("no room to grow") << false;
}

void tst_Preferences::folderWithoutNewFiles()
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
    QByteArray errors;
    const int status = run(
        "setpriv",
        {"--reuid=nobody", "--regid=" + QString::number(nobody->pw_gid), "--clear-groups", "sh",
         "-c", QString(room ? "" : "trap '' XFSZ; ulimit -f 0 && ") + "exec \"$0\" --once \"$1\"",
         PREFSWRITER, folder.path()},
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

void tst_Preferences::specialFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("link to FIFO") << "link";
}

void tst_Preferences::specialFiles()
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

void tst_Preferences::hostileFiles_data()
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

void tst_Preferences::hostileFiles()
{
    QFETCH(QByteArray, file);
    writeFile(file);
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    QVERIFY(prefs().CityCount >= 0 && prefs().CityCount <= 10);
}

QTEST_GUILESS_MAIN(tst_Preferences)
#include "tst_preferences.moc"
