// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include "upstream/upstreamhost.h"

class QNetworkReply;
class QTimer;

struct UpstreamRequest {
    QUrl url{};
    QByteArray accept{};           // empty: no Accept header
    QByteArray ifModifiedSince{};  // the stored copy's Last-Modified, verbatim
    QByteArray ifNoneMatch{};      // the stored copy's ETag, verbatim
    bool urgent = false;           // goes ahead of the host's other waiting requests
    int retries = 0;               // asked again this many times after a 500
};

struct UpstreamReply {
    bool ok = false;           // a whole 2xx reply, or a 304
    bool notModified = false;  // a 304: the stored copy is still good
    int status = 0;            // the HTTP status of the last answer, 0 when there was none
    QByteArray body;
    QByteArray lastModified;
    QByteArray etag;
    qint64 maxAgeSeconds = -1;  // from Cache-Control, -1 when it gave none
    QDateTime expires;          // from Expires, invalid when it gave none
    QUrl url;                   // where the answer came from, after redirects
    QString error;              // why it failed, for the log and the failure page
    // From a problem document (application/problem+json) that came with a failure.
    QString problemType;  // the last part of its type, "ForecastGridExpired"
    QString problemTitle;
    QString problemDetail;
};

// The National Weather Service does not publish its limit and calls it generous for typical use:
// a burst of ten lets a state page's places start at once, two a second is its sustained pace.
inline constexpr UpstreamLimits kNwsLimits{2, 10};
// The Aviation Weather Center asks for at most 100 requests a minute: one a second after a
// burst of three stays below that in any minute.
inline constexpr UpstreamLimits kAwcLimits{1, 3};

// The weather services' limits by their host names.
inline QHash<QString, UpstreamLimits> weatherServiceLimits()
{
    return {{QStringLiteral("api.weather.gov"), kNwsLimits},
            {QStringLiteral("aviationweather.gov"), kAwcLimits}};
}

struct UpstreamOptions {
    QString contact;  // put into the User-Agent
    int timeoutMs = 20000;
    qint64 maxBytes = 8 * 1024 * 1024;
    UpstreamLimits limits;  // of every host that hostLimits does not name
    // By host name ("api.weather.gov"), or by host and port ("127.0.0.1:8080"), which wins.
    QHash<QString, UpstreamLimits> hostLimits = weatherServiceLimits();
    int backoffStartMs = 30000;
    int backoffMaxMs = 10 * 60 * 1000;
    int retryDelayMs = 3000;  // before a request that answered 500 is asked again
    // A request still queued after this long (held back by backoffs, or behind too many others)
    // fails without being sent. Longer than the longest backoff, so that one backoff alone never
    // fails what waits for it.
    int maxQueuedMs = 15 * 60 * 1000;
    int maxRedirects = 5;
    QList<QSslCertificate> caCertificates;  // trusted beside the system's
};

// Fetches upstream documents politely: each host is asked within its limits (a token bucket, and
// as many in flight as its burst), a host that refuses (403, 429, failed connections) is left
// alone for a time that doubles with each refusal, and so is an address that fails (500, 502,
// 503, 504) while the host's other addresses are asked as before. A request held back by a
// backoff waits in the queue and is sent when the backoff ends. Every reply is bounded in time
// and size; cookies are neither kept nor sent, redirects are followed only within the host.
// Everything runs on the event loop.
class UpstreamClient : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const UpstreamReply &reply)>;
    using Log = std::function<void(const QString &line)>;

    explicit UpstreamClient(const UpstreamOptions &options = {}, QObject *parent = nullptr);
    ~UpstreamClient() override;

    /// Queues a GET of request.url; done is called once, from the event loop, unless the
    /// client is destroyed first. A request held back by a backoff waits for its end; one still
    /// waiting after maxQueuedMs fails with an error that starts "not asked".
    void get(const UpstreamRequest &request, Callback done);

    /// Where backoffs and failures are reported.
    void setLog(Log log) { m_log = std::move(log); }

    /// Where the changes of a host's state are reported, once each: that it is left alone after
    /// a failure, and that it answers again.
    void setJournal(Log journal) { m_journal = std::move(journal); }

    /// "nimbrel-server/VERSION (contact)", or without the parenthesis when contact is empty.
    static QByteArray userAgent(const QString &contact);

    /// The certificates of the PEM (or DER) file fileName; false with error when it cannot be
    /// read or holds none.
    static bool loadCaFile(const QString &fileName, QList<QSslCertificate> &certificates,
                           QString &error);

    /// True when TLS can be used: the OpenSSL backend of Qt is installed and loads.
    static bool tlsAvailable();

    /// Requests sent on the network so far, redirects included.
    int requestsSent() const { return m_sent; }

    /// Whether a request for url would be held back now by a backoff of its host or its own.
    bool backingOff(const QUrl &url) const;

private:
    struct Job;
    struct Host {
        QList<std::shared_ptr<Job>> queue;
        std::optional<UpstreamHost> pacing;
        QTimer *timer = nullptr;
        bool failing = false;  // backed off since its last answer, as the journal has it
    };

    static QString hostKey(const QUrl &url);
    UpstreamLimits limitsFor(const QUrl &url) const;
    void enqueue(std::shared_ptr<Job> job, bool ahead);
    void pump(const QString &key);
    void expire(const std::shared_ptr<Job> &job, Host &host, qint64 now);
    void start(const std::shared_ptr<Job> &job);
    void finished(const std::shared_ptr<Job> &job);
    void handle(const std::shared_ptr<Job> &job, QNetworkReply *network, Host &host);
    void answered(const QString &key, Host &host, const QUrl &url, bool addressFine);
    void hostFailed(const QString &key, Host &host, const UpstreamReply &reply,
                    qint64 retryAfterMs);
    void fail(const std::shared_ptr<Job> &job, UpstreamReply reply);
    void complete(const std::shared_ptr<Job> &job, UpstreamReply reply);
    void log(const QString &line) const;
    void backingOff(const QString &key, Host &host, const QString &why, qint64 waitMs);

    UpstreamOptions m_options;
    QByteArray m_userAgent;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_manager;
    QElapsedTimer m_clock;
    QHash<QString, Host> m_hosts;
    QList<std::shared_ptr<Job>> m_running;
    Log m_log;
    Log m_journal;
    int m_sent = 0;
};
