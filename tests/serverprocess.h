// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpSocket>

// The real nimbrel-server on a port of its choosing, which it reports as "listening on
// ADDR:PORT"; killed when the object goes.
class ServerProcess
{
public:
    static QString binary()
    {
        return qEnvironmentVariable("NIMBREL_BIN_DIR") + QStringLiteral("/server/nimbrel-server");
    }

    bool start(const QStringList &extra = {})
    {
        m_process.setProgram(binary());
        QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
        if (extra.contains(QStringLiteral("--live")))
            arguments += localBases(extra);
        m_process.setArguments(arguments + extra);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        m_port = listeningPort(m_process);
        return m_port != 0;
    }

    /// What a gateway of a test is given for the weather services' roots that arguments do not
    /// name: a port of this machine where nothing listens, never their own hosts.
    static QStringList localBases(const QStringList &arguments = {})
    {
        QStringList out;
        for (const QString &base : {QStringLiteral("--awc-base"), QStringLiteral("--nws-base")})
            if (!arguments.contains(base))
                out << base << QStringLiteral("http://127.0.0.1:9");
        return out;
    }

    /// The port a started server reports on its first line, "listening on 127.0.0.1:PORT", or 0
    /// when that line does not come within 10 s; out gets what was read.
    static quint16 listeningPort(QProcess &process, QByteArray *out = nullptr)
    {
        QByteArray read;
        while (!read.contains('\n') && process.waitForReadyRead(10000))
            read += process.readAllStandardOutput();
        if (out)
            *out = read;
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)\\n"))
                .match(QString::fromLatin1(read));
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    }

    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// How long a test waits for a whole answer from the server.
constexpr int kAnswerMs = 30000;

// Reads what socket receives until the server closes the connection or ms have passed; true
// when it was closed.
inline bool waitForClose(QTcpSocket &socket, QByteArray &received, int ms)
{
    QDeadlineTimer deadline(ms);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        received += socket.readAll();
    }
    // A reset connection is closed at once, with nothing left to read.
    if (socket.isOpen())
        received += socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState;
}

// Everything the server sends on socket until it closes the connection, within kAnswerMs.
inline QByteArray readToClose(QTcpSocket &socket)
{
    QByteArray received;
    waitForClose(socket, received, kAnswerMs);
    return received;
}

// Sends request to the server on port of this machine and returns its whole answer (see
// readToClose); empty when no connection could be made.
inline QByteArray fetch(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    return readToClose(socket);
}
