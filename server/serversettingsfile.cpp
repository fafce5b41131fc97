// SPDX-License-Identifier: GPL-3.0-or-later
#include "serversettingsfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include "common/regularfile.h"

// Loads an INI file once, in the constructor, into a flat map of strings, and answers every later
// query from that map. Keys of [General] stand there bare, as "Burst", and those of other sections
// as "section/Burst". A file that fails to load leaves the map empty, so every key then counts as
// not given. Request limits are laid over the caller's options in two passes, the general values
// first and the host sections after them.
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
        // "a,b" arrives as the list a and b and is stored as "a, b", so the spacing after commas
        // may differ from the file's.
        m_values.insert(key, value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(QStringLiteral(", "))
                                 : value.toString());
    }
}

QString ServerSettingsFile::path(const QString &key) const
{
    const QString name = value(key);
    // An empty name stays empty; resolved, it would become the folder itself.
    return name.isEmpty() ? name : QFileInfo(m_fileName).dir().absoluteFilePath(name);
}

// A bad [General] value leaves options untouched, but a bad host value returns after earlier
// changes were made, so options is not to be used after false.
bool ServerSettingsFile::applyRequestLimits(UpstreamOptions &options, QString &error) const
{
    const QString rateKey = QStringLiteral("RequestsPerSecond");
    const QString burstKey = QStringLiteral("Burst");
    // Parses key into limits; false with error when its value is no good.
    const auto read = [this, &error, &rateKey](const QString &key, UpstreamLimits &limits) {
        const QString text = value(key).trimmed();
        bool ok = false;
        if (key.endsWith(rateKey)) {
            const double rate = text.toDouble(&ok);
            if (!ok || !(rate > 0) || rate > 100) {
                error = m_fileName + QStringLiteral(": ") + key +
                        QStringLiteral(
                            " wants a number of requests a second above 0 and at most "
                            "100, not ") +
                        text;
                return false;
            }
            limits.requestsPerSecond = rate;
            return true;
        }
        const int burst = text.toInt(&ok);
        if (!ok || burst < 1 || burst > 100) {
            error = m_fileName + QStringLiteral(": ") + key +
                    QStringLiteral(" wants a whole number from 1 to 100, not ") + text;
            return false;
        }
        limits.burst = burst;
        return true;
    };
    // Parsed into a copy, so that both general values are checked before options changes.
    UpstreamLimits general = options.limits;
    if ((contains(rateKey) && !read(rateKey, general)) ||
        (contains(burstKey) && !read(burstKey, general)))
        return false;
    const auto overGeneral = [&](UpstreamLimits &limits) {
        // With only Burst in the file, each host keeps the rate it had.
        if (contains(rateKey))
            limits.requestsPerSecond = general.requestsPerSecond;
        if (contains(burstKey))
            limits.burst = general.burst;
    };
    overGeneral(options.limits);
    for (UpstreamLimits &limits : options.hostLimits)
        overGeneral(limits);
    // A host's own section over what [General] gave it.
    QStringList keys = m_values.keys();
    // Hash order varies between runs; sorting fixes which bad value is reported first.
    keys.sort();
    // New entries start from this snapshot, so a [host] section does not pass its values on to
    // "host:8080".
    const QHash<QString, UpstreamLimits> before = options.hostLimits;
    for (const QString &key : std::as_const(keys)) {
        const qsizetype slash = key.indexOf(u'/');
        const QString name = key.mid(slash + 1);
        // Bare [General] keys have no slash (-1) and were dealt with above.
        if (slash <= 0 || (name != rateKey && name != burstKey))
            continue;
        const QString host = key.left(slash).toLower();
        const QString bare = host.left(host.lastIndexOf(u':'));
        // The second key of a section finds the entry its first key made, so both values end up
        // together.
        auto it = options.hostLimits.find(host);
        if (it == options.hostLimits.end())
            it = options.hostLimits.insert(host,
                                           before.value(host, before.value(bare, options.limits)));
        if (!read(key, *it))
            return false;
    }
    return true;
}
