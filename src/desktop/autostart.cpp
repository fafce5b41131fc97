// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// One argument of an Exec line: the desktop entry rules quote what a shell would read
// specially, escape four characters inside the quotes and double every percent sign.
QString execArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    for (const QChar c : argument) {
        if (c == u'%')
            out += QStringLiteral("%%");
        else if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return quote ? QLatin1Char('"') + out + QLatin1Char('"') : out;
}

// A value of type string: backslash escapes for the backslash and the control characters.
QString stringValue(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

}  // namespace

QString autostartEntryPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/nimbrel.desktop"));
}

QByteArray autostartEntry(const QString &programPath)
{
    // The bare name, as in the menu entry, survives the program moving to another prefix; a
    // copy the search path does not find is named in full.
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nimbrel"));
    const QString canonical = QFileInfo(programPath).canonicalFilePath();
    const QString program = !found.isEmpty() && !canonical.isEmpty() &&
                                    QFileInfo(found).canonicalFilePath() == canonical
                                ? QStringLiteral("nimbrel")
                                : programPath;
    const QString text =
        QStringLiteral(
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Nimbrel\n"
            "GenericName=Weather Client\n"
            "Comment=Current conditions, forecasts and warnings for U.S. cities, from "
            "the system tray\n"
            "Exec=%1 --user-folder\n"
            "TryExec=%2\n"
            "Icon=nimbrel\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n")
            .arg(stringValue(execArgument(program)), stringValue(program));
    return text.toUtf8();
}

bool setAutostart(bool on, const QString &programPath, QString *message)
{
    const QString path = autostartEntryPath();
    if (!on) {
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
            *message = QStringLiteral("Nimbrel does not start at login (no %1)").arg(path);
            return true;
        }
        QFile entry(path);
        if (!entry.remove()) {
            *message =
                QStringLiteral("nimbrel: cannot remove %1 (%2)").arg(path, entry.errorString());
            return false;
        }
        *message = QStringLiteral("Nimbrel no longer starts at login (removed %1)").arg(path);
        return true;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *message = QStringLiteral("nimbrel: cannot write %1 (cannot make the folder %2)")
                       .arg(path, folder);
        return false;
    }
    // A session starting meanwhile sees the old entry or the new one, never half of it.
    QSaveFile entry(path);
    const QByteArray text = autostartEntry(programPath);
    if (!entry.open(QIODevice::WriteOnly) || entry.write(text) != text.size() || !entry.commit()) {
        *message = QStringLiteral("nimbrel: cannot write %1 (%2)").arg(path, entry.errorString());
        return false;
    }
    *message = QStringLiteral("Nimbrel starts at login (wrote %1)").arg(path);
    return true;
}
