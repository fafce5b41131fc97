// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/failurecause.h"

namespace {

// Sorts a failed fetch into a cause, words that cause for a failure page, and picks the most
// telling of several failures. An HTTP status decides where there is one, otherwise the error's
// wording does, so a change to those texts where they are written can change the cause. The causes
// stand from least to most telling, and tellingFailure compares them by that order.
enum class Cause { NotAsked, Unreached, TimedOut, Unusable, ErrorStatus, Refused };

Cause causeOf(const CacheResult &r)
{
    if (r.status == 403 || r.status == 429)
        return Cause::Refused;
    if (r.status >= 300)
        return Cause::ErrorStatus;
    // An answer came without an error status yet the fetch failed, as with the 200 that
    // ForecastGathering sets for a point without a forecast.
    if (r.status > 0)
        return Cause::Unusable;
    // The upstream client's and the cache's own words for what had no answer at all.
    if (r.error.startsWith(u"not asked"))
        return Cause::NotAsked;
    if (r.error.startsWith(u"no whole answer within") ||
        r.error.startsWith(u"no answer from the upstream within"))
        return Cause::TimedOut;
    if (r.error.startsWith(u"the answer ") || r.error.contains(u"not usable"))
        return Cause::Unusable;
    return Cause::Unreached;
}

}  // namespace

QString failureSentence(const QString &service, const QString &when, const CacheResult &result)
{
    const QString asked = QStringLiteral("At ") + when + u' ' + service;
    switch (causeOf(result)) {
        case Cause::Refused:
            return asked + QStringLiteral(" refused our requests (HTTP %1).").arg(result.status);
        case Cause::ErrorStatus:
            return asked + QStringLiteral(" answered with an error (HTTP %1).").arg(result.status);
        case Cause::Unusable:
            return asked + QStringLiteral(" gave no usable answer.");
        case Cause::TimedOut:
            return asked + QStringLiteral(" did not answer in time.");
        case Cause::NotAsked:
            return asked + QStringLiteral(" was not asked again, as it had failed just before.");
        case Cause::Unreached:
            break;
    }
    return asked + QStringLiteral(" could not be reached.");
}

CacheResult tellingFailure(const QList<CacheResult> &results)
{
    const CacheResult *best = nullptr;
    // The first of equals is kept: of an unreached fetch, a 503 and a 500, in that order, the 503
    // is returned.
    for (const CacheResult &r : results)
        if (r.outcome == CacheResult::Outcome::Failed || r.outcome == CacheResult::Outcome::Stale)
            if (!best || causeOf(r) > causeOf(*best))
                best = &r;
    return best ? *best : CacheResult{};
}
