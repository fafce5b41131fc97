// SPDX-License-Identifier: GPL-3.0-or-later
#include "upstream/upstreamclient.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>

#include "common/regularfile.h"
#include "upstream/upstreamheaders.h"

// One request from get() until its callback is queued. It sits in a host's queue, then in
// m_running while a reply is open, and returns to the queue for a redirect or a retry, so
// redirects and retriesLeft carry over between sendings while the reply's own fields are reset by
// start().
struct UpstreamClient::Job {
    UpstreamRequest request;  // request.url follows the redirects
    Callback done;
    int redirects = 0;
    int retriesLeft = 0;
    qint64 queuedMs = 0;     // on m_clock, when it last joined the queue
    qint64 notBeforeMs = 0;  // on m_clock: a retry waits this long
    // Set only while the request is in flight: finished() clears it before the reply is deleted,
    // and the time limit checks it before touching the reply.
    QNetworkReply *reply = nullptr;
    QTimer *timer = nullptr;  // the time limit, a child of reply
    QByteArray body;
    QString failure;  // set before the reply is aborted: why
    // Both the time limit and the size limit set failure; this tells handle() which it was, as
    // only a timeout makes the whole host back off.
    bool timedOut = false;
};

using namespace Upstream;

namespace {

// Only the codes that lead to another address. 304 is left out because handle() takes it as a good
// answer, and 300 ends as an ordinary failure. As every request is a GET, the five need no
// different treatment.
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
    // finished() and the destructor delete the replies themselves; a reply that also deleted
    // itself would be deleted twice.
    m_manager.setAutoDeleteReplies(false);
    // Queue times, retry delays and backoffs are all milliseconds on this clock, so it has to run
    // before the first request is queued.
    m_clock.start();
}

// Requests still running end without their callbacks. The disconnect must come before abort(),
// which would otherwise emit finished and run finished() on a client that is half gone, changing
// m_running during this loop.
UpstreamClient::~UpstreamClient()
{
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
    // simplified() has already turned line breaks and tabs into single spaces; this takes out what
    // is left. The cast matters where char is signed: the first byte of a UTF-8 "é", 0xC3, would
    // count as -61, fall below 0x20 and be removed.
    text.removeIf([](char c) { return quint8(c) < 0x20 || c == 0x7f; });
    if (!text.isEmpty())
        agent += " (" + text + ')';
    return agent;
}

// Appends to certificates only on success; on failure the list stays as it was and error says why.
bool UpstreamClient::loadCaFile(const QString &fileName, QList<QSslCertificate> &certificates,
                                QString &error)
{
    constexpr qint64 kMaxFile = 4 * 1024 * 1024;
    QFile file(fileName);
    if (!openRegularFile(file, QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read ") + fileName;
        return false;
    }
    // One byte more than the limit is asked for, so that a file of exactly 4194304 bytes passes
    // and a longer one is noticed without being read whole.
    const QByteArray data = file.read(kMaxFile + 1);
    if (data.size() > kMaxFile) {
        error = fileName + QStringLiteral(" is too large for a certificate file");
        return false;
    }
    // PEM is tried first, and DER only when that finds nothing.
    QList<QSslCertificate> found = QSslCertificate::fromData(data, QSsl::Pem);
    if (found.isEmpty())
        found = QSslCertificate::fromData(data, QSsl::Der);
    if (found.isEmpty()) {
        error = QStringLiteral("no certificate in ") + fileName;
        return false;
    }
    certificates += found;
    return true;
}

bool UpstreamClient::tlsAvailable()
{
    return QSslSocket::supportsSsl();
}

QString UpstreamClient::hostKey(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(scheme == u"https" ? 443 : 80));
}

// An entry for "host:port" goes before one for the host alone, and m_options.limits serves the
// rest. The port counts only when the URL writes it out. The host is looked up in lower case, so
// the keys of hostLimits must be in lower case too.
UpstreamLimits UpstreamClient::limitsFor(const QUrl &url) const
{
    const QString host = url.host().toLower();
    const auto it = m_options.hostLimits.constFind(host + u':' + QString::number(url.port(-1)));
    if (url.port(-1) >= 0 && it != m_options.hostLimits.cend())
        return *it;
    return m_options.hostLimits.value(host, m_options.limits);
}

