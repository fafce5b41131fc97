// SPDX-License-Identifier: GPL-3.0-or-later
// One update cycle of ten cities against a running nimbrel-server, timed beside the floor: a
// bare client making the same thirty round trips with blocking QTcpSocket calls. The two are
// interleaved so that drift in the machine's load falls on both alike. Also reads the process's
// resident memory after start-up and as the cycles go on. Prints "key value" lines.
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include "base/appstate.h"
#include "base/seams.h"
#include "window/form1.h"

namespace {

// One station: its line in weather.ini is NAME,STATE, and the state also picks the pages that
// requestLines asks for.
struct City {
    const char *name;
    const char *state;
};

// Spread over the regrouped states (RI, VT), the Alaska layout and a padded name.
constexpr City kCities[] = {
    {"BOSTON", "MA"},    {"PROVIDENCE", "RI"}, {"BURLINGTON", "VT"},   {"ATLANTA", "GA"},
    {"MIAMI", "FL"},     {"PHOENIX", "AZ"},    {"DENVER/INT'L", "CO"}, {"DALLAS LOVE", "TX"},
    {"ANCHORAGE", "AK"}, {"HOUGHTON", "MI"},
};

QStringList requestLines()
{
    QStringList lines;
    for (const City &city : kCities) {
        const QString s = QString::fromLatin1(city.state);
        const QString hourly = s == u"RI"   ? QStringLiteral("MA")
                               : s == u"VT" ? QStringLiteral("ME")
                                            : s;
        const QString forecast = s == u"RI" ? QStringLiteral("MA") : s;
        lines << QStringLiteral("GET /iwin/%1/hourly.html").arg(hourly)
              << QStringLiteral("GET /iwin/%1/state.html").arg(forecast)
              << QStringLiteral("GET /iwin/%1/allwarnings.html").arg(s);
    }
    return lines;
}

// The thirty requests with nothing but blocking socket calls: connect, send, read to the close.
qint64 bareCycle(const QStringList &lines, quint16 port)
{
    qint64 bytes = 0;
    for (const QString &line : lines) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(20000))
            return -1;
        // The lines are stored without a line end: the first CRLF ends the request line, the
        // second is the empty line that ends the request.
        socket.write(line.toLatin1() + "\r\n\r\n");
        // The wait ends when the peer closes or when 20 seconds bring nothing. Bytes that arrive
        // together with the close are still buffered once the state has changed, so the read after
        // the loop collects them.
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(20000))
            bytes += socket.readAll().size();
        bytes += socket.readAll().size();
    }
    return bytes;
}

long vmRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:     5120 kB" loses its six-character label and the padding, and the
    // part before the next space gives 5120.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Bytes the allocator has handed out and not got back: grows with a leak, not with fragmentation.
