// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include <QImageReader>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTest>

#include "live/imageconvert.h"
#include "live/imagesources.h"
#include "live/liveimages.h"
#include "madeuppictures.h"
#include "samples/productimages.h"
#include "serving/documentsources.h"
#include "serving/nimbrelserver.h"
#include "testupstream.h"

namespace {

using Response = TestUpstream::Response;

// Turns table text, such as what line() builds, into ImageSources. A text that does not parse ends
// the whole run through qFatal with the parser's own message, so a mistyped table cannot pass for
// a failure of the images under test.
ImageSources table(const QString &text)
{
    QString error;
    std::optional<ImageSources> sources = ImageSources::parse(text.toUtf8(), error);
    if (!sources)
        qFatal("the test's table of sources is wrong: %s", qPrintable(error));
    return *sources;
}

const QString kRadar = QStringLiteral("/radar/rad_comp.gif");
const QString k850 = QStringLiteral("/upper_air/ua_850_comp.gif");

}  // namespace

// Runs LiveImages against an upstream and a clock that the tests control. A test scripts the
// upstream's replies, builds a LiveImages from a table of sources, asks for pictures through
// picture(), find() or a real server, and then checks the bytes, the requests the upstream
// recorded and the number of conversions. Ageing is done by moving m_clock, not by waiting, so a
// test must move the clock past the freshness given in its table before it can expect a new
// request.
class TestLiveImages : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void products_data();
    void products();
    void upstreamFails_data();
    void upstreamFails();
    void oneFetchForWaitingClients();
    void othersAnsweredWhileAPictureConverts();
    void conversionsBounded();
    void conditionalRequests();
    void upperAirFallsBackToTheAnalysisBefore();
    void noSourceKnown_data();
    void noSourceKnown();
    void servedBesideTheStore();

private:
    LiveSettings settings() const;
    // One line of the table: path from target on the test upstream.
    QString line(const QString &path, const QString &target, const QString &fresh = "10m",
                 const QString &every = {}) const;
    // Waits for the answer to one find() and returns its body. The result is empty if there was no
    // document, if its type is not image/gif, or if 30 s passed.
    QByteArray picture(LiveImages &images, const QString &path);

    // Made anew by init(), so the requests it has recorded start from none in each test and each
    // data row.
    std::unique_ptr<TestUpstream> m_upstream;
    // Shared with the clock function that settings() hands out: assigning to *m_clock moves the
    // time for a LiveImages already built, while replacing the pointer would not.
    std::shared_ptr<QDateTime> m_clock;
    // Filled only once a log function is set, which picture() does on each call. A test that calls
    // find() directly has to set it itself if it reads the log.
    QStringList m_log;
};

// Qt Test calls this before each test function and again before each of its data rows. The start
// at 13:30 UTC matters to the upper air test, which needs a time shortly after a 12 UTC analysis.
void TestLiveImages::init()
{
    m_upstream = std::make_unique<TestUpstream>();
    QVERIFY(m_upstream->start());
    m_clock = std::make_shared<QDateTime>(QDate(2026, 12, 22), QTime(13, 30), Qt::UTC);
    m_log.clear();
}

LiveSettings TestLiveImages::settings() const
{
    LiveSettings s;
    s.upstream.contact = QStringLiteral("tests@example.org");
    s.upstream.limits = {0, 1};  // no limit
    // The pointer is captured by value and read at each call, so later changes to the time are
    // seen and the clock outlives the copy of the settings.
    s.cache.clock = [clock = m_clock] { return *clock; };
    return s;
}

// Puts the fields in the order path, freshness, address, interval. With the defaults this gives
// the path, "10m", the upstream's address with the target, and an empty last field, which leaves
// only a space before the line end. Lines can be joined with + to make a longer table.
QString TestLiveImages::line(const QString &path, const QString &target, const QString &fresh,
                             const QString &every) const
{
    return path + u' ' + fresh + u' ' + m_upstream->url().toString() + target + u' ' + every +
           u'\n';
}

