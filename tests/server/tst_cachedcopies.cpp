// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include "documentcachefixture.h"

using namespace cachetest;

// Runs a DocumentCache against a real temporary folder and a scripted upstream, to check what it
// keeps on disk and in memory, what it refuses to load and what it drops first. The tests share
// the fixture's folder, client, upstream and clock value m_now, which they move by hand to age
// copies. Most of them end a cache or build a second one on the same folder, so that an answer can
// only have come from the files. The outcome of a get and the number of requests the upstream has
// seen tell a kept copy from a fetched one.
class TestCachedCopies : public QObject, private DocumentCacheFixture
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, and
    // cleanup() also after a failed check, so no row builds on the one before.
    void init() { setUp(); }
    void cleanup() { tearDown(); }
    void restartKeepsFreshEntries();
    void junkFiles_data();
    void junkFiles();
    void unwritableFolder();
    void untrustedFiles_data();
    void untrustedFiles();
    void linkIsNotFollowedWhenWriting();
    void unsafeFolder_data();
    void unsafeFolder();
    void copyFromTheFuture_data();
    void copyFromTheFuture();
    void compactCopies();
    void budgets_data();
    void budgets();
    void budgetAfterRestart();
};

// A new cache on the same folder serves what is still fresh without asking, and asks
// conditionally for what is not.
void TestCachedCopies::restartKeepsFreshEntries()
{
    // Only this document has a validator. The point below is served without an ETag, so the two
    // differ in what a later request could carry.
    m_upstream->serve("/hourly/MA", {200, "{\"metar\": 1}", {{"ETag", "W/\"m1\""}}});
    m_upstream->serve("/points/39.7392,-104.9903",
                      {200, "{\"properties\": {\"forecast\": \"x\"}}"});
    const FetchSpec hourly = spec(QStringLiteral("hourly/MA"), DocumentKind::Observations);
    const FetchSpec point = spec(QStringLiteral("points/39.7392,-104.9903"), DocumentKind::Point);
    {
        // The scope ends this cache before the next one starts, so the later answers must come
        // from the two files.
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
        // The fetch time is still kStart although the clock is a minute on: loading a file must
        // not make the copy look newer than it is.
        QCOMPARE(again->fetched, kStart);
        QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fresh);
    }
    QCOMPARE(m_upstream->requests.size(), 2);

    // After 29 days the point is still fresh but the observations are not, so one clock value
    // covers both paths.
    m_now = kStart.addDays(29);
    // A 304 carries no body, so the body checked below can only be the one from the first run,
    // read back from disk.
    m_upstream->serve("/hourly/MA", TestUpstream::Response{304});
    std::unique_ptr<DocumentCache> cache = makeCache();
    QCOMPARE(getNow(*cache, point)->outcome, Outcome::Fresh);
    std::optional<CacheResult> confirmed = getNow(*cache, hourly);
    QVERIFY(confirmed);
    // A confirmed copy counts as Fetched, not Fresh, because the upstream was asked.
    QCOMPARE(confirmed->outcome, Outcome::Fetched);
    QCOMPARE(confirmed->body, QByteArray("{\"metar\": 1}"));
    // Two requests from the first run plus the one conditional request; the point added none.
    QCOMPARE(m_upstream->requests.size(), 3);
    QCOMPARE(m_upstream->requests.last().headers.value("if-none-match"), QByteArray("W/\"m1\""));
    // Yet another cache reads the file, which shows that the 304 also moved the fetch time on disk
    // and not just in memory.
    QCOMPARE(makeCache()->entry(hourly.key)->fetched, m_now);
}

