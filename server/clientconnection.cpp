// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientconnection.h"

#include <sys/socket.h>

#include <QTcpSocket>

namespace {

// A client that stops reading the answer, or keeps sending after it, is dropped after these.
constexpr int kWriteStallMs = 30000;
constexpr int kLingerMs = 2000;
constexpr qint64 kMaxDrained = 64 * 1024;
constexpr qint64 kReadBufferSize = 16 * 1024;

}  // namespace

ClientConnection::ClientConnection(QTcpSocket *socket, int requestTimeoutMs, int pieceBytes,
                                   Answerer answerer, Clock clock, QObject *parent)
    : QObject(parent),
      m_socket(socket),
      m_pieceBytes(qMax(1, pieceBytes)),
      m_answerer(std::move(answerer)),
      m_clock(std::move(clock))
{
    m_socket->setParent(this);
    // Qt stops taking data from the kernel once this much waits unread, so a flood is held off
    // by TCP flow control instead of piling up here.
    m_socket->setReadBufferSize(kReadBufferSize);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ClientConnection::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &ClientConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    m_timer.start(requestTimeoutMs);
    // A client that waited in the server's queue while it was at its client limit may have sent
    // its request already, and that readyRead went to nobody.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientConnection::onReadyRead, Qt::QueuedConnection);
}

void ClientConnection::drop()
{
    onTimeout();
}

void ClientConnection::deliver(Answer answer)
{
    if (m_phase == Phase::Answering)
        send(std::move(answer));
}

QByteArray ClientConnection::tooLongAnswer()
{
    return "Request line too long.\r\n";
}

void ClientConnection::onReadyRead()
{
    switch (m_phase) {
        case Phase::RequestLine:
            readRequestLine();
            break;
        case Phase::Headers:
            readHeaders();
            break;
        case Phase::Answering:
        case Phase::Writing:
            // Anything sent after the request waits in the socket until the answer is out.
            break;
        case Phase::Lingering:
            while (m_socket->bytesAvailable() > 0 && m_drained <= kMaxDrained)
                m_drained += m_socket->read(kReadBufferSize).size();
            if (m_drained > kMaxDrained)
                onTimeout();
            break;
        case Phase::Done:
            break;
    }
}

void ClientConnection::readRequestLine()
{
    // Room for the longest line, its CR LF, and no more.
    const qint64 room = kMaxRequestLine + 2 - m_buffer.size();
    if (room > 0)
        m_buffer += m_socket->read(room);
    const qsizetype lf = m_buffer.indexOf('\n');
    if (lf < 0) {
        if (m_buffer.size() > kMaxRequestLine + 1)
            send({tooLongAnswer(), {}});
        return;
    }
    m_line = m_buffer.left(lf);
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    if (m_line.size() > kMaxRequestLine) {
        send({tooLongAnswer(), {}});
        return;
    }
    m_buffer.remove(0, lf + 1);
    m_request = parseRequestLine(m_line);
    if (!m_request.isFull()) {
        answerRequest();
        return;
    }
    m_phase = Phase::Headers;
    m_scanned = 0;
    readHeaders();
}

void ClientConnection::readHeaders()
{
    const qint64 room = kMaxHeaderBytes + 1 - m_buffer.size();
    if (room > 0)
        m_buffer += m_socket->read(room);
    // The header block ends at the first empty line.
    qsizetype start = m_scanned;
    for (qsizetype lf = m_buffer.indexOf('\n', start); lf >= 0;
         lf = m_buffer.indexOf('\n', start)) {
        const qsizetype length = lf - start - (lf > start && m_buffer.at(lf - 1) == '\r' ? 1 : 0);
        if (length == 0) {
            answerRequest();
            return;
        }
        start = lf + 1;
    }
    m_scanned = start;
    if (m_buffer.size() > kMaxHeaderBytes) {
        send({fullAnswer(431, "Request Header Fields Too Large", "text/plain",
                         "Request headers too large.", true, m_clock()),
              {}});
    }
}

void ClientConnection::answerRequest()
{
    m_phase = Phase::Answering;
    m_buffer.clear();
    m_timer.start(kAnswerWaitMs);
    if (std::optional<Answer> answer = m_answerer(this, m_line, m_request))
        send(std::move(*answer));
}

void ClientConnection::send(Answer answer)
{
    m_phase = Phase::Writing;
    m_buffer.clear();
    m_timer.start(kWriteStallMs);
    m_answer = std::move(answer);
    m_documentSent = 0;
    writeOn();
}

void ClientConnection::writeOn()
{
    if (m_writing)
        return;
    m_writing = true;
    // The next piece goes to the socket only once the kernel has taken the last, so a client
    // that does not read holds one piece here, not its whole document. Going on at once while
    // the kernel takes more, rather than waiting for the event loop, hands the kernel as much
    // as it will take before anything else happens: a client that shuts down its sending side
    // right after the request makes Qt close the whole socket once it reads that end, and
    // whatever is still queued here then is lost.
    while (m_phase == Phase::Writing) {
        if (m_socket->bytesToWrite() > 0) {
            m_socket->flush();
            if (m_socket->bytesToWrite() > 0)
                break;
        }
        if (m_answer.head.isEmpty() && m_documentSent == m_answer.document.size()) {
            // Half-close and read on for a moment: closing with unread request bytes (such as
            // the second CR LF after a simple request) would reset the connection and could
            // destroy the answer before the client has read it.
            m_phase = Phase::Lingering;
            m_answer = {};
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
            m_timer.start(kLingerMs);
            onReadyRead();
            break;
        }
        if (!writeNextPiece()) {
            // A file that shrank or cannot be read: the client must not take a short document
            // for a whole one.
            onTimeout();
            break;
        }
    }
    m_writing = false;
}

bool ClientConnection::writeNextPiece()
{
    const Document &document = m_answer.document;
    const qint64 size = qMin(document.size() - m_documentSent, m_pieceBytes);
    QByteArray piece =
        document.file ? document.file->read(size) : document.body.mid(m_documentSent, size);
    if (piece.size() != size)
        return false;
    m_documentSent += size;
    // The head goes out with the document's first piece, in one write as before.
    if (!m_answer.head.isEmpty()) {
        piece.prepend(m_answer.head);
        m_answer.head.clear();
    }
    return piece.isEmpty() || m_socket->write(piece) == piece.size();
}

void ClientConnection::onBytesWritten()
{
    if (m_phase != Phase::Writing)
        return;
    m_timer.start(kWriteStallMs);
    writeOn();
}

void ClientConnection::onTimeout()
{
    // A request that does not arrive in time, an answer that is not taken, or a client that
    // does not close: the connection is dropped without more ado.
    m_socket->abort();
    finish();
}

void ClientConnection::finish()
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timer.stop();
    emit finished();
}
