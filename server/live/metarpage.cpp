// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/metarpage.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "live/failurecause.h"
#include "live/metarreport.h"
#include "live/metarwords.h"
#include "live/pagetext.h"
#include "live/solarposition.h"
#include "pages/stateclock.h"

namespace {

// Turns a JSON array of METAR reports into the hourly page of a region, or a failure page when
// there was no reply. The reports are grouped by station id and sorted newest first; for a
// catalogue station the ids are tried in order until one yields fields, and the rows go to
// hourlyDocument. Pressure trends need an older reading, taken from the same reply or from a
// history the caller keeps between fetches. For that, the caller folds a reply in with
// rememberAltimeters and passes the result of earlierAltimeters to metarHourlyPage.
constexpr double kInchesPerHectopascal = 0.0295300;
// A report stamped this far ahead of the page's clock is taken as is; beyond, it is bogus.
constexpr int kMetarMaxAheadSeconds = 15 * 60;
constexpr int kTrendWindowSeconds = 3 * 3600;

// Rounds to the nearest whole degree: 21.7 becomes 71.06 and reads "71".
QString fahrenheit(double celsius)
{
    return QString::number(std::lround(celsius * 1.8 + 32));
}

// Both bounds are themselves accepted, and an empty value stays empty, so the result of
// metarNumber can be passed straight in.
std::optional<double> inRange(std::optional<double> v, double low, double high)
{
    if (v && (*v < low || *v > high))
        return std::nullopt;
    return v;
}

// Gives the altimeter in inches with a trend letter. A usable earlier reading decides the letter;
// the report's own tendency group is consulted only without one, and with neither the inches stand
// alone.
QString pressureText(const QJsonObject &report, const QDateTime &time,
                     const std::optional<AltimeterReading> &earlier)
{
    const std::optional<double> hpa = metarAltimeter(report);
    if (!hpa)
        return {};
    const QString inches = QString::number(*hpa * kInchesPerHectopascal, 'f', 2);
    // The earlier reading must be strictly older and at most three hours old, otherwise it says
    // nothing about the present trend.
    if (earlier && earlier->time.isValid() && earlier->time < time &&
        earlier->time.secsTo(time) <= kTrendWindowSeconds) {
        // The trend is what the page shows: a change too small to move the hundredths is none.
        const QString before =
            QString::number(earlier->hectopascals * kInchesPerHectopascal, 'f', 2);
        // Both numbers are parsed back from two-decimal text, so a real change is at least 0.01
        // and the 0.001 only absorbs floating-point noise. From 1012.9 to 1013.2 hPa the text goes
        // from 29.91 to 29.92, giving "29.92R"; from 1013.1 it is 29.92 both times, giving S.
        const double change = inches.toDouble() - before.toDouble();
        return inches + (change > 0.001 ? u'R' : change < -0.001 ? u'F' : u'S');
    }
    const QChar letter = metarTendency(report.value(QLatin1StringView("rawOb")).toString());
    return letter.isNull() ? inches : inches + letter;
}

// Keeps the parsed time beside the report, so that sorting and comparing need not read it from the
// JSON again.
struct Report {
    QJsonObject object;
    QDateTime time;
};

// The reports of json by station id, newest first; nothing for junk.
std::optional<QHash<QString, QList<Report>>> reportsById(const QByteArray &json)
{
    QHash<QString, QList<Report>> out;
    // An empty reply is an empty table, not junk: metarHourlyPage then still builds a page, with
    // its stations missing.
    if (json.trimmed().isEmpty())
        return out;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // The id takes the same form as normalId gives, because the table is looked up with ids
        // from there. An array element that is no object becomes an empty one here and is skipped
        // for want of an id.
        const QString id = o.value(QLatin1StringView("icaoId")).toString().trimmed().toUpper();
        const std::optional<QDateTime> t = metarReportTime(o);
        if (id.isEmpty() || !t)
            continue;
        out[id] << Report{o, *t};
    }
    // The sort is stable, so reports with equal times keep the order of the reply and the first of
    // them counts as the newest.
    for (QList<Report> &list : out)
        std::stable_sort(list.begin(), list.end(),
                         [](const Report &a, const Report &b) { return a.time > b.time; });
    return out;
}

