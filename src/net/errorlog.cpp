// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/errorlog.h"

#include <memory>

#include <QDateTime>
#include <QFile>
#include <QLocale>

#include "base/appstate.h"
#include "common/regularfile.h"

namespace {
// Set at the first entry and never cleared, so a log that failed to open is not retried.
std::unique_ptr<QFile> g_logFile;

// The locale's long time format without its time zone ("t"), and without the blanks or brackets
// that stood around the zone.
QString timeFormatWithoutZone(const QString &format)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != u't') {
            out += c;
            continue;
        }
        while (i + 1 < format.size() && format.at(i + 1) == u't')
            ++i;
        if (out.endsWith(u'(') && i + 1 < format.size() && format.at(i + 1) == u')') {
            out.chop(1);
            ++i;
        }
        while (out.endsWith(u' '))
            out.chop(1);
        while (i + 1 < format.size() && format.at(i + 1) == u' ')
            ++i;
        if (!out.isEmpty() && i + 1 < format.size())
            out += u' ';
    }
    return out.trimmed();
}
}  // namespace

void WriteLog(const QString &message)
{
    if (!app().logArguments.join(QLatin1Char(' ')).toUpper().contains(QLatin1String("/D")))
        return;
    if (!g_logFile) {
        g_logFile = std::make_unique<QFile>(programFile(QStringLiteral("ERRORLOG.TXT")));
        // Unbuffered: each entry reaches the file at once, so a crash right after keeps it. Only
        // a regular file: a FIFO nobody empties would stop the program at its first entry.
        if (openRegularFile(*g_logFile, QIODevice::ReadWrite | QIODevice::Unbuffered))
            g_logFile->seek(g_logFile->size());
    }
    if (!g_logFile->isOpen())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const QString stamp =
        locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
        locale.toString(now.time(), timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)));
    // The stamp in UTF-8, as the locale may write it in any script; the message, a request,
    // keeps the bytes that were sent.
    g_logFile->write(stamp.toUtf8() + '\t' + message.toLatin1() + "\r\n");
}

void resetLogForTests()
{
    g_logFile.reset();
}
