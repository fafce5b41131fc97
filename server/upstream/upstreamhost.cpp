// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/upstreamhost.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// One address failing is that address: a forecast grid that expired, a product that is missing.
// Two at once can still be two grids of one office. Three different addresses failing with no
// word of the service and nothing answered between them is the host, or the network in front of
// it, and asking its other addresses would only add to its load.
constexpr int kAddressesForHost = 3;

// Past this many addresses with a backoff, those long over are forgotten.
constexpr qsizetype kMaxAddresses = 512;

}  // namespace

UpstreamHost::UpstreamHost(const UpstreamLimits &limits, qint64 backoffStartMs, qint64 backoffMaxMs,
                           qint64 now)
    : m_limits(limits),
      m_backoffStartMs(backoffStartMs),
      m_backoffMaxMs(backoffMaxMs),
      m_tokens(std::max(1, limits.burst)),
      m_refilled(now)
{}

void UpstreamHost::refill(qint64 now)
{
    const double burst = std::max(1, m_limits.burst);
    m_tokens =
        std::min(burst, m_tokens + double(now - m_refilled) * m_limits.requestsPerSecond / 1000.0);
    m_refilled = now;
}

qint64 UpstreamHost::readyAt(qint64 now)
{
    if (m_until > now)
        return m_until;
    if (m_limits.requestsPerSecond <= 0)
        return now;
    if (m_inFlight >= (m_probing ? 1 : std::max(1, m_limits.burst)))
        return -1;
    refill(now);
    if (m_tokens >= 1)
        return now;
    return now + qint64(std::ceil((1 - m_tokens) * 1000.0 / m_limits.requestsPerSecond));
}

qint64 UpstreamHost::addressHeldUntil(const QString &address, qint64 now) const
{
    const auto it = m_addresses.constFind(address);
    return it != m_addresses.cend() && it->until > now ? it->until : 0;
}

void UpstreamHost::sent(qint64 now)
{
    ++m_inFlight;
    if (m_limits.requestsPerSecond <= 0)
        return;
    refill(now);
    m_tokens -= 1;
}

bool UpstreamHost::answered(const QString &address, bool addressFine)
{
    m_failing.clear();
    if (addressFine)
        m_addresses.remove(address);
    m_probing = false;
    return std::exchange(m_backoffMs, 0) > 0;
}

qint64 UpstreamHost::next(Backoff &backoff, qint64 retryAfterMs, qint64 now) const
{
    // Requests that were in flight when the backoff began do not lengthen it each.
    if (backoff.until > now) {
        if (retryAfterMs > 0)
            backoff.until = std::max(backoff.until, now + std::min(retryAfterMs, m_backoffMaxMs));
        return backoff.until - now;
    }
    backoff.ms = backoff.ms > 0 ? std::min(backoff.ms * 2, m_backoffMaxMs)
                                : std::min(m_backoffStartMs, m_backoffMaxMs);
    const qint64 wait =
        retryAfterMs > 0 ? std::clamp(retryAfterMs, backoff.ms, m_backoffMaxMs) : backoff.ms;
    backoff.until = now + wait;
    return wait;
}

qint64 UpstreamHost::addressFailed(const QString &address, bool bare, qint64 retryAfterMs,
                                   qint64 now, qint64 &hostWaitMs)
{
    hostWaitMs = 0;
    if (m_addresses.size() >= kMaxAddresses && !m_addresses.contains(address))
        m_addresses.removeIf(
            [this, now](const auto &entry) { return entry.value().until + m_backoffMaxMs < now; });
    const qint64 wait = next(m_addresses[address], retryAfterMs, now);
    if (!bare) {
        // The service itself answered: the host is up.
        m_failing.clear();
        m_probing = false;
        return wait;
    }
    if (!m_failing.contains(address))
        m_failing.append(address);
    if (m_failing.size() >= kAddressesForHost)
        hostWaitMs = hostFailed(0, now);
    return wait;
}

qint64 UpstreamHost::hostFailed(qint64 retryAfterMs, qint64 now)
{
    m_failing.clear();
    m_probing = true;
    Backoff backoff{m_until, m_backoffMs};
    const qint64 wait = next(backoff, retryAfterMs, now);
    m_until = backoff.until;
    m_backoffMs = backoff.ms;
    return wait;
}
