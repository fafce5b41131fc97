// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/stateclock.h"

#include <algorithm>

#include <QLocale>
#include <QTime>

namespace {

// Turns moments in time into a state's civil time and into the wording the pages use for it. A
// fixed table gives each listed state one zone: a standard offset in whole hours and whether
// daylight saving applies. The public functions look the state up there by code and work out
// daylight saving afresh from the UTC moment, so the local time and the zone name agree when both
// get the same moment. Nothing is kept between calls.
struct StateZone {
    const char *code;
    int utcOffset;  // standard time, hours
    bool daylightSaving;
};

// The position of MA matters: zoneOf falls back to index 18, so a row added or removed above it
// changes the zone that unknown codes get.
constexpr StateZone kZones[] = {
    {"AL", -6, true}, {"AZ", -7, false}, {"AR", -6, true}, {"CA", -8, true}, {"CO", -7, true},
    {"CT", -5, true}, {"DE", -5, true},  {"FL", -5, true}, {"GA", -5, true}, {"ID", -7, true},
    {"IL", -6, true}, {"IN", -5, true},  {"IA", -6, true}, {"KS", -6, true}, {"KY", -5, true},
    {"LA", -6, true}, {"ME", -5, true},  {"MD", -5, true}, {"MA", -5, true}, {"MI", -5, true},
    {"MN", -6, true}, {"MS", -6, true},  {"MO", -6, true}, {"MT", -7, true}, {"NE", -6, true},
    {"NJ", -5, true}, {"NV", -8, true},  {"NH", -5, true}, {"NM", -7, true}, {"NY", -5, true},
    {"NC", -5, true}, {"ND", -6, true},  {"OH", -5, true}, {"OK", -6, true}, {"OR", -8, true},
    {"PA", -5, true}, {"RI", -5, true},  {"SC", -5, true}, {"SD", -6, true}, {"TN", -6, true},
    {"TX", -6, true}, {"UT", -7, true},  {"VT", -5, true}, {"VA", -5, true}, {"WA", -8, true},
    {"WV", -5, true}, {"WI", -6, true},  {"WY", -7, true}, {"AK", -9, true},
};

const StateZone &zoneOf(const QString &code)
{
    for (const StateZone &z : kZones)
        if (code == QLatin1StringView(z.code))
            return z;
    return kZones[18];  // an unknown code keeps Eastern time, as Massachusetts does
}

// Second Sunday of March to the first Sunday of November, 2 AM local standard time.
bool isDaylightSaving(const StateZone &c, const QDateTime &utc)
{
    if (!c.daylightSaving)
        return false;
    // Shifted by the standard offset but still labelled UTC, so date and time read as the state's
    // standard wall clock and compare directly with from and to.
    const QDateTime standard = utc.addSecs(c.utcOffset * 3600);
    const int year = standard.date().year();
    // A second Sunday falls on the 8th at the earliest; in 2024 the 8th is a Friday and the search
    // stops on 10 March.
    QDate start(year, 3, 8);
    while (start.dayOfWeek() != Qt::Sunday)
        start = start.addDays(1);
    QDate end(year, 11, 1);
    while (end.dayOfWeek() != Qt::Sunday)
        end = end.addDays(1);
    const QDateTime from(start, QTime(2, 0), Qt::UTC);
    // 1 AM standard time is 2 AM on the daylight clock. For Massachusetts on 3 November 2024 that
    // is 06:00 UTC.
    const QDateTime to(end, QTime(1, 0), Qt::UTC);
    const QDateTime local(standard.date(), standard.time(), Qt::UTC);
    return local >= from && local < to;
}

}  // namespace

QDateTime startOfHour(const QDateTime &when)
{
    const QDateTime utc = when.toUTC();
    return QDateTime(utc.date(), QTime(utc.time().hour(), 0), Qt::UTC);
}

QDateTime stateLocalTime(const QString &stateCode, const QDateTime &when)
{
    const StateZone &c = zoneOf(stateCode);
    const QDateTime utc = when.toUTC();
    const int offset = c.utcOffset + (isDaylightSaving(c, utc) ? 1 : 0);
    return utc.toOffsetFromUtc(offset * 3600);
}

QString stateZoneName(const QString &stateCode, const QDateTime &when)
{
    const StateZone &c = zoneOf(stateCode);
    static const char *const zones[] = {"AK", "P", "M", "C", "E"};
    // Offsets -9 to -5 become indexes 0 to 4, so -8 gives "P"; the clamp keeps other offsets
    // inside the array.
    const QString zone = QString::fromLatin1(zones[std::clamp(c.utcOffset + 9, 0, 4)]);
    return zone + (isDaylightSaving(c, when.toUTC()) ? QStringLiteral("DT") : QStringLiteral("ST"));
}

int stateStandardOffsetHours(const QString &stateCode)
{
    return zoneOf(stateCode).utcOffset;
}

QString twelveHourText(const QTime &time, bool withMinutes)
{
    const int h = time.hour();
    QString out = QString::number(h % 12 == 0 ? 12 : h % 12);
    if (withMinutes)
        out += u':' + QString::number(time.minute()).rightJustified(2, u'0');
    return out + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString stateClockText(const QString &code, const QDateTime &when, bool withMinutes)
{
    const QDateTime local = stateLocalTime(code, when);
    // The C locale gives English day and month names whatever the system's language.
    const QLocale c = QLocale::c();
    return (twelveHourText(local.time(), withMinutes) + u' ' + stateZoneName(code, when) + u' ' +
            c.toString(local.date(), QStringLiteral("ddd MMM d yyyy")))
        .toUpper();
}
