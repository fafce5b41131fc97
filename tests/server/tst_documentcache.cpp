// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <optional>
#include <vector>

#include <QTimer>

#include "documentcachefixture.h"

using namespace cachetest;

using Fault = TestUpstream::Response::Fault;

// Runs a document cache against a local test upstream and checks when it asks again, what it hands
// to its callers and what it keeps. A test sets a reply with m_upstream->serve, asks through
// getNow or through get with a callback, and then compares the result, the cache's entry and the
// number of requests that arrived. Two kinds of time are at work: freshness and the pause after a
// failure follow m_now, which the tests move by hand, while reply delays and wait limits run in
// real milliseconds. So the reply and m_now must both be set before the call that is to meet them.
class TestDocumentCache : public QObject, private DocumentCacheFixture
{
    Q_OBJECT

private slots:
    // Qt Test runs init before each test function and each data row, and cleanup after it, so
    // request counts and m_now start afresh for every row.
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void freshness_data();
    void freshness();
    void upstreamSaysLonger_data();
    void upstreamSaysLonger();
    void warningsAreAskedAgain_data();
    void warningsAreAskedAgain();
    void coalescing();
    void waitIsLimited();
    void faults_data();
    void faults();
    void failureIsNotAskedAgainAtOnce();
    void goneContext();
    void hungUpClientsLeaveNothing();
    void waitEndingIsNoFailure();
    void failureDetails_data();
    void failureDetails();
};

// Each row gives a kind and the seconds its copy stays fresh. The kind travels as an int, which
// the test data can hold without registering the enum, and is cast back in the test.
void TestDocumentCache::freshness_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("freshSeconds");  // -1: for good
    QTest::newRow("observations") << int(DocumentKind::Observations) << qint64(300);
    QTest::newRow("warnings") << int(DocumentKind::Warnings) << qint64(120);
    QTest::newRow("forecast") << int(DocumentKind::Forecast) << qint64(1800);
    QTest::newRow("point") << int(DocumentKind::Point) << qint64(30 * 86400);
}

// Within its freshness a copy is served without asking; after it, a conditional request, and
// a 304 serves the copy and makes it fresh again.
void TestDocumentCache::freshness()
{
    QFETCH(int, kind);
    QFETCH(qint64, freshSeconds);
    const QByteArray path = "/doc/one";
    // The max-age of 10 is shorter than the freshness in any row, so it must not shorten it:
    // observations still have to last their 300 seconds.
    m_upstream->serve(path, {200,
                             kAlerts,
                             {{"ETag", "\"v1\""},
                              {"Last-Modified", "Tue, 22 Dec 2026 09:58:00 GMT"},
                              {"Cache-Control", "public, max-age=10"}}});
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("doc/one"), DocumentKind(kind));

    std::optional<CacheResult> first = getNow(*cache, s);
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::Fetched);
    QCOMPARE(first->body, kAlerts);
    QCOMPARE(first->fetched, kStart);
    QCOMPARE(m_upstream->requests.size(), 1);

    // One second before the end of the freshness. For observations that is 299 seconds after the
    // fetch, so the copy must be served and the request count must stay at 1.
    m_now = kStart.addSecs(freshSeconds < 0 ? 365 * 86400 : freshSeconds - 1);
    std::optional<CacheResult> second = getNow(*cache, s);
    QVERIFY(second);
    QCOMPARE(second->outcome, Outcome::Fresh);
    QCOMPARE(second->body, kAlerts);
    QCOMPARE(m_upstream->requests.size(), 1);
    if (freshSeconds < 0)
        return;

    // The 304 carries no body, so the alerts expected below can come from nowhere but the kept
    // copy.
    m_upstream->serve(path, TestUpstream::Response{304, {}, {{"ETag", "\"v1\""}}});
    m_now = kStart.addSecs(freshSeconds + 1);
    std::optional<CacheResult> third = getNow(*cache, s);
    QVERIFY(third);
    QCOMPARE(third->outcome, Outcome::Fetched);
    QCOMPARE(third->body, kAlerts);
    // The time of the fetch moves to the time of the 304, although the body is still the one from
    // kStart.
    QCOMPARE(third->fetched, m_now);
    QCOMPARE(m_upstream->requests.size(), 2);
    // Index 1 is the second request, the one answered with the 304. It must send back both
    // validators exactly as the first reply gave them, with the quotes of the ETag included.
    const TestUpstream::Request &conditional = m_upstream->requests.at(1);
    QCOMPARE(conditional.headers.value("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(conditional.headers.value("if-modified-since"),
             QByteArray("Tue, 22 Dec 2026 09:58:00 GMT"));
    QCOMPARE(conditional.headers.value("accept"), QByteArray("application/geo+json"));

    // Confirmed: fresh again from the time of the 304.
    m_now = m_now.addSecs(freshSeconds - 1);
    // For observations the 304 came at 301 seconds and this call is made at 600. Counted from the
    // first fetch the copy would be long stale; counted from the 304 it is 299 seconds old.
    std::optional<CacheResult> fourth = getNow(*cache, s);
    QVERIFY(fourth);
    QCOMPARE(fourth->outcome, Outcome::Fresh);
    QCOMPARE(m_upstream->requests.size(), 2);

    // A changed document replaces the copy.
    const QByteArray changed = "{\"features\": [{}]}";
    m_upstream->serve(path, {200, changed, {{"ETag", "\"v2\""}}});
    // Two seconds more take the age since the 304 from one second under the freshness to one
    // second over it, so the cache has to ask again.
    m_now = m_now.addSecs(2);
    std::optional<CacheResult> fifth = getNow(*cache, s);
    QVERIFY(fifth);
    QCOMPARE(fifth->outcome, Outcome::Fetched);
    QCOMPARE(fifth->body, changed);
    // The new validator must be kept with the new body, or the next conditional request would name
    // the old version.
    QCOMPARE(cache->entry(s.key)->etag, QByteArray("\"v2\""));
}