size_t heapInUse()
{
    // Large blocks that malloc maps on their own are counted in hblkhd and not in uordblks, so
    // both are needed. mallinfo2 has size_t fields, which do not wrap at 2 GiB as the int fields
    // of mallinfo do.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Takes a copy, so that sorting leaves the caller's order alone. An even count averages the middle
// two: 1, 2, 4, 9 gives 3. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Picks a measured value without interpolating: for 200 values and p = 0.9 the index is 180, the
// 181st smallest. The clamp keeps p = 1 on the last value, and the empty case is tested first
// because size() - 1 would wrap.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, size_t(p * values.size()))];
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Must come before the QApplication, whose constructor loads the platform plugin. A platform
    // chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    // Gives the argument after the name, or the fallback if the name is absent or comes last. Text
    // that is no number becomes 0, so "--port abc" ends in the usage message.
    auto option = [&args](const QString &name, int fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args.at(at + 1).toInt() : fallback;
    };
    const int port = option(QStringLiteral("--port"), 0);
    const int timed = option(QStringLiteral("--timed"), 200);
    // Never fewer than the timed cycles: "--timed 2000" alone runs 2000 cycles, not the default
    // 1000.
    const int total = std::max(timed, option(QStringLiteral("--cycles"), 1000));
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: bench_cycle --port N [--timed 200] [--cycles 1000]\n");
        return 2;
    }

    // Declared before the form, so the folder outlives it; the destructor then deletes it with
    // weather.ini inside.
    QTemporaryDir folder;
    QByteArray ini = " 0  0  0 \r\n 10 \r\n";
    for (const City &city : kCities)
        ini += QByteArray(city.name) + ',' + city.state + "\r\n";
    QFile file(folder.filePath(QStringLiteral("weather.ini")));
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return 1;
    file.close();

    AppState &s = app();
    s.folder = folder.path();
    s.reportHost = s.imageHost = QStringLiteral("127.0.0.1");
    s.port = quint16(port);
    int messages = 0;
    // Both seams are replaced before the form exists, so that no beep sounds and no dialog waits
    // for a click in an unattended run. The messages are counted and printed as message_boxes.
    seams::setBeep([] {});
    seams::setMessageBox([&messages](const QString &text) {
        ++messages;
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
    });

    Form1 form;
    // These starting values are printed unchanged if the run is too short: with 50 cycles,
    // rss_100_kb stays -1 and heap_100_kb stays 0.
    long rssStartUp = -1, rss100 = -1;
    size_t heapStartUp = 0, heap100 = 0;
    int reported = 0;
    const QStringList lines = requestLines();
    std::vector<double> cycles, floors;
    qint64 floorBytes = 0;
    int n = 0;
    // As in the program, start-up and each cycle run from the event loop, which gets control
    // back between cycles: deferred deletions happen there.
    std::function<void()> cycle = [&] {
        ++n;
        QElapsedTimer timer;
        timer.start();
        form.UpdateAll();
        const double cycleMs = msSince(timer);
        // Only the first cycles are timed and paired with a bare one. By default the 800 after
        // them run the form alone, to show how memory develops.
        if (n <= timed) {
            cycles.push_back(cycleMs);
            timer.start();
            floorBytes = bareCycle(lines, quint16(port));
            floors.push_back(msSince(timer));
            // The exit code becomes the result of exec(), so main returns 1 and prints no figures.
            if (floorBytes < 0) {
                std::fprintf(stderr, "bare client: no connection to port %d\n", port);
                QCoreApplication::exit(1);
                return;
            }
        }
        if (n == 100) {
            rss100 = vmRssKb();
            heap100 = heapInUse();
        }
        // The next cycle is queued instead of called, so a thousand cycles do not nest on the
        // stack.
        if (n < total)
            QTimer::singleShot(0, &form, cycle);
        else
            QCoreApplication::quit();
    };
    QTimer::singleShot(0, &form, [&] {
        form.load();
        // Read after load() and before the first cycle is queued, as the baseline for the later
        // memory readings.
        rssStartUp = vmRssKb();
        heapStartUp = heapInUse();
        // Counts the rows that hold a real report after start-up; a missing box, an empty one or
        // "No Report" adds 0. A low rows_reported means the timings cover cities without data.
        for (int i = 0; i < Form1::kRows; ++i) {
            const auto *box = form.findChild<QLineEdit *>(QStringLiteral("Text2_%1").arg(i));
            reported += box && !box->text().isEmpty() && box->text() != u"No Report";
        }
        QTimer::singleShot(0, &form, cycle);
    });
    if (application.exec() != 0)
        return 1;

    std::printf("cities %d\nrows_reported %d\nmessage_boxes %d\nrequests_per_cycle %lld\n",
                int(std::size(kCities)), reported, messages, static_cast<long long>(lines.size()));
    std::printf("timed_cycles %d\ncycle_ms_median %.2f\ncycle_ms_p90 %.2f\n", timed, median(cycles),
                percentile(cycles, 0.9));
    // The byte count is that of the last bare cycle, not a sum over all of them.
    std::printf("floor_ms_median %.2f\nfloor_ms_p90 %.2f\nfloor_bytes %lld\n", median(floors),
                percentile(floors, 0.9), static_cast<long long>(floorBytes));
    std::printf("cycles %d\nrss_startup_kb %ld\nrss_100_kb %ld\nrss_end_kb %ld\n", total,
                rssStartUp, rss100, vmRssKb());
    std::printf("heap_startup_kb %zu\nheap_100_kb %zu\nheap_end_kb %zu\n", heapStartUp / 1024,
                heap100 / 1024, heapInUse() / 1024);
    return 0;
}
