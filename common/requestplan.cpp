// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/requestplan.h"

QString hourlyRegionFor(const QString &stateCode)
{
    if (stateCode == u"CT" || stateCode == u"RI")
        return QStringLiteral("MA");
    if (stateCode == u"NH" || stateCode == u"VT")
        return QStringLiteral("ME");
    if (stateCode == u"NJ")
        return QStringLiteral("PA");
    return stateCode;
}

QString forecastRegionFor(const QString &stateCode)
{
    if (stateCode == u"CT" || stateCode == u"RI")
        return QStringLiteral("MA");
    return stateCode;
}

std::array<PlannedRequest, 3> requestPlan(const QString &stateCode)
{
    const QString path = QStringLiteral("GET /iwin/");
    return {{
        {QStringLiteral("hourly observation"),
         path + hourlyRegionFor(stateCode) + QStringLiteral("/hourly.html")},
        {QStringLiteral("forecast"),
         path + forecastRegionFor(stateCode) + QStringLiteral("/state.html")},
        {QStringLiteral("warning"), path + stateCode + QStringLiteral("/allwarnings.html")},
    }};
}
