// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Appends a time-stamped entry to ERRORLOG.TXT in the program's folder when the arguments hold
/// "/D" (any case). Failures are silent; a log that could not be opened is not tried again.
void WriteLog(const QString &message);

/// Forgets the open log (tests only), so the next entry opens the file again.
void resetLogForTests();
