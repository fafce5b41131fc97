// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/documentcache.h"

#include <algorithm>
#include <utility>

#include <QStandardPaths>
#include <QTimer>

#include "upstream/cachefolder.h"

namespace {

// However long the upstream says a copy stays good, it is asked again within a day.
constexpr qint64 kMaxFreshSeconds = 24 * 60 * 60;
// What a copy in memory takes beside its body and validators: the key, the dates, the hash node.
constexpr qint64 kHeldOverhead = 160;

CacheResult resultOf(CacheResult::Outcome outcome, const QByteArray &body, const QDateTime &fetched,
                     const QString &error = {})
{
    CacheResult result;
    result.outcome = outcome;
    result.body = body;
    result.fetched = fetched;
    result.error = error;
    return result;
}

}  // namespace

DocumentCache::DocumentCache(UpstreamClient *client, const CacheOptions &options, QObject *parent)
    : QObject(parent),
      m_client(client),
      m_options(options),
      m_folder(options.folder.isEmpty() ? nullptr : CacheFolder::open(options.folder))
{}

DocumentCache::~DocumentCache() = default;

QString DocumentCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/nimbrel-server");
}

bool DocumentCache::prepareFolder(const QString &folder, QString &error)
{
    return CacheFolder::prepare(folder, error);
}

QString DocumentCache::fileName(const QString &folder, const QString &key)
{
    return CacheFolder::fileName(folder, key);
}

QDateTime DocumentCache::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

qint64 DocumentCache::freshSeconds(const FetchSpec &spec) const
{
    switch (spec.kind) {
        case DocumentKind::Observations:
            return m_options.observationsSeconds;
        case DocumentKind::Warnings:
            return m_options.warningsSeconds;
        case DocumentKind::Forecast:
            return m_options.forecastSeconds;
        case DocumentKind::Image:
            return spec.freshSeconds;
        case DocumentKind::Point:
            return m_options.pointSeconds;
    }
    return -1;
}

bool DocumentCache::fresh(const FetchSpec &spec, const CacheEntry &held, const QDateTime &at) const
{
    if (!held.freshAt(at))
        return false;
    const qint64 own = freshSeconds(spec);
    if (own < 0)
        return true;
    // Also for a copy written when other limits held: an all-clear is never kept for longer
    // than the warnings' own freshness, whatever its expiry says.
    const qint64 ceiling =
        spec.kind == DocumentKind::Warnings ? own : std::max(own, kMaxFreshSeconds);
    return at < held.fetched.addSecs(ceiling);
}

CacheFolder *DocumentCache::disk()
{
    if (!m_folder)
        return nullptr;
    QString refusal;
    if (m_folder->usable(m_log ? &refusal : nullptr))
        return m_folder.get();
    if (!refusal.isEmpty())
        m_log(refusal + QStringLiteral(": copies are kept in memory only"));
    return nullptr;
}

qint64 DocumentCache::diskBytes() const
{
    return m_folder ? m_folder->bytes() : 0;
}

int DocumentCache::waitersHeld() const
{
    qsizetype count = 0;
    for (const Flight &flight : m_flights)
        count += qsizetype(flight.waiters.size());
    return int(count);
}

std::optional<CacheEntry> DocumentCache::entry(const QString &key)
{
    const QDateTime time = now();
    // A copy fetched after now comes from a clock that went back (or was ahead when it was
    // written): how old it is cannot be told, so it is no copy at all.
    if (const auto it = m_entries.find(key); it != m_entries.end()) {
        if (it->entry.fetched > time) {
            drop(key);
            return std::nullopt;
        }
        m_recent.erase(it->used);
        it->used = ++m_uses;
        m_recent.emplace(it->used, key);
        return it->entry;
    }
    CacheFolder *folder = disk();
    if (!folder)
        return std::nullopt;
    std::optional<CacheFile::Contents> loaded = folder->load(key, m_options.maxBytes);
    if (!loaded)
        return std::nullopt;
    if (loaded->entry.fetched > time) {
        folder->remove(key);
        return std::nullopt;
    }
    keep(key, loaded->entry, loaded->kind == DocumentKind::Warnings);
    return loaded->entry;
}

void DocumentCache::keep(const QString &key, const CacheEntry &entry, bool warnings)
{
    Held &held = m_entries[key];
    if (held.used != 0)
        m_recent.erase(held.used);
    m_memoryBytes -= held.bytes;
    held.entry = entry;
    held.warnings = warnings;
    held.bytes = entry.body.size() + entry.lastModified.size() + entry.etag.size() +
                 2 * key.size() + kHeldOverhead;
    held.used = ++m_uses;
    m_recent.emplace(held.used, key);
    m_memoryBytes += held.bytes;
    trimMemory();
}

void DocumentCache::forgetInMemory(const QString &key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        return;
    m_recent.erase(it->used);
    m_memoryBytes -= it->bytes;
    m_entries.erase(it);
}

