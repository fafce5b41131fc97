// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "upstream/documentcache.h"

/// The warnings page of stateCode from json, the GeoJSON reply of the National Weather Service's
/// active alerts for the state, made at now: every alert in force (see alertsInForce: test
/// messages, replaced, cancelled and ended ones left out), most severe first, with its headline,
/// issuing office, areas, expiry, description and instructions. When nothing is in force it says
/// that warnings are "not currently available", the words the client looks for; a page with an
/// alert in force never reads that way to the client (it is not made at all if it would).
/// Nothing when json is not such a reply or holds a feature that cannot be read.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &now);

/// As above for a copy of the alerts fetched at asOf (the time the page names), shown at now:
/// alerts that have ended by now are left out.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &asOf, const QDateTime &now);

/// What of an active-alerts reply the page reads, for keeping: json with the fields and the
/// messages it does not use left out, so that alertsPage gives the same page for it as for
/// json. A reply that alertsPage refuses is returned unchanged, so that it is still refused.
QByteArray compactAlerts(const QByteArray &json);

/// The warnings page of stateCode when the alerts could not be had at now, saying why from
/// failure, the fetch's result (see failureSentence). It never says they are "not currently
/// available", so that the client does not take a failure for no warnings.
QByteArray alertsFailurePage(const QString &stateCode, const QDateTime &now,
                             const CacheResult &failure);
