// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

struct CommandLine;

/// Points the beep and message-box seams at the real desktop and sets the application's style.
void installDesktopSeams();

/// Copies the command-line settings into the shared state.
void applyCommandLine(const CommandLine &cl);
