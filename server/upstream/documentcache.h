// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include "upstream/cacheentry.h"
#include "upstream/upstreamclient.h"

class CacheFolder;
class QTimer;

// What to fetch for a key when no fresh copy is held.
struct FetchSpec {
    QString key;  // "hourly/MA", "alerts/WA", "points/39.7392,-104.9903"
    DocumentKind kind = DocumentKind::Observations;
    QUrl url;
    QByteArray accept;
    qint64 freshSeconds = 0;  // for an Image, whose source says how long it stays fresh
    // Whether a fetched body is usable; one that is not leaves the stored copy as it was.
    std::function<bool(const QByteArray &body)> usable;
    // What of a fetched body is kept (and checked with usable), so that the cache holds what a
    // page needs rather than the raw reply; unset: all of it.
    std::function<QByteArray(const QByteArray &body)> compact;
    int retries = 0;  // asked again this many times after a 500
};

// What a caller gets.
struct CacheResult {
    enum class Outcome {
        Fresh,    // the stored copy, still fresh
        Fetched,  // fetched (or confirmed by a 304) just now
        Stale,    // the upstream failed or took too long: the last good copy
        Failed,   // the upstream failed and no copy is held
    };
    Outcome outcome = Outcome::Failed;
    QByteArray body;    // empty when Failed
    QDateTime fetched;  // when the copy was fetched or last confirmed
    QString error;      // why the upstream was no help, for Stale and Failed
    int status = 0;     // the HTTP status of the failed fetch, 0 when there was none
    // The problem document of the failed fetch, as UpstreamReply has it.
    QString problemType;
    QString problemTitle;
    QString problemDetail;

    bool hasCopy() const { return outcome != Outcome::Failed; }
};

struct CacheOptions {
    QString folder;  // empty: memory only
    qint64 observationsSeconds = 5 * 60;
    qint64 warningsSeconds = 2 * 60;
    qint64 forecastSeconds = 30 * 60;
    qint64 pointSeconds = 30 * 24 * 60 * 60;  // gridpoints move now and then
    // After a failed fetch the key is not asked for again this long: its callers get the stale
    // copy or the failure at once.
    qint64 retrySeconds = 60;
    int waitMs = 20000;                 // how long a caller waits for a fetch in flight
    qint64 maxBytes = 8 * 1024 * 1024;  // of a body kept on disk
    // The least recently used copies are dropped beyond these totals (bodies in memory, files in
    // the folder), save the last copy of any warnings. One dropped from memory is read back from
    // disk when it is asked for again.
    qint64 memoryBudget = 64 * 1024 * 1024;
    qint64 diskBudget = 256 * 1024 * 1024;
    std::function<QDateTime()> clock;  // unset: the system clock, in UTC
};

// Copies of upstream documents in memory and on disk, by key. A key that is asked for while
// no fresh copy is held is fetched once, however many callers ask meanwhile; each caller waits
// at most waitMs for it and then gets the stale copy or a failure.
class DocumentCache : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const CacheResult &result)>;
    using Log = std::function<void(const QString &line)>;

    DocumentCache(UpstreamClient *client, const CacheOptions &options, QObject *parent = nullptr);
    ~DocumentCache() override;

    /// The default folder: the per-user cache folder's "nimbrel-server".
    static QString defaultFolder();

    /// Creates the folder (mode 0700) when it is missing; false with error when it cannot be
    /// made, or must not be used because another user owns it or group or others can write it.
    static bool prepareFolder(const QString &folder, QString &error);

    /// Gives the document for spec.key to done: at once when a fresh copy is held, else when a
    /// fetch ends or the wait is over. When context (if given) is destroyed, its wait ends at
    /// once and done is never called; the fetch goes on.
    void get(const FetchSpec &spec, QObject *context, Callback done);

    /// As get, but done waits for the fetch however long the upstream's queue and limits make
    /// it: for work that goes on after the client that caused it has stopped waiting.
    void fetch(const FetchSpec &spec, Callback done);

    /// How long get's callers wait for a fetch in flight.
    int waitMs() const { return m_options.waitMs; }

    /// The stored copy of key, from memory or disk, fresh or not; never one fetched after now.
    std::optional<CacheEntry> entry(const QString &key);

    /// Drops the copy of key from memory and disk, unless it is being fetched.
    void forget(const QString &key);

    /// Keys with a fetch in flight.
    int fetchesInFlight() const { return int(m_flights.size()); }

    /// Callers waiting for a fetch.
    int waitersHeld() const;

    /// The bytes of the copies held in memory.
    qint64 memoryBytes() const { return m_memoryBytes; }

    /// The bytes of the files in the cache folder; 0 without one.
    qint64 diskBytes() const;

    /// Where disk write failures and a refused folder are reported.
    void setLog(Log log) { m_log = std::move(log); }

    /// Where a document's changes of state are reported, once each: its first failed fetch
    /// after good ones (or none), and its first good fetch after failures.
    void setJournal(Log journal) { m_journal = std::move(journal); }

    /// The file that holds key's copy below folder.
    static QString fileName(const QString &folder, const QString &key);

private:
    struct Waiter {
        QPointer<QObject> context;
        bool hasContext = false;
        Callback done;
        QTimer *timer = nullptr;  // the end of the wait; none for fetch's callers
        QMetaObject::Connection gone;
    };
    struct Flight {
        std::map<quint64, Waiter> waiters;  // in the order they came
        QUrl url;                           // what is fetched
    };
    struct Held {
        CacheEntry entry;
        bool warnings = false;
        quint64 used = 0;  // the order of use, least recent lowest
        qint64 bytes = 0;
    };
    struct Failure {
        QDateTime when;
        QString error;
        int status = 0;
        QString problemType;
        QString problemTitle;
        QString problemDetail;
    };

    QDateTime now() const;
    void lookUp(const FetchSpec &spec, QObject *context, Callback done, bool bounded);
    qint64 freshSeconds(const FetchSpec &spec) const;
    bool fresh(const FetchSpec &spec, const CacheEntry &held, const QDateTime &at) const;
    void fetched(const FetchSpec &spec, const UpstreamReply &reply);
    void endWait(const QString &key, quint64 id, bool gone);
    void answer(Waiter &waiter, const CacheResult &result);
    CacheResult staleOrFailed(const QString &key, const Failure &failure);
    CacheFolder *disk();
    void keep(const QString &key, const CacheEntry &entry, bool warnings);
    void forgetInMemory(const QString &key);
    void drop(const QString &key);
    void trimMemory();
    void store(const QString &key, const CacheEntry &entry, DocumentKind kind);

    UpstreamClient *m_client;
    CacheOptions m_options;
    std::shared_ptr<CacheFolder> m_folder;
    QHash<QString, Held> m_entries;
    std::map<quint64, QString> m_recent;  // keys held in memory, by use
    quint64 m_uses = 0;
    qint64 m_memoryBytes = 0;
    QHash<QString, Flight> m_flights;
    quint64 m_waiters = 0;               // the last waiter's number
    QHash<QString, Failure> m_failures;  // the last failed fetch
    QSet<QString> m_failing;             // keys whose last fetch failed, as the journal has it
    Log m_log;
    Log m_journal;
};
