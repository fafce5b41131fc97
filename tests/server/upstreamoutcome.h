// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QElapsedTimer>

#include "upstream/upstreamclient.h"

// What the upstream client's tests share.

// Collects the one reply of a request.
struct Outcome {
    std::optional<UpstreamReply> reply;
    UpstreamClient::Callback callback()
    {
        return [this](const UpstreamReply &r) { reply = r; };
    }
};

// No limit on how fast a host is asked.
inline UpstreamOptions quick()
{
    UpstreamOptions options;
    options.contact = QStringLiteral("tests@example.org");
    options.limits = {0, 1};
    options.hostLimits.clear();
    options.timeoutMs = 5000;
    return options;
}

// Now on the monotonic clock that TestUpstream::Request::arrivedMs is on.
inline qint64 monotonicNow()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}
