// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include "live/documentcache.h"
#include "live/upstreamclient.h"
#include "testupstream.h"

namespace {

using Fault = TestUpstream::Response::Fault;
using Outcome = CacheResult::Outcome;

const QDateTime kStart(QDate(2026, 12, 22), QTime(10, 0), Qt::UTC);
const QByteArray kAlerts = "{\"type\": \"FeatureCollection\", \"features\": []}";

UpstreamOptions quickUpstream()
{
    UpstreamOptions options;
    options.hostIntervalMs = 0;
    options.timeoutMs = 500;
    options.backoffStartMs = 60000;
    return options;
}

bool isJsonObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).isObject();
}

}  // namespace

class TestDocumentCache : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshness_data();
    void freshness();
    void upstreamSaysLonger_data();
    void upstreamSaysLonger();
    void coalescing();
    void waitIsLimited();
    void faults_data();
    void faults();
    void failureIsNotAskedAgainAtOnce();
    void restartKeepsFreshEntries();
    void junkFiles_data();
    void junkFiles();
    void unwritableFolder();
    void goneContext();

private:
    // A cache on m_folder (or memory only) whose clock is m_now, fetching through m_client.
    std::unique_ptr<DocumentCache> makeCache(bool onDisk = true);
    FetchSpec spec(const QString &key, DocumentKind kind = DocumentKind::Warnings) const;
    std::optional<CacheResult> getNow(DocumentCache &cache, const FetchSpec &s);

    QDateTime m_now;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<TestUpstream> m_upstream;
    std::unique_ptr<UpstreamClient> m_client;
};

void TestDocumentCache::init()
{
    m_now = kStart;
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_upstream = std::make_unique<TestUpstream>();
    QVERIFY(m_upstream->start());
    m_client = std::make_unique<UpstreamClient>(quickUpstream());
}

void TestDocumentCache::cleanup()
{
    m_client.reset();
    m_upstream.reset();
    m_folder.reset();
}

std::unique_ptr<DocumentCache> TestDocumentCache::makeCache(bool onDisk)
{
    CacheOptions options;
    options.folder = onDisk ? m_folder->path() : QString();
    options.clock = [this] { return m_now; };
    return std::make_unique<DocumentCache>(m_client.get(), options);
}

FetchSpec TestDocumentCache::spec(const QString &key, DocumentKind kind) const
{
    FetchSpec s;
    s.key = key;
    s.kind = kind;
    s.url = m_upstream->url(u'/' + key);
    s.accept = "application/geo+json";
    s.usable = isJsonObject;
    return s;
}

// The result of one get, once it has come.
std::optional<CacheResult> TestDocumentCache::getNow(DocumentCache &cache, const FetchSpec &s)
{
    std::optional<CacheResult> result;
    cache.get(s, nullptr, [&result](const CacheResult &r) { result = r; });
    if (!QTest::qWaitFor([&result] { return bool(result); }, 20000))
        return std::nullopt;
    return result;
}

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

    m_now = kStart.addSecs(freshSeconds < 0 ? 365 * 86400 : freshSeconds - 1);
    std::optional<CacheResult> second = getNow(*cache, s);
    QVERIFY(second);
    QCOMPARE(second->outcome, Outcome::Fresh);
    QCOMPARE(second->body, kAlerts);
    QCOMPARE(m_upstream->requests.size(), 1);
    if (freshSeconds < 0)
        return;

    m_upstream->serve(path, TestUpstream::Response{304, {}, {{"ETag", "\"v1\""}}});
    m_now = kStart.addSecs(freshSeconds + 1);
    std::optional<CacheResult> third = getNow(*cache, s);
    QVERIFY(third);
    QCOMPARE(third->outcome, Outcome::Fetched);
    QCOMPARE(third->body, kAlerts);
    QCOMPARE(third->fetched, m_now);
    QCOMPARE(m_upstream->requests.size(), 2);
    const TestUpstream::Request &conditional = m_upstream->requests.at(1);
    QCOMPARE(conditional.headers.value("if-none-match"), QByteArray("\"v1\""));
    QCOMPARE(conditional.headers.value("if-modified-since"),
             QByteArray("Tue, 22 Dec 2026 09:58:00 GMT"));
    QCOMPARE(conditional.headers.value("accept"), QByteArray("application/geo+json"));

    // Confirmed: fresh again from the time of the 304.
    m_now = m_now.addSecs(freshSeconds - 1);
    std::optional<CacheResult> fourth = getNow(*cache, s);
    QVERIFY(fourth);
    QCOMPARE(fourth->outcome, Outcome::Fresh);
    QCOMPARE(m_upstream->requests.size(), 2);

    // A changed document replaces the copy.
    const QByteArray changed = "{\"features\": [{}]}";
    m_upstream->serve(path, {200, changed, {{"ETag", "\"v2\""}}});
    m_now = m_now.addSecs(2);
    std::optional<CacheResult> fifth = getNow(*cache, s);
    QVERIFY(fifth);
    QCOMPARE(fifth->outcome, Outcome::Fetched);
    QCOMPARE(fifth->body, changed);
    QCOMPARE(cache->entry(s.key)->etag, QByteArray("\"v2\""));
}

