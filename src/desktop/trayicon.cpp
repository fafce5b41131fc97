// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/trayicon.h"

#include <utility>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "base/appstate.h"
#include "common/units.h"
#include "desktop/appicon.h"
#include "desktop/temperatureicon.h"

// Runs the program's tray icon with its tooltip and pop-up menu. Clicks go through callback(),
// which acts only while app().InTray is set and either asks for a restore or opens the menu.
// Readings, observations and markers gather in m_tip, and row 0's temperature also in
// m_firstTemperature; the tray shows them only once showTip() or showFirstTemperature() is called.
// Both keep their result even while there is no tray icon.
TrayIcon::TrayIcon(QWidget *window) : QObject(window), m_window(window)
{
    // The tray menu never shows in the menu bar; it pops up at the pointer.
    m_menu = new QMenu(QStringLiteral("&SysTray"), window);
    m_menu->setObjectName(QStringLiteral("mPopupSys"));
    QAction *restore = m_menu->addAction(QStringLiteral("&Restore"));
    restore->setObjectName(QStringLiteral("mPopRestore"));
    connect(restore, &QAction::triggered, this, &TrayIcon::restoreRequested);
    QAction *trayExit = m_menu->addAction(QStringLiteral("&Exit"));
    trayExit->setObjectName(QStringLiteral("mPopExit"));
    connect(trayExit, &QAction::triggered, this, &TrayIcon::exitRequested);
}

// The tray icon's parent is the window, not this object, so it has to be deleted here.
TrayIcon::~TrayIcon()
{
    remove();
}

// Latin-1 takes one byte per character, so the cut cannot split one; characters outside Latin-1
// are lost.
QString TrayIcon::tipText(const QString &tip)
{
    // The shell's record holds 64 bytes: the text, a NUL and padding, so 63 characters at most.
    return QString::fromLatin1(tip.toLatin1().left(63));
}

void TrayIcon::add(const QIcon &icon, const QString &tip)
{
    m_programIcon = icon;
    // A temperature icon drawn before this call stays in place; the program icon is then only the
    // fallback for when there is no temperature.
    if (m_icon.isNull() || !app().trayTemperature)
        m_icon = icon;
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(m_icon, m_window);
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
            case QSystemTrayIcon::Trigger:
                callback(514);
                break;
            case QSystemTrayIcon::DoubleClick:
                callback(515);
                break;
            case QSystemTrayIcon::Context:
                callback(517);
                break;
            default:
                break;
        }
    });
    m_tray->setToolTip(tipText(tip));
    m_tray->show();
}

void TrayIcon::remove()
{
    if (!m_tray)
        return;
    m_tray->hide();
    // Clearing the pointer lets remove() run again, as the destructor does, and makes later
    // updates skip the tray.
    delete std::exchange(m_tray, nullptr);
}

void TrayIcon::callback(int code)
{
    if (!app().InTray)
        return;
    // Both 514 and 515 restore, so a double click that also reports a single one may ask twice.
    if (code == 514 || code == 515) {
        emit restoreRequested();
    } else if (code == 517) {
        m_window->activateWindow();
        m_menu->popup(QCursor::pos());
    }
}

void TrayIcon::setReading(int row, const QString &city, const QString &weather,
                          const QString &temperature, const QDateTime &when)
{
    m_tip.setReading(row, city, weather, temperature, when);
    if (row == 0)
        m_firstTemperature = temperature;
}

void TrayIcon::setObservation(int row, const QString &city, const QString &station,
                              const QDateTime &observed)
{
    m_tip.setObservation(row, city, station, observed);
}

void TrayIcon::setMarker(int row, const QString &city, const QString &marker)
{
    m_tip.setMarker(row, city, marker);
    // A marker replaces row 0's reading, so its old temperature must not be drawn again.
    if (row == 0)
        m_firstTemperature.clear();
}

void TrayIcon::clearRows()
{
    m_tip.clearRows();
    m_firstTemperature.clear();
}

void TrayIcon::showTip(const QString &firstLine, const QStringList &cities, const QString &failure,
                       const QDateTime &now)
{
    m_toolTip = m_tip.text(tipText(firstLine), cities, failure, now);
    if (m_tray)
        m_tray->setToolTip(m_toolTip);
}

void TrayIcon::showTemperature(const QString &temperatureText, bool anyWarning)
{
    if (!app().trayTemperature)
        return;
    // Without a temperature the program's own icon comes back; appIcon() stands in when add() has
    // not supplied one yet.
    if (temperatureText.isEmpty())
        m_icon = m_programIcon.isNull() ? appIcon() : m_programIcon;
    else
        m_icon = temperatureIcon(temperatureText, anyWarning);
    if (m_tray)
        m_tray->setIcon(m_icon);
}

void TrayIcon::showFirstTemperature(bool anyWarning)
{
    // The unit is read at each call, so a changed setting shows at the next one.
    showTemperature(temperatureWithUnit(m_firstTemperature, app().units), anyWarning);
}

void TrayIcon::showFirstTemperature(int rows, const std::function<bool(int)> &warningMarked)
{
    bool anyWarning = false;
    // Stops at the first marked row: with three rows and row 1 marked, row 2 is not asked. Zero
    // rows count as no warning.
    for (int i = 0; i < rows && !anyWarning; ++i)
        anyWarning = warningMarked(i);
    showFirstTemperature(anyWarning);
}
