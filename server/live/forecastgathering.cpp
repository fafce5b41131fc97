// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/forecastgathering.h"

#include <utility>

#include <QUrl>

#include "live/failurecause.h"
#include "live/forecastpage.h"
#include "live/livepages.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

using Outcome = CacheResult::Outcome;

// An office whose grid has expired (or is otherwise out of service) says so in a problem
// document with its 503, for hours or days: that is no failure to reach it.
bool explainedUnavailable(const CacheResult &r)
{
    // A bare 503 does not count: at least one of the problem fields must say something.
    return r.status == 503 &&
           !(r.problemType.isEmpty() && r.problemTitle.isEmpty() && r.problemDetail.isEmpty());
}

// What the weather service said of a place's missing forecast, in its own words.
QString serviceWords(const KeptPages::Problem &problem)
{
    QString words = problem.title;
    if (!problem.detail.isEmpty()) {
        // The two parts read as sentences: "Grid expired" and "Try later." become "Grid expired.
        // Try later.", while a title that already ends in a full stop gets just the space.
        if (!words.isEmpty())
            words += words.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ");
        words += problem.detail;
    }
    return words.isEmpty() ? QStringLiteral("no reason given") : words;
}

}  // namespace

ForecastGathering::ForecastGathering(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                                     const QString &region, const QList<ForecastPlace> &places)
    : m_kept(kept), m_live(&live), m_region(region), m_places(places)
{
    // The lists of keys, results, problems and finished flags run parallel to m_places, so one
    // index means the same place in each.
    for (const ForecastPlace &place : places)
        m_pointKeys << live.point(place.latitude, place.longitude).key;
    m_results.resize(places.size());
    m_problems.resize(places.size());
    m_finished.fill(false, places.size());
    m_pending = int(places.size());
}

