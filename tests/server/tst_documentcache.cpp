// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

// A cache file as the gateway writes it.
QByteArray cacheFile(const QString &key, const QDateTime &fetched, const QByteArray &body,
                     qint64 expiresMs = -1)
{
    return "nimbrel-server cache 1\nkey " + QUrl::toPercentEncoding(key) + "\nfetched " +
           QByteArray::number(fetched.toMSecsSinceEpoch()) + "\nexpires " +
           QByteArray::number(expiresMs) + "\nlast-modified \netag \nlength " +
           QByteArray::number(body.size()) + "\n\n" + body;
}

bool writeFile(const QString &name, const QByteArray &content, mode_t mode = 0600)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           (file.close(), ::chmod(QFile::encodeName(name).constData(), mode) == 0);
}

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat statOf(const QString &name)
{
    struct stat st {
    };
    ::lstat(QFile::encodeName(name).constData(), &st);
    return st;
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
    void warningsAreAskedAgain_data();
    void warningsAreAskedAgain();
    void copyFromTheFuture_data();
    void copyFromTheFuture();
    void coalescing();
    void waitIsLimited();
    void faults_data();
    void faults();
    void failureIsNotAskedAgainAtOnce();
    void restartKeepsFreshEntries();
    void junkFiles_data();
    void junkFiles();
    void unwritableFolder();
    void untrustedFiles_data();
    void untrustedFiles();
    void linkIsNotFollowedWhenWriting();
    void unsafeFolder_data();
    void unsafeFolder();
    void goneContext();
    void hungUpClientsLeaveNothing();
    void waitEndingIsNoFailure();
    void compactCopies();
    void budgets_data();
    void budgets();
    void failureDetails_data();
    void failureDetails();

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
    QTest::newRow("Expires later") << observations << QByteArray("Expires")
                                   << QByteArray("Tue, 22 Dec 2026 10:15:00 GMT") << qint64(900);
    QTest::newRow("Expires sooner") << observations << QByteArray("Expires")
                                    << QByteArray("Tue, 22 Dec 2026 10:00:30 GMT") << qint64(300);
    QTest::newRow("Expires junk") << observations << QByteArray("Expires") << QByteArray("soon")
                                  << qint64(300);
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
    QCOMPARE(cache->entry(s.key)->expires, kStart.addSecs(freshSeconds));
}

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
        QVERIFY(writeFile(DocumentCache::fileName(m_folder->path(), key),
                          cacheFile(key, kStart, kAlerts, kStart.addDays(1).toMSecsSinceEpoch())));
    } else {
        QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fetched);
    }
    m_now = kStart.addSecs(119);
    QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fresh);
    const qsizetype asked = m_upstream->requests.size();
    m_now = kStart.addSecs(121);
    std::optional<CacheResult> again = getNow(*cache, spec(key));
    QVERIFY(again);
    QCOMPARE(again->outcome, Outcome::Fetched);
    QCOMPARE(m_upstream->requests.size(), asked + 1);
}

void TestDocumentCache::copyFromTheFuture_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<bool>("upstreamAnswers");
    QTest::newRow("clock went back, upstream answers") << false << true;
    QTest::newRow("clock went back, upstream fails") << false << false;
    QTest::newRow("file from tomorrow, upstream answers") << true << true;
    QTest::newRow("file from tomorrow, upstream fails") << true << false;
}

// A copy whose fetch time lies after now cannot say how old it is: it is neither fresh nor a
// stale copy to fall back on, and it is dropped from memory and disk.
void TestDocumentCache::copyFromTheFuture()
{
    QFETCH(bool, fromFile);
    QFETCH(bool, upstreamAnswers);
    const QString key = QStringLiteral("alerts/NE");
    const QString file = DocumentCache::fileName(m_folder->path(), key);
    const QByteArray old = "{\"features\": [\"old\"]}";
    std::unique_ptr<DocumentCache> cache = makeCache();
    if (fromFile) {
        QVERIFY(writeFile(file, cacheFile(key, kStart.addDays(1), old)));
    } else {
        m_upstream->serve("/alerts/NE", {200, old});
        QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fetched);
        m_now = kStart.addSecs(-3600);
    }
    m_upstream->serve("/alerts/NE", upstreamAnswers ? TestUpstream::Response{200, kAlerts}
                                                    : TestUpstream::Response{500, "{}"});
    std::optional<CacheResult> result = getNow(*cache, spec(key));
    QVERIFY(result);
    if (upstreamAnswers) {
        QCOMPARE(result->outcome, Outcome::Fetched);
        QCOMPARE(result->body, kAlerts);
        QCOMPARE(makeCache()->entry(key)->fetched, m_now);
    } else {
        QCOMPARE(result->outcome, Outcome::Failed);
        QVERIFY(result->body.isEmpty());
        QVERIFY(!cache->entry(key));
        QVERIFY(!QFile::exists(file));
    }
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
    QVERIFY(writeFile(DocumentCache::fileName(m_folder->path(), key), content));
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
    QCOMPARE(statOf(deep).st_mode & 07777, mode_t(0700));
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

