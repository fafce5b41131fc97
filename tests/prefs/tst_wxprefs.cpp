// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "base/appstate.h"
#include "dialogfixture.h"
#include "prefs/preferences.h"
#include "prefs/stationtree.h"
#include "prefs/wxprefs.h"

class tst_wxprefs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void captionsFit_data();
    void captionsFit();
    void loadListsStoredCities();
    void addNeedsAFreshClick();
    void doubleClicksInTheTreeAdd();
    void limitOfTen();
    void sameCityTwice();
    void deleteBeepsWithoutSelection();
    void doubleClickOnEntryDeletes();
    void moves();
    void deleteMoveAccept();
    void acceptedPaddedCityReadsBackPadded();
    void cancelRestoresStoredList();
    void cancelWithoutFileEndsProgram();
    void closeControlCancels();
    void closeControlWithoutFileKeepsOpenedList();
    void failedLoadShowsListInMemory();
    void readsKeepSettingsAndTimer();
    void searchFilters_data();
    void searchFilters();
    void searchKeepsPendingChoice();
    void keysInTheTree_data();
    void keysInTheTree();
    void deleteKeyOnTheList();

private:
    wxprefs *open();
    QTreeWidget *tree() const;
    QListWidget *list() const;
    QPushButton *button(const char *name) const;
    QTreeWidgetItem *cityNode(const QString &state, const QString &city);
    void clickNode(QTreeWidgetItem *node);
    void addCity(const QString &state, const QString &city);
    void selectEntry(int row);
    QStringList listed() const;
    QStringList entries() const;
    void closeByControl();

    std::optional<DialogFixture> m_fixture;
    int m_endCalls = 0;
};

void tst_wxprefs::init()
{
    m_fixture.emplace();
    QVERIFY(m_fixture->dir.isValid());
    m_endCalls = 0;
    wxprefs::setEndProgramHook([this] { ++m_endCalls; });
}

void tst_wxprefs::cleanup()
{
    m_fixture.reset();
}

wxprefs *tst_wxprefs::open()
{
    // The picker is opened from the Options dialog, whose load has read the file just before.
    if (QFile::exists(m_fixture->iniPath())) {
        qint16 status = 0;
        ReadPreferences(QStringLiteral("weather.ini"), status);
    }
    wxprefs *picker = wxprefs::openOrRaise();
    if (!QTest::qWaitForWindowExposed(picker))
        qWarning("picker not exposed");
    return picker;
}

QTreeWidget *tst_wxprefs::tree() const
{
    return wxprefs::instance()->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
}

QListWidget *tst_wxprefs::list() const
{
    return wxprefs::instance()->findChild<QListWidget *>(QStringLiteral("List1"));
}

QPushButton *tst_wxprefs::button(const char *name) const
{
    return wxprefs::instance()->findChild<QPushButton *>(QLatin1String(name));
}

QTreeWidgetItem *tst_wxprefs::cityNode(const QString &state, const QString &city)
{
    QTreeWidgetItem *stateItem = tree()->findItems(state, Qt::MatchExactly).value(0);
    if (!stateItem)
        return nullptr;
    if (stateItem->childCount() == 0)
        clickNode(stateItem);
    stateItem->setExpanded(true);
    for (int i = 0; i < stateItem->childCount(); ++i)
        if (stateItem->child(i)->text(0) == city)
            return stateItem->child(i);
    return nullptr;
}

void tst_wxprefs::clickNode(QTreeWidgetItem *node)
{
    tree()->scrollToItem(node);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                      tree()->visualItemRect(node).center());
}

void tst_wxprefs::addCity(const QString &state, const QString &city)
{
    QTreeWidgetItem *node = cityNode(state, city);
    QVERIFY(node);
    clickNode(node);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
}

void tst_wxprefs::selectEntry(int row)
{
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(list()->item(row)).center());
}

QStringList tst_wxprefs::listed() const
{
    QStringList texts;
    for (int i = 0; i < list()->count(); ++i)
        texts << list()->item(i)->text();
    return texts;
}

