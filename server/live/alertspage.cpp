// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/alertspage.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include "common/htmltext.h"
#include "live/alertchains.h"
#include "live/failurecause.h"
#include "live/pagetext.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

// Builds the warnings pages for a state from an active-alerts reply. alertsPage gets the alerts in
// force and makes either the page that says there are none or one that lists them through
// alertSections, worst first. The client judges a page by a fixed phrase, so a finished list is
// read back with readsAsNoWarnings; if the phrase turns up, the page is built again with stricter
// wording, and if that fails too there is no page. A failed retrieval has its own page, and each
// page ends in warningsDocument.
struct Alert {
    int rank = 0;
    QString text;
};

// Lower ranks come first on the page: "Severe" gives 1, and an unknown or missing severity gives
// 4, after minor.
int severityRank(const QString &severity)
{
    static const char *const order[] = {"extreme", "severe", "moderate", "minor"};
    for (int i = 0; i < 4; ++i)
        if (severity.trimmed().compare(QLatin1StringView(order[i]), Qt::CaseInsensitive) == 0)
            return i;
    return 4;
}

// Tied to the wording of noAlertsPage: readsAsNoWarnings looks for this text, so the two must
// change together.
const QLatin1StringView kNoWarnings("not currently available");

// The client takes the words "not currently available" anywhere in the page for "no warnings",
// so an alert must not say them in its own text. Plain rewording comes first; if a page still
// reads that way, the strict one takes the word "available" out of every alert text.
enum class Rewording { Plain, Strict };

// Upstream words for the page, as the client will read them.
QString alertWords(const QString &upstream, Rewording rewording)
{
    // The replacement follows pageText, so the phrase is looked for in the converted words and not
    // in the raw upstream ones. "Power not currently available" becomes "Power not available at
    // present", and under Strict "Power not obtainable at present".
    QString out = pageText(upstream).trimmed();
    out.replace(kNoWarnings, QStringLiteral("not available at present"), Qt::CaseInsensitive);
    if (rewording == Rewording::Strict)
        out.replace(QStringLiteral("available"), QStringLiteral("obtainable"), Qt::CaseInsensitive);
    return out;
}

QString expiryText(const QString &stateCode, const QJsonObject &p)
{
    const QDateTime until = alertUntil(p);
    if (until.isValid())
        return QStringLiteral("Until ") + stateClockText(stateCode, until, true);
    return QStringLiteral("Until further notice");
}

// The alert under a rule: its event, the lines that say who, where and until when, then the
// description and the instructions in paragraphs. Line ends are the line breaks, as the client
// keeps them.
QString alertText(const QString &stateCode, const QJsonObject &p, Rewording rewording)
{
    // A field that is missing or not a string gives empty text, and its line or paragraph is then
    // left out.
    const auto textOf = [&](const char *key) {
        return alertWords(p.value(QLatin1StringView(key)).toString(), rewording);
    };
    // Upper case first: a letter such as y with diaeresis only becomes a plain one then.
    QString event = alertWords(p.value(QLatin1StringView("event")).toString().toUpper(), rewording);
    // An alert is accepted with a headline alone, so the event can be empty here.
    if (event.isEmpty())
        event = QStringLiteral("ALERT");
    QStringList lines{QStringLiteral("...") + event + QStringLiteral("...")};
    // Each step gives an empty value when its key is absent, so an alert without these parameters
    // simply adds no lines.
    const QJsonArray nwsHeadline = p.value(QLatin1StringView("parameters"))
                                       .toObject()
                                       .value(QLatin1StringView("NWSheadline"))
                                       .toArray();
    for (const QJsonValue &h : nwsHeadline) {
        const QString headline = alertWords(h.toString(), rewording);
        if (!headline.isEmpty())
            lines << QStringLiteral("...") + headline + QStringLiteral("...");
    }
    const QString headline = textOf("headline");
    if (!headline.isEmpty())
        lines << headline;
    const QString sender = textOf("senderName");
    if (!sender.isEmpty())
        lines << QStringLiteral("Issued by ") + sender;
    const QString areas = textOf("areaDesc");
    if (!areas.isEmpty())
        lines << QStringLiteral("For ") + areas;
    const QString severity = textOf("severity");
    if (!severity.isEmpty())
        lines << QStringLiteral("Severity: ") + severity;
    // This line is added for each alert, even one that gives no end.
    lines << expiryText(stateCode, p);
    QString out = QStringLiteral("<HR><P>") + wrapped(lines.join(u'\n'));
    const QString description = textOf("description");
    if (!description.isEmpty())
        out += QStringLiteral("<P>") + wrapped(description);
    const QString instruction = textOf("instruction");
    if (!instruction.isEmpty())
        out += QStringLiteral("<P>What to do:\n") + wrapped(instruction);
    return out + u'\n';
}

