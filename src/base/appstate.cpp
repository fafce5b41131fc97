// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/appstate.h"

#include <QDir>

// Creates the shared state on the first call, so even static initialisers may use it.
AppState &app()
{
    static AppState state;
    return state;
}

QString programFile(const QString &fileName)
{
    // An absolute fileName comes back unchanged, without the folder.
    return QDir(app().folder).filePath(fileName);
}
