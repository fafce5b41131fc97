// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferencesfixture.h"

// Reading and writing weather.ini.
class tst_Preferences : public PreferencesTest
{
    Q_OBJECT

private slots:
    // Qt Test pairs each slot with the one of the same name ending in _data, which is not run as a
    // test itself but fills the rows; read() then runs once for each row.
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
};

void tst_Preferences::read_data()
{
    QTest::addColumn<QByteArray>("file");
    // read() builds its list in this same order, so the two must change together.
    QTest::addColumn<QList<int>>("numbers");  // interval, beep, minimized, count
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("states");

    // Blanks at the end of a stored name belong to the name and are kept.
    QTest::newRow("stored form") << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON  ,MI\r\n")
                                 << QList<int>{0, 1, 0, 2} << QStringList{"BOSTON", "HOUGHTON  "}
                                 << QStringList{"MA", "MI"};
    // For these five pairs of name and state the reader appends two blanks: HOUGHTON in MI comes
    // back as "HOUGHTON  ".
    QTest::newRow("padding added")
        << QByteArray(
               "15 0 1\r\n5\r\nHOUGHTON,MI\r\nANDERSON,SC\r\n"
               "EVERETT,WA\r\nFLORENCE,SC\r\nORANGEBURG,SC\r\n")
        << QList<int>{15, 0, 1, 5}
        << QStringList{"HOUGHTON  ", "ANDERSON  ", "EVERETT  ", "FLORENCE  ", "ORANGEBURG  "}
        << QStringList{"MI", "SC", "WA", "SC", "SC"};
    // The padding needs the exact name and state: a longer name, ANDERSON in IN instead of SC, and
    // small letters all stay as they are.
    QTest::newRow("no padding elsewhere")
        << QByteArray(
               " 0  1  0 \r\n 4 \r\nHOUGHTON LAKE,MI\r\nANDERSON,IN\r\nhoughton,MI\r\n"
               "LEWISTON\\AUBRN,ME\r\n")
        << QList<int>{0, 1, 0, 4}
        << QStringList{"HOUGHTON LAKE", "ANDERSON", "houghton", "LEWISTON\\AUBRN"}
        << QStringList{"MI", "IN", "MI", "ME"};
    // In the number line a comma separates as a blank does. A city line is split at its comma, so
    // blanks inside the name survive.
    QTest::newRow("commas between numbers, blank inside name")
        << QByteArray("5,1,0\r\n1\r\nSAN FRAN CITY,CA\r\n") << QList<int>{5, 1, 0, 1}
        << QStringList{"SAN FRAN CITY"} << QStringList{"CA"};
    // The file holds twelve cities and says so, but the count is cut to 10 and CITY10 and CITY11
    // are left unread.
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
    // A count below zero becomes 0, so the BOSTON line is not taken as a city.
    QTest::newRow("negative count reads no city")
        << QByteArray(" 0  1  0 \r\n-5 \r\nBOSTON,MA\r\n") << QList<int>{0, 1, 0, 0}
        << QStringList{} << QStringList{};
    // Without a comma the whole line is the name and the state is empty. The next line is still
    // read as a city of its own.
    QTest::newRow("city line without comma")
        << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON\r\nDOVER,DE\r\n") << QList<int>{0, 1, 0, 2}
        << QStringList{"BOSTON", "DOVER"} << QStringList{"", "DE"};
    // Blanks and tabs around the state go before the padding is decided: ", MI\t" becomes MI, so
    // HOUGHTON still gets its two blanks.
    QTest::newRow("blanks around state code")
        << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA \r\nHOUGHTON, MI\t\r\n")
        << QList<int>{0, 1, 0, 2} << QStringList{"BOSTON", "HOUGHTON  "} << QStringList{"MA", "MI"};
    QTest::newRow("tabs between numbers")
        << QByteArray("15\t1\t0\r\n\t2\t\r\nBOSTON,MA\r\nDOVER,DE\r\n") << QList<int>{15, 1, 0, 2}
        << QStringList{"BOSTON", "DOVER"} << QStringList{"MA", "DE"};
    // Line ends count as blanks between numbers and empty lines are skipped. Blanks before a city
    // name are dropped, and the last line needs no line end.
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
    // Neither 0 (read) nor 1 (not opened), so the comparison below proves that the call set it.
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(0));
    const Preferences &p = prefs();
    // The extra parentheses keep the commas of the braced list from splitting it into several
    // macro arguments.
    QCOMPARE((QList<int>{p.UpdateInterval, p.WarningBeep, p.StartMinimized, p.CityCount}), numbers);
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(p.CityName[i], names.at(i));
        QCOMPARE(p.CityState[i], states.at(i));
    }
    QVERIFY(m_messages.isEmpty());
}

