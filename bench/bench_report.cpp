// SPDX-License-Identifier: GPL-3.0-or-later
// The forecast and warnings window on the offscreen platform: one F or W press, laid out and
// painted, for a real-sized page and for replies of 15 MiB with and without line ends.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "window/report.h"

namespace {

QString pageOfLines(qsizetype size)
{
    QString text;
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i)
        text +=
            QStringLiteral(".TONIGHT...MOSTLY CLOUDY. LOWS IN THE UPPER 40S. LINE %1\r\n").arg(i);
    return text;
}

// Each call opens a fresh window and adds the text presses times; only the last press is timed.
void press(benchmark::State &state, const QString &text, int presses)
{
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 1; i < presses; ++i)
            report::append(QStringLiteral("Warnings"), text);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        report::append(QStringLiteral("Warnings"), text);
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete report::current();
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QString page = pageOfLines(300 * 1024);
    const QString lines = pageOfLines(15 * 1024 * 1024);
    const QString oneLine(15 * 1024 * 1024, u'x');
    const struct {
        const char *name;
        const QString *text;
        int presses;
    } cases[] = {
        {"report/300 KB page, first press", &page, 1},
        {"report/300 KB page, fifth press", &page, 5},
        {"report/15 MiB of lines, first press", &lines, 1},
        {"report/15 MiB of lines, second press (full)", &lines, 2},
        {"report/15 MiB in one line, first press", &oneLine, 1},
    };
    for (const auto &c : cases) {
        benchmark::RegisterBenchmark(c.name, press, *c.text, c.presses)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
