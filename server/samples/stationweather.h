// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// One station's line of the hourly page, as values. The weather words are those of the
// station's page: the short words of the standard page, the longer ones of the Alaska page.
struct StationObservation {
    bool available = true;  // false: the page shows the missing-report marker
    QString weather;        // "CLOUDY", "LGT SNOW"; Alaska "PARTLY CLOUDY"
    int temperature = 0;    // degrees Fahrenheit
    int dewPoint = 0;       // degrees Fahrenheit, never above the temperature
    int humidity = 0;       // percent, from temperature and dew point
    QString wind;           // "NE10", "SW15G25", "VRB3", "CALM"
    QString pressure;       // inches of mercury and tendency (R, S or F): "30.12F"
};

// What a state's forecast says about one day.
struct StateOutlook {
    int high = 0;
    int low = 0;
    QString sky;            // "MOSTLY CLOUDY"
    QString precipitation;  // "RAIN", "SNOW" or empty
    int chance = 0;         // percent chance of precipitation, 0 when none is expected
    QString windFrom;       // "NORTHEAST"
    int windLow = 0;
    int windHigh = 0;
};

/// The observation that stateCode's station name reports in the hour (UTC) that holds when.
/// The same for every call within that hour, and plausible for the state and the season.
StationObservation observeStation(const QString &stateCode, const QString &name,
                                  const QDateTime &when);

/// The forecast of stateCode for the local day date, as the state forecast page words it.
StateOutlook stateOutlook(const QString &stateCode, const QDate &date);
