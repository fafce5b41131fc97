// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QMainWindow>
#include <QSystemTrayIcon>

#include "window/cityrows.h"

class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class ImageDownload;
class TrayIcon;
class UpdateCycle;
class WarningNotifier;
class dsSocket;

// The main window: one display row per city, its menus, Update and Stop/Quit, the tray and the
// image commands; the rows, the cycle and the tray do the work.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kRows = CityRows::kRows;
    static constexpr int kRowTwips = CityRows::kRowTwips;
    static constexpr int kDesignHeightTwips = 1980;  // the client area below the menu bar

    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    /// The one main window, or nullptr.
    static Form1 *instance();

    /// The start-up sequence; the first update cycle included unless runFirstCycle is false.
    void load(bool runFirstCycle = true);

    /// Lays out the rows of CityCount cities.
    void LoadRows();
    /// Takes away every row but the first.
    void UnloadRows();
    /// Empties every row.
    void ClearRows();
    /// The last row laid out; -1 without cities.
    qint16 LastRowIndex() const;
    /// The height of the client area with one row, in twips.
    qint16 BaseHeight() const { return m_baseHeight; }

    /// One update cycle over the cities (the timer, Update button and menu path).
    void UpdateAll();
    /// Connects, shows the progress and sends requestLine; on failure resets the transfer.
    void RequestData(const QString &requestLine, const QString &host, dsSocket *socket);
    /// The image command of one product of the "Weather &Images" menu.
    void showImage(const QString &title, const QString &requestLine);

    /// Clears the status line and prints text.
    void showStatus(const QString &text);
    /// What the status line says.
    QString statusText() const;

    /// The tray callback with the shell's mouse code (514, 515, 517); acts only while InTray.
    void trayCallback(int code);
    /// The minute tick of Timer1.
    void timerTick();
    /// Stop/Quit: Command2, File "E&xit" and Esc.
    void stopOrQuit();
    /// Closes the main window (removing the tray icon) and every other window, and ends.
    void endProgram();
    /// Removes the tray icon, as the main window's unload does.
    void removeTrayIcon();

    /// The number of cities a cycle walks now: never past the rows laid out nor past the
    /// slots the last read of weather.ini filled, whatever CityCount says meanwhile.
    int citiesInReach() const;

    QTimer *Timer1 = nullptr;
    dsSocket *DSSocket1 = nullptr;
    dsSocket *dsSocket2 = nullptr;
    /// The icon in the tray, or nullptr.
    QSystemTrayIcon *trayIcon() const;
    /// The tip as the shell's 64-byte record would hold it.
    static QString trayTipText(const QString &tip);
    /// The whole tip the last cycle gave the tray icon (kept also without a tray).
    QString trayToolTip() const;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void applyHeight();
    bool transferRunning() const;
    void updateTriggered();
    void restoreFromTray();
    void hideToTray();
    void forecastClicked(int i);
    void warningsClicked(int i);
    void firstRun();
    void openOptions();
    void openAbout();

    QWidget *m_central = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QLabel *m_status = nullptr;
    CityRows *m_rows = nullptr;
    TrayIcon *m_trayIcon = nullptr;
    WarningNotifier *m_notifier = nullptr;
    UpdateCycle *m_cycle = nullptr;
    std::unique_ptr<ImageDownload> m_images;
    QMenu *m_imagesMenu = nullptr;
    qint16 m_baseHeight = kDesignHeightTwips;
};
