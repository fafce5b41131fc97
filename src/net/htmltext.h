// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

/// Drops the markup of an HTML page, turns a few tags into line breaks or a dashed rule,
/// normalises line ends to CR LF and strips the blanks that begin each line after the first.
/// A text that converts to nothing is returned unchanged.
QString HtmlToText(const QString &text);

/// Returns text with exactly one CR LF at its end (a final LF or CR is completed, not doubled).
QString EnsureCrLf(const QString &text);

/// The n-th field of text, fields separated by the one-character delimiter; n <= 1 is the first.
QString GetField(const QString &text, const QString &delimiter, int n);
