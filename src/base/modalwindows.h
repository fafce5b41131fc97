// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// Shows, raises and activates the program's open modal windows, the one that takes input
/// last, so that a window brought back from the tray is never left behind one it cannot reach.
/// A program that links this also gets every modal window back at once when it is iconified.
void raiseModalWindows();
