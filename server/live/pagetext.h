// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Upstream text made safe for a page that the client turns into text with HtmlToText, which
/// takes every "<" for the start of a tag and decodes no entities: "<" is written out in words,
/// and the typographic quotes, dashes and ellipses that Latin-1 lacks become their plain forms.
QString pageText(const QString &upstream);

/// text with every line longer than width broken at blanks; line breaks already there stay.
QString wrapped(const QString &text, int width = 68);
