// SPDX-License-Identifier: GPL-3.0-or-later
#include "documentcache.h"

#include <algorithm>
#include <utility>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

#include "net/regularfile.h"

namespace {

// Answers requests for upstream documents from memory, then from entry files in a folder, then by
// a fetch, and falls back on an older copy when the fetch fails. Calls for a key whose fetch is
// under way join that flight and share its reply. A failure is remembered for a while, so that
// calls in that pause are answered without a fetch. The maps of entries, flights and failures have
// no lock, so all calls belong on one thread, and a callback can run before the call that gave it
// returns.
const QByteArray kMagic = "nimbrel-server cache 1";
constexpr qint64 kMaxHeader = 4096;
// However long the upstream says a copy stays good, it is asked again within a day.
constexpr qint64 kMaxFreshSeconds = 24 * 60 * 60;

// The header is read back line by line and ends at the first empty line, so a line break inside an
// upstream value would cut it short or add a field. Two values of 1024 bytes take at most half of
// kMaxHeader.
QByteArray oneLine(const QByteArray &value)
{
    QByteArray out = value.left(1024);
    out.replace('\r', ' ').replace('\n', ' ');
    return out;
}

// The value of "name value" in header, or nothing.
std::optional<QByteArray> field(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines) {
        // A line with the name alone counts as a field that is there but empty, unlike a missing
        // one. The first matching line wins.
        if (line == name)
            return QByteArray();
        if (line.startsWith(name + ' '))
            return line.mid(name.size() + 1);
    }
    return std::nullopt;
}

}  // namespace

DocumentCache::DocumentCache(UpstreamClient *client, const CacheOptions &options, QObject *parent)
    : QObject(parent), m_client(client), m_options(options)
{}

QString DocumentCache::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/nimbrel-server");
}

bool DocumentCache::prepareFolder(const QString &folder, QString &error)
{
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        error = QStringLiteral("cannot create the folder ") + folder;
        return false;
    }
    if (!QFileInfo(folder).isWritable()) {
        error = QStringLiteral("cannot write to the folder ") + folder;
        return false;
    }
    return true;
}

QString DocumentCache::fileName(const QString &folder, const QString &key)
{
    // Encoding turns a slash into %2F, so a key cannot lead into another folder. A name longer
    // than 150 characters is replaced by its hash of 64 hex digits.
    QString name = QString::fromLatin1(QUrl::toPercentEncoding(key));
    // Names stay well within what a file system takes; the key inside tells hashed ones apart.
    if (name.size() > 150)
        name = QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    return folder + u'/' + name + QStringLiteral(".entry");
}

QDateTime DocumentCache::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

// A negative result means no lifetime of its own: fetched then leaves the expiry invalid, whatever
// the upstream's headers say.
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

std::optional<CacheEntry> DocumentCache::entry(const QString &key)
{
    // Memory first, then the disk. A copy found on disk is kept in memory, but a miss is not
    // remembered, so the next call looks on disk again.
    if (const auto it = m_entries.constFind(key); it != m_entries.cend())
        return *it;
    std::optional<CacheEntry> loaded = load(key);
    if (loaded)
        m_entries.insert(key, *loaded);
    return loaded;
}

void DocumentCache::forget(const QString &key)
{
    // A running fetch may have sent this copy's validators and needs its body if the answer is
    // 304, so nothing is forgotten until the flight is over.
    if (m_flights.contains(key))
        return;
    m_entries.remove(key);
    m_failures.remove(key);
    if (!m_options.folder.isEmpty())
        QFile::remove(fileName(m_options.folder, key));
}

void DocumentCache::get(const FetchSpec &spec, QObject *context, Callback done)
{
    lookUp(spec, context, std::move(done), true);
}

// Unlike get, this has no time limit and no context: done waits as long as the fetch takes.
void DocumentCache::fetch(const FetchSpec &spec, Callback done)
{
    lookUp(spec, nullptr, std::move(done), false);
}

