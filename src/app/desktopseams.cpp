// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktopseams.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyleFactory>

#include "app/appicon.h"
#include "app/appstate.h"
#include "app/commandline.h"
#include "app/seams.h"

void installDesktopSeams()
{
    // Fusion draws button background colours, which the warning mark needs.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    seams::setBeep([] { QApplication::beep(); });
    seams::setMessageBox([](const QString &text) {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Nimbrel"), text,
                                 QMessageBox::Ok);
    });
}

namespace {
// The program's own folder, unless it cannot be written (an installed program in /usr/bin):
// then the user's data folder, so that the settings can be stored at all.
QString defaultFolder()
{
    const QString own = QCoreApplication::applicationDirPath();
    if (QFileInfo(own).isWritable())
        return own;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return data;
}
}  // namespace

void applyCommandLine(const CommandLine &cl)
{
    AppState &s = app();
    s.reportHost = cl.reportHost;
    s.imageHost = cl.imageHost;
    s.port = cl.port;
    s.folder = cl.folder.isEmpty() ? defaultFolder() : cl.folder;
    s.logArguments = cl.logArguments;
}
