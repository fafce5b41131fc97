// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "live/placealerts.h"
#include "upstream/documentcache.h"

/// The warnings page of city (a catalogue name) in stateCode from json, the state's
/// active-alerts reply fetched at asOf, shown at now: the alerts in force at place in full, as
/// the state's page shows them, then under "Elsewhere in" and the state's name the headlines of
/// the state's others. When none is in force at place the page says that warnings for city are
/// "not currently available"; when one is, the page never reads that way to the client (it is
/// not made at all if it would). Nothing when json is no such reply (see alertsPage).
std::optional<QByteArray> placeAlertsPage(const QString &stateCode, const QString &city,
                                          const AlertPlace &place, const QByteArray &json,
                                          const QDateTime &asOf, const QDateTime &now);

/// The page of city when where it lies is not known, for why (a sentence): the state's alerts
/// in json cannot be told apart for it, so only their headlines are listed. It never says
/// "not currently available"; nothing when json is no such reply or nothing could say so.
/// When the state has nothing in force at all that is what the page says (see placeAlertsPage).
std::optional<QByteArray> unplacedAlertsPage(const QString &stateCode, const QString &city,
                                             const QString &why, const QByteArray &json,
                                             const QDateTime &asOf, const QDateTime &now);

/// The page of city when the state's alerts could not be had at now, saying why from failure.
/// It never says "not currently available".
QByteArray placeAlertsFailurePage(const QString &stateCode, const QString &city,
                                  const QDateTime &now, const CacheResult &failure);
