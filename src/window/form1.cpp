// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/form1.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/seams.h"
#include "base/twips.h"
#include "common/filereplace.h"
#include "common/hourlyparser.h"
#include "common/htmltext.h"
#include "common/requestplan.h"
#include "common/units.h"
#include "desktop/taskbar.h"
#include "desktop/traytip.h"
#include "desktop/warningnotifier.h"
#include "images/imagesmenu.h"
#include "images/viewer.h"
#include "net/dssocket.h"
#include "net/moddssock.h"
#include "prefs/options.h"
#include "prefs/preferences.h"
#include "prefs/wxprefs.h"
#include "window/frmabout.h"
#include "window/report.h"

namespace {

using twips::px;
using twips::sansFont;

Form1 *g_instance = nullptr;

// Column geometry of a display row, in twips: left and width of Text1..Text7, F and W.
struct Column {
    int left;
    int width;
    const char *tooltip;
    const char *metricTooltip;
    const char *accessibleName;  // what a screen reader says the box is, before the city
};
constexpr Column kTextColumns[7] = {
    {240, 1575, nullptr, nullptr, "City"},
    {1920, 1335, nullptr, nullptr, "Weather"},
    {3360, 495, "Temperature (Deg F)", "Temperature (Deg C)", "Temperature"},
    {3960, 495, "Dewpoint (Deg F)", "Dewpoint (Deg C)", "Dew point"},
    {4560, 495, "Relative Humidity (%)", "Relative Humidity (%)", "Relative humidity"},
    {5160, 1095, "Direction & Speed (MPH)", "Direction & Speed (km/h)", "Wind"},
    {6360, 855, "Pressure (inches of Hg)", "Pressure (hPa)", "Pressure"},
};
// The headings of the page's units are the plain ones; metric ones say the unit.
constexpr const char *kHeadings[7] = {"City", "Weather", "Temp", "Dewpt", "RH", "Wind", "Press"};
constexpr const char *kMetricHeadings[7] = {"City", "Weather",   "Tmp C",    "Dew C",
                                            "RH",   "Wind km/h", "Press hPa"};
constexpr int kRow0Top = 960;
constexpr int kCommand3Left = 7560;
constexpr int kCommand4Left = 8160;
constexpr int kWindowWidth = 8760;
constexpr int kStatusHeight = 300;

}  // namespace

Form1::Form1(QWidget *parent) : QMainWindow(parent), m_trayTip(std::make_unique<TrayTip>())
{
    g_instance = this;
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    buildMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &Form1::timerTick);
    app().Timer1 = Timer1;

    DSSocket1 = new dsSocket(this);
    DSSocket1->setObjectName(QStringLiteral("DSSocket1"));
    dsSocket2 = new dsSocket(this);
    dsSocket2->setObjectName(QStringLiteral("dsSocket2"));
    dsSocket2->setDeadlineMs(dsSocket::kPictureDeadlineMs);
    connectSocket(DSSocket1);
    connectSocket(dsSocket2);
    wxprefs::setEndProgramHook([this] { endProgram(); });

    m_notifier = new WarningNotifier(this);
    connect(m_notifier, &WarningNotifier::warningsWanted, this,
            [this](int i, const QString &requestLine) {
                // The row may be gone since, or hold another state's warnings.
                if (i <= m_lastRowIndex && m_rows[i].command4 && m_warningFrom[i] == requestLine)
                    warningsClicked(i);
            });
}

Form1::~Form1()
{
    wxprefs::setEndProgramHook([] { QCoreApplication::exit(0); });  // the hook held this window
    removeTrayIcon();
    if (app().Timer1 == Timer1)
        app().Timer1 = nullptr;
    if (g_instance == this)
        g_instance = nullptr;
}

Form1 *Form1::instance()
{
    return g_instance;
}