void TestDocumentCache::upstreamSaysLonger_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("freshSeconds");
    QTest::newRow("max-age longer")
        << QByteArray("Cache-Control") << QByteArray("max-age=600") << qint64(600);
    QTest::newRow("max-age shorter")
        << QByteArray("Cache-Control") << QByteArray("max-age=30") << qint64(120);
    QTest::newRow("Expires later")
        << QByteArray("Expires") << QByteArray("Tue, 22 Dec 2026 10:15:00 GMT") << qint64(900);
    QTest::newRow("Expires sooner")
        << QByteArray("Expires") << QByteArray("Tue, 22 Dec 2026 10:00:30 GMT") << qint64(120);
    QTest::newRow("Expires junk") << QByteArray("Expires") << QByteArray("soon") << qint64(120);
    QTest::newRow("max-age beyond a day")
        << QByteArray("Cache-Control") << QByteArray("max-age=9999999") << qint64(86400);
}

void TestDocumentCache::upstreamSaysLonger()
{
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, value);
    QFETCH(qint64, freshSeconds);
    m_upstream->serve("/alerts/CO", {200, kAlerts, {{header, value}}});
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("alerts/CO"));
    QVERIFY(getNow(*cache, s));
    QCOMPARE(cache->entry(s.key)->expires, kStart.addSecs(freshSeconds));
}

// A hundred callers asking at once cause one request, and all get its answer.
void TestDocumentCache::coalescing()
{
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 300;
    m_upstream->serve("/alerts/TX", slow);
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(QStringLiteral("alerts/TX"));
    std::vector<std::optional<CacheResult>> results(100);
    for (auto &result : results)
        cache->get(s, nullptr, [&result](const CacheResult &r) { result = r; });
    QCOMPARE(cache->fetchesInFlight(), 1);
    QTRY_VERIFY(
        std::all_of(results.cbegin(), results.cend(), [](const auto &r) { return bool(r); }));
    for (const auto &result : results) {
        QCOMPARE(result->outcome, Outcome::Fetched);
        QCOMPARE(result->body, kAlerts);
    }
    QCOMPARE(m_upstream->requests.size(), 1);
    QCOMPARE(cache->fetchesInFlight(), 0);
}

