// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/commandline.h"

namespace {

// Turns the argument list into one CommandLine, read left to right in a single pass. An argument
// is either kept for the log, acts as a switch, or is an option whose value follows "=" or is the
// next argument. The first error, and likewise help, version or autostart, returns at once with
// its own outcome; otherwise the outcome stays Run. Nothing is printed or applied here: the text
// to show travels back in message.
const char kHelp[] =
    "Usage: nimbrel [options] [/D]\n"
    "A weather client for the system tray.\n"
    "\n"
    "  --report-host HOST  report server (default 127.0.0.1)\n"
    "  --image-host HOST   image server (default 127.0.0.1)\n"
    "  --port N            port of both servers (default 8473, the local gateway)\n"
    "  --folder DIR        folder of weather.ini, ERRORLOG.TXT and temp.gif\n"
    "                      (default: ~/.local/share/nimbrel, or the program's\n"
    "                      folder when a weather.ini is already there)\n"
    "  --user-folder       ~/.local/share/nimbrel even when a weather.ini lies\n"
    "                      beside the program, as the menu and login entries do\n"
    "  --autostart on|off  start Nimbrel at login, or no longer, and exit\n"
    "  -h, --help          show this help\n"
    "  --version           show the version\n"
    "  /D                  write a diagnostic log to ERRORLOG.TXT\n"
    "\n"
    "The servers not named here are read from ~/.config/nimbrel/nimbrel.conf\n"
    "(under $XDG_CONFIG_HOME when set), in its [General] section:\n"
    "  ReportHost=HOST     a host name or address, without blanks\n"
    "  ImageHost=HOST      the same (both default 127.0.0.1)\n"
    "  Port=N              1 to 65535 (default 8473)\n"
    "  Units=us|metric     the rows in deg F, mph and inches of mercury, or in\n"
    "                      deg C, km/h and hPa (default us)\n"
    "  Notify=true|false   desktop notifications of new warnings (default true)\n"
    "  Warnings=state|place  each row's W for its whole state, or only for the\n"
    "                      row's own place, asked of the gateway (default state)\n"
    "  TrayIcon=icon|temperature  the tray shows the program's icon, or the\n"
    "                      first row's temperature (default icon)\n"
    "A bad value there ends the program with a message that names the key.\n";

// Builds a fresh CommandLine, so settings read before the fault are dropped and the caller sees
// only defaults, the Error outcome and the message.
CommandLine error(const QString &text)
{
    CommandLine c;
    c.outcome = CommandLine::Error;
    // One line, as before, ending where to look next.
    c.message = QStringLiteral("nimbrel: ") + text + QStringLiteral(" (see nimbrel --help)");
    return c;
}

}  // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    CommandLine c;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        if (arg == QLatin1String("-h"))
            arg = QStringLiteral("--help");
        // A single dash and a letter is an option too: unknown ones are refused rather than
        // passed over, so a mistyped option is noticed.
        if (arg.size() > 1 && arg.at(0) == u'-' && arg.at(1) != u'-' && arg.at(1).isLetter())
            return error(QStringLiteral("unknown option '%1'").arg(arg));
        // Takes whatever has no leading "--" and passed the dash-and-letter test above, so "/D",
        // "-" and "-5" all land here in their given order. A bare "--" goes on and is refused as
        // unknown.
        if (!arg.startsWith(QLatin1String("--"))) {
            c.logArguments << arg;
            continue;
        }
        QString value;
        bool hasValue = false;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Splits at the first "=", so "--folder=a=b" gives the value "a=b". The value is copied
        // before arg is cut down to the bare name, which the comparisons below and the error texts
        // rely on.
        if (eq > 0) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
            hasValue = true;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("--version")) {
            if (hasValue)
                return error(QStringLiteral("option '%1' takes no value").arg(arg));
            // Returning here leaves later arguments unread: "--help --bogus" shows the help, while
            // "--bogus --help" is an error.
            c.outcome = arg == QLatin1String("--help") ? CommandLine::Help : CommandLine::Version;
            c.message = c.outcome == CommandLine::Help ? QString::fromLatin1(kHelp)
                                                       : QStringLiteral("Nimbrel 1.1");
            return c;
        }
        if (arg == QLatin1String("--user-folder")) {
            if (hasValue)
                return error(QStringLiteral("option '%1' takes no value").arg(arg));
            c.userFolder = true;
            continue;
        }
        // A new option that takes a value needs its name here and its own branch below, since the
        // last else treats every remaining name as --port. Checking the name before the value
        // reports a mistyped option as unknown, not as lacking a value.
        const bool known = arg == QLatin1String("--report-host") ||
                           arg == QLatin1String("--image-host") || arg == QLatin1String("--port") ||
                           arg == QLatin1String("--folder") || arg == QLatin1String("--autostart");
        if (!known)
            return error(QStringLiteral("unknown option '%1'").arg(arg));
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return error(QStringLiteral("option '%1' needs a value").arg(arg));
            // Steps i past the value so the loop does not read it again. The next argument is
            // taken whatever it looks like: "--folder --port" sets the folder to "--port".
            value = arguments.at(++i);
        }
        // Catches both "--port=" and an empty argument after the name.
        if (value.isEmpty())
            return error(QStringLiteral("option '%1' needs a value").arg(arg));
        if (arg == QLatin1String("--report-host")) {
            // A repeated option overwrites the earlier value, so the last one wins.
            c.reportHost = value;
            c.reportHostGiven = true;
        } else if (arg == QLatin1String("--image-host")) {
            c.imageHost = value;
            c.imageHostGiven = true;
        } else if (arg == QLatin1String("--autostart")) {
            // The match is exact, so "On" is refused. The count checked next is 1 for
            // "--autostart=on" and 2 for "--autostart on".
            if (value != QLatin1String("on") && value != QLatin1String("off"))
                return error(QStringLiteral("bad value '%1' for option '--autostart'").arg(value));
            // The entry starts the program the way the menu does, so nothing else given here
            // would reach it: refused rather than silently dropped.
            if (arguments.size() != (hasValue ? 1 : 2))
                return error(QStringLiteral("option '--autostart' takes no other arguments"));
            c.outcome = CommandLine::Autostart;
            c.autostartOn = value == QLatin1String("on");
            return c;
        } else if (arg == QLatin1String("--folder")) {
            c.folder = value;
        } else {
            bool ok = false;
            // toUInt clears ok for text such as "abc" or "-1". The range is tested on the wide
            // type, before the cast: 65537 cut to 16 bits would otherwise pass as port 1.
            const uint port = value.toUInt(&ok);
            if (!ok || port < 1 || port > 65535)
                return error(QStringLiteral("bad value '%1' for option '--port'").arg(value));
            c.port = static_cast<quint16>(port);
            c.portGiven = true;
        }
    }
    return c;
}
