// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

/// The XDG autostart entry: nimbrel.desktop in $XDG_CONFIG_HOME/autostart, by default
/// ~/.config/autostart.
QString autostartEntryPath();

/// The entry's text for the program at programPath: it starts that program, or "nimbrel" when
/// the search path finds the same program under that name, in the per-user data folder.
QByteArray autostartEntry(const QString &programPath);

/// Writes the entry (on) or removes it (off). message receives the line to show: what was done
/// (for standard output), or why it could not be (for standard error).
bool setAutostart(bool on, const QString &programPath, QString *message);
