// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "requestline.h"

class QTcpSocket;

// One client: reads its request line (and, for a full request, the header lines after it)
// within the limits, sends the answer, and closes. Everything it reads is bounded.
class ClientConnection : public QObject
{
    Q_OBJECT

public:
    // Gives the answer to a request; line is the request line as received.
    using Answerer = std::function<QByteArray(const QByteArray &line, const RequestLine &request)>;
    // The time the server's answers are dated with.
    using Clock = std::function<QDateTime()>;

    static constexpr qsizetype kMaxRequestLine = 8192;
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

    /// Takes over socket (it becomes a child of the connection).
    ClientConnection(QTcpSocket *socket, int requestTimeoutMs, Answerer answerer, Clock clock,
                     QObject *parent = nullptr);

signals:
    /// The connection is closed; the object may be deleted.
    void finished();

private:
    enum class Phase { RequestLine, Headers, Writing, Lingering, Done };

    // The answer to a request line longer than kMaxRequestLine.
    static QByteArray tooLongAnswer();

    void onReadyRead();
    void readRequestLine();
    void readHeaders();
    void send(const QByteArray &answer);
    void onBytesWritten();
    void onTimeout();
    void finish();

    QTcpSocket *m_socket;
    Answerer m_answerer;
    Clock m_clock;
    QTimer m_timer;
    Phase m_phase = Phase::RequestLine;
    QByteArray m_buffer;
    QByteArray m_line;
    RequestLine m_request;
    qsizetype m_scanned = 0;
    qint64 m_drained = 0;
};
