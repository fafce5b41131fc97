// SPDX-License-Identifier: GPL-3.0-or-later
#include "serving/nimbrelserver.h"

#include <sys/resource.h>

#include <algorithm>

#include <QTcpSocket>
#include <QTimer>

#include "serving/clientconnection.h"

NimbrelServer::NimbrelServer(const ServerOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_store(options.root)
{
    connect(&m_server, &QTcpServer::newConnection, this, &NimbrelServer::acceptPending);
    // Out of descriptors, Qt stops accepting: it tries again once a connection has ended, or in
    // a second.
    connect(&m_server, &QTcpServer::acceptError, this, [this] {
        m_paused = true;
        QTimer::singleShot(1000, this, &NimbrelServer::resumeIfRoom);
    });
}

bool NimbrelServer::listen()
{
    // Each client takes a descriptor, and one waiting for a document after a full request a
    // second (see ClientConnection::probePeer); the usual soft limit of 1024 is below that.
    rlimit files{};
    const rlim_t needed = rlim_t(2 * m_options.maxClients + 256);
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < needed) {
        files.rlim_cur =
            files.rlim_max == RLIM_INFINITY ? needed : std::min(needed, files.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (!m_options.logFile.isEmpty() && !m_log.open(m_options.logFile)) {
        m_error = QStringLiteral("cannot open the log file ") + m_options.logFile;
        return false;
    }
    const bool listening = m_options.listeningSocket >= 0
                               ? m_server.setSocketDescriptor(m_options.listeningSocket)
                               : m_server.listen(m_options.address, m_options.port);
    if (!listening) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

QDateTime NimbrelServer::now() const
{
    return m_options.fixedTime.isValid() ? m_options.fixedTime : QDateTime::currentDateTimeUtc();
}

Answer NimbrelServer::answer(const RequestLine &request)
{
    const QDateTime time = now();
    const QString path = requestResource(request.target);
    if (std::optional<Answer> refused = refusal(request, path, time))
        return std::move(*refused);
    return answerWith(request, path, m_store.find(path, time), time);
}

std::optional<Answer> NimbrelServer::refusal(const RequestLine &request, const QString &path,
                                             const QDateTime &time)
{
    if (!request.isFull()) {
        if (!request.wellFormed || request.method != "GET" || path.isEmpty())
            return Answer{"Bad request.\r\n", {}};
        return std::nullopt;
    }
    const QByteArray text = "text/plain; charset=ISO-8859-1";
    if (!request.wellFormed || path.isEmpty())
        return Answer{fullAnswer(400, "Bad Request", text, "Bad request.\r\n", true, time), {}};
    if (request.method != "GET" && request.method != "HEAD")
        return Answer{fullAnswer(501, "Not Implemented", text, "Only GET and HEAD are served.\r\n",
                                 true, time),
                      {}};
    return std::nullopt;
}

Answer NimbrelServer::answerWith(const RequestLine &request, const QString &path,
                                 std::optional<Document> document, const QDateTime &time)
{
    if (!request.isFull()) {
        if (document && document->unavailable)
            return {};
        if (document)
            return {{}, std::move(*document)};
        return {"Not found: " + path.toUtf8() + "\r\n", {}};
    }
    const bool head = request.method == "HEAD";
    if (document) {
        Answer out{document->unavailable
                       ? fullAnswerHead(503, "Service Unavailable", document->contentType,
                                        document->size(), time)
                       : fullAnswerHead(200, "OK", document->contentType, document->size(), time),
                   {}};
        if (!head)
            out.document = std::move(*document);
        return out;
    }
    const QByteArray text = "text/plain; charset=ISO-8859-1";
    return {fullAnswer(404, "Not Found", text, "Not found: " + path.toUtf8() + "\r\n", !head, time),
            {}};
}

Answer NimbrelServer::busyAnswer(const RequestLine &request, const QDateTime &time)
{
    // A simple request has no way to say "busy" that could not be read as a page: the empty
    // answer is what the client counts as a failed request.
    if (!request.isFull())
        return {};
    return {fullAnswer(503, "Service Unavailable", "text/plain; charset=ISO-8859-1",
                       "Too many clients are waiting for documents; try again shortly.\r\n",
                       request.method != "HEAD", time),
            {}};
}

std::optional<Answer> NimbrelServer::answerFor(const RequestLine &request, ClientConnection *client)
{
    const QString path = requestResource(request.target);
    if (!m_source || !m_source->serves(path))
        return answer(request);
    const QDateTime time = now();
    if (std::optional<Answer> refused = refusal(request, path, time))
        return std::move(*refused);
    m_source->find(path, time, client,
                   [this, client, request, path](std::optional<Document> document) {
                       m_waiting.remove(client);
                       // Dated when it is sent, as the store's answers are.
                       client->deliver(answerWith(request, path, std::move(document), now()));
                   });
    if (!client->awaitingAnswer())
        return std::nullopt;
    // Clients that wait for a stalled upstream must not take every place, or a document that is
    // ready (a cached warnings page) waits behind them. So the places they may hold are bounded
    // below maxClients: a client beyond the bound is told at once that the server is busy, an
    // honest failure, while the places left over answer what is ready at once.
    if (m_waiting.size() >= maxWaiting())
        return busyAnswer(request, time);
    m_waiting.insert(client);
    return std::nullopt;
}

int NimbrelServer::maxWaiting() const
{
    if (m_options.maxWaitingClients >= 0)
        return m_options.maxWaitingClients;
    return std::max(1, m_options.maxClients - std::max(1, m_options.maxClients / 10));
}

void NimbrelServer::acceptPending()
{
    while (m_server.hasPendingConnections()) {
        if (m_clients.size() >= m_options.maxClients && !dropLongestWaiting()) {
            // Every place is taken by a request being answered: further clients wait in the
            // listen queue until one of these is done.
            m_server.pauseAccepting();
            m_paused = true;
            return;
        }
        QTcpSocket *socket = m_server.nextPendingConnection();
        auto *client = new ClientConnection(
            socket, m_options.requestTimeoutMs, m_options.sendPieceBytes,
            [this](ClientConnection *connection, const QByteArray &line,
                   const RequestLine &request) {
                m_log.append(line);
                return answerFor(request, connection);
            },
            [this] { return now(); }, this);
        m_clients.append(client);
        connect(client, &ClientConnection::finished, this, [this, client] {
            client->deleteLater();
            connectionFinished(client);
        });
    }
}

bool NimbrelServer::dropLongestWaiting()
{
    // A client that has not sent its request yet gives up its place to a new one, the one that
    // has waited longest first, so that idle connections cannot keep real requests out until
    // their time is up.
    const auto waiting =
        std::find_if(m_clients.cbegin(), m_clients.cend(),
                     [](const ClientConnection *c) { return c->awaitingRequest(); });
    if (waiting == m_clients.cend())
        return false;
    // Dropping it takes it off the list.
    (*waiting)->drop();
    return true;
}

void NimbrelServer::connectionFinished(ClientConnection *client)
{
    m_clients.removeOne(client);
    m_waiting.remove(client);
    resumeIfRoom();
}

void NimbrelServer::resumeIfRoom()
{
    if (m_paused && m_clients.size() < m_options.maxClients) {
        m_paused = false;
        m_server.resumeAccepting();
        acceptPending();
    }
}
