// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// True when text, without its surrounding blanks, is a dotted IPv4 address: four parts of
/// 0..255 in shortest decimal form; the text after the third dot is read whole (so "4.5" passes).
bool IsDottedAddress(const QString &text);
