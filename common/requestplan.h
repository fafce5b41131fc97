// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include <QString>

/// The region whose hourly page carries stateCode's stations: "MA" for "CT" and "RI", "ME" for
/// "NH" and "VT", "PA" for "NJ", the state itself otherwise.
QString hourlyRegionFor(const QString &stateCode);

/// The region whose state forecast covers stateCode: "MA" for "CT" and "RI", else the state.
QString forecastRegionFor(const QString &stateCode);

// One request of a city: the status-line label and the request line.
struct PlannedRequest {
    QString label;
    QString line;
};

/// A city's three requests in order: hourly observations, state forecast, state warnings.
std::array<PlannedRequest, 3> requestPlan(const QString &stateCode);
