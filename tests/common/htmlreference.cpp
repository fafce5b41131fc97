// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/htmlreference.h"

namespace {

// Strips U+0020 only. QString::trimmed() would also take line ends and tabs, which must survive
// here because the text passed in still holds later lines.
QString trimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

}  // namespace

// Fields count from 1, and an n below 1 acts like 1. Too few delimiters give an empty string.
QString referenceGetField(const QString &text, const QString &delimiter, int n)
{
    QString rest = text;
    for (int i = 1; i <= n - 1; ++i) {
        const qsizetype at = rest.indexOf(delimiter);
        if (at < 0)
            return QString();
        // One character goes, however long the delimiter: field 2 of "a--b" split at "--" is "-b".
        rest = rest.mid(at + 1);
    }
    const qsizetype at = rest.indexOf(delimiter);
    return at >= 0 ? rest.left(at) : rest;
}

std::optional<QString> referenceHtmlToText(const QString &text)
{
    QString rest = text;
    QString out;
    while (rest.contains(u'<')) {
        const qsizetype open = rest.indexOf(u'<');
        out += rest.left(open);
        rest = rest.mid(open + 1);
        const qsizetype close = rest.indexOf(u'>');
        // A '<' that is never closed ends the loop, and the text after it is lost.
        if (close < 0)
            break;
        const QString tagText = rest.left(close).toUpper();
        const QString name = referenceGetField(tagText, QStringLiteral(" "), 1);
        if (name == u"P" || name == u"/H1" || name == u"/H2" || name == u"/H3" || name == u"/H4" ||
            name == u"/H5" || name == u"DL")
            out += QStringLiteral("\r\n\r\n");
        else if (name == u"BR")
            out += QStringLiteral("\r\n");
        else if (name == u"HR")
            out += QStringLiteral("\r\n") + QString(50, u'-') + QStringLiteral("\r\n");
        rest = rest.mid(close + 1);
    }

    char16_t marker = 0;
    for (char16_t code = 255; code >= 1; --code) {
        if (!out.contains(QChar(code))) {
            marker = code;
            break;
        }
    }
    if (marker == u'\r' || marker == u'\n' || marker == u' ')
        return std::nullopt;
    out.remove(u'\r');
    out.replace(u'\n', QChar(marker));
    while (out.contains(QChar(marker))) {
        // A pass strips blanks after the break and at the very end, but not before the break: "a
        // \n b " becomes "a \r\nb".
        const qsizetype at = out.indexOf(QChar(marker));
        out = out.left(at) + QStringLiteral("\r\n") + trimBlanks(out.mid(at + 1));
    }
    // Text after the last tag is not added to out: "a<BR>b" gives "a\r\n". Text without a tag
    // leaves out empty and comes back unchanged.
    return out.isEmpty() ? text : out;
}