// A caller waits at most the wait limit; the fetch goes on and its answer is kept.
void TestDocumentCache::waitIsLimited()
{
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
    options.waitMs = 200;
    DocumentCache cache(m_client.get(), options);
    const FetchSpec s = spec(QStringLiteral("alerts/NY"));

    std::optional<CacheResult> early;
    cache.get(s, nullptr, [&early](const CacheResult &r) { early = r; });
    // Work that goes on without a client waits for the fetch itself.
    std::optional<CacheResult> through;
    cache.fetch(s, [&through](const CacheResult &r) { through = r; });
    QTRY_VERIFY(early);
    QCOMPARE(early->outcome, Outcome::Failed);
    QVERIFY2(early->error.contains(u"within"), qPrintable(early->error));
    QCOMPARE(cache.fetchesInFlight(), 1);
    QVERIFY(!through);
    // A caller who comes while it still runs joins it: no second request.
    std::optional<CacheResult> joined;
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
    QCOMPARE(late->fetched, kStart);
}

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
    QTest::newRow("20 MiB") << 200 << int(Fault::None) << qint64(20 << 20) << false;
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

    TestUpstream other;
    QVERIFY(other.start());
    other.serve("/alerts/WA", {200, kAlerts});
    TestUpstream::Response bad{status, bodyBytes > 0 ? QByteArray(bodyBytes, '{') : "{\"x\": 1}"};
    if (QTest::currentDataTag() == QByteArray("not JSON"))
        bad.body = "<html>Service Unavailable</html>";
    bad.fault = Fault(fault);
    std::unique_ptr<DocumentCache> cache = makeCache();
    FetchSpec withCopy = spec(QStringLiteral("alerts/CO"));
    FetchSpec without = spec(QStringLiteral("alerts/OK"));
    FetchSpec elsewhere = spec(QStringLiteral("alerts/WA"));
    elsewhere.url = other.url(QStringLiteral("/alerts/WA"));

    m_upstream->serve("/alerts/CO", {200, kAlerts});
    std::optional<CacheResult> good = getNow(*cache, withCopy);
    QVERIFY(good && good->outcome == Outcome::Fetched);

    m_now = m_now.addSecs(600);
    m_upstream->serve("/alerts/CO", bad);
    m_upstream->serve("/alerts/OK", bad);
    if (refuse) {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        withCopy.url.setPort(gone.serverPort());
        without.url.setPort(gone.serverPort());
    }
    std::optional<CacheResult> stale, failed, served;
    cache->get(withCopy, nullptr, [&stale](const CacheResult &r) { stale = r; });
    cache->get(without, nullptr, [&failed](const CacheResult &r) { failed = r; });
    cache->get(elsewhere, nullptr, [&served](const CacheResult &r) { served = r; });
    QTRY_VERIFY(served);
    QCOMPARE(served->outcome, Outcome::Fetched);
    QTRY_VERIFY_WITH_TIMEOUT(stale && failed, 20000);
    QCOMPARE(stale->outcome, Outcome::Stale);
    QCOMPARE(stale->body, kAlerts);
    QCOMPARE(stale->fetched, kStart);
    QVERIFY(!stale->error.isEmpty());
    QCOMPARE(failed->outcome, Outcome::Failed);
    QVERIFY(failed->body.isEmpty());
    QVERIFY(!failed->error.isEmpty());
    // The good copy is still the one kept, on disk as well.
    QCOMPARE(cache->entry(withCopy.key)->body, kAlerts);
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
    m_now = m_now.addSecs(59);
    std::optional<CacheResult> second;
    cache->get(point, nullptr, [&second](const CacheResult &r) { second = r; });
    QVERIFY(second);  // at once
    QCOMPARE(second->outcome, Outcome::Failed);
    QCOMPARE(second->error, first->error);
    QCOMPARE(m_upstream->requestsFor("/points/18.4,-66.1").size(), 1);

    m_upstream->serve("/alerts/PR", {404, "{}"});
    m_now = m_now.addSecs(600);
    QCOMPARE(getNow(*cache, alerts)->outcome, Outcome::Stale);
    std::optional<CacheResult> stale;
    cache->get(alerts, nullptr, [&stale](const CacheResult &r) { stale = r; });
    QVERIFY(stale);
    QCOMPARE(stale->outcome, Outcome::Stale);
    QCOMPARE(stale->body, kAlerts);
    QCOMPARE(m_upstream->requestsFor("/alerts/PR").size(), 2);

    m_upstream->serve("/points/18.4,-66.1", {200, "{\"properties\": {}}"});
    m_now = m_now.addSecs(61);
    QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fetched);
    QCOMPARE(m_upstream->requestsFor("/points/18.4,-66.1").size(), 2);
}

// A new cache on the same folder serves what is still fresh without asking, and asks
// conditionally for what is not.
void TestDocumentCache::restartKeepsFreshEntries()
{
    m_upstream->serve("/hourly/MA", {200, "{\"metar\": 1}", {{"ETag", "W/\"m1\""}}});
    m_upstream->serve("/points/39.7392,-104.9903",
                      {200, "{\"properties\": {\"forecast\": \"x\"}}"});
    const FetchSpec hourly = spec(QStringLiteral("hourly/MA"), DocumentKind::Observations);
    const FetchSpec point = spec(QStringLiteral("points/39.7392,-104.9903"), DocumentKind::Point);
    {
        std::unique_ptr<DocumentCache> cache = makeCache();
        QVERIFY(getNow(*cache, hourly));
        QVERIFY(getNow(*cache, point));
    }
    QCOMPARE(m_upstream->requests.size(), 2);
    // Written whole, under one file each, with no temporary files left.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    m_now = kStart.addSecs(60);
    {
        std::unique_ptr<DocumentCache> cache = makeCache();
        std::optional<CacheResult> again = getNow(*cache, hourly);
        QVERIFY(again);
        QCOMPARE(again->outcome, Outcome::Fresh);
        QCOMPARE(again->body, QByteArray("{\"metar\": 1}"));
        QCOMPARE(again->fetched, kStart);
        QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fresh);
    }
    QCOMPARE(m_upstream->requests.size(), 2);

    m_now = kStart.addDays(29);
    m_upstream->serve("/hourly/MA", TestUpstream::Response{304});
    std::unique_ptr<DocumentCache> cache = makeCache();
    QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fresh);
    std::optional<CacheResult> confirmed = getNow(*cache, hourly);
    QVERIFY(confirmed);
    QCOMPARE(confirmed->outcome, Outcome::Fetched);
    QCOMPARE(confirmed->body, QByteArray("{\"metar\": 1}"));
    QCOMPARE(m_upstream->requests.size(), 3);
    QCOMPARE(m_upstream->requests.last().headers.value("if-none-match"), QByteArray("W/\"m1\""));
    QCOMPARE(makeCache()->entry(hourly.key)->fetched, m_now);
}