// The fields of the newest report of id that is the station's own (not from far away), or
// nothing when it has none that is recent. Ids seen far away go to farAway once. A report
// stamped in the future hides none made before it.
std::optional<HourlyFields> stationFields(const QString &id, const LiveStation &station,
                                          const QHash<QString, QList<Report>> &reports,
                                          HourlyLayout layout, const QDateTime &now,
                                          const QHash<QString, AltimeterReading> &earlier,
                                          QStringList *farAway)
{
    QList<Report> own;
    bool far = false;
    // Filtering keeps the newest-first order, so the first entry of own is the report to show.
    for (const Report &r : reports.value(id)) {
        if (metarFarAway(r.object, station.latitude, station.longitude))
            far = true;
        else if (now.secsTo(r.time) <= kMetarMaxAheadSeconds)
            own << r;
    }
    // The id is noted even when other reports under it are near enough to be used.
    if (far && farAway && !farAway->contains(id))
        farAway->append(id);
    if (own.isEmpty())
        return std::nullopt;
    std::optional<AltimeterReading> before;
    // The newest older report of the same reply that has an altimeter, else the caller's.
    for (qsizetype i = 1; i < own.size() && !before; ++i)
        if (const std::optional<double> hpa = metarAltimeter(own.at(i).object);
            hpa && own.at(i).time < own.first().time)
            before = AltimeterReading{own.at(i).time, *hpa};
    if (!before && earlier.contains(id))
        before = earlier.value(id);
    const HourlyFields f =
        metarFields(own.first().object, station.latitude, station.longitude, layout, now, before);
    // The other entries are no newer than the first, so when it is too old they are as well, and
    // the caller can go on to its next id.
    if (!f.available)
        return std::nullopt;
    return f;
}

QString heading(const QString &region, const QDateTime &now)
{
    return QStringLiteral(
               "METAR OBSERVATIONS OF THE AVIATION WEATHER CENTER\nLATEST REPORTS AS OF ") +
           stateClockText(region, now, true);
}

QString normalId(const QString &id)
{
    return id.trimmed().toUpper();
}

}  // namespace

// Rejects a report by its time first, then fills the fields one by one, so that a bad temperature,
// for example, does not cost the line its wind or pressure.
HourlyFields metarFields(const QJsonObject &report, double latitude, double longitude,
                         HourlyLayout layout, const QDateTime &now,
                         const std::optional<AltimeterReading> &earlier)
{
    HourlyFields f;
    const std::optional<QDateTime> time = metarReportTime(report);
    // Both limits are inclusive: at 12:00, reports from 10:30 to 12:15 pass. The check ahead is
    // needed here too, since a direct caller has not been through stationFields.
    if (!time || time->secsTo(now) > kMetarMaxAgeSeconds ||
        now.secsTo(*time) > kMetarMaxAheadSeconds) {
        f.available = false;
        return f;
    }
    // Day or night is judged at the time of the report, not of the page, to suit the sky that was
    // observed.
    f.weather = metarWeatherWord(report, isDaytime(latitude, longitude, *time), layout);
    const std::optional<double> t =
        inRange(metarNumber(report.value(QLatin1StringView("temp"))), -90, 65);
    const std::optional<double> td =
        inRange(metarNumber(report.value(QLatin1StringView("dewp"))), -100, 65);
    if (t)
        f.temperature = fahrenheit(*t);
    if (td)
        f.dewPoint = fahrenheit(*td);
    // Humidity is worked out from both temperatures, so it is left out when either is missing or
    // out of range.
    if (t && td)
        f.humidity = QString::number(relativeHumidityPercent(*t, *td));
    f.wind = metarWind(report);
    f.pressure = pressureText(report, *time, earlier);
    f.stamp.observed = time->toUTC();
    // The id is the report's own, so a line filled from an alternate names the alternate.
    f.stamp.stationId = report.value(QLatin1StringView("icaoId")).toString().trimmed().toUpper();
    return f;
}

