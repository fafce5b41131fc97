// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/traytip.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The main window's icon in the tray: its menu, its tip and the shell's mouse codes. What the
// window does about them it hears through the signals.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    /// The tray of window, whose child the menu is; no icon shows until add().
    explicit TrayIcon(QWidget *window);
    ~TrayIcon() override;

    /// The tip as the shell's 64-byte record would hold it.
    static QString tipText(const QString &tip);

    /// Shows the icon with tip, when the desktop has a tray.
    void add(const QIcon &icon, const QString &tip);
    /// Takes the icon out of the tray.
    void remove();
    /// The icon in the tray, or nullptr.
    QSystemTrayIcon *icon() const { return m_tray; }

    /// Acts on the shell's mouse code (514, 515, 517), only while the window is in the tray.
    void callback(int code);

    /// Row now shows a reading of city: the page's weather and temperature fields, read at when.
    void setReading(int row, const QString &city, const QString &weather,
                    const QString &temperature, const QDateTime &when);
    /// The reading row shows of city was observed at station at observed, as its page says.
    void setObservation(int row, const QString &city, const QString &station,
                        const QDateTime &observed);
    /// Row now shows city and marker (such as "No Report") where a reading would be.
    void setMarker(int row, const QString &city, const QString &marker);
    /// The rows show nothing again, as at the start of a cycle.
    void clearRows();
    /// Gives the icon the tip of firstLine, the cities and failure.
    void showTip(const QString &firstLine, const QStringList &cities, const QString &failure,
                 const QDateTime &now);
    /// The whole tip last given (kept also without a tray).
    QString toolTip() const { return m_toolTip; }

    /// With TrayIcon=temperature, shows temperatureText (such as "45°F") as the icon, with a
    /// red dot when anyWarning; the program icon when it is empty. Nothing otherwise.
    void showTemperature(const QString &temperatureText, bool anyWarning);
    /// showTemperature() of row 0's temperature in the rows' units, as setReading() last gave
    /// it; none while row 0 shows a marker or nothing.
    void showFirstTemperature(bool anyWarning);
    /// showFirstTemperature(), with the dot while warningMarked(i) holds for any of rows 0 to
    /// rows-1.
    void showFirstTemperature(int rows, const std::function<bool(int)> &warningMarked);
    /// The icon shown, or that would show with a tray (kept also without one).
    QIcon currentIcon() const { return m_icon; }

signals:
    /// A click, a double click or the menu's "&Restore".
    void restoreRequested();
    /// The menu's "&Exit".
    void exitRequested();

private:
    QWidget *m_window;
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    TrayTip m_tip;
    QString m_toolTip;
    QIcon m_programIcon;  // what add() was given
    QIcon m_icon;
    QString m_firstTemperature;  // row 0's page field; empty while it shows none
};
