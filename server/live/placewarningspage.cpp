// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/placewarningspage.h"

#include <QJsonObject>
#include <QList>

#include "live/alertchains.h"
#include "live/alertspage.h"
#include "live/failurecause.h"
#include "live/pagetext.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

// One line of an alert that is listed rather than shown: its headline, else its event.
QString headlineOf(const QJsonObject &feature, bool strict)
{
    // A missing property, or one that is not a string, comes back as empty text. The choice
    // therefore falls from headline to event to the fixed words, and no alert is listed as a blank
    // row.
    const QJsonObject p = feature.value(u"properties").toObject();
    QString line = alertPageWords(p.value(u"headline").toString(), strict);
    if (line.isEmpty())
        line = alertPageWords(p.value(u"event").toString(), strict);
    return line.isEmpty() ? QStringLiteral("An alert") : line;
}

// Alerts keep the order of the list, one paragraph each. The none sentence is used just for an
// empty list; unplacedAlertsPage can pass an empty one because it has already returned when
// nothing is in force.
QString headlines(const QString &heading, const QList<QJsonObject> &features, bool strict,
                  const QString &none)
{
    QString out = QStringLiteral("<H3>") + heading + QStringLiteral("</H3>\n");
    if (features.isEmpty())
        return out + QStringLiteral("<P>") + none + u'\n';
    for (const QJsonObject &f : features)
        out += QStringLiteral("<P>") + wrapped(headlineOf(f, strict)) + u'\n';
    return out;
}

QString elsewhereHeading(const QString &stateCode)
{
    return QStringLiteral("Elsewhere in ") + stateDisplayName(stateCode);
}

QString nothingElsewhere(const QString &stateCode)
{
    return QStringLiteral("Nothing else is in force in ") + stateDisplayName(stateCode) + u'.';
}

// alertCovers and headlineOf take whole features while alertSections is given their properties
// alone, so this is applied after the alerts have been split by place.
QList<QJsonObject> propertiesOf(const QList<QJsonObject> &features)
{
    QList<QJsonObject> out;
    for (const QJsonObject &f : features)
        out << f.value(u"properties").toObject();
    return out;
}

// Both page makers end here when no alert applies to the place. Reading as "not currently
// available" is wanted in this case, so there is neither a strict pass nor a readsAsNoWarnings
// test. The time shown is asOf, when the reply was fetched, not when the page is shown.
QByteArray nothingHerePage(const QString &stateCode, const QString &city,
                           const QList<QJsonObject> &elsewhere, const QDateTime &asOf)
{
    const QString body =
        QStringLiteral("<P>Warnings for ") + city +
        QStringLiteral(" are not currently available.\n<P>") +
        wrapped(QStringLiteral("The National Weather Service reports no watches, warnings or "
                               "advisories in force at ") +
                city + QStringLiteral(" as of ") + stateClockText(stateCode, asOf, true) + u'.') +
        u'\n' +
        headlines(elsewhereHeading(stateCode), elsewhere, false,
                  QStringLiteral("Nor anywhere else in ") + stateDisplayName(stateCode) + u'.');
    return warningsDocument(city, body);
}

}  // namespace

std::optional<QByteArray> placeAlertsPage(const QString &stateCode, const QString &city,
                                          const AlertPlace &place, const QByteArray &json,
                                          const QDateTime &asOf, const QDateTime &now)
{
    // An empty optional and an empty list must stay apart: the first means that json could not be
    // used and gives no page, the second that nothing is in force and gives a page saying so.
    const std::optional<QList<QJsonObject>> inForce = alertFeaturesInForce(json, now);
    if (!inForce)
        return std::nullopt;
    QList<QJsonObject> here;
    QList<QJsonObject> elsewhere;
    // Each alert goes to exactly one list and keeps its order. With five in force and two of them
    // covering the place, two are shown in full and three as headlines.
    for (const QJsonObject &f : *inForce)
        (alertCovers(f, place) ? here : elsewhere) << f;
    if (here.isEmpty())
        return nothingHerePage(stateCode, city, elsewhere, asOf);
    // The looser wording is tried first and the strict one only if the finished page would read as
    // no warnings. The test is made on the whole page, since the telling words could come from an
    // alert's text or from a headline elsewhere as well as from the fixed text.
    for (const bool strict : {false, true}) {
        const QString body =
            QStringLiteral("<PRE>\nWATCHES, WARNINGS AND ADVISORIES IN FORCE AT ") +
            alertPageWords(city, strict) + QStringLiteral(": ") + QString::number(here.size()) +
            QStringLiteral("\nFROM THE NATIONAL WEATHER SERVICE AS OF ") +
            stateClockText(stateCode, asOf, true) + QStringLiteral("\n</PRE>\n") +
            alertSections(stateCode, propertiesOf(here), strict) + QStringLiteral("<HR>\n") +
            headlines(elsewhereHeading(stateCode), elsewhere, strict, nothingElsewhere(stateCode));
        const QByteArray page = warningsDocument(city, body);
        if (!readsAsNoWarnings(page))
            return page;
    }
    // Both wordings read as no warnings, so the caller gets no page rather than one that denies
    // the alerts in here.
    return std::nullopt;
}

std::optional<QByteArray> unplacedAlertsPage(const QString &stateCode, const QString &city,
                                             const QString &why, const QByteArray &json,
                                             const QDateTime &asOf, const QDateTime &now)
{
    const std::optional<QList<QJsonObject>> inForce = alertFeaturesInForce(json, now);
    if (!inForce)
        return std::nullopt;
    // Nothing in force in the whole state is nothing in force at any place of it.
    if (inForce->isEmpty())
        return nothingHerePage(stateCode, city, {}, asOf);
    const QString name = stateDisplayName(stateCode);
    // The same two passes as in placeAlertsPage. Strictness reaches the city and the headlines but
    // not why, so a reason that itself reads as no warnings fails both passes and yields no page.
    for (const bool strict : {false, true}) {
        const QString body =
            QStringLiteral("<P>The warnings for ") + alertPageWords(city, strict) +
            QStringLiteral(" could not be told apart from the rest of ") + name +
            QStringLiteral("'s.\n<P>") +
            wrapped(why + QStringLiteral(" Warnings may be in force there: try again later.")) +
            u'\n' +
            headlines(QStringLiteral("In force in ") + name + QStringLiteral(" as of ") +
                          stateClockText(stateCode, asOf, true),
                      *inForce, strict, {});
        const QByteArray page = warningsDocument(city, body);
        if (!readsAsNoWarnings(page))
            return page;
    }
    return std::nullopt;
}

// The city's words are made strict at once, because this page is neither tested with
// readsAsNoWarnings nor built a second time. There is no reply to date it by, so the time given is
// now.
QByteArray placeAlertsFailurePage(const QString &stateCode, const QString &city,
                                  const QDateTime &now, const CacheResult &failure)
{
    const QString body = QStringLiteral("<P>The warnings for ") + alertPageWords(city, true) +
                         QStringLiteral(" could not be retrieved.\n<P>") +
                         wrapped(failureSentence(QStringLiteral("the National Weather Service"),
                                                 stateClockText(stateCode, now, true), failure) +
                                 QStringLiteral(" Warnings may be in force: try again later.")) +
                         u'\n';
    return warningsDocument(city, body);
}
