// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

// An icon window embedded in the tray, and its place on the screen.
struct TrayIcon {
    quint32 window = 0;
    QRect rect;
};

// A virtual desktop of its own for end-to-end tests: Xvfb on a display it picks itself, openbox
// (which iconifies on WM_CHANGE_STATE and reads _NET_WM_STATE) and trayer as the tray host, all
// ended with the object, or by the kernel should the test die first. The queries and actions
// below run xdotool, xprop and xwininfo against that display; window ids are X ids.
class Desktop
{
public:
    Desktop();
    ~Desktop();
    Desktop(const Desktop &) = delete;
    Desktop &operator=(const Desktop &) = delete;

    /// Starts the three programs and waits, each a bounded time, until they serve.
    bool start(QString *error);
    /// Polls until check holds, at most ms; the programs started on a desktop give no other sign.
    static bool pollFor(const std::function<bool()> &check, int ms);
    QString display() const { return m_display; }
    /// What a program on this desktop gets: DISPLAY, a runtime folder, no session bus (so
    /// Qt's tray icon embeds into trayer rather than looking for a notifier service).
    QProcessEnvironment environment() const;
    /// Starts program on the desktop, with extra added to its environment; it is killed if the
    /// test process dies.
    void launch(QProcess &process, const QString &program, const QStringList &arguments,
                const QProcessEnvironment &extra = {}) const;

    /// Runs an X tool to its end and returns its standard output.
    QString run(const QString &tool, const QStringList &arguments) const;

    /// Windows of process pid whose WM_NAME matches the regular expression, mapped or not.
    QList<quint32> windowsNamed(qint64 pid, const QString &pattern) const;
    /// The mapped windows of process pid that are transient for owner: its popup menus and
    /// tooltips.
    QList<quint32> visibleTransients(qint64 pid, quint32 owner) const;
    QString name(quint32 window) const;
    bool isViewable(quint32 window) const;
    /// The ICCCM state the window manager keeps: "Normal", "Iconic", or empty when withdrawn.
    QString wmState(quint32 window) const;
    /// The atoms of _NET_WM_STATE.
    QStringList netWmState(quint32 window) const;
    /// The window a property of type WINDOW names, or 0.
    quint32 windowProperty(quint32 window, const QString &property) const;
    QRect geometry(quint32 window) const;
    quint32 focusedWindow() const;

    /// The icon windows embedded in trayer's panel whose WM_CLASS is className, with their
    /// places on the screen.
    QList<TrayIcon> trayIcons(const QString &className) const;

    void activate(quint32 window) const;
    /// Whether window has the input focus, asking the window manager for it if not; meant to
    /// be polled.
    bool focus(quint32 window) const;
    void minimize(quint32 window) const;
    /// Key names as xdotool takes them ("alt+i", "Escape", "3").
    void key(const QStringList &keys) const;
    void moveMouse(QPoint screen) const;
    void click(QPoint screen, int button = 1) const;
    void clickInWindow(quint32 window, QPoint local, int button = 1) const;

    /// What the screen shows in rect, as ImageMagick's import takes it; null when it failed.
    QImage grab(const QRect &rect) const;

private:
    bool startServer(QString *error);
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                      QString *error);

    QTemporaryDir m_runtime;
    QString m_display;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};
