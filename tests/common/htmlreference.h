// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

// Step-by-step transcriptions of the text routines, slow on purpose, that the tests, the
// benchmark and the fuzz target hold the fast routines against. Lengths are not limited.

/// GetField done literally: search, drop one character, repeat.
QString referenceGetField(const QString &text, const QString &delimiter, int n);

/// HtmlToText done literally: tags removed by cutting the remaining text again after each one,
/// line ends rewritten through a marker character, one marker at a time. Empty where the
/// marker would be CR, LF or a blank, since the literal procedure then never ends or merges
/// line breaks; that cannot happen, as the text without its tags never holds a '<', so a free
/// code of '<' or above is always found, but the reference does not rely on it.
std::optional<QString> referenceHtmlToText(const QString &text);