// Each row sends one header and names the freshness that must come out of it. The kind's own
// freshness is the floor, a longer word from the upstream wins, and a day is the most it can ask
// for.
void TestDocumentCache::upstreamSaysLonger_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("freshSeconds");
    const int observations = int(DocumentKind::Observations);
    const int warnings = int(DocumentKind::Warnings);
    QTest::newRow("max-age longer")
        << observations << QByteArray("Cache-Control") << QByteArray("max-age=600") << qint64(600);
    QTest::newRow("max-age shorter")
        << observations << QByteArray("Cache-Control") << QByteArray("max-age=30") << qint64(300);
    // An Expires date counts from the time of the fetch: 10:15:00 is 900 seconds after kStart,
    // more than the 300 of observations, so 900 wins. The next row's 10:00:30 is 30 seconds after
    // it and loses to the 300.
    QTest::newRow("Expires later") << observations << QByteArray("Expires")
                                   << QByteArray("Tue, 22 Dec 2026 10:15:00 GMT") << qint64(900);
    QTest::newRow("Expires sooner") << observations << QByteArray("Expires")
                                    << QByteArray("Tue, 22 Dec 2026 10:00:30 GMT") << qint64(300);
    // A date that cannot be read counts as no date at all and leaves the kind's 300 seconds.
    QTest::newRow("Expires junk") << observations << QByteArray("Expires") << QByteArray("soon")
                                  << qint64(300);
    // 9999999 seconds are about 115 days; they are cut to 86400, one day.
    QTest::newRow("max-age beyond a day") << observations << QByteArray("Cache-Control")
                                          << QByteArray("max-age=9999999") << qint64(86400);
    // For warnings their own freshness is a ceiling as well as a floor.
    QTest::newRow("warnings, max-age a day")
        << warnings << QByteArray("Cache-Control") << QByteArray("max-age=86400") << qint64(120);
    QTest::newRow("warnings, max-age shorter")
        << warnings << QByteArray("Cache-Control") << QByteArray("max-age=30") << qint64(120);
    QTest::newRow("warnings, Expires later")
        << warnings << QByteArray("Expires") << QByteArray("Tue, 22 Dec 2026 10:15:00 GMT")
        << qint64(120);
}

void TestDocumentCache::upstreamSaysLonger()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    QFETCH(qint64, freshSeconds);
    m_upstream->serve("/alerts/CO", {200, kAlerts, {{header, value}}});
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("alerts/CO"), DocumentKind(kind));
    QVERIFY(getNow(*cache, s));
    // Read from the entry itself rather than found by moving the clock, so the exact second is
    // checked. The fetch takes place at kStart, hence the sum.
    QCOMPARE(cache->entry(s.key)->expires, kStart.addSecs(freshSeconds));
}