void DocumentCache::lookUp(const FetchSpec &spec, QObject *context, Callback done, bool bounded)
{
    std::optional<CacheEntry> held = entry(spec.key);
    if (held && spec.usable && !spec.usable(held->body)) {
        // Gone from disk too, or the next failure would serve it as the last good copy.
        m_entries.remove(spec.key);
        if (!m_options.folder.isEmpty())
            QFile::remove(fileName(m_options.folder, spec.key));
        // Without a held copy no validators are sent below, so the upstream is asked for the whole
        // document and not for a mere 304.
        held.reset();
    }
    if (held && held->freshAt(now())) {
        done({CacheResult::Outcome::Fresh, held->body, held->fetched, {}});
        return;
    }
    // A document that could not be had a moment ago is not asked for on every client's behalf.
    if (const auto failed = m_failures.constFind(spec.key);
        failed != m_failures.cend() && !m_flights.contains(spec.key)) {
        if (now() < failed->first.addSecs(m_options.retrySeconds)) {
            // The result carries the error text of that failure but not its HTTP status.
            // ForecastGathering::placeDone relies on the status being 0 here.
            done(staleOrFailed(spec.key, failed->second));
            return;
        }
        m_failures.erase(failed);
    }

    auto waiter = std::make_shared<Waiter>();
    waiter->context = context;
    // Lets answer tell a caller that gave no context, which is still called, from one whose
    // context has since gone, which is not.
    waiter->hasContext = context != nullptr;
    waiter->done = std::move(done);
    const QString key = spec.key;
    if (bounded) {
        waiter->timer = new QTimer(this);
        waiter->timer->setSingleShot(true);
        // The flight owns the waiter and the timer holds it weakly, so a timeout after the waiter
        // has been answered and released does nothing.
        connect(waiter->timer, &QTimer::timeout, this, [this, key, w = std::weak_ptr(waiter)] {
            const std::shared_ptr<Waiter> waiter = w.lock();
            if (!waiter)
                return;
            // Taken out of the flight before it is answered, or the late reply would call done a
            // second time. The fetch goes on and still fills the cache.
            if (const auto it = m_flights.find(key); it != m_flights.end())
                it->waiters.removeOne(waiter);
            // The wait is rounded up to whole seconds: 2500 ms gives (2500 + 999) / 1000 = 3.
            // causeOf in failurecause.cpp knows a timeout by how this text begins, so the two must
            // change together.
            answer(waiter,
                   staleOrFailed(key, QStringLiteral("no answer from the upstream within %1 s")
                                          .arg((m_options.waitMs + 999) / 1000)));
        });
        waiter->timer->start(m_options.waitMs);
    }
    if (context) {
        // A caller that has gone is no longer waited for, though the fetch goes on.
        connect(context, &QObject::destroyed, this, [this, key, w = std::weak_ptr(waiter)] {
            const std::shared_ptr<Waiter> waiter = w.lock();
            if (!waiter)
                return;
            if (waiter->timer) {
                waiter->timer->stop();
                waiter->timer->deleteLater();
                // The waiter can still reach answer, when another waiter's callback destroys this
                // context while fetched walks its list. The null keeps answer off a timer already
                // given up.
                waiter->timer = nullptr;
            }
            if (const auto it = m_flights.find(key); it != m_flights.end())
                it->waiters.removeOne(waiter);
        });
    }

    // Looked up before the next line, which creates the flight if there is none. The waiter is
    // added before the request goes out, so that even an immediate reply finds it.
    const bool inFlight = m_flights.contains(key);
    m_flights[key].waiters.append(waiter);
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
    // The client may answer after this cache is gone, so the callback checks a guarded pointer. It
    // keeps its own copy of spec for the same delay.
    m_client->get(request,
                  [self = QPointer<DocumentCache>(this), spec](const UpstreamReply &reply) {
                      if (self)
                          self->fetched(spec, reply);
                  });
}

