// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/pagetext.h"

#include <QList>
#include <QStringView>

namespace {

bool isLineEnd(char32_t u)
{
    return u == u'\n' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Control and format characters have no place on a page, and the client would drop some of
// them (CR) and keep others, so that words only it sees could be joined: none is kept, and the
// text tested here is the text the client will read.
bool isRemoved(char32_t u)
{
    if (u < 0x20)
        return u != u'\t';
    if (u >= 0x7F && u <= 0x9F)
        return true;
    switch (QChar::category(u)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
            return true;
        default:
            return false;
    }
}

void appendReadable(QString &out, char32_t u, int depth)
{
    switch (u) {
        case u'<':
            out += QStringLiteral("less than ");
            return;
        case 0x2018:
        case 0x2019:
            out += u'\'';
            return;
        case 0x201C:
        case 0x201D:
            out += u'"';
            return;
        case 0x2013:
        case 0x2014:
            out += u'-';
            return;
        case 0x2026:
            out += QStringLiteral("...");
            return;
        case 0x0131:  // dotless i, which no decomposition names
            out += u'i';
            return;
        default:
            break;
    }
    if (isLineEnd(u)) {
        out += u'\n';
        return;
    }
    if (isRemoved(u))
        return;
    if (u <= 0xFF) {
        out += QChar(char16_t(u));
        return;
    }
    // Decompositions hold at most a few levels for the letters that matter; the bound is for
    // safety only.
    const QString parts = depth < 4 ? QChar::decomposition(u) : QString();
    if (parts.isEmpty()) {
        out += u'?';
        return;
    }
    for (const char32_t p : parts.toUcs4())
        appendReadable(out, p, depth + 1);
}

}  // namespace

QString pageText(const QString &upstream)
{
    QString out;
    out.reserve(upstream.size());
    const qsizetype n = upstream.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = upstream.at(i);
        char32_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && upstream.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(c, upstream.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            out += u'?';
            continue;
        }
        if (u == u'\r') {
            // CR LF and a bare CR are one line end each.
            if (i + 1 < n && upstream.at(i + 1) == u'\n')
                ++i;
            out += u'\n';
            continue;
        }
        appendReadable(out, u, 0);
    }
    return out;
}

QString wrapped(const QString &text, int width)
{
    QString out;
    out.reserve(text.size());
    bool first = true;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (!first)
            out += u'\n';
        first = false;
        // Views only, so that a hostile reply of one long line costs no more than its length.
        while (line.size() > width) {
            qsizetype cut = line.first(width + 1).lastIndexOf(u' ');
            if (cut <= 0)
                cut = line.indexOf(u' ', width);
            if (cut <= 0)
                break;
            out += line.first(cut);
            out += u'\n';
            line = line.sliced(cut + 1);
        }
        out += line;
    }
    return out;
}
