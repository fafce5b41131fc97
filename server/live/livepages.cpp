// SPDX-License-Identifier: GPL-3.0-or-later
#include "livepages.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include "alertspage.h"
#include "forecastpage.h"
#include "metarpage.h"
#include "reportpages.h"
#include "stationtable.h"

namespace {

using Outcome = CacheResult::Outcome;

// How long a warnings copy that had nothing in force is served while the upstream fails.
constexpr qint64 kAllClearKeptSeconds = 15 * 60;

// A page as made from copies fetched at these times (ms since the epoch).
struct MadePage {
    QList<qint64> copies;
    QByteArray page;
};

// What the makers keep from one request to the next.
struct Kept {
    // By hourly region, what its stations' altimeters read at their last reports.
    QHash<QString, QHash<QString, AltimeterHistory>> pressures;
    // By page, the last one made from fresh copies: while they stay the same, so does the page,
    // and a warm cycle costs no more than one of the sample server.
    QHash<QString, MadePage> made;
    // By cache key, the last copy found usable: the cache asks about its copy on every request,
    // and reading a reply through is what a warm request would spend most of its time on.
    QHash<QString, QByteArray> usable;
    // By point key, its last reply and the forecast address read from it.
    QHash<QString, std::pair<QByteArray, QString>> forecastUrls;
    // By point key, the pages waiting for a place that is being fetched through to its
    // forecast: one fetch through a place however many clients ask meanwhile, and a client that
    // has gone leaves no more than its expired entry, dropped with the next.
    struct Through {
        std::weak_ptr<void> page;
        std::function<void(const CacheResult &)> done;
    };
    QHash<QString, QList<Through>> throughs;

    // check, remembering the copy of key that passed it.
    std::function<bool(const QByteArray &body)> checked(
        const QString &key, std::function<bool(const QByteArray &)> check)
    {
        return [this, key, check](const QByteArray &body) {
            if (const auto it = usable.constFind(key); it != usable.cend() && *it == body)
                return true;
            if (!check(body))
                return false;
            usable.insert(key, body);
            return true;
        };
    }
    std::optional<QString> forecastUrl(const QString &key, const QByteArray &body)
    {
        if (const auto it = forecastUrls.constFind(key);
            it != forecastUrls.cend() && it->first == body)
            return it->second;
        const std::optional<QString> url = pointForecastUrl(body);
        if (url)
            forecastUrls.insert(key, {body, *url});
        return url;
    }

    // The page made from results before, if they are the same fresh copies.
    std::optional<QByteArray> madeBefore(const QString &page, const QList<CacheResult> &results)
    {
        const std::optional<QList<qint64>> copies = freshCopies(results);
        const auto it = made.constFind(page);
        if (!copies || it == made.cend() || it->copies != *copies)
            return std::nullopt;
        return it->page;
    }
    void remember(const QString &page, const QList<CacheResult> &results, const QByteArray &bytes)
    {
        if (const std::optional<QList<qint64>> copies = freshCopies(results))
            made.insert(page, MadePage{*copies, bytes});
        else
            made.remove(page);
    }
    static std::optional<QList<qint64>> freshCopies(const QList<CacheResult> &results)
    {
        QList<qint64> out;
        for (const CacheResult &r : results) {
            if (r.outcome != Outcome::Fresh && r.outcome != Outcome::Fetched)
                return std::nullopt;
            out << r.fetched.toMSecsSinceEpoch();
        }
        return out;
    }
};

QString ageText(qint64 seconds)
{
    const qint64 minutes = std::max<qint64>(seconds, 0) / 60;
    const auto count = [](qint64 n, const char *unit) {
        return QString::number(n) + u' ' + QLatin1String(unit) + (n == 1 ? "" : "s");
    };
    if (minutes < 120)
        return count(minutes, "minute");
    if (minutes < 48 * 60)
        return count(minutes / 60, "hour");
    return count(minutes / (24 * 60), "day");
}

// The results of several fetches that one page needs, gathered until the last is in.
struct Gathered {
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
        QDateTime oldest;
        for (const CacheResult &r : results)
            if (r.outcome == Outcome::Stale && (!oldest.isValid() || r.fetched < oldest))
                oldest = r.fetched;
        return oldest;
    }
};