void UpstreamClient::get(const UpstreamRequest &request, Callback done)
{
    auto job = std::make_shared<Job>();
    job->request = request;
    job->done = std::move(done);
    // A negative count becomes 0, and no request is retried more than 5 times whatever the caller
    // asks for.
    job->retriesLeft = std::clamp(request.retries, 0, 5);
    enqueue(std::move(job), false);
}

// Puts job in its host's queue and pumps it. The first request for a host also makes its pacing
// and timer, which pump() relies on; the limits are looked up only then. ahead is true for a job
// that comes back.
void UpstreamClient::enqueue(std::shared_ptr<Job> job, bool ahead)
{
    const QString key = hostKey(job->request.url);
    Host &host = m_hosts[key];
    if (!host.timer) {
        host.pacing.emplace(limitsFor(job->request.url), m_options.backoffStartMs,
                            m_options.backoffMaxMs, m_clock.elapsed());
        host.timer = new QTimer(this);
        host.timer->setSingleShot(true);
        connect(host.timer, &QTimer::timeout, this, [this, key] { pump(key); });
    }
    // Set anew at each return to the queue, so maxQueuedMs limits each wait and not the sum of
    // them.
    job->queuedMs = m_clock.elapsed();
    // Urgent ones first, each after those of its kind that wait already, unless it comes back
    // (a redirect, a retry): then before them.
    const bool urgent = job->request.urgent;
    // With U1 U2 N1 N2 waiting (U urgent), a new urgent job goes between U2 and N1 and a new plain
    // one after N2. One that comes back goes before U1 if urgent, else between U2 and N1: it never
    // passes an urgent one.
    const auto place = std::find_if(host.queue.begin(), host.queue.end(),
                                    [urgent, ahead](const std::shared_ptr<Job> &waiting) {
                                        if (urgent)
                                            return ahead || !waiting->request.urgent;
                                        return ahead ? !waiting->request.urgent : false;
                                    });
    host.queue.insert(place, std::move(job));
    pump(key);
}

// Sends whatever the host's pacing allows now, ends the jobs that have waited too long, and sets
// the timer for the next moment at which something can change. It runs after each enqueue, each
// finished request and each timeout. The key must have been through enqueue() first, since pacing
// is dereferenced unchecked.
void UpstreamClient::pump(const QString &key)
{
    Host &host = m_hosts[key];
    UpstreamHost &pacing = *host.pacing;
    for (;;) {
        const qint64 now = m_clock.elapsed();
        // Expired jobs go first, so that none is sent after its time. This also leaves every
        // remaining deadline in the future, which keeps the timer's interval above zero.
        for (qsizetype i = 0; i < host.queue.size();) {
            if (now - host.queue.at(i)->queuedMs >= m_options.maxQueuedMs)
                expire(host.queue.takeAt(i), host, now);
            else
                ++i;
        }
        // The earliest moment worth waking for, or -1. Each waiting job adds at least its own
        // deadline, so -1 after the loop means that the queue is empty.
        qint64 wake = -1;
        const auto later = [&wake](qint64 at) {
            if (wake < 0 || at < wake)
                wake = at;
        };
        // The first in order that no backoff of its own holds back.
        qsizetype next = -1;
        // A job held back by its retry delay or its address's backoff is passed over, so it does
        // not block those behind it. The loop still runs to the end after next is found, to gather
        // all the wake times.
        for (qsizetype i = 0; i < host.queue.size(); ++i) {
            const Job &job = *host.queue.at(i);
            const qint64 heldUntil =
                std::max(job.notBeforeMs, pacing.addressHeldUntil(job.request.url.toString(), now));
            if (heldUntil > now)
                later(heldUntil);
            else if (next < 0)
                next = i;
            later(job.queuedMs + m_options.maxQueuedMs);
        }
        // A negative value means that no time can be given, because a request in flight has to end
        // first; finished() then pumps.
        const qint64 ready = next >= 0 ? pacing.readyAt(now) : -1;
        if (next >= 0 && ready >= 0 && ready <= now) {
            // Taken out and counted as sent before the loop goes round again, so the next
            // readyAt() already reckons with this request.
            const std::shared_ptr<Job> job = host.queue.takeAt(next);
            pacing.sent(now);
            start(job);
            continue;
        }
        if (ready > now)
            later(ready);
        // Waiting for a request in flight: its end pumps again.
        if (wake >= 0)
            host.timer->start(int(std::min<qint64>(wake - now, 24 * 3600 * 1000)));
        else
            host.timer->stop();
        return;
    }
}

