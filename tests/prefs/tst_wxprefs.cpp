// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAccessible>
#include <QDir>

#include "wxprefsfixture.h"

// The city picker's controls, and how the list of chosen cities is built.
class tst_wxprefs : public WxprefsTest
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order declared. A slot ending in _data supplies rows for the
    // slot of the same name, which then runs once per row.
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
    void screenReaderNames_data();
    void screenReaderNames();
    void searchFieldKeepsClear();
};

void tst_wxprefs::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip");
    // Positions are relative to the picker's client area, in pixels.
    QTest::addColumn<QRect>("place");

    QTest::newRow("Label1") << "Label1"
                            << "List of Cities to Select"
                            << "" << QRect(32, 24, 153, 17);
    QTest::newRow("Search") << "Search"
                            << ""
                            << "" << QRect(8, 277, 201, 23);
    QTest::newRow("TreeView1") << "TreeView1"
                               << ""
                               << "" << QRect(8, 48, 201, 225);
    QTest::newRow("Command3") << "Command3"
                              << "Add City ------------>"
                              << "Add City to List" << QRect(224, 48, 57, 33);
    // The empty caption is checked for this button and Command6: they carry an icon and no text,
    // so the tip is what explains them on screen.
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

    // The second line of the file is the number of stored cities, and that many "city,state" lines
    // follow it; here there are none.
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    wxprefs *picker = open();
    QCOMPARE(picker->windowTitle(), QStringLiteral("Nimbrel Preferences"));
    QCOMPARE(picker->size(), QSize(493, 349));
    // Widgets are found by object name, so renaming one in the picker breaks this lookup.
    QWidget *w = picker->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), place);
    QCOMPARE(w->toolTip(), tip);
    // The casts give null for the tree, the list and the search field, so the caption column has
    // no effect in their rows.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        QCOMPARE(b->text(), caption);
    if (auto *l = qobject_cast<QLabel *>(w)) {
        QCOMPARE(l->text(), caption);
        QVERIFY(l->font().bold());
    }
    if (name == QLatin1String("Command5") || name == QLatin1String("Command6")) {
        // Both icons are drawn at 24 pixels and compared with each other's shape, so a swapped
        // pair of arrows fails.
        const QImage up = button("Command5")->icon().pixmap(24).toImage();
        const QImage down = button("Command6")->icon().pixmap(24).toImage();
        QCOMPARE(up.size(), QSize(24, 24));
        // Beside the shaft only the arrow head is painted, above it on Up, below it on Down.
        QCOMPARE(qAlpha(up.pixel(5, 10)), 255);
        QCOMPARE(qAlpha(up.pixel(5, 13)), 0);
        QCOMPARE(qAlpha(down.pixel(5, 13)), 255);
        QCOMPARE(qAlpha(down.pixel(5, 10)), 0);
        // The mask drops the alpha byte and leaves red, green and blue, which are all zero for
        // black.
        QCOMPARE(up.pixel(12, 12) & 0xffffffu, 0u);
        QCOMPARE(down.pixel(12, 12) & 0xffffffu, 0u);
    }
}

