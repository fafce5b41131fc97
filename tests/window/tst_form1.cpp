// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "fakepeer.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "prefs/options.h"
#include "prefs/preferences.h"
#include "window/form1.h"

namespace {
// Returns null while no Options dialog is visible, so callers can poll it until the dialog opens.
// The button's window() leads back to the dialog.
QPushButton *findReturn()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "Options" && w->isVisible())
            return w->findChild<QPushButton *>("Command2");
    return nullptr;
}

// The colour the button is drawn in, taken above its caption.
QColor drawnColour(QWidget *button)
{
    // Grabbing paints the button as it would appear on screen, so the check covers what is drawn
    // and not just what a palette says.
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 4);
}

// topLevelWidgets() returns a list of its own, so closing windows does not disturb the loop.
void closeTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name)
            w->close();
}
}  // namespace

// The main window's layout, tray handling and Stop/Quit, without any server.
class tst_Form1 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowsAndHeight_data();
    void rowsAndHeight();
    void missingPreferenceFile();
    void firstRunChoosesCities();
    void trayCodes_data();
    void trayCodes();
    void stopOrQuit_data();
    void stopOrQuit();
    void trayTipIsCut();
    void cityListOutlivesLostFile();
    void warningMarkIsTakenBack_data();
    void warningMarkIsTakenBack();
    void boxesKeepColoursWhileDisabled();
    void optionsAgainAfterCycleDisables();
    void f5RunsUpdate_data();
    void f5RunsUpdate();
    void tabWalksRowsInOrder_data();
    void tabWalksRowsInOrder();

private:
    void writeCities(int count);
    // One directory serves the whole run, which is why init() has to remove the preference file
    // between tests.
    QTemporaryDir m_dir;
    // Texts that the program wanted to show in a message box, gathered since the last init().
    QStringList m_messages;
};

void tst_Form1::init()
{
    freshProgram(m_dir.path());
    app().port = 1;  // nothing listens: a cycle, if one ran, would fail at once
    m_messages.clear();
    // Recording the text replaces the real box, which would wait for a user and hold up the test.
    seams::setMessageBox([this](const QString &text) { m_messages << text; });
    // Tests that need cities write the file themselves; the first-run tests depend on its absence.
    QFile::remove(programFile("weather.ini"));
}

void tst_Form1::cleanup()
{
    // A stop test may have set this flag, and it outlives the form that was asked to quit.
    setProgramEnding(false);
}

// Writes a header line, the count and then one line per city, each ended by CR LF. A count of 2
// gives CITY0,MA and CITY1,MA; 0 gives just the first two lines. The cities share one state, so
// they ask for the same pages.
void tst_Form1::writeCities(int count)
{
    QByteArray bytes(" 0  1  0 \r\n " + QByteArray::number(count) + " \r\n");
    for (int i = 0; i < count; ++i)
        bytes += "CITY" + QByteArray::number(i) + ",MA\r\n";
    QVERIFY(writeFileBytes(programFile("weather.ini"), bytes));
}

void tst_Form1::rowsAndHeight_data()
{
    QTest::addColumn<int>("cities");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("ten") << 10;
}

void tst_Form1::rowsAndHeight()
{
    QFETCH(int, cities);
    writeCities(cities);
    Form1 form;
    form.load(false);
    QCOMPARE(form.windowTitle(), QString("Nimbrel 1.1"));
    // Positions and sizes are written in units of which 15 make a pixel, so the window belongs at
    // 218, 337.
    QCOMPARE(form.pos(), QPoint(3270 / 15, 5055 / 15));
    QCOMPARE(form.LastRowIndex(), qint16(cities - 1));
    // Each row adds 375 units, or 25 pixels. Ten cities give 5355 / 15 = 357 pixels, one gives
    // 132, and none gives 107, a row less than one city.
    QCOMPARE(form.centralWidget()->height(), (1980 + (cities - 1) * 375) / 15);
    // Row 0 always exists; rows beyond the cities do not.
    QVERIFY(form.findChild<QLineEdit *>("Text1_0"));
    // Row 0 is left out of the loop because its boxes exist even without a city.
    for (int i = 1; i < 10; ++i)
        QCOMPARE(form.findChild<QLineEdit *>(QString("Text7_%1").arg(i)) != nullptr, i < cities);
    if (cities == 10) {
        auto *last = form.findChild<QPushButton *>("Command4_9");
        QVERIFY(last);
        // Row 9 starts nine row heights below row 0: (960 + 3375) / 15 = 289.
        QCOMPARE(last->y(), (960 + 9 * 375) / 15);
        QCOMPARE(last->x(), 8160 / 15);
        auto *text = form.findChild<QLineEdit *>("Text3_9");
        QVERIFY(text->isReadOnly());
        QCOMPARE(text->palette().color(QPalette::Base), QColor(255, 255, 0));
        QCOMPARE(text->toolTip(), QString("Temperature (Deg F)"));
    }
    auto *status = form.findChild<QWidget *>("Picture1");
    // QRect::bottom() is the last pixel row inside the rectangle, so a label flush with the lower
    // edge ends at height - 1.
    QCOMPARE(status->geometry().bottom(), form.centralWidget()->height() - 1);
    QVERIFY(m_messages.isEmpty());
}

