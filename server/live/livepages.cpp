// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/livepages.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "live/alertchains.h"
#include "live/alertspage.h"
#include "live/failurecause.h"
#include "live/forecastgathering.h"
#include "live/metarpage.h"
#include "live/placewarnings.h"
#include "live/stationtable.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

using Outcome = CacheResult::Outcome;

// How long a warnings copy that had nothing in force is served while the upstream fails.
constexpr qint64 kAllClearKeptSeconds = 15 * 60;
// How far a copy's time may lie ahead of a request's before it is taken for a clock gone back:
// a fetch that a request waited for ends after the request's time.
constexpr qint64 kFutureSlackSeconds = 60;

// Rounds down, and takes a negative age as zero. 59 seconds give "0 minutes", 60 give "1 minute",
// 7199 give "119 minutes" and 7200 give "2 hours".
QString ageText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    const auto count = [](qint64 n, const char *unit) {
        return QString::number(n) + u' ' + QLatin1String(unit) + (n == 1 ? "" : "s");
    };
    // A larger unit starts only at two of it, so "1 hour" and "1 day" do not occur: 47 hours 59
    // minutes is "47 hours", and a minute later it is "2 days".
    if (minutes < 120)
        return count(minutes, "minute");
    if (minutes < 48 * 60)
        return count(minutes / 60, "hour");
    return count(minutes / (24 * 60), "day");
}

// The results of the fetches that one hourly page needs, gathered until the last is in.
struct Gathered {
    // One slot per batch, in the order of the batches and not of the answers.
    QList<CacheResult> results;
    int pending = 0;

    bool anyStale() const
    {
        return std::any_of(results.cbegin(), results.cend(),
                           [](const CacheResult &r) { return r.outcome == Outcome::Stale; });
    }
    // The oldest copy among the stale ones.
    QDateTime oldestStale() const
    {
        // Stays invalid when no result is stale, so callers ask anyStale first.
        QDateTime oldest;
        for (const CacheResult &r : results)
            if (r.outcome == Outcome::Stale && (!oldest.isValid() || r.fetched < oldest))
                oldest = r.fetched;
        return oldest;
    }
};

bool isJsonArray(const QByteArray &body)
{
    // An empty array passes: it is a proper answer that holds no reports.
    QJsonParseError error;
    return QJsonDocument::fromJson(body, &error).isArray() &&
           error.error == QJsonParseError::NoError;
}

// The METAR arrays of the batches as one.
QByteArray mergedReports(const QList<CacheResult> &results)
{
    // A batch without a copy adds nothing, so its stations are merely without reports on the page.
    // Reports are joined in batch order, and duplicates are not removed.
    QJsonArray all;
    for (const CacheResult &r : results)
        if (r.hasCopy())
            for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array())
                all.append(v);
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

