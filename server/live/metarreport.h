// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QChar>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

/// Both layouts of the hourly page give the wind eight columns.
inline constexpr int kMetarWindWidth = 8;

/// Beyond this distance from the table's position a report is another station's.
inline constexpr double kMetarFarAwayKilometres = 25;

/// A finite number, or one written as text ("12", "-3.5"); nothing for null, junk and the rest.
std::optional<double> metarNumber(const QJsonValue &v);

/// When the report was made: obsTime (Unix seconds), else reportTime; nothing without either.
std::optional<QDateTime> metarReportTime(const QJsonObject &report);

/// The report's altimeter setting in hectopascals (older replies gave inches); nothing when it
/// has none or an impossible one.
std::optional<double> metarAltimeter(const QJsonObject &report);

/// The wind column's text: "CALM", or the direction (a compass point or VRB), the speed and any
/// gust, in mph ("NW23G35"). Never longer than kMetarWindWidth and never a cut number: where
/// all three do not fit the direction is left out, then the gust. Empty without a speed.
QString metarWind(const QJsonObject &report);

/// The pressure-tendency group 5appp ("51012") of the remarks of a raw METAR text; empty
/// without one.
QString metarTendencyGroup(const QString &rawOb);

/// The trend letter (R, F or S) of the pressure-tendency group 5appp in the remarks of a raw
/// METAR text, with or without its type in front; null without such a group.
QChar metarTendency(const QString &rawOb);

/// True when the report names its own position (lat, lon) and that lies more than
/// kMetarFarAwayKilometres along the great circle from latitude and longitude, or names one
/// that is no position. A report without lat and lon, or a table position of 0, 0 (none
/// known), is taken as is.
bool metarFarAway(const QJsonObject &report, double latitude, double longitude);