QByteArray TestLiveImages::picture(LiveImages &images, const QString &path)
{
    images.setLog([this](const QString &l) { m_log << l; });
    bool called = false;
    QByteArray out;
    QObject context;
    // The callback writes to this function's locals by reference, so they have to stay alive while
    // it can still be called; the wait below keeps them so.
    images.find(path, *m_clock, &context, [&](std::optional<Document> document) {
        called = true;
        if (document && document->contentType == "image/gif")
            out = document->body;
    });
    // qWaitFor runs the event loop while it waits, and returns at once if the callback has already
    // run. Running out of time only warns here: the empty result then fails the caller's own
    // check.
    if (!QTest::qWaitFor([&] { return called; }, 30000))
        qWarning("no picture for %s", qPrintable(path));
    return out;
}

void TestLiveImages::products_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("upstream");
    QTest::addColumn<QSize>("size");
    QTest::newRow("visible satellite, grey JPEG")
        << QStringLiteral("/satellite/sat_vis_east.gif")
        << QStringLiteral("/GOES19/ABI/CONUS/02/1250x750.jpg") << encoded(greySatellite(), "jpeg")
        << QSize(1250, 750);
    QTest::newRow("infrared satellite, colour JPEG")
        << QStringLiteral("/satellite/sat_ir_west.gif")
        << QStringLiteral("/GOES18/ABI/CONUS/13/1250x750.jpg") << encoded(colourSatellite(), "jpeg")
        << QSize(1250, 750);
    QTest::newRow("radar mosaic, large GIF")
        << kRadar << QStringLiteral("/ridge/standard/CONUS_0.gif") << gifOf(radarMosaic())
        << QSize(1600, 753);
    // Three frames go in, while products() expects one frame out, at the size of the animation.
    QTest::newRow("radar loop, animated GIF")
        << kRadar << QStringLiteral("/ridge/standard/CONUS_loop.gif")
        << animatedGif({radarFrame(0), radarFrame(1), radarFrame(2)}) << QSize(600, 400);
    QTest::newRow("surface analysis, GIF")
        << QStringLiteral("/surface/sfc_map.gif") << QStringLiteral("/sfc/namussfcwbg.gif")
        << gifOf(analysisMap({1300, 1000}, 1)) << QSize(1300, 1000);
    QTest::newRow("regional analysis, PNG")
        << QStringLiteral("/surface/sfc_mw.gif") << QStringLiteral("/sfc/namncsfcwbg.png")
        << encoded(colourSatellite({640, 480}), "png") << QSize(640, 480);
}

// Each kind of picture arrives as one GIF frame, converted once, then served from the copy.
void TestLiveImages::products()
{
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(QByteArray, upstream);
    QFETCH(QSize, size);
    // The same made-up content type is sent for JPEG, PNG and GIF alike, so it cannot be what
    // tells the formats apart.
    m_upstream->serve(target.toLatin1(), Response{200, upstream, {{"Content-Type", "image/x"}}});
    LiveImages images(table(line(path, target)), settings());

    const QByteArray gif = picture(images, path);
    QVERIFY(gif.startsWith("GIF89a"));
    QSize shown;
    QCOMPARE(framesOf(gif, &shown), 1);
    QCOMPARE(shown, size);
    // Converting the same bytes directly must give the same result, which also pins the comment
    // written into the GIF to the product's title.
    QCOMPARE(gif, convertToGif(upstream, productImageTitle(path).toLatin1()).gif);
    QCOMPARE(m_upstream->requestsFor(target.toLatin1()).size(), 1);
    QVERIFY(m_upstream->requests.first().headers.value("accept").contains("image/"));

    *m_clock = m_clock->addSecs(9 * 60);
    // Nine minutes is within the 10m freshness that line() gives by default, so neither a request
    // nor a conversion may be added.
    QCOMPARE(picture(images, path), gif);
    QCOMPARE(m_upstream->requests.size(), 1);
    QCOMPARE(images.conversions(), 1);
}