// Each row is a whole cache file with one thing wrong, except the first, which is sound, and the
// empty and binary ones, which have no head at all. One defect per row shows which check turned
// the file away.
void TestCachedCopies::junkFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("loaded");
    // The slash of the key alerts/AK is written as %2F in the head.
    const QByteArray key = "key alerts%2FAK\n";
    // This stops before the length line, so that each row can add its own length, blank line and
    // body. The fetched value has to be the same moment as kStart, since the sound row is compared
    // with it.
    const QByteArray good = "nimbrel-server cache 1\n" + key +
                            "fetched 1797933600000\nexpires -1\nlast-modified \netag \n";
    QTest::newRow("whole") << good + "length 2\n\n{}" << true;
    QTest::newRow("empty") << QByteArray() << false;
    // replace() changes the array in place, so it works on a copy and leaves the head intact for
    // the other rows.
    QTest::newRow("other magic") << QByteArray(good).replace("nimbrel-server", "another") +
                                        "length 2\n\n{}"
                                 << false;
    // The blank line between head and body is left out, so the body runs on as if it were another
    // head line.
    QTest::newRow("no end of head") << good + "length 2\n{}" << false;
    // The length must match the body exactly: 20 promises more than the two bytes of {}, as in a
    // file cut short, and 1 in the next row leaves a byte over.
    QTest::newRow("length too long") << good + "length 20\n\n{}" << false;
    QTest::newRow("length too short") << good + "length 1\n\n{}" << false;
    QTest::newRow("negative length") << good + "length -2\n\n{}" << false;
    QTest::newRow("length not a number") << good + "length two\n\n{}" << false;
    // The file lies under the name for alerts/AK but its head names alerts%2FHI. The file name
    // alone is not enough for a copy to be served.
    QTest::newRow("another key") << QByteArray(good).replace("AK", "HI") + "length 2\n\n{}"
                                 << false;
    QTest::newRow("fetched not a number")
        << QByteArray(good).replace("1797933600000", "yesterday") + "length 2\n\n{}" << false;
    // The size is given because the data starts with a zero byte, at which the constructor without
    // a size would stop and yield an empty array.
    QTest::newRow("binary") << QByteArray("\x00\xff\n\n\x01", 5) << false;
    QTest::newRow("huge head") << QByteArray(100000, 'h') + "\n\n{}" << false;
    // Head and length are right, as <bad> has five bytes, so it is the body alone that gets this
    // file refused.
    QTest::newRow("not usable") << good + "length 5\n\n<bad>" << false;
}

