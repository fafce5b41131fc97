// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "common/htmltext.h"
#include "live/alertspage.h"

// Active-alerts replies in the shape the weather service gives them, and the warnings page as
// the client reads it.

inline const QDateTime kNow(QDate(2024, 12, 9), QTime(20, 6), Qt::UTC);

inline QByteArray recorded(const char *name)
{
    QFile f(qEnvironmentVariable("NIMBREL_TEST_DATA") + QStringLiteral("/live/") +
            QLatin1StringView(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    return f.readAll();
}

// An alert's properties as the reply holds them; changes replace or add fields.
inline QJsonObject alert(const QByteArray &changes = "{}")
{
    QJsonObject p = QJsonDocument::fromJson(R"({
        "areaDesc": "Northwest Blue Mountains", "sent": "2024-12-09T10:00:00-08:00",
        "effective": "2024-12-09T10:00:00-08:00", "onset": "2024-12-09T16:00:00-08:00",
        "expires": "2024-12-10T04:00:00-08:00", "ends": "2024-12-10T10:00:00-08:00",
        "status": "Actual", "messageType": "Alert", "category": "Met", "severity": "Severe",
        "certainty": "Likely", "urgency": "Expected", "event": "Winter Storm Warning",
        "senderName": "NWS Pendleton OR",
        "headline": "Winter Storm Warning issued December 9 at 10:00AM PST by NWS Pendleton OR",
        "description": "* WHAT...Heavy snow expected. Total snow accumulations of 8 to 14\ninches.\n\n* WHERE...Northwest Blue Mountains.",
        "instruction": "If you must travel, keep an extra flashlight, food, and water in\nyour vehicle in case of an emergency.",
        "parameters": {"NWSheadline": ["WINTER STORM WARNING IN EFFECT FROM 4 PM THIS AFTERNOON TO 10 AM PST TUESDAY"]}
    })")
                        .object();
    const QJsonObject c = QJsonDocument::fromJson(changes).object();
    for (auto it = c.begin(); it != c.end(); ++it)
        p.insert(it.key(), it.value());
    return p;
}

inline QByteArray reply(const QList<QJsonObject> &alerts)
{
    QJsonArray features;
    for (const QJsonObject &p : alerts)
        features.append(
            QJsonObject{{"type", "Feature"}, {"geometry", QJsonValue()}, {"properties", p}});
    return QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", features}})
        .toJson();
}

// What the client makes of a page.
inline QString shown(const QByteArray &page)
{
    return HtmlToText(EnsureCrLf(QString::fromLatin1(page)));
}

inline bool saysNoWarnings(const QString &text)
{
    return text.contains(QStringLiteral("not currently available"), Qt::CaseInsensitive);
}

inline QByteArray jsonOf(const QJsonObject &o)
{
    return QJsonDocument(o).toJson();
}

// Only LF and TAB of the control characters, in the bytes served.
inline bool onlyLineEndsAndTabs(const QByteArray &page)
{
    for (const char c : page) {
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\n' && u != '\t') || (u >= 0x7F && u < 0xA0))
            return false;
    }
    return true;
}

// What the cache keeps of a reply must make the same page.
inline bool compactMakesTheSamePage(const QByteArray &json, const QDateTime &asOf,
                                    const QDateTime &now)
{
    return alertsPage("OR", compactAlerts(json), asOf, now) == alertsPage("OR", json, asOf, now);
}
