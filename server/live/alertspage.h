// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

/// The warnings page of stateCode from json, the GeoJSON reply of the National Weather Service's
/// active alerts for the state, made at now: every alert whose status is "Actual" (cancellations
/// left out), most severe first, with its headline, issuing office, areas, expiry, description
/// and instructions. When nothing is in force it says that warnings are "not currently
/// available", the words the client looks for. Nothing when json is not such a reply.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &now);

/// As above for a copy of the alerts fetched at asOf, shown at now: alerts that have ended by
/// now are left out.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &asOf, const QDateTime &now);

/// What of an active-alerts reply the page reads: json with the fields it does not use left out.
QByteArray compactAlerts(const QByteArray &json);

/// The warnings page of stateCode when the alerts could not be had at now. It never says they
/// are "not currently available", so that the client does not take a failure for no warnings.
QByteArray alertsFailurePage(const QString &stateCode, const QDateTime &now);
