// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Upstream text as the client will read it from a Latin-1 page that it turns into text with
/// HtmlToText: line ends of every kind become LF, control characters other than LF and TAB are
/// removed, "<" (which HtmlToText takes for a tag) is written out in words, the typographic
/// quotes, dashes and ellipses become their plain forms, and every other character outside
/// Latin-1 becomes its Latin-1 letters (fullwidth or accented forms, ligatures) or "?".
QString pageText(const QString &upstream);

/// text with every line longer than width broken at blanks; line breaks already there stay.
QString wrapped(const QString &text, int width = 68);