void TestLiveImages::upstreamFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("copyHeld");
    QTest::addColumn<QString>("logged");
    // The first text is a key that upstreamFails() matches by its whole, its beginning or its
    // ending, so a name changed here has to be changed there too; one that matches no branch would
    // serve the good picture. The second is a part of the log line expected. Each fault is run
    // with and without a held copy, which makes 22 rows of these 11.
    const std::pair<const char *, const char *> faults[] = {
        {"junk", "failed: "},
        {"truncated", "the answer was cut short"},
        {"truncated, no length", "is refused: the GIF picture ends before its end"},
        {"cut, ending in ;", "is refused: the GIF picture ends before its end"},
        {"frame cut short, closed", "is refused: a frame of the GIF picture ends before its end"},
        {"17 MiB", "the answer is larger than 16777216 bytes"},
        {"17 MiB, no length", "the answer is larger than 16777216 bytes"},
        {"bomb", "is refused: the picture is 60000 x 60000 pixels"},
        {"not a picture", "is refused: no JPEG, PNG or GIF picture"},
        {"404", "answered 404"},
        {"timeout", "no whole answer within 1 s"},
    };
    for (const auto &[fault, logged] : faults)
        for (const bool held : {false, true})
            QTest::addRow("%s, %s", fault, held ? "copy held" : "no copy")
                << QString::fromLatin1(fault) << held << QString::fromLatin1(logged);
}

// The last good picture stands in while the upstream fails; without one, a picture that says so.
void TestLiveImages::upstreamFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, copyHeld);
    QFETCH(QString, logged);
    const QByteArray target = "/ridge/standard/CONUS_0.gif";
    const QByteArray good = gifOf(radarMosaic({800, 400}));
    LiveSettings s = settings();
    // Short only where the limit is the fault: a large reply takes its time under the sanitizers.
    if (fault == u"timeout")
        s.upstream.timeoutMs = 1000;
    LiveImages images(table(line(kRadar, QString::fromLatin1(target))), s);

    QByteArray before;
    if (copyHeld) {
        // The copy is fetched while the upstream is well. The clock then moves 11 minutes, past
        // the 10m freshness, so that the next call has to ask the upstream again and meets the
        // fault.
        m_upstream->serve(target, Response{200, good});
        before = picture(images, kRadar);
        QVERIFY(before.startsWith("GIF89a"));
        *m_clock = m_clock->addSecs(11 * 60);
    }
    // Starts as a good reply; the branches below spoil one thing each.
    Response response{200, good};
    if (fault == u"junk") {
        response.fault = Response::Fault::Junk;
    } else if (fault.startsWith(u"truncated")) {
        response.fault = Response::Fault::Truncated;
        response.sendLength = !fault.endsWith(u"no length");
        // Without a length the end of the connection looks like the end of the picture.
        if (!response.sendLength) {
            // The reply ends in good order from the connection's point of view, so only a look
            // into the GIF itself can show that half of it is gone.
            response.fault = Response::Fault::None;
            response.body = good.left(good.size() / 2);
        }
    } else if (fault == u"cut, ending in ;") {
        // A semicolon is the byte that closes a GIF file. Half a picture with one added would pass
        // a check of the last byte alone, and must still be refused.
        response.body = good.left(good.size() / 2) + ';';
    } else if (fault == u"frame cut short, closed") {
        response.body = gifWithShortFrame(good);
    } else if (fault.startsWith(u"17 MiB")) {
        // 17 << 20 is 17825792 bytes, 1 MiB above the limit of 16777216 that the log line names.
        // Without a length sent ahead, the excess can only be noticed by counting what arrives.
        response.paddedTo = 17 << 20;
        response.sendLength = !fault.endsWith(u"no length");
    } else if (fault == u"bomb") {
        response.body = gifOf(radarMosaic({16, 16}));
        // Bytes 6 to 9 of a GIF hold the width and height of its canvas, low byte first: 0x60 0xea
        // reads as 0xea60, which is 60000. The reply stays as small as a 16 x 16 picture but
        // claims 3.6 thousand million pixels, so it has to be refused by its header before memory
        // is set aside for it.
        response.body[6] = char(0x60);
        response.body[7] = char(0xea);
        response.body[8] = char(0x60);
        response.body[9] = char(0xea);
    } else if (fault == u"not a picture") {
        // Sent with status 200, so the status does not give the failure away and the content has
        // to.
        response.body = "<html><body>502 Bad Gateway</body></html>";
    } else if (fault == u"404") {
        response = Response{404, "<html>Not Found</html>"};
    } else if (fault == u"timeout") {
        response.fault = Response::Fault::Silent;
    }
    m_upstream->serve(target, response);

    const QByteArray after = picture(images, kRadar);
    QVERIFY(after.startsWith("GIF89a"));
    // Checked repeatedly, because the log line need not be there yet when the picture is handed
    // over.
    QTRY_VERIFY2(m_log.join(u'\n').contains(logged), qPrintable(m_log.join(u'\n')));
    if (copyHeld) {
        QCOMPARE(after, before);
    } else {
        QSize size;
        QCOMPARE(framesOf(after, &size), 1);
        QCOMPARE(size, QSize(640, 480));
        // A source that fails for now and a map without a source have different pictures; the
        // second kind is covered by noSourceKnown().
        QVERIFY(after != LiveImages::notAvailablePicture(kRadar));
    }
    // Clients asking again meanwhile get the same, without asking the upstream for every one.
    const qsizetype asked = m_upstream->requestsFor(target).size();
    // The clock stands still here, so three further calls may add one request at the most.
    for (int i = 0; i < 3; ++i)
        QVERIFY(picture(images, kRadar).startsWith("GIF89a"));
    QVERIFY2(m_upstream->requestsFor(target).size() <= asked + 1,
             qPrintable(QString::number(m_upstream->requestsFor(target).size() - asked)));
}

