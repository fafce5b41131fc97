// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QString>

#include "base/appstate.h"
#include "base/seams.h"
#include "killwritelists.h"
#include "prefs/preferences.h"

// Usage: prefswriter [--once] FOLDER
// Stores the two lists of killwritelists.h in turn in FOLDER/weather.ini until it is killed, and
// prints "ready" once the first store is done. With --once it stores the second list once and
// ends with status 0, so that a test can run one store under other rights or limits. A failed
// store prints its message and ends it with status 1.
int main(int argc, char **argv)
{
    const bool once = argc == 3 && std::strcmp(argv[1], "--once") == 0;
    if (argc != 2 && !once) {
        std::fprintf(stderr, "usage: prefswriter [--once] FOLDER\n");
        return 2;
    }
    app().folder = QString::fromLocal8Bit(argv[argc - 1]);
    seams::setMessageBox([](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::exit(1);
    });
    if (once) {
        prefs() = killWriteList(1);
        WritePreferences(QStringLiteral("weather.ini"));
        return 0;
    }
    for (unsigned long n = 0;; ++n) {
        prefs() = killWriteList(int((n + 1) % 2));
        WritePreferences(QStringLiteral("weather.ini"));
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
