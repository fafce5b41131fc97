// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "pages/pageframe.h"
#include "samples/stationweather.h"

/// The states whose warnings page always carries a warning: "CO", "FL", "OK" and "WA".
QStringList warningStates();

/// The stations of region's hourly page in the order of its lines for the hour of when; a name
/// listed twice in a state has one line.
QList<HourlyStation> hourlyStations(const QString &region, const QDateTime &when);

/// hourlyLine for an observation of the sample weather.
QString hourlyLine(const HourlyStation &station, const StationObservation &obs, HourlyLayout layout,
                   int sequence = 0);

/// The hourly page of region for the hour of when, as served (Latin-1 HTML).
QByteArray hourlyPage(const QString &region, const QDateTime &when);

/// The state forecast page of region for the hour of when.
QByteArray statePage(const QString &region, const QDateTime &when);

/// The warnings page of stateCode for the hour of when: a warning for the states of
/// warningStates(), "not currently available" for the others.
QByteArray warningsPage(const QString &stateCode, const QDateTime &when);

/// The warnings page of city, one of stateCode's catalogue entries, for the hour of when: the
/// made-up warning of warningsPage in full for every second entry of the state's catalogue,
/// "not currently available" for the others, then the rest of the state under "Elsewhere in"
/// and the state's name. Nothing for a city that is no catalogue entry of the state.
std::optional<QByteArray> placeWarningsPage(const QString &stateCode, const QString &city,
                                            const QDateTime &when);