void TestDocumentCache::untrustedFiles_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("another user's") << QStringLiteral("owner");
    QTest::newRow("writable by others") << QStringLiteral("0666");
    QTest::newRow("writable by the group") << QStringLiteral("0620");
    QTest::newRow("a link to a good copy") << QStringLiteral("link");
}

// A copy kept for good that the gateway did not write, or that others could have changed, is
// neither served nor kept: the document is fetched and the file is replaced by one of its own.
void TestDocumentCache::untrustedFiles()
{
    QFETCH(QString, planted);
    const QString key = QStringLiteral("alerts/OR");
    const QString file = DocumentCache::fileName(m_folder->path(), key);
    const QByteArray allClear = cacheFile(key, kStart, "{\"planted\": true}");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("good.entry"));
    if (planted == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(writeFile(file, allClear));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    } else if (planted == u"link") {
        QVERIFY(writeFile(target, allClear));
        QVERIFY(QFile::link(target, file));
    } else {
        QVERIFY(writeFile(file, allClear, mode_t(planted.toUInt(nullptr, 8))));
    }
    m_upstream->serve("/alerts/OR", {200, kAlerts});
    std::unique_ptr<DocumentCache> cache = makeCache();
    std::optional<CacheResult> result = getNow(*cache, spec(key));
    QVERIFY(result);
    QCOMPARE(result->outcome, Outcome::Fetched);
    QCOMPARE(result->body, kAlerts);
    QCOMPARE(m_upstream->requests.size(), 1);
    const struct stat st = statOf(file);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(makeCache()->entry(key)->body, kAlerts);
    if (planted == u"link")
        QCOMPARE(readFile(target), allClear);
}

// A link put in place of a copy that is held is replaced when the copy is next written; the file
// it names stays as it was.
void TestDocumentCache::linkIsNotFollowedWhenWriting()
{
    const QString key = QStringLiteral("hourly/ND");
    const QString file = DocumentCache::fileName(m_folder->path(), key);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("passwd"));
    const QByteArray precious = "root:x:0:0:root:/root:/bin/bash\n";
    QVERIFY(writeFile(target, precious, 0644));
    m_upstream->serve("/hourly/ND", {200, "{\"v\": 1}"});
    std::unique_ptr<DocumentCache> cache = makeCache();
    const FetchSpec s = spec(key, DocumentKind::Observations);
    QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(target, file));

    m_upstream->serve("/hourly/ND", {200, "{\"v\": 2}"});
    m_now = kStart.addSecs(3600);
    QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
    QCOMPARE(readFile(target), precious);
    QVERIFY(S_ISREG(statOf(file).st_mode));
    QCOMPARE(makeCache()->entry(key)->body, QByteArray("{\"v\": 2}"));
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestDocumentCache::unsafeFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("writable by all") << QStringLiteral("0777");
    QTest::newRow("writable by the group") << QStringLiteral("0770");
    QTest::newRow("another user's") << QStringLiteral("owner");
}

