// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "prefs/preferences.h"

// The program's state as at its start, with its files in folder: each test case begins here.
inline void freshProgram(const QString &folder)
{
    app() = AppState();
    app().folder = folder;
    prefs() = Preferences();
    setProgramEnding(false);
}
