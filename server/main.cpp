// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include "live/imagesources.h"
#include "live/livedocuments.h"
#include "live/liveimages.h"
#include "live/livepages.h"
#include "serversettingsfile.h"
#include "serving/documentsources.h"
#include "serving/nimbrelserver.h"
#include "upstream/documentcache.h"
#include "upstream/upstreamclient.h"

namespace {

// "ADDR:PORT", with an IPv6 address in brackets ("[::1]:8080").
bool parseListen(const QString &text, QHostAddress &address, quint16 &port)
{
    // The last colon divides host from port, so "[::1]:8080" splits before 8080 and not inside the
    // address. The brackets are taken off when present but not demanded: "::1:8080" gives the host
    // "::1" as well.
    const qsizetype colon = text.lastIndexOf(u':');
    // Refuses both a text without a colon (-1) and one with nothing before it (0), such as
    // ":8080".
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    // toUInt parses into a wider type than the port, so 65536 is seen and refused below instead of
    // wrapping to 0. Port 0 passes. The host has to be a literal address, since setAddress does no
    // name lookup, and port is written only once both parts are good.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535 || !address.setAddress(host))
        return false;
    port = quint16(p);
    return true;
}

// An upstream root: an http or https URL with a host and no query, without a final "/".
bool parseBase(const QString &text, QUrl &url)
{
    // url is overwritten even when the result is false, so a caller must not use it after a
    // refusal. Apart from the query, a fragment and a user name or password are refused too.
    url = QUrl(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty() ||
        url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty())
        return false;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path);
    return true;
}