QByteArray noAlertsPage(const QString &stateCode, const QDateTime &asOf)
{
    const QString name = stateDisplayName(stateCode);
    // The sentence with the phrase the client looks for is joined without wrapped, so the phrase
    // stays whole on its line.
    const QString body =
        QStringLiteral("<P>Warnings for ") + name +
        QStringLiteral(" are not currently available.\n<P>") +
        wrapped(QStringLiteral("The National Weather Service reports no watches, warnings or "
                               "advisories in force as of ") +
                stateClockText(stateCode, asOf, true) + u'.') +
        u'\n';
    return warningsDocument(name, body);
}

QByteArray alertsInForcePage(const QString &stateCode, const QList<QJsonObject> &inForce,
                             const QDateTime &asOf, Rewording rewording)
{
    const QString name = stateDisplayName(stateCode);
    // The count and the sections come from the same list, so the number matches the alerts below
    // it.
    const QString body = QStringLiteral("<PRE>\nWATCHES, WARNINGS AND ADVISORIES IN FORCE: ") +
                         QString::number(inForce.size()) +
                         QStringLiteral("\nFROM THE NATIONAL WEATHER SERVICE AS OF ") +
                         stateClockText(stateCode, asOf, true) + QStringLiteral("\n</PRE>\n") +
                         alertSections(stateCode, inForce, rewording == Rewording::Strict);
    return warningsDocument(name, body);
}

}  // namespace

// Tests the text after conversion from HTML, because markup inside the phrase could hide it from a
// search of the raw page.
bool readsAsNoWarnings(const QByteArray &page)
{
    return HtmlToText(EnsureCrLf(QString::fromLatin1(page)))
        .contains(kNoWarnings, Qt::CaseInsensitive);
}

// Gives code outside this file the same rewording through a plain flag, as Rewording is private to
// it.
QString alertPageWords(const QString &upstream, bool strict)
{
    return alertWords(upstream, strict ? Rewording::Strict : Rewording::Plain);
}

QString alertSections(const QString &stateCode, const QList<QJsonObject> &inForce, bool strict)
{
    const Rewording rewording = strict ? Rewording::Strict : Rewording::Plain;
    QList<Alert> alerts;
    for (const QJsonObject &p : inForce)
        alerts << Alert{severityRank(p.value(QLatin1StringView("severity")).toString()),
                        alertText(stateCode, p, rewording)};
    // The sort must be stable so that alerts of equal rank keep the reply's order: ranks 2, 1, 2
    // become 1, 2, 2 with the two moderate ones as they came.
    std::stable_sort(alerts.begin(), alerts.end(),
                     [](const Alert &a, const Alert &b) { return a.rank < b.rank; });
    QString out;
    for (const Alert &a : alerts)
        out += a.text;
    return out;
}

QByteArray warningsDocument(const QString &name, const QString &body)
{
    return htmlDocument(QStringLiteral("Warnings for ") + name, body);
}

std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &now)
{
    // One time serves both as the date of the reply and as the moment at which the alerts are
    // judged.
    return alertsPage(stateCode, json, now, now);
}

// asOf is the time printed on the page, while now decides what is in force. A reply from 18:00
// read at 19:00 still says 18:00, but an alert that ended at 18:30 is gone.
std::optional<QByteArray> alertsPage(const QString &stateCode, const QByteArray &json,
                                     const QDateTime &asOf, const QDateTime &now)
{
    const std::optional<QList<QJsonObject>> inForce = alertsInForce(json, now);
    // An unreadable reply must not pass for an empty one, which would produce the page that says
    // no warnings are in force.
    if (!inForce)
        return std::nullopt;
    if (inForce->isEmpty())
        return noAlertsPage(stateCode, asOf);
    // Plain is tried first to stay closer to the upstream words. The whole page is tested, since
    // the phrase could also form across the pieces it is joined from.
    for (const Rewording rewording : {Rewording::Plain, Rewording::Strict}) {
        const QByteArray page = alertsInForcePage(stateCode, *inForce, asOf, rewording);
        if (!readsAsNoWarnings(page))
            return page;
    }
    // Never served: the client would clear its mark while a warning is in force.
    return std::nullopt;
}

// States the failure and warns that alerts may be in force, so that a reader does not take a
// failed retrieval for an all-clear.
QByteArray alertsFailurePage(const QString &stateCode, const QDateTime &now,
                             const CacheResult &failure)
{
    const QString name = stateDisplayName(stateCode);
    // The longest state name keeps the sentence on one line.
    const QString body = QStringLiteral("<P>The warnings for ") + name +
                         QStringLiteral(" could not be retrieved.\n<P>") +
                         wrapped(failureSentence(QStringLiteral("the National Weather Service"),
                                                 stateClockText(stateCode, now, true), failure) +
                                 QStringLiteral(" Warnings may be in force: try again later.")) +
                         u'\n';
    return warningsDocument(name, body);
}
