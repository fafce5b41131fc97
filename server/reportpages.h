// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/hourlyparser.h"
#include "app/requestplan.h"
#include "stationweather.h"

// A station line of an hourly page: the state it is listed under and its catalogue name.
struct HourlyStation {
    QString stateCode;
    QString name;
};

/// The 44 regions that have an hourly page, in catalogue order.
QStringList hourlyRegions();

/// The 47 regions that have a state forecast page, in catalogue order.
QStringList forecastRegions();

/// Every state code, in catalogue order; each has a warnings page.
QStringList warningRegions();

/// The states whose warnings page always carries a warning: "CO", "FL", "OK" and "WA".
QStringList warningStates();

/// The stations of region's hourly page in the order of its lines for the hour of when; a name
/// listed twice in a state has one line.
QList<HourlyStation> hourlyStations(const QString &region, const QDateTime &when);

/// The line of station in a page of the given layout, without line end. sequence is the number
/// that the Alaska layout shows in its first columns.
QString hourlyLine(const HourlyStation &station, const StationObservation &obs, HourlyLayout layout,
                   int sequence = 0);

/// The hourly page of region for the hour of when, as served (Latin-1 HTML).
QByteArray hourlyPage(const QString &region, const QDateTime &when);

/// The state forecast page of region for the hour of when.
QByteArray statePage(const QString &region, const QDateTime &when);

/// The warnings page of stateCode for the hour of when: a warning for the states of
/// warningStates(), "not currently available" for the others.
QByteArray warningsPage(const QString &stateCode, const QDateTime &when);
