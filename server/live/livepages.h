// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include "livedocuments.h"

// The makers of the three live documents of a state: the hourly roundup from METARs, the
// state forecast from the point forecasts of its main places, and the warnings in force.
class LivePages
{
public:
    /// Sets the makers of "hourly.html", "state.html" and "allwarnings.html" on live. What they
    /// keep from one page to the next (the pressure history, the pages last made) lives as long as
    /// live keeps them.
    static void install(LiveDocuments &live);

    /// The line that a page made from a stale copy carries in its heading: how old the copy is
    /// at now and when it was fetched, in stateCode's civil time.
    static QString ageLine(const QString &stateCode, const QDateTime &fetched,
                           const QDateTime &now);

    /// The line of a state forecast some of whose places are shown from their last copies,
    /// the oldest fetched then, while they are fetched again.
    static QString updatingLine(const QString &stateCode, const QDateTime &fetched,
                                const QDateTime &now);

    /// page with line as the first paragraph after its heading.
    static QByteArray withLine(const QByteArray &page, const QString &line);
};
