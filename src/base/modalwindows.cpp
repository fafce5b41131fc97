// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/modalwindows.h"

#include <QApplication>
#include <QWidget>

void raiseModalWindows()
{
    QWidget *active = QApplication::activeModalWidget();
    QList<QWidget *> modal;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window != active && window->isVisible() && window->isModal())
            modal.append(window);
    if (active)
        modal.append(active);
    for (QWidget *window : modal) {
        if (window->isMinimized())
            window->showNormal();
        else
            window->show();
        window->raise();
    }
    if (active)
        active->activateWindow();
}
