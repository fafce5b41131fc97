// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/units.h"

class QTimer;

// Program-wide state shared by the main window, the dialogs and the transfer routines.
// Everything runs on the one UI thread, so plain members are enough.
struct AppState {
    // Start-up and main-window state.
    QString AppVersion = QStringLiteral("1.1");
    qint16 MinuteCounter = 0;
    bool FirstRun = false;
    bool OptionsDone = false;
    bool PrefsAccepted = false;
    bool InTray = false;
    QString TrayTip;

    // The station last clicked in the station tree.
    QString PendingCity;
    QString PendingState;

    // The one transfer state of both sockets.
    QByteArray ReceiveBuffer;
    QString RequestLine;
    QString RequestLabel;
    bool TransferDone = false;
    // The peer closed after the whole reply: a time-out, a cut, a Stop or a failed connect
    // leaves it false, and such a reply is no page.
    bool TransferCompleted = false;
    bool SocketConnected = false;
    bool SocketSendReady = false;
    bool ReportBusy = false;
    bool ImageBusy = false;

    // Per-row texts of the last update cycle.
    QString ForecastText[11];
    QString WarningText[11];

    // Settings weather.ini cannot hold (command line).
    QString folder;  // holds weather.ini, ERRORLOG.TXT, temp.gif
    QString reportHost = QStringLiteral("localhost");
    QString imageHost = QStringLiteral("localhost");
    quint16 port = 80;
    bool notify = true;            // desktop notifications of new warnings
    bool warningsByPlace = false;  // Warnings=place: each row's W is its station's, not its state's
    bool trayTemperature = false;  // TrayIcon=temperature: the first row's temperature in the tray
    QStringList logArguments;      // arguments searched for "/D" (option values excluded)
    Units units = Units::Us;       // what the rows show; the pages and the log keep their own

    // The main window's minute timer, registered by Form1 so the preference routines can set it.
    QTimer *Timer1 = nullptr;
};

/// The single instance of the shared state.
AppState &app();

/// Path of a file in the program's folder.
QString programFile(const QString &fileName);
