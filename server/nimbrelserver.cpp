// SPDX-License-Identifier: GPL-3.0-or-later
#include "nimbrelserver.h"

#include <QTcpSocket>

#include "clientconnection.h"

// Accepts connections up to a limit and answers each request line from the document store. Nothing
// happens until listen() has opened the log and bound the port; from then on newConnection drives
// acceptPending(), which wraps each socket in a ClientConnection. That object calls back with its
// request line, which is logged and passed to answer(), and its finished signal leads to
// connectionFinished(). The count of clients is shared by these two ends: it goes up on accepting,
// down on finishing, and decides when accepting pauses.
NimbrelServer::NimbrelServer(const ServerOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_store(options.root)
{
    connect(&m_server, &QTcpServer::newConnection, this, &NimbrelServer::acceptPending);
}

bool NimbrelServer::listen()
{
    // The log is opened first, so a log that cannot be written is reported before the port is
    // taken.
    if (!m_options.logFile.isEmpty() && !m_log.open(m_options.logFile)) {
        m_error = QStringLiteral("cannot open the log file ") + m_options.logFile;
        return false;
    }
    if (!m_server.listen(m_options.address, m_options.port)) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

QDateTime NimbrelServer::now() const
{
    return m_options.fixedTime.isValid() ? m_options.fixedTime : QDateTime::currentDateTimeUtc();
}

QByteArray NimbrelServer::answer(const RequestLine &request)
{
    // Read once, so that the document and the answer's header are made for the same moment.
    const QDateTime time = now();
    const QString path = requestPath(request.target);
    // A simple request has no status line in its answer: the caller gets the bare body, and errors
    // are plain text too.
    if (!request.isFull()) {
        if (!request.wellFormed || request.method != "GET" || path.isEmpty())
            return "Bad request.\r\n";
        if (const std::optional<Document> doc = m_store.find(path, time))
            return doc->body;
        return "Not found: " + path.toUtf8() + "\r\n";
    }

    const QByteArray text = "text/plain; charset=ISO-8859-1";
    if (!request.wellFormed || path.isEmpty())
        return fullAnswer(400, "Bad Request", text, "Bad request.\r\n", true, time);
    // HEAD takes the same path as GET, 404 included, with only the body switched off.
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head)
        return fullAnswer(501, "Not Implemented", text, "Only GET and HEAD are served.\r\n", true,
                          time);
    if (const std::optional<Document> doc = m_store.find(path, time))
        return fullAnswer(200, "OK", doc->contentType, doc->body, !head, time);
    return fullAnswer(404, "Not Found", text, "Not found: " + path.toUtf8() + "\r\n", !head, time);
}

void NimbrelServer::acceptPending()
{
    while (m_server.hasPendingConnections()) {
        if (m_clients >= m_options.maxClients) {
            // Further clients wait in the listen queue until one of these is done.
            m_server.pauseAccepting();
            return;
        }
        QTcpSocket *socket = m_server.nextPendingConnection();
        ++m_clients;
        auto *client = new ClientConnection(
            socket, m_options.requestTimeoutMs,
            [this](const QByteArray &line, const RequestLine &request) {
                m_log.append(line);
                return answer(request);
            },
            [this] { return now(); }, this);
        // The client is the sender of this signal, so it is deleted later from the event loop and
        // not inside its own call.
        connect(client, &ClientConnection::finished, this, [this, client] {
            client->deleteLater();
            connectionFinished();
        });
    }
}

void NimbrelServer::connectionFinished()
{
    --m_clients;
    if (m_clients < m_options.maxClients) {
        // Connections that the server object had already queued when it paused are not signalled
        // again, hence the direct call to acceptPending().
        m_server.resumeAccepting();
        acceptPending();
    }
}
