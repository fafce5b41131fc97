// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/clientprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "e2e/desktop.h"

// Runs the client program as a child process on a Desktop and finds its windows. The preferences
// are written to the temporary folder first; start() then passes that folder and a loopback port
// on the command line and keeps the process id, which the window lookups hand to Desktop together
// with a caption pattern. The Desktop is held by reference, so it must outlive this object.
ClientProcess::ClientProcess(const Desktop &desktop) : m_desktop(desktop) {}

ClientProcess::~ClientProcess()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // Members are destroyed in reverse order, so the temporary folder goes after this wait and
    // after m_process.
    m_process.waitForFinished(5000);
}

QString ClientProcess::binary()
{
    return qEnvironmentVariable("NIMBREL_BIN_DIR") + QStringLiteral("/src/nimbrel");
}

bool ClientProcess::writePreferences(const QStringList &cities) const
{
    return writePreferences(m_folder.filePath(QStringLiteral("weather.ini")), cities);
}

bool ClientProcess::writePreferences(const QString &fileName, const QStringList &cities)
{
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // One city gives " 0  0  0 \r\n 1 \r\nBOSTON,MA\r\n": the settings, the number of entries,
    // then the entries.
    QByteArray text = " 0  0  0 \r\n " + QByteArray::number(cities.size()) + " \r\n";
    for (const QString &city : cities)
        text += city.toLatin1() + "\r\n";
    return file.write(text) == text.size();
}

void ClientProcess::start(quint16 port, const QStringList &extra)
{
    const QString local = QStringLiteral("127.0.0.1");
    m_desktop.launch(m_process, binary(),
                     QStringList{QStringLiteral("--report-host"), local,
                                 QStringLiteral("--image-host"), local, QStringLiteral("--port"),
                                 QString::number(port), QStringLiteral("--folder"), folder()} +
                         extra,
                     m_extra);
    m_process.waitForStarted(10000);
    // Taken once here, so pid() and the window lookups keep the same id after the process has
    // exited.
    m_pid = m_process.processId();
}

void ClientProcess::startCommand(const QStringList &command, const QString &workingDirectory)
{
    m_process.setWorkingDirectory(workingDirectory);
    // value(0) gives an empty string for an empty list, where at(0) would assert.
    m_desktop.launch(m_process, command.value(0), command.mid(1), m_extra);
    m_process.waitForStarted(10000);
    m_pid = m_process.processId();
}

quint32 ClientProcess::mainWindow() const
{
    // Matches "Nimbrel 1.1" alone or followed by " - ", but not "Nimbrel 1.10".
    const QList<quint32> windows =
        m_desktop.windowsNamed(m_pid, QStringLiteral("^Nimbrel 1\\.1( - |$)"));
    return windows.isEmpty() ? 0 : windows.first();
}

QString ClientProcess::caption() const
{
    const quint32 window = mainWindow();
    return window ? m_desktop.name(window) : QString();
}

quint32 ClientProcess::windowTitled(const QString &title) const
{
    const QList<quint32> windows = m_desktop.windowsNamed(
        m_pid, QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$'));
    return windows.isEmpty() ? 0 : windows.first();
}

quint32 ClientProcess::windowAfterStartUp() const
{
    const QList<quint32> windows =
        m_desktop.windowsNamed(m_pid, QStringLiteral("^Nimbrel 1\\.1 - Last Updated: "));
    return windows.isEmpty() ? 0 : windows.first();
}
