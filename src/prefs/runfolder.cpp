// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/runfolder.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "base/appstate.h"
#include "prefs/commandline.h"

QString defaultFolder(const QString &programFolder)
{
    // A weather.ini beside the binary marks a portable copy; anything else, an installed
    // program above all, keeps its files in the user's data folder, never beside the binary.
    if (QFileInfo::exists(QDir(programFolder).filePath(QStringLiteral("weather.ini"))))
        return programFolder;
    return userFolder();
}

QString userFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}

QString runFolder(const CommandLine &cl, const QString &programFolder)
{
    if (!cl.folder.isEmpty()) {
        // A folder named for a first run need not exist yet: weather.ini could never be
        // stored in it otherwise.
        QDir().mkpath(cl.folder);
        return cl.folder;
    }
    return cl.userFolder ? userFolder() : defaultFolder(programFolder);
}

void applyCommandLine(const CommandLine &cl)
{
    AppState &s = app();
    s.reportHost = cl.reportHost;
    s.imageHost = cl.imageHost;
    s.port = cl.port;
    s.units = cl.units;
    s.notify = cl.notify;
    s.warningsByPlace = cl.warningsByPlace;
    s.trayTemperature = cl.trayTemperature;
    s.folder = runFolder(cl, QCoreApplication::applicationDirPath());
    if (!QFileInfo(s.folder).isDir())
        std::fputs(qPrintable(QStringLiteral("nimbrel: cannot make the folder %1\n").arg(s.folder)),
                   stderr);
    s.logArguments = cl.logArguments;
}