// The socket that systemd's socket activation passed to this process (sd_listen_fds(3): the
// variables LISTEN_PID and LISTEN_FDS, the sockets from descriptor 3 on), or -1 when none was;
// -2 with error set when what was passed cannot be served.
qintptr activatedSocket(QString &error)
{
    // The return value has three meanings: a descriptor to serve, -1 for no activation, in which
    // case error stays untouched, and -2 for an activation that has to stop the program.
    constexpr int kFirst = 3;
    bool ok = false;
    // The variables are inherited by child processes, so they count only when LISTEN_PID names
    // this very process. Otherwise they are left in the environment as they were found.
    const qint64 pid = qEnvironmentVariable("LISTEN_PID").toLongLong(&ok);
    if (!ok || pid != qint64(::getpid()))
        return -1;
    const int count = qEnvironmentVariableIntValue("LISTEN_FDS");
    // Not for a program this one might start.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    // A count of 0, which is also what a missing or unreadable LISTEN_FDS yields, is an error
    // here, because LISTEN_PID has already said that the activation is meant for this process.
    if (count != 1) {
        error = QStringLiteral("socket activation passed %1 sockets; one is served").arg(count);
        return -2;
    }
    // Two properties are checked: the descriptor is a stream socket, and listen() has already been
    // called on it. A datagram socket fails the first, a connected stream the second.
    int type = 0;
    int accepting = 0;
    socklen_t size = sizeof type;
    const bool stream =
        ::getsockopt(kFirst, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
    // getsockopt writes the length it used back into size, so size is set again before the second
    // call.
    size = sizeof accepting;
    if (!stream || ::getsockopt(kFirst, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 ||
        !accepting) {
        error = QStringLiteral("socket activation passed no listening stream socket");
        return -2;
    }
    ::fcntl(kFirst, F_SETFD, FD_CLOEXEC);
    return kFirst;
}

// Returns the exit status 2, so that main can report and leave in one statement: return fail(...).
int fail(const QString &message)
{
    std::fprintf(stderr, "nimbrel-server: %s\n", qPrintable(message));
    return 2;
}

// For conditions the server can run with; unlike fail it leaves the control flow alone.
void note(const QString &message)
{
    std::fprintf(stderr, "nimbrel-server: note: %s\n", qPrintable(message));
}

// A base's host as the limits name it: with its port when the URL names one.
QString limitsHost(const QUrl &base)
{
    const QString host = base.host().toLower();
    return base.port(-1) >= 0 ? host + u':' + QString::number(base.port()) : host;
}

// The built-in bases go through parseBase like a user's value, so they have to meet its rules.
constexpr char kAwcBase[] = "https://aviationweather.gov";
// The contact when none is configured: the project's homepage, so that a gateway is never
// anonymous to the weather services.
constexpr char kBuiltInContact[] = "https://github.com/nimbrel/nimbrel";
constexpr char kNwsBase[] = "https://api.weather.gov";

}  // namespace

// Settings are checked first and the server is built last: every wrong value returns status 2
// before the activated socket is taken over or a port is bound. Options are read in the order
// command line, settings file, default.
int main(int argc, char *argv[])
{
    // The pictures are drawn off screen; the server never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is loaded by this constructor, which is why the variable has to be in
    // the environment already.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nimbrel-server"));
    QGuiApplication::setApplicationVersion(QStringLiteral(NIMBREL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Stand-in report and image server for Nimbrel: answers one simple or full HTTP GET per "
            "connection with generated hourly, forecast and warnings pages and weather images, or "
            "with the files below --root.\n\nWith --live, the options --contact, --awc-base, "
            "--nws-base, --ca-file and --image-sources that are not given are read from the keys "
            "Contact, AwcBase, NwsBase, CaFile and ImageSources in the [General] section of %1, if "
            "it is there.\n\nEach upstream host is asked at most RequestsPerSecond times a second "
            "after a burst of Burst requests, with no more than Burst at once: keys of [General] "
            "for every host, or of a section named for one host, such as [api.weather.gov] (or "
            "[127.0.0.1:8080], with the port), for that host. The defaults are 2 a second after "
            "10 for the National Weather Service, 1 a second after 3 for the Aviation Weather "
            "Center, and 1 a second after 1 for any other host.")
            .arg(ServerSettingsFile::defaultPath()));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port to listen on (port 0 picks a free one); prints "
                       "\"listening on ADDR:PORT\" once bound. A socket passed by systemd's "
                       "socket activation is served instead."),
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
    const QCommandLineOption live(
        QStringLiteral("live"),
        QStringLiteral("Serve today's observations, forecasts and warnings, fetched from the "
                       "Aviation Weather Center and the National Weather Service, instead of the "
                       "sample documents."));
    const QCommandLineOption awcBase(
        QStringLiteral("awc-base"),
        QStringLiteral("Root of the Aviation Weather Center's data API (default %1).")
            .arg(QLatin1String(kAwcBase)),
        QStringLiteral("URL"), QLatin1String(kAwcBase));
    const QCommandLineOption nwsBase(
        QStringLiteral("nws-base"),
        QStringLiteral("Root of the National Weather Service's API (default %1).")
            .arg(QLatin1String(kNwsBase)),
        QStringLiteral("URL"), QLatin1String(kNwsBase));
    const QCommandLineOption contact(
        QStringLiteral("contact"),
        QStringLiteral("How the weather services can reach whoever runs this server (an e-mail "
                       "address or a web site), put into the User-Agent of every upstream "
                       "request, as the National Weather Service asks (default: the project's "
                       "homepage, %1).")
            .arg(QLatin1String(kBuiltInContact)),
        QStringLiteral("TEXT"));
    const QCommandLineOption cache(
        QStringLiteral("cache"),
        QStringLiteral("Folder that keeps what was fetched across restarts (default %1).")
            .arg(DocumentCache::defaultFolder()),
        QStringLiteral("DIR"));
    const QCommandLineOption caFile(
        QStringLiteral("ca-file"),
        QStringLiteral("Also trust the certificate authorities in FILE (PEM) for upstream TLS."),
        QStringLiteral("FILE"));
    const QCommandLineOption imageSources(
        QStringLiteral("image-sources"),
        QStringLiteral("Fetch the weather images from the addresses in FILE (lines of PATH FRESH "
                       "ADDRESS [EVERY]) instead of the installed table %1.")
            .arg(ImageSources::defaultFile()),
        QStringLiteral("FILE"));
    parser.addOptions({listen, root, log, timeout, fixedTime, live, awcBase, nwsBase, contact,
                       cache, caFile, imageSources});
    // Refused in the client's words, with status 2 as any other wrong value.
    if (!parser.parse(QCoreApplication::arguments())) {
        // parse() only reports, where process() would print its own message and exit. One-letter
        // names are shown with one dash and longer ones with two. Other messages lose their
        // capital and final full stop, so that they read on after "nimbrel-server: ".
        const QStringList unknown = parser.unknownOptionNames();
        QString why = parser.errorText();
        if (!unknown.isEmpty())
            why = QStringLiteral("unknown option '%1%2'")
                      .arg(unknown.constFirst().size() == 1 ? "-" : "--", unknown.constFirst());
        else if (!why.isEmpty())
            why = why.front().toLower() + why.mid(1).chopped(why.endsWith(u'.') ? 1 : 0);
        return fail(why + QStringLiteral(" (see nimbrel-server --help)"));
    }
    // Help and version, now that every option is known to be good.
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
        // Made absolute, so that the folder no longer depends on the working directory.
        options.root = QDir(options.root).absolutePath();
    }
    options.logFile = parser.value(log);
    bool ok = false;
    // ok is false for text that is no number or does not fit an int; zero and negative numbers are
    // refused separately.
    options.requestTimeoutMs = parser.value(timeout).toInt(&ok);
    if (!ok || options.requestTimeoutMs <= 0)
        return fail(QStringLiteral("--request-timeout-ms wants a positive number"));
    if (parser.isSet(fixedTime)) {
        // A time without a zone is parsed as local time. Relabelling it below keeps the clock
        // reading, so 12:00 means 12:00 UTC on a machine in any zone, where a conversion would
        // shift it. A time written with "Z" is UTC already and is left alone.
        options.fixedTime = QDateTime::fromString(parser.value(fixedTime), Qt::ISODate);
        if (!options.fixedTime.isValid())
            return fail(QStringLiteral("--time wants yyyy-MM-ddTHH:mm"));
        if (options.fixedTime.timeSpec() == Qt::LocalTime)
            options.fixedTime.setTimeSpec(Qt::UTC);
    }

    // With --live, what the command line leaves out comes from the gateway's settings file.
    std::optional<ServerSettingsFile> file;
    // file stays empty without --live, and the lookups below take that as the sign to ignore the
    // settings file. A warning about the file is printed, but does not stop the start.
    if (parser.isSet(live)) {
        file.emplace(ServerSettingsFile::defaultPath());
        if (!file->warning().isEmpty())
            note(file->warning());
    }
    // An option's value, and where it came from for the messages that refuse it.
    struct Setting {
        // True when the command line or the file gave the value, false when value is just the
        // option's default.
        bool isSet = false;
        QString value;
        QString origin;
    };
    // The command line wins over the file, and the file over the option's default, which
    // parser.value() returns for an option not given. The test of file comes before contains(),
    // since the optional may be empty. origin reads "--awc-base" in the one case and the file's
    // name with "AwcBase" in the other.
    const auto setting = [&parser, &file](const QCommandLineOption &option, const QString &key,
                                          bool isPath = false) {
        if (parser.isSet(option) || !file || !file->contains(key))
            return Setting{parser.isSet(option), parser.value(option),
                           QStringLiteral("--") + option.names().constFirst()};
        return Setting{true, isPath ? file->path(key) : file->value(key),
                       file->fileName() + QStringLiteral(": ") + key};
    };

    LiveSettings settings;
    // Both bases are checked without --live as well, so a malformed --awc-base is refused even
    // when the sample documents are served.
    const Setting awc = setting(awcBase, QStringLiteral("AwcBase"));
    if (!parseBase(awc.value, settings.awcBase))
        return fail(awc.origin + QStringLiteral(" wants an http or https URL, not ") + awc.value);
    const Setting nws = setting(nwsBase, QStringLiteral("NwsBase"));
    if (!parseBase(nws.value, settings.nwsBase))
        return fail(nws.origin + QStringLiteral(" wants an http or https URL, not ") + nws.value);
    // The services' limits go with the hosts their bases name, and a file's over them.
    settings.upstream.hostLimits.insert(limitsHost(settings.nwsBase), kNwsLimits);
    const QString awcHost = limitsHost(settings.awcBase);
    // When both bases name one host, the lookup finds the limits just inserted for the other
    // service; otherwise it falls back to kAwcLimits and the minimum changes nothing. With the
    // figures in the help text, a shared host gets min(2, 1) = 1 request a second and a burst of
    // min(10, 3) = 3.
    const UpstreamLimits shared = settings.upstream.hostLimits.value(awcHost, kAwcLimits);
    // One host for both: the politer of the two.
    settings.upstream.hostLimits.insert(
        awcHost, {std::min(shared.requestsPerSecond, kAwcLimits.requestsPerSecond),
                  std::min(shared.burst, kAwcLimits.burst)});
    // Applied after the built-in limits are in place, because the file is meant to override them.
    if (file) {
        QString error;
        if (!file->applyRequestLimits(settings.upstream, error))
            return fail(error);
    }
    // simplified() trims the text and folds runs of white space, line breaks included, into single
    // blanks, which suits a value that goes into a header. A contact of blanks alone therefore
    // counts as none and gets the built-in one.
    settings.upstream.contact = setting(contact, QStringLiteral("Contact")).value.simplified();
    const bool ownContact = !settings.upstream.contact.isEmpty();
    if (!ownContact)
        settings.upstream.contact = QLatin1String(kBuiltInContact);
    // The one upstream option that is not looked up in the settings file. An empty folder is
    // refused only when --cache itself gave it.
    settings.cache.folder =
        parser.isSet(cache) ? parser.value(cache) : DocumentCache::defaultFolder();
    if (parser.isSet(cache) && settings.cache.folder.isEmpty())
        return fail(QStringLiteral("--cache wants a folder"));
    const Setting ca = setting(caFile, QStringLiteral("CaFile"), true);
    if (ca.isSet) {
        QString error;
        if (!UpstreamClient::loadCaFile(ca.value, settings.upstream.caCertificates, error))
            return fail(ca.origin + QStringLiteral(": ") + error);
    }
    // Filled only with --live, and a failed load ends the program, so *images can be dereferenced
    // further down under the same condition.
    std::optional<ImageSources> images;
    if (parser.isSet(live)) {
        const Setting table = setting(imageSources, QStringLiteral("ImageSources"), true);
        QString error;
        images = ImageSources::load(table.isSet ? table.value : ImageSources::defaultFile(), error);
        if (!images)
            return fail((table.isSet ? table.origin + QStringLiteral(": ") : QString()) + error);
    }
    // Tested before prepareFolder(), so that a refused combination of options never gets as far as
    // the cache folder.
    if (parser.isSet(live)) {
        if (parser.isSet(root))
            return fail(QStringLiteral("--live and --root exclude each other"));
        QString error;
        if (!DocumentCache::prepareFolder(settings.cache.folder, error))
            return fail(QStringLiteral("--cache: ") + error);
        if (!ownContact)
            note(QStringLiteral("no --contact given, nor a Contact in %1: the User-Agent names "
                                "the project's homepage, %2; a contact of your own (an e-mail "
                                "address or a web site) is better, so that the National Weather "
                                "Service can reach you rather than refuse your requests")
                     .arg(file->fileName(), QLatin1String(kBuiltInContact)));
        // One https base is enough for the note. It is no error, because the other base may use
        // plain http and still be reachable.
        const bool tlsWanted =
            settings.awcBase.scheme() == u"https" || settings.nwsBase.scheme() == u"https";
        if (tlsWanted && !UpstreamClient::tlsAvailable())
            note(
                QStringLiteral("TLS is not available (Qt's OpenSSL backend does not load): "
                               "https upstreams cannot be reached"));
    }

    QString activationError;
    // Taken late, since activatedSocket() removes the variables it reads. The result has to be in
    // options before the server is constructed from them; -1 means that no socket was passed.
    options.listeningSocket = activatedSocket(activationError);
    if (options.listeningSocket == -2)
        return fail(activationError);

    // Declared before the live objects and so destroyed after them: the logging callbacks they are
    // given hold a reference to the server.
    NimbrelServer server(options);
    std::unique_ptr<LiveDocuments> liveDocuments;
    std::unique_ptr<LiveImages> liveImages;
    // Holds plain pointers to the live objects, which stay owned by their unique_ptrs. Being
    // declared after them, it is destroyed first.
    DocumentSources sources;
    if (parser.isSet(live)) {
        const auto toLog = [&server](const QString &line) { server.log(line.toUtf8()); };
        // Changes of state reach the journal; with a log they carry their time, there and in the
        // log among the request lines, so that the two can be read side by side.
        const bool logged = !options.logFile.isEmpty();
        // With a log file, one stamped text goes to both places, so the time is identical in each.
        // Without one, the line goes to stderr unstamped. It is flushed at once, so that a change
        // of state shows when it happens.
        const auto toJournal = [&server, logged](const QString &line) {
            QString out = line;
            if (logged) {
                out = QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + line;
                server.log(out.toUtf8());
            }
            std::fprintf(stderr, "nimbrel-server: %s\n", out.toLocal8Bit().constData());
            std::fflush(stderr);
        };
        liveDocuments = std::make_unique<LiveDocuments>(settings);
        LivePages::install(*liveDocuments);
        liveDocuments->setLog(toLog);
        liveDocuments->setJournal(toJournal);
        liveImages = std::make_unique<LiveImages>(*images, settings);
        liveImages->setLog(toLog);
        liveImages->setJournal(toJournal);
        sources.add(liveDocuments.get());
        sources.add(liveImages.get());
        server.setSource(&sources);
    }
    // Listening starts only after the sources are installed, so the first request already finds
    // them.
    if (!server.listen())
        return fail(server.errorString());
    // The bound address and port are asked of the server, because with port 0 the options do not
    // hold the real one. An IPv6 address gets its brackets back, which makes the printed text a
    // valid --listen value.
    const QHostAddress bound = server.address();
    const QString host = bound.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + bound.toString() + u']'
                             : bound.toString();
    std::printf("listening on %s:%u\n", qPrintable(host), unsigned(server.port()));
    // Stdout is usually block buffered when it is a pipe, and a program waiting for this line
    // would otherwise not see it while the server runs.
    std::fflush(stdout);
    return app.exec();
}
