// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/prctl.h>

#include <csignal>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "filebytes.h"

// A session bus of the test's own (dbus-daemon), ended with the object or by the kernel should
// the test die first. It activates no service, so that none of the machine's can answer in the
// place of a test's own; the user's bus is never touched.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    /// Starts the daemon and waits, a bounded time, for its address; false with error set when
    /// it cannot.
    bool start(QString *error)
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        if (!m_dir.isValid() ||
            !writeFileBytes(config, "<busconfig><type>session</type><listen>unix:dir=" +
                                        m_dir.path().toLocal8Bit() +
                                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                        "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                        "</busconfig>\n")) {
            *error = QStringLiteral("cannot write the bus configuration");
            return false;
        }
        m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted()) {
            *error = QStringLiteral("dbus-daemon: ") + m_daemon.errorString();
            return false;
        }
        QByteArray out;
        while (!out.contains('\n') && m_daemon.waitForReadyRead())
            out += m_daemon.readAllStandardOutput();
        m_address = QString::fromLocal8Bit(out.trimmed());
        if (m_address.isEmpty()) {
            *error = QStringLiteral("dbus-daemon gave no address: ") +
                     QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return false;
        }
        return true;
    }

    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};
