// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "base/appstate.h"
#include "base/eventwait.h"
#include "base/modalwindows.h"
#include "base/twips.h"
#include "desktop/taskbar.h"
#include "desktop/trayicon.h"
#include "desktop/warningnotifier.h"
#include "images/imagesmenu.h"
#include "net/dssocket.h"
#include "prefs/options.h"
#include "prefs/preferences.h"
#include "prefs/wxprefs.h"
#include "window/frmabout.h"
#include "window/imagedownload.h"
#include "window/report.h"
#include "window/updatecycle.h"

namespace {

using twips::px;
using twips::sansFont;

// Set by the constructor and cleared by the destructor, so instance() gives nullptr before the
// window exists and after it is gone.
Form1 *g_instance = nullptr;

constexpr int kWindowWidth = 8760;
constexpr int kStatusHeight = 300;

}  // namespace

// The order matters: buildWindow() makes the status line, Command2 and the rows, buildMenus() the
// tray icon, and only then can the cycle be given pointers to them. Nothing is fetched or shown
// here; load() does that.
Form1::Form1(QWidget *parent) : QMainWindow(parent)
{
    g_instance = this;
    setObjectName(QStringLiteral("Form1"));
    buildWindow();
    buildMenus();

    // One tick is 60000 ms, a minute, so UpdateInterval counts minutes in timerTick(). The
    // constructor does not start the timer itself.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &Form1::timerTick);
    app().Timer1 = Timer1;

    m_notifier = new WarningNotifier(this);
    m_cycle = new UpdateCycle({this, m_status, m_command2, m_rows, m_trayIcon, m_notifier});
    // Both sockets come from the cycle. The window keeps the pointers so that stopOrQuit() can
    // cancel a picture and endProgram() can reach both.
    DSSocket1 = m_cycle->reportSocket();
    dsSocket2 = m_cycle->pictureSocket();
    m_images = std::make_unique<ImageDownload>(m_cycle, m_status, m_command2);
    wxprefs::setEndProgramHook([this] { endProgram(); });

    connect(m_notifier, &WarningNotifier::warningsWanted, this,
            [this](int i, const QString &requestLine) {
                // The row may be gone since, or hold another state's warnings.
                if (i <= m_rows->lastIndex() && m_rows->exists(i) &&
                    m_cycle->warningsFrom(i) == requestLine)
                    warningsClicked(i);
            });
}

// Undoes what outside code holds of this window. m_images, a plain member, goes after this body
// but before the QObject children are deleted.
Form1::~Form1()
{
    wxprefs::setEndProgramHook([] { QCoreApplication::exit(0); });  // the hook held this window
    removeTrayIcon();
    if (app().Timer1 == Timer1)
        app().Timer1 = nullptr;
    // Compared first, so that a window made later keeps its own registration when this one goes;
    // the same holds for Timer1 above.
    if (g_instance == this)
        g_instance = nullptr;
}

Form1 *Form1::instance()
{
    return g_instance;
}

// Places the widgets by hand, in twips turned into pixels by px(). applyHeight() comes last
// because it sizes m_central and m_status, which must exist by then.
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
    // Esc and F5 press the buttons rather than call the slots, so a disabled button disables its
    // key too.
    connect(esc, &QShortcut::activated, m_command2, &QPushButton::click);
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(f5, &QShortcut::activated, m_command1, &QPushButton::click);

    m_rows = new CityRows(m_central);
    connect(m_rows, &CityRows::forecastClicked, this, &Form1::forecastClicked);
    connect(m_rows, &CityRows::warningsClicked, this, &Form1::warningsClicked);
    m_rows->addHeadings();

    m_status = new QLabel(m_central);
    m_status->setObjectName(QStringLiteral("Picture1"));
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_status->setFrameShape(QFrame::Panel);
    m_status->setFrameShadow(QFrame::Sunken);

    // Only row 0 is made here, as unloading never takes it away; the others follow in LoadRows(),
    // once the number of cities has been read.
    m_rows->create(0);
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
    // Exit shares the Stop/Quit button's slot: during a transfer it only stops that transfer, and
    // a second choice ends the program. The tray's exit below goes straight to endProgram().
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

    m_trayIcon = new TrayIcon(this);
    connect(m_trayIcon, &TrayIcon::restoreRequested, this, &Form1::restoreFromTray);
    connect(m_trayIcon, &TrayIcon::exitRequested, this, &Form1::endProgram);
}