// Clients that ask while the picture is on its way wait for the one fetch.
void TestLiveImages::oneFetchForWaitingClients()
{
    const QByteArray target = "/ridge/standard/CONUS_0.gif";
    Response slow{200, gifOf(radarMosaic({800, 400}))};
    // The delay keeps the fetch open while the other two calls are made, so that they find it
    // under way and not a finished copy.
    slow.delayMs = 300;
    m_upstream->serve(target, slow);
    LiveImages images(table(line(kRadar, QString::fromLatin1(target))), settings());
    QList<QByteArray> got;
    QObject context;
    for (int i = 0; i < 3; ++i)
        images.find(kRadar, *m_clock, &context, [&](std::optional<Document> document) {
            got << (document ? document->body : QByteArray());
        });
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 20000);
    QVERIFY(got.at(0).startsWith("GIF89a"));
    QCOMPARE(got.at(1), got.at(0));
    QCOMPARE(got.at(2), got.at(0));
    QCOMPARE(m_upstream->requests.size(), 1);
    QCOMPARE(images.conversions(), 1);
}

// While one picture converts, the gateway answers what it holds: another picture, another page.
void TestLiveImages::othersAnsweredWhileAPictureConverts()
{
    const QByteArray radarTarget = "/ridge/standard/CONUS_0.gif";
    const QByteArray surfaceTarget = "/sfc/namussfcwbg.gif";
    const QString surface = QStringLiteral("/surface/sfc_map.gif");
    const QByteArray large = gifOf(radarMosaic({3400, 1600}, 7));
    m_upstream->serve(radarTarget, Response{200, large});
    m_upstream->serve(surfaceTarget, Response{200, gifOf(analysisMap({700, 500}, 1))});
    LiveImages images(table(line(kRadar, QString::fromLatin1(radarTarget)) +
                            line(surface, QString::fromLatin1(surfaceTarget))),
                      settings());
    // The large picture's conversion holds its worker until the test lets it go.
    const auto gate = std::make_shared<QSemaphore>();
    // The gate holds back only the picture whose bytes equal the large one; the surface map passes
    // straight through. The wait ends after 20 s so that a failed test does not leave a worker
    // stuck, and the gate is shared and captured by value because the worker may still use it when
    // the test function has returned.
    images.queue().setConverter(
        [gate, large](const QByteArray &picture, const QByteArray &comment) {
            if (picture == large && !gate->tryAcquire(1, 20000))
                return GifConversion{};
            return convertToGif(picture, comment);
        });
    // Fetched and converted before the radar picture is asked for, so that a finished copy is held
    // when the worker is blocked.
    const QByteArray surfaceGif = picture(images, surface);
    QVERIFY(surfaceGif.startsWith("GIF89a"));

    DocumentSources sources;
    sources.add(&images);
    ServerOptions options;
    // Port 0 lets the system choose a free port, which server.port() then gives.
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&sources);
    QVERIFY(server.listen());
    // Sends a request and returns without waiting, so that several connections can be open at
    // once. The reply grows as the event loop runs. The slot holds a plain pointer to the socket,
    // since a shared one stored in the socket's own connection would keep it alive for good.
    const auto ask = [&](const QByteArray &request) {
        auto client = std::make_shared<QTcpSocket>();
        auto reply = std::make_shared<QByteArray>();
        QObject::connect(client.get(), &QTcpSocket::readyRead, client.get(),
                         [socket = client.get(), reply] { *reply += socket->readAll(); });
        client->connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        client->write(request);
        return std::make_pair(client, reply);
    };
    const auto radar = ask("GET /radar/rad_comp.gif\r\n");
    // The other requests may be sent only once the radar conversion is in the queue; sent earlier,
    // they could be answered before it began and would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(images.queue().pending(), 1, 20000);

    const auto surfaceAgain = ask("GET /surface/sfc_map.gif\r\n");
    const auto page = ask("GET /iwin/MA/hourly.html\r\n");
    // These requests carry no HTTP version, and their reply is the bare body ended by the close of
    // the connection. An unconnected socket therefore marks a whole answer.
    QTRY_COMPARE_WITH_TIMEOUT(surfaceAgain.first->state(), QAbstractSocket::UnconnectedState,
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(page.first->state(), QAbstractSocket::UnconnectedState, 20000);
    QCOMPARE(*surfaceAgain.second, surfaceGif);
    DocumentStore store;
    QCOMPARE(*page.second, store.find(QStringLiteral("/iwin/MA/hourly.html"), *m_clock)->body);
    // An empty radar reply and a conversion still pending show that both answers came while the
    // conversion was held, not after it.
    QVERIFY(radar.second->isEmpty());
    QCOMPARE(images.queue().pending(), 1);

    gate->release();
    QTRY_COMPARE_WITH_TIMEOUT(radar.first->state(), QAbstractSocket::UnconnectedState, 20000);
    QCOMPARE(*radar.second, convertToGif(large, "National Composite Radar image").gif);
}

