// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>

// What an upstream document is, for how long a copy of it stays fresh.
enum class DocumentKind { Observations, Warnings, Forecast, Point, Image };

// A stored copy of an upstream document.
struct CacheEntry {
    QByteArray body;
    QDateTime fetched;  // when the upstream last gave or confirmed it
    QDateTime expires;  // fresh until then; invalid: for good
    QByteArray lastModified;
    QByteArray etag;

    bool freshAt(const QDateTime &now) const { return !expires.isValid() || now < expires; }
};
