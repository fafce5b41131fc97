// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QTimer>

#include "serving/answer.h"
#include "serving/requestline.h"

class QSocketNotifier;
class QTcpSocket;

// One client: reads its request line (and, for a full request, the header lines after it)
// within the limits, sends the answer, and closes. Everything it reads is bounded, and so is
// what it holds of the answer: that is handed to the socket a piece at a time, as the client
// takes it.
class ClientConnection : public QObject
{
    Q_OBJECT

public:
    // Gives the answer to a request, or nothing when it comes later through the connection's
    // deliver(); line is the request line as received.
    using Answerer = std::function<std::optional<Answer>(
        ClientConnection *connection, const QByteArray &line, const RequestLine &request)>;
    // The time the server's answers are dated with.
    using Clock = std::function<QDateTime()>;

    static constexpr qsizetype kMaxRequestLine = 8192;
    static constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
    // How long an answer that comes later may take before the client is dropped.
    static constexpr int kAnswerWaitMs = 60000;

    /// Takes over socket (it becomes a child of the connection). The whole request must have
    /// arrived requestTimeoutMs after this; the answer is written pieceBytes at a time.
    ClientConnection(QTcpSocket *socket, int requestTimeoutMs, int pieceBytes, Answerer answerer,
                     Clock clock, QObject *parent = nullptr);
    ~ClientConnection() override;

    /// True until the whole request has arrived.
    bool awaitingRequest() const
    {
        return m_phase == Phase::RequestLine || m_phase == Phase::Headers;
    }

    /// True while the answer that the answerer left for later is awaited.
    bool awaitingAnswer() const { return m_phase == Phase::Answering; }

    /// Drops the connection at once; finished() follows before this returns.
    void drop();

    /// Sends the answer that the answerer left for later; ignored at any other time.
    void deliver(Answer answer);

signals:
    /// The connection is closed; the object may be deleted.
    void finished();

private:
    enum class Phase { RequestLine, Headers, Answering, Writing, Lingering, Done };

    // The answer to a request line longer than kMaxRequestLine.
    static QByteArray tooLongAnswer();

    void onReadyRead();
    void drain();
    void onClosed();
    void probePeer();
    void checkPeer();
    qint64 unsent() const;
    void push();
    bool put(const QByteArray &bytes);
    void closeSpare();
    void readRequestLine();
    void readHeaders();
    void answerRequest();
    void send(Answer answer);
    void writeOn();
    bool writeNextPiece();
    void onBytesWritten();
    void onTimeout();
    void finish();

    QTcpSocket *m_socket;
    const qint64 m_pieceBytes;
    Answerer m_answerer;
    Clock m_clock;
    QTimer m_timer;
    Phase m_phase = Phase::RequestLine;
    QByteArray m_buffer;
    QByteArray m_line;
    RequestLine m_request;
    qsizetype m_scanned = 0;
    qint64 m_drained = 0;
    Answer m_answer;
    qint64 m_documentSent = 0;
    bool m_writing = false;  // in writeOn, which the socket's bytesWritten must not enter again
    // While an answer is awaited, a second descriptor of the connection, which outlives the
    // socket's own when the peer's end of file makes Qt close that.
    int m_spare = -1;
    bool m_peerClosed = false;  // the rest goes through m_spare
    QByteArray m_probe;         // sent ahead of the answer, which begins with it
    QTimer m_probeTimer;
    QSocketNotifier *m_writable = nullptr;
    QByteArray m_pending;  // taken from the answer, not yet by the kernel, when m_peerClosed
};