// The ceiling has to hold on both ways into the cache: for an expiry worked out from a reply and
// for one read back from a file.
void TestDocumentCache::warningsAreAskedAgain_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("the upstream said a day") << false;
    QTest::newRow("a file says a day") << true;  // as written before the ceiling
}

// An all-clear that the upstream says is good for a day is asked again after two minutes: a
// warning may have been issued meanwhile.
void TestDocumentCache::warningsAreAskedAgain()
{
    QFETCH(bool, fromFile);
    const QString key = QStringLiteral("alerts/KS");
    m_upstream->serve("/alerts/KS", {200, kAlerts, {{"Cache-Control", "public, max-age=86400"}}});
    std::unique_ptr<DocumentCache> cache = makeCache();
    if (fromFile) {
        // The file is put in the folder after the cache was made and before the key is first asked
        // for, so the cache has to find it when asked. It claims an expiry a whole day after
        // kStart, which must be cut to 120 seconds on reading.
        QVERIFY(writeFile(DocumentCache::fileName(m_folder->path(), key),
                          cacheFile(key, kStart, kAlerts, kStart.addDays(1).toMSecsSinceEpoch())));
    } else {
        QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fetched);
    }
    m_now = kStart.addSecs(119);
    QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fresh);
    // One request has been made by now in the upstream row and none in the file row, so the count
    // is noted here and compared as a difference below.
    const qsizetype asked = m_upstream->requests.size();
    // 119 seconds were still fresh and 121 are not, which puts the limit at the two minutes on
    // either side.
    m_now = kStart.addSecs(121);
    std::optional<CacheResult> again = getNow(*cache, spec(key));
    QVERIFY(again);
    QCOMPARE(again->outcome, Outcome::Fetched);
    QCOMPARE(m_upstream->requests.size(), asked + 1);
}

// A hundred callers asking at once cause one request, and all get its answer.
void TestDocumentCache::coalescing()
{
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 300;
    m_upstream->serve("/alerts/TX", slow);
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("alerts/TX"));
    // Sized once and never grown: the callbacks keep references to its elements, and moving the
    // elements would leave those references dangling.
    std::vector<std::optional<CacheResult>> results(100);
    for (auto &result : results)
        cache->get(s, nullptr, [&result](const CacheResult &r) { result = r; });
    // Checked before the event loop has run again, so no answer can have arrived yet and the
    // hundred calls must all stand behind one fetch.
    QCOMPARE(cache->fetchesInFlight(), 1);
    QTRY_VERIFY(
        std::all_of(results.cbegin(), results.cend(), [](const auto &r) { return bool(r); }));
    for (const auto &result : results) {
        QCOMPARE(result->outcome, Outcome::Fetched);
        QCOMPARE(result->body, kAlerts);
    }
    // The upstream's own count confirms it: one request for a hundred answers.
    QCOMPARE(m_upstream->requests.size(), 1);
    QCOMPARE(cache->fetchesInFlight(), 0);
}

