// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/solarposition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

// The low-precision formulas of the Astronomical Almanac for the sun, from the days since
// J2000.0.
double sunElevation(double latitude, double longitude, const QDateTime &when)
{
    const double n = (when.toMSecsSinceEpoch() - 946728000000.0) / 86400000.0;
    const double meanLongitude = 280.460 + 0.9856474 * n;
    const double anomaly = (357.528 + 0.9856003 * n) * kDegree;
    const double eclipticLongitude =
        (meanLongitude + 1.915 * std::sin(anomaly) + 0.020 * std::sin(2 * anomaly)) * kDegree;
    const double obliquity = (23.439 - 0.0000004 * n) * kDegree;
    const double rightAscension =
        std::atan2(std::cos(obliquity) * std::sin(eclipticLongitude), std::cos(eclipticLongitude));
    const double declination = std::asin(std::sin(obliquity) * std::sin(eclipticLongitude));
    const double siderealDegrees = 280.46061837 + 360.98564736629 * n;
    const double hourAngle = (siderealDegrees + longitude) * kDegree - rightAscension;
    const double phi = latitude * kDegree;
    const double s = std::sin(phi) * std::sin(declination) +
                     std::cos(phi) * std::cos(declination) * std::cos(hourAngle);
    return std::asin(std::clamp(s, -1.0, 1.0)) / kDegree;
}

bool isDaytime(double latitude, double longitude, const QDateTime &when)
{
    // Sunrise and sunset as almanacs give them: refraction and the sun's radius together.
    return sunElevation(latitude, longitude, when) > -0.833;
}
