// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

/// Asks the window manager to leave window out of the taskbar (X11; elsewhere nothing).
/// Call before each show of the window: the state is read when the window is mapped.
void hideFromTaskbar(QWidget *window);
