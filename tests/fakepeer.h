// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback server for transfer tests: records each request it receives and answers it
// through a replaceable handler (by default the page stored for the path, then close).
class FakePeer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(QTcpSocket *, const QByteArray &request)>;

    FakePeer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &FakePeer::onNewConnection);
        handler = [this](QTcpSocket *socket, const QByteArray &request) {
            const QByteArray line = request.left(request.indexOf('\r'));
            socket->write(pages.value(QString::fromLatin1(line.mid(4))));
            socket->disconnectFromHost();
        };
    }

    quint16 port() const { return m_server.serverPort(); }

    QMap<QString, QByteArray> pages;  // path -> reply bytes
    QList<QByteArray> requests;       // every request, bytes exactly as received
    QStringList requestLines;         // the request line of each
    Handler handler;

signals:
    void requested(const QString &line);

private:
    void onNewConnection()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (!buffer->endsWith("\r\n\r\n"))
                    return;
                const QByteArray request = *buffer;
                buffer->clear();
                requests << request;
                const QString line = QString::fromLatin1(request.left(request.indexOf('\r')));
                requestLines << line;
                emit requested(line);
                handler(socket, request);
            });
        }
    }

    QTcpServer m_server;
};

/// A loopback port where nothing listens: one a server had a moment ago.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();  // closed again when probe goes
}