// Each value set beforehand differs from what the file offers, so the checks tell a kept value
// from one that was read.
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
    // Faults inside the file do not fail the read; status 1 is for a file that cannot be opened.
    QCOMPARE(status, qint16(0));
    // "abc" leaves 9 and 99999, above the 32767 of a qint16, leaves 4. Each bad field still uses
    // up its place, so the 1 after them lands in StartMinimized.
    QCOMPARE(p.UpdateInterval, qint16(9));
    QCOMPARE(p.WarningBeep, qint16(4));
    QCOMPARE(p.StartMinimized, qint16(1));
    // The count is taken from the file although one city line follows, so slot 1 keeps its old
    // name and state.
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
    // The stored interval does not scale the timer: 15 gives the same 60000 ms tick as any other
    // value here that is not 0.
    QTest::newRow("15") << QByteArray(" 15  1  0 \r\n 0 \r\n") << true << 60000 << 1;
    // 0 turns updating off: the timer stops, its interval becomes 0 and AutoUpdate is cleared.
    QTest::newRow("0") << QByteArray(" 0  1  0 \r\n 0 \r\n") << false << 0 << 0;
    // The test is for zero, not for sign, so -3 counts as on.
    QTest::newRow("negative") << QByteArray("-3  1  0 \r\n 0 \r\n") << true << 60000 << 1;
}

void tst_Preferences::readAppliesTimer()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, active);
    QFETCH(int, interval);
    QFETCH(int, autoUpdate);
    // The timer is running before the read, so the row "0" shows that the read itself stops it.
    m_timer.setInterval(60000);
    m_timer.start();
    writeFile(file);
    qint16 status = -1;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(m_timer.isActive(), active);
    QCOMPARE(m_timer.interval(), interval);
    QCOMPARE(int(prefs().AutoUpdate), autoUpdate);
}