// A caller waits at most the wait limit; the fetch goes on and its answer is kept.
void TestDocumentCache::waitIsLimited()
{
    // The client is replaced before the cache is made, because the cache is given a plain pointer
    // to it. Its timeout of 20 seconds is far above the 1.5 second reply, so the caller's wait is
    // what runs out and not the fetch.
    m_client = std::make_unique<UpstreamClient>([] {
        UpstreamOptions options = quickUpstream();
        options.timeoutMs = 20000;
        return options;
    }());
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 1500;
    m_upstream->serve("/alerts/NY", slow);
    CacheOptions options;
    options.clock = [this] { return m_now; };
    // A caller gives up after 200 ms while the reply takes 1500 ms, which leaves over a second in
    // which the fetch runs with nobody from get waiting for it.
    options.waitMs = 200;
    DocumentCache cache(m_client.get(), options);
    const FetchSpec s = spec(QStringLiteral("alerts/NY"));

    std::optional<CacheResult> early;
    // The null context means that there is no object whose end would withdraw this caller.
    cache.get(s, nullptr, [&early](const CacheResult &r) { early = r; });
    // Work that goes on without a client waits for the fetch itself.
    std::optional<CacheResult> through;
    cache.fetch(s, [&through](const CacheResult &r) { through = r; });
    QTRY_VERIFY(early);
    QCOMPARE(early->outcome, Outcome::Failed);
    // The message must speak of the time limit, so that running out of time can be told from an
    // error of the upstream.
    QVERIFY2(early->error.contains(u"within"), qPrintable(early->error));
    QCOMPARE(cache.fetchesInFlight(), 1);
    // early has been answered while through has not: the limit belongs to get and not to fetch,
    // although both stand behind the same request.
    QVERIFY(!through);
    // A caller who comes while it still runs joins it: no second request.
    std::optional<CacheResult> joined;
    // This caller's own 200 ms run out as well before the reply comes, so its result is not
    // compared. What counts is that the number of requests below is still 1.
    cache.get(s, nullptr, [&joined](const CacheResult &r) { joined = r; });
    QTRY_VERIFY_WITH_TIMEOUT(cache.fetchesInFlight() == 0, 10000);
    QVERIFY(through);
    QCOMPARE(through->outcome, Outcome::Fetched);
    QCOMPARE(through->body, kAlerts);
    QCOMPARE(m_upstream->requests.size(), 1);
    QVERIFY(cache.entry(s.key));
    QCOMPARE(cache.entry(s.key)->body, kAlerts);

    // Stale now: the next caller who runs out of time gets the old copy.
    m_now = m_now.addSecs(3600);
    std::optional<CacheResult> late;
    cache.get(s, nullptr, [&late](const CacheResult &r) { late = r; });
    QTRY_VERIFY(late);
    QCOMPARE(late->outcome, Outcome::Stale);
    QCOMPARE(late->body, kAlerts);
    // A stale copy keeps the time of its own fetch, so that a reader can tell how old it is.
    QCOMPARE(late->fetched, kStart);
}

// Each row is one way for a fetch to fail. The fault travels as an int like the kinds above, a
// bodyBytes of 0 means a small valid JSON body, and refuse sends the requests to a port where
// nothing listens.
void TestDocumentCache::faults_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("refuse");
    QTest::newRow("refused") << 200 << int(Fault::None) << qint64(0) << true;
    QTest::newRow("timeout") << 200 << int(Fault::Silent) << qint64(0) << false;
    QTest::newRow("500") << 500 << int(Fault::None) << qint64(0) << false;
    QTest::newRow("429") << 429 << int(Fault::None) << qint64(0) << false;
    QTest::newRow("junk") << 200 << int(Fault::Junk) << qint64(0) << false;
    QTest::newRow("truncated") << 200 << int(Fault::Truncated) << qint64(0) << false;
    // 20 << 20 is 20971520 bytes, built in the test as that many opening braces.
    QTest::newRow("20 MiB") << 200 << int(Fault::None) << qint64(20 << 20) << false;
    // The columns look like those of a good answer. The test recognises this row by its name and
    // swaps in an HTML body, so the name must be changed in both places or in neither.
    QTest::newRow("not JSON") << 200 << int(Fault::None) << qint64(0) << false;
}