void DocumentCache::drop(const QString &key)
{
    forgetInMemory(key);
    if (CacheFolder *folder = disk())
        folder->remove(key);
}

void DocumentCache::trimMemory()
{
    if (m_memoryBytes <= m_options.memoryBudget)
        return;
    CacheFolder *folder = disk();
    for (auto it = m_recent.begin();
         m_memoryBytes > m_options.memoryBudget && it != m_recent.end();) {
        const QString key = it->second;
        ++it;
        // Warnings stay in memory unless the folder holds them: whether one is in force must
        // never be forgotten for want of room.
        if (m_entries.value(key).warnings && !(folder && folder->holds(key)))
            continue;
        forgetInMemory(key);
    }
}

void DocumentCache::store(const QString &key, const CacheEntry &entry, DocumentKind kind)
{
    if (CacheFolder *folder = disk()) {
        QString error;
        if (entry.body.size() > m_options.maxBytes) {
            // An older copy left there would be read back as if it were the latest.
            folder->remove(key);
        } else if (folder->store(key, entry, kind, error)) {
            folder->trim(m_options.diskBudget, key);
        } else if (m_log) {
            m_log(QStringLiteral("cannot write the cache file %1: %2")
                      .arg(CacheFolder::fileName(m_options.folder, key), error));
        }
    }
    keep(key, entry, kind == DocumentKind::Warnings);
}

void DocumentCache::forget(const QString &key)
{
    if (m_flights.contains(key))
        return;
    m_failures.remove(key);
    drop(key);
}

void DocumentCache::get(const FetchSpec &spec, QObject *context, Callback done)
{
    lookUp(spec, context, std::move(done), true);
}

void DocumentCache::fetch(const FetchSpec &spec, Callback done)
{
    lookUp(spec, nullptr, std::move(done), false);
}

void DocumentCache::lookUp(const FetchSpec &spec, QObject *context, Callback done, bool bounded)
{
    const QString key = spec.key;
    std::optional<CacheEntry> held = entry(key);
    if (held && spec.usable && !spec.usable(held->body)) {
        // Gone from disk too, or the next failure would serve it as the last good copy.
        drop(key);
        held.reset();
    }
    if (const auto it = m_entries.find(key); it != m_entries.end())
        it->warnings = spec.kind == DocumentKind::Warnings;
    const QDateTime time = now();
    if (held && fresh(spec, *held, time)) {
        done(resultOf(CacheResult::Outcome::Fresh, held->body, held->fetched));
        return;
    }
    // A document that could not be had a moment ago is not asked for on every client's behalf,
    // nor while the upstream holds back what would ask for it: its callers would only wait out
    // the backoff for the answer they can have now.
    if (const auto failed = m_failures.constFind(key);
        failed != m_failures.cend() && !m_flights.contains(key)) {
        if (failed->when <= time && (time < failed->when.addSecs(m_options.retrySeconds) ||
                                     m_client->backingOff(spec.url))) {
            done(staleOrFailed(key, *failed));
            return;
        }
        m_failures.erase(failed);
    }

    const bool inFlight = m_flights.contains(key);
    const quint64 id = ++m_waiters;
    Flight &flight = m_flights[key];
    flight.url = spec.url;
    Waiter &waiter = flight.waiters[id];
    waiter.context = context;
    waiter.hasContext = context != nullptr;
    waiter.done = std::move(done);
    if (bounded) {
        waiter.timer = new QTimer(this);
        waiter.timer->setSingleShot(true);
        connect(waiter.timer, &QTimer::timeout, this, [this, key, id] { endWait(key, id, false); });
        waiter.timer->start(m_options.waitMs);
    }
    // A client that hangs up is not waited for: nothing of its wait is kept while the fetch
    // goes on.
    if (context)
        waiter.gone = connect(context, &QObject::destroyed, this,
                              [this, key, id] { endWait(key, id, true); });
    if (inFlight)
        return;
    UpstreamRequest request;
    request.url = spec.url;
    request.accept = spec.accept;
    // Whether a warning is in force matters more than a forecast being up to date.
    request.urgent = spec.kind == DocumentKind::Warnings;
    request.retries = spec.retries;
    if (held) {
        request.ifModifiedSince = held->lastModified;
        request.ifNoneMatch = held->etag;
    }
    m_client->get(request,
                  [self = QPointer<DocumentCache>(this), spec](const UpstreamReply &reply) {
                      if (self)
                          self->fetched(spec, reply);
                  });
}

