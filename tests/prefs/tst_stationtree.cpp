// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "base/appstate.h"
#include "common/statecatalogue.h"
#include "prefs/stationtree.h"

// Drives a shown StationTree with mouse clicks and direct NodeClick calls, then checks which city
// nodes a state gains and what lands in PendingCity and PendingState of app(). Qt Test calls
// init() before and cleanup() after each test function and each data row, so every run starts with
// unfilled states and empty pending values. City nodes appear only once their state has been
// clicked or expanded, so a test fills the state before it looks up a city. Names and codes are
// compared with StateCatalogue(), while the literal totals have to change whenever the catalogue
// does.
class tst_StationTree : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buildsOnlyUnfilledStates();
    void stateClickFillsOnce();
    void cityClickSetsPendingChoice_data();
    void cityClickSetsPendingChoice();
    void repeatedNamesGiveTwoNodes_data();
    void repeatedNamesGiveTwoNodes();
    void stateClickKeepsPendingCity();
    void cityClicksNeverChangeTheTree();
    void expandArrowFillsState();
    void noInPlaceEditing();

private:
    QTreeWidgetItem *stateNode(const QString &name) const;
    QTreeWidgetItem *cityNode(QTreeWidgetItem *state, const QString &name, int nth = 0);
    void click(QTreeWidgetItem *node);
    int nodeCount() const;

    // Replaced for every run, so an item pointer kept from one test is invalid in the next.
    StationTree *m_tree = nullptr;
};

void tst_StationTree::init()
{
    // These values live in app(), not in the tree, and would otherwise carry a city from the
    // previous run into tests that expect them empty.
    app().PendingCity.clear();
    app().PendingState.clear();
    m_tree = new StationTree;
    m_tree->resize(201, 225);
    m_tree->BuildStateNodes();
    m_tree->show();
    // The clicks below need a laid-out, visible viewport; a window that never appears fails here
    // and the test body is not run.
    QVERIFY(QTest::qWaitForWindowExposed(m_tree));
}

void tst_StationTree::cleanup()
{
    delete m_tree;
    m_tree = nullptr;
}

QTreeWidgetItem *tst_StationTree::stateNode(const QString &name) const
{
    // Without Qt::MatchRecursive only top-level items are searched, so a city sharing the name
    // can't be returned in place of a state.
    const auto found = m_tree->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// nth counts from zero among children with the same name. The decrement runs only on a name match:
// with nth 1, the first SANTA MARIA tests 1 == 0 and leaves 0, and the second tests 0 == 0 and is
// returned. Too few matches give null.
QTreeWidgetItem *tst_StationTree::cityNode(QTreeWidgetItem *state, const QString &name, int nth)
{
    for (int i = 0; i < state->childCount(); ++i)
        if (state->child(i)->text(0) == name && nth-- == 0)
            return state->child(i);
    return nullptr;
}

void tst_StationTree::click(QTreeWidgetItem *node)
{
    // Filling a state doesn't expand it, and a child of a collapsed node has an empty rectangle,
    // so there would be nothing to click.
    if (node->parent())
        node->parent()->setExpanded(true);
    m_tree->scrollToItem(node);
    const QRect rect = m_tree->visualItemRect(node);
    // A failure here returns from click() only; the calling test is marked failed but carries on.
    QVERIFY(!rect.isEmpty());
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, rect.center());
}

// Two levels are enough because city nodes have no children. With only MAINE filled the result is
// 49 + 18 = 67.
int tst_StationTree::nodeCount() const
{
    int count = 0;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        count += 1 + m_tree->topLevelItem(i)->childCount();
    return count;
}