void DocumentCache::fetched(const FetchSpec &spec, const UpstreamReply &reply)
{
    // Taken out before any callback runs, so that a callback may forget this key or ask for it
    // again, which starts a new flight.
    const Flight flight = m_flights.take(spec.key);
    const QDateTime time = now();
    const auto expiry = [&] {
        const qint64 own = freshSeconds(spec);
        if (own < 0)
            return QDateTime();
        // The upstream can lengthen our own lifetime but not shorten it. With 600 s of our own, a
        // max-age of 300 gives 600, and one of 172800 is cut to 86400.
        const qint64 seconds = std::max(own, std::min(reply.maxAgeSeconds, kMaxFreshSeconds));
        QDateTime until = time.addSecs(seconds);
        // An Expires header counts when it is later than the time found so far and within a day.
        // One further off is ignored, not cut down to a day.
        if (reply.expires.isValid() && reply.expires > until &&
            reply.expires <= time.addSecs(kMaxFreshSeconds))
            until = reply.expires;
        return until;
    };

    CacheResult result;
    if (reply.ok && reply.notModified) {
        std::optional<CacheEntry> held = entry(spec.key);
        if (held) {
            // A 304 renews the times and keeps the body. It may leave out the validators, so the
            // old ones stay unless new ones came.
            held->fetched = time;
            held->expires = expiry();
            if (!reply.lastModified.isEmpty())
                held->lastModified = reply.lastModified;
            if (!reply.etag.isEmpty())
                held->etag = reply.etag;
            store(spec.key, *held);
            result = {CacheResult::Outcome::Fetched, held->body, time, {}};
        } else {
            // The copy can go while the fetch runs, for instance when another call's usable check
            // rejects it.
            result = staleOrFailed(spec.key, QStringLiteral("answered 304 with no copy kept"));
        }
    } else if (reply.ok && spec.usable && !spec.usable(reply.body)) {
        // The body is not stored, so an earlier good copy stays in place and is served as stale.
        const QString error =
            QStringLiteral("the answer from %1 is not usable").arg(reply.url.toString());
        if (m_log)
            m_log(QStringLiteral("upstream GET %1 failed: %2").arg(reply.url.toString(), error));
        result = staleOrFailed(spec.key, error);
    } else if (reply.ok) {
        CacheEntry fresh{reply.body, time, expiry(), reply.lastModified, reply.etag};
        store(spec.key, fresh);
        result = {CacheResult::Outcome::Fetched, fresh.body, time, {}};
    } else {
        // staleOrFailed fills in the error alone. The status and problem fields are added so that
        // the callers waiting now can tell why it failed.
        result = staleOrFailed(spec.key, reply.error);
        result.status = reply.status;
        result.problemType = reply.problemType;
        result.problemTitle = reply.problemTitle;
        result.problemDetail = reply.problemDetail;
    }
    // Settled before the waiters are called, so that one asking again at once meets the fresh copy
    // or the pause.
    if (result.outcome == CacheResult::Outcome::Fetched)
        m_failures.remove(spec.key);
    else
        m_failures.insert(spec.key, {time, result.error});
    for (const std::shared_ptr<Waiter> &waiter : flight.waiters)
        answer(waiter, result);
}

void DocumentCache::answer(const std::shared_ptr<Waiter> &waiter, const CacheResult &result)
{
    if (waiter->timer) {
        // Deleted later, not here, because answer may be running inside this timer's own timeout.
        waiter->timer->stop();
        waiter->timer->deleteLater();
    }
    if (waiter->hasContext && !waiter->context)
        return;
    waiter->done(result);
}

CacheResult DocumentCache::staleOrFailed(const QString &key, const QString &error)
{
    // Age does not matter here: whatever copy is held, in memory or on disk, comes before a
    // failure.
    if (std::optional<CacheEntry> held = entry(key))
        return {CacheResult::Outcome::Stale, held->body, held->fetched, error};
    return {CacheResult::Outcome::Failed, {}, {}, error};
}

