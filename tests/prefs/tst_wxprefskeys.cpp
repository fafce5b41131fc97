// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>

#include "wxprefsfixture.h"

// The city picker's search field and its keyboard.
class tst_wxprefskeys : public WxprefsTest
{
    Q_OBJECT

private slots:
    void searchFilters_data();
    void searchFilters();
    void searchKeepsPendingChoice();
    void stationsSayWhereTheyLie();
    void keysInTheTree_data();
    void keysInTheTree();
    void deleteKeyOnTheList();
};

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

void tst_wxprefskeys::searchFilters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // DENVER/INT'L by its name, CENTENNIAL APT by the town its station lies in (Denver).
    QTest::newRow("by name and by town")
        << "denver"
        << QStringList{"COLORADO", "COLORADO\\CENTENNIAL APT", "COLORADO\\DENVER/INT'L"};
    QTest::newRow("any case") << "dEnVeR"
                              << QStringList{"COLORADO", "COLORADO\\CENTENNIAL APT",
                                             "COLORADO\\DENVER/INT'L"};
    // Seattle's stations are listed as BOEING FIELD and SEATAC AIRPORT; the catalogue's own
    // SEATTLE stands under ALASKA, and each shows under its state.
    QTest::newRow("by town, two states")
        << "seattle"
        << QStringList{"WASHINGTON", "WASHINGTON\\BOEING FIELD", "WASHINGTON\\SEATAC AIRPORT",
                       "ALASKA", "ALASKA\\SEATTLE"};
    QTest::newRow("by station id")
        << "KSEA"
        << QStringList{"WASHINGTON", "WASHINGTON\\SEATAC AIRPORT", "ALASKA", "ALASKA\\SEATTLE"};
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
void tst_wxprefskeys::searchFilters()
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
void tst_wxprefskeys::searchKeepsPendingChoice()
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

// Each found station says which it is: its id, its name and state in the station list, and
// whose forecasts it gets when it lies outside its entry's state. What Add stores stays the
// catalogue's entry.
void tst_wxprefskeys::stationsSayWhereTheyLie()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    QTest::keyClicks(picker->findChild<QLineEdit *>(QStringLiteral("Search")),
                     QStringLiteral("seattle"));
    QTreeWidgetItem *seatac =
        cityNode(QStringLiteral("WASHINGTON"), QStringLiteral("SEATAC AIRPORT"));
    QTreeWidgetItem *seattle = cityNode(QStringLiteral("ALASKA"), QStringLiteral("SEATTLE"));
    QVERIFY(seatac && seattle);
    QCOMPARE(seatac->toolTip(0), QStringLiteral("KSEA, Seattle-Tacoma Intl, WA"));
    QCOMPARE(seattle->toolTip(0), QStringLiteral("KSEA, Seattle-Tacoma Intl, WA "
                                                 "(forecasts and warnings of ALASKA)"));
    clickNode(seattle);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    clickNode(seatac);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"SEATTLE,AK", "SEATAC AIRPORT,WA"}));
    QCOMPARE(entries(), listed());

    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("wxprefs-search.png"));
    QVERIFY(picker->grab().save(shot));
    qInfo("The picker after a search for seattle: %s", qPrintable(shot));
}

void tst_wxprefskeys::keysInTheTree_data()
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
void tst_wxprefskeys::keysInTheTree()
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
void tst_wxprefskeys::deleteKeyOnTheList()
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

QTEST_MAIN(tst_wxprefskeys)
#include "tst_wxprefskeys.moc"
