// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/forecastpage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include "live/failurecause.h"
#include "live/pagetext.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

// The properties of a GeoJSON reply, or the reply itself in its JSON-LD form.
std::optional<QJsonObject> propertiesOf(const QByteArray &json)
{
    // Gives nothing when the bytes do not parse or when the top level is not an object, such as an
    // array. Any other object gets through, so callers must expect the keys they ask for to be
    // missing.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject top = doc.object();
    // A "properties" that is absent, null or no object falls through to the top object. Lookups
    // for keys that are not there then yield empty strings and arrays, not errors.
    const QJsonValue properties = top.value(QLatin1StringView("properties"));
    if (properties.isObject())
        return properties.toObject();
    return top;
}

// What follows the place's name: the line of its update time, then its periods in a paragraph;
// nothing when its reply holds no period to show.
std::optional<QString> placeText(const QString &region, const QByteArray &json)
{
    const std::optional<QJsonObject> p = propertiesOf(json);
    if (!p)
        return std::nullopt;
    QStringList periods;
    // Periods are taken in the order of the reply. A missing or mistyped "periods" reads as an
    // empty array, so the loop does not run and the place counts as having no text.
    for (const QJsonValue &v : p->value(QLatin1StringView("periods")).toArray()) {
        const QJsonObject period = v.toObject();
        const QString name = period.value(QLatin1StringView("name")).toString().trimmed();
        QString words = period.value(QLatin1StringView("detailedForecast")).toString().trimmed();
        if (words.isEmpty())
            words = period.value(QLatin1StringView("shortForecast")).toString().trimmed();
        // A period without a name or without words is left out before the count is checked, so it
        // does not use up one of the kForecastPeriods places.
        if (name.isEmpty() || words.isEmpty())
            continue;
        periods << wrapped(pageText(u'.' + name.toUpper() + QStringLiteral("...") + words));
        if (periods.size() == kForecastPeriods)
            break;
    }
    if (periods.isEmpty())
        return std::nullopt;
    QString out;
    // The first of the two keys that parses as an ISO date wins. When neither does, out stays
    // empty and the text starts straight at its paragraph.
    for (const char *key : {"updateTime", "generatedAt"}) {
        const QDateTime t =
            QDateTime::fromString(p->value(QLatin1StringView(key)).toString(), Qt::ISODate);
        if (t.isValid()) {
            out = QStringLiteral("\nUPDATED ") + stateClockText(region, t, true);
            break;
        }
    }
    return out + QStringLiteral("<P>") + periods.join(u'\n');
}

// note on one line, without the control characters that a problem document may hold.
QString noteLine(const QString &note)
{
    // simplified() must come first: it turns newlines and tabs into single spaces, so "a\n\tb"
    // becomes "a b". Dropping the control characters before that would give "ab".
    QString out;
    for (const QChar c : note.simplified())
        if (c.category() != QChar::Other_Control)
            out += c;
    return out;
}

// The page's heading is its title alone: the client shows the title as the page's first line,
// and a window of several pages reads as one page after another.
QString pageHeading(const QString &second, const QString &when)
{
    return QStringLiteral("<PRE>\n") + second + u'\n' + when + QStringLiteral("\n</PRE>\n");
}

QByteArray forecastDocument(const QString &names, const QString &body)
{
    return htmlDocument(QStringLiteral("State Forecast for ") + names, body);
}

}  // namespace

std::optional<QByteArray> forecastPage(const QString &region, const QList<PlaceForecast> &places,
                                       const QDateTime &now)
{
    const QString names = joinedStateNames(forecastStates(region));
    QString body = pageHeading(QStringLiteral("FROM THE POINT FORECASTS OF THE NATIONAL WEATHER "
                                              "SERVICE"),
                               stateClockText(region, now, true));
    // read counts the places with a forecast or a note, pending those still being fetched.
    // Together they decide at the end whether the page is worth giving.
    int read = 0;
    int pending = 0;
    for (const PlaceForecast &place : places) {
        // A reply that came but cannot be read leaves text empty, just as a missing reply does, so
        // the branches below need not tell the two apart.
        const std::optional<QString> text =
            place.json ? placeText(region, *place.json) : std::nullopt;
        body += QStringLiteral("<HR><P>") + pageText(place.name.toUpper());
        if (!place.note.isEmpty())
            body += u'\n' + wrapped(pageText(noteLine(place.note)));
        if (text) {
            body += *text + u'\n';
            ++read;
        } else if (!place.note.isEmpty()) {
            // A note stands in for the forecast and counts as read: a page whose places have
            // nothing but notes is still given.
            body += u'\n';
            // The order of these branches matters: a forecast wins over a note, and a note over
            // the sentence that the fetch is under way.
            ++read;
        } else if (place.pending && !place.json) {
            body += QStringLiteral(
                "\nThe forecast for this place is still being fetched; it "
                "should be here at\nthe next update.\n");
            ++pending;
        } else {
            body += QStringLiteral("\nThe forecast for this place could not be retrieved.\n");
        }
    }
    // An empty list of places ends here too, as both counts stay at 0. One pending place is enough
    // for a page, even if all the others failed.
    if (read == 0 && pending == 0)
        return std::nullopt;
    return forecastDocument(names, body);
}

QByteArray forecastFailurePage(const QString &region, const QDateTime &now,
                               const std::optional<CacheResult> &failure)
{
    const QString names = joinedStateNames(forecastStates(region));
    const QString when = stateClockText(region, now, true);
    // With a failure the sentence gives its cause and the time of asking; without one, no place
    // was asked, so the station table is named as the reason.
    const QString why =
        failure ? failureSentence(QStringLiteral("the National Weather Service"), when, *failure) +
                      QStringLiteral(" No forecast for ") + names +
                      QStringLiteral(" could be had: try again later.")
                : QStringLiteral("The station table names no place of ") + names +
                      QStringLiteral(" to ask the National Weather Service about.");
    const QString body = pageHeading(QStringLiteral("THE FORECAST COULD NOT BE RETRIEVED"), when) +
                         QStringLiteral("<P>") + wrapped(why) + u'\n';
    return forecastDocument(names, body);
}

std::optional<QString> pointForecastUrl(const QByteArray &json)
{
    const std::optional<QJsonObject> p = propertiesOf(json);
    if (!p)
        return std::nullopt;
    const QString forecast = p->value(QLatin1StringView("forecast")).toString().trimmed();
    // A relative address parses as valid but has no host, so it is refused with the empty ones.
    // QUrl lower-cases the scheme, which lets "HTTPS" pass the comparison.
    const QUrl url(forecast, QUrl::StrictMode);
    if (forecast.isEmpty() || !url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"https" && url.scheme() != u"http"))
        return std::nullopt;
    return url.toString();
}

QString pointsPath(double latitude, double longitude)
{
    // Fixed notation with four decimals always has a point, so stripping zeros stops there and
    // keeps those of the whole number: 100.0000 becomes "100." and then "100", and -97.5000
    // becomes "-97.5".
    const auto degrees = [](double v) {
        QString s = QString::number(v, 'f', 4);
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
        // A tiny negative value such as -0.00001 rounds to "-0.0000" and is stripped to "-0", so
        // it is written as plain zero.
        return s == u"-0" ? QStringLiteral("0") : s;
    };
    return QStringLiteral("/points/") + degrees(latitude) + u',' + degrees(longitude);
}
