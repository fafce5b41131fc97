// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstreamclient.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>

#include "net/regularfile.h"

// Fetches documents over HTTP for callers that get one reply each through a callback, and spaces
// out the requests to each host. A Job carries one request from get through enqueue into its
// host's queue; pump starts it when the host's interval allows, and finished judges the answer. A
// redirect sends the same Job back to enqueue, while other outcomes end in complete. Hosts share
// nothing but the running list: each has its own queue, timer and back-off, found by hostKey. A
// refusal sets the back-off, during which pump answers waiting jobs with an error instead of
// sending them.
struct UpstreamClient::Job {
    UpstreamRequest request;  // request.url follows the redirects
    Callback done;
    // Counts over the whole chain, since the same Job is queued again for each redirect.
    int redirects = 0;
    // Null while the job waits in a queue; set by start and taken away by finished.
    QNetworkReply *reply = nullptr;
    QTimer *timer = nullptr;  // the time limit, a child of reply
    QByteArray body;
    QString failure;  // set before the reply is aborted: why
};

namespace {

// Rounds up, so that a wait is not announced shorter than it is: 1500 ms gives "2 s", 120000 ms "2
// min" and 120001 ms "3 min".
QString duration(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 120000)
        return QStringLiteral("%1 s").arg((ms + 999) / 1000);
    return QStringLiteral("%1 min").arg((ms + 59999) / 60000);
}

// Gives -1 when there is no max-age, which keeps it apart from a real max-age=0. At most ten
// digits are taken, so the number fits. From "public, max-age=60" comes 60.
qint64 maxAge(const QByteArray &cacheControl)
{
    static const QRegularExpression re(QStringLiteral("(?:^|[,\\s])max-age\\s*=\\s*\"?(\\d{1,10})"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(cacheControl));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// An HTTP date ("Tue, 22 Dec 2026 10:30:00 GMT").
QDateTime httpDate(const QByteArray &text)
{
    // The C locale reads the English day and month names whatever the system's language. Other
    // forms, such as "0", give an invalid time.
    QDateTime t = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()),
                                          QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!t.isValid())
        return {};
    // GMT is only matched as literal text, so the parsed time counts as local until it is
    // relabelled here; without this it would be off by the local offset.
    t.setTimeSpec(Qt::UTC);
    return t;
}

// The type, title and detail of a problem document, as the NWS sends with its failures.
void readProblem(const QByteArray &body, UpstreamReply &reply)
{
    // A body that is not a JSON object gives an empty object, and so three empty texts.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    const auto text = [&o](const char *key) {
        return o.value(QLatin1StringView(key)).toString().simplified().left(400);
    };
    const QString type = text("type");
    // Keeps what follows the last slash. Without a slash lastIndexOf gives -1, so the text is
    // taken from 0, whole.
    reply.problemType = type.mid(type.lastIndexOf(u'/') + 1);
    reply.problemTitle = text("title");
    reply.problemDetail = text("detail");
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

