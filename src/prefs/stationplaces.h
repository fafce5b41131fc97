// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Where a catalogue entry's weather station lies, as the station table knows it.
struct StationPlace {
    QString icao;   // the station's identifier ("KSEA")
    QString state;  // the state it lies in, which may differ from the entry's ("WA")
    QString town;   // the town it serves ("Seattle-Tacoma Intl", "Seattle")
    QString name;   // its whole name in the station list
};

/// The station of the entry named name under the state with code stateCode, or null when the
/// table ties none to it. The table is built into the program and read once.
const StationPlace *findStationPlace(const QString &stateCode, const QString &name);

/// Whether needle, in any case, is part of the station's identifier or town.
bool stationPlaceHolds(const StationPlace &place, const QString &needle);

/// What a station node says of its station: "KSEA, Seattle-Tacoma Intl, WA", and, when the
/// station lies outside the entry's state, whose forecasts the entry gets.
QString stationPlaceText(const StationPlace &place, const QString &stateCode,
                         const QString &stateName);