// A folder that others can write is not used at all, neither read nor written, and this is said
// once; the cache goes on in memory.
void TestDocumentCache::unsafeFolder()
{
    QFETCH(QString, how);
    const QString folder = m_folder->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    const QByteArray native = QFile::encodeName(folder);
    if (how == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(native.constData(), 0755), 0);
    } else {
        QCOMPARE(::chmod(native.constData(), mode_t(how.toUInt(nullptr, 8))), 0);
    }
    const QString key = QStringLiteral("alerts/SD");
    const QString file = DocumentCache::fileName(folder, key);
    const QByteArray planted = cacheFile(key, kStart, "{\"planted\": true}");
    QVERIFY(writeFile(file, planted));

    QString error;
    QVERIFY(!DocumentCache::prepareFolder(folder, error));
    QVERIFY2(error.contains(folder), qPrintable(error));

    m_upstream->serve("/alerts/SD", {200, kAlerts});
    m_upstream->serve("/alerts/MN", {200, kAlerts});
    CacheOptions options;
    options.folder = folder;
    options.clock = [this] { return m_now; };
    DocumentCache cache(m_client.get(), options);
    QStringList log;
    cache.setLog([&log](const QString &line) { log << line; });
    QCOMPARE(getNow(cache, spec(key))->outcome, Outcome::Fetched);
    QCOMPARE(getNow(cache, spec(key))->outcome, Outcome::Fresh);
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/MN")))->outcome, Outcome::Fetched);
    QCOMPARE(readFile(file), planted);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains(folder) && log.first().contains(u"memory"),
             qPrintable(log.first()));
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
    std::vector<std::unique_ptr<QObject>> clients;
    int called = 0;
    for (int i = 0; i < 30000; ++i) {
        clients.push_back(std::make_unique<QObject>());
        cache->get(s, clients.back().get(), [&called](const CacheResult &) { ++called; });
    }
    QObject staying;
    std::optional<CacheResult> kept;
    cache->get(s, &staying, [&kept](const CacheResult &r) { kept = r; });
    QCOMPARE(cache->waitersHeld(), 30001);
    clients.clear();
    QCOMPARE(cache->waitersHeld(), 1);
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
    TestUpstream::Response slow{200, kAlerts};
    slow.delayMs = 400;
    m_upstream->serve("/alerts/VT", slow);
    CacheOptions options;
    options.folder = m_folder->path();
    options.clock = [this] { return m_now; };
    options.waitMs = 100;
    DocumentCache cache(m_client.get(), options);
    const FetchSpec s = spec(QStringLiteral("alerts/VT"));
    std::optional<CacheResult> first;
    cache.get(s, nullptr, [&first](const CacheResult &r) { first = r; });
    QTRY_VERIFY(first);
    QCOMPARE(first->outcome, Outcome::Failed);
    std::optional<CacheResult> joined;
    cache.fetch(s, [&joined](const CacheResult &r) { joined = r; });
    QVERIFY(!joined);
    QTRY_VERIFY_WITH_TIMEOUT(joined, 10000);
    QCOMPARE(joined->outcome, Outcome::Fetched);

    m_upstream->serve("/alerts/VT", {200, kAlerts});
    m_now = kStart.addSecs(600);
    QCOMPARE(getNow(cache, s)->outcome, Outcome::Fetched);
    QCOMPARE(m_upstream->requests.size(), 2);
}

