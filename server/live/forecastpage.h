// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "upstream/documentcache.h"

// One of a state's main places and the reply of its point forecast.
struct PlaceForecast {
    QString name;                    // as the page heads it: "BOSTON"
    std::optional<QByteArray> json;  // the forecast reply; nothing when it could not be fetched
    bool pending = false;            // no reply yet, as its fetch is still under way
    // Said of the place under its name, as why the service gives no current forecast for it;
    // stands in place of the forecast when there is none.
    QString note{};
};

/// The most periods a place shows: today or tonight and about three days after.
inline constexpr int kForecastPeriods = 8;

/// The state forecast page of region at now from the point forecasts of its main places, in the
/// order given: per place its update time and its first periods as ".TONIGHT...words" from each
/// period's name and detailedForecast, after the place's note if it has one. A place whose
/// forecast is missing, pending or cannot be read says so, or what its note says. Nothing when
/// not one place has a forecast, a note or one on its way, so that the caller can serve its last
/// copy or forecastFailurePage.
std::optional<QByteArray> forecastPage(const QString &region, const QList<PlaceForecast> &places,
                                       const QDateTime &now);

/// The state forecast page of region when no forecast could be had at now, saying why from
/// failure, the result of the fetch that says most of it (see tellingFailure); nothing: no place
/// was asked.
QByteArray forecastFailurePage(const QString &region, const QDateTime &now,
                               const std::optional<CacheResult> &failure);

/// The forecast address (properties.forecast, an http or https URL) of a reply of the points
/// service; nothing for junk, a problem reply or a point without a forecast.
std::optional<QString> pointForecastUrl(const QByteArray &json);

/// The path that asks the points service about latitude and longitude: four decimals at most,
/// as the service redirects more precise ones, "/points/39.7456,-97.0892".
QString pointsPath(double latitude, double longitude);