// Fits the window to CityCount, held within 0 to kRows. The base height includes one row: 3 cities
// give 1980 + 2 * 375 = 2730 twips, none give 1605, and 10 give 5355, well inside a qint16. Call
// it again whenever CityCount changes.
void Form1::applyHeight()
{
    const int cities = qBound<int>(0, prefs().CityCount, kRows);
    const qint16 height = static_cast<qint16>(m_baseHeight + (cities - 1) * kRowTwips);
    const int h = px(height);
    m_central->setFixedSize(px(kWindowWidth), h);
    // Keeps the status line on the bottom edge, so it moves down as rows are added.
    m_status->setGeometry(0, h - px(kStatusHeight), px(kWindowWidth), px(kStatusHeight));
    setFixedSize(px(kWindowWidth),
                 h + (menuBar()->isHidden() ? 0 : menuBar()->sizeHint().height()));
}

void Form1::LoadRows()
{
    m_rows->load();
}

void Form1::UnloadRows()
{
    m_rows->unload();
}

void Form1::ClearRows()
{
    m_rows->clear();
}

qint16 Form1::LastRowIndex() const
{
    return m_rows->lastIndex();
}

int Form1::citiesInReach() const
{
    return m_cycle->citiesInReach();
}

void Form1::showStatus(const QString &text)
{
    m_status->setToolTip(QString());  // the whole of an earlier, longer line
    m_status->setText(text);
}

QString Form1::statusText() const
{
    return m_status->text();
}

// May be nullptr; hideToTray() and UpdateAll() take that as the sign that a hidden window could
// not be brought back.
QSystemTrayIcon *Form1::trayIcon() const
{
    return m_trayIcon->icon();
}

QString Form1::trayTipText(const QString &tip)
{
    return TrayIcon::tipText(tip);
}

QString Form1::trayToolTip() const
{
    return m_trayIcon->toolTip();
}

void Form1::removeTrayIcon()
{
    m_trayIcon->remove();
}