// A failed fetch serves the last good copy, or a failure when there is none, and other keys
// are served meanwhile.
void TestDocumentCache::faults()
{
    QFETCH(int, status);
    QFETCH(int, fault);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, refuse);

    // A second server on its own port, so that the healthy document does not depend on the one
    // that fails.
    TestUpstream other;
    QVERIFY(other.start());
    other.serve("/alerts/WA", {200, kAlerts});
    TestUpstream::Response bad{status, bodyBytes > 0 ? QByteArray(bodyBytes, '{') : "{\"x\": 1}"};
    if (QTest::currentDataTag() == QByteArray("not JSON"))
        bad.body = "<html>Service Unavailable</html>";
    bad.fault = Fault(fault);
    std::unique_ptr<DocumentCache> cache = makeCache();
    // These specs are not const because the refused row changes the port in their URLs. The key
    // stays the same, so the copy fetched under the old port is still found.
    FetchSpec withCopy = spec(QStringLiteral("alerts/CO"));
    FetchSpec without = spec(QStringLiteral("alerts/OK"));
    FetchSpec elsewhere = spec(QStringLiteral("alerts/WA"));
    elsewhere.url = other.url(QStringLiteral("/alerts/WA"));

    m_upstream->serve("/alerts/CO", {200, kAlerts});
    std::optional<CacheResult> good = getNow(*cache, withCopy);
    QVERIFY(good && good->outcome == Outcome::Fetched);

    // Ten minutes make the copy stale, since a fresh one would be served without ever meeting the
    // fault.
    m_now = m_now.addSecs(600);
    m_upstream->serve("/alerts/CO", bad);
    m_upstream->serve("/alerts/OK", bad);
    if (refuse) {
        // Listening on port 0 gets a free port from the system. The server closes at the end of
        // this block, and connections to its port are refused from then on.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        withCopy.url.setPort(gone.serverPort());
        without.url.setPort(gone.serverPort());
    }
    std::optional<CacheResult> stale, failed, served;
    cache->get(withCopy, nullptr, [&stale](const CacheResult &r) { stale = r; });
    cache->get(without, nullptr, [&failed](const CacheResult &r) { failed = r; });
    cache->get(elsewhere, nullptr, [&served](const CacheResult &r) { served = r; });
    // The healthy document is awaited first, and the three calls were made together, so it has to
    // arrive without the failing ones holding it up.
    QTRY_VERIFY(served);
    QCOMPARE(served->outcome, Outcome::Fetched);
    QTRY_VERIFY_WITH_TIMEOUT(stale && failed, 20000);
    QCOMPARE(stale->outcome, Outcome::Stale);
    QCOMPARE(stale->body, kAlerts);
    QCOMPARE(stale->fetched, kStart);
    // A stale result carries the error too, so the caller learns why the copy was not renewed.
    QVERIFY(!stale->error.isEmpty());
    QCOMPARE(failed->outcome, Outcome::Failed);
    QVERIFY(failed->body.isEmpty());
    QVERIFY(!failed->error.isEmpty());
    // The good copy is still the one kept, on disk as well.
    QCOMPARE(cache->entry(withCopy.key)->body, kAlerts);
    // A newly made cache has nothing in memory, so what it finds must come from the folder. The
    // same check on the other key shows that a failure writes no entry.
    QCOMPARE(makeCache()->entry(withCopy.key)->body, kAlerts);
    QVERIFY(!makeCache()->entry(without.key));
}

// A point without forecast data (a 404) or any other failure is not asked for again on every
// caller's behalf: for a while they get the failure, or the stale copy, at once.
void TestDocumentCache::failureIsNotAskedAgainAtOnce()
{
    m_upstream->serve("/points/18.4,-66.1", {404, "{\"title\": \"Data Unavailable\"}"});
    m_upstream->serve("/alerts/PR", {200, kAlerts});
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec point = spec(QStringLiteral("points/18.4,-66.1"), DocumentKind::Point);
    const FetchSpec alerts = spec(QStringLiteral("alerts/PR"));
    QVERIFY(getNow(*cache, alerts));

    std::optional<CacheResult> first = getNow(*cache, point);
    QVERIFY(first);
    QCOMPARE(first->outcome, Outcome::Failed);
    // 59 seconds after the failure the upstream must still be left alone.
    m_now = m_now.addSecs(59);
    std::optional<CacheResult> second;
    // No event loop runs between this call and the check, so the callback has to be called from
    // within get itself.
    cache->get(point, nullptr, [&second](const CacheResult &r) { second = r; });
    QVERIFY(second);  // at once
    QCOMPARE(second->outcome, Outcome::Failed);
    QCOMPARE(second->error, first->error);
    QCOMPARE(m_upstream->requestsFor("/points/18.4,-66.1").size(), 1);

    m_upstream->serve("/alerts/PR", {404, "{}"});
    // The alerts were fetched at kStart and are now 59 + 600 = 659 seconds old, so they are asked
    // for again and this time meet the 404.
    m_now = m_now.addSecs(600);
    QCOMPARE(getNow(*cache, alerts)->outcome, Outcome::Stale);
    std::optional<CacheResult> stale;
    cache->get(alerts, nullptr, [&stale](const CacheResult &r) { stale = r; });
    QVERIFY(stale);
    QCOMPARE(stale->outcome, Outcome::Stale);
    QCOMPARE(stale->body, kAlerts);
    // Two requests: the good one at the start and the one that got the 404. The call just before
    // added none.
    QCOMPARE(m_upstream->requestsFor("/alerts/PR").size(), 2);

    m_upstream->serve("/points/18.4,-66.1", {200, "{\"properties\": {}}"});
    // The point failed 59 + 600 + 61 = 720 seconds ago by now. The pause is over, so the new
    // answer is fetched and the failure forgotten.
    m_now = m_now.addSecs(61);
    QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fetched);
    QCOMPARE(m_upstream->requestsFor("/points/18.4,-66.1").size(), 2);
}

