// SPDX-License-Identifier: GPL-3.0-or-later
#include "wxprefsfixture.h"

// How the city picker is left: accepted, cancelled or closed, and what it leaves behind.
class tst_wxprefsleave : public WxprefsTest
{
    Q_OBJECT

private slots:
    void acceptedPaddedCityReadsBackPadded();
    void cancelRestoresStoredList();
    void cancelWithoutFileEndsProgram();
    void closeControlCancels();
    void closeControlWithoutFileKeepsOpenedList();
    void failedLoadShowsListInMemory();
    void readsKeepSettingsAndTimer();
};

// Accept writes the name as it was picked, but reading the file back pads it: HOUGHTON has 8
// letters and comes back as 10 characters, with two spaces at its end. The second round shows that
// the padded form is then listed and stored as it stands.
void tst_wxprefsleave::acceptedPaddedCityReadsBackPadded()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    open();
    addCity(QStringLiteral("MICHIGAN"), QStringLiteral("HOUGHTON"));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 1 \r\nHOUGHTON,MI\r\n"));
    QCOMPARE(prefs().CityName[0], QStringLiteral("HOUGHTON  "));
    QCOMPARE(prefs().CityState[0], QStringLiteral("MI"));

    // The file exists now, so this open() reads it again before the picker shows.
    open();
    QCOMPARE(listed(), QStringList{"HOUGHTON  ,MI"});
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 1 \r\nHOUGHTON  ,MI\r\n"));
}

// Changes made in the picker go into prefs() at once: 3 stored cities and one added make a
// CityCount of 4 before anything is accepted. Cancel therefore has to bring back the stored list,
// in its stored order, and leave the file byte for byte as it was.
void tst_wxprefsleave::cancelRestoresStoredList()
{
    const QByteArray stored(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    m_fixture->writeIni(stored);
    open();
    selectEntry(2);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QCOMPARE(prefs().CityCount, qint16(4));
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QVERIFY(!wxprefs::instance());
    QCOMPARE(entries(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(m_fixture->readIni(), stored);
    QVERIFY(!app().PrefsAccepted);
    QCOMPARE(m_endCalls, 0);
}

// With no file there is no stored list to go back to, so Cancel calls the end-of-program hook. The
// hook only counts here, which leaves the picker open and lets the test go on to Accept in the
// same window.
void tst_wxprefsleave::cancelWithoutFileEndsProgram()
{
    app().FirstRun = true;
    open();
    QVERIFY(m_fixture->messages.isEmpty());
    QCOMPARE(list()->count(), 0);
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QCOMPARE(m_endCalls, 1);

    // Once the list has been stored, Cancel only closes.
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    // DAYTON was added before the Cancel above and is still in the list, so that Cancel dropped
    // nothing.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  0  0 \r\n 1 \r\nDAYTON,OH\r\n"));
    open();
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QCOMPARE(m_endCalls, 1);
    QVERIFY(!wxprefs::instance());
    QVERIFY(m_fixture->messages.isEmpty());
}

// The window's close control and Escape both give up the added city, as the Cancel button does.
// The second open() starts from the file again, so each way is tried on the same two entries.
void tst_wxprefsleave::closeControlCancels()
{
    const QByteArray stored(" 0  1  0 \r\n 2 \r\nA,MA\r\nB,MA\r\n");
    m_fixture->writeIni(stored);
    open();
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    closeByControl();
    QVERIFY(!wxprefs::instance());
    QCOMPARE(entries(), (QStringList{"A,MA", "B,MA"}));
    QCOMPARE(m_fixture->readIni(), stored);

    open();
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QTest::keyClick(wxprefs::instance(), Qt::Key_Escape);
    QVERIFY(!wxprefs::instance());
    QCOMPARE(entries(), (QStringList{"A,MA", "B,MA"}));
}

// Unlike the Cancel button, the close control does not end the program when there is no file. The
// list goes back to what it was when the picker opened, here from 1 city to 0.
void tst_wxprefsleave::closeControlWithoutFileKeepsOpenedList()
{
    app().FirstRun = true;
    open();
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QCOMPARE(prefs().CityCount, qint16(1));
    closeByControl();
    QCOMPARE(m_endCalls, 0);
    QVERIFY(!wxprefs::instance());
    QCOMPARE(prefs().CityCount, qint16(0));
}

// The fixture's open() skips its read when there is no file, so the one message expected here
// comes from the picker's own load. The cities already in memory are kept, can be added to, and
// are stored by Accept.
void tst_wxprefsleave::failedLoadShowsListInMemory()
{
    Preferences &p = prefs();
    p.CityCount = 2;
    p.CityEntry[0] = QStringLiteral("BOSTON,MA");
    p.CityEntry[1] = QStringLiteral("ERIE,PA");
    open();
    QCOMPARE(m_fixture->messages,
             QStringList{QStringLiteral("Can't open preference file: weather.ini")});
    QCOMPARE(listed(), (QStringList{"BOSTON,MA", "ERIE,PA"}));
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QCOMPARE(entries(), (QStringList{"BOSTON,MA", "ERIE,PA", "DAYTON,OH"}));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(),
             QByteArray(" 0  0  0 \r\n 3 \r\nBOSTON,MA\r\nERIE,PA\r\nDAYTON,OH\r\n"));
}

// The picker reads the file for its cities only: the settings in memory win over those in the
// file, and the update timer is neither started, stopped nor given another interval.
void tst_wxprefsleave::readsKeepSettingsAndTimer()
{
    // Settings the user has changed in the Options dialog but not stored yet.
    m_fixture->writeIni(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Preferences &p = prefs();
    // Each of these differs from the file, whose first line holds 0, 1 and 0 for the interval, the
    // beep and the minimized start, so a value taken from the file would show.
    p.UpdateInterval = 20;
    p.WarningBeep = 0;
    p.StartMinimized = 1;
    p.AutoUpdate = 1;
    m_fixture->timer.start(60000);
    // Called directly because open() would first call ReadPreferences, and only the picker's own
    // read is wanted here.
    wxprefs::openOrRaise();
    QCOMPARE(listed(), QStringList{"BOSTON,MA"});
    QCOMPARE(p.UpdateInterval, qint16(20));
    QCOMPARE(p.WarningBeep, qint16(0));
    QCOMPARE(p.StartMinimized, qint16(1));
    QCOMPARE(p.AutoUpdate, qint16(1));
    QVERIFY(m_fixture->timer.isActive());
    QCOMPARE(m_fixture->timer.interval(), 60000);

    // Accept stores the settings in force, and its read keeps them.
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 20  0  1 \r\n 1 \r\nBOSTON,MA\r\n"));
    QVERIFY(m_fixture->timer.isActive());

    // Now the other way round: the timer is stopped and the interval is 0, while the file has held
    // 20 since the Accept above. Opening and cancelling must not bring that 20 back or start the
    // timer.
    m_fixture->timer.stop();
    m_fixture->timer.setInterval(0);
    p.UpdateInterval = 0;
    wxprefs::openOrRaise();
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QVERIFY(!m_fixture->timer.isActive());
    QCOMPARE(m_fixture->timer.interval(), 0);
    QCOMPARE(p.UpdateInterval, qint16(0));
}

QTEST_MAIN(tst_wxprefsleave)
#include "tst_wxprefsleave.moc"
