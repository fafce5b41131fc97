// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/updatecycle.h"

#include <algorithm>
#include <utility>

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
#include "desktop/traytip.h"
#include "desktop/warningnotifier.h"
#include "net/dssocket.h"
#include "net/moddssock.h"
#include "prefs/commandline.h"
#include "prefs/preferences.h"

namespace {

// The row marker of a request that failed, in the style of "No Report" and "Not Available".
const QString kFetchFailed = QStringLiteral("Fetch Failed");

// The state a request line asks about: "MA" of "GET /iwin/MA/state.html".
QString stateOf(const QString &requestLine)
{
    const qsizetype start = requestLine.indexOf(QLatin1String("/iwin/"));
    if (start < 0)
        return requestLine;
    const qsizetype from = start + 6;
    return requestLine.mid(from, requestLine.indexOf(u'/', from) - from);
}

// A framed page that never reached its end: the connection went before the whole page did.
bool cutShort(const QByteArray &page)
{
    const QByteArray upper = page.toUpper();
    const qsizetype open = upper.indexOf("<HTML");
    return open >= 0 && upper.indexOf("</HTML>", open) < 0;
}

// A time in the locale's short form, without seconds, and its day when that is not today.
QString shortTime(const QDateTime &when)
{
    const QLocale locale = QLocale::system();
    QString time = locale.toString(when.time(), QLocale::ShortFormat);
    if (locale.language() == QLocale::C)
        time = when.time().toString(QStringLiteral("HH:mm"));
    if (when.date() != QDate::currentDate())
        time = locale.toString(when.date(), QLocale::ShortFormat) + u' ' + time;
    return time;
}

// prefix and the items, separated by commas, then suffix; as many items as fits allows, the
// rest said by their number.
template <typename Fits>
QString fittedList(const QString &prefix, const QStringList &items, const QString &suffix,
                   Fits fits)
{
    const QString whole = prefix + items.join(QStringLiteral(", ")) + suffix;
    if (fits(whole) || items.size() < 2)
        return whole;
    QString shortest;
    for (qsizetype n = items.size() - 1; n >= 1; --n) {
        shortest = prefix + items.mid(0, n).join(QStringLiteral(", ")) +
                   QStringLiteral(", ... and %1 more").arg(items.size() - n);
        if (fits(shortest))
            break;
    }
    return shortest;
}

// text cut between words to fit, ending in "..." when cut.
template <typename Fits>
QString fittedText(const QString &text, Fits fits)
{
    if (fits(text))
        return text;
    QString cut = text;
    while (!cut.isEmpty()) {
        const qsizetype blank = cut.lastIndexOf(u' ');
        cut = blank > 0 ? cut.left(blank) : QString();
        if (fits(cut + QStringLiteral("...")))
            return cut + QStringLiteral("...");
    }
    return text;
}

// Whether host and port are those of the gateway a local install runs.
bool localGateway(const QString &host, quint16 port)
{
    const QString h = host.trimmed().toLower();
    return (h == QLatin1String("127.0.0.1") || h == QLatin1String("localhost")) &&
           port == CommandLine().port;
}

}  // namespace

UpdateCycle::UpdateCycle(const Window &window) : QObject(window.window), m_window(window)
{
    m_reportSocket = new dsSocket(window.window);
    m_reportSocket->setObjectName(QStringLiteral("DSSocket1"));
    m_pictureSocket = new dsSocket(window.window);
    m_pictureSocket->setObjectName(QStringLiteral("dsSocket2"));
    m_pictureSocket->setDeadlineMs(dsSocket::kPictureDeadlineMs);
    connectSocket(m_reportSocket);
    connectSocket(m_pictureSocket);
    connect(window.rows, &CityRows::laidOut, this, &UpdateCycle::forgetMovedRows);
}

void UpdateCycle::forgetMovedRows()
{
    // Row 0 stays as it was; the rows after it are new, whatever their city.
    for (int i = 1; i < CityRows::kRows; ++i) {
        m_forecastFrom[i].clear();
        m_warningFrom[i].clear();
    }
}

