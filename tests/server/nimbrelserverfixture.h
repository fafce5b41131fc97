// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "filebytes.h"
#include "samples/productimages.h"
#include "samples/reportpages.h"
#include "serving/nimbrelserver.h"

// What the tests of the server's connections share: a fixed clock, loopback clients, answers
// that show a misplaced piece, and a source that takes its time.

inline const QDateTime kTime(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);

inline ServerOptions testOptions()
{
    ServerOptions options;
    options.port = 0;
    options.fixedTime = kTime;
    return options;
}

inline std::unique_ptr<QTcpSocket> connectTo(const NimbrelServer &server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
    return socket;
}

// Everything socket receives until the server closes it (the caller waits with QTRY).
inline bool readOn(QTcpSocket &socket, QByteArray &received)
{
    received += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
}

// Bytes that no two pieces of an answer share by chance, so a piece sent twice or out of order
// shows.
inline QByteArray numberedBytes(int size)
{
    QByteArray bytes;
    bytes.reserve(size + 16);
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ' ';
    bytes.truncate(size);
    return bytes;
}

// Pages that take delayMs to find, as live ones do while they are fetched.
class SlowSource : public DocumentSource
{
public:
    bool serves(const QString &path) const override { return path.startsWith(u"/iwin/MA/"); }

    void find(const QString &path, const QDateTime &, QObject *context, Found found) override
    {
        asked << path;
        if (stalled.contains(path))
            return;
        std::optional<Document> document;
        if (pages.contains(path))
            document = Document{pages.value(path), "text/html; charset=ISO-8859-1", {}, 0};
        if (atOnce.contains(path))
            found(document);
        else
            QTimer::singleShot(delayMs, context, [found, document] { found(document); });
    }

    int delayMs = 0;
    QHash<QString, QByteArray> pages;
    QSet<QString> atOnce;   // found before find returns, as a fresh copy is
    QSet<QString> stalled;  // never found, as while the upstream does not answer
    QStringList asked;
};
