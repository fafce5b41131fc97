// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

class Desktop;

// The real nimbrel on a desktop, with a folder of its own for weather.ini, ERRORLOG.TXT and
// temp.gif; killed with the object if it is still running.
class ClientProcess
{
public:
    explicit ClientProcess(const Desktop &desktop);
    ~ClientProcess();
    ClientProcess(const ClientProcess &) = delete;
    ClientProcess &operator=(const ClientProcess &) = delete;

    static QString binary();

    /// The folder given to --folder.
    QString folder() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }
    /// Writes weather.ini with manual updates, no beep, a normal start and these entries
    /// ("BOSTON,MA"), so a start never takes the first-run path.
    bool writePreferences(const QStringList &cities) const;
    /// The same weather.ini at fileName, its folder made if need be.
    static bool writePreferences(const QString &fileName, const QStringList &cities);

    /// Variables added to nimbrel's environment from the next start on.
    void addEnvironment(const QProcessEnvironment &extra) { m_extra.insert(extra); }
    /// Starts nimbrel against both servers on 127.0.0.1:port; extra arguments follow.
    void start(quint16 port, const QStringList &extra = {});
    /// Starts command (the program, then its arguments) as it stands, in workingDirectory: an
    /// installed nimbrel as a launcher starts it.
    void startCommand(const QStringList &command, const QString &workingDirectory);
    bool running() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_pid; }
    QProcess &process() { return m_process; }

    /// The main window ("Nimbrel 1.1" and what follows), or 0 while it does not exist.
    quint32 mainWindow() const;
    /// The caption of the main window, empty while there is none.
    QString caption() const;
    /// The window of this process whose caption is exactly title, or 0.
    quint32 windowTitled(const QString &title) const;
    /// The main window once the start-up cycle has ended (its caption then tells when), or 0.
    quint32 windowAfterStartUp() const;

private:
    const Desktop &m_desktop;
    QTemporaryDir m_folder;
    QProcess m_process;
    QProcessEnvironment m_extra;
    qint64 m_pid = 0;
};
