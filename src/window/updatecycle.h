// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include "window/cityrows.h"

class QLabel;
class QPushButton;
class QWidget;
class TrayIcon;
class WarningNotifier;
class dsSocket;

// One update cycle over the cities: the three requests of each city's plan through the socket
// layer, what each reply shows in its row, the W mark, the beep and the notification, then the
// caption, the status line and the tray tip of the whole cycle.
class UpdateCycle : public QObject
{
    Q_OBJECT
public:
    // What of the window the cycle shows its progress in.
    struct Window {
        QWidget *window;        // enabled again after each transfer; its caption has the time
        QLabel *status;         // the status line
        QPushButton *command2;  // Stop while a transfer runs, Quit after
        CityRows *rows;
        TrayIcon *tray;
        WarningNotifier *notifier;
    };

    /// The cycle of window, with the report socket and the picture socket as its children.
    explicit UpdateCycle(const Window &window);

    /// The socket of the cycle's requests.
    dsSocket *reportSocket() const { return m_reportSocket; }
    /// The socket of the pictures.
    dsSocket *pictureSocket() const { return m_pictureSocket; }

    /// Walks the cities in reach; startUp gives the texts of the first cycle.
    void run(bool startUp);
    /// Whether a cycle runs now.
    bool running() const { return m_running; }
    /// Ends the running cycle: the requests still to come are not made.
    void stop();

    /// Connects, shows the progress and sends requestLine; on failure resets the transfer.
    void RequestData(const QString &requestLine, const QString &host, dsSocket *socket);
    /// Drops what the transfer left and gives the window back.
    void resetTransfer();

    /// The number of cities a cycle walks now: never past the rows laid out nor past the
    /// slots the last read of weather.ini filled, whatever CityCount says meanwhile.
    int citiesInReach() const;
    /// The request line row i's kept warnings came from, empty when none is kept.
    QString warningsFrom(int i) const { return m_warningFrom[i]; }
    /// Takes back row i's red mark, as a press of its W or its notification does; a failed
    /// request later gives the row the mark as it stands after this.
    void takeBackMark(int i);

private:
    void connectSocket(dsSocket *socket);
    bool handleReply(int i, int kind);
    void warningsFailed(int i, const QString &requestLine);
    void forgetMovedRows();
    void endCycle(bool startUp);
    void showFailure(const QString &full, const QString &shown, const QString &tip);
    void updateTrayTip(const QString &failure);

    Window m_window;
    dsSocket *m_reportSocket = nullptr;
    dsSocket *m_pictureSocket = nullptr;
    bool m_running = false;
    // What the running cycle has met, for its closing status line.
    struct Tally {
        int requests = 0;
        int failed = 0;
        int unreached = 0;  // failed connects
        bool stopped = false;
        QStringList failedWarnings, failedObservations, failedForecasts;  // "of MA", once each
    } m_tally;
    // The request each row's kept forecast and warnings came from: a failed request keeps
    // them only while they are still the row's own.
    QString m_forecastFrom[CityRows::kRows];
    QString m_warningFrom[CityRows::kRows];
    // The last good page of each request line, so that a row laid out again, or moved, keeps
    // what its request last gave when that request fails.
    struct KeptWarnings {
        QString text;
        bool marked = false;  // red, unless a press took it back
        QDateTime when;
    };
    QHash<QString, KeptWarnings> m_keptWarnings;
    QHash<QString, QString> m_keptForecasts;
    // The place-warnings replies of the running cycle, for the other rows of the same station.
    struct Reply {
        QByteArray page;
        bool completed = false;
    };
    QHash<QString, Reply> m_placeReplies;
};
