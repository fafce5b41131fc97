// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// What the city picker's tests share: a fresh program for each test (DialogFixture), the hook
// that counts ends of the program, and the ways a user reaches the picker's controls.
class WxprefsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() by name around every test function and each of its data
    // rows, and finds them here although they are private slots of a base class.
    void init();
    void cleanup();

protected:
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

    // Optional so that it can be destroyed and built anew for each test; it holds a value only
    // between init() and cleanup().
    std::optional<DialogFixture> m_fixture;
    int m_endCalls = 0;
};

inline void WxprefsTest::init()
{
    m_fixture.emplace();
    QVERIFY(m_fixture->dir.isValid());
    m_endCalls = 0;
    // Counting instead of ending lets a test carry on after the call and check how often it came.
    wxprefs::setEndProgramHook([this] { ++m_endCalls; });
}

inline void WxprefsTest::cleanup()
{
    m_fixture.reset();
}

// Opens the picker, or raises the one that is open, and waits until it is on the screen. A window
// that does not show gives only a warning, since QVERIFY cannot be used in a function that returns
// a value.
inline wxprefs *WxprefsTest::open()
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

// Looked up afresh on each call, as a test may close the picker and open another. This and the
// next two need an open picker: instance() is used without a check.
inline QTreeWidget *WxprefsTest::tree() const
{
    return wxprefs::instance()->findChild<QTreeWidget *>(QStringLiteral("TreeView1"));
}

inline QListWidget *WxprefsTest::list() const
{
    return wxprefs::instance()->findChild<QListWidget *>(QStringLiteral("List1"));
}

// Finds a button by its object name: Command1 accepts, Command2 cancels and Command3 adds the
// chosen city.
inline QPushButton *WxprefsTest::button(const char *name) const
{
    return wxprefs::instance()->findChild<QPushButton *>(QLatin1String(name));
}

// Finds a station under its state, both by exact text, and leaves the state open. Null if either
// is not in the tree; a station hidden by the search is still returned.
inline QTreeWidgetItem *WxprefsTest::cityNode(const QString &state, const QString &city)
{
    QTreeWidgetItem *stateItem = tree()->findItems(state, Qt::MatchExactly).value(0);
    if (!stateItem)
        return nullptr;
    // A state with no children yet is clicked first, and its stations are looked for after that.
    if (stateItem->childCount() == 0)
        clickNode(stateItem);
    // A station in a closed state has no rectangle on the screen for clickNode() to aim at.
    stateItem->setExpanded(true);
    for (int i = 0; i < stateItem->childCount(); ++i)
        if (stateItem->child(i)->text(0) == city)
            return stateItem->child(i);
    return nullptr;
}

inline void WxprefsTest::clickNode(QTreeWidgetItem *node)
{
    // Scrolled first, because the rectangle below is in viewport coordinates and the click must
    // fall inside the visible part.
    tree()->scrollToItem(node);
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {},
                      tree()->visualItemRect(node).center());
}

// The state is given by its full name, the entry carries its code: OHIO and DAYTON give
// "DAYTON,OH".
inline void WxprefsTest::addCity(const QString &state, const QString &city)
{
    QTreeWidgetItem *node = cityNode(state, city);
    // On failure this returns from addCity() only; the calling test runs on, marked as failed.
    QVERIFY(node);
    clickNode(node);
    QTest::mouseClick(button("Command3"), Qt::LeftButton);
}

// Rows count from 0. The row must exist and be in view, as nothing is scrolled here.
inline void WxprefsTest::selectEntry(int row)
{
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {},
                      list()->visualItemRect(list()->item(row)).center());
}

inline QStringList WxprefsTest::listed() const
{
    QStringList texts;
    for (int i = 0; i < list()->count(); ++i)
        texts << list()->item(i)->text();
    return texts;
}

// The cities in memory, where listed() gives those on the screen; tests compare the two to see
// that they agree. It also works once the picker is closed, which listed() does not.
inline QStringList WxprefsTest::entries() const
{
    QStringList texts;
    for (int i = 0; i < prefs().CityCount; ++i)
        texts << prefs().CityEntry[i];
    return texts;
}

inline void WxprefsTest::closeByControl()
{
    // The guarded pointer turns null if the picker is deleted by the first close, so close() is
    // called only on one that is still there.
    QPointer<wxprefs> picker = wxprefs::instance();
    QVERIFY(DialogFixture::closeSpontaneously(picker));
    if (picker)
        picker->close();
}
