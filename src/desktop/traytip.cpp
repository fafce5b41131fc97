// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/traytip.h"

#include "base/appstate.h"
#include "common/units.h"

#include <QLocale>

namespace {

QString bounded(const QString &line)
{
    if (line.size() <= TrayTip::kMaxLineLength)
        return line;
    return line.left(TrayTip::kMaxLineLength - 3) + QStringLiteral("...");
}

}  // namespace

void TrayTip::setReading(int row, const QString &city, const QString &temperature,
                         const QDateTime &when)
{
    if (row < 0)
        return;
    if (m_readings.size() <= row)
        m_readings.resize(row + 1);
    m_readings[row] = {city.trimmed(), temperature, when};
}

QString TrayTip::text(const QString &firstLine, const QStringList &cities, const QString &failure,
                      const QDateTime &now) const
{
    const QLocale locale = QLocale::system();
    QStringList lines;
    if (!firstLine.isEmpty())
        lines << bounded(firstLine);
    for (qsizetype i = 0; i < cities.size(); ++i) {
        const QString city = cities.at(i).trimmed();
        const Reading *r = i < m_readings.size() ? &m_readings.at(i) : nullptr;
        if (!r || r->city != city || !r->when.isValid()) {
            lines << bounded(city + QStringLiteral(" not updated yet"));
            continue;
        }
        const QString temperature = temperatureWithUnit(r->temperature, app().units);
        QString when = locale.toString(r->when.time(), QLocale::ShortFormat);
        if (r->when.date() != now.date())
            when = locale.toString(r->when.date(), QLocale::ShortFormat) + u' ' + when;
        lines << bounded(city + u' ' +
                         (temperature.isEmpty() ? QStringLiteral("no temperature") : temperature) +
                         QStringLiteral(", updated ") + when);
    }
    if (!failure.isEmpty())
        lines << bounded(failure);
    return lines.join(u'\n');
}
