// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "nimbrelserver.h"

namespace {

// "ADDR:PORT", with an IPv6 address in brackets ("[::1]:8080").
bool parseListen(const QString &text, QHostAddress &address, quint16 &port)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535 || !address.setAddress(host))
        return false;
    port = quint16(p);
    return true;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "nimbrel-server: %s\n", qPrintable(message));
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    // The pictures are drawn off screen; the server never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nimbrel-server"));
    QGuiApplication::setApplicationVersion(QStringLiteral(NIMBREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Stand-in report and image server for Nimbrel: answers one simple or full HTTP GET per "
        "connection with generated hourly, forecast and warnings pages and weather images, or "
        "with the files below --root."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (port 0 picks a free one); prints "
                       "\"listening on ADDR:PORT\" once bound."),
        QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8080"));
    const QCommandLineOption root(QStringLiteral("root"),
                                  QStringLiteral("Serve the files below DIR instead."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append every request line received to FILE."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption timeout(
        QStringLiteral("request-timeout-ms"),
        QStringLiteral("Time a client has from connecting to the end of its request, however "
                       "much it keeps sending (default 5000)."),
        QStringLiteral("MS"), QStringLiteral("5000"));
    const QCommandLineOption fixedTime(
        QStringLiteral("time"),
        QStringLiteral("Make the documents for this UTC time (yyyy-MM-ddTHH:mm) instead of now."),
        QStringLiteral("TIME"));
    parser.addOptions({listen, root, log, timeout, fixedTime});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument ") + parser.positionalArguments().first());

    ServerOptions options;
    if (!parseListen(parser.value(listen), options.address, options.port))
        return fail(QStringLiteral("--listen wants ADDR:PORT, not ") + parser.value(listen));
    if (parser.isSet(root)) {
        options.root = parser.value(root);
        if (!QFileInfo(options.root).isDir())
            return fail(QStringLiteral("--root: no such folder ") + options.root);
        options.root = QDir(options.root).absolutePath();
    }
    options.logFile = parser.value(log);
    bool ok = false;
    options.requestTimeoutMs = parser.value(timeout).toInt(&ok);
    if (!ok || options.requestTimeoutMs <= 0)
        return fail(QStringLiteral("--request-timeout-ms wants a positive number"));
    if (parser.isSet(fixedTime)) {
        options.fixedTime = QDateTime::fromString(parser.value(fixedTime), Qt::ISODate);
        if (!options.fixedTime.isValid())
            return fail(QStringLiteral("--time wants yyyy-MM-ddTHH:mm"));
        if (options.fixedTime.timeSpec() == Qt::LocalTime)
            options.fixedTime.setTimeSpec(Qt::UTC);
    }

    NimbrelServer server(options);
    if (!server.listen())
        return fail(server.errorString());
    const QHostAddress bound = server.address();
    const QString host = bound.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + bound.toString() + u']'
                             : bound.toString();
    std::printf("listening on %s:%u\n", qPrintable(host), unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