QStringList tst_wxprefs::entries() const
{
    QStringList texts;
    for (int i = 0; i < prefs().CityCount; ++i)
        texts << prefs().CityEntry[i];
    return texts;
}

void tst_wxprefs::closeByControl()
{
    QPointer<wxprefs> picker = wxprefs::instance();
    QVERIFY(DialogFixture::closeSpontaneously(picker));
    if (picker)
        picker->close();
}

void tst_wxprefs::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QRect>("place");

    QTest::newRow("Label1") << "Label1"
                            << "List of Cities to Select"
                            << "" << QRect(32, 24, 153, 17);
    QTest::newRow("Search") << "Search"
                            << ""
                            << "" << QRect(8, 0, 201, 23);
    QTest::newRow("TreeView1") << "TreeView1"
                               << ""
                               << "" << QRect(8, 48, 201, 225);
    QTest::newRow("Command3") << "Command3"
                              << "Add City ------------>"
                              << "Add City to List" << QRect(224, 48, 57, 33);
    QTest::newRow("Command5") << "Command5"
                              << ""
                              << "Move Selected City Up" << QRect(248, 112, 33, 33);
    QTest::newRow("Command6") << "Command6"
                              << ""
                              << "Move Selected City Down" << QRect(248, 152, 33, 33);
    QTest::newRow("Command4") << "Command4"
                              << "Del City"
                              << "Delete City from List" << QRect(224, 240, 57, 33);
    QTest::newRow("Label2") << "Label2"
                            << "List of Selected Cities"
                            << "" << QRect(312, 8, 153, 25);
    QTest::newRow("Label3") << "Label3"
                            << "(Limit: 10 Cities)"
                            << "" << QRect(336, 24, 129, 17);
    QTest::newRow("List1") << "List1"
                           << ""
                           << "" << QRect(288, 48, 193, 225);
    QTest::newRow("Command2") << "Command2"
                              << "Cancel"
                              << "" << QRect(16, 304, 73, 33);
    QTest::newRow("Command1") << "Command1"
                              << "Accept"
                              << "" << QRect(408, 304, 73, 33);
}

void tst_wxprefs::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    QFETCH(QRect, place);

    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    QCOMPARE(picker->windowTitle(), QStringLiteral("Nimbrel Preferences"));
    QCOMPARE(picker->size(), QSize(493, 349));
    QWidget *w = picker->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), place);
    QCOMPARE(w->toolTip(), tip);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(b->text(), caption);
    if (auto *l = qobject_cast<QLabel *>(w)) {
        QCOMPARE(l->text(), caption);
        QVERIFY(l->font().bold());
    }
    if (name == QLatin1String("Command5") || name == QLatin1String("Command6")) {
        const QImage up = button("Command5")->icon().pixmap(24).toImage();
        const QImage down = button("Command6")->icon().pixmap(24).toImage();
        QCOMPARE(up.size(), QSize(24, 24));
        // Beside the shaft only the arrow head is painted, above it on Up, below it on Down.
        QCOMPARE(qAlpha(up.pixel(5, 10)), 255);
        QCOMPARE(qAlpha(up.pixel(5, 13)), 0);
        QCOMPARE(qAlpha(down.pixel(5, 13)), 255);
        QCOMPARE(qAlpha(down.pixel(5, 10)), 0);
        QCOMPARE(up.pixel(12, 12) & 0xffffffu, 0u);
        QCOMPARE(down.pixel(12, 12) & 0xffffffu, 0u);
    }
}

void tst_wxprefs::captionsFit_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"Label1", "Label2", "Label3", "Command3", "Command4", "Command2", "Command1"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_wxprefs::captionsFit()
{
    QFETCH(QString, name);

    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    QWidget *w = picker->findChild<QWidget *>(name);
    QVERIFY(w);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QFontMetricsF metrics(label->font());
        const QRect inside = label->contentsRect();
        const qreal wide = metrics.horizontalAdvance(label->text());
        QVERIFY2(wide <= inside.width(), qPrintable(QString::number(wide)));
        QVERIFY(metrics.height() <= inside.height());
        return;
    }
    // A caption that wraps, as "Add City" over "------------>", reports the width of its
    // widest word and the height of its lines at its width.
    QVERIFY(w->hasHeightForWidth());
    QVERIFY2(w->minimumSizeHint().width() <= w->width(),
             qPrintable(QString::number(w->minimumSizeHint().width())));
    QVERIFY2(w->heightForWidth(w->width()) <= w->height(),
             qPrintable(QString::number(w->heightForWidth(w->width()))));
}