void Form1::buildWindow()
{
    setWindowTitle(QStringLiteral("Nimbrel"));
    setFont(sansFont(9.75, true));
    // A fixed single border with no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    move(px(3270), px(5055));  // the design place, the frame's top left

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("Form1Client"));
    setCentralWidget(m_central);

    m_command1 = new QPushButton(QStringLiteral("Update"), m_central);
    m_command1->setObjectName(QStringLiteral("Command1"));
    m_command1->setGeometry(px(240), px(120), px(975), px(375));
    connect(m_command1, &QPushButton::clicked, this, &Form1::updateTriggered);

    m_command2 = new QPushButton(QStringLiteral("Quit"), m_central);
    m_command2->setObjectName(QStringLiteral("Command2"));
    m_command2->setGeometry(px(7680), px(120), px(735), px(375));
    connect(m_command2, &QPushButton::clicked, this, &Form1::stopOrQuit);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, m_command2, &QPushButton::click);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, m_command1, &QPushButton::click);

    const char *const *headings = app().units == Units::Metric ? kMetricHeadings : kHeadings;
    static const int headingLefts[7] = {840, 2160, 3360, 3960, 4680, 5400, 6480};
    for (int k = 0; k < 7; ++k) {
        auto *label = new QLabel(QString::fromLatin1(headings[k]), m_central);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setFont(sansFont(8.25, true, true));
        label->move(px(headingLefts[k]), px(720));
        label->adjustSize();
    }

    m_status = new QLabel(m_central);
    m_status->setObjectName(QStringLiteral("Picture1"));
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setFrameShape(QFrame::Panel);
    m_status->setFrameShadow(QFrame::Sunken);

    createRow(0);
    m_lastRowIndex = 0;
    applyHeight();
}

void Form1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    QAction *opt = file->addAction(QStringLiteral("&Options"));
    opt->setObjectName(QStringLiteral("mnuopt"));
    connect(opt, &QAction::triggered, this, &Form1::openOptions);
    QAction *update = file->addAction(QStringLiteral("&Update"));
    update->setObjectName(QStringLiteral("mnuUpdate"));
    connect(update, &QAction::triggered, this, &Form1::updateTriggered);
    QAction *exit = file->addAction(QStringLiteral("E&xit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &Form1::stopOrQuit);

    m_imagesMenu = menuBar()->addMenu(QStringLiteral("Weather &Images"));
    m_imagesMenu->setObjectName(QStringLiteral("mnuImages"));
    buildImagesMenu(m_imagesMenu,
                    [this](const ImageProduct &p) { showImage(p.title, p.requestLine); });

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnuHelp"));
    QAction *about = help->addAction(QStringLiteral("&About"));
    about->setObjectName(QStringLiteral("mnuAbout"));
    connect(about, &QAction::triggered, this, &Form1::openAbout);

    // The tray menu never shows in the menu bar; it pops up at the pointer.
    m_trayMenu = new QMenu(QStringLiteral("&SysTray"), this);
    m_trayMenu->setObjectName(QStringLiteral("mPopupSys"));
    QAction *restore = m_trayMenu->addAction(QStringLiteral("&Restore"));
    restore->setObjectName(QStringLiteral("mPopRestore"));
    connect(restore, &QAction::triggered, this, &Form1::restoreFromTray);
    QAction *trayExit = m_trayMenu->addAction(QStringLiteral("&Exit"));
    trayExit->setObjectName(QStringLiteral("mPopExit"));
    connect(trayExit, &QAction::triggered, this, &Form1::endProgram);
}

void Form1::createRow(int i)
{
    Row &row = m_rows[i];
    const int top = px(kRow0Top + i * kRowTwips);
    QPalette yellow = palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 0));
    // The rows stay as readable while Options disables the window as they are otherwise.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        yellow.setColor(QPalette::Disabled, r, yellow.color(QPalette::Active, r));
    }
    for (int k = 0; k < 7; ++k) {
        auto *box = new QLineEdit(m_central);
        box->setObjectName(QStringLiteral("Text%1_%2").arg(k + 1).arg(i));
        box->setReadOnly(true);
        box->setFont(sansFont(8.25, false));
        box->setPalette(yellow);
        box->setGeometry(px(kTextColumns[k].left), top, px(kTextColumns[k].width), px(kRowTwips));
        if (const char *tip = app().units == Units::Metric ? kTextColumns[k].metricTooltip
                                                           : kTextColumns[k].tooltip)
            box->setToolTip(QString::fromLatin1(tip));
        row.text[k] = box;
        box->show();
    }
    row.command3 = new QPushButton(QStringLiteral("F"), m_central);
    row.command3->setObjectName(QStringLiteral("Command3_%1").arg(i));
    row.command3->setToolTip(QStringLiteral("Forecast"));
    row.command3->setGeometry(px(kCommand3Left), top, px(kRowTwips), px(kRowTwips));
    connect(row.command3, &QPushButton::clicked, this, [this, i] { forecastClicked(i); });
    row.command3->show();
    row.command4 = new QPushButton(QStringLiteral("W"), m_central);
    row.command4->setObjectName(QStringLiteral("Command4_%1").arg(i));
    row.command4->setToolTip(QStringLiteral("Warnings"));
    row.command4->setGeometry(px(kCommand4Left), top, px(kRowTwips), px(kRowTwips));
    row.command4->setAutoFillBackground(true);
    connect(row.command4, &QPushButton::clicked, this, [this, i] { warningsClicked(i); });
    m_inForce[i] = false;
    if (i > 0)
        setButtonColour(row.command4, palette().color(QPalette::Window));
    row.command4->show();
    nameRow(i);
}

