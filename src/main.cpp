// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include <QApplication>
#include <QTimer>

#include "app/appstate.h"
#include "app/commandline.h"
#include "app/desktopseams.h"
#include "app/form1.h"

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const CommandLine cl = parseCommandLine(application.arguments().mid(1));
    if (cl.outcome != CommandLine::Run) {
        std::fputs(qPrintable(cl.message + QLatin1Char('\n')),
                   cl.outcome == CommandLine::Error ? stderr : stdout);
        return cl.outcome == CommandLine::Error ? 2 : 0;
    }
    applyCommandLine(cl);
    installDesktopSeams();

    Form1 form;
    QTimer::singleShot(0, &form, [&form] { form.load(); });
    return application.exec();
}