// Whether a request for url would be held back by a backoff of its host or its address; waiting
// for a turn or for a retry does not count. A host never asked before gives false, and no entry is
// made for it.
bool UpstreamClient::backingOff(const QUrl &url) const
{
    const auto it = m_hosts.constFind(hostKey(url));
    if (it == m_hosts.cend() || !it->pacing)
        return false;
    const qint64 now = m_clock.elapsed();
    return it->pacing->hostHeldUntil(now) > 0 ||
           it->pacing->addressHeldUntil(url.toString(), now) > 0;
}

// Ends a job that was never sent in this turn; pump() has already taken it from the queue. The
// error names the host's backoff first, then the address's, then plain waiting. The host is not
// marked as failed, since nothing was asked of it.
void UpstreamClient::expire(const std::shared_ptr<Job> &job, Host &host, qint64 now)
{
    UpstreamReply reply;
    reply.url = job->request.url;
    const QString key = hostKey(job->request.url);
    if (const qint64 until = host.pacing->hostHeldUntil(now))
        reply.error = QStringLiteral("not asked: upstream %1 backing off (%2 more)")
                          .arg(key, duration(until - now));
    else if (const qint64 until = host.pacing->addressHeldUntil(reply.url.toString(), now))
        reply.error = QStringLiteral("not asked: backing off from this address (%1 more)")
                          .arg(duration(until - now));
    else
        reply.error = QStringLiteral("not asked: it waited %1 for its turn at upstream %2")
                          .arg(duration(now - job->queuedMs), key);
    fail(job, std::move(reply));
}

// Sends job and wires up its reply. The connections share ownership of job, so it lives on after
// leaving the queue, until finished() disconnects them.
void UpstreamClient::start(const std::shared_ptr<Job> &job)
{
    QNetworkRequest request(job->request.url);
    request.setRawHeader("User-Agent", m_userAgent);
    if (!job->request.accept.isEmpty())
        request.setRawHeader("Accept", job->request.accept);
    if (!job->request.ifModifiedSince.isEmpty())
        request.setRawHeader("If-Modified-Since", job->request.ifModifiedSince);
    if (!job->request.ifNoneMatch.isEmpty())
        request.setRawHeader("If-None-Match", job->request.ifNoneMatch);
    // Redirects go through the host's queue like any other request.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // The services need no cookies, and a jar filled by every reply would be sent back in full
    // with each request.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // A request over https gets the configuration that holds the extra certificates; the manager
    // does not know of them.
    if (job->request.url.scheme().compare(u"https", Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(m_ssl);

    QNetworkReply *reply = m_manager.get(request);
    ++m_sent;
    job->reply = reply;
    // The same job may have been sent before, and what is left of a redirect's or a 500's body
    // must not be put before the new one.
    job->body.clear();
    job->failure.clear();
    job->timedOut = false;
    m_running.append(job);

    const qint64 limit = m_options.maxBytes;
    // As a child of the reply it is deleted with it. It is started once and never restarted, so it
    // limits the whole exchange, not the pauses between pieces of data.
    auto *timer = new QTimer(reply);
    job->timer = timer;
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [job, this] {
        if (!job->reply)
            return;
        job->failure =
            QStringLiteral("no whole answer within %1").arg(duration(m_options.timeoutMs));
        job->timedOut = true;
        job->reply->abort();
    });
    timer->start(m_options.timeoutMs);
    // failure has to be set before abort(), because that leads into finished() and handle(), which
    // take an empty failure for an ordinary end.
    const auto tooLarge = [job, limit] {
        job->failure = QStringLiteral("the answer is larger than %1 bytes").arg(limit);
        job->reply->abort();
    };
    // Refuses by the announced length before the body is read. Without a usable Content-Length,
    // the count of bytes read below does it.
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
        // Reads at most one byte past the limit: with a limit of 100 and 90 held, up to 11 are
        // read, and a total of 101 shows that the answer is too large without holding more of it.
        job->body += job->reply->read(limit + 1 - job->body.size());
        if (job->body.size() > limit)
            tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, job] { finished(job); });
}