void tst_wxprefs::captionsFit_data()
{
    QTest::addColumn<QString>("name");
    // Only controls with a visible caption are listed; the widget name doubles as the row name.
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
        // Labels are measured as a single line in their own font, which matters because bold text
        // is wider than regular.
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
    // HOUGHTON, read from the file, is listed with two spaces after its eight letters, ten
    // characters before the comma, while BOSTON stays as stored. The same city added from the tree
    // has no spaces, as doubleClicksInTheTreeAdd expects.
    QCOMPARE(listed(), (QStringList{"BOSTON,MA", "HOUGHTON  ,MI"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(tree()->topLevelItemCount(), 49);
    // Loading stored cities doesn't fill their states in the tree; MICHIGAN stays empty although
    // HOUGHTON is listed.
    for (int i = 0; i < 49; ++i)
        QCOMPARE(tree()->topLevelItem(i)->childCount(), 0);
    // The delete button starts enabled even though no entry is selected;
    // deleteBeepsWithoutSelection covers what its first press does.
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
    // Adding uses up the pending city but leaves the state code. The empty city is what makes the
    // second press of Command3 below do nothing.
    QVERIFY(app().PendingCity.isEmpty());
    QCOMPARE(app().PendingState, QStringLiteral("PA"));

    QTest::mouseClick(button("Command3"), Qt::LeftButton);
    QCOMPARE(list()->count(), 2);
    QCOMPARE(prefs().CityCount, qint16(2));
    // Adding changes only the list and the preferences in memory. The file still holds one city
    // because Accept hasn't been pressed.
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
    // The first click makes HOUGHTON the pending city and the double-click adds it. Just one entry
    // may result, however many clicks the node receives.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(listed(), QStringList{"HOUGHTON,MI"});

    // A city clicked but not added is added by a double-click on a state node.
    QTreeWidgetItem *erie = cityNode(QStringLiteral("PENNSYLVANIA"), QStringLiteral("ERIE"));
    // Leaves ERIE pending, since a click on a state node doesn't replace the choice.
    clickNode(erie);
    QTreeWidgetItem *texas = tree()->findItems(QStringLiteral("TEXAS"), Qt::MatchExactly).value(0);
    tree()->scrollToItem(texas);
    // Taken after scrolling, because the rectangle is in viewport coordinates and moves with the
    // contents.
    const QPoint state = tree()->visualItemRect(texas).center();
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, state);
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, state);
    QCOMPARE(listed(), (QStringList{"HOUGHTON,MI", "ERIE,PA"}));
    // The state was clicked repeatedly while ERIE was added, yet its 68 cities were built just
    // once.
    QCOMPARE(texas->childCount(), 68);
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::limitOfTen()
{
    QByteArray ini(" 0  1  0 \r\n 9 \r\n");
    // Gives CITY0,MA to CITY8,MA, nine entries, one below the limit.
    for (int i = 0; i < 9; ++i)
        ini += "CITY" + QByteArray::number(i) + ",MA\r\n";
    m_fixture->writeIni(ini);
    open();
    // The tenth city still fits and brings no message; the eleventh, DAYTON, is refused.
    addCity(QStringLiteral("OHIO"), QStringLiteral("TOLEDO EXPRESS"));
    QCOMPARE(list()->count(), 10);
    QVERIFY(m_fixture->messages.isEmpty());
    addCity(QStringLiteral("OHIO"), QStringLiteral("DAYTON"));
    QCOMPARE(m_fixture->messages, QStringList{QStringLiteral("Max limit")});
    QCOMPARE(list()->count(), 10);
    QCOMPARE(prefs().CityCount, qint16(10));
    QCOMPARE(list()->item(9)->text(), QStringLiteral("TOLEDO EXPRESS,OH"));
    // The refused city is dropped too, so it doesn't stay pending for another press of the button.
    QVERIFY(app().PendingCity.isEmpty());
    QCOMPARE(entries(), listed());
}

void tst_wxprefs::sameCityTwice()
{
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    open();
    addCity(QStringLiteral("MAINE"), QStringLiteral("LEWISTON\\AUBRN"));
    // Repeats are allowed: the second add makes its own entry, counts towards the total and is
    // written to the file as a line of its own.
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
    // With nothing selected the press beeps once, leaves the three entries alone and disables the
    // button until an entry is selected.
    QTest::mouseClick(button("Command4"), Qt::LeftButton);
    QCOMPARE(m_fixture->beeps, 1);
    QVERIFY(!button("Command4")->isEnabled());
    QCOMPARE(list()->count(), 3);

    selectEntry(1);
    QVERIFY(button("Command4")->isEnabled());
    QTest::mouseClick(button("Command4"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "C,MA"}));
    QCOMPARE(entries(), listed());
    // Deleting leaves no entry selected, so the one that moves up into the gap can't be removed by
    // pressing again.
    QVERIFY(list()->selectedItems().isEmpty());
    QVERIFY(!button("Command4")->isEnabled());
    // Still the single beep from the first press; a successful delete makes no sound.
    QCOMPARE(m_fixture->beeps, 1);
}

void tst_wxprefs::doubleClickOnEntryDeletes()
{
    m_fixture->writeIni(" 0  1  0 \r\n 3 \r\nA,MA\r\nB,MA\r\nC,MA\r\n");
    open();
    const QPoint at = list()->visualItemRect(list()->item(0)).center();
    // The click selects A,MA and the double-click deletes it. B,MA then moves up under the same
    // point, so the two remaining entries also show that the gesture deletes only once.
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
    // C,MA goes from row 2 to row 1 and the selection goes with it, so the next press of a move
    // button acts on the same city.
    selectEntry(2);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "C,MA", "B,MA"}));
    QCOMPARE(entries(), listed());
    QCOMPARE(list()->selectedItems().value(0), list()->item(1));
    QVERIFY(button("Command4")->isEnabled());

    QTest::mouseClick(button("Command6"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(list()->selectedItems().value(0), list()->item(2));

    // At the ends nothing happens: the last entry can't go further down, the first can't go
    // further up, and neither wraps round.
    QTest::mouseClick(button("Command6"), Qt::LeftButton);
    selectEntry(0);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"A,MA", "B,MA", "C,MA"}));
    QCOMPARE(list()->selectedItems().value(0), list()->item(0));

    // Unlike deleting, moving without a selection is ignored silently, so the beep count stays at
    // zero.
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
    // Once B,MA is gone, row 1 is C,MA. Moving it up gives C, A, an order that neither deleting
    // nor moving alone would produce.
    selectEntry(1);
    QTest::mouseClick(button("Command5"), Qt::LeftButton);
    QCOMPARE(listed(), (QStringList{"C,MA", "A,MA"}));
    // QPointer turns null when the picker is destroyed, so the end of the object can be observed
    // without touching freed memory.
    QPointer<wxprefs> picker = wxprefs::instance();
    QTest::mouseClick(button("Command1"), Qt::LeftButton);
    // The first line comes back unchanged, while the count and the cities follow the edited list.
    QCOMPARE(m_fixture->readIni(), QByteArray(" 15  1  0 \r\n 2 \r\nC,MA\r\nA,MA\r\n"));
    QVERIFY(app().PrefsAccepted);
    // Names are held without their state code, so the entry C,MA is stored here as C.
    QCOMPARE(prefs().CityName[0], QStringLiteral("C"));
    QCOMPARE(prefs().CityName[1], QStringLiteral("A"));
    QCOMPARE(prefs().CitiesRead, qint16(2));
    // instance() must be empty as soon as Accept returns, whereas the object itself may be
    // destroyed a little later; the next check therefore keeps processing events while it waits.
    QVERIFY(!wxprefs::instance());
    QTRY_VERIFY(!picker);
}

