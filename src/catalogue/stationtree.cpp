// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/stationtree.h"

#include <QStringList>

#include "app/appstate.h"
#include "catalogue/statecatalogue.h"

StationTree::StationTree(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("TreeView1"));
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The click hands the node's text on as the city name, so texts must stay as listed.
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(this, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item, int) { NodeClick(item); });
    // A click on a state's expand arrow is not a node click; opening a state that way fills it
    // as its first click would, so the arrow never opens onto nothing.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (!item->parent())
            fillOnce(item);
    });
}

void StationTree::BuildStateNodes()
{
    QList<QTreeWidgetItem *> nodes;
    nodes.reserve(StateCatalogue().size());
    for (const StateEntry &state : StateCatalogue()) {
        auto *node = new QTreeWidgetItem(QStringList(state.name));
        node->setData(0, KeyRole, state.key);
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        nodes.append(node);
    }
    addTopLevelItems(nodes);
}

void StationTree::NodeClick(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // Stations hang right below their state. The name is the station's own text, which may hold
    // the path separator ("LEWISTON\AUBRN").
    if (const QTreeWidgetItem *stateNode = node->parent()) {
        app().PendingCity = node->text(0);
        if (const StateEntry *state = findStateByName(stateNode->text(0)))
            app().PendingState = state->code;
        return;
    }
    fillOnce(node);
}

void StationTree::FillStateNode(QTreeWidgetItem *node)
{
    const StateEntry *state = findStateByName(node->text(0));
    if (!state)
        return;
    QList<QTreeWidgetItem *> cities;
    cities.reserve(state->cities.size());
    for (const QString &name : state->cities)
        cities.append(new QTreeWidgetItem(QStringList(name)));
    node->addChildren(cities);
    // Only this state's stations are sorted; the states keep catalogue order.
    node->sortChildren(0, Qt::AscendingOrder);
}

QString StationTree::fullPath(const QTreeWidgetItem *node)
{
    QStringList texts;
    for (const QTreeWidgetItem *n = node; n; n = n->parent())
        texts.prepend(n->text(0));
    return texts.join(QLatin1Char('\\'));
}

void StationTree::fillOnce(QTreeWidgetItem *node)
{
    if (!node->data(0, TagRole).toString().isEmpty())
        return;
    const StateEntry *state = findStateByName(node->text(0));
    if (!state)
        return;
    FillStateNode(node);
    node->setData(0, TagRole, state->code);
}
