// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>

// What the tests of the server process share: the fixed time of its sample pages, connections
// to it and what it holds.

inline const QDateTime kTime(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);

/// A connection to the server on port of this machine, or null when none is made within 10 s.
inline std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!s->waitForConnected(10000))
        return nullptr;
    return s;
}

/// The resident memory of process pid in KiB, from its VmRSS line; -1 when it cannot be read.
inline qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression re(QStringLiteral("^VmRSS:\\s*(\\d+) kB$"),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

/// The body of a full answer: what follows its header block.
inline QByteArray bodyOf(const QByteArray &full)
{
    const qsizetype end = full.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : full.mid(end + 4);
}
