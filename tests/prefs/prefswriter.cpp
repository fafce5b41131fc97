// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <cstdlib>

#include <QString>

#include "app/appstate.h"
#include "app/seams.h"
#include "killwritelists.h"
#include "prefs/preferences.h"

// Usage: prefswriter FOLDER
// Stores the two lists of killwritelists.h in turn in FOLDER/weather.ini until it is killed, and
// prints "ready" once the first store is done. A failed store ends it with status 1.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: prefswriter FOLDER\n");
        return 2;
    }
    app().folder = QString::fromLocal8Bit(argv[1]);
    seams::setMessageBox([](const QString &text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        std::exit(1);
    });
    for (unsigned long n = 0;; ++n) {
        prefs() = killWriteList(int((n + 1) % 2));
        WritePreferences(QStringLiteral("weather.ini"));
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
