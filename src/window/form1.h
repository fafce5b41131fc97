// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QMainWindow>
#include <QSystemTrayIcon>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class dsSocket;
class TrayTip;
class WarningNotifier;
struct ImageProduct;

// The main window: one display row per city, the update cycle, the tray icon and Stop/Quit.
class Form1 : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kRows = 10;
    static constexpr int kRowTwips = 375;
    static constexpr int kDesignHeightTwips = 1980;  // the client area below the menu bar

    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    /// The one main window, or nullptr.
    static Form1 *instance();

    /// The start-up sequence; the first update cycle included unless runFirstCycle is false.
    void load(bool runFirstCycle = true);

    void LoadRows();
    void UnloadRows();
    void ClearRows();
    qint16 LastRowIndex() const { return m_lastRowIndex; }
    qint16 BaseHeight() const { return m_baseHeight; }

    /// One update cycle over the cities (the timer, Update button and menu path).
    void UpdateAll();
    /// Connects, shows the progress and sends requestLine; on failure resets the transfer.
    void RequestData(const QString &requestLine, const QString &host, dsSocket *socket);
    /// The image command of one product of the "Weather &Images" menu.
    void showImage(const QString &title, const QString &requestLine);

    /// Clears the status line and prints text.
    void showStatus(const QString &text);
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
    QSystemTrayIcon *trayIcon() const { return m_tray; }
    /// The tip as the shell's 64-byte record would hold it.
    static QString trayTipText(const QString &tip);
    /// The whole tip the last cycle gave the tray icon (kept also without a tray).
    QString trayToolTip() const { return m_trayToolTip; }

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    struct Row {
        QLineEdit *text[7] = {};
        QPushButton *command3 = nullptr;
        QPushButton *command4 = nullptr;
    };

    void buildWindow();
    void buildMenus();
    void createRow(int i);
    void destroyRow(int i);
    void applyHeight();
    void setButtonColour(QPushButton *button, const QColor &colour);
    // The names a screen reader gives the row's boxes and buttons: what each is, for which city.
    void nameRow(int i);
    // The row's W turns red while warnings are in force, and says so to a screen reader.
    void showWarning(int i, bool inForce);
    void runCycle(bool startUp);
    bool handleReply(int i, int kind);
    void endCycle(bool startUp);
    void resetTransfer();
    bool transferRunning() const;
    void updateTriggered();
    void restoreFromTray();
    void hideToTray();
    void forecastClicked(int i);
    void warningsClicked(int i);
    void connectSocket(dsSocket *socket);
    void addTrayIcon(const QString &tip);
    void setTrayTip(const QString &tip);
    void updateTrayTip(const QString &failure);
    void firstRun();
    void openOptions();
    void openAbout();

    QWidget *m_central = nullptr;
    QPushButton *m_command1 = nullptr;
    QPushButton *m_command2 = nullptr;
    QLabel *m_status = nullptr;
    Row m_rows[kRows];
    qint16 m_lastRowIndex = 0;
    qint16 m_baseHeight = kDesignHeightTwips;
    bool m_cycleRunning = false;
    // What the running cycle has met, for its closing status line.
    struct CycleTally {
        int requests = 0;
        int failed = 0;
        int unreached = 0;  // failed connects
        bool stopped = false;
    } m_tally;
    // The request each row's kept forecast and warnings came from: a failed request keeps
    // them only while they are still the row's own.
    QString m_forecastFrom[kRows];
    QString m_warningFrom[kRows];
    bool m_inForce[kRows] = {};
    bool m_imageRunning = false;
    QSystemTrayIcon *m_tray = nullptr;
    QMenu *m_trayMenu = nullptr;
    QMenu *m_imagesMenu = nullptr;
    WarningNotifier *m_notifier = nullptr;
    std::unique_ptr<TrayTip> m_trayTip;
    QString m_trayToolTip;
};
