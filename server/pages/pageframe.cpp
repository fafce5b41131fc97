// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/pageframe.h"

#include <algorithm>
#include <cmath>

#include "common/requestplan.h"
#include "common/statecatalogue.h"

namespace {

// Lays out the fixed-column hourly page and supplies the region and state names that pages are
// built from. The state catalogue is the common source: a mapping function groups its states into
// regions, and their cities become stations. For an hourly page, the rows are formatted once to
// find an order in which a name search hits the right line, then formatted again with their
// numbers and wrapped in HTML. Column positions are 1-based and have to agree between the headings
// and hourlyLine().
constexpr int kStandardNameWidth = 14;
constexpr int kAlaskaNameWidth = 16;
// Where a name too long for its column is written out in full, after the last field read.
constexpr int kStandardFullNameColumn = 57;
constexpr int kAlaskaFullNameColumn = 68;

// The headings stand over the columns hourlyLine() writes: here SKY/WX starts at 15, WIND at 39
// and PRES at 47. A column moved in one place has to move in the other.
const QLatin1StringView kStandardHeading("CITY          SKY/WX    TMP   DP  RH  WIND    PRES");
const QLatin1StringView kAlaskaHeading(
    "NO. CITY            WEATHER          TEMP  RH  WIND      PRES");

// Writes text into line from the 1-based column col on, padding with blanks up to it.
void put(QString &line, int col, const QString &text)
{
    // Pads to the column before it, so col 5 on an empty line adds four blanks. Text already there
    // is overwritten and not shifted, and the line grows if the new text runs past its end.
    if (line.size() < col - 1)
        line += QString(col - 1 - line.size(), u' ');
    line.replace(col - 1, text.size(), text);
}

void padTo(QString &line, int width)
{
    if (line.size() < width)
        line += QString(width - line.size(), u' ');
}

// Only pads: a value longer than width is returned whole.
QString right(const QString &value, int width)
{
    return value.rightJustified(width, u' ');
}

// Maps a state to the region whose page carries it: hourlyRegionFor or forecastRegionFor.
using RegionOf = QString (*)(const QString &stateCode);

// The regions that have a page under regionOf, in catalogue order.
QStringList regionsWithPage(RegionOf regionOf)
{
    // A state has a page of its own exactly when it maps to itself; one that maps to another state
    // appears on that state's page.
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

// Lines come in catalogue order, except that a station whose name turns up inside another
// station's line (a name within a longer name, or within a field) is moved before that line:
// the client takes the first match after the heading.
QList<int> searchableOrder(const QList<HourlyRow> &stations, const QStringList &lines)
{
    // later[i] lists the lines that contain name i and so must follow it; waiting[j] counts the
    // names line j still waits for. "SALEM" occurs in the line of "WINSTON-SALEM", so the latter
    // waits for 1 and becomes free once SALEM is placed.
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
        // The search starts from the top each round, so the earliest free station is taken and the
        // given order changes only where it must. Two stations with the same name wait for each
        // other, which is the simplest cycle.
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

QString stateDisplayName(const QString &code)
{
    // The catalogue keeps the node text "VIRGINA"; a page names the state properly.
    if (code == u"VA")
        return QStringLiteral("Virginia");
    // An unknown code is returned as it is, so a page still shows something for it.
    const StateEntry *entry = findStateByCode(code);
    if (!entry)
        return code;
    // Lower case first, then a capital at the start and after each blank: "NEW YORK" becomes "New
    // York".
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
    // value(0) returns the single name, or an empty string for an empty list, where last() would
    // not be allowed. Three names read "A, B and C".
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

QByteArray htmlDocument(const QString &title, const QString &body)
{
    // The bytes are Latin-1, so characters outside that set do not survive the conversion.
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
            // A city listed under several states of the region is kept once, with the state that
            // comes first; the region's own state leads the list.
            bool seen = false;
            for (const HourlyStation &s : stations)
                seen = seen || s.name == name;
            if (!seen)
                stations << HourlyStation{code, name};
        }
    }
    return stations;
}

QList<HourlyRow> pageOrder(const QList<HourlyRow> &rows, HourlyLayout layout)
{
    // Whole lines are compared, not just names, since a name may also turn up inside a weather or
    // wind field. The sequence number is left at its default because the position is not known
    // yet.
    QStringList lines;
    for (const HourlyRow &r : rows)
        lines << hourlyLine(r.station, r.fields, layout);
    QList<HourlyRow> ordered;
    for (int i : searchableOrder(rows, lines))
        ordered << rows.at(i);
    return ordered;
}

// Each field is cut to its width where it is text and right-aligned where it is a number. An
// unavailable station keeps its name and gets a notice in place of the fields, without an
// observation stamp.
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
        // 65 is the last column of the pressure field, 58 + 8 - 1, so a full name or stamp that
        // follows does not depend on how long the fields were.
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
    // As in the other layout, this is the end of the pressure field: 47 + 8 - 1 = 54.
    padTo(line, 54);
    if (station.name.size() > kStandardNameWidth)
        put(line, kStandardFullNameColumn, station.name);
    return obs.available ? withObservationStamp(line, obs.stamp) : line;
}

QByteArray hourlyDocument(const QString &region, const QString &observedAt,
                          const QList<HourlyRow> &rows, const QString &footnote)
{
    const HourlyLayout layout = hourlyLayoutFor(region);
    const QString names = joinedStateNames(hourlyStates(region));
    QString body = QStringLiteral("<H2>Hourly Weather Roundup</H2>\n<PRE>\n") + names.toUpper() +
                   u'\n' + observedAt + QStringLiteral("\n\n") +
                   (layout == HourlyLayout::Alaska ? kAlaskaHeading : kStandardHeading) + u'\n';
    // Numbers are given after ordering, so they run 001, 002 and so on down the page. Only the
    // Alaska layout prints them.
    int sequence = 0;
    for (const HourlyRow &r : pageOrder(rows, layout))
        body += hourlyLine(r.station, r.fields, layout, ++sequence) + u'\n';
    body += QStringLiteral("</PRE>\n<P>") +
            (layout == HourlyLayout::Alaska ? QStringLiteral("NOT AVAILABLE")
                                            : QStringLiteral("NOT AVBL")) +
            QStringLiteral(": ") + footnote + u'\n';
    return htmlDocument(QStringLiteral("Hourly Weather Roundup for ") + names, body);
}

int relativeHumidityPercent(double temperatureC, double dewPointC)
{
    const double t = temperatureC;
    const double td = dewPointC;
    // The ratio of the vapour pressures at dew point and temperature, by the Magnus formula. 20
    // and 10 degrees give about 100 * 2.007 / 3.819 = 52.5, rounded to 53.
    const double rh =
        100.0 * std::exp(17.625 * td / (243.04 + td)) / std::exp(17.625 * t / (243.04 + t));
    // A dew point above the temperature would give more than 100, and very dry air could round to
    // 0; both are held within 1 to 100.
    return std::clamp(int(std::lround(rh)), 1, 100);
}
