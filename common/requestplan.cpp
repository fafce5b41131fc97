// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/requestplan.h"

#include <QRegularExpression>
#include <QUrl>

// Turns a state code into the requests for one city and reads a place-warnings path back into its
// parts. Hourly and forecast pages may come from a neighbour's region, warnings from the state
// itself: "NH" asks for ME/hourly.html, NH/state.html and NH/allwarnings.html. An unlisted code
// passes through unchanged.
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

QString placeWarningsLine(const QString &stateCode, const QString &city)
{
    return QStringLiteral("GET /iwin/") + stateCode + QStringLiteral("/placewarnings.html?city=") +
           QString::fromLatin1(QUrl::toPercentEncoding(city.trimmed()));
}

std::optional<WarningsPlace> warningsPlaceOf(const QString &path)
{
    // The city part stops at "&" or "#", and the end anchor then refuses the path;
    // placeWarningsLine percent-encodes both characters, so a name holding them still fits.
    static const QRegularExpression form(
        QStringLiteral("^/iwin/([A-Z]{2})/placewarnings\\.html\\?city=([^&#]+)$"));
    const QRegularExpressionMatch m = form.match(path);
    if (!m.hasMatch())
        return std::nullopt;
    const QString city = QUrl::fromPercentEncoding(m.captured(2).toLatin1()).trimmed();
    // A city of only encoded blanks, such as "%20", is empty once decoded and trimmed.
    if (city.isEmpty())
        return std::nullopt;
    return WarningsPlace{m.captured(1), city};
}