void TestDocumentCache::junkFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    const QByteArray key = "key alerts%2FAK\n";
    const QByteArray good = "nimbrel-server cache 1\n" + key +
                            "fetched 1797933600000\nexpires -1\nlast-modified \netag \n";
    QTest::newRow("whole") << good + "length 2\n\n{}" << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("other magic") << QByteArray(good).replace("nimbrel-server", "another") +
                                        "length 2\n\n{}"
                                 << false;
    QTest::newRow("no end of head") << good + "length 2\n{}" << false;
    QTest::newRow("length too long") << good + "length 20\n\n{}" << false;
    QTest::newRow("length too short") << good + "length 1\n\n{}" << false;
    QTest::newRow("negative length") << good + "length -2\n\n{}" << false;
    QTest::newRow("length not a number") << good + "length two\n\n{}" << false;
    QTest::newRow("another key") << QByteArray(good).replace("AK", "HI") + "length 2\n\n{}"
                                 << false;
    QTest::newRow("fetched not a number")
        << QByteArray(good).replace("1797933600000", "yesterday") + "length 2\n\n{}" << false;
    QTest::newRow("binary") << QByteArray("\x00\xff\n\n\x01", 5) << false;
    QTest::newRow("huge head") << QByteArray(100000, 'h') + "\n\n{}" << false;
    QTest::newRow("not usable") << good + "length 5\n\n<bad>" << false;
}

// Cache files that are damaged or not ours are passed over: the document is fetched.
// A whole one is served as it is.
void TestDocumentCache::junkFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    const QString key = QStringLiteral("alerts/AK");
    QFile file(DocumentCache::fileName(m_folder->path(), key));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    m_upstream->serve("/alerts/AK", {200, kAlerts});
    std::unique_ptr<DocumentCache> cache = makeCache();
    std::optional<CacheResult> result = getNow(*cache, spec(key));
    QVERIFY(result);
    if (loaded) {
        QCOMPARE(result->outcome, Outcome::Fresh);
        QCOMPARE(result->body, QByteArray("{}"));
        QCOMPARE(result->fetched, kStart);
        QCOMPARE(m_upstream->requests.size(), 0);
        return;
    }
    QCOMPARE(result->outcome, Outcome::Fetched);
    QCOMPARE(result->body, kAlerts);
    QCOMPARE(m_upstream->requests.size(), 1);
}

// A folder that cannot be made keeps the copies in memory and says so.
void TestDocumentCache::unwritableFolder()
{
    QFile plain(m_folder->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = plain.fileName() + QStringLiteral("/cache");
    QString error;
    const QString deep = m_folder->filePath(QStringLiteral("a/b/nimbrel-server"));
    QVERIFY2(DocumentCache::prepareFolder(deep, error), qPrintable(error));
    QVERIFY(QFileInfo(deep).isDir());
    QVERIFY(!DocumentCache::prepareFolder(folder, error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    m_upstream->serve("/alerts/ID", {200, kAlerts});
    CacheOptions options;
    options.folder = folder;
    options.clock = [this] { return m_now; };
    DocumentCache cache(m_client.get(), options);
    QStringList log;
    cache.setLog([&log](const QString &line) { log << line; });
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/ID")))->outcome, Outcome::Fetched);
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/ID")))->outcome, Outcome::Fresh);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains(u"cache file"), qPrintable(log.first()));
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
    cache->get(spec(QStringLiteral("alerts/FL")), gone.get(),
               [&goneCalled](const CacheResult &) { goneCalled = true; });
    cache->get(spec(QStringLiteral("alerts/FL")), &context,
               [&kept](const CacheResult &r) { kept = r; });
    gone.reset();
    QTRY_VERIFY(kept);
    QVERIFY(!goneCalled);
}

QTEST_GUILESS_MAIN(TestDocumentCache)
#include "tst_documentcache.moc"