// What a page needs is kept, not the raw reply: the compacted body is what is checked, served,
// kept in memory and written.
void TestDocumentCache::compactCopies()
{
    const QByteArray raw = "{\"kept\": 1, \"bulk\": \"" + QByteArray(100000, 'x') + "\"}";
    m_upstream->serve("/hourly/WY", {200, raw});
    std::unique_ptr<DocumentCache> cache = makeCache();
    FetchSpec s = spec(QStringLiteral("hourly/WY"), DocumentKind::Observations);
    s.compact = [](const QByteArray &body) {
        QJsonObject o = QJsonDocument::fromJson(body).object();
        o.remove(QStringLiteral("bulk"));
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    QList<qsizetype> checked;
    s.usable = [&checked](const QByteArray &body) {
        checked << body.size();
        return isJsonObject(body) && !body.contains("bulk");
    };
    const QByteArray compacted = "{\"kept\":1}";
    std::optional<CacheResult> result = getNow(*cache, s);
    QVERIFY(result);
    QCOMPARE(result->outcome, Outcome::Fetched);
    QCOMPARE(result->body, compacted);
    QCOMPARE(checked, QList<qsizetype>{compacted.size()});
    QCOMPARE(cache->entry(s.key)->body, compacted);
    QCOMPARE(makeCache()->entry(s.key)->body, compacted);
    QVERIFY(cache->memoryBytes() < 1000);
    QVERIFY(QFileInfo(DocumentCache::fileName(m_folder->path(), s.key)).size() < 1000);
}

void TestDocumentCache::budgets_data()
{
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("memory") << false;
    QTest::newRow("memory and disk") << true;
}

// Beyond the budgets the least recently used copies go first, from memory and from disk; the
// copy of warnings stays, though it is the oldest.
void TestDocumentCache::budgets()
{
    QFETCH(bool, onDisk);
    constexpr qint64 kBody = 1000;
    constexpr int kKeys = 30;
    constexpr qint64 kMemory = 5 * kBody;
    constexpr qint64 kDisk = 10 * kBody;
    const auto body = [](int i) {
        return "{\"n\": " + QByteArray::number(i) + ", \"pad\": \"" + QByteArray(kBody, 'p') +
               "\"}";
    };
    const QString warnings = QStringLiteral("alerts/ME");
    m_upstream->serve("/alerts/ME", {200, body(-1)});
    for (int i = 0; i < kKeys; ++i)
        m_upstream->serve("/hourly/" + QByteArray::number(i), {200, body(i)});
    CacheOptions options;
    options.folder = onDisk ? m_folder->path() : QString();
    options.clock = [this] { return m_now; };
    options.memoryBudget = kMemory;
    options.diskBudget = kDisk;
    DocumentCache cache(m_client.get(), options);
    const auto hourly = [this](int i) {
        return spec(QStringLiteral("hourly/%1").arg(i), DocumentKind::Observations);
    };
    QCOMPARE(getNow(cache, spec(warnings))->outcome, Outcome::Fetched);
    for (int i = 0; i < kKeys; ++i) {
        QCOMPARE(getNow(cache, hourly(i))->outcome, Outcome::Fetched);
        // The first is asked for all the while: it is never the least recently used.
        QCOMPARE(getNow(cache, hourly(0))->body, body(0));
        QVERIFY2(cache.memoryBytes() <= kMemory, qPrintable(QString::number(cache.memoryBytes())));
        QVERIFY2(cache.diskBytes() <= kDisk, qPrintable(QString::number(cache.diskBytes())));
    }
    qint64 files = 0;
    for (const QFileInfo &info : QDir(m_folder->path()).entryInfoList(QDir::Files | QDir::Hidden))
        files += info.size();
    QCOMPARE(files, cache.diskBytes());
    QCOMPARE(m_upstream->requests.size(), kKeys + 1);

    QVERIFY(cache.entry(hourly(0).key));
    QVERIFY(cache.entry(hourly(kKeys - 1).key));
    QCOMPARE(cache.entry(warnings)->body, body(-1));
    // Long gone from memory; read back from disk while the disk still holds it.
    QCOMPARE(bool(cache.entry(hourly(kKeys - 5).key)), onDisk);
    QVERIFY(!cache.entry(hourly(1).key));
    if (onDisk) {
        QVERIFY(QFile::exists(DocumentCache::fileName(m_folder->path(), warnings)));
        QVERIFY(!QFile::exists(DocumentCache::fileName(m_folder->path(), hourly(1).key)));
    }
}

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
    const QByteArray path = "/gridpoints/BOX/71,90/forecast";
    const FetchSpec s = spec(QString::fromLatin1(path.mid(1)), DocumentKind::Forecast);
    std::unique_ptr<DocumentCache> cache = makeCache();
    if (withCopy) {
        m_upstream->serve(path, {200, kAlerts});
        QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
        m_now = kStart.addSecs(3600);
    }
    m_upstream->serve(path, {status, body, {{"Content-Type", "application/problem+json"}}});
    std::optional<CacheResult> fetched = getNow(*cache, s);
    QVERIFY(fetched);
    m_now = m_now.addSecs(10);
    std::optional<CacheResult> atOnce;
    cache->get(s, nullptr, [&atOnce](const CacheResult &r) { atOnce = r; });
    QVERIFY(atOnce);
    QCOMPARE(m_upstream->requests.size(), withCopy ? 2 : 1);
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

QTEST_GUILESS_MAIN(TestDocumentCache)
#include "tst_documentcache.moc"
