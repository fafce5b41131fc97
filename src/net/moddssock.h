// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

class dsSocket;

/// Connects socket to host:port within timeoutSeconds (counted on a one-second clock):
/// 0 connected, 2 timed out, 4 the attempt could not be made or failed. Sleeps while waiting.
qint16 SocketConnect(dsSocket *socket, qint32 port, const QString &host, qint16 timeoutSeconds);

/// Logs and sends data; when the socket's buffer is full, waits for SendReady (or the end of
/// the connection) and sends once more.
void SendData(dsSocket *socket, const QByteArray &data);
