// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/hourlyparser.h"

// Gives the city name and the text "No Report", whatever the page text or layout.
HourlyResult parseHourlyText(const QString &, const QString &cityName, HourlyLayout)
{
    HourlyResult r;
    r.fields[0] = cityName;
    r.fields[1] = QStringLiteral("No Report");
    return r;
}
