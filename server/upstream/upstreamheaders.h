// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "upstream/upstreamclient.h"

// What the upstream client reads from an answer's headers and body, and how it says how long.
namespace Upstream {

/// "350 ms", "12 s" or "3 min", rounded up.
QString duration(qint64 ms);

/// The max-age of a Cache-Control value, -1 when it gives none.
qint64 maxAgeSeconds(const QByteArray &cacheControl);

/// An HTTP date ("Tue, 22 Dec 2026 10:30:00 GMT"), invalid when text is none.
QDateTime httpDate(const QByteArray &text);

/// The type (its last part), title and detail of a problem document, as the NWS sends with its
/// failures, into reply.
void readProblem(const QByteArray &body, UpstreamReply &reply);

/// A Retry-After value, seconds or the time itself, in ms from now; 0 when it gives none.
qint64 retryAfterMs(const QByteArray &value);

}  // namespace Upstream