// A file that fails a check below counts as no copy, so damage costs a new fetch and not a wrong
// page.
std::optional<CacheEntry> DocumentCache::load(const QString &key) const
{
    if (m_options.folder.isEmpty())
        return std::nullopt;
    QFile file(fileName(m_options.folder, key));
    if (!file.exists() || !openRegularFile(file, QIODevice::ReadOnly))
        return std::nullopt;
    if (file.size() > kMaxHeader + m_options.maxBytes)
        return std::nullopt;
    const QByteArray data = file.read(kMaxHeader + m_options.maxBytes + 1);
    const qsizetype end = data.indexOf("\n\n");
    if (end < 0 || end > kMaxHeader)
        return std::nullopt;
    const QList<QByteArray> lines = data.left(end).split('\n');
    if (lines.value(0) != kMagic)
        return std::nullopt;
    const auto storedKey = field(lines, "key");
    const auto fetched = field(lines, "fetched");
    const auto expires = field(lines, "expires");
    const auto length = field(lines, "length");
    if (!storedKey || QString::fromUtf8(QByteArray::fromPercentEncoding(*storedKey)) != key ||
        !fetched || !expires || !length)
        return std::nullopt;
    bool okFetched = false;
    bool okExpires = false;
    bool okLength = false;
    CacheEntry entry;
    entry.fetched = QDateTime::fromMSecsSinceEpoch(fetched->toLongLong(&okFetched), Qt::UTC);
    const qint64 expiresMs = expires->toLongLong(&okExpires);
    const qint64 size = length->toLongLong(&okLength);
    // The body must have exactly the length its header gives, which catches a cut file. With the
    // empty line found at 120 in a file of 622 bytes, it is 622 - 120 - 2 = 500.
    if (!okFetched || !okExpires || !okLength || size < 0 || data.size() - end - 2 != size)
        return std::nullopt;
    // store writes -1 for an entry without an expiry, and that is read back as an invalid time.
    if (expiresMs >= 0)
        entry.expires = QDateTime::fromMSecsSinceEpoch(expiresMs, Qt::UTC);
    entry.lastModified = field(lines, "last-modified").value_or(QByteArray());
    entry.etag = field(lines, "etag").value_or(QByteArray());
    entry.body = data.mid(end + 2);
    return entry;
}

void DocumentCache::store(const QString &key, const CacheEntry &entry)
{
    // Memory takes the entry first and whatever its size. Without a folder, or with a body over
    // maxBytes, it is not written to disk.
    m_entries.insert(key, entry);
    if (m_options.folder.isEmpty() || entry.body.size() > m_options.maxBytes)
        return;
    QByteArray head = kMagic + '\n';
    head += "key " + QUrl::toPercentEncoding(key) + '\n';
    head += "fetched " + QByteArray::number(entry.fetched.toMSecsSinceEpoch()) + '\n';
    head += "expires " +
            QByteArray::number(entry.expires.isValid() ? entry.expires.toMSecsSinceEpoch() : -1) +
            '\n';
    head += "last-modified " + oneLine(entry.lastModified) + '\n';
    head += "etag " + oneLine(entry.etag) + '\n';
    head += "length " + QByteArray::number(entry.body.size()) + "\n\n";
    // Written beside and then renamed over the old copy, so that a reader (or a restart after
    // a crash) finds the old copy or the new one, never half of one.
    QSaveFile file(fileName(m_options.folder, key));
    // Until commit succeeds the old file stays as it was. A failed write is logged and no more,
    // since the copy in memory still serves.
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() ||
        file.write(entry.body) != entry.body.size() || !file.commit()) {
        if (m_log)
            m_log(QStringLiteral("cannot write the cache file %1: %2")
                      .arg(file.fileName(), file.errorString()));
    }
}
