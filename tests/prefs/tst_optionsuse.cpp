// SPDX-License-Identifier: GPL-3.0-or-later
#include "optionsfixture.h"

// The Options dialog in use: the update method and interval, opening it and the picker from it,
// and leaving it.
class tst_OptionsUse : public OptionsTest
{
    Q_OBJECT

private slots:
    void storedIntervalShownAndTypedOver();
    void manualClickEmptiesBoxAndStopsTimer();
    void timedClickWithZeroInterval();
    void typingLeavesMethodAndTimerAlone();
    void otherBeepAndStartValuesTurnOff();
    void loadRebuildsEntriesWithPadding();
    void menuDisablesMainWindowUntilReturn();
    void openFromMenuTwiceRaisesTheSameDialog();
    void selectCitiesTwiceOpensOnePicker();
    void returnWithPickerOpenStoresCurrentList();
    void pickerKeepsUnsavedChoices();
    void firstRunShowsDefaultsAndStores();
    void unwritableFileStillLeaves();
    void closeControlLeavesAsReturn();
    void escapeLeavesAsReturn();
    void programCloseStoresNothing();
};

// Follows an interval from the file to the box, through typing into prefs(), and back to the file
// when Return (Command2) is clicked.
void tst_OptionsUse::storedIntervalShownAndTypedOver()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QVERIFY(dialog() && dialog()->isVisible());
    QVERIFY(control<QRadioButton>("Timed")->isChecked());
    QVERIFY(!control<QRadioButton>("Manual")->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral(" 15"));
    QVERIFY(m_fixture->timer.isActive());
    // The timer ticks once a minute whatever the interval is: 60000 ms with 15 stored here, and
    // the same with 0 in timedClickWithZeroInterval().
    QCOMPARE(m_fixture->timer.interval(), 60000);

    QLineEdit *text1 = control<QLineEdit>("Text1");
    // Selecting first makes the typed digits replace " 15"; otherwise they would be added to it.
    text1->selectAll();
    QTest::keyClicks(text1, QStringLiteral("20"));
    QCOMPARE(prefs().UpdateInterval, qint16(20));
    QVERIFY(control<QRadioButton>("Timed")->isChecked());

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    // The file is compared byte for byte, so the blanks around the numbers and the CR LF line ends
    // are part of what must hold.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 20  1  0 \r\n 0 \r\n"));
    QVERIFY(app().OptionsDone);
    QVERIFY(!Options::instance());
    QVERIFY(m_fixture->messages.isEmpty());
}

// Choosing Manual discards the interval: the box is emptied, the preference becomes 0, and the
// timer is stopped with its own interval set to 0 as well.
void tst_OptionsUse::manualClickEmptiesBoxAndStopsTimer()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Manual")->isChecked());
    QVERIFY(!control<QRadioButton>("Timed")->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QString());
    QCOMPARE(prefs().UpdateInterval, qint16(0));
    QVERIFY(!m_fixture->timer.isActive());
    QCOMPARE(m_fixture->timer.interval(), 0);

    // A second click on the selected button keeps it selected.
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Manual")->isChecked());

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 0 \r\n"));
}

// A stored 0 opens as Manual with an empty box. A click on Timed still takes effect: the box shows
// " 0" and the timer starts, while the preference stays 0.
void tst_OptionsUse::timedClickWithZeroInterval()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QVERIFY(control<QRadioButton>("Manual")->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QString());
    QVERIFY(!m_fixture->timer.isActive());

    QTest::mouseClick(control<QRadioButton>("Timed"), Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Timed")->isChecked());
    QVERIFY(!control<QRadioButton>("Manual")->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QStringLiteral(" 0"));
    QVERIFY(m_fixture->timer.isActive());
    QCOMPARE(m_fixture->timer.interval(), 60000);
    QCOMPARE(prefs().UpdateInterval, qint16(0));
}

void tst_OptionsUse::typingLeavesMethodAndTimerAlone()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    // The box takes text that isn't a plain number. "2.5 min" is read as 2, because the tie goes
    // to the even neighbour and the word after the number is ignored.
    QTest::keyClicks(control<QLineEdit>("Text1"), QStringLiteral("2.5 min"));
    QCOMPARE(prefs().UpdateInterval, qint16(2));
    QVERIFY(control<QRadioButton>("Manual")->isChecked());
    QVERIFY(!m_fixture->timer.isActive());
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    // The method has no number of its own in the file: 2 is stored although Manual is selected,
    // while a stored 15 opens as Timed.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 2  1  0 \r\n 0 \r\n"));
}

