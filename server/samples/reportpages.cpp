// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/reportpages.h"

#include <QLocale>

#include "common/statecatalogue.h"

namespace {

constexpr int kStandardNameWidth = 14;
constexpr int kAlaskaNameWidth = 16;
// Where a name too long for its column is written out in full, after the last field read.
constexpr int kStandardFullNameColumn = 57;
constexpr int kAlaskaFullNameColumn = 68;

const QLatin1StringView kStandardHeading("CITY          SKY/WX    TMP   DP  RH  WIND    PRES");
const QLatin1StringView kAlaskaHeading(
    "NO. CITY            WEATHER          TEMP  RH  WIND      PRES");

// Writes text into line from the 1-based column col on, padding with blanks up to it.
void put(QString &line, int col, const QString &text)
{
    if (line.size() < col - 1)
        line += QString(col - 1 - line.size(), u' ');
    line.replace(col - 1, text.size(), text);
}

void padTo(QString &line, int width)
{
    if (line.size() < width)
        line += QString(width - line.size(), u' ');
}

QString right(const QString &value, int width)
{
    return value.rightJustified(width, u' ');
}

// Maps a state to the region whose page carries it: hourlyRegionFor or forecastRegionFor.
using RegionOf = QString (*)(const QString &stateCode);

// The regions that have a page under regionOf, in catalogue order.
QStringList regionsWithPage(RegionOf regionOf)
{
    QStringList out;
    for (const StateEntry &e : StateCatalogue())
        if (regionOf(e.code) == e.code)
            out << e.code;
    return out;
}

// The states on region's page under regionOf: region first, the others in catalogue order.
QStringList statesOfRegion(const QString &region, RegionOf regionOf)
{
    QStringList states{region};
    for (const StateEntry &e : StateCatalogue())
        if (e.code != region && regionOf(e.code) == region)
            states << e.code;
    return states;
}

// The hour of time on a 12-hour clock: "12 AM", "1 PM"; with minutes "12:05 AM".
QString twelveHour(const QTime &time, bool withMinutes = false)
{
    const int h = time.hour();
    QString out = QString::number(h % 12 == 0 ? 12 : h % 12);
    if (withMinutes)
        out += u':' + QString::number(time.minute()).rightJustified(2, u'0');
    return out + (h < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

// Lines come in catalogue order, except that a station whose name turns up inside another
// station's line (a name within a longer name, or within a field) is moved before that line:
// the client takes the first match after the heading.
QList<int> searchableOrder(const QList<HourlyRow> &stations, const QStringList &lines)
{
    const qsizetype n = stations.size();
    QList<QList<int>> later(n);
    QList<int> waiting(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        for (qsizetype j = 0; j < n; ++j) {
            if (i != j && lines.at(j).contains(stations.at(i).station.name, Qt::CaseInsensitive)) {
                later[i] << int(j);
                ++waiting[j];
            }
        }
    }
    QList<int> order;
    QList<bool> placed(n, false);
    while (order.size() < n) {
        qsizetype next = -1;
        for (qsizetype i = 0; i < n && next < 0; ++i)
            if (!placed.at(i) && waiting.at(i) == 0)
                next = i;
        // A cycle cannot be ordered; its stations keep catalogue order.
        if (next < 0)
            for (qsizetype i = 0; i < n && next < 0; ++i)
                if (!placed.at(i))
                    next = i;
        placed[next] = true;
        order << int(next);
        for (int j : later.at(next))
            --waiting[j];
    }
    return order;
}

QString temperaturePhrase(const char *what, int value)
{
    const QString v =
        value < 0 ? QString::number(-value) + QStringLiteral(" BELOW") : QString::number(value);
    return QString::fromLatin1(what) + QStringLiteral(" AROUND ") + v + u'.';
}

QString dayPeriod(const StateOutlook &o)
{
    QString text = o.sky + u'.';
    if (o.chance > 0)
        text += QStringLiteral(" CHANCE OF ") + o.precipitation + u' ' + QString::number(o.chance) +
                QStringLiteral(" PERCENT.");
    return text + u' ' + temperaturePhrase("HIGHS", o.high) + u' ' + o.windFrom +
           QStringLiteral(" WINDS ") + QString::number(o.windLow) + QStringLiteral(" TO ") +
           QString::number(o.windHigh) + QStringLiteral(" MPH.");
}

QString nightPeriod(const StateOutlook &o)
{
    QString text = o.chance > 0
                       ? QStringLiteral("MOSTLY CLOUDY WITH A CHANCE OF ") + o.precipitation + u'.'
                       : QStringLiteral("PARTLY CLOUDY.");
    return text + u' ' + temperaturePhrase("LOWS", o.low);
}

struct Warning {
    QString headline;
    QString text;
};

Warning warningFor(const QString &code, const QDate &localDay)
{
    const int m = localDay.month();
    const bool winter = m <= 3 || m >= 11;
    if (code == u"CO")
        return winter || m == 4 || m == 10
                   ? Warning{QStringLiteral("WINTER STORM WARNING"),
                             QStringLiteral("HEAVY SNOW IN THE CENTRAL AND NORTHERN MOUNTAINS. "
                                            "8 TO 14 INCHES ABOVE 9000 FEET. TRAVEL OVER THE "
                                            "PASSES WILL BE DIFFICULT.")}
                   : Warning{QStringLiteral("RED FLAG WARNING"),
                             QStringLiteral("GUSTY SOUTHWEST WINDS AND HUMIDITY BELOW 10 PERCENT "
                                            "ON THE WESTERN SLOPE. ANY FIRE WILL SPREAD QUICKLY.")};
    if (code == u"FL")
        return m >= 6 && m <= 9
                   ? Warning{QStringLiteral("HEAT ADVISORY"),
                             QStringLiteral("HEAT INDEX VALUES OF 108 TO 112 THIS AFTERNOON "
                                            "INLAND. DRINK PLENTY OF FLUIDS.")}
                   : Warning{QStringLiteral("GALE WARNING"),
                             QStringLiteral("NORTHEAST WINDS 25 TO 35 KNOTS OVER THE ATLANTIC "
                                            "WATERS. SEAS 9 TO 13 FEET.")};
    if (code == u"OK")
        return winter ? Warning{QStringLiteral("ICE STORM WARNING"),
                                QStringLiteral("FREEZING RAIN WITH ICE AMOUNTS OF A QUARTER TO "
                                               "HALF AN INCH. EXPECT POWER OUTAGES.")}
                      : Warning{QStringLiteral("SEVERE THUNDERSTORM WARNING"),
                                QStringLiteral("A LINE OF STORMS CAPABLE OF HAIL THE SIZE OF "
                                               "GOLF BALLS AND WINDS TO 70 MPH.")};
    return winter ? Warning{QStringLiteral("WINTER STORM WARNING"),
                            QStringLiteral("HEAVY SNOW IN THE CASCADES ABOVE 3000 FEET. "
                                           "12 TO 20 INCHES NEAR THE PASSES.")}
                  : Warning{QStringLiteral("FLOOD WATCH"),
                            QStringLiteral("HEAVY RAIN ON THE OLYMPIC PENINSULA MAY CAUSE RIVERS "
                                           "TO RISE OUT OF THEIR BANKS.")};
}

HourlyFields fieldsOf(const StationObservation &obs)
{
    HourlyFields f;
    f.available = obs.available;
    f.weather = obs.weather;
    f.temperature = QString::number(obs.temperature);
    f.dewPoint = QString::number(obs.dewPoint);
    f.humidity = QString::number(obs.humidity);
    f.wind = obs.wind;
    f.pressure = obs.pressure;
    return f;
}

// rows in the order of the page's lines.
QList<HourlyRow> pageOrder(const QList<HourlyRow> &rows, HourlyLayout layout)
{
    QStringList lines;
    for (const HourlyRow &r : rows)
        lines << hourlyLine(r.station, r.fields, layout);
    QList<HourlyRow> ordered;
    for (int i : searchableOrder(rows, lines))
        ordered << rows.at(i);
    return ordered;
}

// The stations of region's hourly page with their observations for the hour of when, in the
// order of the page's lines.
QList<HourlyRow> observedStations(const QString &region, const QDateTime &when)
{
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region))
        rows << HourlyRow{s, fieldsOf(observeStation(s.stateCode, s.name, when))};
    return pageOrder(rows, hourlyLayoutFor(region));
}

}  // namespace

