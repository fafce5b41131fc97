// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>

#include <QByteArray>

#include "prefs/preferences.h"

// Feeds arbitrary bytes through the preferences parser and formats the outcome, so a crash in
// either shows up.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Preferences p;
    parsePreferences(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), p);
    (void)formatPreferences(p);
    return 0;
}
