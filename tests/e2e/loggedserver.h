// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include "serverprocess.h"

// nimbrel-server with its request log in a folder of its own and a fixed clock, so that two
// requests for the same document get the same bytes.
class LoggedServer
{
public:
    bool start();
    quint16 port() const { return m_server.port(); }
    /// Every request line the server has received, in order.
    QStringList requestLines() const;
    /// The server's whole reply to a simple request for path.
    QByteArray fetch(const QString &path) const;

private:
    QTemporaryDir m_dir;
    ServerProcess m_server;
};
