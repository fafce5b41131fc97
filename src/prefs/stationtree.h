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
    // Set on a state that setFilter opened, for it to close again.
    static constexpr int OpenedBySearchRole = Qt::UserRole + 2;

    explicit StationTree(QWidget *parent = nullptr);

    // Adds one collapsed, unfilled node per state, in catalogue order.
    void BuildStateNodes();
    // A station sets PendingCity and PendingState; a state is filled on its first click.
    void NodeClick(QTreeWidgetItem *node);
    // Adds every station of the node's state below it (repeats included), sorted by text.
    void FillStateNode(QTreeWidgetItem *node);

    // The texts from the top level down to node, joined by "\".
    static QString fullPath(const QTreeWidgetItem *node);

    // Shows only the states and stations whose names hold text, in any case (a station also by
    // its identifier or its town): a state for its own name with all its stations, or for its
    // matching stations, filled and opened. Empty text shows everything again.
    void setFilter(const QString &text);

signals:
    // Enter on a station: it has just become the pending choice, to be added.
    void cityEntered();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;

private:
    void fillOnce(QTreeWidgetItem *node);
    // A station reached from the keyboard is the pending choice, as a clicked one is.
    void takeKeyboardChoice(const QTreeWidgetItem *before);
};
