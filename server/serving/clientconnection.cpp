// SPDX-License-Identifier: GPL-3.0-or-later
#include "serving/clientconnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QSocketNotifier>
#include <QTcpSocket>

namespace {

// A client that stops reading the answer, or keeps sending after it, is dropped after these.
constexpr int kWriteStallMs = 30000;
constexpr int kLingerMs = 2000;
constexpr qint64 kMaxDrained = 64 * 1024;
constexpr qint64 kReadBufferSize = 16 * 1024;
// How soon, and then how often at most, a peer that was sent a probe is looked at again.
constexpr int kFirstProbeCheckMs = 10;
constexpr int kProbeCheckMs = 1000;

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
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnection::onClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            onClosed();
    });
    m_probeTimer.setSingleShot(true);
    connect(&m_probeTimer, &QTimer::timeout, this, &ClientConnection::checkPeer);
    m_timer.start(requestTimeoutMs);
    // A client that waited in the server's queue while it was at its client limit may have sent
    // its request already, and that readyRead went to nobody.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &ClientConnection::onReadyRead, Qt::QueuedConnection);
}

ClientConnection::~ClientConnection()
{
    closeSpare();
}

void ClientConnection::drop()
{
    onTimeout();
}

void ClientConnection::deliver(Answer answer)
{
    if (m_phase != Phase::Answering)
        return;
    if (!m_probe.isEmpty()) {
        // The probe was the first bytes of the answer.
        if (!answer.head.startsWith(m_probe)) {
            onTimeout();
            return;
        }
        answer.head.remove(0, m_probe.size());
    }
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
            // Read on while the answer is awaited, so that a client that hangs up is seen to
            // have gone however much it sent after its request.
            drain();
            break;
        case Phase::Writing:
            // Anything sent after the request waits in the socket until the answer is out.
            break;
        case Phase::Lingering:
            drain();
            break;
        case Phase::Done:
            break;
    }
}

void ClientConnection::drain()
{
    while (m_socket->bytesAvailable() > 0 && m_drained <= kMaxDrained)
        m_drained += m_socket->read(kReadBufferSize).size();
    if (m_drained > kMaxDrained)
        onTimeout();
}

void ClientConnection::onClosed()
{
    // The socket says so once or twice; after the first, m_spare carries on.
    if (m_peerClosed)
        return;
    if (m_phase == Phase::Answering && m_spare >= 0) {
        probePeer();
        return;
    }
    finish();
}

void ClientConnection::probePeer()
{
    // The peer's end of file means that it has hung up, or only that it has shut down its
    // sending side to say that its request is whole and still reads (as some HTTP clients do);
    // the wire says the same for both. Bytes sent to a peer that has hung up are answered with
    // a reset, so the start that every full answer has, sent now, tells them apart at once. A
    // peer that has hung up is let go, and with this connection goes what its answer was
    // awaited with.
    m_peerClosed = true;
    m_probe = "HTTP/1.0 ";
    if (::send(m_spare, m_probe.constData(), size_t(m_probe.size()), MSG_NOSIGNAL | MSG_DONTWAIT) !=
        m_probe.size()) {
        finish();
        return;
    }
    m_probeTimer.start(kFirstProbeCheckMs);
}

void ClientConnection::checkPeer()
{
    if (m_phase != Phase::Answering)
        return;
    pollfd peer{m_spare, 0, 0};
    if (::poll(&peer, 1, 0) < 0 || (peer.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        finish();
        return;
    }
    m_probeTimer.start(qMin(2 * m_probeTimer.interval(), kProbeCheckMs));
}

qint64 ClientConnection::unsent() const
{
    return m_peerClosed ? m_pending.size() : m_socket->bytesToWrite();
}

void ClientConnection::push()
{
    if (!m_peerClosed) {
        m_socket->flush();
        return;
    }
    while (!m_pending.isEmpty()) {
        const ssize_t sent = ::send(m_spare, m_pending.constData(), size_t(m_pending.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!m_writable) {
                m_writable = new QSocketNotifier(m_spare, QSocketNotifier::Write, this);
                connect(m_writable, &QSocketNotifier::activated, this, [this] {
                    m_writable->setEnabled(false);
                    onBytesWritten();
                });
            }
            m_writable->setEnabled(true);
            return;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0) {
            onTimeout();
            return;
        }
        m_pending.remove(0, sent);
    }
}

bool ClientConnection::put(const QByteArray &bytes)
{
    if (!m_peerClosed)
        return m_socket->write(bytes) == bytes.size();
    m_pending += bytes;
    return true;
}

void ClientConnection::closeSpare()
{
    // Perhaps from its own signal.
    if (m_writable) {
        m_writable->setEnabled(false);
        m_writable->deleteLater();
    }
    m_writable = nullptr;
    if (m_spare >= 0)
        ::close(m_spare);
    m_spare = -1;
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
    if (std::optional<Answer> answer = m_answerer(this, m_line, m_request)) {
        send(std::move(*answer));
        return;
    }
    if (m_phase != Phase::Answering)
        return;
    // A simple answer has no start of its own that could be sent ahead as a probe (see
    // probePeer), so there the peer's end of file is taken for its going: this program's client
    // never shuts down its sending side, and one that does still gets an answer that is at
    // hand. So is it without a second descriptor (none left).
    if (m_request.isFull() && m_socket->state() == QAbstractSocket::ConnectedState)
        m_spare = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    drain();
}

void ClientConnection::send(Answer answer)
{
    m_probeTimer.stop();
    if (!m_peerClosed)
        closeSpare();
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
        if (unsent() > 0) {
            push();
            if (m_phase != Phase::Writing || unsent() > 0)
                break;
        }
        if (m_answer.head.isEmpty() && m_documentSent == m_answer.document.size()) {
            if (m_peerClosed) {
                // Its sending side shut down already, the peer has nothing left to send that
                // could reset the connection on close.
                ::shutdown(m_spare, SHUT_WR);
                finish();
                break;
            }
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
    return piece.isEmpty() || put(piece);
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
    closeSpare();
    finish();
}

void ClientConnection::finish()
{
    if (m_phase == Phase::Done)
        return;
    m_phase = Phase::Done;
    m_timer.stop();
    m_probeTimer.stop();
    closeSpare();
    emit finished();
}