void tst_wxprefs::screenReaderNames_data()
{
    QTest::addColumn<QString>("name");
    // Roles travel as int, a type that QFETCH handles without further registration.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("spoken");
    const int button = QAccessible::Button;
    // The tree and the list have no text of their own and are announced with the captions of
    // Label1 and Label2.
    QTest::newRow("TreeView1") << "TreeView1" << int(QAccessible::Tree)
                               << "List of Cities to Select";
    QTest::newRow("List1") << "List1" << int(QAccessible::List) << "List of Selected Cities";
    QTest::newRow("Command3") << "Command3" << button << "Add City ------------>";
    // An icon button would otherwise have no caption to read out. The spoken name is shorter than
    // the tool tip, "Move Selected City Up".
    QTest::newRow("Command5") << "Command5" << button << "Move Up";
    QTest::newRow("Command6") << "Command6" << button << "Move Down";
    QTest::newRow("Command4") << "Command4" << button << "Del City";
    QTest::newRow("Search") << "Search" << int(QAccessible::EditableText)
                            << "Search states, cities, stations and towns";
}

void tst_wxprefs::screenReaderNames()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, spoken);
    wxprefs *picker = open();
    QVERIFY(picker);
    QWidget *w = picker->findChild<QWidget *>(name);
    QVERIFY(w);
    // Qt keeps and owns the interface, so it must not be deleted here.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), spoken);
}

// The search field, an addition to the design, keeps off the window's edges and the other
// controls as they keep off each other, and is tall enough for its text.
void tst_wxprefs::searchFieldKeepsClear()
{
    wxprefs *picker = open();
    QVERIFY(picker);
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("Search"));
    QVERIFY(search);
    const QRect field = search->geometry();
    QVERIFY(search->height() >= search->minimumSizeHint().height());
    // The window is 493 by 349, so the allowed area runs from 8 to 484 across and from 8 to 340
    // down. The field starts at x = 8, exactly on its left edge.
    QVERIFY2(picker->rect().adjusted(8, 8, -8, -8).contains(field),
             qPrintable(QStringLiteral("%1,%2").arg(field.x()).arg(field.y())));
    // Only direct children share the field's coordinates; the viewports inside the tree and the
    // list are placed relative to their own parents.
    for (QWidget *other : picker->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other == search || !other->isVisible())
            continue;
        // Growing the field by 4 demands a gap of at least 4 pixels. It then spans y 273 to 303,
        // while the tree ends at 272 and Cancel starts at 304, so moving either one pixel closer
        // would fail.
        QVERIFY2(!field.adjusted(-4, -4, 4, 4).intersects(other->geometry()),
                 qPrintable(other->objectName()));
    }
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("wxprefs.png"));
    // save() returns false if the picture can't be written, so the test needs a writable working
    // directory.
    QVERIFY(picker->grab().save(shot));
    qInfo("The city picker: %s", qPrintable(shot));
}

QTEST_MAIN(tst_wxprefs)
#include "tst_wxprefs.moc"
