// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/hourlyparser.h"

#include "common/htmltext.h"

namespace {

// Page-line columns, counted from 1 at the line's first character, both ends included.
struct Columns {
    int first;
    int last;
};

struct LayoutColumns {
    Columns name;
    Columns weather;
    Columns temperature;
    Columns dewPoint;  // first == 0: not read
    Columns humidity;
    Columns wind;
    Columns pressure;
    QLatin1StringView marker;
    QLatin1StringView missingText;
};

// The weather and temperature fields of the standard page share column 24.
constexpr LayoutColumns kStandard{{1, 14},
                                  {15, 24},
                                  {24, 28},
                                  {29, 33},
                                  {34, 37},
                                  {39, 46},
                                  {47, 54},
                                  QLatin1StringView("NOT AVBL"),
                                  QLatin1StringView("NOT AVBL")};
constexpr LayoutColumns kAlaska{{5, 20},
                                {21, 35},
                                {38, 41},
                                {0, 0},
                                {42, 45},
                                {48, 55},
                                {58, 65},
                                QLatin1StringView("NOT AVAILABLE"),
                                QLatin1StringView("Not Available")};

// The observation line starts with the line feed before the station's line, so page column c
// sits at index c of it.
constexpr qsizetype kObservationLength = 72;

QString cut(const QString &line, Columns c)
{
    if (c.first >= line.size())
        return QString();
    return line.mid(c.first, c.last - c.first + 1);
}

QString withoutTrailingBlanks(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return s.left(n);
}

}  // namespace

HourlyLayout hourlyLayoutFor(const QString &stateCode)
{
    return stateCode == u"AK" ? HourlyLayout::Alaska : HourlyLayout::Standard;
}

HourlyResult parseHourlyText(const QString &text, const QString &cityName, HourlyLayout layout)
{
    const LayoutColumns &cols = layout == HourlyLayout::Alaska ? kAlaska : kStandard;
    HourlyResult r;

    const qsizetype heading = text.indexOf(QLatin1StringView("City"), 0, Qt::CaseInsensitive);
    const qsizetype match = heading < 0 ? -1 : text.indexOf(cityName, heading, Qt::CaseInsensitive);
    if (match < 0) {
        r.fields[0] = cityName;
        r.fields[1] = QStringLiteral("No Report");
        return r;
    }

    const qsizetype lineFeed = match > 0 ? text.lastIndexOf(u'\n', match - 1) : -1;
    // With no line feed in front (heading and station both on the first line) the line is read
    // from the first character, as if a line feed stood before it.
    QString line = lineFeed >= 0 ? text.mid(lineFeed, kObservationLength)
                                 : u'\n' + text.left(kObservationLength - 1);
    // A field ends at its line's end: a short line lends no line end and nothing of the next.
    qsizetype lineEnd = 1;
    while (lineEnd < line.size() && line.at(lineEnd) != u'\r' && line.at(lineEnd) != u'\n')
        ++lineEnd;
    line.truncate(lineEnd);

    const QString name = cut(line, cols.name);
    const QString weather = cut(line, cols.weather);
    QString temperature;
    r.found = true;
    r.fields[0] = name;
    if (weather.contains(cols.marker, Qt::CaseInsensitive)) {
        r.fields[1] = cols.missingText;
    } else {
        temperature = cut(line, cols.temperature);
        r.fields[1] = weather;
        r.fields[2] = temperature;
        r.fields[3] = cols.dewPoint.first > 0 ? cut(line, cols.dewPoint) : QStringLiteral("NA");
        r.fields[4] = cut(line, cols.humidity);
        r.fields[5] = cut(line, cols.wind);
        r.fields[6] = cut(line, cols.pressure);
    }
    r.trayTip = withoutTrailingBlanks(name) + u'/' + withoutTrailingBlanks(weather) + u'/' +
                withoutTrailingBlanks(temperature);
    return r;
}

HourlyResult parseHourlyPage(const QByteArray &reply, const QString &cityName, HourlyLayout layout)
{
    return parseHourlyText(HtmlToText(EnsureCrLf(QString::fromLatin1(reply))), cityName, layout);
}