void Form1::nameRow(int i)
{
    Row &row = m_rows[i];
    if (!row.command3)
        return;
    QString city = prefs().CityName[i];
    while (city.endsWith(u' '))
        city.chop(1);
    const QString of = city.isEmpty() ? QString() : QStringLiteral(", ") + city;
    for (int k = 0; k < 7; ++k)
        row.text[k]->setAccessibleName(QString::fromLatin1(kTextColumns[k].accessibleName) + of);
    const QString forWhom = city.isEmpty() ? QString() : QStringLiteral(" for ") + city;
    row.command3->setAccessibleName(QStringLiteral("Forecast") + forWhom);
    row.command4->setAccessibleName(QStringLiteral("Warnings") + forWhom +
                                    (m_inForce[i] ? QStringLiteral(", in force") : QString()));
}

void Form1::showWarning(int i, bool inForce)
{
    m_inForce[i] = inForce;
    setButtonColour(m_rows[i].command4,
                    inForce ? QColor(255, 0, 0) : palette().color(QPalette::Window));
    nameRow(i);
}

void Form1::destroyRow(int i)
{
    Row &row = m_rows[i];
    for (QLineEdit *&box : row.text) {
        box->hide();
        delete std::exchange(box, nullptr);
    }
    row.command3->hide();
    delete std::exchange(row.command3, nullptr);
    row.command4->hide();
    delete std::exchange(row.command4, nullptr);
}

void Form1::setButtonColour(QPushButton *button, const QColor &colour)
{
    // A border of the sheet's own makes it fill the button flat in the colour; the style would
    // shade it to a pale red.
    const QString sheet = colour == palette().color(QPalette::Window)
                              ? QString()
                              : QStringLiteral(
                                    "QPushButton { background-color: %1; border: 2px outset %1; }"
                                    " QPushButton:pressed { border-style: inset; }")
                                    .arg(colour.name());
    // Every new palette adds to the style's cache of drawn buttons: change nothing that holds.
    if (button->styleSheet() == sheet && button->palette().color(QPalette::Button) == colour)
        return;
    // Taking a sheet away puts back the palette the button had when the sheet went on, so the
    // sheet changes first and the palette after it.
    button->setStyleSheet(sheet);
    QPalette p = button->palette();
    p.setColor(QPalette::Button, colour);
    button->setPalette(p);
}