QStringList hourlyRegions()
{
    return regionsWithPage(hourlyRegionFor);
}

QStringList forecastRegions()
{
    return regionsWithPage(forecastRegionFor);
}

QStringList warningRegions()
{
    QStringList out;
    for (const StateEntry &e : StateCatalogue())
        out << e.code;
    return out;
}

QStringList warningStates()
{
    return {QStringLiteral("CO"), QStringLiteral("FL"), QStringLiteral("OK"), QStringLiteral("WA")};
}

QString stateDisplayName(const QString &code)
{
    // The catalogue keeps the node text "VIRGINA"; a page names the state properly.
    if (code == u"VA")
        return QStringLiteral("Virginia");
    const StateEntry *entry = findStateByCode(code);
    if (!entry)
        return code;
    QString out = entry->name.toLower();
    for (qsizetype i = 0; i < out.size(); ++i)
        if (i == 0 || out.at(i - 1) == u' ')
            out[i] = out.at(i).toUpper();
    return out;
}

QString joinedStateNames(const QStringList &codes)
{
    QStringList names;
    for (const QString &c : codes)
        names << stateDisplayName(c);
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

QString stateClockText(const QString &code, const QDateTime &when, bool withMinutes)
{
    const QDateTime local = stateLocalTime(code, when);
    const QLocale c = QLocale::c();
    return (twelveHour(local.time(), withMinutes) + u' ' + stateZoneName(code, when) + u' ' +
            c.toString(local.date(), QStringLiteral("ddd MMM d yyyy")))
        .toUpper();
}

QByteArray htmlDocument(const QString &title, const QString &body)
{
    return (QStringLiteral("<HTML>\n<HEAD>\n<TITLE>") + title +
            QStringLiteral("</TITLE>\n</HEAD>\n<BODY>\n") + body +
            QStringLiteral("</BODY>\n</HTML>\n"))
        .toLatin1();
}

QStringList hourlyStates(const QString &region)
{
    return statesOfRegion(region, hourlyRegionFor);
}

QStringList forecastStates(const QString &region)
{
    return statesOfRegion(region, forecastRegionFor);
}

QList<HourlyStation> catalogueStations(const QString &region)
{
    QList<HourlyStation> stations;
    for (const QString &code : hourlyStates(region)) {
        const StateEntry *entry = findStateByCode(code);
        if (!entry)
            continue;
        for (const QString &name : entry->cities) {
            bool seen = false;
            for (const HourlyStation &s : stations)
                seen = seen || s.name == name;
            if (!seen)
                stations << HourlyStation{code, name};
        }
    }
    return stations;
}

QString hourlyLine(const HourlyStation &station, const StationObservation &obs, HourlyLayout layout,
                   int sequence)
{
    return hourlyLine(station, fieldsOf(obs), layout, sequence);
}

QString hourlyLine(const HourlyStation &station, const HourlyFields &obs, HourlyLayout layout,
                   int sequence)
{
    QString line;
    if (layout == HourlyLayout::Alaska) {
        put(line, 1, QString::number(sequence).rightJustified(3, u'0'));
        put(line, 5, station.name.left(kAlaskaNameWidth));
        if (obs.available) {
            put(line, 21, obs.weather.left(15));
            put(line, 38, right(obs.temperature, 4));
            put(line, 42, right(obs.humidity, 4));
            put(line, 48, obs.wind.left(8));
            put(line, 58, obs.pressure.left(8));
        } else {
            put(line, 21, QStringLiteral("NOT AVAILABLE"));
        }
        padTo(line, 65);
        if (station.name.size() > kAlaskaNameWidth)
            put(line, kAlaskaFullNameColumn, station.name);
        return obs.available ? withObservationStamp(line, obs.stamp) : line;
    }
    put(line, 1, station.name.left(kStandardNameWidth));
    if (obs.available) {
        put(line, 15, obs.weather.left(9));
        put(line, 25, right(obs.temperature, 3));
        put(line, 30, right(obs.dewPoint, 3));
        put(line, 34, right(obs.humidity, 3));
        put(line, 39, obs.wind.left(8));
        put(line, 47, obs.pressure.left(8));
    } else {
        put(line, 15, QStringLiteral("NOT AVBL"));
    }
    padTo(line, 54);
    if (station.name.size() > kStandardNameWidth)
        put(line, kStandardFullNameColumn, station.name);
    return obs.available ? withObservationStamp(line, obs.stamp) : line;
}

QList<HourlyStation> hourlyStations(const QString &region, const QDateTime &when)
{
    QList<HourlyStation> out;
    for (const HourlyRow &s : observedStations(region, when))
        out << s.station;
    return out;
}

QByteArray hourlyDocument(const QString &region, const QString &observedAt,
                          const QList<HourlyRow> &rows, const QString &footnote)
{
    const HourlyLayout layout = hourlyLayoutFor(region);
    const QString names = joinedStateNames(hourlyStates(region));
    QString body = QStringLiteral("<H2>Hourly Weather Roundup</H2>\n<PRE>\n") + names.toUpper() +
                   u'\n' + observedAt + QStringLiteral("\n\n") +
                   (layout == HourlyLayout::Alaska ? kAlaskaHeading : kStandardHeading) + u'\n';
    int sequence = 0;
    for (const HourlyRow &r : pageOrder(rows, layout))
        body += hourlyLine(r.station, r.fields, layout, ++sequence) + u'\n';
    body += QStringLiteral("</PRE>\n<P>") +
            (layout == HourlyLayout::Alaska ? QStringLiteral("NOT AVAILABLE")
                                            : QStringLiteral("NOT AVBL")) +
            QStringLiteral(": ") + footnote + u'\n';
    return htmlDocument(QStringLiteral("Hourly Weather Roundup for ") + names, body);
}

QByteArray hourlyPage(const QString &region, const QDateTime &when)
{
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region))
        rows << HourlyRow{s, fieldsOf(observeStation(s.stateCode, s.name, when))};
    return hourlyDocument(region, QStringLiteral("OBSERVATIONS AT ") + stateClockText(region, when),
                          rows, QStringLiteral("no report was received this hour."));
}

