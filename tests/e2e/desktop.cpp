// SPDX-License-Identifier: GPL-3.0-or-later
#include "e2e/desktop.h"

#include <signal.h>
#include <sys/prctl.h>

#include <functional>

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

namespace {

// Brings up a private X display and then queries and drives it through command line tools. start()
// runs the X server, the tray host and the window manager in that order and keeps their processes
// in m_processes. The display number that startServer() settles on goes into m_display, and
// environment() passes it to whatever is run afterwards, so the queries and actions need a start()
// that succeeded. Most queries go through run() and pick ids or words out of its text; a tool that
// times out gives empty text, which they report as 0, false or an empty value.
constexpr int kStartMs = 20000;
constexpr int kToolMs = 10000;
constexpr int kPollMs = 50;

// Base 0 follows the prefix, so "0x1e00003" from xprop and "31457283" from xdotool give the same
// id. Text that is no number gives 0, which stands for "no window" throughout.
quint32 parseId(const QString &text)
{
    bool ok = false;
    const quint32 id = text.trimmed().toUInt(&ok, 0);
    return ok ? id : 0;
}

QList<quint32> parseIds(const QString &text)
{
    QList<quint32> ids;
    // Lines that do not parse are dropped, so a list of ids never holds 0.
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts))
        if (const quint32 id = parseId(line))
            ids << id;
    return ids;
}

QString hex(quint32 window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

}  // namespace

// The check runs at least once, even with ms at 0, and the deadline is looked at only after it has
// failed. A slow check can therefore make the call last longer than ms.
bool Desktop::pollFor(const std::function<bool()> &check, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

Desktop::Desktop() = default;

Desktop::~Desktop()
{
    // Window manager and tray host first, so the X server outlives its clients.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        // Waiting inside the loop keeps the programs started earlier, the X server among them,
        // alive until this one has ended or been killed.
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

QProcessEnvironment Desktop::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Inherited from the session that runs the tests, this or WAYLAND_DISPLAY could send a Qt
    // program to another platform than the X display set above.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void Desktop::launch(QProcess &process, const QString &program, const QStringList &arguments,
                     const QProcessEnvironment &extra) const
{
    QProcessEnvironment env = environment();
    // Inserted last, so a variable in extra replaces one of the same name from environment().
    env.insert(extra);
    process.setProcessEnvironment(env);
    // Runs in the child before the program is executed, and the setting survives the exec. Linux
    // sends the signal when the thread that created the child ends, so call launch() from a thread
    // that lasts as long as the process should.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process.start(program, arguments);
}

bool Desktop::startProcess(QProcess &process, const QString &program, const QStringList &arguments,
                           QString *error)
{
    launch(process, program, arguments);
    // This tells that the program was executed, not that it is ready to serve; the callers wait
    // for a sign of that themselves.
    if (process.waitForStarted(kStartMs))
        return true;
    *error = program + QStringLiteral(": ") + process.errorString();
    return false;
}

bool Desktop::startServer(QString *error)
{
    // Far above the numbers that -displayfd hands out, and one whose sockets nobody holds: an
    // abstract socket left to another server would take our clients there.
    QByteArray sockets;
    // Lists the Unix sockets in use, abstract ones included, which leave no file to look for. If
    // it cannot be read, just the two file checks below remain.
    QFile table(QStringLiteral("/proc/net/unix"));
    if (table.open(QIODevice::ReadOnly))
        sockets = table.readAll();
    for (int attempt = 0; attempt < 20; ++attempt) {
        // bounded(700) gives 0 to 699, so the display number lies between 200 and 899.
        const int number = 200 + int(QRandomGenerator::global()->bounded(700));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        // The newline ends the match at the number: without it a socket X2001 would make display
        // 200 look taken.
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) ||
            sockets.contains((socket + u'\n').toLatin1()))
            continue;
        // The vector holds pointers, so this reference stays valid when later processes are added.
        auto &xvfb = *m_processes.emplace_back(std::make_unique<QProcess>());
        // -displayfd: the number comes back on standard output once the server takes clients.
        if (!startProcess(xvfb, QStringLiteral("Xvfb"),
                          {QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"),
                           QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")},
                          error))
            return false;
        QByteArray out;
        const QDeadlineTimer deadline(kStartMs);
        // The number may come in pieces, so reading goes on to the newline. The wait returns false
        // when the time is up or the server has exited, and that ends the loop too.
        while (!out.contains('\n') && xvfb.waitForReadyRead(int(deadline.remainingTime())))
            out += xvfb.readAllStandardOutput();
        if (out.trimmed() == QByteArray::number(number)) {
            m_display = QStringLiteral(":") + QString::number(number);
            return true;
        }
        // Taken after all: try another number.
        xvfb.kill();
        // The wait and the reading of standard error must come before pop_back(), which destroys
        // the process xvfb refers to.
        xvfb.waitForFinished(5000);
        *error = QString::fromLocal8Bit(xvfb.readAllStandardError());
        m_processes.pop_back();
    }
    *error = QStringLiteral("Xvfb found no free display: ") + *error;
    return false;
}

