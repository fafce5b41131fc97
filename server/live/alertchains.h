// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>

/// The properties of the alerts of json, an active-alerts reply, that are in force at now, in
/// the reply's order. Messages whose status is plainly not real ("Test", "Exercise", "Draft",
/// "System") are left out; of a chain of updates (each naming earlier messages in its
/// references) only the latest is kept, a cancellation removes what it names, an alert whose
/// end (or else expiry) has passed at now is left out, and a message given twice is kept once.
/// Nothing when json is no such reply or holds a feature that cannot be read (properties that
/// are no object or empty, an alert with neither event nor headline): it might be a warning.
std::optional<QList<QJsonObject>> alertsInForce(const QByteArray &json, const QDateTime &now);

/// As alertsInForce, but the whole features (properties and geometry) of the alerts.
std::optional<QList<QJsonObject>> alertFeaturesInForce(const QByteArray &json,
                                                       const QDateTime &now);

/// The time until which the alert of properties p is in force: its end where given, else its
/// expiry; invalid when it gives neither.
QDateTime alertUntil(const QJsonObject &p);

/// Whether json, a kept copy of an active-alerts reply, still says where each alert is in force:
/// the reply as the service gives it, or as compactAlerts keeps it now. A copy kept by an earlier
/// version did not, and would read as nothing in force at any place.
bool alertsKeepPlaces(const QByteArray &json);
