// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/updatecycle.h"

#include <algorithm>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "common/observationstamp.h"
#include "common/requestplan.h"
#include "common/units.h"
#include "desktop/trayicon.h"
#include "desktop/warningnotifier.h"
#include "net/dssocket.h"
#include "net/moddssock.h"
#include "prefs/preferences.h"

UpdateCycle::UpdateCycle(const Window &window) : QObject(window.window), m_window(window)
{
    m_reportSocket = new dsSocket(window.window);
    m_reportSocket->setObjectName(QStringLiteral("DSSocket1"));
    m_pictureSocket = new dsSocket(window.window);
    m_pictureSocket->setObjectName(QStringLiteral("dsSocket2"));
    m_pictureSocket->setDeadlineMs(dsSocket::kPictureDeadlineMs);
    connectSocket(m_reportSocket);
    connectSocket(m_pictureSocket);
}

void UpdateCycle::connectSocket(dsSocket *socket)
{
    connect(socket, &dsSocket::Connect, this, [] { app().SocketConnected = true; });
    connect(socket, &dsSocket::SendReady, this, [] { app().SocketSendReady = true; });
    connect(socket, &dsSocket::Receive, this, [](QByteArray &data) {
        app().ReceiveBuffer += data;
        data.clear();
    });
    connect(socket, &dsSocket::Close, this, [](int error, const QString &) {
        // A reply cut off at the size limit is no page at all.
        if (error == dsSocket::ErrorReplyTooLong)
            app().ReceiveBuffer.clear();
        app().TransferCompleted = error == dsSocket::NoError;
        app().TransferDone = true;
    });
}

int UpdateCycle::citiesInReach() const
{
    // The one place that keeps the cycle inside what exists: CityCount follows the city
    // picker's list at once, while rows change only at a layout and names only at a read.
    return qMax(0, std::min({int(prefs().CityCount), m_window.rows->lastIndex() + 1,
                             int(prefs().CitiesRead)}));
}

void UpdateCycle::run(bool startUp)
{
    AppState &s = app();
    m_running = true;
    m_tally = {};
    m_window.tray->clearRows();
    for (int i = 0; i < CityRows::kRows; ++i)
        m_window.rows->showObservation(i, QString(), QDateTime());
    for (int i = 0; i < citiesInReach() && !m_tally.stopped; ++i) {
        m_window.rows->nameRow(i);  // a read of weather.ini may have renamed the row since
        const auto plan = requestPlan(prefs().CityState[i]);
        for (int kind = 0; kind < 3; ++kind) {
            s.RequestLine = plan[kind].line;
            s.RequestLabel = plan[kind].label;
            RequestData(s.RequestLine, s.reportHost, m_reportSocket);
            pumpUntil([&s] { return s.TransferDone; });
            if (programEnding())
                return;
            if (m_tally.stopped) {
                resetTransfer();
                break;
            }
            ++m_tally.requests;
            if (!handleReply(i, kind))
                ++m_tally.failed;
            resetTransfer();
            if (i >= citiesInReach())
                break;
        }
    }
    endCycle(startUp);
}

void UpdateCycle::stop()
{
    m_tally.stopped = true;
    m_reportSocket->Cancel();
}

void UpdateCycle::endCycle(bool startUp)
{
    AppState &s = app();
    m_window.command2->setText(QStringLiteral("Quit"));
    s.ReportBusy = false;
    m_running = false;
    // A stopped cycle leaves "Stopped download." and the time of the last data standing.
    if (m_tally.stopped) {
        updateTrayTip(QString());
        return;
    }
    if (m_tally.failed == 0 || m_tally.failed < m_tally.requests) {
        const QLocale locale = QLocale::system();
        const QDateTime now = QDateTime::currentDateTime();
        m_window.window->setWindowTitle(
            QStringLiteral("Nimbrel ") + s.AppVersion +
            (startUp ? QStringLiteral(" - Last Updated: ") : QStringLiteral(" - Last updated: ")) +
            locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.toString(now.time(), QLocale::ShortFormat));
    }
    QString status;
    if (m_tally.failed == 0) {
        status = startUp ? QStringLiteral("Complete.") : QStringLiteral("Complete");
    } else {
        const QString count =
            QStringLiteral("%1 of %2 requests failed").arg(m_tally.failed).arg(m_tally.requests);
        status = m_tally.unreached > 0 ? QStringLiteral("Could not reach ") + s.reportHost +
                                             QStringLiteral(": ") + count
                                       : QStringLiteral("Incomplete: ") + count;
    }
    m_window.status->setText(status);
    updateTrayTip(m_tally.failed > 0 ? m_window.status->text() : QString());
}

void UpdateCycle::updateTrayTip(const QString &failure)
{
    QStringList cities;
    for (int i = 0; i < citiesInReach(); ++i)
        cities << prefs().CityName[i];
    m_window.tray->showTip(app().TrayTip, cities, failure, QDateTime::currentDateTime());
}

