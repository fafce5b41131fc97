// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service of the test's own, on a connection of its own to a private
// bus: it keeps what it was sent, shows nothing, and clicks on demand.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

    struct Sent {
        QString appName;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };
    QList<Sent> sent;

    /// Connects to the bus at address under connectionName and takes the service's name there.
    bool serve(const QString &address, const QString &connectionName)
    {
        m_connection = connectionName;
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        return bus.isConnected() &&
               bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots) &&
               bus.registerService(kService);
    }
    QDBusConnection connection() const { return QDBusConnection(m_connection); }

    /// The service's signal that the user chose action on notification id.
    bool invoke(uint id, const QString &action)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        signal << id << action;
        return connection().send(signal);
    }

public slots:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint, const QString &icon,
                             const QString &summary, const QString &body,
                             const QStringList &actions, const QVariantMap &, int)
    {
        sent << Sent{appName, icon, summary, body, actions, uint(sent.size() + 1)};
        return sent.last().id;
    }
    Q_SCRIPTABLE QStringList GetCapabilities() { return {QStringLiteral("actions")}; }

private:
    QString m_connection;
};