void tst_StationTree::buildsOnlyUnfilledStates()
{
    const auto &states = StateCatalogue();
    QCOMPARE(m_tree->objectName(), QStringLiteral("TreeView1"));
    QCOMPARE(m_tree->topLevelItemCount(), 49);
    QCOMPARE(states.size(), 49);
    for (int i = 0; i < 49; ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        QCOMPARE(node->text(0), states.at(i).name);
        // Keys count from one, so row 0 is S1 and row 48 is S49.
        QCOMPARE(node->data(0, StationTree::KeyRole).toString(), QStringLiteral("S%1").arg(i + 1));
        // An empty tag goes with a state that has no city nodes yet; filling it sets the tag to
        // the state's code.
        QVERIFY(node->data(0, StationTree::TagRole).toString().isEmpty());
        QCOMPARE(node->childCount(), 0);
        QVERIFY(!node->isExpanded());
        // A childless node normally shows no arrow. This policy keeps one, so an unfilled state
        // can still be expanded by hand.
        QCOMPARE(node->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    }
    // Table order, not alphabetical.
    QCOMPARE(m_tree->topLevelItem(25)->text(0), QStringLiteral("NEW JERSEY"));
    QCOMPARE(m_tree->topLevelItem(26)->text(0), QStringLiteral("NEVADA"));
    QCOMPARE(m_tree->topLevelItem(48)->text(0), QStringLiteral("ALASKA"));
}

void tst_StationTree::stateClickFillsOnce()
{
    QTreeWidgetItem *maine = stateNode(QStringLiteral("MAINE"));
    click(maine);
    QCOMPARE(maine->childCount(), 18);
    QCOMPARE(maine->data(0, StationTree::TagRole).toString(), QStringLiteral("ME"));
    QVERIFY(!maine->isExpanded());
    // The total shows that no other state was filled along with this one.
    QCOMPARE(nodeCount(), 49 + 18);

    QStringList shown;
    for (int i = 0; i < maine->childCount(); ++i)
        shown << maine->child(i)->text(0);
    QCOMPARE(shown.first(), QStringLiteral("AUGUSTA"));
    QCOMPARE(shown.last(), QStringLiteral("WISCASSET"));
    // Only the first and last names pin the display order. Both lists are sorted before
    // comparison, so the rest must match in names and repeats, not in position.
    QStringList listed = findStateByName(QStringLiteral("MAINE"))->cities;
    QStringList sortedShown = shown;
    listed.sort();
    sortedShown.sort();
    QCOMPARE(sortedShown, listed);

    // Further clicks must not append the cities again, which would give 36 and then 54 children.
    click(maine);
    click(maine);
    QCOMPARE(maine->childCount(), 18);
    QCOMPARE(nodeCount(), 49 + 18);
    QVERIFY(app().PendingCity.isEmpty());
    QVERIFY(app().PendingState.isEmpty());
}

void tst_StationTree::cityClickSetsPendingChoice_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("code");

    // The backslash in this name is also the separator in fullPath(), so the expected path,
    // MAINE\LEWISTON\AUBRN, holds two of them.
    QTest::newRow("separator in name") << "MAINE"
                                       << "LEWISTON\\AUBRN"
                                       << "ME";
    // JACKSON occurs under six states here, so the code can only come from the parent node.
    QTest::newRow("jackson KY") << "KENTUCKY"
                                << "JACKSON"
                                << "KY";
    QTest::newRow("jackson MI") << "MICHIGAN"
                                << "JACKSON"
                                << "MI";
    QTest::newRow("jackson MN") << "MINNESOTA"
                                << "JACKSON"
                                << "MN";
    QTest::newRow("jackson MS") << "MISSISSIPPI"
                                << "JACKSON"
                                << "MS";
    QTest::newRow("jackson TN") << "TENNESSEE"
                                << "JACKSON"
                                << "TN";
    QTest::newRow("jackson WY") << "WYOMING"
                                << "JACKSON"
                                << "WY";
    QTest::newRow("columbus NE") << "NEBRASKA"
                                 << "COLUMBUS"
                                 << "NE";
    QTest::newRow("virgina") << "VIRGINA"
                             << "RICHMOND"
                             << "VA";
    // The code follows the state a city is listed under, whatever its name says: VANCOUVER WA
    // under OREGON gives OR.
    QTest::newRow("listed under oregon") << "OREGON"
                                         << "VANCOUVER WA"
                                         << "OR";
    QTest::newRow("listed under washington") << "WASHINGTON"
                                             << "ASTORIA"
                                             << "WA";
    QTest::newRow("listed under alaska") << "ALASKA"
                                         << "MAGADAN"
                                         << "AK";
    QTest::newRow("listed under nevada") << "NEVADA"
                                         << "TRUCKEE"
                                         << "NV";
    QTest::newRow("asterisk") << "MARYLAND"
                              << "FREDERICK*"
                              << "MD";
    QTest::newRow("apostrophe") << "ILLINOIS"
                                << "O'HARE"
                                << "IL";
    // Lookup is by exact text, so the spelling here must equal the node's text letter for letter.
    QTest::newRow("shortened name") << "VIRGINA"
                                    << "CHARLOTTESVILL"
                                    << "VA";
}

void tst_StationTree::cityClickSetsPendingChoice()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, code);

    QTreeWidgetItem *stateItem = stateNode(state);
    QVERIFY(stateItem);
    click(stateItem);
    QTreeWidgetItem *cityItem = cityNode(stateItem, city);
    QVERIFY(cityItem);
    QCOMPARE(StationTree::fullPath(cityItem), state + QLatin1Char('\\') + city);
    click(cityItem);
    QCOMPARE(app().PendingCity, city);
    QCOMPARE(app().PendingState, code);
}

void tst_StationTree::repeatedNamesGiveTwoNodes_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    // Counts nodes, not distinct names: both SANTA MARIA nodes are among the 85.
    QTest::addColumn<int>("listLength");
    QTest::addColumn<QString>("code");

    QTest::newRow("santa maria") << "CALIFORNIA"
                                 << "SANTA MARIA" << 85 << "CA";
    QTest::newRow("osage beach") << "MISSOURI"
                                 << "OSAGE BEACH" << 23 << "MO";
}

