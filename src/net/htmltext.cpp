// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/htmltext.h"

// Three text helpers, each returning its text argument exactly as it was given.
QString HtmlToText(const QString &text)
{
    return text;
}

QString EnsureCrLf(const QString &text)
{
    return text;
}

QString GetField(const QString &text, const QString &, int)
{
    return text;
}