// Collects the station ids of the region, fetches their reports in batches and makes the page when
// the last batch is in. done is called at once for an unknown region or when there is nothing to
// fetch, and otherwise from the callback that brings pending to zero.
void hourly(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live, const QString &region,
            const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done)
{
    if (!hourlyRegions().contains(region)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    QList<LiveStation> stations;
    QStringList ids;
    // Holds the same ids as the list, for quick lookup: the list keeps the order for the batches,
    // and the set keeps an id shared by several stations from being asked for twice. The set also
    // tells later which reports belong to this page.
    QSet<QString> table;
    const auto ask = [&ids, &table](const QString &id) {
        if (!id.isEmpty() && !table.contains(id)) {
            ids << id;
            table.insert(id);
        }
    };
    for (const QString &code : hourlyStates(region))
        for (const StationEntry &e : StationTable::builtIn().entries(code)) {
            stations << LiveStation{code, e.name, e.icao, e.latitude, e.longitude, e.alternates};
            ask(e.icao);
            for (const QString &alternate : e.alternates)
                ask(alternate);
        }
    const QList<QStringList> batches = LiveDocuments::metarBatches(ids);
    if (batches.isEmpty()) {
        done(*metarHourlyPage(region, stations, "[]", now));
        return;
    }
    // Shared by the callbacks, which may run after this function has returned.
    auto gathered = std::make_shared<Gathered>();
    gathered->results.resize(batches.size());
    // Set in full before the first fetch starts. Counted up inside the loop instead, an early
    // answer could bring it to zero while batches were still to be asked for.
    gathered->pending = int(batches.size());
    // The callbacks capture by copy, and a captured reference would copy the object itself. The
    // pointer avoids that, but live has to outlive the callbacks.
    LiveDocuments *source = &live;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        // A single batch has the key "hourly/" and the region; of three batches, the keys end in
        // "/1", "/2" and "/3".
        const QString key = QStringLiteral("hourly/") + region +
                            (batches.size() > 1 ? u'/' + QString::number(i + 1) : QString());
        FetchSpec spec = live.metars(key, batches.at(i));
        // An object (a problem report) is no set of reports: the last good copy stays.
        spec.usable = kept->checked(key, isJsonArray);
        live.cache().get(spec, context, [=](const CacheResult &result) {
            // Each callback writes only its own slot, so the answers may come in any order. A copy
            // dated too far ahead counts as none from here on.
            gathered->results[i] = LivePages::notFromFuture(result, now);
            if (--gathered->pending > 0)
                return;
            // One copy among the batches is enough for a page; the failure page is for when every
            // batch came back without one.
            const bool anyCopy = std::any_of(gathered->results.cbegin(), gathered->results.cend(),
                                             [](const CacheResult &r) { return r.hasCopy(); });
            // Not a page of stations without reports, which the client would show as such.
            if (!anyCopy) {
                done(LivePage(metarFailurePage(region, now, tellingFailure(gathered->results)),
                              LivePage::Kind::Unavailable));
                return;
            }
            // Names the finished page, without the batch number that the cache keys may carry.
            const QString name = QStringLiteral("hourly/") + region;
            std::optional<QByteArray> page = kept->madeBefore(name, gathered->results);
            if (!page) {
                const QByteArray json = mergedReports(gathered->results);
                QHash<QString, AltimeterHistory> &pressures = kept->pressures(region);
                // The new readings go into the history before earlierAltimeters reads it for the
                // page. pressures refers into kept, so the history carries over to the region's
                // next page.
                rememberAltimeters(pressures, json, table);
                // A stale copy shows what it showed when it was fetched.
                const QDateTime at = gathered->anyStale() ? gathered->oldestStale() : now;
                QStringList farAway;
                page = metarHourlyPage(region, stations, json, at, earlierAltimeters(pressures),
                                       &farAway);
                // table is tested first, so that firstFarAway is asked only about stations this
                // page requested.
                for (const QString &id : farAway)
                    if (table.contains(id) && kept->firstFarAway(id))
                        source->log(QStringLiteral("the observation of %1 places it far from "
                                                   "where the station table has it: not shown")
                                        .arg(id));
                if (!page) {
                    // Copies exist but no page could be made of them. The first result is borrowed
                    // and given status 200 and its own error text, so that the failure page speaks
                    // of an unusable answer and not of a failed fetch.
                    CacheResult unusable = gathered->results.constFirst();
                    unusable.status = 200;
                    unusable.error = QStringLiteral("the answer is not usable");
                    done(LivePage(metarFailurePage(region, now, unusable),
                                  LivePage::Kind::Unavailable));
                    return;
                }
                // Kept without the age line, which changes with the time of the request and is
                // added below each time a stale page is given.
                kept->remember(name, gathered->results, {}, *page);
            }
            done(gathered->anyStale()
                     ? LivePages::withLine(*page,
                                           LivePages::ageLine(region, gathered->oldestStale(), now))
                     : *page);
        });
    }
}

void warnings(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live, const QString &stateCode,
              const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done)
{
    if (!warningRegions().contains(stateCode)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    // Only one fetch is needed here, so there is nothing to gather: its callback makes the page
    // and answers.
    FetchSpec spec = live.alerts(stateCode);
    // A reply that is no list of alerts could hide one in force: the last good copy stays.
    spec.usable = kept->checked(spec.key, [stateCode](const QByteArray &body) {
        // The clock is read when the check runs, as the cache may run it at another time than that
        // of the request. The page is made only as a trial and thrown away; what counts is whether
        // one can be made.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        return alertsKeepPlaces(body) && alertsPage(stateCode, body, now, now).has_value();
    });
    live.cache().get(spec, context, [=](const CacheResult &got) {
        const CacheResult result = LivePages::notFromFuture(got, now);
        const bool stale = result.outcome == Outcome::Stale;
        const QString name = QStringLiteral("warnings/") + stateCode;
        // Alerts end as time passes, so the page is made again each minute.
        const QString minute = QString::number(now.toSecsSinceEpoch() / 60);
        std::optional<QByteArray> page = kept->madeBefore(name, {result}, minute);
        if (!page && result.hasCopy()) {
            // A stale copy is passed with the time it was fetched, but now still goes in as the
            // last argument, so the page is told both times.
            page = alertsPage(stateCode, result.body, stale ? result.fetched : now, now);
            if (page)
                kept->remember(name, {result}, minute, *page);
        }
        // A copy that said nothing was in force says nothing of now once it is older than a few
        // rounds of fetching: the client would take it for "no warnings" and clear its mark.
        const bool staleAllClear = page && stale &&
                                   result.fetched.secsTo(now) > kAllClearKeptSeconds &&
                                   page->contains("not currently available");
        // With the limit at 900 seconds, an all-clear fetched 900 seconds ago is still shown with
        // its age line, and at 901 the failure page takes its place. A page that lists alerts has
        // no such limit. The test looks for words in the page, so it depends on how alertsPage
        // phrases an empty list.
        if (!page || staleAllClear)
            done(LivePage(alertsFailurePage(stateCode, now, result), LivePage::Kind::Unavailable));
        else if (stale)
            done(LivePages::withLine(*page, LivePages::ageLine(stateCode, result.fetched, now)));
        else
            done(*page);
    });
}

}  // namespace

