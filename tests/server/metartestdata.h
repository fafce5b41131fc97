// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "live/metarpage.h"

// Reports of the Aviation Weather Center's JSON for the METAR page tests.
namespace metartest {

inline QDateTime utc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

// 1 PM in Boston; the report was made six minutes before.
inline const QDateTime kNoon = utc(2024, 12, 9, 18, 0);
inline const QDateTime kNoonReport = utc(2024, 12, 9, 17, 54);
// 11 PM in Boston.
inline const QDateTime kNight = utc(2024, 12, 10, 4, 0);

inline const LiveStation kBoston{"MA", "BOSTON", "KBOS", 42.3606, -71.0097, {}};
inline const LiveStation kAnchorage{"AK", "ANCHORAGE", "PANC", 61.1744, -149.9964, {}};

// A report as it comes for KBOS, made at the given time, with every field the service gives.
inline QJsonObject bostonReport(const QDateTime &made)
{
    const QByteArray json = R"({
        "icaoId": "KBOS", "receiptTime": "2024-12-09T17:56:41.123Z", "obsTime": 0,
        "reportTime": "2024-12-09T18:00:00.000Z", "temp": 5.6, "dewp": -2.8, "wdir": 270,
        "wspd": 10, "wgst": null, "visib": "10+", "altim": 1017.3, "slp": 1017.2, "qcField": 4,
        "wxString": null, "presTend": null, "maxT": null, "minT": null, "maxT24": null,
        "minT24": null, "precip": null, "pcp3hr": null, "pcp6hr": null, "pcp24hr": null,
        "snow": null, "vertVis": null, "metarType": "METAR",
        "rawOb": "METAR KBOS 091754Z 27010KT 10SM CLR 06/M03 A3004 RMK AO2",
        "mostRecent": 1, "lat": 42.3606, "lon": -71.0097, "elev": 6, "prior": 0,
        "name": "Boston/Logan Intl, MA, US", "clouds": [{"cover": "CLR", "base": null}],
        "fltCat": "VFR"
    })";
    QJsonObject o = QJsonDocument::fromJson(json).object();
    o.insert("obsTime", double(made.toSecsSinceEpoch()));
    return o;
}

inline QJsonObject changed(QJsonObject o, const QByteArray &changes)
{
    const QJsonObject c = QJsonDocument::fromJson(changes).object();
    for (auto it = c.begin(); it != c.end(); ++it)
        o.insert(it.key(), it.value());
    return o;
}

inline QByteArray arrayOf(const QList<QJsonObject> &reports)
{
    QJsonArray a;
    for (const QJsonObject &o : reports)
        a.append(o);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// The compact copy of json makes the same page, the same far-away ids and the same
// altimeter readings as json itself.
inline void checkCompactCopy(const QString &region, const QList<LiveStation> &stations,
                             const QByteArray &json, const QDateTime &now,
                             const QHash<QString, AltimeterReading> &earlier = {})
{
    const QByteArray compact = compactMetars(json);
    QStringList far;
    QStringList compactFar;
    QCOMPARE(metarHourlyPage(region, stations, compact, now, earlier, &compactFar),
             metarHourlyPage(region, stations, json, now, earlier, &far));
    QCOMPARE(compactFar, far);
    const QHash<QString, AltimeterReading> readings = metarAltimeters(json);
    const QHash<QString, AltimeterReading> compactReadings = metarAltimeters(compact);
    QStringList ids = readings.keys();
    QStringList compactIds = compactReadings.keys();
    ids.sort();
    compactIds.sort();
    QCOMPARE(compactIds, ids);
    for (auto it = readings.cbegin(); it != readings.cend(); ++it) {
        QCOMPARE(compactReadings.value(it.key()).time, it.value().time);
        QCOMPARE(compactReadings.value(it.key()).hectopascals, it.value().hectopascals);
    }
}

}  // namespace metartest
