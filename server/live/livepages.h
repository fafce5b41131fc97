// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QDateTime>
#include <QString>

#include "live/keptpages.h"
#include "live/livedocuments.h"
#include "upstream/documentcache.h"

// The makers of the three live documents of a state: the hourly roundup from METARs, the
// state forecast from the point forecasts of its main places, and the warnings in force.
class LivePages
{
public:
    /// Sets the makers of "hourly.html", "state.html" and "allwarnings.html" on live. What they
    /// keep from one page to the next (the pressure history, the pages last made) lives as long as
    /// live keeps them; the kept state is returned for a look at its size.
    static std::shared_ptr<const KeptPages> install(LiveDocuments &live);

    /// The line that a page made from a stale copy carries in its heading: how old the copy is
    /// at now and when it was fetched, in stateCode's civil time.
    static QString ageLine(const QString &stateCode, const QDateTime &fetched,
                           const QDateTime &now);

    /// The line of a state forecast some of whose places are shown from their last copies,
    /// the oldest fetched then, while they are fetched again.
    static QString updatingLine(const QString &stateCode, const QDateTime &fetched,
                                const QDateTime &now);

    /// The line of a state forecast some of whose places are shown from their last copies, the
    /// oldest fetched then, as the weather service has no current forecast for them.
    static QString noForecastLine(const QString &stateCode, const QDateTime &fetched,
                                  const QDateTime &now);

    /// result, or no copy at all when its copy was fetched after now (by a clock that has since
    /// gone back): its age would be unknown, and an old all-clear would pass for a new one.
    static CacheResult notFromFuture(const CacheResult &result, const QDateTime &now);

    /// page with line as the first paragraph after its heading (its H2, else its title).
    static QByteArray withLine(const QByteArray &page, const QString &line);
};
