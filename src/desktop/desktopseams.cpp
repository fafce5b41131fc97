// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopseams.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "base/seams.h"
#include "desktop/appicon.h"

// Gives the application its style and icon and backs the beep and message-box seams with Qt calls.
// The QApplication must exist first, since the icon is built from pixmaps.
void installDesktopSeams()
{
    // Fusion draws button background colours, which the warning mark needs.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setWindowIcon(appIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    seams::setBeep([] { QApplication::beep(); });
    seams::setMessageBox([](const QString &text) {
        // Modal: the caller waits here until the box is closed.
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Nimbrel"), text,
                                 QMessageBox::Ok);
    });
}