// A caller that has gone (a client that hung up) is not called back; the others are.
void TestDocumentCache::goneContext()
{
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 200;
    m_upstream->serve("/alerts/FL", slow);
    std::unique_ptr<DocumentCache> cache = makeCache();
    auto gone = std::make_unique<QObject>();
    bool goneCalled = false;
    std::optional<CacheResult> kept;
    QObject context;
    // Both callers ask for the same document and share one fetch; the context object is all that
    // tells them apart.
    cache->get(spec(QStringLiteral("alerts/FL")), gone.get(),
               [&goneCalled](const CacheResult &) { goneCalled = true; });
    cache->get(spec(QStringLiteral("alerts/FL")), &context,
               [&kept](const CacheResult &r) { kept = r; });
    // Destroyed before the event loop runs again, so the answer cannot have been delivered
    // earlier. Once kept is set the fetch has ended, and goneCalled can be judged.
    gone.reset();
    QTRY_VERIFY(kept);
    QVERIFY(!goneCalled);
}

// Thirty thousand clients that ask and hang up at once leave nothing behind while the fetch
// goes on; the fetch still ends and is kept.
void TestDocumentCache::hungUpClientsLeaveNothing()
{
    // Long enough for thirty thousand requests to be made before the answer is awaited.
    m_client = std::make_unique<UpstreamClient>([] {
        UpstreamOptions options = quickUpstream();
        options.timeoutMs = 20000;
        return options;
    }());
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 300;
    m_upstream->serve("/forecast/MA", slow);
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("forecast/MA"), DocumentKind::Forecast);
    // Held by pointer so that the objects stay where they are while the vector grows; the cache
    // has been given their addresses as contexts.
    std::vector<std::unique_ptr<QObject>> clients;
    int called = 0;
    for (int i = 0; i < 30000; ++i) {
        clients.push_back(std::make_unique<QObject>());
        cache->get(s, clients.back().get(), [&called](const CacheResult &) { ++called; });
    }
    QObject staying;
    std::optional<CacheResult> kept;
    cache->get(s, &staying, [&kept](const CacheResult &r) { kept = r; });
    // The 30000 clients and the one that stays. The event loop has not run, so none of them has
    // been answered or has timed out.
    QCOMPARE(cache->waitersHeld(), 30001);
    clients.clear();
    // The waiters must go at the moment their contexts are destroyed, not when the answer comes or
    // a time limit is reached.
    QCOMPARE(cache->waitersHeld(), 1);
    // A timer left behind by each gone client would show up here as thousands of children of the
    // cache.
    QCOMPARE(cache->findChildren<QTimer *>().size(), 1);
    QCOMPARE(cache->fetchesInFlight(), 1);
    QTRY_VERIFY(kept);
    QVERIFY2(kept->outcome == Outcome::Fetched, qPrintable(kept->error));
    QCOMPARE(called, 0);
    QCOMPARE(cache->waitersHeld(), 0);
    QCOMPARE(m_upstream->requests.size(), 1);
    QCOMPARE(cache->entry(s.key)->body, kAlerts);
}

