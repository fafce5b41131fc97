// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "serverprocess.h"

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

// Two sample servers of the tests' own, each in a folder of its own settings: one that logs its
// requests and shows the pages of kTime, one that drops a client that has not sent its request
// after 400 ms.
struct SampleServers {
    QTemporaryDir tmp;
    ServerProcess server;
    ServerProcess hasty;
    QString log;

    /// Starts both; false when either did not start.
    bool start()
    {
        if (!QFileInfo(ServerProcess::binary()).isExecutable() || !tmp.isValid())
            return false;
        // The servers started here never read the settings of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("config"))));
        log = tmp.filePath(QStringLiteral("requests.log"));
        return server.start({QStringLiteral("--log"), log, QStringLiteral("--request-timeout-ms"),
                             QStringLiteral("120000"), QStringLiteral("--time"),
                             kTime.toString(Qt::ISODate)}) &&
               hasty.start({QStringLiteral("--request-timeout-ms"), QStringLiteral("400")});
    }
};