UpstreamClient::UpstreamClient(const UpstreamOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_userAgent(userAgent(options.contact)),
      m_ssl(QSslConfiguration::defaultConfiguration())
{
    // Adding to the default set would stop the system's authorities from being loaded when
    // needed, so the extra ones go beside a full copy of them.
    if (!options.caCertificates.isEmpty())
        m_ssl.setCaCertificates(QSslConfiguration::systemCaCertificates() + options.caCertificates);
    // Replies are deleted by finished and by the destructor, so the manager must not delete them
    // too.
    m_manager.setAutoDeleteReplies(false);
    // Interval and back-off times are milliseconds on this clock, not times of day.
    m_clock.start();
}

UpstreamClient::~UpstreamClient()
{
    // Disconnecting comes first because abort emits finished at once, which would run finished()
    // and change m_running during this loop. The callbacks of jobs still running or queued are not
    // called.
    for (const std::shared_ptr<Job> &job : std::as_const(m_running)) {
        disconnect(job->reply, nullptr, this, nullptr);
        job->reply->abort();
        delete job->reply;
    }
}

QByteArray UpstreamClient::userAgent(const QString &contact)
{
    QByteArray agent = "nimbrel-server/" NIMBREL_VERSION;
    // Header values cannot hold line breaks or other control characters.
    QByteArray text = contact.simplified().toUtf8();
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 would otherwise be negative
    // and be removed as control characters.
    text.removeIf([](char c) { return quint8(c) < 0x20 || c == 0x7f; });
    if (!text.isEmpty())
        agent += " (" + text + ')';
    return agent;
}

bool UpstreamClient::loadCaFile(const QString &fileName, QList<QSslCertificate> &certificates,
                                QString &error)
{
    constexpr qint64 kMaxFile = 4 * 1024 * 1024;
    QFile file(fileName);
    if (!openRegularFile(file, QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + fileName;
        return false;
    }
    // Asking for one byte past the limit tells a file of exactly 4 MiB, which is accepted, from a
    // larger one.
    const QByteArray data = file.read(kMaxFile + 1);
    if (data.size() > kMaxFile) {
        error = fileName + QStringLiteral(" is too large for a certificate file");
        return false;
    }
    QList<QSslCertificate> found = QSslCertificate::fromData(data, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(data, QSsl::Der);
    if (found.isEmpty()) {
        error = QStringLiteral("no certificate in ") + fileName;
        return false;
    }
    // Appended only once everything has succeeded, so a failure leaves the caller's list as it
    // was.
    certificates += found;
    return true;
}

bool UpstreamClient::tlsAvailable()
{
    return QSslSocket::supportsSsl();
}

// Scheme, host and port make the key, with the default port filled in: an https address with no
// port and one with port 443 share a queue, while http to the same host has another.
QString UpstreamClient::hostKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(scheme == u"https" ? 443 : 80));
}

void UpstreamClient::get(const UpstreamRequest &request, Callback done)
{
    auto job = std::make_shared<Job>();
    job->request = request;
    job->done = std::move(done);
    enqueue(std::move(job), false);
}

void UpstreamClient::enqueue(std::shared_ptr<Job> job, bool front)
{
    const QString key = hostKey(job->request.url);
    Host &host = m_hosts[key];
    if (!host.timer) {
        host.timer = new QTimer(this);
        host.timer->setSingleShot(true);
        // The key is captured rather than the Host, so the entry is looked up afresh when the
        // timer fires.
        connect(host.timer, &QTimer::timeout, this, [this, key] { pump(key); });
    }
    if (front) {
        host.queue.prepend(std::move(job));
    } else if (job->request.urgent) {
        // Goes behind the urgent jobs already waiting and before the first that is not: with U1,
        // U2, N1 queued, a new U3 lands between U2 and N1.
        const auto after = std::find_if(
            host.queue.begin(), host.queue.end(),
            [](const std::shared_ptr<Job> &waiting) { return !waiting->request.urgent; });
        host.queue.insert(after, std::move(job));
    } else {
        host.queue.append(std::move(job));
    }
    pump(key);
}

// Starts what may start now. It spaces the starts and does not wait for answers, so several
// requests to a slow host can be under way together.
void UpstreamClient::pump(const QString &key)
{
    Host &host = m_hosts[key];
    while (!host.queue.isEmpty()) {
        const qint64 now = m_clock.elapsed();
        if (host.backoffUntilMs > now) {
            const QString why = QStringLiteral("%1 refused recently; not asked again for %2")
                                    .arg(key, duration(host.backoffUntilMs - now));
            // The queue is emptied in one step and each job gets its error without a request being
            // sent. Nothing is held back until the back-off ends; callers have to ask again.
            const QList<std::shared_ptr<Job>> refused = std::exchange(host.queue, {});
            for (const std::shared_ptr<Job> &job : refused) {
                UpstreamReply reply;
                reply.url = job->request.url;
                reply.error = why;
                complete(job, std::move(reply));
            }
            return;
        }
        if (host.nextStartMs > now) {
            // Starting the host's one timer again replaces its earlier wait, so calling pump often
            // does no harm.
            host.timer->start(int(host.nextStartMs - now));
            return;
        }
        // With an interval of 1000 and now at 5000, this becomes 6000; the next turn of the loop
        // then arms the timer for the rest and returns.
        host.nextStartMs = now + m_options.hostIntervalMs;
        start(host.queue.takeFirst());
    }
}

void UpstreamClient::start(const std::shared_ptr<Job> &job)
{
    QNetworkRequest request(job->request.url);
    request.setRawHeader("User-Agent", m_userAgent);
    if (!job->request.accept.isEmpty())
        request.setRawHeader("Accept", job->request.accept);
    // These conditions let the server answer 304 without a body, which finished reports as
    // notModified. They are sent again after a redirect, as they belong to the job's request.
    if (!job->request.ifModifiedSince.isEmpty())
        request.setRawHeader("If-Modified-Since", job->request.ifModifiedSince);
    if (!job->request.ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", job->request.ifNoneMatch);
    // Redirects go through the host's queue like any other request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (job->request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(m_ssl);

    QNetworkReply *reply = m_manager.get(request);
    ++m_sent;
    job->reply = reply;
    // A job that comes back after a redirect may still hold the body of the previous answer.
    job->body.clear();
    job->failure.clear();
    m_running.append(job);

    const qint64 limit = m_options.maxBytes;
    // As a child of the reply the timer goes when the reply does. It limits the whole answer, not
    // a pause in it, and each redirect gets a new one.
    auto *timer = new QTimer(reply);
    job->timer = timer;
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [job, this] {
        if (!job->reply)
            return;
        // Must be set before abort, which runs finished() at once; there the text is what tells
        // our own abort from a network error.
        job->failure =
            QStringLiteral("no whole answer within %1").arg(duration(m_options.timeoutMs));
        job->reply->abort();
    });
    timer->start(m_options.timeoutMs);
    const auto tooLarge = [job, limit] {
        job->failure = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
        job->reply->abort();
    };
    // A declared length over the limit ends the request before its body is read. A missing or
    // false length is caught while reading.
    connect(reply, &QNetworkReply::metaDataChanged, this, [job, limit, tooLarge] {
        bool ok = false;
        const qint64 length =
            job->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && length > limit)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [job, limit, tooLarge] {
        if (!job->failure.isEmpty())
            return;
        // Never holds more than one byte past the limit: with a limit of 100 and 60 held, at most
        // 41 are read, and a size of 101 proves the answer too large while 100 passes.
        job->body += job->reply->read(limit + 1 - job->body.size());
        if (job->body.size() > limit)
            tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, job] { finished(job); });
}

void UpstreamClient::finished(const std::shared_ptr<Job> &job)
{
    // The job's pointer is cleared so that nothing reaches this reply through the job any more.
    // The reply itself stays usable below, because deleteLater waits for the event loop.
    QNetworkReply *network = std::exchange(job->reply, nullptr);
    // The reply and its timer go later; the time limit must not strike meanwhile.
    std::exchange(job->timer, nullptr)->stop();
    m_running.removeOne(job);
    network->deleteLater();
    disconnect(network, nullptr, this, nullptr);
    // Takes what arrived without having been read in readyRead, again to one byte past the limit.
    if (job->failure.isEmpty() && network->bytesAvailable() > 0)
        job->body += network->read(m_options.maxBytes + 1 - job->body.size());

    UpstreamReply reply;
    reply.url = job->request.url;
    reply.status = network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString key = hostKey(job->request.url);
    if (!job->failure.isEmpty() || job->body.size() > m_options.maxBytes) {
        reply.error =
            job->failure.isEmpty()
                ? QStringLiteral("the answer is larger than %1 bytes").arg(m_options.maxBytes)
                : job->failure;
        fail(job, std::move(reply));
        return;
    }
    // No status means that no HTTP answer came, as when a name is not found or a connection fails.
    // The request fails, but the host gets no back-off.
    if (reply.status == 0) {
        reply.error = network->errorString();
        fail(job, std::move(reply));
        return;
    }

    reply.lastModified = network->rawHeader("Last-Modified");
    reply.etag = network->rawHeader("ETag");
    reply.maxAgeSeconds = maxAge(network->rawHeader("Cache-Control"));
    reply.expires = httpDate(network->rawHeader("Expires"));

    if (isRedirect(reply.status)) {
        // Resolving against the current address lets Location be relative: "/b" keeps the scheme
        // and host.
        const QUrl target = job->request.url.resolved(
            QUrl(QString::fromUtf8(network->rawHeader("Location")), QUrl::StrictMode));
        const QString scheme = target.scheme().toLower();
        // An answer fetched over https must not be continued over plain http; the change from http
        // to https is allowed.
        const bool downgrade = scheme == u"http" && job->request.url.scheme().toLower() == u"https";
        if (!target.isValid() || target.host().isEmpty() ||
            (scheme != u"http" && scheme != u"https") || downgrade) {
            reply.error = QStringLiteral("answered %1 with an unusable Location").arg(reply.status);
        } else if (job->redirects >= m_options.maxRedirects) {
            reply.error = QStringLiteral("more than %1 redirects").arg(m_options.maxRedirects);
        } else {
            ++job->redirects;
            job->request.url = target;
            // Put at the front so that a request already begun goes before those waiting, though
            // the target host's interval and back-off still apply. The callback stays in the job
            // until a later answer.
            enqueue(job, true);
            return;
        }
        fail(job, std::move(reply));
        return;
    }

    if (reply.status == 304 || (reply.status >= 200 && reply.status < 300)) {
        // A 304 has no body to be cut short, so it is not tested for this.
        if (reply.status != 304 && network->error() != QNetworkReply::NoError) {
            // A status line and headers, then the connection ended before the body did.
            reply.error =
                QStringLiteral("the answer was cut short (%1)").arg(network->errorString());
            fail(job, std::move(reply));
            return;
        }
        Host &host = m_hosts[key];
        if (host.backoffMs > 0) {
            // The next refusal starts again from the first step. backoffUntilMs is left alone, so
            // a good answer to an earlier request does not end a wait already running.
            host.backoffMs = 0;
            log(QStringLiteral("upstream %1 answers again").arg(key));
        }
        reply.ok = true;
        reply.notModified = reply.status == 304;
        if (!reply.notModified)
            reply.body = std::move(job->body);
        complete(job, std::move(reply));
        return;
    }

    reply.error = QStringLiteral("answered %1").arg(reply.status);
    readProblem(job->body, reply);
    const QByteArray reason =
        network->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().left(80);
    if (!reason.isEmpty())
        reply.error += u' ' + QString::fromLatin1(reason);
    // These are taken as the host refusing or failing as a whole; others, such as 404, concern
    // just this address. refused writes its own log line, so complete is called directly instead
    // of fail.
    if (reply.status == 403 || reply.status == 429 || reply.status >= 500) {
        refused(key, reply, network);
        complete(job, std::move(reply));
    } else {
        fail(job, std::move(reply));
    }
}

void UpstreamClient::refused(const QString &key, const UpstreamReply &reply, QNetworkReply *network)
{
    Host &host = m_hosts[key];
    // Doubles with each refusal up to the maximum: a start of 1000 and a maximum of 5000 give
    // 1000, 2000, 4000, 5000.
    host.backoffMs = host.backoffMs > 0
                         ? std::min(host.backoffMs * 2, m_options.backoffMaxMs)
                         : std::min(m_options.backoffStartMs, m_options.backoffMaxMs);
    qint64 wait = host.backoffMs;
    bool ok = false;
    const QByteArray retryAfter = network->rawHeader("Retry-After").trimmed();
    qint64 retryMs = retryAfter.toLongLong(&ok) * 1000;
    // It may also name the time itself.
    if (const QDateTime until = httpDate(retryAfter); !ok && until.isValid()) {
        retryMs = QDateTime::currentDateTimeUtc().msecsTo(until);
        ok = true;
    }
    // Retry-After can lengthen the wait but neither shorten it nor pass the maximum. With a
    // back-off of 2000 and a maximum of 60000, 1 s gives 2000 and 120 s gives 60000. The longer
    // wait is not carried into the next doubling.
    if (ok && retryMs > 0)
        wait = std::clamp(retryMs, qint64(wait), qint64(m_options.backoffMaxMs));
    host.backoffUntilMs = m_clock.elapsed() + wait;
    log(QStringLiteral("upstream %1 %2 to GET %3: backing off, no requests to it for %4")
            .arg(key, reply.error, reply.url.toString(), duration(wait)));
    // What waits in the queue would only be refused as well.
    pump(key);
}

// For failures that say nothing against the host: logged and reported, with no back-off.
void UpstreamClient::fail(const std::shared_ptr<Job> &job, UpstreamReply reply)
{
    log(QStringLiteral("upstream GET %1 failed: %2").arg(reply.url.toString(), reply.error));
    complete(job, std::move(reply));
}

// Moves the callback out of the job, so it must be called once per job. Calls still pending when
// the client is destroyed are dropped, since it is their receiver.
void UpstreamClient::complete(const std::shared_ptr<Job> &job, UpstreamReply reply)
{
    // Always from the event loop, so that a caller may ask again from its callback.
    QMetaObject::invokeMethod(
        this, [done = std::move(job->done), reply = std::move(reply)] { done(reply); },
        Qt::QueuedConnection);
}

void UpstreamClient::log(const QString &line) const
{
    if (m_log)
        m_log(line);
}
