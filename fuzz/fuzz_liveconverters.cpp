// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "live/alertspage.h"
#include "live/forecastpage.h"
#include "live/metarpage.h"

namespace {

const QDateTime kNow(QDate(2024, 12, 9), QTime(18, 0), Qt::UTC);

QString shown(const QByteArray &page)
{
    return HtmlToText(EnsureCrLf(QString::fromLatin1(page)));
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

// Input: a byte that picks the converter (METAR, alerts, forecast, points), then the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray json(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
        case 0: {
            metarAltimeters(json);
            const QList<LiveStation> boston = {{"MA", "BOSTON", "KBOS", 42.36, -71.01, {"KOWD"}}};
            const std::optional<QByteArray> page = metarHourlyPage("MA", boston, json, kNow);
            // The copy the cache keeps makes the same page.
            check(metarHourlyPage("MA", boston, compactMetars(json), kNow) == page);
            if (!page)
                break;
            // The station's line is always there, with a word of the roundup's vocabulary.
            static const QStringList words = {
                "SUNNY",    "MOSUNNY",  "PTSUNNY",  "CLEAR",    "FAIR", "PTCLDY",
                "MOCLDY",   "CLOUDY",   "HAZE",     "SMOKE",    "FOG",  "DRIZZLE",
                "LGT RAIN", "RAIN",     "HVY RAIN", "LGT SNOW", "SNOW", "HVY SNOW",
                "SLEET",    "FRZ DRZL", "FRZ RAIN", "TSTORM",   "N/A",  "NOT AVBL"};
            const HourlyResult r = parseHourlyPage(*page, "BOSTON", HourlyLayout::Standard);
            check(r.found && words.contains(r.fields[1].trimmed()));
            break;
        }
        case 1: {
            const std::optional<QByteArray> page = alertsPage("WA", json, kNow);
            // What the cache keeps of a reply makes the same page, or the same refusal.
            check(alertsPage("WA", compactAlerts(json), kNow) == page);
            if (!page)
                break;
            // A page says either that nothing is in force or how many alerts are.
            const QString text = shown(*page);
            check(text.contains("not currently available", Qt::CaseInsensitive) !=
                  text.contains("IN FORCE: "));
            // No control character reaches the client but line ends and tabs.
            for (const char c : *page)
                check(uchar(c) >= 0xA0 || (uchar(c) >= 0x20 && uchar(c) < 0x7F) || c == '\n' ||
                      c == '\t');
            break;
        }
        case 2: {
            const std::optional<QByteArray> page =
                forecastPage("MA", {{"BOSTON", json}, {"WORCESTER", std::nullopt}}, kNow);
            check(!page || shown(*page).contains("WORCESTER\r\nThe forecast for this place"));
            break;
        }
        case 3: {
            const std::optional<QString> url = pointForecastUrl(json);
            check(!url || url->startsWith(QLatin1StringView("http")));
            break;
        }
    }
    return 0;
}
