// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/settingsfile.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "common/regularfile.h"

namespace {

// Far more than any settings file of ours holds.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// Keys holding a comma come back from QSettings as a list, which no host or port can be.
QString text(const QVariant &value, bool *single)
{
    *single = value.typeId() != QMetaType::QStringList;
    return *single ? value.toString() : value.toStringList().join(QLatin1Char(','));
}

}  // namespace

QString settingsFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("nimbrel/nimbrel.conf"));
}

CommandLine applySettingsFile(CommandLine cl, const QString &path)
{
    QFile file(path);
    // Said once, so that a user who thinks the servers come from a file can see where it is
    // looked for; not when the command line names them all.
    if (!file.exists() && !QFileInfo(path).isSymLink()) {
        if (!cl.reportHostGiven || !cl.imageHostGiven || !cl.portGiven)
            cl.warning = QStringLiteral("nimbrel: no %1, using the default servers").arg(path);
        return cl;
    }
    // QSettings reads an unreadable file as an empty one: looked at first to be able to say so;
    // and it would wait on a FIFO, or read any size, at start-up.
    if (!openRegularFile(file, QIODevice::ReadOnly) || file.size() > kMaxSettingsBytes) {
        const QString why = file.isOpen()                  ? QStringLiteral("too large")
                            : file.errorString().isEmpty() ? QStringLiteral("not a file")
                                                           : file.errorString();
        cl.warning = QStringLiteral("nimbrel: cannot read %1 (%2), using the default servers")
                         .arg(path, why);
        return cl;
    }
    file.close();
    const QSettings settings(path, QSettings::IniFormat);
    // The file is parsed at the first look into it, and only then is its status known.
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError) {
        cl.warning =
            QStringLiteral("nimbrel: %1 is not in INI format, using the default servers").arg(path);
        return cl;
    }

    CommandLine bad;
    bad.outcome = CommandLine::Error;
    const auto refuse = [&](const QString &key, const QString &value) {
        const QString what = value.isEmpty() ? QStringLiteral("empty value")
                                             : QStringLiteral("bad value '%1'").arg(value);
        bad.message = QStringLiteral("nimbrel: %1 for key '%2' in %3 (see nimbrel --help)")
                          .arg(what, key, path);
        return bad;
    };

    // Every value is checked, also those the command line overrides: a mistake in the file shows
    // at once, not on the day the option is left out.
    std::optional<QString> hosts[2];
    const QString hostKeys[2] = {QStringLiteral("ReportHost"), QStringLiteral("ImageHost")};
    for (int i = 0; i < 2; ++i) {
        if (!keys.contains(hostKeys[i]))
            continue;
        bool single = false;
        const QString host = text(settings.value(hostKeys[i]), &single);
        if (!single || host.isEmpty() || host.contains(QLatin1Char(' ')) ||
            host.contains(QLatin1Char('\t')))
            return refuse(hostKeys[i], host);
        hosts[i] = host;
    }
    std::optional<quint16> port;
    const QString portKey = QStringLiteral("Port");
    if (keys.contains(portKey)) {
        bool single = false;
        const QString value = text(settings.value(portKey), &single);
        bool ok = false;
        const uint number = value.toUInt(&ok);
        if (!single || !ok || number < 1 || number > 65535)
            return refuse(portKey, value);
        port = static_cast<quint16>(number);
    }

    std::optional<Units> units;
    const QString unitsKey = QStringLiteral("Units");
    if (keys.contains(unitsKey)) {
        bool single = false;
        const QString value = text(settings.value(unitsKey), &single);
        units = unitsFromName(value);
        if (!single || !units)
            return refuse(unitsKey, value);
    }

    const QString notifyKey = QStringLiteral("Notify");
    if (keys.contains(notifyKey)) {
        bool single = false;
        const QString value = text(settings.value(notifyKey), &single);
        const bool on = value.compare(u"true", Qt::CaseInsensitive) == 0;
        if (!single || (!on && value.compare(u"false", Qt::CaseInsensitive) != 0))
            return refuse(notifyKey, value);
        cl.notify = on;
    }

    // Two words each: anything else is refused, as a bad Units is.
    const auto choice = [&](const QString &key, const char *off, const char *on,
                            bool *value) -> bool {
        if (!keys.contains(key))
            return true;
        bool single = false;
        const QString v = text(settings.value(key), &single);
        const bool isOn = v.compare(QLatin1String(on), Qt::CaseInsensitive) == 0;
        if (!single || (!isOn && v.compare(QLatin1String(off), Qt::CaseInsensitive) != 0)) {
            refuse(key, v);
            return false;
        }
        *value = isOn;
        return true;
    };
    if (!choice(QStringLiteral("Warnings"), "state", "place", &cl.warningsByPlace))
        return bad;
    if (!choice(QStringLiteral("TrayIcon"), "icon", "temperature", &cl.trayTemperature))
        return bad;

    if (hosts[0] && !cl.reportHostGiven)
        cl.reportHost = *hosts[0];
    if (hosts[1] && !cl.imageHostGiven)
        cl.imageHost = *hosts[1];
    if (port && !cl.portGiven)
        cl.port = *port;
    if (units)
        cl.units = *units;
    return cl;
}
