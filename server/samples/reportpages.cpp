// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/reportpages.h"

#include <QLocale>

#include "common/statecatalogue.h"
#include "pages/stateclock.h"

namespace {

// Prints a negative value as its size plus BELOW instead of with a minus sign: -5 with "LOWS"
// gives "LOWS AROUND 5 BELOW.", while 0 stays a plain "0". The phrase ends with its own full stop,
// so callers add only the space before it.
QString temperaturePhrase(const char *what, int value)
{
    const QString v =
        value < 0 ? QString::number(-value) + QStringLiteral(" BELOW") : QString::number(value);
    return QString::fromLatin1(what) + QStringLiteral(" AROUND ") + v + u'.';
}

// Joins the sentences of a daytime period, for example "CLOUDY. CHANCE OF RAIN 50 PERCENT. HIGHS
// AROUND 60. SOUTH WINDS 10 TO 20 MPH." The period's label, such as ".TODAY...", is put in front
// by statePage.
QString dayPeriod(const StateOutlook &o)
{
    QString text = o.sky + u'.';
    // A chance of 0 means the outlook has no precipitation to name, so the whole sentence is left
    // out.
    if (o.chance > 0)
        text += QStringLiteral(" CHANCE OF ") + o.precipitation + u' ' + QString::number(o.chance) +
                QStringLiteral(" PERCENT.");
    return text + u' ' + temperaturePhrase("HIGHS", o.high) + u' ' + o.windFrom +
           QStringLiteral(" WINDS ") + QString::number(o.windLow) + QStringLiteral(" TO ") +
           QString::number(o.windHigh) + QStringLiteral(" MPH.");
}

// The sky words follow from chance alone: o.sky is worked out from the afternoon's cloudiness and
// is not used for a night.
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

// Picks the warning by state and by the month of the state's own date, so near midnight at the end
// of a month the result can differ from one based on UTC. Both callers check warningStates()
// first.
Warning warningFor(const QString &code, const QDate &localDay)
{
    const int m = localDay.month();
    // November to March. Colorado stretches this to October to April below, and Florida has its
    // own split, June to September against the rest.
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
    // Reached by whatever code has no branch above, which for the list in warningStates() is WA. A
    // state added to that list needs its own branch, or it would get these Washington texts.
    return winter ? Warning{QStringLiteral("WINTER STORM WARNING"),
                            QStringLiteral("HEAVY SNOW IN THE CASCADES ABOVE 3000 FEET. "
                                           "12 TO 20 INCHES NEAR THE PASSES.")}
                  : Warning{QStringLiteral("FLOOD WATCH"),
                            QStringLiteral("HEAVY RAIN ON THE OLYMPIC PENINSULA MAY CAUSE RIVERS "
                                           "TO RISE OUT OF THEIR BANKS.")};
}

// Turns the numbers of an observation into the text fields that the page functions take; wind and
// pressure are text already. The fields are filled even when available is false, so that flag has
// to be copied along for a reader to tell a missing report.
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

// Both warningsPage and placeWarningsPage test this list before they call warningFor, so it
// decides which states show a warning at all.
QStringList warningStates()
{
    return {QStringLiteral("CO"), QStringLiteral("FL"), QStringLiteral("OK"), QStringLiteral("WA")};
}

QString hourlyLine(const HourlyStation &station, const StationObservation &obs, HourlyLayout layout,
                   int sequence)
{
    // The converted argument selects the overload that takes HourlyFields, so this call does not
    // come back to the same function.
    return hourlyLine(station, fieldsOf(obs), layout, sequence);
}

QList<HourlyStation> hourlyStations(const QString &region, const QDateTime &when)
{
    // Drops the fields and keeps the order that observedStations has set.
    QList<HourlyStation> out;
    for (const HourlyRow &s : observedStations(region, when))
        out << s.station;
    return out;
}

QByteArray hourlyPage(const QString &region, const QDateTime &when)
{
    // Rows are handed over in catalogue order, without the pageOrder step of observedStations. The
    // observations are the same in both places, since observeStation gives equal results for equal
    // arguments.
    QList<HourlyRow> rows;
    for (const HourlyStation &s : catalogueStations(region))
        rows << HourlyRow{s, fieldsOf(observeStation(s.stateCode, s.name, when))};
    return hourlyDocument(region, QStringLiteral("OBSERVATIONS AT ") + stateClockText(region, when),
                          rows, QStringLiteral("no report was received this hour."));
}

// Builds the forecast from one stateOutlook per day, counted from the state's local date. The list
// has six periods before 15:00 local time and five from then on.
QByteArray statePage(const QString &region, const QDateTime &when)
{
    const QString names = joinedStateNames(forecastStates(region));
    const QDateTime local = stateLocalTime(region, when);
    const QDate today = local.date();
    // The C locale gives English day names whatever language the system is set to.
    const QLocale c = QLocale::c();
    const auto dayName = [&c](const QDate &d) {
        return c.dayName(d.dayOfWeek(), QLocale::LongFormat).toUpper();
    };

    QStringList periods;
    // From 15:00 on the daytime period is dropped. Tonight's text stays the same across that hour,
    // because both branches use the outlook of the same date.
    if (local.time().hour() < 15) {
        const StateOutlook t = stateOutlook(region, today);
        periods << QStringLiteral(".TODAY...") + dayPeriod(t)
                << QStringLiteral(".TONIGHT...") + nightPeriod(t);
    } else {
        periods << QStringLiteral(".TONIGHT...") + nightPeriod(stateOutlook(region, today));
    }
    // The next three days follow, and just the first of them gets a night. On a Wednesday that
    // gives THURSDAY, THURSDAY NIGHT, FRIDAY and SATURDAY.
    for (int d = 1; d <= 3; ++d) {
        const QDate day = today.addDays(d);
        const StateOutlook o = stateOutlook(region, day);
        periods << u'.' + dayName(day) + QStringLiteral("...") + dayPeriod(o);
        if (d == 1)
            periods << u'.' + dayName(day) + QStringLiteral(" NIGHT...") + nightPeriod(o);
    }

    // The join puts a paragraph tag only between periods, so the one for the first period stands
    // in the literal before it.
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
        // The end is reckoned from when, not from a stored start, so it moves along with the
        // requested time: 10:00 gives 16:00.
        const QDateTime until = local.addSecs(6 * 3600);
        // The zone name is asked for the end time, since it may differ from the present one if the
        // clocks change within the six hours.
        body += QStringLiteral("<PRE>\n...") + w.headline + QStringLiteral(" IN EFFECT UNTIL ") +
                twelveHourText(until.time()) + u' ' + stateZoneName(stateCode, until) +
                QStringLiteral("...\n") + stateClockText(stateCode, when) +
                QStringLiteral("\n</PRE>\n<P>") + w.text + u'\n';
    } else {
        body += QStringLiteral("<P>Warnings for ") + name +
                QStringLiteral(" are not currently available.\n<P>Checked ") +
                stateClockText(stateCode, when) + u'\n';
    }
    return htmlDocument(name + QStringLiteral(" Warnings"), body);
}