bool isJsonArray(const QByteArray &body)
{
    QJsonParseError error;
    return QJsonDocument::fromJson(body, &error).isArray() &&
           error.error == QJsonParseError::NoError;
}

// The METAR arrays of the batches as one.
QByteArray mergedReports(const QList<CacheResult> &results)
{
    QJsonArray all;
    for (const CacheResult &r : results)
        if (r.hasCopy())
            for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array())
                all.append(v);
    return QJsonDocument(all).toJson(QJsonDocument::Compact);
}

void hourly(const std::shared_ptr<Kept> &kept, LiveDocuments &live, const QString &region,
            const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done)
{
    if (!hourlyRegions().contains(region)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    QList<LiveStation> stations;
    QStringList ids;
    for (const QString &code : hourlyStates(region))
        for (const StationEntry &e : StationTable::builtIn().entries(code)) {
            stations << LiveStation{code, e.name, e.icao, e.latitude, e.longitude};
            if (e.hasStation() && !ids.contains(e.icao))
                ids << e.icao;
        }
    const QList<QStringList> batches = LiveDocuments::metarBatches(ids);
    if (batches.isEmpty()) {
        done(*metarHourlyPage(region, stations, "[]", now));
        return;
    }
    auto gathered = std::make_shared<Gathered>();
    gathered->results.resize(batches.size());
    gathered->pending = int(batches.size());
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QString key = QStringLiteral("hourly/") + region +
                            (batches.size() > 1 ? u'/' + QString::number(i + 1) : QString());
        FetchSpec spec = live.metars(key, batches.at(i));
        // An object (a problem report) is no set of reports: the last good copy stays.
        spec.usable = kept->checked(key, isJsonArray);
        live.cache().get(spec, context, [=](const CacheResult &result) {
            gathered->results[i] = result;
            if (--gathered->pending > 0)
                return;
            const bool anyCopy = std::any_of(gathered->results.cbegin(), gathered->results.cend(),
                                             [](const CacheResult &r) { return r.hasCopy(); });
            if (!anyCopy) {
                done(metarFailurePage(region, now));
                return;
            }
            const QString name = QStringLiteral("hourly/") + region;
            if (const std::optional<QByteArray> before =
                    kept->madeBefore(name, gathered->results)) {
                done(*before);
                return;
            }
            const QByteArray json = mergedReports(gathered->results);
            QHash<QString, AltimeterHistory> &pressures = kept->pressures[region];
            rememberAltimeters(pressures, json, QSet<QString>(ids.cbegin(), ids.cend()));
            // A stale copy shows what it showed when it was fetched.
            const QDateTime at = gathered->anyStale() ? gathered->oldestStale() : now;
            const std::optional<QByteArray> page =
                metarHourlyPage(region, stations, json, at, earlierAltimeters(pressures));
            if (!page) {
                done(metarFailurePage(region, now));
                return;
            }
            kept->remember(name, gathered->results, *page);
            done(gathered->anyStale()
                     ? LivePages::withLine(*page,
                                           LivePages::ageLine(region, gathered->oldestStale(), now))
                     : *page);
        });
    }
}

// What the cache holds for place's forecast, fresh or not, without asking the upstream.
CacheResult heldForecast(Kept &kept, LiveDocuments &live, const ForecastPlace &place,
                         const QDateTime &now)
{
    const QString pointKey = live.point(place.latitude, place.longitude).key;
    const std::optional<CacheEntry> point = live.cache().entry(pointKey);
    const std::optional<QString> url =
        point ? kept.forecastUrl(pointKey, point->body) : std::nullopt;
    if (!url)
        return {};
    const std::optional<CacheEntry> held = live.cache().entry(live.forecast(QUrl(*url)).key);
    if (!held)
        return {};
    return {held->freshAt(now) ? Outcome::Fresh : Outcome::Stale, held->body, held->fetched,
            QStringLiteral("still being fetched")};
}

