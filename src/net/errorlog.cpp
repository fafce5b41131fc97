// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/errorlog.h"

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include "app/appstate.h"

namespace {
// Set at the first entry and never cleared, so a log that failed to open is not retried.
std::unique_ptr<QFile> g_logFile;
}  // namespace

void WriteLog(const QString &message)
{
    if (!app().logArguments.join(QLatin1Char(' ')).toUpper().contains(QLatin1String("/D")))
        return;
    if (!g_logFile) {
        g_logFile = std::make_unique<QFile>(programFile(QStringLiteral("ERRORLOG.TXT")));
        // Unbuffered: each entry reaches the file at once, so a crash right after keeps it.
        if (g_logFile->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
            g_logFile->seek(g_logFile->size());
    }
    if (!g_logFile->isOpen())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale = QLocale::system();
    const QString entry = locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                          locale.toString(now.time(), QLocale::LongFormat) + QLatin1Char('\t') +
                          message + QLatin1String("\r\n");
    g_logFile->write(entry.toLatin1());
}

void resetLogForTests()
{
    g_logFile.reset();
}
