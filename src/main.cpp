// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include "base/appstate.h"
#include "base/seams.h"
#include "desktop/autostart.h"
#include "desktop/desktopseams.h"
#include "net/gatewaystarter.h"
#include "prefs/commandline.h"
#include "prefs/runfolder.h"
#include "prefs/settingsfile.h"
#include "window/form1.h"

namespace {

// Whether Qt will open a screen a user looks at: not without a display, nor on the offscreen
// or minimal platforms that tests and scripts use.
bool userSeesWindows()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.startsWith("offscreen") || platform.startsWith("minimal"))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char *argv[])
{
    // Help, version, the autostart entry and errors need no display, so they are answered before
    // the GUI starts.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    CommandLine early = parseCommandLine(raw);
    bool settingsRefused = false;
    if (early.outcome == CommandLine::Run) {
        early = applySettingsFile(early, settingsFilePath());
        settingsRefused = early.outcome == CommandLine::Error;
    }
    if (!early.warning.isEmpty())
        std::fputs(qPrintable(early.warning + QLatin1Char('\n')), stderr);

    // Qt sees the program name alone: its own options (-platform, -style and the like) would
    // otherwise act on arguments this program never checked. The environment still reaches it.
    char fallbackName[] = "nimbrel";
    int qtArgc = 1;
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};

    if (early.outcome == CommandLine::Autostart) {
        const QCoreApplication core(qtArgc, qtArgv);
        QString message;
        const bool done =
            setAutostart(early.autostartOn, QCoreApplication::applicationFilePath(), &message);
        std::fputs(qPrintable(message + QLatin1Char('\n')), done ? stdout : stderr);
        return done ? 0 : 1;
    }
    if (early.outcome != CommandLine::Run) {
        std::fputs(qPrintable(early.message + QLatin1Char('\n')),
                   early.outcome == CommandLine::Error ? stderr : stdout);
        // Started from a menu, standard error is read by no one: the user would see nothing at
        // all. A bad command line is typed in a terminal, a bad settings file is not.
        if (settingsRefused && userSeesWindows()) {
            QApplication application(qtArgc, qtArgv);
            installDesktopSeams();
            seams::messageBox(early.message);
        }
        return early.outcome == CommandLine::Error ? 2 : 0;
    }

    QApplication application(qtArgc, qtArgv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbrel"));
    applyCommandLine(early);
    installDesktopSeams();

    // Where no user service manager starts the gateway, the program starts its own, before the
    // window shows and the first update asks it; it ends with the program.
    GatewayStarter gateway;
    gateway.startIfNeeded(app().reportHost, app().imageHost, app().port);

    Form1 form;
    QTimer::singleShot(0, &form, [&form] { form.load(); });
    return application.exec();
}
