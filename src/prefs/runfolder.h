// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QString;
struct CommandLine;

/// Copies the command-line settings into the shared state.
void applyCommandLine(const CommandLine &cl);

/// The folder of weather.ini, ERRORLOG.TXT and temp.gif when --folder names none: the program's
/// folder when it already holds a weather.ini, otherwise the per-user data folder (created).
QString defaultFolder(const QString &programFolder);

/// The per-user data folder, ~/.local/share/nimbrel (created).
QString userFolder();

/// The folder the program runs in: the one --folder names (made if it does not exist), else the
/// per-user data folder with --user-folder, else defaultFolder().
QString runFolder(const CommandLine &cl, const QString &programFolder);