void Form1::applyHeight()
{
    const int cities = qBound<int>(0, prefs().CityCount, kRows);
    const qint16 height = static_cast<qint16>(m_baseHeight + (cities - 1) * kRowTwips);
    const int h = px(height);
    m_central->setFixedSize(px(kWindowWidth), h);
    m_status->setGeometry(0, h - px(kStatusHeight), px(kWindowWidth), px(kStatusHeight));
    setFixedSize(px(kWindowWidth),
                 h + (menuBar()->isHidden() ? 0 : menuBar()->sizeHint().height()));
}

void Form1::LoadRows()
{
    m_lastRowIndex = static_cast<qint16>(qBound<int>(0, prefs().CityCount, kRows) - 1);
    for (int i = 1; i <= m_lastRowIndex; ++i)
        createRow(i);
    nameRow(0);  // the one row kept may now be another city's
}

void Form1::UnloadRows()
{
    for (int i = 1; i <= m_lastRowIndex; ++i)
        if (m_rows[i].command3)
            destroyRow(i);
}

void Form1::ClearRows()
{
    for (int i = 0; i <= m_lastRowIndex; ++i)
        for (QLineEdit *box : m_rows[i].text)
            box->clear();
}

int Form1::citiesInReach() const
{
    // The one place that keeps the cycle inside what exists: CityCount follows the city
    // picker's list at once, while rows change only at a layout and names only at a read.
    return qMax(0, std::min({int(prefs().CityCount), m_lastRowIndex + 1, int(prefs().CitiesRead)}));
}

void Form1::showStatus(const QString &text)
{
    m_status->setText(text);
}

QString Form1::statusText() const
{
    return m_status->text();
}

QString Form1::trayTipText(const QString &tip)
{
    // The shell's record holds 64 bytes: the text, a NUL and padding, so 63 characters at most.
    return QString::fromLatin1(tip.toLatin1().left(63));
}

void Form1::addTrayIcon(const QString &tip)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setObjectName(QStringLiteral("TrayIcon"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        switch (r) {
            case QSystemTrayIcon::Trigger:
                trayCallback(514);
                break;
            case QSystemTrayIcon::DoubleClick:
                trayCallback(515);
                break;
            case QSystemTrayIcon::Context:
                trayCallback(517);
                break;
            default:
                break;
        }
    });
    m_tray->setToolTip(trayTipText(tip));
    m_tray->show();
}

void Form1::setTrayTip(const QString &tip)
{
    m_trayToolTip = tip;
    if (m_tray)
        m_tray->setToolTip(tip);
}

void Form1::removeTrayIcon()
{
    if (!m_tray)
        return;
    m_tray->hide();
    delete std::exchange(m_tray, nullptr);
}

void Form1::load(bool runFirstCycle)
{
    AppState &s = app();
    s.MinuteCounter = 1;
    s.FirstRun = false;
    s.AppVersion = QStringLiteral("1.1");
    s.InTray = false;

    qint16 status = 0;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    // The dialogs rebuild the entries only from a read of their own; should weather.ini be gone
    // by then, they must still hold the cities that the rows show.
    if (status == 0)
        entriesFromNames(prefs());
    if (status == 1)
        firstRun();
    if (programEnding())
        return;

    s.TransferDone = false;
    s.PrefsAccepted = false;
    m_baseHeight = kDesignHeightTwips;
    applyHeight();
    setWindowTitle(QStringLiteral("Nimbrel ") + s.AppVersion);
    m_command2->setText(QStringLiteral("Stop"));
    s.ReportBusy = true;
    s.ImageBusy = false;
    // Without a tray host the taskbar is the only way back to a minimized window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hideFromTaskbar(this);
    show();
    repaint();
    addTrayIcon(QStringLiteral("Updating..."));
    if (prefs().StartMinimized == 1) {
        setWindowState(windowState() | Qt::WindowMinimized);
        hideToTray();  // at once, before the rows beyond row 0 exist
    }
    LoadRows();
    if (runFirstCycle) {
        runCycle(true);
    } else {
        m_command2->setText(QStringLiteral("Quit"));
        s.ReportBusy = false;
    }
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        QTimer::singleShot(0, this, &Form1::hideToTray);  // not inside the state change itself
}

