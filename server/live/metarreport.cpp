// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/metarreport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QRegularExpression>

namespace {

// Reads single values out of one METAR report: numbers, time, altimeter, wind text, pressure
// tendency and distance from a given position. The numeric fields pass through metarNumber, mostly
// followed by a range check, so that a missing or absurd value becomes an empty result. The
// functions keep no state between calls and can be used in any order.
constexpr double kMphPerKnot = 1.150779;
constexpr double kInchesPerHectopascal = 0.0295300;
constexpr double kEarthRadiusKilometres = 6371.0088;

std::optional<double> inRange(std::optional<double> v, double low, double high)
{
    if (v && (*v < low || *v > high))
        return std::nullopt;
    return v;
}

// The double fmod brings any angle, negative ones too, into one turn. Each point covers 45 degrees
// centred on it: 230 / 45 rounds to 5, SW, while 350 / 45 rounds to 8, which the % 8 wraps back to
// N.
QString compassPoint(double degrees)
{
    static const char *const points[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
    const int i = int(std::lround(std::fmod(std::fmod(degrees, 360) + 360, 360) / 45.0)) % 8;
    return QString::fromLatin1(points[i]);
}

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

}  // namespace

std::optional<double> metarNumber(const QJsonValue &v)
{
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "inf" or "nan" converts without an error, and a NaN would slip through the
    // comparisons of inRange.
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

std::optional<QDateTime> metarReportTime(const QJsonObject &report)
{
    // The upper bound also keeps the conversion to qint64 within what the type can hold. A value
    // outside the range falls through to reportTime.
    if (const std::optional<double> t =
            inRange(metarNumber(report.value(QLatin1StringView("obsTime"))), 0, 1e11))
        return QDateTime::fromSecsSinceEpoch(qint64(*t), Qt::UTC);
    const QDateTime d = QDateTime::fromString(
        report.value(QLatin1StringView("reportTime")).toString(), Qt::ISODate);
    if (d.isValid())
        return d.toUTC();
    return std::nullopt;
}

std::optional<double> metarAltimeter(const QJsonObject &report)
{
    const std::optional<double> v = metarNumber(report.value(QLatin1StringView("altim")));
    if (!v)
        return std::nullopt;
    // The unit is told by size alone, which works because the two ranges lie far apart: 29.92 is
    // taken as inches and becomes about 1013.2 hPa, while 1013.2 is kept as it is.
    if (*v >= 25 && *v <= 33)
        return *v / kInchesPerHectopascal;
    return inRange(v, 850, 1100);
}

QString metarWind(const QJsonObject &report)
{
    const std::optional<double> speed =
        inRange(metarNumber(report.value(QLatin1StringView("wspd"))), 0, 300);
    if (!speed)
        return {};
    const long mph = std::lround(*speed * kMphPerKnot);
    // Calm is decided on the rounded speed, so that the column does not show a 0; a direction or
    // gust is then ignored.
    if (mph == 0)
        return QStringLiteral("CALM");
    const QJsonValue dir = report.value(QLatin1StringView("wdir"));
    QString direction;
    // A direction that is neither VRB nor a number from 0 to 360 stays empty, and the speed is
    // still shown.
    if (dir.isString() && dir.toString().trimmed().toUpper() == u"VRB")
        direction = QStringLiteral("VRB");
    else if (const std::optional<double> d = inRange(metarNumber(dir), 0, 360))
        direction = compassPoint(*d);
    const QString speedText = QString::number(mph);
    QString gustText;
    const std::optional<double> gust =
        inRange(metarNumber(report.value(QLatin1StringView("wgst"))), 0, 400);
    if (gust && *gust > *speed)
        gustText = u'G' + QString::number(std::lround(*gust * kMphPerKnot));
    // The page cuts what is longer than its column, which would leave a wrong number: a part
    // left out is merely not said.
    for (const QString &text :
         {direction + speedText + gustText, speedText + gustText, speedText}) {
        // The first text that fits wins. VRB at 90 knots gusting 110 would be "VRB104G127", ten
        // characters, so "104G127" is returned.
        if (text.size() <= kMetarWindWidth)
            return text;
    }
    return {};
}

QString metarTendencyGroup(const QString &rawOb)
{
    static const QRegularExpression group(QStringLiteral("(?:^| )(5[0-8][0-9]{3})(?= |$)"));
    const qsizetype rmk = rawOb.indexOf(QLatin1StringView(" RMK "));
    if (rmk < 0)
        return {};
    // The search starts at the space after RMK, which the pattern needs in front of a group that
    // follows at once. Look-alike groups ahead of the remarks are not seen.
    return group.match(rawOb, rmk + 4).captured(1);
}

// a of 0 to 3 rising, 4 steady, 5 to 8 falling, and no change at all steady whatever a says.
QChar metarTendency(const QString &rawOb)
{
    const QString group = metarTendencyGroup(rawOb);
    if (group.isEmpty())
        return {};
    // In "51012" the a is 1 and the change 012, so it is rising; "57008" is falling, and "53000"
    // is steady because nothing changed.
    const int a = group.at(1).digitValue();
    if (QStringView(group).mid(2).toInt() == 0 || a == 4)
        return u'S';
    return a < 4 ? u'R' : u'F';
}

bool metarFarAway(const QJsonObject &report, double latitude, double longitude)
{
    const QJsonValue lat = report.value(QLatin1StringView("lat"));
    const QJsonValue lon = report.value(QLatin1StringView("lon"));
    // Only a report lacking both coordinates is let through here. With just one of them it names
    // no usable position and counts as far away below.
    if ((lat.isNull() || lat.isUndefined()) && (lon.isNull() || lon.isUndefined()))
        return false;
    if (latitude == 0 && longitude == 0)
        return false;
    const std::optional<double> phi = inRange(metarNumber(lat), -90, 90);
    // Longitudes counted from 0 to 360 are accepted as well; 255 and -105 give the same distance,
    // since the squared sine below repeats every full turn.
    const std::optional<double> lambda = inRange(metarNumber(lon), -180, 360);
    if (!phi || !lambda)
        return true;
    // The haversine form, which stays exact for the short distances that matter here.
    const double dPhi = radians(*phi - latitude);
    const double dLambda = radians(*lambda - longitude);
    const double h = std::sin(dPhi / 2) * std::sin(dPhi / 2) +
                     std::cos(radians(latitude)) * std::cos(radians(*phi)) * std::sin(dLambda / 2) *
                         std::sin(dLambda / 2);
    // Rounding can push h just above 1, where asin would give NaN and the comparison would call
    // the report near. On one meridian, 0.2 degrees is about 22 km and passes, 0.3 is about 33 km
    // and does not.
    const double km = 2 * kEarthRadiusKilometres * std::asin(std::sqrt(std::min(1.0, h)));
    return km > kMetarFarAwayKilometres;
}
