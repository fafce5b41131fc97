// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/modalwindows.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Brings back a modal window as soon as it is iconified (openbox offers minimize on every
// window, and iconifies a window's transients with it): nothing else of the program takes
// input meanwhile, not even the tray icon, so it could not be reached again.
class ModalWindowGuard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::WindowStateChange || !watched->isWidgetType())
            return false;
        auto *window = static_cast<QWidget *>(watched);
        if (window->isWindow() && window->isModal() && window->isMinimized()) {
            // Once the state change has been handled through.
            QTimer::singleShot(0, window, [window] {
                if (window->isVisible() && window->isMinimized())
                    raiseModalWindows();
            });
        }
        return false;
    }
};

void installModalWindowGuard()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        qApp->installEventFilter(new ModalWindowGuard(qApp));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installModalWindowGuard)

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
