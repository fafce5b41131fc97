// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

// The real nimbrel-server on a port of its choosing, which it reports as "listening on
// ADDR:PORT"; killed when the object goes.
class ServerProcess
{
public:
    static QString binary()
    {
        return qEnvironmentVariable("NIMBREL_BIN_DIR") + QStringLiteral("/server/nimbrel-server");
    }

    bool start(const QStringList &extra = {})
    {
        m_process.setProgram(binary());
        m_process.setArguments(
            QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} + extra);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        const QRegularExpression re(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$"));
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(out.trimmed()));
        m_port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
        return m_port != 0;
    }

    ~ServerProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};
