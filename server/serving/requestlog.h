// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The --log file: every request line received, one per line, written through at once so that
// a test can read it while the server runs.
class RequestLog
{
public:
    /// Opens fileName for appending; false when it cannot be opened or is no regular file.
    bool open(const QString &fileName);

    /// Appends line and a line feed; control characters are written as \xHH.
    void append(const QByteArray &line);

private:
    QFile m_file;
};