// After a failure the programs already started stay in m_processes, and the destructor ends them.
bool Desktop::start(QString *error)
{
    if (!m_runtime.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!startServer(error))
        return false;

    // The tray host goes first: started while openbox was still taking over the display,
    // trayer now and then waited for ever with its panel unmapped. openbox then manages the
    // panel it finds mapped.
    auto &tray = *m_processes.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(
            tray, QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
             QStringLiteral("--height"), QStringLiteral("24")},
            error))
        return false;
    // trayer owns the tray selection before it maps its panel.
    const auto panelShown = [this] {
        // Empty output, whether from no match or from a tool that timed out, counts as "not shown
        // yet", so the poll simply asks again.
        return !run(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                     QStringLiteral("--classname"), QStringLiteral("^panel$")})
                    .trimmed()
                    .isEmpty();
    };
    if (!pollFor(panelShown, kStartMs)) {
        *error = QStringLiteral("trayer showed no panel: ") +
                 QString::fromLocal8Bit(tray.readAllStandardError());
        return false;
    }

    auto &wm = *m_processes.emplace_back(std::make_unique<QProcess>());
    if (!startProcess(wm, QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, error))
        return false;
    const bool wmReady = pollFor(
        [this] {
            // A window manager that follows EWMH points this root property at a window of its own,
            // and xprop then prints "window id # 0x...". Until that text appears the poll goes on.
            return run(QStringLiteral("xprop"),
                       {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                .contains(QLatin1String("window id"));
        },
        kStartMs);
    if (!wmReady) {
        *error = QStringLiteral("openbox did not take over the display");
        return false;
    }
    // Taking the panel over unmaps and maps it again.
    if (!pollFor(panelShown, kStartMs)) {
        *error = QStringLiteral("the panel did not come back under openbox");
        return false;
    }
    return true;
}

// Blocks until the tool exits, for at most kToolMs. The exit code and standard error are not
// looked at, so a caller has to judge by the text alone.
QString Desktop::run(const QString &tool, const QStringList &arguments) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(tool, arguments);
    if (!p.waitForFinished(kToolMs)) {
        p.kill();
        p.waitForFinished();
        return QString();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

QList<quint32> Desktop::windowsNamed(qint64 pid, const QString &pattern) const
{
    // --all asks for windows that meet both conditions. By default xdotool accepts either, which
    // would bring in windows of other processes with a fitting name.
    return parseIds(run(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                         QString::number(pid), QStringLiteral("--name"), pattern}));
}

QList<quint32> Desktop::visibleTransients(qint64 pid, quint32 owner) const
{
    QList<quint32> found;
    const QList<quint32> candidates = parseIds(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)}));
    // Takes one xprop run per candidate. A window without the property reads as 0 and so is left
    // out for any real owner.
    for (const quint32 w : candidates)
        if (windowProperty(w, QStringLiteral("WM_TRANSIENT_FOR")) == owner)
            found << w;
    return found;
}

QString Desktop::name(quint32 window) const
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), hex(window)}).trimmed();
}

bool Desktop::isViewable(quint32 window) const
{
    // X reports IsViewable when the window and its ancestors are mapped, so a mapped window inside
    // an unmapped parent does not count, while one merely covered by others does.
    return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(window)})
        .contains(QLatin1String("Map State: IsViewable"));
}

QString Desktop::wmState(quint32 window) const
{
    const QString out = run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), hex(window), QStringLiteral("WM_STATE")});
    // xprop prints "window state: Iconic" for a minimized window; without the property there is no
    // match and the result is empty.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}

QStringList Desktop::netWmState(quint32 window) const
{
    const QString out = run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), hex(window), QStringLiteral("_NET_WM_STATE")});
    // A line such as "_NET_WM_STATE(ATOM) = A, B" gives the atoms A and B. When the property is
    // not set xprop prints no " = ", and the list is empty.
    const qsizetype eq = out.indexOf(QLatin1String(" = "));
    if (eq < 0)
        return {};
    QStringList atoms = out.mid(eq + 3).trimmed().split(QLatin1String(", "), Qt::SkipEmptyParts);
    return atoms;
}

