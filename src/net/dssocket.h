// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// A TCP client socket with the small surface the transfer routines use: set the remote end,
// Action 2 to connect, Send, and the Connect/SendReady/Receive/Close events. Close is raised
// exactly once per connection attempt that got under way, however it ends.
class dsSocket : public QObject
{
    Q_OBJECT
public:
    enum Error {
        NoError = 0,
        ErrorWouldBlock = 21035,  // send buffer full: wait for SendReady
        ErrorNotConnected = 21036,
        ErrorBadAddress = 21037,
        ErrorTimedOut = 21038,      // nothing received for the idle limit, or past the deadline
        ErrorReplyTooLong = 21039,  // the reply passed the size limit and was cut off
        ErrorCancelled = 21040,
        ErrorConnection = 21041,
    };

    explicit dsSocket(QObject *parent = nullptr);
    ~dsSocket() override;

    /// Action 1 closes any earlier connection quietly; Action 2 starts connecting and returns
    /// at once (NoError), or an error when the attempt cannot be started.
    int setAction(int action);
    void setRemotePort(qint32 port) { m_port = port; }
    void setRemoteHost(const QString &host) { m_host = host; }
    void setRemoteDotAddr(const QString &address) { m_host = address; }
    QString remoteHost() const { return m_host; }
    qint32 remotePort() const { return m_port; }

    /// Queues data; ErrorWouldBlock while the send buffer is full (SendReady follows).
    int Send(const QByteArray &data);
    QString errorText(int error) const;

    /// Property 11: deliver the reply line by line, each piece ending with the EOL character.
    void setLineMode(bool on) { m_lineMode = on; }
    bool lineMode() const { return m_lineMode; }
    /// Property 12: the end-of-line character of line mode.
    void setEolChar(qint16 c) { m_eolChar = c; }
    qint16 eolChar() const { return m_eolChar; }

    /// Cancels the transfer in progress; a Close event follows when one was under way.
    void Cancel();

    /// True while an attempt started by Action 2 is under way and not yet connected.
    bool connecting() const { return m_state == State::Connecting; }
    /// True while connected and not yet closed.
    bool isOpen() const { return m_state == State::Open; }
    /// True when the last attempt ended before it connected (refused, unresolved, cancelled).
    bool connectFailed() const { return m_connectFailed; }
    /// True when the last attempt was ended by Cancel.
    bool cancelled() const { return m_cancelled; }

    /// Limits that keep an unattended program from stalling or growing without bound.
    void setIdleLimitMs(int ms) { m_idle.setInterval(ms); }
    /// The most a transfer may take from connect to close, however steadily data comes.
    void setDeadlineMs(int ms) { m_deadline.setInterval(ms); }
    void setMaxReplyBytes(qint64 bytes) { m_maxReply = bytes; }
    static constexpr int kSendBufferLimit = 64 * 1024;
    // A page of a few hundred KB takes seconds even on a slow line; a picture may be larger.
    static constexpr int kPageDeadlineMs = 3 * 60 * 1000;
    static constexpr int kPictureDeadlineMs = 10 * 60 * 1000;

signals:
    void Connect();
    void SendReady();
    void Receive(QByteArray &ReceiveData);
    void Close(int ErrorCode, const QString &ErrorDesc);

private:
    enum class State { Idle, Connecting, Open };
    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onDisconnected();
    void onError();
    void finish(int error, const QString &description);
    void deliver(QByteArray &data);
    void dropSocket();
    void clearPartialLine();

    QTcpSocket *m_socket = nullptr;
    QString m_host;
    qint32 m_port = 0;
    bool m_lineMode = false;
    qint16 m_eolChar = 10;
    State m_state = State::Idle;
    bool m_connectFailed = false;
    bool m_cancelled = false;
    bool m_waitingToSend = false;
    QByteArray m_partialLine;
    qsizetype m_partialSearched = 0;  // how much of m_partialLine is known to hold no EOL
    qint64 m_received = 0;
    qint64 m_maxReply = 16 * 1024 * 1024;
    QTimer m_idle;
    QTimer m_deadline;
};
