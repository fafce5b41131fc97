// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/statecatalogue.h"

// Keeps a single state list for the program's life, so pointers handed out by the exact-name
// lookup stay valid.
const QList<StateEntry> &StateCatalogue()
{
    static const QList<StateEntry> states;
    return states;
}

const StateEntry *findStateByName(const QString &name)
{
    for (const StateEntry &e : StateCatalogue())
        if (e.name == name)
            return &e;
    return nullptr;
}