// Only 1 means on for the beep and the minimized start. The 5 and 7 stored here select the "off"
// buttons.
void tst_OptionsUse::otherBeepAndStartValuesTurnOff()
{
    m_fixture->writeIni(" 0  5  7 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QVERIFY(!control<QRadioButton>("Option1")->isChecked());
    QVERIFY(control<QRadioButton>("Option4")->isChecked());
    QVERIFY(!control<QRadioButton>("Option3")->isChecked());
    // Opening the dialog already replaces the odd values with 0, before any click, so they can't
    // be written back on Return.
    QCOMPARE(prefs().WarningBeep, qint16(0));
    QCOMPARE(prefs().StartMinimized, qint16(0));

    QTest::mouseClick(control<QRadioButton>("Option3"), Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Option3")->isChecked());
    QVERIFY(!control<QRadioButton>("Option4")->isChecked());
    QCOMPARE(prefs().StartMinimized, qint16(1));
    // Option2 is selected from the start, so Option1 is clicked first to make the click on Option2
    // a real change from 1 to 0.
    QTest::mouseClick(control<QRadioButton>("Option1"), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QVERIFY(control<QRadioButton>("Option2")->isChecked());
    QVERIFY(!control<QRadioButton>("Option1")->isChecked());
    QCOMPARE(prefs().WarningBeep, qint16(0));

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  0  1 \r\n 0 \r\n"));
}

void tst_OptionsUse::loadRebuildsEntriesWithPadding()
{
    m_fixture->writeIni(" 0  1  0 \r\n 2 \r\nHOUGHTON,MI\r\nBOSTON,MA\r\n");
    // A leftover entry is planted to show that opening the dialog rebuilds the list from the file
    // and doesn't keep what was in memory.
    prefs().CityEntry[0] = QStringLiteral("STALE,XX");
    Options::openFromMenu(m_main);
    QCOMPARE(prefs().CityEntry[0], QStringLiteral("HOUGHTON  ,MI"));
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    // The padded form reaches the file: HOUGHTON gains two blanks before the comma while BOSTON
    // stays as it was, so Return can change city lines that nobody edited.
    QCOMPARE(m_fixture->readIni(),
             QByteArray(" 0  1  0 \r\n 2 \r\nHOUGHTON  ,MI\r\nBOSTON,MA\r\n"));
}

// The main window is blocked by being disabled, not by a modal dialog. Whatever closes the dialog
// must therefore enable it again, or it stays unusable.
void tst_OptionsUse::menuDisablesMainWindowUntilReturn()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QVERIFY(!m_main->isEnabled());
    QVERIFY(dialog()->isEnabled());
    QVERIFY(!dialog()->isModal());
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(m_main->isEnabled());
    QVERIFY(app().OptionsDone);
}

void tst_OptionsUse::openFromMenuTwiceRaisesTheSameDialog()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    Options *first = dialog();
    // This choice is the marker for the last check: the file still says 15, so a second load would
    // select Timed again.
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    Options::openFromMenu(m_main);
    QCOMPARE(dialog(), first);
    int dialogs = 0;
    // Counts the visible windows themselves, since instance() returns one pointer and wouldn't
    // reveal a second dialog.
    for (QWidget *w : QApplication::topLevelWidgets())
        dialogs += qobject_cast<Options *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(dialogs, 1);
    QVERIFY(!m_main->isEnabled());
    // Not loaded again: the unsaved choice stays.
    QVERIFY(control<QRadioButton>("Manual")->isChecked());
}

void tst_OptionsUse::selectCitiesTwiceOpensOnePicker()
{
    m_fixture->writeIni(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    wxprefs *picker = wxprefs::instance();
    QVERIFY(picker && picker->isVisible());
    QVERIFY(!picker->isModal());
    // The picker isn't modal, so Command1 can be clicked again while it is open; the click must
    // lead to the same picker.
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(wxprefs::instance(), picker);
    int pickers = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        pickers += qobject_cast<wxprefs *>(w) && w->isVisible() ? 1 : 0;
    QCOMPARE(pickers, 1);
}

// The picker and the dialog work on the same list in prefs(), so a city added in the picker is
// stored by the dialog's Return even though the picker hasn't been closed.
void tst_OptionsUse::returnWithPickerOpenStoresCurrentList()
{
    m_fixture->writeIni(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    wxprefs *picker = wxprefs::instance();
    QVERIFY(picker);
    // Command3 in the picker adds the pending city and state to the list, which takes CityCount
    // from 1 to 2.
    app().PendingCity = QStringLiteral("ERIE");
    app().PendingState = QStringLiteral("PA");
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("Command3")), Qt::LeftButton);
    QCOMPARE(prefs().CityCount, qint16(2));

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nERIE,PA\r\n"));
    QVERIFY(!Options::instance());
    // Leaving the dialog must not take the picker down with it.
    QCOMPARE(wxprefs::instance(), picker);
    QVERIFY(picker->isVisible());
}

// Neither opening nor closing the picker may load the file again. All three choices differ from
// the stored " 15  1  0", so a reload would show in each of them.
void tst_OptionsUse::pickerKeepsUnsavedChoices()
{
    m_fixture->writeIni(" 15  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QTest::mouseClick(control<QRadioButton>("Option3"), Qt::LeftButton);
    QVERIFY(!m_fixture->timer.isActive());

    QTest::mouseClick(control<QPushButton>("Command1"), Qt::LeftButton);
    wxprefs *picker = wxprefs::instance();
    QVERIFY(picker);
    QCOMPARE(prefs().UpdateInterval, qint16(0));
    QCOMPARE(prefs().WarningBeep, qint16(0));
    QCOMPARE(prefs().StartMinimized, qint16(1));
    QVERIFY(!m_fixture->timer.isActive());

    // Both windows have a button named Command2, so this one is looked up in the picker; control()
    // finds the dialog's.
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    QVERIFY(!wxprefs::instance());
    QCOMPARE(prefs().UpdateInterval, qint16(0));
    QVERIFY(!m_fixture->timer.isActive());

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  0  1 \r\n 1 \r\nBOSTON,MA\r\n"));
}

void tst_OptionsUse::firstRunShowsDefaultsAndStores()
{
    AppState &a = app();
    // The starting state is set by hand and no file is written, since a first run has none to
    // load.
    a.FirstRun = true;
    prefs().WarningBeep = 1;
    prefs().StartMinimized = 0;
    a.OptionsDone = false;
    // The timer is started so that the later check proves openFirstRun() stops it.
    m_fixture->timer.start(60000);
    m_main->hide();

    Options::openFirstRun(m_main);
    QVERIFY(dialog() && dialog()->isVisible());
    QVERIFY(m_fixture->messages.isEmpty());
    QVERIFY(control<QRadioButton>("Manual")->isChecked());
    QVERIFY(!control<QRadioButton>("Timed")->isChecked());
    QCOMPARE(control<QLineEdit>("Text1")->text(), QString());
    QVERIFY(control<QRadioButton>("Option1")->isChecked());
    QVERIFY(!control<QRadioButton>("Option2")->isChecked());
    QVERIFY(control<QRadioButton>("Option4")->isChecked());
    QVERIFY(!control<QRadioButton>("Option3")->isChecked());
    QVERIFY(!m_fixture->timer.isActive());
    // Unlike openFromMenu(), the first run leaves the main window enabled.
    QVERIFY(m_main->isEnabled());
    QVERIFY(!a.OptionsDone);

    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QVERIFY(a.OptionsDone);
    // Return creates the file from the defaults, although nothing was changed in the dialog.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 0 \r\n"));
    QVERIFY(m_fixture->messages.isEmpty());
}

void tst_OptionsUse::unwritableFileStillLeaves()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    // A folder that doesn't exist makes the write fail, while the file written above stays in the
    // fixture's own folder to be compared at the end.
    app().folder = m_fixture->dir.filePath(QStringLiteral("no-such-folder"));
    QTest::mouseClick(control<QPushButton>("Command2"), Qt::LeftButton);
    QCOMPARE(m_fixture->messages,
             QStringList{QStringLiteral("Can't open preference file: weather.ini")});
    QVERIFY(!Options::instance());
    QVERIFY(app().OptionsDone);
    QVERIFY(m_main->isEnabled());
    // The choice holds in memory although the file still says 15: a failed write undoes nothing
    // and doesn't keep the dialog open.
    QCOMPARE(prefs().UpdateInterval, qint16(0));
    QCOMPARE(m_fixture->readIni(), QByteArray(" 15  1  0 \r\n 0 \r\n"));
}

// A close that comes from the window system counts as Return and stores the choices;
// programCloseStoresNothing() covers a close() made by the program.
void tst_OptionsUse::closeControlLeavesAsReturn()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    QPointer<Options> open = dialog();
    QVERIFY(DialogFixture::closeSpontaneously(open));
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 0 \r\n"));
    QVERIFY(app().OptionsDone);
    QVERIFY(m_main->isEnabled());
    QVERIFY(!Options::instance());
    // The QPointer is null if the dialog has been deleted by now, and deleting null does nothing,
    // so this line works either way.
    delete open;
}

