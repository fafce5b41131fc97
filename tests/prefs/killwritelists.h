// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "prefs/preferences.h"

// The two city lists that prefswriter stores in turn: different settings and lengths, so that
// any mix of the two, or a cut of either, reads as neither.
inline Preferences killWriteList(int which)
{
    static const char *const entries[2][10] = {
        {"BOSTON,MA", "HOUGHTON  ,MI", "ANCHORAGE,AK"},
        {"DOVER,DE", "NEWARK,NJ", "SAN FRAN CITY,CA", "EVERETT  ,WA", "BURLINGTON,VT",
         "PROVIDENCE,RI", "PORTLAND,ME", "DENVER,CO", "MIAMI,FL", "SEATTLE,WA"},
    };
    Preferences p;
    p.UpdateInterval = which == 0 ? 15 : -3;
    p.WarningBeep = which == 0 ? 1 : 0;
    p.StartMinimized = which == 0 ? 0 : 1;
    p.CityCount = which == 0 ? 3 : 10;
    for (int i = 0; i < p.CityCount; ++i)
        p.CityEntry[i] = QString::fromLatin1(entries[which][i]);
    return p;
}
