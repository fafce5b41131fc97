// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One request line as received: the simple request "GET /path" has no version, the full request
// of HTTP/1.0 and later ("GET /path HTTP/1.0") has one and is followed by header lines.
struct RequestLine {
    QByteArray method;
    QByteArray target;
    QByteArray version;  // empty for a simple request
    bool wellFormed = false;

    bool isFull() const { return !version.isEmpty(); }
};

/// Splits line (without its line end) at blanks and tabs into method, target and version.
RequestLine parseRequestLine(const QByteArray &line);

/// The path that target names: the query and fragment dropped, an absolute URI reduced to its
/// path, percent escapes decoded (as UTF-8). Empty when target names no path.
QString requestPath(const QByteArray &target);

/// What a request for target asks the server for: the path as requestPath gives it, and for the
/// place-warnings page (see warningsPlaceOf) its query as sent, still percent-encoded, as the
/// query names the place. Other pages ignore a query, so it is left out for them.
QString requestResource(const QByteArray &target);

/// The status line and headers of a full answer (see fullAnswer) for a body of length bytes.
QByteArray fullAnswerHead(int status, const QByteArray &reason, const QByteArray &contentType,
                          qint64 length, const QDateTime &now);

/// The answer to a full request: the status line, then the Server, Date (now), Content-Type,
/// Content-Length and Connection headers, then body unless withBody is false (as for HEAD).
QByteArray fullAnswer(int status, const QByteArray &reason, const QByteArray &contentType,
                      const QByteArray &body, bool withBody, const QDateTime &now);