// A caller's wait running out is no failed fetch: a caller who comes meanwhile joins the fetch
// rather than being turned away, and the next after it is asked again as usual.
void TestDocumentCache::waitEndingIsNoFailure()
{
    m_client = std::make_unique<UpstreamClient>([] {
        UpstreamOptions options = quickUpstream();
        options.timeoutMs = 20000;
        return options;
    }());
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 600;
    m_upstream->serve("/alerts/VT", slow);
    CacheOptions options;
    options.folder = m_folder->path();
    options.clock = [this] { return m_now; };
    // 100 ms of waiting against a reply after 600 ms: the first caller has to give up while the
    // fetch goes on.
    options.waitMs = 100;
    DocumentCache cache(m_client.get(), options);
    const FetchSpec s = spec(QStringLiteral("alerts/VT"));
    std::optional<CacheResult> first;
    cache.get(s, nullptr, [&first](const CacheResult &r) { first = r; });
    QTRY_VERIFY(first);
    QCOMPARE(first->outcome, Outcome::Failed);
    std::optional<CacheResult> joined;
    // Asked through fetch, which has no wait limit. Had the first caller's timeout been recorded
    // as a failure, this call would be answered with it at once, and the next check rules that
    // out.
    cache.fetch(s, [&joined](const CacheResult &r) { joined = r; });
    QVERIFY(!joined);
    QTRY_VERIFY_WITH_TIMEOUT(joined, 10000);
    QCOMPARE(joined->outcome, Outcome::Fetched);

    // Without the delay, since a reply after 600 ms would run past the 100 ms limit of the next
    // call.
    m_upstream->serve("/alerts/VT", {200, kAlerts});
    m_now = kStart.addSecs(600);
    QCOMPARE(getNow(cache, s)->outcome, Outcome::Fetched);
    // The first two callers shared one request, and the call made when the copy had gone stale
    // added the second.
    QCOMPARE(m_upstream->requests.size(), 2);
}

// The expected problem type is the last part of the type address in the body. The last row has no
// problem document, so its type must come out empty while its status of 200 is still reported.
void TestDocumentCache::failureDetails_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withCopy");
    QTest::addColumn<QString>("problemType");
    const QByteArray expired =
        "{\"type\": \"https://api.weather.test/problems/ForecastGridExpired\", \"title\": "
        "\"Forecast Grid Expired\", \"detail\": \"The requested forecast grid was issued at "
        "2026-12-20 and has expired.\", \"status\": 503}";
    QTest::newRow("503 problem, no copy") << 503 << expired << false << "ForecastGridExpired";
    QTest::newRow("503 problem, a copy") << 503 << expired << true << "ForecastGridExpired";
    QTest::newRow("not usable") << 200 << QByteArray("<html>busy</html>") << true << QString();
}

// A failure says what the upstream answered, also to the callers who get it at once while the
// document is not asked again, so that a page can tell a problem of the service's from a
// service that could not be reached.
void TestDocumentCache::failureDetails()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, withCopy);
    QFETCH(QString, problemType);
    // The key is the path without its leading slash, hence the mid(1) below.
    const QByteArray path = "/gridpoints/BOX/71,90/forecast";
    const FetchSpec s = spec(QString::fromLatin1(path.mid(1)), DocumentKind::Forecast);
    std::unique_ptr<DocumentCache> cache = makeCache();
    if (withCopy) {
        m_upstream->serve(path, {200, kAlerts});
        QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
        // An hour is past the 1800 seconds of a forecast, so the next call goes to the upstream
        // and gets the failure.
        m_now = kStart.addSecs(3600);
    }
    m_upstream->serve(path, {status, body, {{"Content-Type", "application/problem+json"}}});
    std::optional<CacheResult> fetched = getNow(*cache, s);
    QVERIFY(fetched);
    // Ten seconds lie well within the pause after a failure, so the second result has to come from
    // what the cache remembers of the first.
    m_now = m_now.addSecs(10);
    std::optional<CacheResult> atOnce;
    cache->get(s, nullptr, [&atOnce](const CacheResult &r) { atOnce = r; });
    QVERIFY(atOnce);
    // With a copy there was one good request and one failed, without it just the failed one. The
    // call answered at once adds none in either case.
    QCOMPARE(m_upstream->requests.size(), withCopy ? 2 : 1);
    // Both results go through the same checks, so a detail that was lost when the failure was
    // remembered would show in the second.
    for (const CacheResult &result : {*fetched, *atOnce}) {
        QCOMPARE(result.outcome, withCopy ? Outcome::Stale : Outcome::Failed);
        QCOMPARE(result.status, status);
        QCOMPARE(result.problemType, problemType);
        if (!problemType.isEmpty()) {
            QCOMPARE(result.problemTitle, QStringLiteral("Forecast Grid Expired"));
            QVERIFY(result.problemDetail.contains(u"has expired"));
        }
    }
}

// Runs the tests with a QCoreApplication, whose event loop the network and the timers need. The
// moc file is included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDocumentCache)
#include "tst_documentcache.moc"