void tst_Form1::missingPreferenceFile()
{
    // The first run waits for the Options dialog's "Return".
    QTimer::singleShot(0, [] {
        // This has to be queued before load(), which does not return until the dialog is closed;
        // the timer fires inside the dialog's own event loop.
        QTRY_VERIFY(QApplication::activeModalWidget() || findReturn());
        findReturn()->click();
    });
    Form1 form;
    form.load(false);
    QCOMPARE(m_messages, QStringList{"Can't open preference file: weather.ini"});
    QVERIFY(app().FirstRun);
    QVERIFY(app().OptionsDone);
    // With no cities the last row index is -1, and the height is that of a form with one row less
    // than a single city needs.
    QCOMPARE(form.LastRowIndex(), qint16(-1));
    QCOMPARE(form.centralWidget()->height(), (1980 - 375) / 15);
    // "Return" stored the first-run defaults and no city.
    QCOMPARE(fileBytes(programFile("weather.ini")), QByteArray(" 0  1  0 \r\n 0 \r\n"));
}

void tst_Form1::firstRunChoosesCities()
{
    // The user's path: Options, Select Cities, a state, a city, Add, Accept, Return.
    auto clickItem = [](QTreeWidget *tree, QTreeWidgetItem *item) {
        // The rectangle of an item is relative to the viewport, so the item must be scrolled into
        // view for the click to land on it.
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(item).center());
    };
    // Finds a visible window by its title and returns null if there is none, which lets the script
    // wait both for a dialog to open and for it to close.
    auto topLevel = [](const QString &title) -> QWidget * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == title)
                return w;
        return nullptr;
    };
    // A failed check inside the timer's function leaves just that function, so this flag, set at
    // its very end, tells the test whether the whole script ran.
    bool scripted = false;
    QTimer::singleShot(0, [&] {
        QTRY_VERIFY(findReturn());
        QVERIFY(!Form1::instance()->isVisible());  // the dialog is the only window
        QWidget *options = topLevel("Options");
        QTest::mouseClick(options->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QTRY_VERIFY(topLevel("Nimbrel Preferences"));
        QWidget *picker = topLevel("Nimbrel Preferences");
        auto *tree = picker->findChild<QTreeWidget *>("TreeView1");
        // The cities are children of the state nodes, so both states have to be opened before a
        // city can be clicked.
        for (const char *state : {"MASSACHUSETTS", "ALASKA"}) {
            QTreeWidgetItem *node = tree->findItems(state, Qt::MatchExactly).value(0);
            clickItem(tree, node);
            node->setExpanded(true);
        }
        // The recursive flag is needed to find the cities below their states; the search for the
        // states above stays at the top level.
        for (const char *city : {"BOSTON", "ANCHORAGE"}) {
            QTreeWidgetItem *item =
                tree->findItems(city, Qt::MatchExactly | Qt::MatchRecursive).value(0);
            clickItem(tree, item);
            QTest::mouseClick(picker->findChild<QPushButton *>("Command3"), Qt::LeftButton);
        }
        QTest::mouseClick(picker->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QTRY_VERIFY(!topLevel("Nimbrel Preferences"));
        findReturn()->click();
        scripted = true;
    });
    Form1 form;
    form.load(false);
    QVERIFY(scripted);
    QVERIFY(form.isVisible());
    QVERIFY(form.isEnabled());
    QCOMPARE(form.LastRowIndex(), qint16(1));
    QVERIFY(form.findChild<QLineEdit *>("Text1_1"));
    QCOMPARE(prefs().CityName[1], QString("ANCHORAGE"));
    // The cities are stored in the order they were added, with the state as its two-letter code.
    QCOMPARE(fileBytes(programFile("weather.ini")),
             QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nANCHORAGE,AK\r\n"));
}

// The first two rows pair the codes of a click and of the context menu with a window that is not
// in the tray, where they must do nothing.
void tst_Form1::trayCodes_data()
{
    QTest::addColumn<bool>("inTray");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("menu");
    QTest::newRow("click while shown") << false << 514 << false << false;
    QTest::newRow("context while shown") << false << 517 << false << false;
    QTest::newRow("click") << true << 514 << true << false;
    QTest::newRow("double click") << true << 515 << true << false;
    QTest::newRow("context") << true << 517 << false << true;
    QTest::newRow("mouse move") << true << 512 << false << false;
    QTest::newRow("right button down") << true << 516 << false << false;
}

void tst_Form1::trayCodes()
{
    QFETCH(bool, inTray);
    QFETCH(int, code);
    QFETCH(bool, shown);
    QFETCH(bool, menu);
    writeCities(1);
    Form1 form;
    form.load(false);
    // Hidden in every row, so that it must be InTray, and not the window's visibility, that
    // decides whether the callback acts.
    form.hide();
    app().InTray = inTray;
    form.trayCallback(code);
    QCOMPARE(form.isVisible(), shown);
    // Bringing the window back clears InTray; opening the menu or ignoring the code leaves it as
    // it was.
    QCOMPARE(app().InTray, inTray && !shown);
    auto *trayMenu = form.findChild<QMenu *>("mPopupSys");
    QVERIFY(trayMenu);
    QCOMPARE(trayMenu->isVisible(), menu);
    // An open popup would stay on screen and could take the input of the next row.
    trayMenu->hide();
}

// The test starts the minute counter at 7. Stopping a report download sets it to 1, while stopping
// an image download or quitting leaves it at 7.
void tst_Form1::stopOrQuit_data()
{
    QTest::addColumn<bool>("reportBusy");
    QTest::addColumn<bool>("imageBusy");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<int>("minuteCounter");
    QTest::newRow("report download") << true << false << false << 1;
    QTest::newRow("image download") << false << true << false << 7;
    QTest::newRow("idle") << false << false << true << 7;
}

void tst_Form1::stopOrQuit()
{
    QFETCH(bool, reportBusy);
    QFETCH(bool, imageBusy);
    QFETCH(bool, ends);
    QFETCH(int, minuteCounter);
    writeCities(1);
    Form1 form;
    form.load(false);
    // The flags alone stand for a running download; no request is made, so the test sees just what
    // the stop steps do.
    app().ReportBusy = reportBusy;
    app().ImageBusy = imageBusy;
    app().MinuteCounter = 7;
    app().ReceiveBuffer = "partial";
    auto *command2 = form.findChild<QPushButton *>("Command2");
    // Set by hand so that the later check for "Quit" proves that stopping changed the caption.
    command2->setText("Stop");
    // Esc is the cancel key of the window: it runs the same steps as the button.
    form.activateWindow();
    // Esc reaches the window's key handling reliably only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QCOMPARE(programEnding(), ends);
    QCOMPARE(app().MinuteCounter, qint16(minuteCounter));
    // When nothing was busy the key ends the program, so there is no stopped download to check.
    if (!ends) {
        QCOMPARE(form.statusText(), QString("Stopped download."));
        QCOMPARE(command2->text(), QString("Quit"));
        QVERIFY(!app().ReportBusy && !app().ImageBusy);
        QVERIFY(app().ReceiveBuffer.isEmpty());
    }
}

void tst_Form1::trayTipIsCut()
{
    QCOMPARE(Form1::trayTipText("BOSTON/CLOUDY/  45"), QString("BOSTON/CLOUDY/  45"));
    // The text is cut to its first 63 characters, with no dots to mark the cut.
    QCOMPARE(Form1::trayTipText(QString(100, 'x')), QString(63, 'x'));
}

void tst_Form1::cityListOutlivesLostFile()
{
    // The list read at start-up is the one the picker shows and stores, even when weather.ini
    // is gone by the time the dialogs open.
    writeCities(3);
    Form1 form;
    form.load(false);
    // Removed after load(), so from here the list can come only from memory.
    QFile::remove(programFile("weather.ini"));
    form.findChild<QAction *>("mnuopt")->trigger();
    QPushButton *select = nullptr;
    // The assignment sits inside the polled condition, so the button found by the last attempt is
    // kept for the lines below.
    QTRY_VERIFY((select = findReturn()) != nullptr);
    QWidget *options = select->window();
    QTest::mouseClick(options->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QWidget *picker = nullptr;
    // The search runs anew at each poll. The cast gives both return statements the same type,
    // which the lambda's deduced return type requires.
    QTRY_VERIFY((picker = [] {
                    for (QWidget *w : QApplication::topLevelWidgets())
                        if (w->isVisible() && w->windowTitle() == "Nimbrel Preferences")
                            return w;
                    return static_cast<QWidget *>(nullptr);
                }()) != nullptr);
    auto *list = picker->findChild<QListWidget *>("List1");
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    QCOMPARE(shown, (QStringList{"CITY0,MA", "CITY1,MA", "CITY2,MA"}));
    const QByteArray stored(" 0  1  0 \r\n 3 \r\nCITY0,MA\r\nCITY1,MA\r\nCITY2,MA\r\n");
    QTest::mouseClick(picker->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // Accepting the list has written the file again from memory, in its former order and with its
    // count.
    QCOMPARE(fileBytes(programFile("weather.ini")), stored);
    QTRY_VERIFY(findReturn());
    findReturn()->click();
    // "Return" stores the preferences a second time and must not lose the cities.
    QCOMPARE(fileBytes(programFile("weather.ini")), stored);
}

void tst_Form1::warningMarkIsTakenBack_data()
{
    QTest::addColumn<bool>("byCycle");
    QTest::newRow("W press") << false;
    QTest::newRow("cycle without warnings") << true;
}

// Checks by drawn colour that a W button is red after a cycle with warnings, plain after the mark
// is taken back, and red again after the next warnings. The mark is taken back either by pressing
// the button or by a cycle whose page has no warnings.
void tst_Form1::warningMarkIsTakenBack()
{
    QFETCH(bool, byCycle);
    const QString warnings = "/iwin/MA/allwarnings.html";
    FakePeer peer;
    peer.pages[warnings] = "<H1>FLOOD WARNING</H1>until noon<BR>";
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    // Keeps the cycles with warnings silent; the empty handler at the end removes this
    // replacement.
    seams::setBeep([] {});
    writeCities(2);
    Form1 form;
    form.load();
    auto *update = form.findChild<QPushButton *>("Command1");
    // An F button is never marked: a W button without its mark looks the same.
    const QColor plain = drawnColour(form.findChild<QPushButton *>("Command3_0"));
    const QColor red(255, 0, 0);
    for (const char *name : {"Command4_0", "Command4_1"}) {
        auto *w = form.findChild<QPushButton *>(name);
        QCOMPARE(drawnColour(w), red);

        if (byCycle) {
            peer.pages[warnings] = "Warnings are not currently available.";
            QTest::mouseClick(update, Qt::LeftButton);
        } else {
            QTest::mouseClick(w, Qt::LeftButton);
            // Pressing W opens a report window, which is closed here so that it does not stay open
            // for the second button.
            closeTopLevel("report");
        }
        QCOMPARE(drawnColour(w), plain);

        // The next warnings mark it again.
        peer.pages[warnings] = "<H1>FLOOD WARNING</H1>until noon<BR>";
        // This cycle marks both rows, because they share a state, so the second button also starts
        // its turn red.
        QTest::mouseClick(update, Qt::LeftButton);
        QCOMPARE(drawnColour(w), red);
    }
    seams::setBeep({});
}

void tst_Form1::boxesKeepColoursWhileDisabled()
{
    writeCities(2);
    Form1 form;
    form.load(false);
    QList<QLineEdit *> boxes;
    for (const char *name : {"Text1_0", "Text2_1"}) {
        boxes << form.findChild<QLineEdit *>(name);
        // The same text in both boxes, set before the first grab, so that the two sets of images
        // can differ only through the disabling.
        boxes.last()->setText("BOSTON");
    }
    QList<QImage> enabled;
    for (QLineEdit *box : boxes)
        enabled << box->grab().toImage();
    // Close to the right edge and above the text, so this pixel shows the background: the box was
    // yellow to begin with.
    QCOMPARE(enabled.first().pixelColor(enabled.first().width() - 4, 4), QColor(255, 255, 0));

    form.findChild<QAction *>("mnuopt")->trigger();
    QVERIFY(Options::instance());
    QVERIFY(!form.isEnabled());
    const QString shot = QDir::current().absoluteFilePath("form1-disabled.png");
    QVERIFY(form.grab().save(shot));
    qInfo("The main window while Options is open: %s", qPrintable(shot));
    // The images must agree pixel by pixel, which covers the text colour as well as the
    // background.
    for (int k = 0; k < boxes.size(); ++k)
        QCOMPARE(boxes.at(k)->grab().toImage(), enabled.at(k));
    // The dialog was not closed with "Return", so it is deleted here and does not live on into the
    // next test.
    delete Options::instance();
}

void tst_Form1::optionsAgainAfterCycleDisables()
{
    writeCities(1);
    Form1 form;
    form.load(false);
    QAction *options = form.findChild<QAction *>("mnuopt");
    options->trigger();
    Options *dialog = Options::instance();
    QVERIFY(dialog);
    QVERIFY(!form.isEnabled());
    // A cycle meanwhile (as the timer starts one) enables the window after each request.
    form.UpdateAll();
    QVERIFY(form.isEnabled());

    options->trigger();
    // A second trigger must reuse the open dialog and disable the window again; a new dialog would
    // leave two of them over one form.
    QCOMPARE(Options::instance(), dialog);
    QVERIFY(!form.isEnabled());
    // "Return" destroys the dialog before the click returns, so instance() is already null in the
    // next line.
    QTest::mouseClick(findReturn(), Qt::LeftButton);
    QVERIFY(!Options::instance());
    QVERIFY(form.isEnabled());
}

void tst_Form1::f5RunsUpdate_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Update button") << false;
    QTest::newRow("F5") << true;
}

// F5 is the Update button: a cycle over the cities, the minute count started again.
void tst_Form1::f5RunsUpdate()
{
    QFETCH(bool, byKey);
    FakePeer peer;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writeCities(2);
    Form1 form;
    form.load(false);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // load(false) sends no request, so those counted below belong to the key or the button alone.
    QVERIFY(peer.requestLines.isEmpty());
    // Any value but 1 would do: it shows that the update sets the counter back.
    app().MinuteCounter = 7;
    if (byKey)
        QTest::keyClick(&form, Qt::Key_F5);
    else
        QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // Two cities with three pages each. Both are in MA, yet the second row asks again for the same
    // pages.
    QCOMPARE(peer.requestLines.size(), 6);
    QCOMPARE(peer.requestLines.first(), QString("GET /iwin/MA/hourly.html"));
    QCOMPARE(app().MinuteCounter, qint16(1));
    QCOMPARE(form.findChild<QPushButton *>("Command2")->text(), QString("Quit"));
}

void tst_Form1::tabWalksRowsInOrder_data()
{
    QTest::addColumn<int>("cities");
    QTest::addColumn<int>("laidOutAgain");  // cities after an accepted list, 0: none
    QTest::newRow("one city") << 1 << 0;
    QTest::newRow("three cities") << 3 << 0;
    QTest::newRow("ten cities") << 10 << 0;
    QTest::newRow("rows laid out again") << 2 << 4;
}

// Tab goes from Update and Quit through each row's boxes to its F and W, row after row.
void tst_Form1::tabWalksRowsInOrder()
{
    QFETCH(int, cities);
    QFETCH(int, laidOutAgain);
    writeCities(cities);
    Form1 form;
    form.load(false);
    // Takes the way of an accepted list: the new file is read, PrefsAccepted is set, and
    // UpdateAll() lays the rows out anew. The tab order then has to cover four rows instead of
    // two.
    if (laidOutAgain > 0) {
        writeCities(laidOutAgain);
        qint16 status = 0;
        ReadPreferences("weather.ini", status);
        app().PrefsAccepted = true;
        form.UpdateAll();
        cities = laidOutAgain;
    }
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Focus starts on Command1, so the first Tab reaches Command2 and the last one comes back
    // round to Command1. One city makes 1 + 9 + 1 = 11 steps.
    QStringList expected{"Command2"};
    for (int i = 0; i < cities; ++i) {
        for (int k = 1; k <= 7; ++k)
            expected << QString("Text%1_%2").arg(k).arg(i);
        expected << QString("Command3_%1").arg(i) << QString("Command4_%1").arg(i);
    }
    expected << "Command1";
    form.findChild<QPushButton *>("Command1")->setFocus();
    QStringList walked;
    // One Tab for each expected stop, so an extra or a missing widget in the chain shifts the
    // names and fails the comparison.
    for (qsizetype n = 0; n < expected.size(); ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Focus may be lost altogether; the placeholder records that instead of reading the name
        // through a null pointer.
        walked << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                               : QString("<none>"));
    }
    QCOMPARE(walked, expected);
}

// The test class is declared in a source file, so the generated moc code has to be included below
// it.
QTEST_MAIN(tst_Form1)
#include "tst_form1.moc"