// Runs once the window is built: preferences first, since the height and the rows depend on them,
// then the window and tray icon, then the rows, and the first cycle last.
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
    // firstRun() handles events while it waits, so the program may have been ended inside it.
    // Going on would show the window again.
    if (programEnding())
        return;

    s.TransferDone = false;
    // The rows are laid out below from the preferences just read; left set, this would make the
    // next UpdateAll() lay them out again.
    s.PrefsAccepted = false;
    m_baseHeight = kDesignHeightTwips;
    // The constructor's call ran before weather.ini was read, so the size is worked out anew for
    // the real CityCount.
    applyHeight();
    setWindowTitle(QStringLiteral("Nimbrel ") + s.AppVersion);
    m_command2->setText(QStringLiteral("Stop"));
    // Set before the window shows, so that transferRunning() turns away an update or image asked
    // for before the cycle starts. Without a first cycle it is taken back at the end.
    s.ReportBusy = true;
    s.ImageBusy = false;
    // Without a tray host the taskbar is the only way back to a minimized window.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hideFromTaskbar(this);
    show();
    repaint();
    m_trayIcon->add(windowIcon(), QStringLiteral("Updating..."));
    if (prefs().StartMinimized == 1) {
        setWindowState(windowState() | Qt::WindowMinimized);
        hideToTray();  // at once, before the rows beyond row 0 exist
    }
    LoadRows();
    if (runFirstCycle) {
        m_cycle->run(true);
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

// Reached directly from load() and, a moment later, through changeEvent(). The minimized state is
// tested again because the window may have been restored in between.
void Form1::hideToTray()
{
    // Without a tray there would be no way back to a hidden window: it stays minimized then.
    if (!trayIcon() || !(windowState() & Qt::WindowMinimized))
        return;
    hide();
    app().InTray = true;
}

void Form1::closeEvent(QCloseEvent *event)
{
    removeTrayIcon();
    event->accept();
    // endProgram() leaves this window out when it closes the others, so closing does not come back
    // here.
    endProgram();
}

void Form1::trayCallback(int code)
{
    m_trayIcon->callback(code);
}

void Form1::restoreFromTray()
{
    hideFromTaskbar(this);  // the window manager dropped the state when the window was hidden
    showNormalNextTime(this);
    // Takes away the minimized bit alone; other state bits stay as they were.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // A modal box left open stays in front, or the window would take no click at all.
    raiseModalWindows();
    app().InTray = false;
}

// One button with three meanings: a running report cycle is stopped first, otherwise an image
// download, and only with neither does the program end. The two stopping branches share the
// clean-up at the end.
void Form1::stopOrQuit()
{
    AppState &s = app();
    if (s.ReportBusy) {
        // The whole cycle ends here: the requests still to come are not made.
        m_cycle->stop();
        s.ReportBusy = false;
        // The next automatic update is then a whole interval away, instead of following on the
        // next tick.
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

// Marks the program as ending before the windows close, so code that resumes because of it, such
// as load(), can ask programEnding(). exit() only tells the event loop to finish: control still
// returns to the caller.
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

// Asks the two workers as well as the shared flags. stopOrQuit() clears the flags at once, so a
// worker that still counts itself as running keeps a new transfer from starting.
bool Form1::transferRunning() const
{
    return m_cycle->running() || m_images->running() || app().ReportBusy || app().ImageBusy;
}

void Form1::updateTriggered()
{
    // One transfer at a time: a trigger during a cycle or an image download is ignored.
    if (transferRunning())
        return;
    UpdateAll();
    app().MinuteCounter = 1;
}

// With UpdateInterval 15 and the counter at 1, fourteen ticks raise it to 15 and the fifteenth
// starts an update. With 1 or less, each tick does, unless a transfer is running.
void Form1::timerTick()
{
    AppState &s = app();
    if (s.MinuteCounter < prefs().UpdateInterval) {
        ++s.MinuteCounter;
        return;
    }
    // The counter is left at its limit, so the update that was due starts on the first tick after
    // the transfer ends.
    if (transferRunning())
        return;
    UpdateAll();
    s.MinuteCounter = 1;
}

// Does not check for a running transfer itself; updateTriggered() and timerTick() do so before
// calling.
void Form1::UpdateAll()
{
    AppState &s = app();
    m_command2->setText(QStringLiteral("Stop"));
    s.ReportBusy = true;
    s.ImageBusy = false;
    ClearRows();
    // New preferences may change the number of cities, so the old rows go before the window is
    // resized and the new ones are laid out. The window stays hidden only if it is in the tray and
    // an icon is there to restore it.
    if (s.PrefsAccepted) {
        UnloadRows();
        applyHeight();
        setVisible(!s.InTray || !trayIcon());
        LoadRows();
        s.PrefsAccepted = false;
    }
    m_cycle->run(false);
}

void Form1::RequestData(const QString &requestLine, const QString &host, dsSocket *socket)
{
    m_cycle->RequestData(requestLine, host, socket);
}

void Form1::forecastClicked(int i)
{
    report::append(QStringLiteral("Forecast"), app().ForecastText[i]);
}

// Also reached from a desktop notification, through the constructor's connection. The mark is
// taken back first, so that the tray icon, which asks warningMarked() for the rows, no longer
// finds this one red.
void Form1::warningsClicked(int i)
{
    m_cycle->takeBackMark(i);
    m_trayIcon->showFirstTemperature(citiesInReach(),
                                     [this](int k) { return m_rows->warningMarked(k); });
    report::append(QStringLiteral("Warnings"), app().WarningText[i]);
}

void Form1::showImage(const QString &title, const QString &requestLine)
{
    if (transferRunning())
        return;
    m_images->fetch(title, requestLine);
}

void Form1::firstRun()
{
    AppState &s = app();
    s.FirstRun = true;
    prefs().WarningBeep = 1;
    prefs().StartMinimized = 0;
    // Cleared before the dialog opens: a value left true would end the wait below at once.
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