// Cache files that are damaged or not ours are passed over: the document is fetched.
// A whole one is served as it is.
void TestCachedCopies::junkFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, loaded);
    const QString key = QStringLiteral("alerts/AK");
    // The file is planted under the name the cache itself works out for the key, before the cache
    // exists.
    QVERIFY(writeFile(DocumentCache::fileName(m_folder->path(), key), content));
    // The upstream has an answer ready for the sound row too, so a needless fetch there would show
    // up as a wrong outcome and a request too many.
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
void TestCachedCopies::unwritableFolder()
{
    // A plain file stands where a parent folder would be needed. Making a folder below it fails
    // even for root, which missing write permission would not ensure.
    QFile plain(m_folder->filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = plain.fileName() + QStringLiteral("/cache");
    QString error;
    const QString deep = m_folder->filePath(QStringLiteral("a/b/nimbrel-server"));
    QVERIFY2(DocumentCache::prepareFolder(deep, error), qPrintable(error));
    QVERIFY(QFileInfo(deep).isDir());
    // The mask keeps the permission, set-id and sticky bits and drops the file type. Parents that
    // are missing are made along the way, and the last folder is open to its owner only.
    QCOMPARE(statOf(deep).st_mode & 07777, mode_t(0700));
    QVERIFY(!DocumentCache::prepareFolder(folder, error));
    QVERIFY2(error.contains(folder), qPrintable(error));
    m_upstream->serve("/alerts/ID", {200, kAlerts});
    CacheOptions options;
    options.folder = folder;
    // The clock reads m_now at each call, so a test can move time while the cache is alive.
    options.clock = [this] { return m_now; };
    DocumentCache cache(m_client.get(), options);
    QStringList log;
    cache.setLog([&log](const QString &line) { log << line; });
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/ID")))->outcome, Outcome::Fetched);
    // With no folder to read from, Fresh here means that the copy was held in memory.
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/ID")))->outcome, Outcome::Fresh);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains(u"cache file"), qPrintable(log.first()));
}

// The column holds either a word for how the file is planted or an octal mode, which the test
// parses in base 8.
void TestCachedCopies::untrustedFiles_data()
{
    QTest::addColumn<QString>("planted");
    QTest::newRow("another user's") << QStringLiteral("owner");
    QTest::newRow("writable by others") << QStringLiteral("0666");
    QTest::newRow("writable by the group") << QStringLiteral("0620");
    QTest::newRow("a link to a good copy") << QStringLiteral("link");
}

// A copy kept for good that the gateway did not write, or that others could have changed, is
// neither served nor kept: the document is fetched and the file is replaced by one of its own.
void TestCachedCopies::untrustedFiles()
{
    QFETCH(QString, planted);
    const QString key = QStringLiteral("alerts/OR");
    const QString file = DocumentCache::fileName(m_folder->path(), key);
    // The planted copy is well formed and dated kStart, which is also the current time, so it
    // would be served as fresh if owner, mode and file type did not matter.
    const QByteArray allClear = cacheFile(key, kStart, "{\"planted\": true}");
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("good.entry"));
    if (planted == u"owner") {
        // Only root may give a file away. For other users this row is skipped and the rest still
        // run.
        if (::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QVERIFY(writeFile(file, allClear));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    } else if (planted == u"link") {
        QVERIFY(writeFile(target, allClear));
        // The target belongs to the user running the test and is a good copy, so the link itself
        // is the only reason to refuse it.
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
    // A new cache finds the fetched body under this name. In the link row the target must still
    // hold the planted bytes, so the link was replaced and not written through.
    QCOMPARE(makeCache()->entry(key)->body, kAlerts);
    if (planted == u"link")
        QCOMPARE(readFile(target), allClear);
}

// A link put in place of a copy that is held is replaced when the copy is next written; the file
// it names stays as it was.
void TestCachedCopies::linkIsNotFollowedWhenWriting()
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
    // This first fetch puts the copy in memory and on disk. The file is then swapped for a link
    // behind the back of the running cache.
    QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
    // The name has to be free first, as QFile::link() does not overwrite a file that is there.
    QVERIFY(QFile::remove(file));
    QVERIFY(QFile::link(target, file));

    m_upstream->serve("/hourly/ND", {200, "{\"v\": 2}"});
    // An hour is enough for the observations to go stale, which forces a fetch and with it a
    // second write to the same name.
    m_now = kStart.addSecs(3600);
    QCOMPARE(getNow(*cache, s)->outcome, Outcome::Fetched);
    QCOMPARE(readFile(target), precious);
    QVERIFY(S_ISREG(statOf(file).st_mode));
    QCOMPARE(makeCache()->entry(key)->body, QByteArray("{\"v\": 2}"));
    // One entry means that the write left no temporary file beside the copy.
    QCOMPARE(QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// The column works as in untrustedFiles_data(): an octal mode, or the word owner.
void TestCachedCopies::unsafeFolder_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("writable by all") << QStringLiteral("0777");
    QTest::newRow("writable by the group") << QStringLiteral("0770");
    QTest::newRow("another user's") << QStringLiteral("owner");
}

// A folder that others can write is not used at all, neither read nor written, and this is said
// once; the cache goes on in memory.
void TestCachedCopies::unsafeFolder()
{
    QFETCH(QString, how);
    const QString folder = m_folder->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    const QByteArray native = QFile::encodeName(folder);
    if (how == u"owner") {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(native.constData(), 65534, 65534), 0);
        // With 0755 only the owner can write, so in this row the foreign owner is the one thing
        // wrong with the folder.
        QCOMPARE(::chmod(native.constData(), 0755), 0);
    } else {
        // The mode is set with chmod because the one mkdir gives is cut down by the umask, which
        // could take away the very write bits under test.
        QCOMPARE(::chmod(native.constData(), mode_t(how.toUInt(nullptr, 8))), 0);
    }
    const QString key = QStringLiteral("alerts/SD");
    const QString file = DocumentCache::fileName(folder, key);
    // The copy would be fresh if it were read, so the Fetched outcome below shows that the folder
    // was left alone.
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
    // A second key gives the cache another reason to use the folder. The log must still hold one
    // line, and the folder must still hold just the planted file.
    QCOMPARE(getNow(cache, spec(QStringLiteral("alerts/MN")))->outcome, Outcome::Fetched);
    QCOMPARE(readFile(file), planted);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().contains(folder) && log.first().contains(u"memory"),
             qPrintable(log.first()));
}