void ForecastGathering::make(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                             const QString &region, const QDateTime &now, QObject *context,
                             const LiveDocuments::PageDone &done)
{
    if (!forecastRegions().contains(region)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    // Clients that ask for a region while it is being gathered share one gathering, and so one set
    // of fetches.
    std::shared_ptr<ForecastGathering> gathering = kept->gathering(region);
    if (!gathering) {
        QList<ForecastPlace> places;
        for (const QString &code : forecastStates(region))
            places += StationTable::builtIn().forecastPlaces(code);
        if (places.isEmpty()) {
            done(forecastFailurePage(region, now, std::nullopt));
            return;
        }
        gathering = std::make_shared<ForecastGathering>(kept, live, region, places);
        // Registered before it starts, because with fresh copies of everything start can finish
        // within the call. Registering afterwards would put in a gathering that has already
        // reported itself done.
        kept->setGathering(region, gathering);
        gathering->start();
    }
    gathering->join(now, context, done);
}

void ForecastGathering::start()
{
    for (qsizetype i = 0; i < m_places.size(); ++i)
        fetchPlace(i, false);
}

void ForecastGathering::join(const QDateTime &now, QObject *context,
                             const LiveDocuments::PageDone &done)
{
    // Nothing is left to wait for, as when start got all its answers at once, so the client is
    // answered before join returns.
    if (m_pending == 0 || !m_live) {
        Waiter waiter{now, context, context != nullptr, done, {}, {}};
        answer(waiter, pageAt(now));
        return;
    }
    // The timer and the context's end refer to the waiter by number, so one that fires after the
    // waiter has gone finds nothing and does no harm.
    const quint64 id = m_nextWaiter++;
    Waiter &waiter = m_waiters[id];
    waiter.now = now;
    waiter.context = context;
    waiter.hasContext = context != nullptr;
    waiter.done = done;
    // Parented to the client, so that a client that goes takes its wait with it.
    QObject *owner = context ? context : &m_live->cache();
    waiter.timer = new QTimer(owner);
    waiter.timer->setSingleShot(true);
    // Weak, so that waiting clients do not keep the gathering alive. The callbacks of the running
    // fetches do that.
    const std::weak_ptr<ForecastGathering> weak = weak_from_this();
    QObject::connect(waiter.timer, &QTimer::timeout, owner, [weak, id] {
        if (const std::shared_ptr<ForecastGathering> self = weak.lock())
            self->expire(id);
    });
    if (context)
        waiter.gone = QObject::connect(context, &QObject::destroyed, &m_live->cache(), [weak, id] {
            if (const std::shared_ptr<ForecastGathering> self = weak.lock())
                self->leave(id);
        });
    // When the time is up, expire answers this client with what there is by then, and the fetches
    // go on for the others.
    waiter.timer->start(m_live->cache().waitMs());
}

// Two fetches in a row: the point, which names the forecast's address, then the forecast. asked is
// true on the second try after a 404, so that a place is sent back to its point once at most.
void ForecastGathering::fetchPlace(qsizetype i, bool asked)
{
    const std::shared_ptr<KeptPages> kept = m_kept.lock();
    if (!kept || !m_live)
        return;
    const ForecastPlace &place = m_places.at(i);
    FetchSpec pointSpec = m_live->point(place.latitude, place.longitude);
    pointSpec.usable = kept->checked(
        pointSpec.key, [](const QByteArray &body) { return pointForecastUrl(body).has_value(); });
    const QString pointKey = pointSpec.key;
    // Held by both callbacks, so the gathering lives until its last place is done, even if nothing
    // else refers to it any more.
    const std::shared_ptr<ForecastGathering> self = shared_from_this();
    m_live->cache().fetch(pointSpec, [self, kept, i, asked, pointKey](const CacheResult &point) {
        const std::optional<QString> url =
            point.hasCopy() ? kept->forecastUrl(pointKey, point.body) : std::nullopt;
        if (!url || !self->m_live) {
            // A point without a forecast (marine-only, or none at all) is shown as one that
            // could not be had; why goes with it, for the page that says so.
            CacheResult none = point;
            // The point did answer, so its result is replaced by one with status 200. causeOf then
            // calls it an unusable answer and not an unreached service.
            if (point.hasCopy()) {
                none = CacheResult{};
                none.status = 200;
                none.error = QStringLiteral("the point has no forecast address");
            }
            // A body left here would be the point's, and pageAt would take it for a forecast.
            none.outcome = Outcome::Failed;
            none.body.clear();
            self->placeDone(i, none, {});
            return;
        }
        FetchSpec spec = self->m_live->forecast(QUrl(*url));
        const QString region = self->m_region;
        const QString name = self->m_places.at(i).name;
        // A forecast is tried by making a page of it alone, so an unreadable one is turned down
        // for its own place before it gets among the others.
        spec.usable = kept->checked(QStringLiteral("forecast of ") + pointKey,
                                    [region, name](const QByteArray &body) {
                                        return forecastPage(region, {PlaceForecast{name, body}},
                                                            QDateTime::currentDateTimeUtc())
                                            .has_value();
                                    });
        const QString forecastKey = spec.key;
        self->m_live->cache().fetch(spec, [self, kept, i, asked, pointKey,
                                           forecastKey](const CacheResult &result) {
            // The gridpoint has moved: the point tells where to now.
            if (result.status == 404 && !asked && self->m_live) {
                self->m_live->log(QStringLiteral("the forecast of %1 at %2 is gone (%3); its "
                                                 "point is asked again")
                                      .arg(self->m_places.at(i).name, forecastKey, result.error));
                // Both the cached point and the address kept from it must go, or the next try
                // would lead to the same missing forecast. The cache ignores forget during a fetch
                // of that key, but this gathering's own fetch of the point is over by now.
                self->m_live->cache().forget(pointKey);
                kept->forgetPoint(pointKey);
                self->fetchPlace(i, true);
                return;
            }
            self->placeDone(i, result, forecastKey);
        });
    });
}

void ForecastGathering::placeDone(qsizetype i, const CacheResult &result,
                                  const QString &forecastKey)
{
    // Each place may lower m_pending once. A second count would complete the gathering while
    // another place is still being fetched.
    if (m_finished.at(i))
        return;
    m_finished[i] = true;
    m_results[i] = result;
    const std::shared_ptr<KeptPages> kept = m_kept.lock();
    const QString &pointKey = m_pointKeys.at(i);
    // Without a forecast key the forecast itself was not asked for, so a problem known from before
    // is neither confirmed nor cleared.
    if (kept && !forecastKey.isEmpty()) {
        if (result.outcome == Outcome::Fresh || result.outcome == Outcome::Fetched) {
            kept->clearProblem(pointKey);
        } else if (explainedUnavailable(result)) {
            // When the service gives nothing but a problem type, the type stands in for the title,
            // so that serviceWords has something to show.
            const KeptPages::Problem problem{
                forecastKey,
                result.problemTitle.isEmpty() && result.problemDetail.isEmpty()
                    ? result.problemType
                    : result.problemTitle,
                result.problemDetail};
            kept->setProblem(pointKey, problem);
            m_problems[i] = problem;
        } else if (const std::optional<KeptPages::Problem> known = kept->problem(pointKey);
                   known && known->forecastKey == forecastKey && result.status == 0) {
            // Answered from the cache's pause after that failure: still the same one.
            m_problems[i] = known;
        } else {
            // The forecast failed in another way or at another address, so the old explanation no
            // longer holds.
            kept->clearProblem(pointKey);
        }
    }
    if (--m_pending == 0)
        complete();
}

void ForecastGathering::complete()
{
    // Keeps this object alive to the end of the function, whatever gathered does with the
    // reference that kept holds.
    const std::shared_ptr<ForecastGathering> self = shared_from_this();
    if (const std::shared_ptr<KeptPages> kept = m_kept.lock())
        kept->gathered(m_region, this);
    // Moved out first, because a callback may destroy another client, and leave would then erase
    // from the map being walked. Now leave finds nothing, and answer sees that the context has
    // gone.
    std::map<quint64, Waiter> waiters = std::exchange(m_waiters, {});
    for (auto &[id, waiter] : waiters)
        answer(waiter, pageAt(waiter.now));
}

void ForecastGathering::expire(quint64 id)
{
    const auto it = m_waiters.find(id);
    if (it == m_waiters.end())
        return;
    // Taken out of the map before it is answered, so that complete does not answer the same client
    // again.
    Waiter waiter = std::move(it->second);
    m_waiters.erase(it);
    answer(waiter, pageAt(waiter.now));
}

void ForecastGathering::leave(quint64 id)
{
    m_waiters.erase(id);
}

void ForecastGathering::answer(Waiter &waiter, const LivePage &page)
{
    // Deleted later because expire runs inside this timer's timeout. A client answered straight
    // from join has no timer.
    if (waiter.timer)
        waiter.timer->deleteLater();
    QObject::disconnect(waiter.gone);
    if (waiter.hasContext && !waiter.context)
        return;
    waiter.done(page);
}

// What the cache holds for a place not finished yet, found the same way as in fetchPlace, from
// point to address to forecast, but without starting a fetch. An empty result means that some step
// had no copy.
CacheResult ForecastGathering::heldForecast(qsizetype i, const QDateTime &now)
{
    const std::shared_ptr<KeptPages> kept = m_kept.lock();
    if (!kept || !m_live)
        return {};
    const std::optional<CacheEntry> point = m_live->cache().entry(m_pointKeys.at(i));
    const std::optional<QString> url =
        point ? kept->forecastUrl(m_pointKeys.at(i), point->body) : std::nullopt;
    if (!url)
        return {};
    const std::optional<CacheEntry> held = m_live->cache().entry(m_live->forecast(QUrl(*url)).key);
    if (!held)
        return {};
    CacheResult result;
    result.outcome = held->freshAt(now) ? Outcome::Fresh : Outcome::Stale;
    result.body = held->body;
    result.fetched = held->fetched;
    result.error = QStringLiteral("still being fetched");
    return result;
}

// Builds the page from what is known at this moment: final results for finished places, cached
// copies for the rest. It can therefore run several times during one gathering, each time with
// more places finished.
LivePage ForecastGathering::pageAt(const QDateTime &now)
{
    const std::shared_ptr<KeptPages> kept = m_kept.lock();
    QList<PlaceForecast> forecasts;
    QList<CacheResult> results;
    QString extra;
    // The oldest copies shown: after a failure, while being fetched again, and for want of a
    // current forecast at the service.
    QDateTime unreached;
    QDateTime updating;
    QDateTime expired;
    for (qsizetype i = 0; i < m_places.size(); ++i) {
        const bool finished = m_finished.at(i);
        const CacheResult r =
            LivePages::notFromFuture(finished ? m_results.at(i) : heldForecast(i, now), now);
        const std::optional<KeptPages::Problem> &problem = m_problems.at(i);
        QString note;
        if (finished && problem) {
            note = QStringLiteral("The weather service has no current forecast for this place: ") +
                   serviceWords(*problem);
            if (r.hasCopy())
                note += QStringLiteral(" Shown from the copy fetched at ") +
                        stateClockText(m_region, r.fetched, true) + u'.';
        }
        // A place is pending when it is unfinished and has no copy to show. A finished place
        // without a copy has failed, and the page must tell the two apart.
        const bool pending = !finished && !r.hasCopy();
        forecasts << PlaceForecast{
            m_places.at(i).name, r.hasCopy() ? std::optional(r.body) : std::nullopt, pending, note};
        results << r;
        // The results alone do not show whether a place is pending or what its note says, so both
        // go into the text that a remembered page is matched by.
        extra += (pending ? QStringLiteral("pending ") : QString()) + note + u'\n';
        // Each stale copy counts toward one of three times, and the oldest wins. Two finished
        // places without a problem, with stale copies from 09:00 and 11:00, make unreached 09:00.
        // Fresh copies do not count.
        QDateTime &oldest = (finished && problem) ? expired : finished ? unreached : updating;
        if (r.outcome == Outcome::Stale && (!oldest.isValid() || r.fetched < oldest))
            oldest = r.fetched;
    }
    const QString name = QStringLiteral("state/") + m_region;
    std::optional<QByteArray> page =
        kept ? kept->madeBefore(name, results, extra) : std::optional<QByteArray>();
    if (!page) {
        page = forecastPage(m_region, forecasts, now);
        // No page could be made of these places, so the failure that says most speaks for the
        // whole region.
        if (!page)
            return forecastFailurePage(m_region, now, tellingFailure(results));
        // Remembered before the age lines are added, since those depend on now and would be out of
        // date when the page is used again.
        if (kept)
            kept->remember(name, results, extra, *page);
    }
    // A copy shown while its place is still being fetched is no sign of a failure.
    if (unreached.isValid())
        page = LivePages::withLine(*page, LivePages::ageLine(m_region, unreached, now));
    else if (updating.isValid())
        page = LivePages::withLine(*page, LivePages::updatingLine(m_region, updating, now));
    // Comes on top of either line above, as some places may lack a current forecast while others
    // could not be reached or are still being fetched.
    if (expired.isValid())
        page = LivePages::withLine(*page, LivePages::noForecastLine(m_region, expired, now));
    return *page;
}
