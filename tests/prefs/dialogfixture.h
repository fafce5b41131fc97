// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QByteArray>
#include <QCloseEvent>
#include <QDir>
#include <QSpontaneKeyEvent>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "base/appstate.h"
#include "base/seams.h"
#include "filebytes.h"
#include "freshprogram.h"
#include "prefs/options.h"
#include "prefs/wxprefs.h"

// One test case of the Options dialog or the city picker: a fresh program in a folder of its
// own, a timer standing for the main window's Timer1, and message boxes and beeps recorded
// instead of shown. Going, it deletes the dialog and the picker that are still open.
struct DialogFixture {
    DialogFixture()
    {
        freshProgram(dir.path());
        app().Timer1 = &timer;
        seams::setMessageBox([this](const QString &text) { messages << text; });
        seams::setBeep([this] { ++beeps; });
    }

    ~DialogFixture()
    {
        delete wxprefs::instance();
        delete Options::instance();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app().Timer1 = nullptr;
        seams::setMessageBox({});
        seams::setBeep({});
    }

    DialogFixture(const DialogFixture &) = delete;
    DialogFixture &operator=(const DialogFixture &) = delete;

    // weather.ini in the fixture's folder, wherever app().folder points by now.
    QString iniPath() const { return QDir(dir.path()).filePath(QStringLiteral("weather.ini")); }
    void writeIni(const QByteArray &bytes) const { QVERIFY(writeFileBytes(iniPath(), bytes)); }
    QByteArray readIni() const { return fileBytes(iniPath()); }

    // Sends w a close event as the window's close control does, and tells whether w accepted
    // it. notify() keeps the event spontaneous, as the window system's close is.
    static bool closeSpontaneously(QWidget *w)
    {
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::instance()->notify(w, &close);
        return close.isAccepted();
    }

    QTemporaryDir dir;
    QTimer timer;
    QStringList messages;
    int beeps = 0;
};
