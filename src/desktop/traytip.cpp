// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/traytip.h"

#include <QRegularExpression>

#include "base/appstate.h"
#include "common/units.h"

namespace {

// Builds the tray tip's text from what each row was last told. The setters record, by row index, a
// city, its last good reading and whether the row shows that reading, a marker or nothing; text()
// later turns the rows into lines through lineOf() and timeOf(). What a row shows is kept apart
// from its last reading, so setMarker() and clearRows() leave the reading to be quoted.
// setObservation() takes effect only after setReading() for the same row and city.
QString bounded(const QString &line)
{
    if (line.size() <= TrayTip::kMaxLineLength)
        return line;
    return line.left(TrayTip::kMaxLineLength - 3) + QStringLiteral("...");
}

// Cuts spaces at the end only: leading ones still count in the exact comparison with firstLine
// that text() makes.
QString withoutTrailingBlanks(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

}  // namespace

QString TrayTip::shortTime(const QLocale &locale, const QTime &time)
{
    // The C locale's short format is the long one; a tip line has no room for seconds.
    static const QRegularExpression seconds(QStringLiteral("[^A-Za-z']*s+"));
    // The pattern takes the seconds along with the separator before them, so "HH:mm:ss" becomes
    // "HH:mm" and "h:mm:ss AP" becomes "h:mm AP".
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    return locale.toString(time, format.trimmed());
}

// Finds row i, growing the list as needed, and gives it to city. i must not be negative, which the
// callers check first, and the reference holds only until the list next grows.
TrayTip::Row &TrayTip::row(int i, const QString &city)
{
    if (m_rows.size() <= i)
        m_rows.resize(i + 1);
    Row &r = m_rows[i];
    const QString name = city.trimmed();
    if (r.city != name) {
        r = Row();  // another city's reading is none of this one's
        r.city = name;
    }
    return r;
}

void TrayTip::setReading(int i, const QString &city, const QString &weather,
                         const QString &temperature, const QDateTime &when)
{
    if (i < 0)
        return;
    Row &r = row(i, city);
    r.shown = Shown::Reading;
    // Blanks station and observed too, so an earlier observation is not told with a newer reading.
    r.last = {weather, temperature, when, QString(), QDateTime()};
}

void TrayTip::setObservation(int i, const QString &city, const QString &station,
                             const QDateTime &observed)
{
    if (i < 0 || i >= m_rows.size() || m_rows.at(i).city != city.trimmed() ||
        m_rows.at(i).shown != Shown::Reading)
        return;
    m_rows[i].last.station = station.trimmed();
    m_rows[i].last.observed = observed;
}

void TrayTip::setMarker(int i, const QString &city, const QString &marker)
{
    if (i < 0)
        return;
    Row &r = row(i, city);
    r.shown = Shown::Marker;
    r.marker = marker.trimmed();
}

void TrayTip::clearRows()
{
    for (Row &r : m_rows)
        r.shown = Shown::Nothing;
}

QString TrayTip::timeOf(const QDateTime &t, const QDateTime &now)
{
    const QLocale locale;
    const QDateTime local = t.toLocalTime();
    const QString time = shortTime(locale, local.time());
    // t is turned to local time but now is taken as it comes, so now has to be in local time for
    // the days to compare.
    return local.date() == now.date()
               ? time
               : locale.toString(local.date(), QLocale::ShortFormat) + u' ' + time;
}

QString TrayTip::lineOf(const Row &r, const QDateTime &now) const
{
    const Reading &last = r.last;
    QString reading;  // what the row shows or showed of its reading
    QString when;
    // when stays empty if the city has no reading yet; the marker and "not updated" lines test it
    // before they quote one.
    if (last.when.isValid()) {
        reading = temperatureWithUnit(last.temperature, app().units);
        if (reading.isEmpty())
            reading = last.weather.trimmed();  // the page's word for a missing report
        if (reading.isEmpty())
            reading = QStringLiteral("no temperature");
        when = timeOf(last.when, now);
    }
    switch (r.shown) {
        case Shown::Reading:
            // The limit is 90 * 60 = 5400 seconds, and exactly 5400 is not yet old. An observation
            // ahead of now gives a negative secsTo(), so it is not old either.
            if (last.observed.isValid()) {
                // Said before the time, where a cut of a long line cannot take it away.
                const bool old = last.observed.secsTo(now) > kStaleMinutes * 60;
                return r.city + u' ' + reading +
                       (old ? QStringLiteral(", old: observed ") : QStringLiteral(", observed ")) +
                       timeOf(last.observed, now) +
                       (last.station.isEmpty() ? QString() : QStringLiteral(" at ") + last.station);
            }
            return r.city + u' ' + reading + QStringLiteral(", updated ") + when;
        case Shown::Marker:
            return r.city + u' ' + r.marker +
                   (when.isEmpty()
                        ? QString()
                        : QStringLiteral(", last ") + reading + QStringLiteral(" at ") + when);
        case Shown::Nothing:
            break;
    }
    return when.isEmpty() ? r.city + QStringLiteral(" not updated yet")
                          : r.city + QStringLiteral(" not updated, last ") + reading +
                                QStringLiteral(" at ") + when;
}

QString TrayTip::text(const QString &firstLine, const QStringList &cities, const QString &failure,
                      const QDateTime &now) const
{
    QStringList lines;
    if (!firstLine.isEmpty())
        lines << bounded(firstLine);
    for (qsizetype i = 0; i < cities.size(); ++i) {
        const QString city = cities.at(i).trimmed();
        // The row may still hold the city that stood here before; its reading must not appear
        // under the new name.
        if (i >= m_rows.size() || m_rows.at(i).city != city) {
            lines << bounded(city + QStringLiteral(" not updated yet"));
            continue;
        }
        const Row &r = m_rows.at(i);
        // In the page's units the first line is row 0's reading already, but for its time,
        // which today's caption gives; the time of an observation it does not say.
        if (i == 0 && r.shown == Shown::Reading && app().units == Units::Us &&
            r.last.when.date() == now.date() && !r.last.observed.isValid() &&
            firstLine == r.city + u'/' + withoutTrailingBlanks(r.last.weather) + u'/' +
                             withoutTrailingBlanks(r.last.temperature))
            continue;
        lines << bounded(lineOf(r, now));
    }
    if (!failure.isEmpty())
        lines << bounded(failure);
    return lines.join(u'\n');
}
