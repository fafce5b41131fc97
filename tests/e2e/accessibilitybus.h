// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include "privatesessionbus.h"

class Desktop;

// One object of a program's accessible tree, as a screen reader gets it over AT-SPI.
struct AccessibleNode {
    int depth = 0;  // 0 for the application, 1 for its windows
    QString role;   // AT-SPI's role name: "frame", "push button", "text", "label"...
    QString name;
    QString description;  // Qt gives a widget's tooltip here
    bool hasText = false;
    QString text;        // the whole content, for objects with the Text interface
    QStringList states;  // AT-SPI's state names: "focused", "showing", "read-only"...
    QRect extents;       // on the screen; empty for objects without the Component interface
    QString service;     // where the object lives on the accessibility bus
    QString path;

    /// One line for a dump: indented by depth, then role, "name", (description), text="...",
    /// [states] and @x,y wxh.
    QString line() const;
};

// A private session bus with the accessibility bus beside it (dbus-daemon, at-spi-bus-launcher
// and the registry it starts) for the programs of one desktop, and a reader of the trees that
// Qt programs started with environment() export there. The user's buses are never touched;
// everything ends with the object.
class AccessibilityBus
{
public:
    explicit AccessibilityBus(const Desktop &desktop);
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus &) = delete;
    AccessibilityBus &operator=(const AccessibilityBus &) = delete;

    /// The program this machine lacks for a bus of this kind, or empty when it has them all.
    static QString missingProgram();

    /// Starts the buses and waits, a bounded time, until the registry answers.
    bool start(QString *error);
    /// What a program on the desktop adds to its environment to export its tree here: the
    /// session bus and Qt's switch that exports without a screen reader asking for it.
    QProcessEnvironment environment() const;

    /// The tree of the program with process id pid, depth first, its application first;
    /// empty while the program has not registered.
    QList<AccessibleNode> tree(qint64 pid) const;
    /// Runs the object's first action ("Press" for a button) as a screen reader does; false
    /// when the program does not answer or has no such action.
    bool press(const AccessibleNode &node) const;
    /// The tree as lines of AccessibleNode::line.
    static QStringList lines(const QList<AccessibleNode> &tree);

private:
    bool startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                      QString *error);
    void visit(const QString &service, const QString &path, int depth,
               QList<AccessibleNode> &out) const;

    const Desktop &m_desktop;
    PrivateSessionBus m_session;
    QProcess m_launcher;
    QString m_sessionAddress;
    QString m_sessionConnection;
    QString m_a11yConnection;
};