// Conversions wait for a worker up to a bound; beyond it a picture is answered at once with
// what stands in for it, and converted when it is asked for again.
void TestLiveImages::conversionsBounded()
{
    const QStringList paths{kRadar, QStringLiteral("/surface/sfc_map.gif"),
                            QStringLiteral("/surface/sfc_mw.gif"),
                            QStringLiteral("/surface/sfc_ne.gif")};
    QString text;
    QHash<QString, QByteArray> upstream;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString target = QStringLiteral("/picture%1.gif").arg(i);
        // The last argument differs from path to path, so that a result given to the wrong path
        // can be told from the right one.
        upstream.insert(paths.at(i), gifOf(analysisMap({500, 400}, int(i))));
        m_upstream->serve(target.toLatin1(), Response{200, upstream.value(paths.at(i))});
        text += line(paths.at(i), target);
    }
    LiveImages images(table(text), settings());
    images.setLog([this](const QString &l) { m_log << l; });
    // One worker and two places to wait make three pictures in all; the fourth is turned away.
    images.queue().setLimits(1, 2);
    const auto gate = std::make_shared<QSemaphore>();
    // The semaphore starts with no permits, so the first conversion blocks and the queue fills up
    // behind it. Each permit released later lets one conversion through.
    images.queue().setConverter([gate](const QByteArray &picture, const QByteArray &comment) {
        if (!gate->tryAcquire(1, 20000))
            return GifConversion{};
        return convertToGif(picture, comment);
    });
    QObject context;
    QHash<QString, QByteArray> got;
    for (const QString &path : paths)
        images.find(path, *m_clock, &context, [&got, path](std::optional<Document> document) {
            got.insert(path, document ? document->body : QByteArray("none"));
        });
    // One converts, two wait, the last is answered at once.
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 1, 20000);
    // Being turned away falls to the last path because the pictures reach the queue in the order
    // they were asked for.
    const QString last = paths.last();
    QVERIFY(got.contains(last));
    QSize size;
    QCOMPARE(framesOf(got.value(last), &size), 1);
    QCOMPARE(size, QSize(640, 480));
    QCOMPARE(got.value(last), LiveImages::busyPicture(last, *m_clock));
    QVERIFY2(m_log.join(u'\n').contains("waits: 3 pictures are being converted already"),
             qPrintable(m_log.join(u'\n')));
    // The count takes in the picture being converted as well as the two that wait.
    QCOMPARE(images.queue().pending(), 3);

    // Three permits serve the three pictures in the queue. The fourth has none to use, so it
    // cannot be converted unnoticed.
    gate->release(3);
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 4, 20000);
    for (const QString &path : paths.mid(0, 3))
        QCOMPARE(got.value(path),
                 convertToGif(upstream.value(path), productImageTitle(path).toLatin1()).gif);

    gate->release();
    QCOMPARE(picture(images, last),
             convertToGif(upstream.value(last), productImageTitle(last).toLatin1()).gif);
    QCOMPARE(images.conversions(), 4);
    // Four requests for four paths: the picture turned away was not fetched a second time, its
    // bytes from the first fetch were converted.
    QCOMPARE(m_upstream->requests.size(), 4);
}

