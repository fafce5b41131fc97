// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "live/keptpages.h"
#include "live/livedocuments.h"
#include "live/stationtable.h"

// The fetches of one state forecast page: every main place through its point to its forecast,
// once, however many clients ask meanwhile. A cold page takes longer than a client waits, so
// the fetches go on without the clients: each is given what is in by its wait's end (the rest
// from last copies, or said to be on its way), and the next request finds them all.
class ForecastGathering : public std::enable_shared_from_this<ForecastGathering>
{
public:
    ForecastGathering(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                      const QString &region, const QList<ForecastPlace> &places);

    /// The page of region's state forecast for a client that asks at now: given to done once
    /// every place is in, or when the cache's wait has passed; never once context has gone.
    static void make(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                     const QString &region, const QDateTime &now, QObject *context,
                     const LiveDocuments::PageDone &done);

    /// Clients waiting for this gathering.
    int waiting() const { return int(m_waiters.size()); }

private:
    struct Waiter {
        QDateTime now;
        QPointer<QObject> context;
        bool hasContext = false;
        LiveDocuments::PageDone done;
        QPointer<QTimer> timer;
        QMetaObject::Connection gone;
    };

    void start();
    void join(const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done);
    void fetchPlace(qsizetype i, bool asked);
    void placeDone(qsizetype i, const CacheResult &result, const QString &forecastKey);
    void complete();
    void expire(quint64 id);
    void leave(quint64 id);
    void answer(Waiter &waiter, const LivePage &page);
    LivePage pageAt(const QDateTime &now);
    CacheResult heldForecast(qsizetype i, const QDateTime &now);

    // The kept pages hold this while it gathers; its fetches hold them.
    std::weak_ptr<KeptPages> m_kept;
    QPointer<LiveDocuments> m_live;
    QString m_region;
    QList<ForecastPlace> m_places;
    QStringList m_pointKeys;
    QList<CacheResult> m_results;
    QList<std::optional<KeptPages::Problem>> m_problems;
    QList<bool> m_finished;
    int m_pending = 0;
    std::map<quint64, Waiter> m_waiters;
    quint64 m_nextWaiter = 0;
};
