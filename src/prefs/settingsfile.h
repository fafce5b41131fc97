// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "prefs/commandline.h"

/// nimbrel.conf in the per-user config folder: $XDG_CONFIG_HOME/nimbrel, by default
/// ~/.config/nimbrel.
QString settingsFilePath();

/// Takes from the settings file at path the servers the command line did not name, the units
/// and Notify (true or false). A file that is missing, cannot be read or cannot be parsed
/// changes nothing and sets cl.warning (a missing one only when the command line leaves a server
/// to it); a bad value turns cl into an Error that names the file and the key.
CommandLine applySettingsFile(CommandLine cl, const QString &path);
