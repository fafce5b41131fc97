// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QString>

// Replaceable calls to the desktop, so tests can count beeps and answer message boxes.
namespace seams {

/// Sounds the system beep (QApplication::beep once the GUI installs it).
void beep();
/// Shows a message box with only an OK button and waits for it.
void messageBox(const QString &text);

using BeepFn = std::function<void()>;
using MessageFn = std::function<void(const QString &)>;
/// Installs the real or a fake implementation; returns the previous one.
BeepFn setBeep(BeepFn fn);
MessageFn setMessageBox(MessageFn fn);

}  // namespace seams
