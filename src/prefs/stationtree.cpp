// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/stationtree.h"

#include <algorithm>

#include <QKeyEvent>
#include <QStringList>

#include "base/appstate.h"
#include "common/statecatalogue.h"
#include "prefs/stationplaces.h"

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
    for (const QString &name : state->cities) {
        auto *city = new QTreeWidgetItem(QStringList(name));
        // The station's id and town, which the search also finds, and its state when that is
        // not the entry's: "SEATTLE" under ALASKA is Seattle-Tacoma's station, but gets
        // Alaska's forecasts.
        if (const StationPlace *place = findStationPlace(state->code, name))
            city->setToolTip(0, stationPlaceText(*place, state->code, state->name));
        cities.append(city);
    }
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

void StationTree::setFilter(const QString &text)
{
    const QString needle = text.trimmed();
    const auto holds = [&needle](const QString &name) {
        return name.contains(needle, Qt::CaseInsensitive);
    };
    // A station is also found by its identifier and by the town it lies in.
    const auto cityHolds = [&](const StateEntry *state, const QString &name) {
        if (holds(name))
            return true;
        const StationPlace *place = state ? findStationPlace(state->code, name) : nullptr;
        return place && stationPlaceHolds(*place, needle);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *node = topLevelItem(i);
        const StateEntry *state = findStateByName(node->text(0));
        const bool byName = needle.isEmpty() || holds(node->text(0));
        // Looked for in the catalogue, so that a state is filled only when it has a match.
        const bool byCity =
            !needle.isEmpty() && state &&
            std::any_of(state->cities.begin(), state->cities.end(),
                        [&](const QString &name) { return cityHolds(state, name); });
        if (byCity)
            fillOnce(node);
        for (int k = 0; k < node->childCount(); ++k)
            node->child(k)->setHidden(!byName && !cityHolds(state, node->child(k)->text(0)));
        node->setHidden(!byName && !byCity);
        // The states a search opened close again when it no longer finds stations in them, so
        // the first letters typed do not leave the tree open everywhere.
        const bool opened = node->data(0, OpenedBySearchRole).toBool();
        if (byCity && !node->isExpanded()) {
            node->setExpanded(true);
            node->setData(0, OpenedBySearchRole, true);
        } else if (!byCity && opened) {
            node->setExpanded(false);
            node->setData(0, OpenedBySearchRole, QVariant());
        }
    }
}

void StationTree::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *node = currentItem();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && node &&
        !node->isHidden()) {
        // As a double-click: the node's click first, then a station is added and a state opens
        // or closes.
        NodeClick(node);
        if (node->parent())
            emit cityEntered();
        else
            node->setExpanded(!node->isExpanded());
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
    takeKeyboardChoice(node);
}

void StationTree::keyboardSearch(const QString &search)
{
    const QTreeWidgetItem *before = currentItem();
    QTreeWidget::keyboardSearch(search);
    takeKeyboardChoice(before);
}

void StationTree::takeKeyboardChoice(const QTreeWidgetItem *before)
{
    QTreeWidgetItem *node = currentItem();
    if (node && node != before && node->parent())
        NodeClick(node);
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
