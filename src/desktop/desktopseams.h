// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

/// Points the beep and message-box seams at the real desktop and sets the application's style.
void installDesktopSeams();
