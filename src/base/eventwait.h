// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

/// Handles events until done() is true, sleeping while none are pending. Every flag the
/// program waits for is set by an event handler, so each handled event is a chance to re-test.
/// Returns early, with done() still false, once the program is ending.
void pumpUntil(const std::function<bool()> &done);

/// Marks the program as ending, so that every pumpUntil returns (false: tests start afresh).
void setProgramEnding(bool ending = true);
/// True once setProgramEnding has been called.
bool programEnding();
