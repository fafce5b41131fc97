// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include "upstream/upstreamclient.h"

// The gateway's own settings file (QSettings INI, section [General]): values for the options a
// command line leaves out, so that a service started by a fixed command line can still be given
// its contact and, for tests, other upstreams.
class ServerSettingsFile
{
public:
    /// nimbrel/nimbrel-server.conf in the per-user config folder ($XDG_CONFIG_HOME, ~/.config).
    static QString defaultPath();

    /// Reads fileName. A missing file holds nothing; so does one that cannot be read or parsed,
    /// and then warning() says so in one line naming it.
    explicit ServerSettingsFile(const QString &fileName);

    QString fileName() const { return m_fileName; }
    QString warning() const { return m_warning; }
    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }
    /// value(key) as a file name, a relative one taken from the file's own folder.
    QString path(const QString &key) const;

    /// Sets over options' limits those the file gives: RequestsPerSecond and Burst in [General]
    /// for every host, the same keys in a section named for a host ([api.weather.gov], or with
    /// its port, [127.0.0.1:8080]) for that host. False with error, naming the file and the key,
    /// when a value is no good.
    bool applyRequestLimits(UpstreamOptions &options, QString &error) const;

private:
    QString m_fileName;
    QString m_warning;
    QHash<QString, QString> m_values;
};
