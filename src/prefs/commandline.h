// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include "common/units.h"

// The program's own settings from its arguments; everything else (such as "/D") is kept in
// logArguments, where the diagnostic log looks for its switch.
struct CommandLine {
    enum Outcome { Run, Help, Version, Autostart, Error };
    Outcome outcome = Run;
    QString message;  // help text, version line or the one-line error
    QString warning;  // a line for standard error that does not stop the program
    // The local gateway of the installed service; nimbrel.conf may name others.
    QString reportHost = QStringLiteral("127.0.0.1");
    QString imageHost = QStringLiteral("127.0.0.1");
    quint16 port = 8473;
    // Which of the three the arguments named: the settings file does not change those.
    bool reportHostGiven = false;
    bool imageHostGiven = false;
    bool portGiven = false;
    Units units = Units::Us;  // nimbrel.conf only
    bool notify = true;       // desktop notifications of new warnings; only nimbrel.conf sets it
    bool warningsByPlace = false;  // each row asks for its station's warnings (nimbrel.conf)
    bool trayTemperature = false;  // the tray icon shows the first row's temperature (nimbrel.conf)
    QString folder;                // empty: see userFolder
    bool userFolder = false;       // the per-user data folder even beside a weather.ini
    bool autostartOn = false;      // with outcome Autostart: write the entry, or remove it
    QStringList logArguments;
};

/// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);
