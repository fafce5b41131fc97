// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/keptpages.h"

#include <utility>

#include <QRandomGenerator>

#include "live/forecastgathering.h"
#include "live/forecastpage.h"

// Remembers what earlier requests worked out, so that an unchanged upstream copy need not be
// checked, parsed or made into a page again. Bodies are recognised by size and a hash seeded at
// random here, not by keeping their bytes. For a page, madeBefore() is asked first; when it has
// nothing, the page is built and given to remember() with the same results and extra. No member
// takes a lock, so calls must not overlap between threads.
KeptPages::KeptPages() : m_seed(size_t(QRandomGenerator::system()->generate64())) {}

KeptPages::Digest KeptPages::digest(const QByteArray &body) const
{
    return {body.size(), qHash(body, m_seed)};
}

// The function returned holds this, so it must not be called once the KeptPages is gone. A refusal
// is not remembered: a bad body is checked again next time, while the digest of the last good one
// stays.
std::function<bool(const QByteArray &body)> KeptPages::checked(
    const QString &memoKey, std::function<bool(const QByteArray &body)> check)
{
    return [this, memoKey, check = std::move(check)](const QByteArray &body) {
        const Digest d = digest(body);
        if (const auto it = m_usable.constFind(memoKey); it != m_usable.cend() && *it == d)
            return true;
        if (!check(body))
            return false;
        m_usable.insert(memoKey, d);
        return true;
    };
}

std::optional<QString> KeptPages::forecastUrl(const QString &pointKey, const QByteArray &body)
{
    const Digest d = digest(body);
    if (const auto it = m_forecastUrls.constFind(pointKey);
        it != m_forecastUrls.cend() && it->first == d)
        return it->second;
    const std::optional<QString> url = pointForecastUrl(body);
    // A body without an address also drops the old entry, so an address from an earlier reply does
    // not linger.
    if (url)
        m_forecastUrls.insert(pointKey, {d, *url});
    else
        m_forecastUrls.remove(pointKey);
    return url;
}

void KeptPages::forgetPoint(const QString &pointKey)
{
    m_forecastUrls.remove(pointKey);
    // This reaches the memo of checked() only where pointKey was also its memo key; that reply is
    // then checked afresh.
    m_usable.remove(pointKey);
}

bool KeptPages::sameCopies(const MadePage &made, const QList<CacheResult> &results,
                           const QString &extra) const
{
    // The sizes must agree before the loop, which reads made.times and made.bodies at the
    // positions of results. Results are compared in order, so the same copies in another order
    // count as different.
    if (made.extra != extra || made.times.size() != results.size())
        return false;
    for (qsizetype i = 0; i < results.size(); ++i) {
        const CacheResult &r = results.at(i);
        // -1 stands for a missing copy, as in remember(). A page made while one document was
        // missing therefore no longer matches once that document arrives.
        const qint64 time = r.hasCopy() ? r.fetched.toMSecsSinceEpoch() : -1;
        if (made.times.at(i) != time || !(made.bodies.at(i) == digest(r.body)))
            return false;
    }
    return true;
}

std::optional<QByteArray> KeptPages::madeBefore(const QString &name,
                                                const QList<CacheResult> &results,
                                                const QString &extra) const
{
    const auto it = m_made.constFind(name);
    if (it == m_made.cend() || !sameCopies(*it, results, extra))
        return std::nullopt;
    return it->page;
}

void KeptPages::remember(const QString &name, const QList<CacheResult> &results,
                         const QString &extra, const QByteArray &page)
{
    ++m_builds;
    MadePage made{{}, {}, extra, page};
    for (const CacheResult &r : results) {
        made.times << (r.hasCopy() ? r.fetched.toMSecsSinceEpoch() : -1);
        made.bodies << digest(r.hasCopy() ? r.body : QByteArray());
    }
    m_made.insert(name, std::move(made));
}

bool KeptPages::firstFarAway(const QString &id)
{
    if (m_farAway.contains(id))
        return false;
    m_farAway.insert(id);
    return true;
}

std::optional<KeptPages::Problem> KeptPages::problem(const QString &pointKey) const
{
    if (const auto it = m_problems.constFind(pointKey); it != m_problems.cend())
        return *it;
    return std::nullopt;
}

void KeptPages::setProblem(const QString &pointKey, const Problem &problem)
{
    m_problems.insert(pointKey, problem);
}

void KeptPages::setGathering(const QString &region, std::shared_ptr<ForecastGathering> gathering)
{
    m_gatherings.insert(region, std::move(gathering));
}

void KeptPages::gathered(const QString &region, const ForecastGathering *gathering)
{
    // Comparing the pointers keeps an older gathering that ends late from removing a newer one set
    // for the same region. The removal may drop the last reference, so gathering must not be used
    // through this table's ownership afterwards.
    if (const auto it = m_gatherings.constFind(region);
        it != m_gatherings.cend() && it->get() == gathering)
        m_gatherings.remove(region);
}

int KeptPages::waiting() const
{
    int n = 0;
    for (const std::shared_ptr<ForecastGathering> &g : m_gatherings)
        n += g->waiting();
    return n;
}

qsizetype KeptPages::held() const
{
    qsizetype n = m_made.size() + m_usable.size() + m_forecastUrls.size() + m_problems.size() +
                  m_gatherings.size() + m_farAway.size();
    // Two regions with 10 and 5 stations add 17: one for each region and one for each station.
    for (const QHash<QString, AltimeterHistory> &region : m_pressures)
        n += 1 + region.size();
    return n;
}