void tst_OptionsUse::escapeLeavesAsReturn()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QPointer<Options> open = dialog();
    QTest::mouseClick(control<QRadioButton>("Option2"), Qt::LeftButton);
    QTest::keyClick(open, Qt::Key_Escape);
    // Only the beep was changed, so the interval of 15 is written back as it was.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 15  0  0 \r\n 0 \r\n"));
    QVERIFY(app().OptionsDone);
    QVERIFY(m_main->isEnabled());
    // The dialog may be deleted later than the key press, so QTRY_VERIFY runs the event loop until
    // the QPointer becomes null.
    QTRY_VERIFY(!open);
}

// A close() from code leaves the file alone, so the Manual click isn't stored. It must still set
// OptionsDone and enable the main window, as the other ways out do.
void tst_OptionsUse::programCloseStoresNothing()
{
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QPointer<Options> open = dialog();
    QTest::mouseClick(control<QRadioButton>("Manual"), Qt::LeftButton);
    open->close();
    QCOMPARE(m_fixture->readIni(), QByteArray(" 15  1  0 \r\n 0 \r\n"));
    QVERIFY(app().OptionsDone);
    QVERIFY(m_main->isEnabled());
    QTRY_VERIFY(!open);
}

QTEST_MAIN(tst_OptionsUse)
#include "tst_optionsuse.moc"
