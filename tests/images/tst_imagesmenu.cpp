// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "common/imageproducts.h"
#include "images/imagesmenu.h"

// Checks the menu that buildImagesMenu() fills. It is built once into m_menu, with a callback that
// appends the chosen product to m_chosen. Each data row then names one action, which is looked up,
// compared with its expected place and caption, and triggered so that the product handed to the
// callback can be compared too. The remaining tests cover the order of the submenus and the total
// number of entries. The tests share one menu, so none of them may add, remove or rename entries.
class tst_ImagesMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void item_data();
    void item();
    void submenusInOrder();
    void noOtherItems();

private:
    QMenu m_menu{QStringLiteral("Weather &Images")};
    QList<ImageProduct> m_chosen;
};

void tst_ImagesMenu::initTestCase()
{
    // QtTest calls this once, before the other tests. The callback captures this and runs later,
    // inside action->trigger().
    buildImagesMenu(&m_menu, [this](const ImageProduct &product) { m_chosen.append(product); });
}

void tst_ImagesMenu::item_data()
{
    QTest::addColumn<QString>("submenu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("requestLine");

    const QString east = "GOES &East Satellite";
    const QString west = "Goes &West Satellite";
    const QString radar = "Weather &Radar";
    const QString surface = "&Surface Weather Maps";
    const QString upper = "&Upper Air Weather maps";
    // The row name doubles as the action's object name: item() reads it back as the data tag and
    // searches for it. Positions count from 0 within the submenu.
    auto row = [](const char *name, const QString &submenu, int position, const char *caption,
                  const char *title, const char *request) {
        QTest::newRow(name) << submenu << position << QString(caption) << QString(title)
                            << QString(request);
    };
    row("mnuVisible", east, 0, "&Visible", "GOES East Visible image",
        "GET /satellite/sat_vis_east.gif");
    row("mnuInfrared", east, 1, "&Infrared", "GOES East Infrared image",
        "GET /satellite/sat_ir_east.gif");
    row("mnuWV", east, 2, "&Water Vapor", "GOES East Water Vapor image",
        "GET /satellite/sat_wv_east.gif");
    // East and west share their captions, so the object name and the submenu title are what tell
    // the two groups apart.
    row("mnuWVIS", west, 0, "&Visible", "GOES West Visible image",
        "GET /satellite/sat_vis_west.gif");
    row("mnuWIR", west, 1, "&Infrared", "GOES West Infrared image",
        "GET /satellite/sat_ir_west.gif");
    row("mnuWWV", west, 2, "&Water Vapor", "GOES West Water Vapor image",
        "GET /satellite/sat_wv_west.gif");
    row("mnuNational", radar, 0, "&National Composite", "National Composite Radar image",
        "GET /radar/rad_comp.gif");
    row("mnusfc", surface, 0, "&US Surface Plot", "US Surface Map", "GET /surface/sfc_map.gif");
    row("mnuNE", surface, 1, "&New England Surface Plot", "New England Surface Map",
        "GET /surface/sfc_ne.gif");
    row("mnuMA", surface, 2, "Mid &Atlantic Surface Plot", "Mid Atlantic Surface Map",
        "GET /surface/sfc_at.gif");
    row("mnuSE", surface, 3, "&Southeast Surface Plot", "Southeast Surface Map",
        "GET /surface/sfc_se.gif");
    row("mnuMW", surface, 4, "&Midwest Surface Plot", "Midwest Surface Map",
        "GET /surface/sfc_mw.gif");
    row("mnuSP", surface, 5, "Southern &Plains Surface Plot", "Southern Plains Surface Map",
        "GET /surface/sfc_sp.gif");
    row("mnuNW", surface, 6, "&Northwest Surface Plot", "Northwest Surface Map",
        "GET /surface/sfc_nw.gif");
    row("mnuSW", surface, 7, "South&West Surface Plot", "Southwest Surface Map",
        "GET /surface/sfc_sw.gif");
    row("mnu850", upper, 0, "&850 MB", "850 MB Map", "GET /upper_air/ua_850_comp.gif");
    row("mnu700", upper, 1, "&700 MB", "700 MB Map", "GET /upper_air/ua_700_comp.gif");
    row("mnu500", upper, 2, "&500 MB", "500 MB Map", "GET /upper_air/ua_500_comp.gif");
    row("mnu300", upper, 3, "&300 MB", "300 MB Map", "GET /upper_air/ua_300_comp.gif");
    row("mnu200", upper, 4, "&200 MB", "200 MB Map", "GET /upper_air/ua_200_comp.gif");
}

void tst_ImagesMenu::item()
{
    QFETCH(QString, submenu);
    QFETCH(int, position);
    QFETCH(QString, caption);
    QFETCH(QString, title);
    QFETCH(QString, requestLine);
    const QString name = QString::fromLatin1(QTest::currentDataTag());

    // The search is recursive, so it reaches actions owned by submenus. Requiring exactly one hit
    // catches a missing name as well as a duplicate, and makes first() valid.
    const QList<QAction *> found = m_menu.findChildren<QAction *>(name);
    QCOMPARE(found.size(), 1);
    QAction *action = found.first();
    QCOMPARE(action->text(), caption);

    // Find the submenu that lists the action; its object parent need not be that menu.
    QMenu *parentMenu = nullptr;
    for (QAction *entry : m_menu.actions()) {
        if (entry->menu() && entry->menu()->actions().contains(action))
            parentMenu = entry->menu();
    }
    QVERIFY(parentMenu);
    QCOMPARE(parentMenu->title(), submenu);
    QCOMPARE(parentMenu->actions().indexOf(action), position);

    // Rows share the list, so it is emptied first. One trigger must then add exactly one product.
    m_chosen.clear();
    action->trigger();
    QCOMPARE(m_chosen.size(), 1);
    QCOMPARE(m_chosen.first().objectName, name);
    QCOMPARE(m_chosen.first().title, title);
    QCOMPARE(m_chosen.first().requestLine, requestLine);
}

void tst_ImagesMenu::submenusInOrder()
{
    QStringList titles;
    QStringList names;
    for (QAction *entry : m_menu.actions()) {
        // A plain action or separator at the top level has no menu and fails here.
        QVERIFY(entry->menu());
        titles << entry->menu()->title();
        names << entry->menu()->objectName();
    }
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    QCOMPARE(titles, (QStringList{"GOES &East Satellite", "Goes &West Satellite", "Weather &Radar",
                                  "&Surface Weather Maps", "&Upper Air Weather maps"}));
    for (const QString &name : names)
        QVERIFY2(name.startsWith("mnu"), qPrintable(name));
    // The set drops duplicates, so equal sizes mean the names are unique.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
}

void tst_ImagesMenu::noOtherItems()
{
    int items = 0;
    // Separators count as actions too, so one inside a submenu would raise the total.
    for (QAction *entry : m_menu.actions())
        items += entry->menu()->actions().size();
    // 3 + 3 + 1 + 8 + 5 entries. As item_data() has 20 differently named rows, an entry without a
    // row would show up here.
    QCOMPARE(items, 20);
    QCOMPARE(imageProducts().size(), 20);
}

QTEST_MAIN(tst_ImagesMenu)
#include "tst_imagesmenu.moc"
