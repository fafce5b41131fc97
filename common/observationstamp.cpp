// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/observationstamp.h"

#include <QRegularExpression>

namespace {

// Writes the observation time and station at the end of a page line and reads them back. Both
// directions share this format and the id rule of three to five capitals or digits, so a change to
// one side must be made on the other. Writing refuses an invalid stamp; reading returns an invalid
// one when the line's end does not fit.
constexpr auto kTimeFormat = "yyyy-MM-ddTHH:mm";

}  // namespace

bool ObservationStamp::isValid() const
{
    if (!observed.isValid() || stationId.size() < 3 || stationId.size() > 5)
        return false;
    for (const QChar c : stationId)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

QString observationStampText(const ObservationStamp &stamp)
{
    if (!stamp.isValid())
        return QString();
    QString id;
    for (const QChar c : stamp.stationId)
        id += (id.isEmpty() ? QString() : QStringLiteral("_")) + c;
    return QStringLiteral("OBS ") +
           stamp.observed.toUTC().toString(QLatin1StringView(kTimeFormat)) + QStringLiteral("Z ") +
           id;
}

QString withObservationStamp(const QString &line, const ObservationStamp &stamp)
{
    if (!stamp.isValid())
        return line;
    // Padding to 73 characters puts the stamp at column 74. A line of 80 is not shortened: it gets
    // one blank and its stamp starts at column 82.
    QString out = line.leftJustified(kObservationStampColumn - 1);
    if (out.size() > kObservationStampColumn - 1)
        out += u' ';
    return out + observationStampText(stamp);
}

ObservationStamp observationStampOf(const QString &line)
{
    static const QRegularExpression stamp(
        QStringLiteral("(?:^|\\s)OBS (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d)Z "
                       "([A-Z0-9](?:_[A-Z0-9]){2,4})[\\r\\n]*$"));
    const QRegularExpressionMatch m = stamp.match(line);
    if (!m.hasMatch())
        return {};
    QDateTime observed = QDateTime::fromString(m.captured(1), QLatin1StringView(kTimeFormat));
    if (!observed.isValid())
        return {};
    // The parsed text carries no zone, so the time is relabelled as UTC without moving the clock.
    observed.setTimeSpec(Qt::UTC);
    return {observed, m.captured(2).remove(u'_')};
}

ObservationStamp findObservationStamp(const QString &text, const QString &cityName)
{
    // Found as parseHourlyText finds it.
    const qsizetype heading = text.indexOf(QLatin1StringView("City"), 0, Qt::CaseInsensitive);
    // An empty name would match at the heading itself, so it counts as not found.
    const qsizetype match = heading < 0 || cityName.isEmpty()
                                ? -1
                                : text.indexOf(cityName, heading, Qt::CaseInsensitive);
    if (match < 0)
        return {};
    qsizetype end = match;
    while (end < text.size() && text.at(end) != u'\r' && text.at(end) != u'\n')
        ++end;
    // With no line feed before the match, -1 + 1 starts the line at 0.
    const qsizetype start = text.lastIndexOf(u'\n', match) + 1;
    return observationStampOf(text.mid(start, end - start));
}
