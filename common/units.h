// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

// The units the rows show: the page's own (deg F, mph, inches of Hg) or metric ones.
enum class Units { Us, Metric };

/// "us" or "metric", in any case; nothing for anything else.
std::optional<Units> unitsFromName(const QString &name);

/// The text row box column (0 for Text1 ... 6 for Text7) shows for the page's field in units:
/// temperature and dew point in deg C, wind in km/h, pressure in hPa with its trend letter.
/// The field keeps its length where the converted number allows; a field that holds no value
/// of the column's kind (empty, "NA", "CALM") comes back as it is.
QString rowField(int column, const QString &pageField, Units units);

/// A temperature field of the page as "45°F" or, in metric units, "7°C"; empty for a field
/// without one.
QString temperatureWithUnit(const QString &pageTemperature, Units units);
