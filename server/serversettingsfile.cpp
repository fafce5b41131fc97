// SPDX-License-Identifier: GPL-3.0-or-later
#include "serversettingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include "net/regularfile.h"

QString ServerSettingsFile::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/nimbrel/nimbrel-server.conf");
}

ServerSettingsFile::ServerSettingsFile(const QString &fileName) : m_fileName(fileName)
{
    // QSettings would wait on a FIFO, or read any size, at start-up.
    if (QFileInfo::exists(fileName)) {
        constexpr qint64 kMaxBytes = 1024 * 1024;
        QFile file(fileName);
        if (!openRegularFile(file, QIODevice::ReadOnly) || file.size() > kMaxBytes) {
            m_warning = fileName + QStringLiteral(": cannot be read; its settings are not used");
            return;
        }
    }
    const QSettings settings(fileName, QSettings::IniFormat);
    switch (settings.status()) {
        case QSettings::AccessError:
            m_warning = fileName + QStringLiteral(": cannot be read; its settings are not used");
            return;
        case QSettings::FormatError:
            m_warning =
                fileName + QStringLiteral(": is not a settings file; its settings are not used");
            return;
        case QSettings::NoError:
            break;
    }
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        // An unquoted value with commas in it reads as a list; a contact may well hold commas.
        const QVariant value = settings.value(key);
        m_values.insert(key, value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(QStringLiteral(", "))
                                 : value.toString());
    }
}

QString ServerSettingsFile::path(const QString &key) const
{
    const QString name = value(key);
    return name.isEmpty() ? name : QFileInfo(m_fileName).dir().absoluteFilePath(name);
}
