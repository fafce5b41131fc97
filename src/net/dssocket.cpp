// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/dssocket.h"

#include <QTcpSocket>

// Runs one TCP transfer at a time over a QTcpSocket and reports its course through signals.
// setAction(2) creates the socket and connects its signals; onConnected starts both timers,
// onReadyRead counts and delivers the reply, and finish returns to Idle, drops the socket and
// emits Close. Receive handlers run inside these methods and may call Cancel, so m_socket is
// tested again after a delivery: null means the transfer is over. Host and port must be set before
// connecting.
dsSocket::dsSocket(QObject *parent) : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(60000);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_state == State::Open)
            finish(ErrorTimedOut, QStringLiteral("No data received"));
    });
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kPageDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_state == State::Open)
            finish(ErrorTimedOut, QStringLiteral("Transfer took too long"));
    });
}

dsSocket::~dsSocket()
{
    // Ends a running transfer without a Close event.
    dropSocket();
}

void dsSocket::dropSocket()
{
    m_idle.stop();
    m_deadline.stop();
    if (!m_socket)
        return;
    // The order matters: abort() can emit disconnected at once, which would run onDisconnected and
    // report a Close, so the signals are cut first. deleteLater is needed because this often runs
    // inside a slot called by that same socket.
    QTcpSocket *socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

int dsSocket::setAction(int action)
{
    if (action == 1) {
        // Closing an earlier connection raises no event: the program no longer waits for it.
        dropSocket();
        m_state = State::Idle;
        clearPartialLine();
        return NoError;
    }
    if (action != 2)
        return NoError;
    // Checked before anything is touched, so a bad address leaves an earlier connection running.
    // The port range also protects the cast below, where 65536 would become 0.
    if (m_host.trimmed().isEmpty() || m_port < 1 || m_port > 65535)
        return ErrorBadAddress;
    dropSocket();
    m_connectFailed = false;
    m_cancelled = false;
    m_waitingToSend = false;
    clearPartialLine();
    m_received = 0;
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &dsSocket::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &dsSocket::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &dsSocket::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &dsSocket::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &dsSocket::onError);
    // Set before connectToHost, so that an error raised within that call already counts as a
    // failed connect.
    m_state = State::Connecting;
    m_socket->connectToHost(m_host.trimmed(), static_cast<quint16>(m_port));
    return NoError;
}

int dsSocket::Send(const QByteArray &data)
{
    if (!m_socket || m_state != State::Open)
        return ErrorNotConnected;
    // Only bytes already queued count, not the size of data. A refused block is not kept: the
    // caller has to send it again after SendReady.
    if (m_socket->bytesToWrite() >= kSendBufferLimit) {
        m_waitingToSend = true;
        return ErrorWouldBlock;
    }
    m_socket->write(data);
    return NoError;
}

QString dsSocket::errorText(int error) const
{
    switch (error) {
        case ErrorWouldBlock:
            return QStringLiteral("The socket cannot take data now");
        case ErrorNotConnected:
            return QStringLiteral("Socket is not connected");
        case ErrorBadAddress:
            return QStringLiteral("Bad remote address or port");
        default:
            // Once finish has dropped the socket only the general text is left; the specific
            // reason travels with Close.
            return m_socket ? m_socket->errorString() : QStringLiteral("Socket error");
    }
}

void dsSocket::Cancel()
{
    // Both flags are set before finish, since a Close handler runs inside it and may ask for them.
    m_cancelled = true;
    if (m_state == State::Connecting)
        m_connectFailed = true;
    finish(ErrorCancelled, QStringLiteral("Cancelled"));
}

void dsSocket::onConnected()
{
    m_state = State::Open;
    m_idle.start();
    m_deadline.start();
    emit Connect();
}

void dsSocket::onReadyRead()
{
    if (!m_socket)
        return;
    QByteArray data = m_socket->readAll();
    if (data.isEmpty())
        return;
    m_idle.start();
    // With room for 216 bytes, a chunk of 1000 is cut to 216, delivered, and then ends the
    // transfer. A reply of exactly the limit passes.
    const qint64 room = m_maxReply - m_received;
    const bool tooLong = data.size() > room;
    if (tooLong)
        data.truncate(room);
    m_received += data.size();
    if (!data.isEmpty()) {
        if (m_lineMode) {
            // One Receive per line, each ending with its EOL character; the rest waits. Only
            // the new bytes are searched, so a reply without line ends costs linear time.
            m_partialLine += data;
            const char eol = static_cast<char>(m_eolChar);
            qsizetype start = 0;
            // With "ab" kept and "c\nde\nf" arriving, the search starts at 2 and delivers "abc\n"
            // and "de\n"; "f" stays, marked as searched.
            for (qsizetype end; (end = m_partialLine.indexOf(eol, m_partialSearched)) >= 0;
                 start = end + 1) {
                m_partialSearched = end + 1;
                QByteArray line = m_partialLine.mid(start, end + 1 - start);
                deliver(line);
                if (!m_socket)
                    return;  // a handler cancelled the transfer
            }
            m_partialLine.remove(0, start);
            m_partialSearched = m_partialLine.size();
        } else {
            deliver(data);
        }
    }
    if (tooLong && m_socket)
        finish(ErrorReplyTooLong, QStringLiteral("Reply too long"));
}

void dsSocket::deliver(QByteArray &data)
{
    emit Receive(data);
}

void dsSocket::onBytesWritten()
{
    if (m_waitingToSend && m_socket && m_socket->bytesToWrite() < kSendBufferLimit) {
        // Cleared before the signal, because a handler that sends and is refused again sets it
        // anew.
        m_waitingToSend = false;
        emit SendReady();
    }
}

void dsSocket::onDisconnected()
{
    // Whatever is still buffered belongs to the reply.
    onReadyRead();
    if (m_socket)
        finish(NoError, QString());
}

void dsSocket::onError()
{
    if (!m_socket)
        return;
    if (m_state == State::Connecting)
        m_connectFailed = true;
    // The remote close is a normal end; the disconnected signal reports it.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    // Reads what is still buffered before finish drops the socket; this may itself end the
    // transfer.
    onReadyRead();
    if (m_socket)
        finish(ErrorConnection, m_socket->errorString());
}

void dsSocket::clearPartialLine()
{
    // Both go together: a search offset left over from an old buffer would skip line ends in the
    // next reply.
    m_partialLine.clear();
    m_partialSearched = 0;
}

void dsSocket::finish(int error, const QString &description)
{
    if (m_state == State::Idle)
        return;
    // A last line without its EOL still belongs to the reply and goes out before Close, except
    // after a cancel.
    if (m_lineMode && !m_partialLine.isEmpty() && error != ErrorCancelled) {
        QByteArray rest = std::exchange(m_partialLine, {});
        deliver(rest);
    }
    clearPartialLine();
    m_state = State::Idle;
    dropSocket();
    // Emitted last, when the state is Idle and the socket gone, so a handler can start the next
    // connection at once.
    emit Close(error, description);
}
