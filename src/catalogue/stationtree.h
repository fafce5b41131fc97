// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTreeWidget>

// The tree of states and their stations in the city picker. States are filled lazily, on their
// first click, and a click on a station makes it the pending choice in app().
class StationTree : public QTreeWidget
{
    Q_OBJECT

public:
    // The node's key ("S1".."S49" on state nodes, none on stations).
    static constexpr int KeyRole = Qt::UserRole;
    // The node's tag: the state code once the state has been filled, empty before.
    static constexpr int TagRole = Qt::UserRole + 1;

    explicit StationTree(QWidget *parent = nullptr);

    // Adds one collapsed, unfilled node per state, in catalogue order.
    void BuildStateNodes();
    // A station sets PendingCity and PendingState; a state is filled on its first click.
    void NodeClick(QTreeWidgetItem *node);
    // Adds every station of the node's state below it (repeats included), sorted by text.
    void FillStateNode(QTreeWidgetItem *node);

    // The texts from the top level down to node, joined by "\".
    static QString fullPath(const QTreeWidgetItem *node);

private:
    void fillOnce(QTreeWidgetItem *node);
};