QByteArray statePage(const QString &region, const QDateTime &when)
{
    const QString names = joinedStateNames(forecastStates(region));
    const QDateTime local = stateLocalTime(region, when);
    const QDate today = local.date();
    const QLocale c = QLocale::c();
    const auto dayName = [&c](const QDate &d) {
        return c.dayName(d.dayOfWeek(), QLocale::LongFormat).toUpper();
    };

    QStringList periods;
    if (local.time().hour() < 15) {
        const StateOutlook t = stateOutlook(region, today);
        periods << QStringLiteral(".TODAY...") + dayPeriod(t)
                << QStringLiteral(".TONIGHT...") + nightPeriod(t);
    } else {
        periods << QStringLiteral(".TONIGHT...") + nightPeriod(stateOutlook(region, today));
    }
    for (int d = 1; d <= 3; ++d) {
        const QDate day = today.addDays(d);
        const StateOutlook o = stateOutlook(region, day);
        periods << u'.' + dayName(day) + QStringLiteral("...") + dayPeriod(o);
        if (d == 1)
            periods << u'.' + dayName(day) + QStringLiteral(" NIGHT...") + nightPeriod(o);
    }

    const QString body = QStringLiteral("<H2>State Forecast for ") + names +
                         QStringLiteral("</H2>\n<PRE>\nSTATE FORECAST FOR ") + names.toUpper() +
                         u'\n' + stateClockText(region, when) + QStringLiteral("\n</PRE>\n<P>") +
                         periods.join(QStringLiteral("\n<P>")) + u'\n';
    return htmlDocument(names + QStringLiteral(" State Forecast"), body);
}

QByteArray warningsPage(const QString &stateCode, const QDateTime &when)
{
    const QString name = stateDisplayName(stateCode);
    QString body = QStringLiteral("<H2>Warnings for ") + name + QStringLiteral("</H2>\n");
    if (warningStates().contains(stateCode)) {
        const QDateTime local = stateLocalTime(stateCode, when);
        const Warning w = warningFor(stateCode, local.date());
        const QDateTime until = local.addSecs(6 * 3600);
        body += QStringLiteral("<PRE>\n...") + w.headline + QStringLiteral(" IN EFFECT UNTIL ") +
                twelveHour(until.time()) + u' ' + stateZoneName(stateCode, until) +
                QStringLiteral("...\n") + stateClockText(stateCode, when) +
                QStringLiteral("\n</PRE>\n<P>") + w.text + u'\n';
    } else {
        body += QStringLiteral("<P>Warnings for ") + name +
                QStringLiteral(" are not currently available.\n<P>Checked ") +
                stateClockText(stateCode, when) + u'\n';
    }
    return htmlDocument(name + QStringLiteral(" Warnings"), body);
}