bool UpdateCycle::handleReply(int i, int kind)
{
    AppState &s = app();
    CityRows &rows = *m_window.rows;
    // A warnings page always says something, if only that none are in force: an empty one
    // was cut short.
    const bool completed = s.TransferCompleted && (kind != 2 || !s.ReceiveBuffer.isEmpty());
    if (!completed) {
        if (kind == 0) {
            rows.showNoReading(i, prefs().CityName[i], QStringLiteral("Fetch failed"));
            m_window.tray->setMarker(i, prefs().CityName[i], QStringLiteral("Fetch failed"));
        } else if (kind == 1 && m_forecastFrom[i] != s.RequestLine) {
            s.ForecastText[i].clear();  // the kept text was another state's
        } else if (kind == 2 && !m_warningFrom[i].isEmpty() && m_warningFrom[i] != s.RequestLine) {
            s.WarningText[i].clear();
            rows.showWarning(i, false);
            m_warningFrom[i].clear();
        }
        return false;
    }
    const QString text = HtmlToText(EnsureCrLf(QString::fromLatin1(s.ReceiveBuffer)));
    if (kind == 0) {
        const HourlyResult r =
            parseHourlyText(text, prefs().CityName[i], hourlyLayoutFor(prefs().CityState[i]));
        if (r.found) {
            // Only the rows show other units: the page, the log and the tip keep the page's.
            QString fields[7];
            for (int k = 0; k < 7; ++k)
                fields[k] = rowField(k, r.fields[k], s.units);
            rows.showFields(i, fields);
            if (i == 0)
                s.TrayTip = r.trayTip;
            m_window.tray->setReading(i, prefs().CityName[i], r.fields[1], r.fields[2],
                                      QDateTime::currentDateTime());
            const ObservationStamp stamp = findObservationStamp(text, prefs().CityName[i]);
            if (stamp.isValid()) {
                rows.showObservation(i, stamp.stationId, stamp.observed);
                m_window.tray->setObservation(i, prefs().CityName[i], stamp.stationId,
                                              stamp.observed);
            }
        } else {
            rows.showNoReading(i, prefs().CityName[i], QStringLiteral("No Report"));
            m_window.tray->setMarker(i, prefs().CityName[i], QStringLiteral("No Report"));
        }
        return true;
    }
    if (kind == 1) {
        s.ForecastText[i] = text;
        m_forecastFrom[i] = s.RequestLine;
        return true;
    }
    const bool inForce =
        !text.contains(QLatin1String("not currently available"), Qt::CaseInsensitive);
    if (inForce) {
        rows.showWarning(i, true);
        if (prefs().WarningBeep == 1)
            seams::beep();
    } else {
        rows.showWarning(i, false);
    }
    m_window.notifier->warningsRead(i, s.RequestLine, inForce, prefs().CityName[i],
                                    prefs().CityState[i], text);
    s.WarningText[i] = text;
    m_warningFrom[i] = s.RequestLine;
    return true;
}

void UpdateCycle::resetTransfer()
{
    AppState &s = app();
    s.ReceiveBuffer.clear();
    m_window.window->setEnabled(true);
    QApplication::restoreOverrideCursor();
    s.SocketConnected = false;
    s.TransferDone = false;
}

void UpdateCycle::RequestData(const QString &requestLine, const QString &host, dsSocket *socket)
{
    AppState &s = app();
    m_reportSocket->setLineMode(true);
    m_pictureSocket->setLineMode(false);
    m_reportSocket->setEolChar(10);
    s.TransferCompleted = false;
    m_window.status->setText(QStringLiteral("Connnecting to ") + host + QStringLiteral("..."));
    const qint16 result = SocketConnect(socket, s.port, host, 20);
    if (result != 0) {
        // Give up the attempt so that the caller's wait for the close ends at once.
        const bool stopped = socket->cancelled();
        socket->Cancel();
        s.TransferDone = true;
        QApplication::restoreOverrideCursor();
        m_window.window->setEnabled(true);
        if (!stopped)
            m_window.status->setText(QStringLiteral("Error connnecting to ") + host);
        s.MinuteCounter = 1;
        if (m_running) {
            // The cycle goes on with its next request, and a Stop must still end it.
            if (!stopped)
                ++m_tally.unreached;
            return;
        }
        s.ReportBusy = false;
        s.ImageBusy = false;
        m_window.command2->setText(QStringLiteral("Quit"));
        return;
    }
    if (s.TransferDone)
        s.TransferCompleted = false;  // the peer closed before it had the request
    m_window.status->setText(QStringLiteral("Connected.  Requesting ") + s.RequestLabel +
                             QStringLiteral(" data..."));
    SendData(socket, requestLine.toLatin1() + "\r\n\r\n");
}
