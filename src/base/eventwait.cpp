// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/eventwait.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {
// Waits by running the event loop, with one flag that ends every wait.
bool g_ending = false;
}

void pumpUntil(const std::function<bool()> &done)
{
    // done() comes first: if already true, no event is handled.
    while (!done() && !g_ending)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void setProgramEnding(bool ending)
{
    g_ending = ending;
}

bool programEnding()
{
    return g_ending;
}
