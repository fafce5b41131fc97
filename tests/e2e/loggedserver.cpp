// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/loggedserver.h"

#include <QFile>

// Starts the server with a fixed clock and a log in a temporary folder, then reads the log back or
// fetches documents.
bool LoggedServer::start()
{
    return m_dir.isValid() &&
           m_server.start({QStringLiteral("--log"), m_dir.filePath(QStringLiteral("requests.log")),
                           QStringLiteral("--time"), QStringLiteral("2026-01-15T18:00")});
}

QStringList LoggedServer::requestLines() const
{
    QFile file(m_dir.filePath(QStringLiteral("requests.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray LoggedServer::fetch(const QString &path) const
{
    // Without the :: the name would find this member instead of the free function.
    return ::fetch(port(), "GET " + path.toLatin1() + "\r\n\r\n");
}
