// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/alertspage.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include "live/pagetext.h"
#include "reportpages.h"

namespace {

struct Alert {
    int rank = 0;
    QString text;
};

int severityRank(const QString &severity)
{
    static const char *const order[] = {"extreme", "severe", "moderate", "minor"};
    for (int i = 0; i < 4; ++i)
        if (severity.compare(QLatin1StringView(order[i]), Qt::CaseInsensitive) == 0)
            return i;
    return 4;
}

// Upstream words for the page. The client takes the words "not currently available" anywhere
// in the page for "no warnings", so an alert must not say them in its own text.
QString alertWords(const QString &upstream)
{
    QString out = pageText(upstream.trimmed());
    out.replace(QStringLiteral("not currently available"),
                QStringLiteral("not available at present"), Qt::CaseInsensitive);
    return out;
}

QString textOf(const QJsonObject &o, const char *key)
{
    return alertWords(o.value(QLatin1StringView(key)).toString());
}

QString expiryText(const QString &stateCode, const QJsonObject &p)
{
    for (const char *key : {"ends", "expires"}) {
        const QDateTime t =
            QDateTime::fromString(p.value(QLatin1StringView(key)).toString(), Qt::ISODate);
        if (t.isValid())
            return QStringLiteral("Until ") + stateClockText(stateCode, t, true);
    }
    return QStringLiteral("Until further notice");
}

// The alert under a rule: its event, the lines that say who, where and until when, then the
// description and the instructions in paragraphs. Line ends are the line breaks, as the client
// keeps them.
QString alertText(const QString &stateCode, const QJsonObject &p)
{
    QString event = textOf(p, "event");
    if (event.isEmpty())
        event = QStringLiteral("Alert");
    QStringList lines{QStringLiteral("...") + event.toUpper() + QStringLiteral("...")};
    const QJsonArray nwsHeadline = p.value(QLatin1StringView("parameters"))
                                       .toObject()
                                       .value(QLatin1StringView("NWSheadline"))
                                       .toArray();
    for (const QJsonValue &h : nwsHeadline)
        if (!h.toString().trimmed().isEmpty())
            lines << QStringLiteral("...") + alertWords(h.toString()) + QStringLiteral("...");
    const QString headline = textOf(p, "headline");
    if (!headline.isEmpty())
        lines << headline;
    const QString sender = textOf(p, "senderName");
    if (!sender.isEmpty())
        lines << QStringLiteral("Issued by ") + sender;
    const QString areas = textOf(p, "areaDesc");
    if (!areas.isEmpty())
        lines << QStringLiteral("For ") + areas;
    const QString severity = textOf(p, "severity");
    if (!severity.isEmpty())
        lines << QStringLiteral("Severity: ") + severity;
    lines << expiryText(stateCode, p);
    QString out = QStringLiteral("<HR><P>") + wrapped(lines.join(u'\n'));
    const QString description = textOf(p, "description");
    if (!description.isEmpty())
        out += QStringLiteral("<P>") + wrapped(description);
    const QString instruction = textOf(p, "instruction");
    if (!instruction.isEmpty())
        out += QStringLiteral("<P>What to do:\n") + wrapped(instruction);
    return out + u'\n';
}

QString frameHeading(const QString &name)
{
    return QStringLiteral("<H2>Warnings for ") + name + QStringLiteral("</H2>\n");
}

}  // namespace

std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &now)
{
    return alertsPage(stateCode, json, now, now);
}

QByteArray compactAlerts(const QByteArray &json)
{
    return json;
}

std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &asOf, const QDateTime &now)
{
    Q_UNUSED(now);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue features = doc.object().value(QLatin1StringView("features"));
    if (!features.isArray())
        return std::nullopt;
    QList<Alert> alerts;
    for (const QJsonValue &f : features.toArray()) {
        // A feature that cannot be read might be a warning in force: the reply is not trusted.
        const QJsonValue properties = f.toObject().value(QLatin1StringView("properties"));
        if (!properties.isObject())
            return std::nullopt;
        const QJsonObject p = properties.toObject();
        if (p.value(QLatin1StringView("status"))
                    .toString()
                    .compare(QLatin1StringView("Actual"), Qt::CaseInsensitive) != 0 ||
            p.value(QLatin1StringView("messageType"))
                    .toString()
                    .compare(QLatin1StringView("Cancel"), Qt::CaseInsensitive) == 0)
            continue;
        alerts << Alert{severityRank(p.value(QLatin1StringView("severity")).toString()),
                        alertText(stateCode, p)};
    }
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const Alert &a, const Alert &b) { return a.rank < b.rank; });

    const QString name = stateDisplayName(stateCode);
    const QString asOfText = stateClockText(stateCode, asOf, true);
    QString body = frameHeading(name);
    if (alerts.isEmpty()) {
        body += QStringLiteral("<P>Warnings for ") + name +
                QStringLiteral(" are not currently available.\n<P>") +
                wrapped(QStringLiteral("The National Weather Service reports no watches, warnings "
                                       "or advisories in force as of ") +
                        asOfText + u'.') +
                u'\n';
    } else {
        body += QStringLiteral("<PRE>\nWATCHES, WARNINGS AND ADVISORIES IN FORCE: ") +
                QString::number(alerts.size()) +
                QStringLiteral("\nFROM THE NATIONAL WEATHER SERVICE AS OF ") + asOfText +
                QStringLiteral("\n</PRE>\n");
        for (const Alert &a : alerts)
            body += a.text;
    }
    return htmlDocument(name + QStringLiteral(" Warnings"), body);
}

QByteArray alertsFailurePage(const QString &stateCode, const QDateTime &now)
{
    const QString name = stateDisplayName(stateCode);
    // The longest state name keeps the sentence on one line.
    const QString body =
        frameHeading(name) + QStringLiteral("<P>The warnings for ") + name +
        QStringLiteral(" could not be retrieved.\n<P>") +
        wrapped(QStringLiteral("The National Weather Service was asked at ") +
                stateClockText(stateCode, now, true) +
                QStringLiteral(" but gave no usable answer. Warnings may be in force: try again "
                               "later.")) +
        u'\n';
    return htmlDocument(name + QStringLiteral(" Warnings"), body);
}