// A stale copy is asked about with its validators: one unchanged is not converted again.
void TestLiveImages::conditionalRequests()
{
    const QByteArray target = "/sfc/namussfcwbg.gif";
    const QString path = QStringLiteral("/surface/sfc_map.gif");
    QByteArray current = gifOf(analysisMap({700, 500}, 1));
    QByteArray etag = "\"v1\"";
    // The handler refers to current and etag themselves, so changing them further down changes
    // what the upstream answers from then on. They must outlive its use.
    m_upstream->serve(target, [&](const TestUpstream::Request &request) {
        // Last-Modified stays the same for both versions, so the ETag alone tells the upstream's
        // handler whether the picture has changed.
        const QList<std::pair<QByteArray, QByteArray>> headers{
            {"ETag", etag}, {"Last-Modified", "Tue, 22 Dec 2026 13:00:00 GMT"}};
        if (request.headers.value("if-none-match") == etag)
            return Response{304, {}, headers};
        return Response{200, current, headers};
    });
    LiveImages images(table(line(path, QString::fromLatin1(target), QStringLiteral("1h"))),
                      settings());
    const QByteArray first = picture(images, path);
    QVERIFY(first.startsWith("GIF89a"));

    *m_clock = m_clock->addSecs(61 * 60);
    QCOMPARE(picture(images, path), first);
    QCOMPARE(m_upstream->requests.size(), 2);
    QCOMPARE(m_upstream->requests.last().headers.value("if-none-match"), etag);
    QCOMPARE(m_upstream->requests.last().headers.value("if-modified-since"),
             "Tue, 22 Dec 2026 13:00:00 GMT");
    // The 304 brings no body; the GIF made the first time is served again and the count of
    // conversions stays at one.
    QCOMPARE(images.conversions(), 1);

    current = gifOf(analysisMap({700, 500}, 2));
    // The request still carries "v1", which no longer matches, so the handler sends the new
    // picture with status 200 and a second conversion follows.
    etag = "\"v2\"";
    *m_clock = m_clock->addSecs(61 * 60);
    const QByteArray second = picture(images, path);
    QVERIFY(second.startsWith("GIF89a"));
    QVERIFY(second != first);
    QCOMPARE(images.conversions(), 2);
}

// At 13:30 UTC the 12 UTC analysis is not yet out: the one of 00 UTC is shown until it is.
void TestLiveImages::upperAirFallsBackToTheAnalysisBefore()
{
    const QByteArray midnight = "/obswx/maps/850_261222_00.gif";
    const QByteArray noon = "/obswx/maps/850_261222_12.gif";
    m_upstream->serve(midnight, Response{200, gifOf(analysisMap({600, 450}, 0))});
    // The placeholders are filled with the latest step of 12 hours: at 13:30 on 22 December 2026
    // that is 850_261222_12, and one step back is 850_261222_00. The 3h is how long a fetched
    // picture stays fresh.
    LiveImages images(table(line(k850, QStringLiteral("/obswx/maps/850_{yy}{MM}{dd}_{HH}.gif"),
                                 QStringLiteral("3h"), QStringLiteral("12h"))),
                      settings());
    const QByteArray old = picture(images, k850);
    QCOMPARE(old, convertToGif(gifOf(analysisMap({600, 450}, 0)), "850 MB Map").gif);
    // Nothing is served for noon yet. It must have been asked for once all the same, before the
    // one of midnight was used.
    QCOMPARE(m_upstream->requestsFor(noon).size(), 1);
    QCOMPARE(m_upstream->requestsFor(midnight).size(), 1);

    // Asked again a while later, the one before is still fresh.
    m_upstream->serve(noon, Response{200, gifOf(analysisMap({600, 450}, 12))});
    *m_clock = m_clock->addSecs(2 * 60);
    // At 13:32 the noon target is tried again although the midnight copy is well within its 3h,
    // and the newer analysis takes its place without another request for the older.
    QCOMPARE(picture(images, k850),
             convertToGif(gifOf(analysisMap({600, 450}, 12)), "850 MB Map").gif);
    QCOMPARE(m_upstream->requestsFor(midnight).size(), 1);

    // The next day's first analysis, the day before's last one.
    *m_clock = QDateTime(QDate(2027, 1, 1), QTime(0, 10), Qt::UTC);
    // At 00:10 on 1 January 2027 the latest step is 850_270101_00, which is not served. Twelve
    // hours earlier is 850_261231_12, so the step back has to change day, month and year together.
    m_upstream->serve("/obswx/maps/850_261231_12.gif",
                      Response{200, gifOf(analysisMap({600, 450}, 31))});
    QCOMPARE(picture(images, k850),
             convertToGif(gifOf(analysisMap({600, 450}, 31)), "850 MB Map").gif);
    QCOMPARE(m_upstream->requestsFor("/obswx/maps/850_270101_00.gif").size(), 1);
}