void tst_wxprefs::loadListsStoredCities()
{
    m_fixture->writeIni(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON,MI\r\n");
    open();
    QCOMPARE(listed(), (QStringList{"BOSTON,MA", "HOUGHTON  ,MI"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(tree()->topLevelItemCount(), 49);
    for (int i = 0; i < 49; ++i)
        QCOMPARE(tree()->topLevelItem(i)->childCount(), 0);
    QVERIFY(button("Command4")->isEnabled());
    QVERIFY(m_fixture->messages.isEmpty());
}

void tst_wxprefs::addNeedsAFreshClick()
{
    m_fixture->writeIni(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    open();
    addCity(QStringLiteral("PENNSYLVANIA"), QStringLiteral("ERIE"));
    QCOMPARE(listed(), (QStringList{"BOSTON,MA", "ERIE,PA"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(prefs().CityCount, qint16(2));
    QVERIFY(app().PendingCity.isEmpty());
    QCOMPARE(app().PendingState, QStringLiteral("PA"));

    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    QCOMPARE(list()->count(), 2);
    QCOMPARE(prefs().CityCount, qint16(2));
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n"));
}

void tst_wxprefs::doubleClicksInTheTreeAdd()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    open();
    QTreeWidgetItem *houghton = cityNode(QStringLiteral("MICHIGAN"), QStringLiteral("HOUGHTON"));
    QVERIFY(houghton);
    tree()->scrollToItem(houghton);
    const QPoint at = tree()->visualItemRect(houghton).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(listed(), QStringList{"HOUGHTON,MI"});

    // A city clicked but not added is added by a double-click on a state node.
    QTreeWidgetItem *erie = cityNode(QStringLiteral("PENNSYLVANIA"), QStringLiteral("ERIE"));
    clickNode(erie);
    QTreeWidgetItem *texas = tree()->findItems(QStringLiteral("TEXAS"), Qt::MatchExactly).value(0);
    tree()->scrollToItem(texas);
    const QPoint state = tree()->visualItemRect(texas).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, state);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, state);
    QCOMPARE(listed(), (QStringList{"HOUGHTON,MI", "ERIE,PA"}));
    QCOMPARE(texas->childCount(), 68);
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::limitOfTen()
{
    QByteArray ini(" 0  1  0 \r\n 9 \r\n");
    for (int i = 0; i < 9; ++i)
        ini += "CITY" + QByteArray::number(i) + ",MA\r\n";
    m_fixture->writeIni(ini);
    open();
    addCity(QStringLiteral("OHIO"), QStringLiteral("TOLEDO EXPRESS"));
    QCOMPARE(list()->count(), 10);
    QVERIFY(m_fixture->messages.isEmpty());
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QCOMPARE(m_fixture->messages, QStringList{QStringLiteral("Max limit")});
    QCOMPARE(list()->count(), 10);
    QCOMPARE(prefs().CityCount, qint16(10));
    QCOMPARE(list()->item(9)->text(), QStringLiteral("TOLEDO EXPRESS,OH"));
    QVERIFY(app().PendingCity.isEmpty());
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::sameCityTwice()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    open();
    addCity(QStringLiteral("MAINE"), QStringLiteral("LEWISTON\\AUBRN"));
    addCity(QStringLiteral("MAINE"), QStringLiteral("LEWISTON\\AUBRN"));
    QCOMPARE(listed(), (QStringList{"LEWISTON\\AUBRN,ME", "LEWISTON\\AUBRN,ME"}));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(),
             QByteArray(" 0  1  0 \r\n 2 \r\nLEWISTON\\AUBRN,ME\r\nLEWISTON\\AUBRN,ME\r\n"));
}

void tst_wxprefs::deleteBeepsWithoutSelection()
{
    m_fixture->writeIni(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    QVERIFY(button("Command4")->isEnabled());
    QTest::mouseClick(button("Command4"), Qt::LeftButton);
    QCOMPARE(m_fixture->beeps, 1);
    QVERIFY(!button("Command4")->isEnabled());
    QCOMPARE(list()->count(), 3);

    selectEntry(1);
    QVERIFY(button("Command4")->isEnabled());
    QTest::mouseClick(button("Command4"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "C,MA"}));
    QCOMPARE(entries(), listed());
    QVERIFY(list()->selectedItems().isEmpty());
    QVERIFY(!button("Command4")->isEnabled());
    QCOMPARE(m_fixture->beeps, 1);
}

void tst_wxprefs::doubleClickOnEntryDeletes()
{
    m_fixture->writeIni(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    const QPoint at = list()->visualItemRect(list()->item(0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(listed(), (QStringList{"B,MA", "C,MA"}));
    QCOMPARE(prefs().CityCount, qint16(2));
    QCOMPARE(m_fixture->beeps, 0);
}

void tst_wxprefs::moves()
{
    m_fixture->writeIni(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    selectEntry(2);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "C,MA", "B,MA"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(list()->selectedItems().value(0), list()->item(1));
    QVERIFY(button("Command4")->isEnabled());

    QTest::mouseClick(button("Command6"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(list()->selectedItems().value(0), list()->item(2));

    QTest::mouseClick(button("Command6"), Qt::LeftButton);
    selectEntry(0);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(list()->selectedItems().value(0), list()->item(0));

    list()->clearSelection();
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QTest::mouseClick(button("Command6"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(m_fixture->beeps, 0);
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::deleteMoveAccept()
{
    m_fixture->writeIni(" 15  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    selectEntry(1);
    QTest::mouseClick(button("Command4"), Qt::LeftButton);
    selectEntry(1);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"C,MA", "A,MA"}));
    QPointer<wxprefs> picker = wxprefs::instance();
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 15  1  0 \r\n 2 \r\nC,MA\r\nA,MA\r\n"));
    QVERIFY(app().PrefsAccepted);
    QCOMPARE(prefs().CityName[0], QStringLiteral("C"));
    QCOMPARE(prefs().CityName[1], QStringLiteral("A"));
    QCOMPARE(prefs().CitiesRead, qint16(2));
    QVERIFY(!wxprefs::instance());
    QTRY_VERIFY(!picker);
}

void tst_wxprefs::acceptedPaddedCityReadsBackPadded()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    open();
    addCity(QStringLiteral("MICHIGAN"), QStringLiteral("HOUGHTON"));
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 1 \r\nHOUGHTON,MI\r\n"));
    QCOMPARE(prefs().CityName[0], QStringLiteral("HOUGHTON  "));
    QCOMPARE(prefs().CityState[0], QStringLiteral("MI"));

    open();
    QCOMPARE(listed(), QStringList{"HOUGHTON  ,MI"});
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  1  0 \r\n 1 \r\nHOUGHTON  ,MI\r\n"));
}

void tst_wxprefs::cancelRestoresStoredList()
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

void tst_wxprefs::cancelWithoutFileEndsProgram()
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
    QCOMPARE(m_fixture->readIni(), QByteArray(" 0  0  0 \r\n 1 \r\nDAYTON,OH\r\n"));
    open();
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QCOMPARE(m_endCalls, 1);
    QVERIFY(!wxprefs::instance());
    QVERIFY(m_fixture->messages.isEmpty());
}

void tst_wxprefs::closeControlCancels()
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

void tst_wxprefs::closeControlWithoutFileKeepsOpenedList()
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

void tst_wxprefs::failedLoadShowsListInMemory()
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

void tst_wxprefs::readsKeepSettingsAndTimer()
{
    // Settings the user has changed in the Options dialog but not stored yet.
    m_fixture->writeIni(" 0  1  0 \r\n 1 \r\nBOSTON,MA\r\n");
    Preferences &p = prefs();
    p.UpdateInterval = 20;
    p.WarningBeep = 0;
    p.StartMinimized = 1;
    p.AutoUpdate = 1;
    m_fixture->timer.start(60000);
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

    m_fixture->timer.stop();
    m_fixture->timer.setInterval(0);
    p.UpdateInterval = 0;
    wxprefs::openOrRaise();
    QTest::mouseClick(button("Command2"), Qt::LeftButton);
    QVERIFY(!m_fixture->timer.isActive());
    QCOMPARE(m_fixture->timer.interval(), 0);
    QCOMPARE(p.UpdateInterval, qint16(0));
}

// The states and stations the tree shows: every visible state, and the visible stations of
// the open ones.
static QStringList shownPaths(QTreeWidget *tree)
{
    QStringList paths;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *state = tree->topLevelItem(i);
        if (state->isHidden())
            continue;
        paths << state->text(0);
        for (int k = 0; k < state->childCount() && state->isExpanded(); ++k)
            if (!state->child(k)->isHidden())
                paths << state->text(0) + u'\\' + state->child(k)->text(0);
    }
    return paths;
}

void tst_wxprefs::searchFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("one station") << "denver" << QStringList{"COLORADO", "COLORADO\\DENVER/INT'L"};
    QTest::newRow("any case") << "dEnVeR" << QStringList{"COLORADO", "COLORADO\\DENVER/INT'L"};
    QTest::newRow("stations of two states")
        << "tahoe"
        << QStringList{"CALIFORNIA", "CALIFORNIA\\TAHOE VLY ARPT", "NEVADA",
                       "NEVADA\\S. LAKE TAHOE"};
    QTest::newRow("two in one state, sorted")
        << "HOUGHTON" << QStringList{"MICHIGAN", "MICHIGAN\\HOUGHTON", "MICHIGAN\\HOUGHTON LAKE"};
    // A state found by its name stays closed.
    QTest::newRow("states by name") << "kota" << QStringList{"NORTH DAKOTA", "SOUTH DAKOTA"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

// The field above the tree shows only the states and stations whose names hold what is typed,
// as it is typed.
void tst_wxprefs::searchFilters()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("Search"));
    QVERIFY(search);
    QTest::keyClicks(search, typed);
    QCOMPARE(shownPaths(tree()), shown);

    // Cleared, every state shows again, and those the search opened are closed.
    search->clear();
    QCOMPARE(shownPaths(tree()).size(), 49);
}

// The search leaves the pending choice alone, and the tree keeps working under it and after it.
void tst_wxprefs::searchKeepsPendingChoice()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    clickNode(cityNode(QStringLiteral("PENNSYLVANIA"), QStringLiteral("ERIE")));
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("Search"));
    QTest::keyClicks(search, QStringLiteral("houghton"));
    QCOMPARE(app().PendingCity, QStringLiteral("ERIE"));
    QCOMPARE(app().PendingState, QStringLiteral("PA"));
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    QCOMPARE(listed(), QStringList{"ERIE,PA"});

    QTreeWidgetItem *lake = cityNode(QStringLiteral("MICHIGAN"), QStringLiteral("HOUGHTON LAKE"));
    QVERIFY(lake && !lake->isHidden());
    clickNode(lake);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    search->clear();
    QTreeWidgetItem *texas = tree()->findItems(QStringLiteral("TEXAS"), Qt::MatchExactly).value(0);
    QVERIFY(!texas->isHidden());
    addCity(QStringLiteral("TEXAS"), QStringLiteral("AMARILLO"));
    QCOMPARE(listed(), (QStringList{"ERIE,PA", "HOUGHTON LAKE,MI", "AMARILLO,TX"}));
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::keysInTheTree_data()
{
    // Steps: text is typed where the focus is; <Search> goes to the search field, <Add> presses
    // "Add City ------------>", <Enter>, <Right> and <Down> are keys.
    QTest::addColumn<QString>("open");  // a state opened first
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("pending");

    QTest::newRow("typing jumps to a state")
        << "" << QStringList{"MASS"} << "MASSACHUSETTS" << QStringList{} << "";
    QTest::newRow("typing jumps to a station of an open state")
        << "COLORADO" << QStringList{"DEN"} << "COLORADO\\DENVER/INT'L" << QStringList{}
        << "DENVER/INT'L";
    QTest::newRow("enter on a station adds it")
        << "COLORADO" << QStringList{"DEN", "<Enter>"} << "COLORADO\\DENVER/INT'L"
        << QStringList{"DENVER/INT'L,CO"} << "";
    QTest::newRow("enter again adds it again")
        << "COLORADO" << QStringList{"DEN", "<Enter>", "<Enter>"} << "COLORADO\\DENVER/INT'L"
        << QStringList{"DENVER/INT'L,CO", "DENVER/INT'L,CO"} << "";
    QTest::newRow("enter on a state opens it")
        << "" << QStringList{"MICH", "<Enter>"} << "MICHIGAN" << QStringList{} << "";
    QTest::newRow("arrows to a station, then Add")
        << "" << QStringList{"COLO", "<Right>", "<Down>", "<Add>"} << "COLORADO\\A.F. ACADEMY"
        << QStringList{"A.F. ACADEMY,CO"} << "";
    QTest::newRow("search, enter, enter")
        << "" << QStringList{"<Search>", "houghton l", "<Enter>", "<Enter>"}
        << "MICHIGAN\\HOUGHTON LAKE" << QStringList{"HOUGHTON LAKE,MI"} << "";
}

// The tree from the keyboard: typing jumps, Enter adds a station (as a double-click does) or
// opens a state, and a station reached by keys is the pending choice.
void tst_wxprefs::keysInTheTree()
{
    QFETCH(QString, open);
    QFETCH(QStringList, steps);
    QFETCH(QString, current);
    QFETCH(QStringList, listed);
    QFETCH(QString, pending);
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = this->open();
    QVERIFY(QTest::qWaitForWindowActive(picker));
    if (!open.isEmpty())
        tree()->findItems(open, Qt::MatchExactly).value(0)->setExpanded(true);
    tree()->setFocus();
    for (const QString &step : steps) {
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (step == u"<Search>")
            picker->findChild<QLineEdit *>(QStringLiteral("Search"))->setFocus();
        else if (step == u"<Add>")
            QTest::mouseClick(button("Command3"), Qt::LeftButton);
        else if (step == u"<Enter>")
            QTest::keyClick(focus, Qt::Key_Return);
        else if (step == u"<Right>")
            QTest::keyClick(focus, Qt::Key_Right);
        else if (step == u"<Down>")
            QTest::keyClick(focus, Qt::Key_Down);
        else
            QTest::keyClicks(focus, step);
    }
    QVERIFY(tree()->currentItem());
    QCOMPARE(StationTree::fullPath(tree()->currentItem()), current);
    QCOMPARE(this->listed(), listed);
    QCOMPARE(entries(), listed);
    QCOMPARE(app().PendingCity, pending);
    if (current == u"MICHIGAN") {
        QVERIFY(tree()->currentItem()->isExpanded());
        QCOMPARE(tree()->currentItem()->childCount(), 46);
    }
    QVERIFY(wxprefs::instance());  // no key reached a button of the picker
}

// Delete on an entry of the list removes it as "Del City" does; with none selected it beeps.
void tst_wxprefs::deleteKeyOnTheList()
{
    m_fixture->writeIni(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    selectEntry(1);
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(listed(), (QStringList{"A,MA", "C,MA"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(prefs().CityCount, qint16(2));
    QVERIFY(!button("Command4")->isEnabled());
    QCOMPARE(m_fixture->beeps, 0);
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(m_fixture->beeps, 1);
    QCOMPARE(list()->count(), 2);
}

QTEST_MAIN(tst_wxprefs)
#include "tst_wxprefs.moc"
