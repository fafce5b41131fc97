// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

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

struct UpstreamOptions {
    QString contact;  // put into the User-Agent
    int timeoutMs = 20000;
    qint64 maxBytes = 8 * 1024 * 1024;
    int hostIntervalMs = 1000;
    int backoffStartMs = 30000;
    int backoffMaxMs = 10 * 60 * 1000;
    int maxRedirects = 5;
    QList<QSslCertificate> caCertificates;  // trusted beside the system's
};

// Fetches upstream documents politely: one host is asked at most once per hostIntervalMs,
// a host that refuses (403, 429, 5xx) is left alone for a time that doubles with each refusal,
// and every reply is bounded in time and size. Everything runs on the event loop.
class UpstreamClient : public QObject
{
    Q_OBJECT

public:
    using Callback = std::function<void(const UpstreamReply &reply)>;
    using Log = std::function<void(const QString &line)>;

    explicit UpstreamClient(const UpstreamOptions &options = {}, QObject *parent = nullptr);
    ~UpstreamClient() override;

    /// Queues a GET of request.url; done is called once, from the event loop, unless the
    /// client is destroyed first. A host being backed off fails the request at once.
    void get(const UpstreamRequest &request, Callback done);

    /// Where backoffs and failures are reported.
    void setLog(Log log) { m_log = std::move(log); }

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

private:
    struct Job;
    struct Host {
        QList<std::shared_ptr<Job>> queue;
        qint64 nextStartMs = 0;     // on m_clock
        qint64 backoffUntilMs = 0;  // on m_clock
        int backoffMs = 0;          // the last backoff; 0 while the host answers
        QTimer *timer = nullptr;
    };

    static QString hostKey(const QUrl &url);
    void enqueue(std::shared_ptr<Job> job, bool front);
    void pump(const QString &key);
    void start(const std::shared_ptr<Job> &job);
    void finished(const std::shared_ptr<Job> &job);
    void fail(const std::shared_ptr<Job> &job, UpstreamReply reply);
    void complete(const std::shared_ptr<Job> &job, UpstreamReply reply);
    void refused(const QString &key, const UpstreamReply &reply, QNetworkReply *network);
    void log(const QString &line) const;

    UpstreamOptions m_options;
    QByteArray m_userAgent;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_manager;
    QElapsedTimer m_clock;
    QHash<QString, Host> m_hosts;
    QList<std::shared_ptr<Job>> m_running;
    Log m_log;
    int m_sent = 0;
};
