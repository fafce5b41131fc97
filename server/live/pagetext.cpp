// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/pagetext.h"

#include <QList>
#include <QStringView>

QString pageText(const QString &upstream)
{
    QString out;
    out.reserve(upstream.size());
    for (const QChar c : upstream) {
        switch (c.unicode()) {
            case u'<':
                out += QStringLiteral("less than ");
                break;
            case u'\u2018':
            case u'\u2019':
                out += u'\'';
                break;
            case u'\u201C':
            case u'\u201D':
                out += u'"';
                break;
            case u'\u2013':
            case u'\u2014':
                out += u'-';
                break;
            case u'\u2026':
                out += QStringLiteral("...");
                break;
            default:
                out += c;
        }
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
