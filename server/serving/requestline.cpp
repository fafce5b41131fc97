// SPDX-License-Identifier: GPL-3.0-or-later
#include "serving/requestline.h"

#include <QList>
#include <QLocale>

#include "common/requestplan.h"

// Turns the bytes of a request line into its parts, a target into the resource to look up, and a
// result into the bytes of an HTTP/1.0 answer. The parser refuses nothing itself: it records in
// wellFormed whether the number of words fits. requestResource builds on requestPath, and
// fullAnswer on fullAnswerHead; none of them keeps state between calls.
RequestLine parseRequestLine(const QByteArray &line)
{
    QList<QByteArray> parts;
    QByteArray part;
    for (const char c : line) {
        if (c == ' ' || c == '\t') {
            if (!part.isEmpty())
                parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.isEmpty())
        parts << part;

    RequestLine r;
    // "GET /a b HTTP/1.0" has four parts: it keeps its version, so it counts as a full request,
    // but is not well formed.
    if (parts.size() >= 3 && parts.last().startsWith("HTTP/")) {
        r.method = parts.at(0);
        r.target = parts.at(1);
        r.version = parts.last();
        r.wellFormed = parts.size() == 3;
    } else if (!parts.isEmpty()) {
        r.method = parts.at(0);
        r.target = parts.value(1);
        r.wellFormed = parts.size() == 2;
    }
    return r;
}

QString requestPath(const QByteArray &target)
{
    // Cut before the escapes are decoded, so that "/a%3Fb" keeps its question mark as part of the
    // path.
    QByteArray t = target;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (t.at(i) == '?' || t.at(i) == '#') {
            t.truncate(i);
            break;
        }
    }
    if (const qsizetype scheme = t.indexOf("://"); scheme > 0 && !t.startsWith('/')) {
        const qsizetype slash = t.indexOf('/', scheme + 3);
        t = slash < 0 ? QByteArray("/") : t.mid(slash);
    }
    if (!t.startsWith('/'))
        return {};
    return QString::fromUtf8(QByteArray::fromPercentEncoding(t));
}

QString requestResource(const QByteArray &target)
{
    const QString path = requestPath(target);
    const qsizetype mark = target.indexOf('?');
    if (path.isEmpty() || mark < 0)
        return path;
    QByteArray query = target.mid(mark);
    if (const qsizetype fragment = query.indexOf('#'); fragment >= 0)
        query.truncate(fragment);
    const QString withQuery = path + QString::fromLatin1(query);
    return warningsPlaceOf(withQuery) ? withQuery : path;
}

QByteArray fullAnswerHead(int status, const QByteArray &reason, const QByteArray &contentType,
                          qint64 length, const QDateTime &now)
{
    // The C locale keeps day and month names English, as HTTP dates require, whatever the system's
    // language.
    const QByteArray date =
        QLocale::c()
            .toString(now.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
            .toLatin1();
    return "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason +
           "\r\nServer: nimbrel-server\r\nDate: " + date + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\nConnection: close\r\n\r\n";
}

QByteArray fullAnswer(int status, const QByteArray &reason, const QByteArray &contentType,
                      const QByteArray &body, bool withBody, const QDateTime &now)
{
    const QByteArray head = fullAnswerHead(status, reason, contentType, body.size(), now);
    return withBody ? head + body : head;
}