// The end of every sent request, also of an aborted one. The slot is given back with ended()
// before handle() runs, since handle() may enqueue and pump at once; the last pump comes after
// handle() so that a new backoff already holds.
void UpstreamClient::finished(const std::shared_ptr<Job> &job)
{
    QNetworkReply *network = std::exchange(job->reply, nullptr);
    // The reply and its timer go later; the time limit must not strike meanwhile.
    std::exchange(job->timer, nullptr)->stop();
    m_running.removeOne(job);
    network->deleteLater();
    disconnect(network, nullptr, this, nullptr);
    // Data that came without a readyRead of its own is fetched here, with the same limit plus one
    // byte, so handle() can still tell that it is too large.
    if (job->failure.isEmpty() && network->bytesAvailable() > 0)
        job->body += network->read(m_options.maxBytes + 1 - job->body.size());
    const QString key = hostKey(job->request.url);
    Host &host = m_hosts[key];
    host.pacing->ended();
    handle(job, network, host);
    pump(key);
}

// Decides from the outcome whether job is completed, followed or retried, and whether the host,
// this address or neither must back off. The order counts: aborted and unanswered requests come
// first, as their status says nothing useful.
void UpstreamClient::handle(const std::shared_ptr<Job> &job, QNetworkReply *network, Host &host)
{
    UpstreamReply reply;
    reply.url = job->request.url;
    reply.status = network->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString key = hostKey(job->request.url);
    if (!job->failure.isEmpty() || job->body.size() > m_options.maxBytes) {
        reply.error =
            job->failure.isEmpty()
                ? QStringLiteral("the answer is larger than %1 bytes").arg(m_options.maxBytes)
                : job->failure;
        fail(job, reply);
        // A host that does not answer in time is busy; a large answer is that document's.
        if (job->timedOut)
            hostFailed(key, host, reply, 0);
        return;
    }
    if (reply.status == 0) {
        // Refused, reset, no such name, no TLS: nothing of it concerns one address alone.
        reply.error = network->errorString();
        fail(job, reply);
        hostFailed(key, host, reply, 0);
        return;
    }

    reply.lastModified = network->rawHeader("Last-Modified");
    reply.etag = network->rawHeader("ETag");
    reply.maxAgeSeconds = maxAgeSeconds(network->rawHeader("Cache-Control"));
    reply.expires = httpDate(network->rawHeader("Expires"));

    if (isRedirect(reply.status)) {
        // A redirect shows that the host works, but not that this address gives a document, hence
        // false.
        answered(key, host, reply.url, false);
        const QUrl target = job->request.url.resolved(
            QUrl(QString::fromUtf8(network->rawHeader("Location")), QUrl::StrictMode));
        if (!target.isValid() || target.host().isEmpty()) {
            reply.error = QStringLiteral("answered %1 with an unusable Location").arg(reply.status);
        } else if (hostKey(target) != key) {
            // Only the upstream that was named is trusted with the gateway's requests.
            reply.error = QStringLiteral(
                              "answered %1 with a redirect away from %2, to %3: not "
                              "followed")
                              .arg(reply.status)
                              .arg(key, target.toString(QUrl::RemoveQuery).left(200));
        } else if (job->redirects >= m_options.maxRedirects) {
            reply.error = QStringLiteral("more than %1 redirects").arg(m_options.maxRedirects);
        } else {
            // With maxRedirects at 3, three are followed and the fourth fails. The job keeps its
            // validators and Accept, which go to the new address as well.
            ++job->redirects;
            job->request.url = target;
            enqueue(job, true);
            return;
        }
        fail(job, std::move(reply));
        return;
    }

    if (reply.status == 304 || (reply.status >= 200 && reply.status < 300)) {
        if (reply.status != 304 && network->error() != QNetworkReply::NoError) {
            // A status line and headers, then the connection ended before the body did.
            reply.error =
                QStringLiteral("the answer was cut short (%1)").arg(network->errorString());
            fail(job, reply);
            hostFailed(key, host, reply, 0);
            return;
        }
        answered(key, host, reply.url, true);
        reply.ok = true;
        reply.notModified = reply.status == 304;
        if (!reply.notModified)
            reply.body = std::move(job->body);
        complete(job, std::move(reply));
        return;
    }

    reply.error = QStringLiteral("answered %1").arg(reply.status);
    readProblem(job->body, reply);
    // The reason phrase is the server's own text and ends up in the error and the logs, so it is
    // cut to 80 bytes.
    const QByteArray reason =
        network->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().left(80);
    if (!reason.isEmpty())
        reply.error += u' ' + QString::fromLatin1(reason);
    const bool problem = !reply.problemType.isEmpty() || !reply.problemTitle.isEmpty();
    const qint64 retryAfter = retryAfterMs(network->rawHeader("Retry-After"));
    const qint64 now = m_clock.elapsed();
    // These hold back the whole host. A 503 does so only with a Retry-After and without a problem
    // document; any other 503 counts against its address below. complete() is used instead of
    // fail() because hostFailed() logs the answer itself.
    if (reply.status == 403 || reply.status == 429 ||
        (reply.status == 503 && retryAfter > 0 && !problem)) {
        complete(job, reply);
        hostFailed(key, host, reply, retryAfter);
        return;
    }
    if (reply.status == 500 && job->retriesLeft > 0) {
        // The service's own advice: asking again generally gives valid data.
        --job->retriesLeft;
        log(QStringLiteral("upstream GET %1 %2: asked again in %3")
                .arg(reply.url.toString(), reply.error, duration(m_options.retryDelayMs)));
        // Only this job is held back: no backoff is recorded, so others for the host may go
        // meanwhile. If the retries run out, the last 500 goes on to the address backoff below.
        job->notBeforeMs = now + m_options.retryDelayMs;
        enqueue(job, true);
        return;
    }
    // 500, 502, 503 and 504 hold back this address alone, unless addressFailed() sets hostWait
    // above 0 because failures at several addresses add up to a host's. A 501 is handled like a
    // 404: the host answered, and nothing backs off.
    if (reply.status >= 500 && reply.status <= 504 && reply.status != 501) {
        qint64 hostWait = 0;
        const qint64 wait =
            host.pacing->addressFailed(reply.url.toString(), !problem, retryAfter, now, hostWait);
        log(QStringLiteral("upstream GET %1 %2: backing off, no requests to it for %3 (this "
                           "address only)")
                .arg(reply.url.toString(), reply.error, duration(wait)));
        if (hostWait > 0) {
            log(QStringLiteral("upstream %1: several addresses failed in a row: backing off, no "
                               "requests to it for %2")
                    .arg(key, duration(hostWait)));
            backingOff(key, host, QStringLiteral("several addresses failed in a row"), hostWait);
        }
        complete(job, std::move(reply));
        return;
    }
    answered(key, host, reply.url, false);
    fail(job, std::move(reply));
}