void stateForecast(const std::shared_ptr<Kept> &kept, LiveDocuments &live, const QString &region,
                   const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done)
{
    if (!forecastRegions().contains(region)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    QList<ForecastPlace> places;
    for (const QString &code : forecastStates(region))
        places += StationTable::builtIn().forecastPlaces(code);
    if (places.isEmpty()) {
        done(forecastFailurePage(region, now));
        return;
    }
    // A cold page takes two requests a place, held to one a second, which is longer than a
    // client waits. So each place is fetched through to its forecast however long that takes,
    // and the client waits for the page as for one document: what is not in by then is shown
    // from the last copy, or said to be on its way, and is there at the next update.
    // Only the client's wait holds the page's state; the fetches through hold it weakly.
    struct Forecasts : Gathered {
        QList<bool> finished;
        bool answered = false;
        std::function<void()> finish;
    };
    auto gathered = std::make_shared<Forecasts>();
    gathered->results.resize(places.size());
    gathered->finished.fill(false, places.size());
    gathered->pending = int(places.size());
    LiveDocuments *source = &live;
    const std::weak_ptr<Forecasts> weak = gathered;
    gathered->finish = [=] {
        const std::shared_ptr<Forecasts> gathered = weak.lock();
        if (!gathered || std::exchange(gathered->answered, true))
            return;
        QList<PlaceForecast> forecasts;
        for (qsizetype i = 0; i < places.size(); ++i) {
            const bool finished = gathered->finished.at(i);
            if (!finished)
                gathered->results[i] = heldForecast(*kept, *source, places.at(i), now);
            const CacheResult &r = gathered->results.at(i);
            forecasts << PlaceForecast{places.at(i).name,
                                       r.hasCopy() ? std::optional(r.body) : std::nullopt,
                                       !finished && !r.hasCopy()};
        }
        const QString name = QStringLiteral("state/") + region;
        if (const std::optional<QByteArray> before = kept->madeBefore(name, gathered->results)) {
            done(*before);
            return;
        }
        const std::optional<QByteArray> page = forecastPage(region, forecasts, now);
        if (page)
            kept->remember(name, gathered->results, *page);
        // A copy shown while its place is still being fetched is no sign of a failure.
        QDateTime unreached;
        QDateTime updating;
        for (qsizetype i = 0; i < places.size(); ++i) {
            const CacheResult &r = gathered->results.at(i);
            QDateTime &oldest = gathered->finished.at(i) ? unreached : updating;
            if (r.outcome == Outcome::Stale && (!oldest.isValid() || r.fetched < oldest))
                oldest = r.fetched;
        }
        if (!page)
            done(forecastFailurePage(region, now));
        else if (unreached.isValid())
            done(LivePages::withLine(*page, LivePages::ageLine(region, unreached, now)));
        else if (updating.isValid())
            done(LivePages::withLine(*page, LivePages::updatingLine(region, updating, now)));
        else
            done(*page);
    };
    for (qsizetype i = 0; i < places.size(); ++i) {
        const ForecastPlace &place = places.at(i);
        const auto placeDone = [weak, i](const CacheResult &result) {
            const std::shared_ptr<Forecasts> gathered = weak.lock();
            if (!gathered || gathered->answered)
                return;
            gathered->results[i] = result;
            gathered->finished[i] = true;
            if (--gathered->pending == 0)
                gathered->finish();
        };
        FetchSpec pointSpec = live.point(place.latitude, place.longitude);
        pointSpec.usable = kept->checked(pointSpec.key, [](const QByteArray &body) {
            return pointForecastUrl(body).has_value();
        });
        const QString pointKey = pointSpec.key;
        const bool running = kept->throughs.contains(pointKey);
        QList<Kept::Through> &waiting = kept->throughs[pointKey];
        waiting.removeIf([](const Kept::Through &t) { return t.page.expired(); });
        waiting.append({gathered, placeDone});
        if (running)
            continue;
        const auto through = [kept, pointKey](const CacheResult &result) {
            for (const Kept::Through &t : kept->throughs.take(pointKey))
                if (!t.page.expired())
                    t.done(result);
        };
        live.cache().fetch(pointSpec, [=](const CacheResult &point) {
            const std::optional<QString> url =
                point.hasCopy() ? kept->forecastUrl(pointKey, point.body) : std::nullopt;
            if (!url) {
                through(CacheResult{});
                return;
            }
            FetchSpec spec = source->forecast(QUrl(*url));
            const QString name = place.name;
            spec.usable = kept->checked(spec.key, [region, name](const QByteArray &body) {
                return forecastPage(region, {PlaceForecast{name, body}},
                                    QDateTime::currentDateTimeUtc())
                    .has_value();
            });
            source->cache().fetch(spec, through);
        });
    }
    if (gathered->answered)
        return;
    // A timer of the client's own, not QTimer::singleShot, whose timer stays until it fires
    // though its context has gone, and with it the page's state.
    auto *wait = new QTimer(context ? context : &live.cache());
    wait->setSingleShot(true);
    QObject::connect(wait, &QTimer::timeout, wait, [gathered, wait] {
        gathered->finish();
        wait->deleteLater();
    });
    wait->start(live.cache().waitMs());
}

void warnings(const std::shared_ptr<Kept> &kept, LiveDocuments &live, const QString &stateCode,
              const QDateTime &now, QObject *context, const LiveDocuments::PageDone &done)
{
    if (!warningRegions().contains(stateCode)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    FetchSpec spec = live.alerts(stateCode);
    // A reply that is no list of alerts could hide one in force: the last good copy stays.
    spec.usable = kept->checked(spec.key, [stateCode](const QByteArray &body) {
        return alertsPage(stateCode, body, QDateTime::currentDateTimeUtc()).has_value();
    });
    live.cache().get(spec, context, [=](const CacheResult &result) {
        const QString name = QStringLiteral("warnings/") + stateCode;
        if (const std::optional<QByteArray> before = kept->madeBefore(name, {result})) {
            done(*before);
            return;
        }
        const std::optional<QByteArray> page =
            result.hasCopy() ? alertsPage(stateCode, result.body,
                                          result.outcome == Outcome::Stale ? result.fetched : now)
                             : std::nullopt;
        if (page)
            kept->remember(name, {result}, *page);
        // A copy that said nothing was in force says nothing of now once it is older than a few
        // rounds of fetching: the client would take it for "no warnings" and clear its mark.
        const bool staleAllClear = page && result.outcome == Outcome::Stale &&
                                   result.fetched.secsTo(now) > kAllClearKeptSeconds &&
                                   page->contains("not currently available");
        if (!page || staleAllClear)
            done(LivePage(alertsFailurePage(stateCode, now), LivePage::Kind::Unavailable));
        else if (result.outcome == Outcome::Stale)
            done(LivePages::withLine(*page, LivePages::ageLine(stateCode, result.fetched, now)));
        else
            done(*page);
    });
}

}  // namespace

void LivePages::install(LiveDocuments &live)
{
    auto kept = std::make_shared<Kept>();
    const auto with = [kept](auto maker) {
        return [kept, maker](LiveDocuments &l, const QString &state, const QDateTime &now,
                             QObject *context, LiveDocuments::PageDone done) {
            maker(kept, l, state, now, context, done);
        };
    };
    live.setPage(QStringLiteral("hourly.html"), with(hourly));
    live.setPage(QStringLiteral("state.html"), with(stateForecast));
    live.setPage(QStringLiteral("allwarnings.html"), with(warnings));
}

QString LivePages::ageLine(const QString &stateCode, const QDateTime &fetched, const QDateTime &now)
{
    return QStringLiteral("This copy is ") + ageText(fetched.secsTo(now)) +
           QStringLiteral(" old, fetched at ") + stateClockText(stateCode, fetched, true) +
           QStringLiteral(": the weather service could not be reached since.");
}

QString LivePages::updatingLine(const QString &stateCode, const QDateTime &fetched,
                                const QDateTime &now)
{
    return QStringLiteral("Some places are shown from a copy up to ") +
           ageText(fetched.secsTo(now)) + QStringLiteral(" old, fetched at ") +
           stateClockText(stateCode, fetched, true) +
           QStringLiteral(", while their forecasts are being fetched again.");
}

QByteArray LivePages::withLine(const QByteArray &page, const QString &line)
{
    const QByteArray heading = "</H2>\n";
    const qsizetype at = page.indexOf(heading);
    const QByteArray paragraph = "<P>" + line.toLatin1() + '\n';
    if (at < 0)
        return paragraph + page;
    return page.left(at + heading.size()) + paragraph + page.mid(at + heading.size());
}
