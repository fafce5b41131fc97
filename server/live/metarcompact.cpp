// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include "live/metarpage.h"
#include "live/metarreport.h"
#include "live/metarwords.h"

namespace {

bool given(const QJsonValue &v)
{
    return !v.isNull() && !v.isUndefined();
}

// What the page, the fields and the altimeter history read of one report, the values as they
// came: a null or a missing field reads alike, so neither is kept.
QJsonObject compactReport(const QJsonObject &report)
{
    QJsonObject out;
    for (const char *key : {"icaoId", "obsTime", "temp", "dewp", "wdir", "wspd", "wgst", "altim",
                            "wxString", "cover", "lat", "lon"}) {
        const QJsonValue v = report.value(QLatin1StringView(key));
        if (given(v))
            out.insert(QLatin1StringView(key), v);
    }
    if (metarReportTime(out) != metarReportTime(report))
        out.insert(QLatin1StringView("reportTime"), report.value(QLatin1StringView("reportTime")));
    QJsonArray clouds;
    for (const QJsonValue &layer : report.value(QLatin1StringView("clouds")).toArray()) {
        const QJsonValue cover = layer.toObject().value(QLatin1StringView("cover"));
        if (cover.isString() && !cover.toString().isEmpty())
            clouds.append(QJsonObject{{QLatin1StringView("cover"), cover}});
    }
    if (!clouds.isEmpty())
        out.insert(QLatin1StringView("clouds"), clouds);
    // The raw text serves the sky only where the clouds say nothing, and else only for its
    // pressure tendency.
    const QString rawOb = report.value(QLatin1StringView("rawOb")).toString();
    if (metarCloudOktas(out) < 0 && metarRawSkyOktas(rawOb) >= 0) {
        out.insert(QLatin1StringView("rawOb"), rawOb);
    } else if (const QString group = metarTendencyGroup(rawOb); !group.isEmpty()) {
        out.insert(QLatin1StringView("rawOb"), QStringLiteral(" RMK ") + group);
    }
    return out;
}

QByteArray compacted(const QByteArray &json, const QSet<QString> *wanted)
{
    if (json.trimmed().isEmpty())
        return json;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return json;  // left for the page to refuse
    QJsonArray out;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject report = v.toObject();
        const QString id = report.value(QLatin1StringView("icaoId")).toString().trimmed().toUpper();
        if (id.isEmpty() || !metarReportTime(report) || (wanted && !wanted->contains(id)))
            continue;
        out.append(compactReport(report));
    }
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

}  // namespace

QByteArray compactMetars(const QByteArray &json)
{
    return compacted(json, nullptr);
}

QByteArray compactMetars(const QByteArray &json, const QSet<QString> &ids)
{
    QSet<QString> wanted;
    for (const QString &id : ids)
        wanted.insert(id.trimmed().toUpper());
    return compacted(json, &wanted);
}
