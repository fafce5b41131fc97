// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The program's own settings from its arguments; everything else (such as "/D") is kept in
// logArguments, where the diagnostic log looks for its switch.
struct CommandLine {
    enum Outcome { Run, Help, Version, Error };
    Outcome outcome = Run;
    QString message;  // help text, version line or the one-line error
    QString reportHost = QStringLiteral("localhost");
    QString imageHost = QStringLiteral("localhost");
    quint16 port = 80;
    QString folder;  // empty: the executable's folder
    QStringList logArguments;
};

/// Parses the arguments after the program name.
CommandLine parseCommandLine(const QStringList &arguments);
