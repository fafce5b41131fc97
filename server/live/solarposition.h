// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

/// The sun's elevation above the horizon in degrees, seen from latitude and longitude (degrees,
/// east positive) at when, without refraction. Good to a few tenths of a degree, which is
/// enough to tell day from night.
double sunElevation(double latitude, double longitude, const QDateTime &when);

/// True while the sun's upper edge stands above the horizon at the place: by day.
bool isDaytime(double latitude, double longitude, const QDateTime &when);
