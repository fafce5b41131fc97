// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One state of the station catalogue: node key "S1".."S49", upper-case name, postal code and
// its stations in catalogue order (repeats kept).
struct StateEntry {
    QString key;
    QString name;
    QString code;
    QStringList cities;
};

/// The 49 states in catalogue order ("NEW JERSEY" before "NEVADA", "ALASKA" last).
const QList<StateEntry> &StateCatalogue();

/// The entry whose name equals name exactly, or nullptr.
const StateEntry *findStateByName(const QString &name);

/// The entry whose postal code equals code exactly, or nullptr.
const StateEntry *findStateByCode(const QString &code);
