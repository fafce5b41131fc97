// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// How fast one upstream host may be asked.
struct UpstreamLimits {
    double requestsPerSecond = 1;  // sustained; 0 or less: no limit at all (for tests)
    int burst = 1;                 // asked at once after a quiet while, and at most in flight
};

// The politeness towards one upstream host: a token bucket, a bound on the requests in flight,
// and the backoffs, of the host and of each of its addresses, that its failures call for.
// Times are milliseconds on the caller's monotonic clock.
class UpstreamHost
{
public:
    UpstreamHost(const UpstreamLimits &limits, qint64 backoffStartMs, qint64 backoffMaxMs,
                 qint64 now);

    /// When the host may be sent its next request: now or later, or -1 while that waits for a
    /// request in flight to end.
    qint64 readyAt(qint64 now);

    /// Until when address is left alone, or 0 when it is not.
    qint64 addressHeldUntil(const QString &address, qint64 now) const;

    /// Until when the whole host is left alone, or 0 when it is not.
    qint64 hostHeldUntil(qint64 now) const { return m_until > now ? m_until : 0; }

    /// A request is sent now: it takes a token and counts as in flight.
    void sent(qint64 now);

    /// A request that was sent has ended, however.
    void ended() { --m_inFlight; }

    /// The host answered, and not with a sign that it is overloaded. True when it had been
    /// backed off and this is the first answer since.
    bool answered(const QString &address, bool addressFine);

    /// address failed on its own (500, 502, 503, 504). bare: without a problem document of the
    /// service, which may be the network in front of the host rather than the address. Returns
    /// how long the address is left alone; hostWaitMs is set when the host is backed off as well,
    /// else 0.
    qint64 addressFailed(const QString &address, bool bare, qint64 retryAfterMs, qint64 now,
                         qint64 &hostWaitMs);

    /// The host failed as a whole (429, 403, a refused or reset connection, a time-out...).
    /// Returns how long it is left alone.
    qint64 hostFailed(qint64 retryAfterMs, qint64 now);

    /// Requests in flight now.
    int inFlight() const { return m_inFlight; }

private:
    struct Backoff {
        qint64 until = 0;
        qint64 ms = 0;  // the last one; 0 while that address answers
    };
    qint64 next(Backoff &backoff, qint64 retryAfterMs, qint64 now) const;
    void refill(qint64 now);

    UpstreamLimits m_limits;
    qint64 m_backoffStartMs;
    qint64 m_backoffMaxMs;
    double m_tokens;
    qint64 m_refilled;
    int m_inFlight = 0;
    qint64 m_until = 0;
    qint64 m_backoffMs = 0;
    bool m_probing = false;  // after a backoff: one request at a time until one is answered
    QHash<QString, Backoff> m_addresses;
    QStringList m_failing;  // different addresses that failed bare in a row
};
