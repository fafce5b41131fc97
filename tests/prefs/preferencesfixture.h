// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <pwd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "base/appstate.h"
#include "base/seams.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "killwritelists.h"
#include "prefs/preferences.h"

// What the tests of weather.ini share: a fresh program in a folder of its own for each test, a
// timer standing for Timer1, and the message boxes recorded instead of shown.
class PreferencesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

protected:
    void writeFile(const QByteArray &bytes);
    QTemporaryDir m_dir;
    QTimer m_timer;
    QStringList m_messages;
};

inline void PreferencesTest::init()
{
    QVERIFY(m_dir.isValid());
    freshProgram(m_dir.path());
    app().Timer1 = &m_timer;
    m_messages.clear();
    seams::setMessageBox([this](const QString &text) { m_messages << text; });
    QFile::remove(programFile(QStringLiteral("weather.ini")));
}

inline void PreferencesTest::cleanup()
{
    app().Timer1 = nullptr;
    m_timer.stop();
}

inline void PreferencesTest::writeFile(const QByteArray &bytes)
{
    QVERIFY(writeFileBytes(programFile(QStringLiteral("weather.ini")), bytes));
}
