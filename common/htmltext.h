// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// The most characters HtmlToText returns: as many as the socket takes of a reply, so a tag
/// such as HR, which becomes 54 characters, cannot multiply a hostile reply many times over.
inline constexpr qsizetype kMaxConvertedLength = 16 * 1024 * 1024;

/// Drops the markup of an HTML page, turns a few tags into line breaks or a dashed rule,
/// normalises line ends to CR LF and strips the blanks that begin each line after the first.
/// A text that converts to nothing is returned unchanged. A result longer than
/// kMaxConvertedLength is cut there (never between CR and LF).
QString HtmlToText(const QString &text);

/// Returns text with exactly one CR LF at its end (a final LF or CR is completed, not doubled).
QString EnsureCrLf(const QString &text);

/// The n-th field of text, fields separated by the one-character delimiter; n <= 1 is the first.
QString GetField(const QString &text, const QString &delimiter, int n);