void Form1::hideToTray()
{
    // Without a tray there would be no way back to a hidden window: it stays minimized then.
    if (!m_tray || !(windowState() & Qt::WindowMinimized))
        return;
    hide();
    app().InTray = true;
}

void Form1::closeEvent(QCloseEvent *event)
{
    removeTrayIcon();
    event->accept();
    endProgram();
}

void Form1::trayCallback(int code)
{
    if (!app().InTray)
        return;
    if (code == 514 || code == 515) {
        restoreFromTray();
    } else if (code == 517) {
        activateWindow();
        m_trayMenu->popup(QCursor::pos());
    }
}

void Form1::restoreFromTray()
{
    hideFromTaskbar(this);  // the window manager dropped the state when the window was hidden
    showNormalNextTime(this);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    app().InTray = false;
}

void Form1::stopOrQuit()
{
    AppState &s = app();
    if (s.ReportBusy) {
        // The whole cycle ends here: the requests still to come are not made.
        m_tally.stopped = true;
        DSSocket1->Cancel();
        s.ReportBusy = false;
        s.MinuteCounter = 1;
    } else if (s.ImageBusy) {
        dsSocket2->Cancel();
        s.ImageBusy = false;
    } else {
        endProgram();
        return;
    }
    showStatus(QStringLiteral("Stopped download."));
    m_command2->setText(QStringLiteral("Quit"));
    s.ReceiveBuffer.clear();
    s.TransferCompleted = false;  // a reply that closed meanwhile is dropped with the buffer
}

void Form1::endProgram()
{
    removeTrayIcon();
    setProgramEnding();
    DSSocket1->setAction(1);
    dsSocket2->setAction(1);
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w != this)
            w->close();
    hide();
    QCoreApplication::exit(0);
}

bool Form1::transferRunning() const
{
    return m_cycleRunning || m_imageRunning || app().ReportBusy || app().ImageBusy;
}

void Form1::updateTriggered()
{
    // One transfer at a time: a trigger during a cycle or an image download is ignored.
    if (transferRunning())
        return;
    UpdateAll();
    app().MinuteCounter = 1;
}

void Form1::timerTick()
{
    AppState &s = app();
    if (s.MinuteCounter < prefs().UpdateInterval) {
        ++s.MinuteCounter;
        return;
    }
    if (transferRunning())
        return;
    UpdateAll();
    s.MinuteCounter = 1;
}

void Form1::UpdateAll()
{
    AppState &s = app();
    m_command2->setText(QStringLiteral("Stop"));
    s.ReportBusy = true;
    s.ImageBusy = false;
    ClearRows();
    if (s.PrefsAccepted) {
        UnloadRows();
        applyHeight();
        setVisible(!s.InTray || !m_tray);
        LoadRows();
        s.PrefsAccepted = false;
    }
    runCycle(false);
}

