// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The whole minutes an interval text stands for: leading blanks skipped, then an optional sign,
/// digits and an optional decimal part; whatever follows is ignored and a text without digits
/// gives 0. Halves go to the even neighbour; values beyond 16 bits are clamped to the range.
qint16 intervalFromText(const QString &text);

/// The interval as the Options dialog shows it: a blank in front when not negative (" 15", "-3").
QString intervalText(qint16 minutes);
