// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/moddssock.h"

#include <QDateTime>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "net/dottedaddress.h"
#include "net/dssocket.h"
#include "net/errorlog.h"

qint16 SocketConnect(dsSocket *socket, qint32 port, const QString &host, qint16 timeoutSeconds)
{
    socket->setAction(1);
    socket->setRemotePort(port);
    if (IsDottedAddress(host))
        socket->setRemoteDotAddr(host);
    else
        socket->setRemoteHost(host);
    app().SocketConnected = false;
    if (socket->setAction(2) != dsSocket::NoError)
        return 4;

    // The limit is a whole second of the wall clock, so the wait lasts timeoutSeconds - 1 to
    // timeoutSeconds. A single timer wakes the wait at the limit; nothing polls.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 limit = (now / 1000 + timeoutSeconds) * 1000;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    deadline.start(static_cast<int>(qMax<qint64>(0, limit - now)));

    pumpUntil([&] { return timedOut || app().SocketConnected || socket->connectFailed(); });
    if (timedOut || QDateTime::currentMSecsSinceEpoch() >= limit)
        return 2;
    if (app().SocketConnected)
        return 0;
    return 4;
}

void SendData(dsSocket *socket, const QByteArray &data)
{
    WriteLog(QStringLiteral("SendData (100): ") + QString::fromLatin1(data.left(100)));
    app().SocketSendReady = false;
    const int error = socket->Send(data);
    if (error == dsSocket::ErrorWouldBlock) {
        // The wait also ends when the connection does, so a send that never drains cannot hang.
        pumpUntil([&] { return app().SocketSendReady || !socket->isOpen(); });
        socket->Send(data);
    } else if (error != dsSocket::NoError) {
        WriteLog(QStringLiteral("SendData Error: ") + socket->errorText(error));
    }
}