void TestLiveImages::noSourceKnown_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringLiteral("/upper_air/ua_200_comp.gif 3h none\n");
    // An empty table has no line for the path at all, and must lead to the same picture as a line
    // that says none.
    QTest::newRow("left out") << QString();
}

// A map that no service publishes today says so, in a picture, without asking anyone.
void TestLiveImages::noSourceKnown()
{
    QFETCH(QString, text);
    const QString path = QStringLiteral("/upper_air/ua_200_comp.gif");
    LiveImages images(table(text), settings());
    const QByteArray gif = picture(images, path);
    QCOMPARE(gif, LiveImages::notAvailablePicture(path));
    QSize size;
    QCOMPARE(framesOf(gif, &size), 1);
    QCOMPARE(size, QSize(640, 480));
    // The picture depends on the path it stands for, so two maps without a source do not look
    // alike.
    QVERIFY(gif != LiveImages::notAvailablePicture(k850));
    QVERIFY(m_upstream->requests.isEmpty());
}

// The server answers the images from them, and the rest as before.
void TestLiveImages::servedBesideTheStore()
{
    const QByteArray target = "/ridge/standard/CONUS_0.gif";
    m_upstream->serve(target, Response{200, gifOf(radarMosaic({800, 400}))});
    LiveImages images(table(line(kRadar, QString::fromLatin1(target))), settings());
    DocumentSources sources;
    sources.add(&images);
    ServerOptions options;
    options.port = 0;
    options.fixedTime = *m_clock;
    NimbrelServer server(options);
    server.setSource(&sources);
    QVERIFY(server.listen());
    // Unlike a client that is left open, this one waits for its whole answer before returning, so
    // the requests below run one after another.
    const auto ask = [&](const QByteArray &request) {
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), server.port());
        client.write(request);
        QByteArray reply;
        const bool closed = QTest::qWaitFor(
            [&] {
                // Reading comes before the look at the state, so that bytes which arrived together
                // with the close are still taken into the reply.
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            20000);
        // An answer still coming in at the limit is not taken for a whole one.
        return closed ? reply : QByteArray("not closed: ") + reply;
    };
    // Without an HTTP version the reply is the GIF alone; the request with HTTP/1.0 below gets a
    // status line and headers in front of it.
    QCOMPARE(ask("GET /radar/rad_comp.gif\r\n"),
             convertToGif(gifOf(radarMosaic({800, 400})), "National Composite Radar image").gif);
    const QByteArray full = ask("GET /radar/rad_comp.gif HTTP/1.0\r\n\r\n");
    QVERIFY(full.startsWith("HTTP/1.0 200"));
    QVERIFY(full.contains("Content-Type: image/gif"));
    DocumentStore store;
    QCOMPARE(ask("GET /iwin/MA/hourly.html\r\n"),
             store.find(QStringLiteral("/iwin/MA/hourly.html"), *m_clock)->body);
    // The table has no line for this path, yet the answer still comes from the images, as the
    // picture for a map that is not available.
    QCOMPARE(ask("GET /satellite/sat_vis_east.gif\r\n"),
             LiveImages::notAvailablePicture(QStringLiteral("/satellite/sat_vis_east.gif")));
}

QTEST_MAIN(TestLiveImages)
#include "tst_liveimages.moc"
