// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

// Nimbrel's own weather gateway (nimbrel-server --live) for sessions where no user service
// manager starts it: only for the local default server, only when nothing answers there and
// only when the gateway is installed beside the program. One child at most, started once and
// ended with this object.
class GatewayStarter : public QObject
{
    Q_OBJECT
public:
    enum Outcome {
        OtherServer,   // the user set a server of their own
        Answering,     // something already serves the port
        NotInstalled,  // no gateway beside the program
        Started,
        Failed  // said on standard error
    };

    static constexpr quint16 kDefaultPort = 8473;

    explicit GatewayStarter(QObject *parent = nullptr);
    ~GatewayStarter() override;

    /// The gateway program; by default nimbrel-server in the running program's folder.
    void setProgram(const QString &path) { m_program = path; }
    /// The port of the local default, where the gateway then listens.
    void setPort(quint16 port) { m_port = port; }
    /// How long a started gateway has to say that it listens, in milliseconds.
    void setStartWait(int ms) { m_startWaitMs = ms; }
    /// The folder given to --cache; by default nimbrel-server in the user's cache folder.
    void setCacheFolder(const QString &folder) { m_cacheFolder = folder; }

    /// Starts the gateway if both hosts are the local default on its port and nothing answers
    /// there, and waits, handling events, until it listens or the wait runs out. Only the first
    /// call acts; later ones return what it did.
    Outcome startIfNeeded(const QString &reportHost, const QString &imageHost, quint16 port);

    /// The arguments the gateway gets (those of the installed user unit).
    QStringList arguments() const;
    /// The gateway's process id while it runs, else 0.
    qint64 processId() const;

private:
    bool somethingAnswers(const QString &host) const;
    Outcome start();
    void childEnded();

    QString m_program;
    QString m_cacheFolder;
    quint16 m_port = kDefaultPort;
    int m_startWaitMs = 5000;
    bool m_asked = false;
    Outcome m_outcome = OtherServer;
    QProcess *m_process = nullptr;
    bool m_listening = false;
};
