// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "live/metarpage.h"
#include "upstream/documentcache.h"

class ForecastGathering;

// What the live page makers keep from one request to the next. Every table is keyed by what
// the station table names (regions, pages, places, station ids), never by what an upstream reply
// holds, so that no reply can make it grow.
class KeptPages
{
public:
    KeptPages();

    // A failure of a place's forecast that the weather service explained in a problem document.
    struct Problem {
        QString forecastKey;  // the cache key of the forecast that failed
        QString title;
        QString detail;
    };

    /// check, remembering under memoKey the copy that passed it: the cache asks about its copy
    /// on every request, and reading a reply through is what a warm request would spend most of
    /// its time on.
    std::function<bool(const QByteArray &body)> checked(
        const QString &memoKey, std::function<bool(const QByteArray &body)> check);

    /// The forecast address in body, the point reply kept under pointKey.
    std::optional<QString> forecastUrl(const QString &pointKey, const QByteArray &body);
    /// Forgets what pointKey's reply said, as its forecast address has gone.
    void forgetPoint(const QString &pointKey);

    /// The page name made from results (and extra, what else it depends on) before, if any.
    std::optional<QByteArray> madeBefore(const QString &name, const QList<CacheResult> &results,
                                         const QString &extra = {}) const;
    /// Keeps page as made from results and extra, and counts one page built.
    void remember(const QString &name, const QList<CacheResult> &results, const QString &extra,
                  const QByteArray &page);

    /// What the stations of an hourly region read at their last reports.
    QHash<QString, AltimeterHistory> &pressures(const QString &region)
    {
        return m_pressures[region];
    }

    /// Whether id has not been reported as far from its table position before (and now is).
    bool firstFarAway(const QString &id);

    /// The last explained failure of the forecast of the place of pointKey.
    std::optional<Problem> problem(const QString &pointKey) const;
    /// Keeps problem as the last explained failure of pointKey's forecast.
    void setProblem(const QString &pointKey, const Problem &problem);
    /// Forgets pointKey's failure, as its forecast came or failed otherwise.
    void clearProblem(const QString &pointKey) { m_problems.remove(pointKey); }

    /// The gathering of region's state forecast under way, or nullptr.
    std::shared_ptr<ForecastGathering> gathering(const QString &region) const
    {
        return m_gatherings.value(region);
    }
    /// Makes gathering the one under way for region.
    void setGathering(const QString &region, std::shared_ptr<ForecastGathering> gathering);
    /// Drops region's gathering if it is gathering.
    void gathered(const QString &region, const ForecastGathering *gathering);

    /// Pages built so far (not those served again from what was made before).
    int builds() const { return m_builds; }
    /// Clients waiting for a gathering.
    int waiting() const;
    /// Entries held in all the tables, the pressure histories' stations counted one by one.
    qsizetype held() const;

private:
    // Which bytes a body is, without keeping them: what is kept here stays small whatever the
    // cache holds, and the seed is the process's own so that no reply can be made to pass for
    // another.
    struct Digest {
        qsizetype size = -1;
        size_t hash = 0;
        bool operator==(const Digest &other) const = default;
    };
    Digest digest(const QByteArray &body) const;

    // A page as made from copies fetched at these times, with these bodies.
    struct MadePage {
        QList<qint64> times;
        QList<Digest> bodies;
        QString extra;
        QByteArray page;
    };
    bool sameCopies(const MadePage &made, const QList<CacheResult> &results,
                    const QString &extra) const;

    size_t m_seed;
    QHash<QString, QHash<QString, AltimeterHistory>> m_pressures;     // by hourly region
    QHash<QString, MadePage> m_made;                                  // by page
    QHash<QString, Digest> m_usable;                                  // by memo key
    QHash<QString, std::pair<Digest, QString>> m_forecastUrls;        // by point key
    QHash<QString, Problem> m_problems;                               // by point key
    QHash<QString, std::shared_ptr<ForecastGathering>> m_gatherings;  // by forecast region
    QSet<QString> m_farAway;  // station ids of the table already reported
    int m_builds = 0;
};
