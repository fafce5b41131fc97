// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "common/hourlyparser.h"
#include "pages/pageframe.h"
#include "upstream/documentcache.h"

// A catalogue station as the live pages need it: where it is listed and which METAR station
// reports for it (none when icaoId is empty).
struct LiveStation {
    QString stateCode;
    QString name;  // the catalogue name, "DENVER/INT'L"
    QString icaoId;
    double latitude = 0;
    double longitude = 0;
    QStringList alternates;  // ids of near stations, asked in order when icaoId has no report
};

// A station's altimeter setting at the time of one report.
struct AltimeterReading {
    QDateTime time;
    double hectopascals = 0;
};

/// Reports older than this before the page's time read as missing.
inline constexpr int kMetarMaxAgeSeconds = 90 * 60;

/// The fields of one station line from one METAR report, an object of the Aviation Weather
/// Center's JSON, for a station at latitude and longitude. The report is missing (not
/// available) when it has no usable time or is older than kMetarMaxAgeSeconds at now. earlier,
/// a report of the station at most three hours before this one, gives the pressure's trend
/// letter when the report's own tendency group does not.
HourlyFields metarFields(const QJsonObject &report, double latitude, double longitude,
                         HourlyLayout layout, const QDateTime &now,
                         const std::optional<AltimeterReading> &earlier = std::nullopt);

/// The hourly page of region from the METAR JSON array json: one line per catalogue station
/// of the page's states, from the newest report of its station in stations (matched by state
/// and name), else of the first of its alternates that has one. A report whose own position
/// lies far from the station's (see metarFarAway) is another station's and counts as none; its
/// id is added once to farAway, when given. A station that is not in stations, has no id or no
/// recent report reads as missing; a line with a report ends with its observation stamp (see
/// common/observationstamp.h: when, and by which station), past the columns the client reads.
/// earlier holds, by station id, readings of reports before the
/// ones in json (an older report of the same station within json serves as well). Nothing when
/// json is not a JSON array (an empty reply counts as no reports).
std::optional<QByteArray> metarHourlyPage(const QString &region, const QList<LiveStation> &stations,
                                          const QByteArray &json, const QDateTime &now,
                                          const QHash<QString, AltimeterReading> &earlier = {},
                                          QStringList *farAway = nullptr);

/// The hourly page of region when no observations could be had at now: every station missing,
/// under a heading that says why from failure, the fetch's result (see failureSentence), when
/// given. The gateway serves it as unavailable (see Document::unavailable), so that a simple
/// request gets nothing and the client's rows read as failed, not as stations without reports.
QByteArray metarFailurePage(const QString &region, const QDateTime &now,
                            const std::optional<CacheResult> &failure = std::nullopt);

/// By station id, the altimeter reading of the newest report in json that has one; empty for
/// junk. Kept from one fetch to the next, it gives the trend of the next page.
QHash<QString, AltimeterReading> metarAltimeters(const QByteArray &json);

// What a station's altimeter read at its newest report and at the report before that.
struct AltimeterHistory {
    AltimeterReading newest;
    std::optional<AltimeterReading> before;
};

/// Folds the newest readings of json into history: where a station's report is newer than the
/// one kept, the kept one becomes the one before. A reply that repeats the kept report changes
/// nothing, so fetching more often than stations report keeps the trend.
/// Only stations (ids) are kept, so that a reply cannot grow the history without bound.
void rememberAltimeters(QHash<QString, AltimeterHistory> &history, const QByteArray &json,
                        const QSet<QString> &stations);

/// What of a METAR reply the pages read: json with the fields they do not use left out (and the
/// raw text cut to what is read of it), so that metarHourlyPage, metarFields and the altimeter
/// history make of it what they make of json. Anything but a JSON array comes back as it is.
QByteArray compactMetars(const QByteArray &json);

/// compactMetars keeping only the reports of the station ids in ids.
QByteArray compactMetars(const QByteArray &json, const QSet<QString> &ids);

/// The readings before the newest, by station id, as metarHourlyPage takes them.
QHash<QString, AltimeterReading> earlierAltimeters(const QHash<QString, AltimeterHistory> &history);