// Two ways to get a copy dated after now, each with an upstream that answers and one that fails.
// The failing one shows whether the copy is used as a fallback.
void TestCachedCopies::copyFromTheFuture_data()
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
void TestCachedCopies::copyFromTheFuture()
{
    QFETCH(bool, fromFile);
    QFETCH(bool, upstreamAnswers);
    const QString key = QStringLiteral("alerts/NE");
    const QString file = DocumentCache::fileName(m_folder->path(), key);
    const QByteArray old = "{\"features\": [\"old\"]}";
    std::unique_ptr<DocumentCache> cache = makeCache();
    if (fromFile) {
        // The cache was made before this file was written and holds nothing for the key, so it has
        // to meet the copy on disk.
        QVERIFY(writeFile(file, cacheFile(key, kStart.addDays(1), old)));
    } else {
        m_upstream->serve("/alerts/NE", {200, old});
        QCOMPARE(getNow(*cache, spec(key))->outcome, Outcome::Fetched);
        // The copy was fetched at kStart, so with the clock an hour back it lies 3600 seconds in
        // the future.
        m_now = kStart.addSecs(-3600);
    }
    m_upstream->serve("/alerts/NE", upstreamAnswers ? TestUpstream::Response{200, kAlerts}
                                                    : TestUpstream::Response{500, "{}"});
    std::optional<CacheResult> result = getNow(*cache, spec(key));
    QVERIFY(result);
    if (upstreamAnswers) {
        QCOMPARE(result->outcome, Outcome::Fetched);
        QCOMPARE(result->body, kAlerts);
        // The new copy is dated by the present clock, an hour before kStart if the clock went
        // back, and has replaced the later-dated one on disk.
        QCOMPARE(makeCache()->entry(key)->fetched, m_now);
    } else {
        // An upstream error may not bring the old body back: the result is Failed with nothing in
        // it, and the copy is gone from memory and folder alike.
        QCOMPARE(result->outcome, Outcome::Failed);
        QVERIFY(result->body.isEmpty());
        QVERIFY(!cache->entry(key));
        QVERIFY(!QFile::exists(file));
    }
}

// What a page needs is kept, not the raw reply: the compacted body is what is checked, served,
// kept in memory and written.
void TestCachedCopies::compactCopies()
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
    // This check turns down any body that still has the bulk in it, and notes the size of each
    // body it is given. It would therefore refuse the raw reply.
    s.usable = [&checked](const QByteArray &body) {
        checked << body.size();
        return isJsonObject(body) && !body.contains("bulk");
    };
    const QByteArray compacted = "{\"kept\":1}";
    std::optional<CacheResult> result = getNow(*cache, s);
    QVERIFY(result);
    QCOMPARE(result->outcome, Outcome::Fetched);
    QCOMPARE(result->body, compacted);
    // One entry of ten bytes, the length of {"kept":1}, shows that the check ran once and after
    // compaction.
    QCOMPARE(checked, QList<qsizetype>{compacted.size()});
    QCOMPARE(cache->entry(s.key)->body, compacted);
    QCOMPARE(makeCache()->entry(s.key)->body, compacted);
    // The limit leaves room for what is stored beside the ten bytes of body, yet is far below the
    // 100000 bytes of padding.
    QVERIFY(cache->memoryBytes() < 1000);
    QVERIFY(QFileInfo(DocumentCache::fileName(m_folder->path(), s.key)).size() < 1000);
}

void TestCachedCopies::budgets_data()
{
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("memory") << false;
    QTest::newRow("memory and disk") << true;
}