void tst_StationTree::repeatedNamesGiveTwoNodes()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(int, listLength);
    QFETCH(QString, code);

    QTreeWidgetItem *stateItem = stateNode(state);
    click(stateItem);
    QCOMPARE(stateItem->childCount(), listLength);
    QTreeWidgetItem *first = cityNode(stateItem, city, 0);
    QTreeWidgetItem *second = cityNode(stateItem, city, 1);
    QVERIFY(first && second);
    QVERIFY(!cityNode(stateItem, city, 2));
    QCOMPARE(stateItem->indexOfChild(second), stateItem->indexOfChild(first) + 1);
    for (QTreeWidgetItem *node : {first, second}) {
        // Cleared before each click so that the second node has to set the values itself instead
        // of passing on the first one's result.
        app().PendingCity.clear();
        app().PendingState.clear();
        click(node);
        QCOMPARE(app().PendingCity, city);
        QCOMPARE(app().PendingState, code);
    }
}

void tst_StationTree::stateClickKeepsPendingCity()
{
    QTreeWidgetItem *maine = stateNode(QStringLiteral("MAINE"));
    click(maine);
    click(cityNode(maine, QStringLiteral("BANGOR")));
    QTreeWidgetItem *texas = stateNode(QStringLiteral("TEXAS"));
    // Filling a new state and clicking one already filled are both tried; neither may touch the
    // choice made in MAINE.
    click(texas);
    QCOMPARE(texas->childCount(), 68);
    click(maine);
    QCOMPARE(app().PendingCity, QStringLiteral("BANGOR"));
    QCOMPARE(app().PendingState, QStringLiteral("ME"));
}

void tst_StationTree::cityClicksNeverChangeTheTree()
{
    // Calling NodeClick directly skips scrolling and hit testing, which keeps a pass over all 1160
    // cities practical.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        m_tree->NodeClick(m_tree->topLevelItem(i));
    QCOMPARE(nodeCount(), 49 + 1160);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *state = m_tree->topLevelItem(i);
        for (int c = 0; c < state->childCount(); ++c) {
            QTreeWidgetItem *city = state->child(c);
            m_tree->NodeClick(city);
            QCOMPARE(app().PendingCity, city->text(0));
            // Index i serves both tree and catalogue because the states are built in catalogue
            // order.
            QCOMPARE(app().PendingState, StateCatalogue().at(i).code);
            QCOMPARE(city->childCount(), 0);
        }
    }
    QCOMPARE(nodeCount(), 49 + 1160);
}

void tst_StationTree::expandArrowFillsState()
{
    app().PendingCity = QStringLiteral("BANGOR");
    app().PendingState = QStringLiteral("ME");
    QTreeWidgetItem *ohio = stateNode(QStringLiteral("OHIO"));
    m_tree->scrollToItem(ohio);
    const QRect rect = m_tree->visualItemRect(ohio);
    // The item's rectangle starts right of its indentation, and the arrow lies in that strip. With
    // an indentation of 20 and a left edge at 20, the click lands at x = 10.
    const QPoint arrow(rect.left() - m_tree->indentation() / 2, rect.center().y());
    QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, arrow);
    QTRY_VERIFY(ohio->isExpanded());
    QCOMPARE(ohio->childCount(), 27);
    QCOMPARE(ohio->data(0, StationTree::TagRole).toString(), QStringLiteral("OH"));
    QCOMPARE(app().PendingCity, QStringLiteral("BANGOR"));
    QCOMPARE(app().PendingState, QStringLiteral("ME"));

    // Filling by arrow and by click must recognise each other's work, or this click would bring
    // the count to 54.
    ohio->setExpanded(false);
    click(ohio);
    QCOMPARE(ohio->childCount(), 27);
}

void tst_StationTree::noInPlaceEditing()
{
    QTreeWidgetItem *maine = stateNode(QStringLiteral("MAINE"));
    click(maine);
    QTreeWidgetItem *bangor = cityNode(maine, QStringLiteral("BANGOR"));
    click(bangor);
    // Double-click and F2 are the usual ways to start editing an item; an open text editor would
    // show up as a QLineEdit below the tree.
    QTest::mouseDClick(m_tree->viewport(), Qt::LeftButton, {},
                       m_tree->visualItemRect(bangor).center());
    QTest::keyClick(m_tree, Qt::Key_F2);
    QCOMPARE(m_tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(!m_tree->findChild<QLineEdit *>());
    QTest::keyClicks(m_tree->viewport(), QStringLiteral("XYZ"));
    QCOMPARE(bangor->text(0), QStringLiteral("BANGOR"));
}

QTEST_MAIN(tst_StationTree)
#include "tst_stationtree.moc"
