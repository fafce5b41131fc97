// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>

#include "samples/documentstore.h"
#include "serving/answer.h"
#include "serving/documentsource.h"
#include "serving/requestline.h"
#include "serving/requestlog.h"

struct ServerOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8080;
    qintptr listeningSocket = -1;  // one already listening, as systemd hands it, instead of these
    QString root;                  // empty: generated documents
    QString logFile;               // empty: no request log
    int requestTimeoutMs = 5000;   // from the connection's start to the end of the request
    QDateTime fixedTime;           // valid: documents for this time instead of the clock's
    int maxClients = 1000;
    // Of those, how many may wait for a document that is still being found; -1: all but a tenth.
    int maxWaitingClients = -1;
    int sendPieceBytes = 64 * 1024;  // what a connection hands its socket at a time
};

class ClientConnection;

// The stand-in report and image server: answers one request per connection and closes, for
// many clients at once on one thread.
class NimbrelServer : public QObject
{
    Q_OBJECT

public:
    explicit NimbrelServer(const ServerOptions &options, QObject *parent = nullptr);

    /// Opens the log (if any) and starts listening, or takes the listening socket given; false
    /// with errorString() on failure.
    bool listen();
    QString errorString() const { return m_error; }
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }

    /// The time documents are made for: the fixed time if one was given, else now.
    QDateTime now() const;

    /// What answers request: the bare document (or a short text) for a simple request,
    /// status line and headers first for a full one.
    Answer answer(const RequestLine &request);

    /// Answers the paths that source serves from it from now on, each client once its document
    /// is there; source must outlive the server.
    void setSource(DocumentSource *source) { m_source = source; }

    /// The connections held now, whatever their phase.
    int clientCount() const { return int(m_clients.size()); }

    /// Writes line to the log, among the request lines.
    void log(const QByteArray &line) { m_log.append(line); }

private:
    // The answer when request cannot be served at all, else nothing.
    static std::optional<Answer> refusal(const RequestLine &request, const QString &path,
                                         const QDateTime &time);
    static Answer answerWith(const RequestLine &request, const QString &path,
                             std::optional<Document> document, const QDateTime &time);
    static Answer busyAnswer(const RequestLine &request, const QDateTime &time);
    std::optional<Answer> answerFor(const RequestLine &request, ClientConnection *client);
    int maxWaiting() const;
    void acceptPending();
    bool dropLongestWaiting();
    void connectionFinished(ClientConnection *client);
    void resumeIfRoom();

    ServerOptions m_options;
    QTcpServer m_server;
    DocumentStore m_store;
    DocumentSource *m_source = nullptr;
    RequestLog m_log;
    QString m_error;
    QList<ClientConnection *> m_clients;  // in the order they were accepted
    QSet<ClientConnection *> m_waiting;   // for a document from m_source
    bool m_paused = false;
};