// Beyond the budgets the least recently used copies go first, from memory and from disk; the
// copy of warnings stays, though it is the oldest.
void TestCachedCopies::budgets()
{
    QFETCH(bool, onDisk);
    // This is the padding alone. body(0) comes to 1019 bytes with its wrapping, so ten such files,
    // at 10190 bytes or more, cannot fit the disk budget of 10000, and the 31 documents far exceed
    // both budgets.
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
    // The clock stands still throughout this test, so the order of use cannot be told from its
    // readings.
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
        // Both limits are checked after every round, so going over for a while and trimming later
        // would fail too.
        QVERIFY2(cache.memoryBytes() <= kMemory, qPrintable(QString::number(cache.memoryBytes())));
        QVERIFY2(cache.diskBytes() <= kDisk, qPrintable(QString::number(cache.diskBytes())));
    }
    // The cache's own count is compared with the real file sizes. Hidden files are included, so a
    // temporary file left behind would upset the sum.
    qint64 files = 0;
    for (const QFileInfo &info : QDir(m_folder->path()).entryInfoList(QDir::Files | QDir::Hidden))
        files += info.size();
    QCOMPARE(files, cache.diskBytes());
    // One request for each hourly key and one for the warnings: asking for key 0 in every round
    // never led to a second fetch.
    QCOMPARE(m_upstream->requests.size(), kKeys + 1);

    QVERIFY(cache.entry(hourly(0).key));
    QVERIFY(cache.entry(hourly(kKeys - 1).key));
    QCOMPARE(cache.entry(warnings)->body, body(-1));
    // Long gone from memory; read back from disk while the disk still holds it.
    QCOMPARE(bool(cache.entry(hourly(kKeys - 5).key)), onDisk);
    // Key 1 was used once, early on, and is gone from both places, while key 0 is older but was
    // asked for in each round.
    QVERIFY(!cache.entry(hourly(1).key));
    if (onDisk) {
        QVERIFY(QFile::exists(DocumentCache::fileName(m_folder->path(), warnings)));
        QVERIFY(!QFile::exists(DocumentCache::fileName(m_folder->path(), hourly(1).key)));
    }
}

// The files of an earlier run count towards the budget, and its copy of warnings is kept too.
void TestCachedCopies::budgetAfterRestart()
{
    const QByteArray body = "{\"pad\": \"" + QByteArray(1000, 'p') + "\"}";
    const QString warnings = QStringLiteral("alerts/NH");
    m_upstream->serve("/alerts/NH", {200, body});
    // Six documents are on offer but the first run fetches only 0 to 4. Key 5 is left for the
    // second cache.
    for (int i = 0; i < 6; ++i)
        m_upstream->serve("/hourly/" + QByteArray::number(i), {200, body});
    const auto hourly = [this](int i) {
        return spec(QStringLiteral("hourly/%1").arg(i), DocumentKind::Observations);
    };
    {
        std::unique_ptr<DocumentCache> cache = makeCache();
        QCOMPARE(getNow(*cache, spec(warnings))->outcome, Outcome::Fetched);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(getNow(*cache, hourly(i))->outcome, Outcome::Fetched);
    }
    CacheOptions options;
    options.folder = m_folder->path();
    options.clock = [this] { return m_now; };
    // Each body is 1011 bytes, so three files would take at least 3033 and at most two fit. Those
    // must be the warnings and the newest copy.
    options.diskBudget = 3000;
    DocumentCache cache(m_client.get(), options);
    // A single fetch is enough: once it is done, the files this cache did not write itself have
    // been counted and the surplus removed.
    QCOMPARE(getNow(cache, hourly(5))->outcome, Outcome::Fetched);
    QVERIFY2(cache.diskBytes() <= options.diskBudget,
             qPrintable(QString::number(cache.diskBytes())));
    QVERIFY(QFile::exists(DocumentCache::fileName(m_folder->path(), warnings)));
    QVERIFY(QFile::exists(DocumentCache::fileName(m_folder->path(), hourly(5).key)));
    for (int i = 0; i < 5; ++i)
        QVERIFY(!QFile::exists(DocumentCache::fileName(m_folder->path(), hourly(i).key)));
}

// The tests need an event loop but no display, so this main() sets up a QCoreApplication. The moc
// include after it is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestCachedCopies)
#include "tst_cachedcopies.moc"