void DocumentCache::endWait(const QString &key, quint64 id, bool gone)
{
    const auto flight = m_flights.find(key);
    if (flight == m_flights.end())
        return;
    const auto it = flight->waiters.find(id);
    if (it == flight->waiters.end())
        return;
    Waiter waiter = std::move(it->second);
    flight->waiters.erase(it);
    if (gone) {
        delete waiter.timer;
        return;
    }
    // Only the caller's wait is over: the fetch goes on, and counts as failed only if it fails.
    Failure failure;
    failure.when = now();
    // A request held back by a backoff was not sent at all: that is no slow answer.
    failure.error = m_client->backingOff(flight->url)
                        ? QStringLiteral(
                              "not asked yet: the upstream is left alone after a "
                              "failure")
                        : QStringLiteral("no answer from the upstream within %1 s")
                              .arg((m_options.waitMs + 999) / 1000);
    answer(waiter, staleOrFailed(key, failure));
}

void DocumentCache::fetched(const FetchSpec &spec, const UpstreamReply &reply)
{
    Flight flight = m_flights.take(spec.key);
    const QDateTime time = now();
    const auto expiry = [&] {
        const qint64 own = freshSeconds(spec);
        if (own < 0)
            return QDateTime();
        // The upstream may say that a forecast or a picture stays good for longer, never that
        // an all-clear does: it must be asked again whatever its Cache-Control says.
        if (spec.kind == DocumentKind::Warnings)
            return time.addSecs(own);
        const qint64 seconds = std::max(own, std::min(reply.maxAgeSeconds, kMaxFreshSeconds));
        QDateTime until = time.addSecs(seconds);
        if (reply.expires.isValid() && reply.expires > until &&
            reply.expires <= time.addSecs(kMaxFreshSeconds))
            until = reply.expires;
        return until;
    };

    Failure failure;
    failure.when = time;
    failure.status = reply.status;
    failure.problemType = reply.problemType;
    failure.problemTitle = reply.problemTitle;
    failure.problemDetail = reply.problemDetail;
    CacheResult result;
    if (reply.ok && reply.notModified) {
        std::optional<CacheEntry> held = entry(spec.key);
        if (held) {
            held->fetched = time;
            held->expires = expiry();
            if (!reply.lastModified.isEmpty())
                held->lastModified = reply.lastModified;
            if (!reply.etag.isEmpty())
                held->etag = reply.etag;
            store(spec.key, *held, spec.kind);
            result = resultOf(CacheResult::Outcome::Fetched, held->body, time);
        } else {
            failure.error = QStringLiteral("answered 304 with no copy kept");
            result = staleOrFailed(spec.key, failure);
        }
    } else if (reply.ok) {
        const QByteArray body = spec.compact ? spec.compact(reply.body) : reply.body;
        if (spec.usable && !spec.usable(body)) {
            failure.error =
                QStringLiteral("the answer from %1 is not usable").arg(reply.url.toString());
            if (m_log)
                m_log(QStringLiteral("upstream GET %1 failed: %2")
                          .arg(reply.url.toString(), failure.error));
            result = staleOrFailed(spec.key, failure);
        } else {
            const CacheEntry fresh{body, time, expiry(), reply.lastModified, reply.etag};
            store(spec.key, fresh, spec.kind);
            result = resultOf(CacheResult::Outcome::Fetched, fresh.body, time);
        }
    } else {
        failure.error = reply.error;
        result = staleOrFailed(spec.key, failure);
    }
    // The address without its query: a METAR request's names hundreds of stations.
    const QString where = spec.url.toString(QUrl::RemoveQuery);
    if (result.outcome == CacheResult::Outcome::Fetched) {
        m_failures.remove(spec.key);
        if (m_failing.remove(spec.key) && m_journal)
            m_journal(QStringLiteral("%1 (%2) is fetched again").arg(spec.key, where));
    } else {
        m_failures.insert(spec.key, failure);
        if (!m_failing.contains(spec.key)) {
            m_failing.insert(spec.key);
            if (m_journal)
                m_journal(QStringLiteral("%1 (%2) could not be fetched: %3; %4")
                              .arg(spec.key, where, failure.error,
                                   result.hasCopy() ? QStringLiteral("its last copy is served")
                                                    : QStringLiteral("no copy is held")));
        }
    }
    for (auto &[id, waiter] : flight.waiters)
        answer(waiter, result);
}

void DocumentCache::answer(Waiter &waiter, const CacheResult &result)
{
    if (waiter.timer) {
        waiter.timer->stop();
        waiter.timer->deleteLater();
        waiter.timer = nullptr;
    }
    QObject::disconnect(waiter.gone);
    if (waiter.hasContext && !waiter.context)
        return;
    waiter.done(result);
}

CacheResult DocumentCache::staleOrFailed(const QString &key, const Failure &failure)
{
    CacheResult result;
    if (std::optional<CacheEntry> held = entry(key))
        result = resultOf(CacheResult::Outcome::Stale, held->body, held->fetched, failure.error);
    else
        result = resultOf(CacheResult::Outcome::Failed, {}, {}, failure.error);
    result.status = failure.status;
    result.problemType = failure.problemType;
    result.problemTitle = failure.problemTitle;
    result.problemDetail = failure.problemDetail;
    return result;
}