void UpdateCycle::takeBackMark(int i)
{
    m_window.rows->takeBackMark(i);
    const auto kept = m_keptWarnings.find(m_warningFrom[i]);
    if (kept != m_keptWarnings.end())
        kept->marked = false;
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
    m_window.notifier->cycleStarted();
    m_placeReplies.clear();
    for (int i = 0; i < citiesInReach() && !m_tally.stopped; ++i) {
        m_window.rows->nameRow(i);  // a read of weather.ini may have renamed the row since
        const auto plan = requestPlan(prefs().CityState[i]);
        for (int kind = 0; kind < 3; ++kind) {
            s.RequestLine = plan[kind].line;
            s.RequestLabel = plan[kind].label;
            const bool byPlace = kind == 2 && s.warningsByPlace;
            if (byPlace) {
                s.RequestLine = placeWarningsLine(prefs().CityState[i], prefs().CityName[i]);
                // Rows of one station read the one reply of this cycle.
                const auto shared = m_placeReplies.constFind(s.RequestLine);
                if (shared != m_placeReplies.cend()) {
                    s.ReceiveBuffer = shared->page;
                    s.TransferCompleted = shared->completed;
                    handleReply(i, kind);
                    resetTransfer();
                    continue;
                }
            }
            RequestData(s.RequestLine, s.reportHost, m_reportSocket);
            pumpUntil([&s] { return s.TransferDone; });
            if (programEnding())
                return;
            if (m_tally.stopped) {
                resetTransfer();
                break;
            }
            ++m_tally.requests;
            if (byPlace)
                m_placeReplies.insert(s.RequestLine, {s.ReceiveBuffer, s.TransferCompleted});
            if (!handleReply(i, kind)) {
                ++m_tally.failed;
                QStringList &what = kind == 0   ? m_tally.failedObservations
                                    : kind == 1 ? m_tally.failedForecasts
                                                : m_tally.failedWarnings;
                const QString where =
                    byPlace ? prefs().CityName[i].trimmed() : stateOf(plan[kind].line);
                if (!what.contains(where))
                    what << where;
            }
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
    m_window.tray->showFirstTemperature(citiesInReach(),
                                        [this](int i) { return m_window.rows->warningMarked(i); });
    m_placeReplies.clear();
    // Told of once the whole cycle is read, so that rows of one warning share one notice.
    m_window.notifier->cycleEnded();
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
    if (m_tally.failed == 0) {
        showFailure(QString(), startUp ? QStringLiteral("Complete.") : QStringLiteral("Complete"),
                    QString());
        return;
    }
    const auto statusFits = [this](const QString &text) {
        return m_window.status->fontMetrics().horizontalAdvance(text) <=
               m_window.status->contentsRect().width() - 4;
    };
    const auto tipFits = [](const QString &text) { return text.size() <= TrayTip::kMaxLineLength; };
    const QString where = s.reportHost.trimmed() + u':' + QString::number(s.port);
    if (m_tally.unreached == m_tally.requests && localGateway(s.reportHost, s.port)) {
        // Nothing answers where the installed gateway would: say how to start it.
        const QString notRunning = QStringLiteral("Nimbrel's weather gateway on ") + where +
                                   QStringLiteral(" is not running");
        const QString full = notRunning + QStringLiteral(
                                              ": start it with systemctl --user start "
                                              "nimbrel-server.socket, or nimbrel-server --live");
        showFailure(full, fittedText(full, statusFits), fittedText(notRunning, tipFits));
        return;
    }
    if (m_tally.unreached > 0) {
        const QString text =
            QStringLiteral("Could not reach ") + where + QStringLiteral(": ") +
            QStringLiteral("%1 of %2 requests failed").arg(m_tally.failed).arg(m_tally.requests);
        showFailure(text, fittedText(text, statusFits), text);
        return;
    }
    // The warnings first: of what failed, they matter most.
    QStringList what;
    for (const QString &state : std::as_const(m_tally.failedWarnings))
        what << QStringLiteral("warnings of ") + state;
    for (const QString &state : std::as_const(m_tally.failedObservations))
        what << QStringLiteral("observations of ") + state;
    for (const QString &state : std::as_const(m_tally.failedForecasts))
        what << QStringLiteral("forecast of ") + state;
    const QString prefix = QStringLiteral("Incomplete: ");
    const QString suffix = QStringLiteral(" could not be fetched");
    showFailure(prefix + what.join(QStringLiteral(", ")) + suffix,
                fittedList(prefix, what, suffix, statusFits),
                fittedList(prefix, what, suffix, tipFits));
}

void UpdateCycle::showFailure(const QString &full, const QString &shown, const QString &tip)
{
    m_window.status->setText(shown);
    m_window.status->setToolTip(full != shown ? full : QString());
    updateTrayTip(tip);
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
    // A warnings page always says something, if only that none are in force, and so does an
    // hourly page: an empty one was cut short. A forecast may be empty.
    const bool completed = s.TransferCompleted && (kind == 1 || !s.ReceiveBuffer.isEmpty()) &&
                           (kind != 0 || !cutShort(s.ReceiveBuffer));
    if (!completed) {
        if (kind == 0) {
            rows.showNoReading(i, prefs().CityName[i], kFetchFailed);
            m_window.tray->setMarker(i, prefs().CityName[i], kFetchFailed);
        } else if (kind == 1 && m_forecastFrom[i] != s.RequestLine) {
            // The row's text was another state's: this request's last good one, or nothing.
            const auto kept = m_keptForecasts.constFind(s.RequestLine);
            if (kept != m_keptForecasts.cend()) {
                s.ForecastText[i] = *kept;
                m_forecastFrom[i] = s.RequestLine;
            } else {
                s.ForecastText[i].clear();
                m_forecastFrom[i].clear();
            }
        } else if (kind == 2) {
            warningsFailed(i, s.RequestLine);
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
        m_keptForecasts.insert(s.RequestLine, text);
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
    rows.setWarningsLastKnown(i, QString());
    s.WarningText[i] = text;
    m_warningFrom[i] = s.RequestLine;
    m_keptWarnings.insert(s.RequestLine, {text, inForce, QDateTime::currentDateTime()});
    return true;
}

void UpdateCycle::warningsFailed(int i, const QString &requestLine)
{
    AppState &s = app();
    CityRows &rows = *m_window.rows;
    const auto kept = m_keptWarnings.constFind(requestLine);
    if (kept == m_keptWarnings.cend()) {
        // Never a plain W for warnings nobody could read: that would say none are in force. Its
        // window says so too, rather than open empty.
        s.WarningText[i] = QStringLiteral("Warnings for ") + prefs().CityName[i].trimmed() +
                           QStringLiteral(" could not be fetched at ") +
                           shortTime(QDateTime::currentDateTime()) +
                           QStringLiteral(": warnings may be in force.\r\n");
        m_warningFrom[i].clear();
        rows.showWarningsUnknown(i);
        return;
    }
    // The row's own page keeps its mark as it stands; a row new to it takes the page's.
    if (m_warningFrom[i] != requestLine) {
        s.WarningText[i] = kept->text;
        m_warningFrom[i] = requestLine;
        rows.showWarning(i, kept->marked);
    }
    rows.setWarningsLastKnown(i, shortTime(kept->when));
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
    m_window.status->setToolTip(QString());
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
