// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QDateTime>
#include <QString>

#include "live/keptpages.h"
#include "live/livedocuments.h"

// The warnings page of one catalogue station: the state's alerts, as the state's warnings page
// has them, told apart by where the station lies (its position, and its forecast zone and
// county from the point of that position, asked once and kept as long as points are).
class PlaceWarnings
{
public:
    /// The page of city in stateCode at now for done, once the state's alerts and the station's
    /// point are in or their wait has passed; a city that is not one of the state's catalogue
    /// entries is no page. Never given once context has gone.
    static void make(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                     const QString &stateCode, const QString &city, const QDateTime &now,
                     QObject *context, const LiveDocuments::PageDone &done);
};
