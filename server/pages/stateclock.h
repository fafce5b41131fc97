// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

class QTime;

// Each state's civil time, as every page of both kinds writes it.

/// The hour that holds when, in UTC, with minutes and seconds dropped.
QDateTime startOfHour(const QDateTime &when);

/// when in stateCode's civil time (US daylight-saving rules; Arizona keeps standard time).
QDateTime stateLocalTime(const QString &stateCode, const QDateTime &when);

/// The zone abbreviation in force in stateCode at when: "EST", "CDT", "AKST".
QString stateZoneName(const QString &stateCode, const QDateTime &when);

/// The offset of stateCode's standard time from UTC, in hours: -5 for the Eastern states.
int stateStandardOffsetHours(const QString &stateCode);

/// The hour of time on a 12-hour clock: "12 AM", "1 PM"; with minutes "12:05 AM".
QString twelveHourText(const QTime &time, bool withMinutes = false);

/// when in stateCode's civil time as the pages write it: "9 AM EST TUE JAN 16 2024", with
/// minutes "9:05 AM EST TUE JAN 16 2024".
QString stateClockText(const QString &stateCode, const QDateTime &when, bool withMinutes = false);