std::optional<QByteArray> placeWarningsPage(const QString &stateCode, const QString &city,
                                            const QDateTime &when)
{
    const StateEntry *state = findStateByCode(stateCode);
    // An unknown state and an unknown city both end up as -1. The match is exact, including case,
    // and a name listed twice counts with its first position.
    const qsizetype index = state ? state->cities.indexOf(city) : -1;
    if (index < 0 || !warningRegions().contains(stateCode))
        return std::nullopt;
    const QString name = stateDisplayName(stateCode);
    QString body = QStringLiteral("<H2>Warnings for ") + city + QStringLiteral("</H2>\n");
    QString elsewhere = QStringLiteral("<H3>Elsewhere in ") + name + QStringLiteral("</H3>\n<P>");
    // The made-up warning covers every second place of the state's catalogue, so that the rows
    // of one state differ.
    if (warningStates().contains(stateCode)) {
        const QDateTime local = stateLocalTime(stateCode, when);
        const Warning w = warningFor(stateCode, local.date());
        const QDateTime until = local.addSecs(6 * 3600);
        // Built before the branch because both kinds of place need it: one as the heading of its
        // own warning, the other as the line for the rest of the state.
        const QString headline = w.headline + QStringLiteral(" IN EFFECT UNTIL ") +
                                 twelveHourText(until.time()) + u' ' +
                                 stateZoneName(stateCode, until);
        // The index starts at 0, so the second, fourth and sixth entries carry the warning. Entry
        // 0 reads "not currently available" and shows the headline under "Elsewhere in".
        if (index % 2 == 1) {
            body += QStringLiteral("<PRE>\n...") + headline + QStringLiteral("...\n") +
                    stateClockText(stateCode, when) + QStringLiteral("\n</PRE>\n<P>") + w.text +
                    u'\n';
            elsewhere += QStringLiteral("Nothing else is in force in ") + name + u'.';
        } else {
            body += QStringLiteral("<P>Warnings for ") + city +
                    QStringLiteral(" are not currently available.\n<P>Checked ") +
                    stateClockText(stateCode, when) + u'\n';
            elsewhere += headline;
        }
    } else {
        body += QStringLiteral("<P>Warnings for ") + city +
                QStringLiteral(" are not currently available.\n<P>Checked ") +
                stateClockText(stateCode, when) + u'\n';
        elsewhere += QStringLiteral("Nor anywhere else in ") + name + u'.';
    }
    return htmlDocument(city + QStringLiteral(" Warnings"), body + elsewhere + u'\n');
}
