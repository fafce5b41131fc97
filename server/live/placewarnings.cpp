// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/placewarnings.h"

#include <optional>

#include "common/statecatalogue.h"
#include "live/alertchains.h"
#include "live/alertspage.h"
#include "live/failurecause.h"
#include "live/livepages.h"
#include "live/placealerts.h"
#include "live/placewarningspage.h"
#include "live/stationtable.h"
#include "pages/pageframe.h"
#include "pages/stateclock.h"

namespace {

// As for the state's page: how long a copy with nothing in force is served while the upstream
// fails.
constexpr qint64 kAllClearKeptSeconds = 15 * 60;

// Shared by the callbacks of both requests; whichever brings pending to zero builds the page.
struct Fetches {
    std::optional<CacheResult> alerts;
    std::optional<CacheResult> point;  // stays unset for a station without a position
    int pending = 0;
};

// Where the station lies, or why that is not known.
std::optional<AlertPlace> placeOf(const StationEntry *station, const Fetches &fetches,
                                  const QString &stateCode, const QDateTime &now, QString &why)
{
    // Without a position no point request is made, so an unset point belongs to the same answer.
    if (!station || !station->hasStation() || !fetches.point) {
        why = QStringLiteral("Where the station lies is not known to this server.");
        return std::nullopt;
    }
    AlertPlace place{station->latitude, station->longitude, {}, {}};
    const CacheResult &point = *fetches.point;
    // An older copy serves as well as a fresh one here, since only the presence of a body is
    // asked.
    if (point.hasCopy() && readPointCodes(point.body, place))
        return place;
    why = QStringLiteral("The station's forecast zone and county are not yet known: ");
    if (point.hasCopy())
        why += QStringLiteral("the weather service names neither for its position.");
    else
        why += failureSentence(QStringLiteral("the National Weather Service"),
                               stateClockText(stateCode, now, true), point);
    return std::nullopt;
}

}  // namespace

// Answers through done: at once for a place that has no such page, otherwise when the alerts and,
// for a station with a position, its point reply have both come in.
void PlaceWarnings::make(const std::shared_ptr<KeptPages> &kept, LiveDocuments &live,
                         const QString &stateCode, const QString &city, const QDateTime &now,
                         QObject *context, const LiveDocuments::PageDone &done)
{
    const StateEntry *state = findStateByCode(stateCode);
    if (!warningRegions().contains(stateCode) || !state || !state->cities.contains(city)) {
        done(LivePage({}, LivePage::Kind::None));
        return;
    }
    const StationEntry *station = StationTable::builtIn().find(stateCode, city);
    auto fetches = std::make_shared<Fetches>();

    // Captures by value, since it may run after make has returned. The alerts are dereferenced
    // without a test because their callback always sets them before pending can reach zero.
    const auto finish = [fetches, kept, stateCode, city, station, now, done]() {
        const CacheResult result = LivePages::notFromFuture(*fetches->alerts, now);
        const bool stale = result.outcome == CacheResult::Outcome::Stale;
        // A stale copy speaks for the moment it was fetched, not for now.
        const QDateTime asOf = stale ? result.fetched : now;
        QString why;
        const std::optional<AlertPlace> place = placeOf(station, *fetches, stateCode, now, why);
        std::optional<QByteArray> page;
        if (result.hasCopy())
            page = place ? placeAlertsPage(stateCode, city, *place, result.body, asOf, now)
                         : unplacedAlertsPage(stateCode, city, why, result.body, asOf, now);
        // Recognised by the page's own wording, so a change to that phrase where the pages are
        // built has to be made here too.
        const bool allClear = page && page->contains("not currently available");
        // Saying that nothing is in force grows risky with age: at 900 seconds a stale copy is
        // still shown, at 901 the failure page replaces it. Copies that do list alerts have no
        // such limit here.
        const bool staleAllClear =
            allClear && stale && result.fetched.secsTo(now) > kAllClearKeptSeconds;
        if (!page || staleAllClear) {
            done(LivePage(placeAlertsFailurePage(stateCode, city, now, result),
                          LivePage::Kind::Unavailable));
            return;
        }
        const QByteArray shown =
            stale ? LivePages::withLine(*page, LivePages::ageLine(stateCode, result.fetched, now))
                  : *page;
        // Not telling the place's alerts apart is a failure, save when the state has none.
        done(LivePage(shown,
                      place || allClear ? LivePage::Kind::Page : LivePage::Kind::Unavailable));
    };

    FetchSpec alerts = live.alerts(stateCode);
    // The same check as the state's page, so that the two pages keep the same copy.
    alerts.usable = kept->checked(alerts.key, [stateCode](const QByteArray &body) {
        const QDateTime at = QDateTime::currentDateTimeUtc();
        return alertsKeepPlaces(body) && alertsPage(stateCode, body, at, at).has_value();
    });
    // Both requests are counted before either is started. Otherwise a callback running at once
    // could bring the count to zero and build the page without the point reply.
    fetches->pending = 1;
    std::optional<FetchSpec> point;
    if (station && station->hasStation()) {
        point = live.point(station->latitude, station->longitude);
        // A reply naming neither code is not usable, by the same reading placeOf makes later; the
        // codes read here are thrown away.
        point->usable =
            kept->checked(QStringLiteral("zones of ") + point->key, [](const QByteArray &body) {
                AlertPlace codes;
                return readPointCodes(body, codes);
            });
        ++fetches->pending;
    }
    // The replies may come in either order, as each callback stores its result before counting
    // down.
    live.cache().get(alerts, context, [fetches, finish](const CacheResult &r) {
        fetches->alerts = r;
        if (--fetches->pending == 0)
            finish();
    });
    if (point)
        live.cache().get(*point, context, [fetches, finish](const CacheResult &r) {
            fetches->point = r;
            if (--fetches->pending == 0)
                finish();
        });
}