std::optional<QByteArray> metarHourlyPage(const QString &region, const QList<LiveStation> &stations,
                                          const QByteArray &json, const QDateTime &now,
                                          const QHash<QString, AltimeterReading> &earlier,
                                          QStringList *farAway)
{
    const std::optional<QHash<QString, QList<Report>>> reports = reportsById(json);
    if (!reports)
        return std::nullopt;
    const HourlyLayout layout = hourlyLayoutFor(region);
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region)) {
        HourlyRow row{s, {}};
        // The row counts as missing until one of the ids below yields fields.
        row.fields.available = false;
        const auto live = std::find_if(
            stations.begin(), stations.end(),
            [&s](const LiveStation &l) { return l.stateCode == s.stateCode && l.name == s.name; });
        // A station without an id of its own stays missing, even when it lists alternates.
        if (live != stations.end() && !normalId(live->icaoId).isEmpty()) {
            // The station's own id comes first, then the alternates without blanks or repeats: "
            // kden " with alternates "KDEN" and "KBJC" gives KDEN, KBJC.
            QStringList ids{normalId(live->icaoId)};
            for (const QString &alternate : live->alternates)
                if (!normalId(alternate).isEmpty() && !ids.contains(normalId(alternate)))
                    ids << normalId(alternate);
            for (const QString &id : ids) {
                // Alternates are measured against this station's position, not their own. Ids
                // after the first success are not examined, so they do not reach farAway either.
                if (const std::optional<HourlyFields> f =
                        stationFields(id, *live, *reports, layout, now, earlier, farAway)) {
                    row.fields = *f;
                    break;
                }
            }
        }
        rows << row;
    }
    // The 90 minutes in this text restate kMetarMaxAgeSeconds and have to change with it.
    return hourlyDocument(region, heading(region, now), rows,
                          QStringLiteral("no report in the 90 minutes before that time, or no "
                                         "reporting station."));
}

QByteArray metarFailurePage(const QString &region, const QDateTime &now,
                            const std::optional<CacheResult> &failure)
{
    QList<HourlyRow> rows;
    // The values go in by position, so this list depends on the order of the members of
    // HourlyFields.
    for (const HourlyStation &s : catalogueStations(region))
        rows << HourlyRow{s, HourlyFields{false, {}, {}, {}, {}, {}, {}}};
    const QString when = stateClockText(region, now, true);
    // Above the column heading, where the client looks for no city.
    QString heading = QStringLiteral("METAR OBSERVATIONS COULD NOT BE RETRIEVED\nAS OF ") + when;
    if (failure)
        heading += u'\n' + wrapped(failureSentence(QStringLiteral("the Aviation Weather Center"),
                                                   when, *failure)
                                       .toUpper());
    return hourlyDocument(region, heading, rows,
                          QStringLiteral("the observations could not be retrieved."));
}

QHash<QString, AltimeterReading> metarAltimeters(const QByteArray &json)
{
    QHash<QString, AltimeterReading> out;
    const std::optional<QHash<QString, QList<Report>>> reports = reportsById(json);
    if (!reports)
        return out;
    for (auto it = reports->cbegin(); it != reports->cend(); ++it) {
        // The list is newest first, so the first altimeter found is the latest. Its time is that
        // of its own report, which may be older than the station's newest.
        for (const Report &r : it.value()) {
            if (const std::optional<double> hpa = metarAltimeter(r.object)) {
                out.insert(it.key(), AltimeterReading{r.time, *hpa});
                break;
            }
        }
    }
    return out;
}

void rememberAltimeters(QHash<QString, AltimeterHistory> &history, const QByteArray &json,
                        const QSet<QString> &stations)
{
    QSet<QString> wanted;
    // Normalised like the keys of the history and of metarAltimeters; an id in another form would
    // match neither, and its history would be dropped.
    for (const QString &id : stations)
        wanted.insert(normalId(id));
    // What an earlier table kept goes as well, so that the history never outgrows this one.
    history.removeIf([&wanted](QHash<QString, AltimeterHistory>::iterator kept) {
        return !wanted.contains(kept.key());
    });
    // Junk gives an empty table here, so a bad reply leaves the readings of the wanted stations as
    // they were.
    const QHash<QString, AltimeterReading> newest = metarAltimeters(json);
    for (auto it = newest.cbegin(); it != newest.cend(); ++it) {
        if (!wanted.contains(it.key()))
            continue;
        const auto kept = history.find(it.key());
        if (kept == history.end()) {
            history.insert(it.key(), AltimeterHistory{it.value(), std::nullopt});
        } else if (it.value().time > kept->newest.time) {
            // The kept reading must move to before ahead of being overwritten. With 11:53 kept, a
            // 12:53 reading makes 11:53 the one before; the same reply again has an equal time and
            // moves nothing.
            kept->before = kept->newest;
            kept->newest = it.value();
        }
    }
}

QHash<QString, AltimeterReading> earlierAltimeters(const QHash<QString, AltimeterHistory> &history)
{
    QHash<QString, AltimeterReading> out;
    // A station with only one reading so far has nothing before it and is left out, so its trend
    // must come from elsewhere.
    for (auto it = history.cbegin(); it != history.cend(); ++it)
        if (it.value().before)
            out.insert(it.key(), *it.value().before);
    return out;
}
