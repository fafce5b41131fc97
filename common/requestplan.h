// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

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

/// The request of this program's own for the warnings in force at one station rather than in its
/// whole state: "GET /iwin/CO/placewarnings.html?city=DENVER%2FINT%27L", the catalogue name
/// trimmed and percent-encoded.
QString placeWarningsLine(const QString &stateCode, const QString &city);

// The station whose warnings a place-warnings path asks for.
struct WarningsPlace {
    QString stateCode;
    QString city;  // the catalogue name
};

/// The state and station of a path "/iwin/CO/placewarnings.html?city=DENVER%2FINT%27L", or
/// nothing for any other path (another page, no city, a state code that is not two letters).
std::optional<WarningsPlace> warningsPlaceOf(const QString &path);
