// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

/// Asks the window manager to leave window out of the taskbar (X11; elsewhere nothing).
/// Call before each show of the window: the state is read when the window is mapped.
void hideFromTaskbar(QWidget *window);

/// Asks the window manager to map window in its normal state when it is next shown (X11;
/// elsewhere nothing). A window minimized by the program keeps the iconic start-up hint after
/// it has been hidden, and would be iconified again as soon as it is mapped.
void showNormalNextTime(QWidget *window);