// A read that cannot open its file reports it and changes nothing: settings, AutoUpdate and the
// running timer stay.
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
    // The list still holds the one message from the read above, so this failed read added none.
    ReadPreferences(QStringLiteral("weather.ini"), status);
    QCOMPARE(m_messages.size(), 1);
    // A folder that does not exist makes the write fail at opening. WritePreferences hands back no
    // status, so the message is what shows the failure.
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
    // Taken from the file these would be 15, 1, 0 and 1; each of the four differs from the value
    // set above.
    QCOMPARE((QList<int>{p.UpdateInterval, p.WarningBeep, p.StartMinimized, p.AutoUpdate}),
             (QList<int>{0, 0, 1, 0}));
    QVERIFY(!m_timer.isActive());
    // CityCount is the number stored in the file, CitiesRead the number of city lines found, here
    // 2 and 1.
    QCOMPARE(p.CityCount, qint16(2));
    QCOMPARE(p.CitiesRead, qint16(1));
    // The padding applies here as it does in ReadPreferences.
    QCOMPARE(p.CityName[0], QString("HOUGHTON  "));
    QCOMPARE(p.CityState[0], QString("MI"));
    QCOMPARE(p.CityName[1], QString("OLD"));
    QCOMPARE(p.CityState[1], QString("XX"));
    QVERIFY(m_messages.isEmpty());

    QFile::remove(programFile(QStringLiteral("weather.ini")));
    ReadCityList(QStringLiteral("weather.ini"), status);
    QCOMPARE(status, qint16(1));
    QCOMPARE(m_messages, QStringList{"Can't open preference file: weather.ini"});
    // A failed read leaves the count of the last good one.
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
    // This entry lies beyond CityCount, so it must not reach the file.
    p.CityEntry[2] = "NOT STORED,XX";
    WritePreferences(QStringLiteral("weather.ini"));
    // Each number has a place for its sign in front and a blank behind: 15 gives " 15 ", 1 gives "
    // 1 " and -2 gives "-2 ". Lines end in CR LF.
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 15  1 -2 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON  ,MI\r\n"));
    QVERIFY(m_messages.isEmpty());

    // What is written reads back to the same names.
    qint16 status = -1;
    // The writer takes CityEntry, while the reader fills CityName and CityState from the same
    // lines.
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
    // An entry of blanks alone counts as empty.
    p.CityEntry[3] = "  ";
    WritePreferences(QStringLiteral("weather.ini"));
    // Two of the four entries are dropped and the stored count is 2 to match; a 4 here would
    // promise the reader lines that do not exist. The count in memory stays 4.
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nDOVER,DE\r\n"));
    QCOMPARE(p.CityCount, qint16(4));

    // A slot that holds no city gives no entry, so it is not stored either.
    p.CityCount = 2;
    p.CityName[0] = "BOSTON";
    p.CityState[0] = "MA";
    p.CityName[1] = "";
    p.CityState[1] = "";
    // A slot with neither name nor state gives an empty entry, not a lone comma, which the writer
    // would not take for empty.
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
    // Both must be closed: where just the folder is, the writer can still store into the existing
    // file, as folderWithoutNewFiles() in tst_preferencesfaults.cpp expects.
    QFile::setPermissions(ini, QFile::ReadOwner);
    // The execute right stays, since without it the files in the folder could not be reached by
    // name at all.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    // Root may write whatever the mode says. If the probe can be made, the write would succeed and
    // the test would prove nothing.
    if (QFile(m_dir.filePath("probe")).open(QIODevice::WriteOnly)) {
        // QSKIP returns at once, so the rights are given back before it.
        QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::remove(m_dir.filePath("probe"));
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
        QSKIP("running with rights that ignore folder permissions");
    }
    // A count of 0 would change the file if the write went through, so equal bytes below mean that
    // it did not.
    prefs().CityCount = 0;
    WritePreferences(QStringLiteral("weather.ini"));
    // The rights come back before the first comparison: a failed QCOMPARE returns at once and
    // would leave a folder that cannot be emptied.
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
    // The name the writer gives its temporary files, with six characters at the end. The write is
    // expected to remove this one, but not ".weather.ini.nimbrel-bak" above.
    QVERIFY(writeFileBytes(dir.filePath(".weather.ini.nimbrel-Ab12Cd"), "left"));
    // The name fits a leftover, but this is a folder and must stay.
    QVERIFY(QDir(dir.path()).mkdir(".weather.ini.nimbrel-Zz99zz"));
    prefs().CityCount = 1;
    prefs().CityEntry[0] = "BOSTON,MA";
    WritePreferences(QStringLiteral("weather.ini"));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(fileBytes(programFile(QStringLiteral("weather.ini"))),
             QByteArray(" 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n"));
    // Each copy holds its own name as content, so an overwritten or exchanged copy shows.
    for (const QString &name : copies)
        QCOMPARE(fileBytes(dir.filePath(name)), name.toLatin1());
    // Hidden is needed to list names that begin with a dot, which is where leftovers would be.
    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : copies)
        left.removeOne(name);
    left.sort();
    // Once the copies are taken out, the folder and the new weather.ini remain: the old leftover
    // is gone and this write left none. Joined into one string, a mismatch prints the whole list.
    QCOMPARE(left.join(", "),
             (QStringList{".weather.ini.nimbrel-Zz99zz", "weather.ini"}).join(", "));
}

// Runs on QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Preferences)
#include "tst_preferences.moc"
