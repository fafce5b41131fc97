// SPDX-License-Identifier: GPL-3.0-or-later
// A report page received in line mode over loopback, with and without line feeds: the time per
// transfer should grow with the size of the reply alone, not with its square.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>

#include "net/dssocket.h"

namespace {

// Answers every connection with the reply, written in small pieces, then closes.
class Peer : public QObject
{
public:
    // Port 0 lets the system choose a free port, which port() then reports. The request is read
    // and thrown away: its arrival alone starts the reply at offset 0.
    Peer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // The server owns its sockets until it is destroyed itself; without this they
                // would pile up over the iterations.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    writeNext(socket, 0);
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // Set before the first connection and left alone during a transfer, since writeNext reads it
    // by offset.
    QByteArray reply;

private:
    // Sends one piece and goes on when it has been written. A reply of 10000 bytes goes out as
    // 4096, 4096 and 1808; the next offset, 12288, is past the end and closes the connection.
    void writeNext(QTcpSocket *socket, qsizetype from)
    {
        // Small pieces with a return to the event loop between them, as a slow line delivers.
        constexpr qsizetype piece = 4 * 1024;
        if (from >= reply.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(reply.constData() + from, qMin(piece, reply.size() - from));
        // Single-shot, because a connection that stayed would fire again for later pieces and send
        // parts of the reply twice.
        connect(
            socket, &QTcpSocket::bytesWritten, socket,
            [this, socket, from] { writeNext(socket, from + piece); }, Qt::SingleShotConnection);
    }

    QTcpServer m_server;
};

void transfer(benchmark::State &state, bool lineFeeds)
{
    Peer peer;
    const qsizetype size = state.range(0);
    peer.reply.reserve(size);
    while (peer.reply.size() < size)
        peer.reply += lineFeeds
                          ? QByteArrayView("BOSTON         CLOUDY    41  30  65 NE9       30.12F\n")
                          : QByteArrayView("x");
    // The loop adds whole lines and can overshoot; the cut makes the reply exactly the size that
    // the received count is checked against.
    peer.reply.truncate(size);

    qsizetype received = 0;
    for (auto _ : state) {
        dsSocket socket;
        socket.setLineMode(true);
        socket.setEolChar(10);
        socket.setRemoteDotAddr(QStringLiteral("127.0.0.1"));
        socket.setRemotePort(peer.port());
        QEventLoop loop;
        // Starts again for each transfer, so the check after the loop speaks for the last one.
        received = 0;
        QObject::connect(&socket, &dsSocket::Connect, &socket,
                         [&socket] { socket.Send("GET /page\r\n\r\n"); });
        QObject::connect(&socket, &dsSocket::Receive, &socket, [&received](QByteArray &data) {
            received += data.size();
            data.clear();
        });
        QObject::connect(&socket, &dsSocket::Close, &loop, &QEventLoop::quit);
        // Comes after the handlers are connected, so that none of their signals is missed. The
        // loop then runs until Close.
        socket.setAction(2);
        loop.exec();
    }
    if (received != size)
        state.SkipWithError("the reply did not arrive whole");
    state.SetBytesProcessed(state.iterations() * size);
    // N is the reply's size in bytes, the quantity that the linear fit is made against.
    state.SetComplexityN(size);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Each variant runs at 1, 2, 4, 8 and 16 MiB. Without a line feed no line ever ends, so a
    // receiver that searched its whole buffer again at each arrival would show quadratic growth
    // here.
    for (const bool lineFeeds : {true, false}) {
        benchmark::RegisterBenchmark(lineFeeds ? "line mode/lines" : "line mode/no line feed",
                                     transfer, lineFeeds)
            ->RangeMultiplier(2)
            ->Range(1 << 20, 16 << 20)
            ->Unit(benchmark::kMillisecond)
            ->Complexity(benchmark::oN);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
