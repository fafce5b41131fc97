// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/seams.h"

#include <utility>

namespace seams {
namespace {
// Forwards beeps and messages to installed functions, kept in function-local statics so that they
// exist before first use.
BeepFn &beepFn()
{
    static BeepFn fn;
    return fn;
}
MessageFn &messageFn()
{
    static MessageFn fn;
    return fn;
}
}  // namespace

void beep()
{
    // With nothing installed the call does nothing.
    if (beepFn())
        beepFn()();
}

void messageBox(const QString &text)
{
    if (messageFn())
        messageFn()(text);
}

BeepFn setBeep(BeepFn fn)
{
    return std::exchange(beepFn(), std::move(fn));
}

MessageFn setMessageBox(MessageFn fn)
{
    // The old function is handed back, so a caller can restore it later.
    return std::exchange(messageFn(), std::move(fn));
}

}  // namespace seams