// Every maker captures the same kept object, so it lives while live holds at least one of them, or
// the caller holds the returned pointer. The caller can only read it.
std::shared_ptr<const KeptPages> LivePages::install(LiveDocuments &live)
{
    auto kept = std::make_shared<KeptPages>();
    // Fits a maker that takes the kept state first to the signature setPage expects. The makers
    // share the order of their arguments, so one adapter serves all three.
    const auto with = [kept](auto maker) {
        return [kept, maker](LiveDocuments &l, const QString &state, const QDateTime &now,
                             QObject *context, LiveDocuments::PageDone done) {
            maker(kept, l, state, now, context, done);
        };
    };
    live.setPage(QStringLiteral("hourly.html"), with(hourly));
    live.setPage(QStringLiteral("state.html"), with(ForecastGathering::make));
    live.setPage(QStringLiteral("allwarnings.html"), with(warnings));
    // Place pages take a city as well, which the adapter above has no room for, so this one is
    // written out.
    live.setPlacePage([kept](LiveDocuments &l, const QString &state, const QString &city,
                             const QDateTime &now, QObject *context, LiveDocuments::PageDone done) {
        PlaceWarnings::make(kept, l, state, city, now, context, done);
    });
    return kept;
}

QString LivePages::ageLine(const QString &stateCode, const QDateTime &fetched, const QDateTime &now)
{
    // fetched has to be valid and, as ageText takes negative ages as zero, a copy dated slightly
    // ahead reads "0 minutes".
    return QStringLiteral("This copy is ") + ageText(fetched.secsTo(now)) +
           QStringLiteral(" old, fetched at ") + stateClockText(stateCode, fetched, true) +
           QStringLiteral(": the weather service could not be reached since.");
}

QString LivePages::updatingLine(const QString &stateCode, const QDateTime &fetched,
                                const QDateTime &now)
{
    // "up to" because fetched is the time of the oldest copy shown; other places may have newer
    // ones.
    return QStringLiteral("Some places are shown from a copy up to ") +
           ageText(fetched.secsTo(now)) + QStringLiteral(" old, fetched at ") +
           stateClockText(stateCode, fetched, true) +
           QStringLiteral(", while their forecasts are being fetched again.");
}

QString LivePages::noForecastLine(const QString &stateCode, const QDateTime &fetched,
                                  const QDateTime &now)
{
    // Differs from updatingLine in the reason alone, so a change to the wording of the age belongs
    // in both.
    return QStringLiteral("Some places are shown from a copy up to ") +
           ageText(fetched.secsTo(now)) + QStringLiteral(" old, fetched at ") +
           stateClockText(stateCode, fetched, true) +
           QStringLiteral(", as the weather service has no current forecast for them.");
}

CacheResult LivePages::notFromFuture(const CacheResult &result, const QDateTime &now)
{
    // A copy fetched for this request passes whatever its time, and so does any copy when now is
    // invalid and gives nothing to compare with. For a request at 12:00:00, a kept copy dated
    // 12:01:00 passes and one dated 12:01:01 does not.
    if (!result.hasCopy() || result.outcome == Outcome::Fetched || !now.isValid() ||
        result.fetched <= now.addSecs(kFutureSlackSeconds))
        return result;
    CacheResult none;
    // The callers then treat it like a failed fetch, with this text as the cause.
    none.error = QStringLiteral("the copy is dated after now");
    return none;
}

QByteArray LivePages::withLine(const QByteArray &page, const QString &line)
{
    // The page is bytes, so the line is turned into Latin-1 before it is joined to it.
    const QByteArray paragraph = "<P>" + line.toLatin1() + '\n';
    // After the heading, or first in the body of a page headed by its title alone.
    for (const QByteArray &heading : {QByteArray("</H2>\n"), QByteArray("<BODY>\n")}) {
        // The line break is part of what is sought, so a heading directly followed by other text
        // does not match. "<BODY>\nabc" becomes "<BODY>\n<P>", the line, a line break and "abc".
        const qsizetype at = page.indexOf(heading);
        if (at >= 0)
            return page.left(at + heading.size()) + paragraph + page.mid(at + heading.size());
    }
    // With neither heading found, the line goes in front of the whole page, so that the age is not
    // lost.
    return paragraph + page;
}