// Records that the host gave an answer, be it a refusal such as 404. This ends the state that
// backingOff() put in the journal, so the next failure is journalled again.
void UpstreamClient::answered(const QString &key, Host &host, const QUrl &url, bool addressFine)
{
    if (host.pacing->answered(url.toString(), addressFine))
        log(QStringLiteral("upstream %1 answers again").arg(key));
    if (host.failing) {
        host.failing = false;
        if (m_journal)
            m_journal(QStringLiteral("upstream %1 answers again").arg(key));
    }
}

// Starts or extends the host's backoff; retryAfterMs is 0 when the upstream named no time. Without
// a status the log line says only "failed", since fail() has already logged the reason.
void UpstreamClient::hostFailed(const QString &key, Host &host, const UpstreamReply &reply,
                                qint64 retryAfterMs)
{
    const qint64 wait = host.pacing->hostFailed(retryAfterMs, m_clock.elapsed());
    const QString why = reply.status > 0
                            ? reply.error + QStringLiteral(" to GET ") + reply.url.toString()
                            : QStringLiteral("failed");
    log(QStringLiteral("upstream %1 %2: backing off, no requests to it for %3")
            .arg(key, why, duration(wait)));
    backingOff(key, host, reply.error, wait);
}

void UpstreamClient::backingOff(const QString &key, Host &host, const QString &why, qint64 waitMs)
{
    // Once until it answers again: its failures after each backoff are the same state.
    if (host.failing)
        return;
    host.failing = true;
    if (m_journal)
        m_journal(QStringLiteral("upstream %1 is left alone after a failure (%2): no requests to "
                                 "it for %3")
                      .arg(key, why, duration(waitMs)));
}

// For failures that no backoff line reports in full: logs the error, then hands the reply to the
// caller.
void UpstreamClient::fail(const std::shared_ptr<Job> &job, UpstreamReply reply)
{
    log(QStringLiteral("upstream GET %1 failed: %2").arg(reply.url.toString(), reply.error));
    complete(job, std::move(reply));
}

// Moves the callback out of job, so this may be called only once for each. As the call is queued,
// a backoff recorded right after it is already in force when the callback runs and asks
// backingOff(). Callbacks still queued when the client is destroyed are dropped.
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