void Form1::runCycle(bool startUp)
{
    AppState &s = app();
    m_cycleRunning = true;
    m_tally = {};
    for (int i = 0; i < citiesInReach() && !m_tally.stopped; ++i) {
        nameRow(i);  // a read of weather.ini may have renamed the row since it was laid out
        const auto plan = requestPlan(prefs().CityState[i]);
        for (int kind = 0; kind < 3; ++kind) {
            s.RequestLine = plan[kind].line;
            s.RequestLabel = plan[kind].label;
            RequestData(s.RequestLine, s.reportHost, DSSocket1);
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

void Form1::endCycle(bool startUp)
{
    AppState &s = app();
    m_command2->setText(QStringLiteral("Quit"));
    s.ReportBusy = false;
    m_cycleRunning = false;
    // A stopped cycle leaves "Stopped download." and the time of the last data standing.
    if (m_tally.stopped) {
        updateTrayTip(QString());
        return;
    }
    if (m_tally.failed == 0 || m_tally.failed < m_tally.requests) {
        const QLocale locale = QLocale::system();
        const QDateTime now = QDateTime::currentDateTime();
        setWindowTitle(
            QStringLiteral("Nimbrel ") + s.AppVersion +
            (startUp ? QStringLiteral(" - Last Updated: ") : QStringLiteral(" - Last updated: ")) +
            locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
            locale.toString(now.time(), QLocale::ShortFormat));
    }
    if (m_tally.failed == 0) {
        showStatus(startUp ? QStringLiteral("Complete.") : QStringLiteral("Complete"));
    } else {
        const QString count =
            QStringLiteral("%1 of %2 requests failed").arg(m_tally.failed).arg(m_tally.requests);
        showStatus(m_tally.unreached > 0 ? QStringLiteral("Could not reach ") + s.reportHost +
                                               QStringLiteral(": ") + count
                                         : QStringLiteral("Incomplete: ") + count);
    }
    updateTrayTip(m_tally.failed > 0 ? statusText() : QString());
}

void Form1::updateTrayTip(const QString &failure)
{
    QStringList cities;
    for (int i = 0; i < citiesInReach(); ++i)
        cities << prefs().CityName[i];
    setTrayTip(
        m_trayTip->text(trayTipText(app().TrayTip), cities, failure, QDateTime::currentDateTime()));
}

bool Form1::handleReply(int i, int kind)
{
    AppState &s = app();
    // A warnings page always says something, if only that none are in force: an empty one
    // was cut short.
    const bool completed = s.TransferCompleted && (kind != 2 || !s.ReceiveBuffer.isEmpty());
    if (!completed) {
        if (kind == 0) {
            m_rows[i].text[0]->insert(prefs().CityName[i]);
            m_rows[i].text[1]->setText(QStringLiteral("Fetch failed"));
        } else if (kind == 1 && m_forecastFrom[i] != s.RequestLine) {
            s.ForecastText[i].clear();  // the kept text was another state's
        } else if (kind == 2 && !m_warningFrom[i].isEmpty() && m_warningFrom[i] != s.RequestLine) {
            s.WarningText[i].clear();
            showWarning(i, false);
            m_warningFrom[i].clear();
        }
        return false;
    }
    const QString text = HtmlToText(EnsureCrLf(QString::fromLatin1(s.ReceiveBuffer)));
    if (kind == 0) {
        const HourlyResult r =
            parseHourlyText(text, prefs().CityName[i], hourlyLayoutFor(prefs().CityState[i]));
        Row &row = m_rows[i];
        if (r.found) {
            for (int k = 0; k < 7; ++k) {
                // Only the rows show other units: the page, the log and the tip keep the page's.
                row.text[k]->setText(rowField(k, r.fields[k], s.units));
                row.text[k]->setCursorPosition(0);  // a field wider than its box shows its start
            }
            if (i == 0)
                s.TrayTip = r.trayTip;
            m_trayTip->setReading(i, prefs().CityName[i], r.fields[2],
                                  QDateTime::currentDateTime());
        } else {
            // The name goes in at the caret of the empty box, trailing blanks and all.
            row.text[0]->insert(prefs().CityName[i]);
            row.text[1]->setText(QStringLiteral("No Report"));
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
        showWarning(i, true);
        if (prefs().WarningBeep == 1)
            seams::beep();
    } else {
        showWarning(i, false);
    }
    m_notifier->warningsRead(i, s.RequestLine, inForce, prefs().CityName[i], prefs().CityState[i],
                             text);
    s.WarningText[i] = text;
    m_warningFrom[i] = s.RequestLine;
    return true;
}

void Form1::resetTransfer()
{
    AppState &s = app();
    s.ReceiveBuffer.clear();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    s.SocketConnected = false;
    s.TransferDone = false;
}

void Form1::RequestData(const QString &requestLine, const QString &host, dsSocket *socket)
{
    AppState &s = app();
    DSSocket1->setLineMode(true);
    dsSocket2->setLineMode(false);
    DSSocket1->setEolChar(10);
    s.TransferCompleted = false;
    showStatus(QStringLiteral("Connnecting to ") + host + QStringLiteral("..."));
    const qint16 result = SocketConnect(socket, s.port, host, 20);
    if (result != 0) {
        // Give up the attempt so that the caller's wait for the close ends at once.
        const bool stopped = socket->cancelled();
        socket->Cancel();
        s.TransferDone = true;
        QApplication::restoreOverrideCursor();
        setEnabled(true);
        if (!stopped)
            showStatus(QStringLiteral("Error connnecting to ") + host);
        s.MinuteCounter = 1;
        if (m_cycleRunning) {
            // The cycle goes on with its next request, and a Stop must still end it.
            if (!stopped)
                ++m_tally.unreached;
            return;
        }
        s.ReportBusy = false;
        s.ImageBusy = false;
        m_command2->setText(QStringLiteral("Quit"));
        return;
    }
    if (s.TransferDone)
        s.TransferCompleted = false;  // the peer closed before it had the request
    showStatus(QStringLiteral("Connected.  Requesting ") + s.RequestLabel +
               QStringLiteral(" data..."));
    SendData(socket, requestLine.toLatin1() + "\r\n\r\n");
}

void Form1::connectSocket(dsSocket *socket)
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

void Form1::forecastClicked(int i)
{
    report::append(QStringLiteral("Forecast"), app().ForecastText[i]);
}

void Form1::warningsClicked(int i)
{
    showWarning(i, false);
    report::append(QStringLiteral("Warnings"), app().WarningText[i]);
}

void Form1::showImage(const QString &title, const QString &requestLine)
{
    if (transferRunning())
        return;
    AppState &s = app();
    m_imageRunning = true;
    s.ReceiveBuffer.clear();
    m_command2->setText(QStringLiteral("Stop"));
    s.ReportBusy = false;
    s.ImageBusy = true;
    s.RequestLabel = title;
    s.RequestLine = requestLine;
    RequestData(s.RequestLine, s.imageHost, dsSocket2);
    pumpUntil([&s] { return s.TransferDone; });
    if (programEnding())
        return;
    // A failed or stopped transfer, or an empty reply, leaves the last image in temp.gif: a
    // picture cut short by a limit is no picture.
    const bool fetched = s.ImageBusy && s.TransferCompleted;
    const bool completed = fetched && !s.ReceiveBuffer.isEmpty();
    const QString path = programFile(QStringLiteral("temp.gif"));
    // A picture that did not reach the disk whole keeps the last one; a temp.gif that is a link
    // is replaced, not written through.
    const bool written = completed && replaceFile(path, s.ReceiveBuffer, LinkHandling::ReplaceLink,
                                                  false) == FileReplace::Done;
    const bool wasBusy = s.ImageBusy;
    resetTransfer();
    if (wasBusy)
        showStatus(QStringLiteral("Complete"));
    m_command2->setText(QStringLiteral("Quit"));
    s.ImageBusy = false;
    m_imageRunning = false;
    if (!wasBusy)
        return;  // the status line already says why
    if (!fetched)
        showStatus(QStringLiteral("The image could not be fetched: ") + title);
    else if (!written || !viewer::showPicture(path, s.RequestLabel))
        showStatus(QStringLiteral("The image could not be shown: ") + title);
}

void Form1::firstRun()
{
    AppState &s = app();
    s.FirstRun = true;
    prefs().WarningBeep = 1;
    prefs().StartMinimized = 0;
    s.OptionsDone = false;
    // The dialog is the only window until "Return"; the wait sleeps between events.
    Options::openFirstRun(this);
    pumpUntil([&s] { return s.OptionsDone; });
}

void Form1::openOptions()
{
    Options::openFromMenu(this);
}

void Form1::openAbout()
{
    frmAbout::showAbout(app().AppVersion, this);
}
