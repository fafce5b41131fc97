// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "desktop/autostart.h"
#include "prefs/commandline.h"
#include "prefs/runfolder.h"
#include "prefs/settingsfile.h"

inline QString binaryPath()
{
    return qEnvironmentVariable("NIMBREL_BIN_DIR") + "/src/nimbrel";
}

// Runs the real binary with no display at all, so that whatever reached the GUI's start would
// fail there rather than answer, and with home as HOME and its config folder.
inline int runBinary(const QStringList &args, const QString &home, QString *out, QString *err)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    p.setProcessEnvironment(env);
    p.start(binaryPath(), args);
    if (!p.waitForFinished(30000))
        return -1;
    *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// What the tests of the command line and of nimbrel.conf share: a home of their own.
class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

protected:
    // A home of its own for each test: the real user's config and data folders are never read.
    std::unique_ptr<QTemporaryDir> m_home;
};

inline void CommandLineTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("HOME", m_home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home->filePath(".config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home->filePath(".local/share").toLocal8Bit());
    QCoreApplication::setApplicationName("nimbrel");
}