quint32 Desktop::windowProperty(quint32 window, const QString &property) const
{
    const QString out =
        run(QStringLiteral("xprop"), {QStringLiteral("-id"), hex(window), property});
    // From "WM_TRANSIENT_FOR(WINDOW): window id # 0x1e00003" this takes 0x1e00003; if several ids
    // are listed, the first one counts.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("window id # (0x[0-9a-fA-F]+)")).match(out);
    return m.hasMatch() ? parseId(m.captured(1)) : 0;
}

QRect Desktop::geometry(quint32 window) const
{
    const QString out = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), hex(window)});
    // A label that is not found reads as 0, so a window that no longer exists gives an empty
    // rectangle at the origin. The figures are those of the window itself, without the frame the
    // window manager puts round it.
    const auto field = [&out](const char *label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QLatin1String(label) + QStringLiteral(":\\s+(-?\\d+)")).match(out);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                 field("Height"));
}

quint32 Desktop::focusedWindow() const
{
    return parseId(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}));
}

QList<TrayIcon> Desktop::trayIcons(const QString &className) const
{
    QList<TrayIcon> icons;
    const QList<quint32> panels = parseIds(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--classname"), QStringLiteral("^panel$")}));
    // A line of xwininfo -tree: id "name": ("instance" "class")  WxH+x+y  +absX+absY
    const QRegularExpression line(QStringLiteral(
        "^\\s*(0x[0-9a-f]+) .*\\(\"[^\"]*\" \"([^\"]*)\"\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+"
        "\\s+\\+(-?\\d+)\\+(-?\\d+)"));
    for (const quint32 panel : panels) {
        // -tree goes down through the nested windows too, where -children would stop at the direct
        // ones.
        const QString tree = run(QStringLiteral("xwininfo"),
                                 {QStringLiteral("-tree"), QStringLiteral("-id"), hex(panel)});
        for (const QString &text : tree.split(u'\n')) {
            const QRegularExpressionMatch m = line.match(text);
            if (!m.hasMatch() || m.captured(2) != className)
                continue;
            icons << TrayIcon{parseId(m.captured(1)),
                              QRect(m.captured(5).toInt(), m.captured(6).toInt(),
                                    m.captured(3).toInt(), m.captured(4).toInt())};
        }
    }
    return icons;
}

void Desktop::activate(quint32 window) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), hex(window)});
}

bool Desktop::focus(quint32 window) const
{
    // Asking first keeps a poll from activating a window that already has the focus. The window
    // manager acts in its own time, so the check after activate() may still fail and a later call
    // then succeeds.
    if (focusedWindow() == window)
        return true;
    activate(window);
    return focusedWindow() == window;
}

void Desktop::minimize(quint32 window) const
{
    run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), hex(window)});
}

void Desktop::key(const QStringList &keys) const
{
    // No window is named, so the keys go to whatever has the focus; call focus() until it holds
    // before sending any.
    run(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys);
}

void Desktop::moveMouse(QPoint screen) const
{
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y())});
}

void Desktop::click(QPoint screen, int button) const
{
    // Moving and clicking in one xdotool run makes the click follow straight after the move.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(screen.x()), QString::number(screen.y()),
         QStringLiteral("click"), QString::number(button)});
}

void Desktop::clickInWindow(quint32 window, QPoint local, int button) const
{
    // --window makes the position relative to the window's upper left corner: with the window at
    // 100,200, local 5,6 clicks at 105,206. A window that has moved is still hit in the right
    // place.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), hex(window),
         QString::number(local.x()), QString::number(local.y()), QStringLiteral("click"),
         QString::number(button)});
}

QImage Desktop::grab(const QRect &rect) const
{
    // Does not use run(), which decodes the output as text and would spoil the PNG bytes.
    QProcess p;
    p.setProcessEnvironment(environment());
    // A rectangle 300 wide and 200 high at 10,20 becomes the crop "300x200+10+20".
    p.start(QStringLiteral("import"), {QStringLiteral("-silent"), QStringLiteral("-window"),
                                       QStringLiteral("root"), QStringLiteral("-crop"),
                                       QStringLiteral("%1x%2+%3+%4")
                                           .arg(rect.width())
                                           .arg(rect.height())
                                           .arg(rect.x())
                                           .arg(rect.y()),
                                       QStringLiteral("png:-")});
    if (!p.waitForFinished(kToolMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    // Data that is no PNG gives a null image, so a failed import ends the same way as one that
    // timed out.
    return QImage::fromData(p.readAllStandardOutput(), "PNG");
}
