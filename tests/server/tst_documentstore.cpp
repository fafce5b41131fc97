// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "filebytes.h"
#include "samples/documentstore.h"
#include "samples/productimages.h"
#include "serving/requestline.h"

namespace {

// Writes bytes to path, making its folders first.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // mkpath also succeeds when the folder is already there, so several files can go into one
    // folder. If it fails, nothing is written and the caller gets false.
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFileBytes(path, bytes);
}

}  // namespace

// Checks which file a document store gives for a request path, and that no path leads out of its
// root. initTestCase builds one folder tree with files, links and a fifo, and the tests after it
// share that tree. The path rules are tried directly on fileUnderRoot, then through find with
// paths taken from request lines, and again with a root that is itself a link. A store made
// without a root is checked last, for the pages it generates.
class TestDocumentStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void underRoot_data();
    void underRoot();
    void escapesFromTheRequestLine();
    void rootGivenThroughALink();
    void generatedPages();

private:
    // Removes the whole tree when the test object is destroyed.
    QTemporaryDir m_tmp;
    // A folder inside m_tmp rather than m_tmp itself, so that there is room beside it for files
    // that lie outside the root.
    QString m_root;
};

void TestDocumentStore::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_root = m_tmp.path() + QStringLiteral("/root");
    const QString outside = m_tmp.path() + QStringLiteral("/outside");
    QVERIFY(writeFile(m_root + QStringLiteral("/a.html"), "<P>a"));
    QVERIFY(writeFile(m_root + QStringLiteral("/iwin/MA/hourly.html"), "captured"));
    QVERIFY(writeFile(m_root + QStringLiteral("/sub/index.html"), "index"));
    QVERIFY(writeFile(m_root + QStringLiteral("/rootsecret.txt"), "x"));
    QVERIFY(writeFile(outside + QStringLiteral("/secret.txt"), "secret"));
    // link(target, name): the second argument is the link that is made. This one is a folder
    // inside the root that leads outside it, and the next is a single file that does the same.
    QVERIFY(QFile::link(outside, m_root + QStringLiteral("/out")));
    QVERIFY(
        QFile::link(outside + QStringLiteral("/secret.txt"), m_root + QStringLiteral("/s.txt")));
    QVERIFY(QFile::link(m_root + QStringLiteral("/a.html"), m_root + QStringLiteral("/in.html")));
    // A relative target is resolved from the folder the link is in, so up leads to m_tmp, the
    // parent of the root.
    QVERIFY(QFile::link(QStringLiteral(".."), m_root + QStringLiteral("/up")));
    // A fifo is no regular file, and opening one to read can block until somebody writes to it, so
    // it must be refused.
    QCOMPARE(::mkfifo(QFile::encodeName(m_root + QStringLiteral("/fifo")).constData(), 0600), 0);
}

void TestDocumentStore::underRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");  // relative to the root, empty for a refusal

    QTest::newRow("file") << "/a.html"
                          << "a.html";
    QTest::newRow("nested") << "/iwin/MA/hourly.html"
                            << "iwin/MA/hourly.html";
    QTest::newRow("folder gives its index") << "/sub"
                                            << "sub/index.html";
    QTest::newRow("folder with slash") << "/sub/"
                                       << "sub/index.html";
    QTest::newRow("doubled slashes stay inside") << "//a.html"
                                                 << "a.html";
    QTest::newRow("link inside the root") << "/in.html"
                                          << "a.html";
    QTest::newRow("dot dot") << "/../outside/secret.txt" << QString();
    // Refused although it would end at a file inside the root: a path with a dot dot part is
    // turned down whatever it leads to.
    QTest::newRow("dot dot that comes back") << "/sub/../a.html" << QString();
    QTest::newRow("dot") << "/./a.html" << QString();
    QTest::newRow("folder link out") << "/out/secret.txt" << QString();
    QTest::newRow("file link out") << "/s.txt" << QString();
    QTest::newRow("link to the parent") << "/up/outside/secret.txt" << QString();
    // The path is looked up below the root, where there is no etc folder, so the system's own file
    // is not reached.
    QTest::newRow("absolute path") << "/etc/passwd" << QString();
    QTest::newRow("doubled slash absolute") << "//etc/passwd" << QString();
    QTest::newRow("not absolute") << "a.html" << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("fifo") << "/fifo" << QString();
    QTest::newRow("missing") << "/missing.html" << QString();
    QTest::newRow("root folder without index") << "/" << QString();
    // The system's file functions end a name at the NUL and would open a.html, so the path has to
    // be refused before it gets to them.
    QTest::newRow("nul") << QStringLiteral("/a.html") + QChar(0) << QString();
}

void TestDocumentStore::underRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    // The canonical form has all links resolved. It is needed here because the temporary folder
    // may itself be reached through a link; an empty file stays an empty string, the sign of a
    // refusal.
    const QString expected =
        file.isEmpty() ? QString() : QFileInfo(m_root + u'/' + file).canonicalFilePath();
    QCOMPARE(DocumentStore::fileUnderRoot(m_root, path), expected);
}

void TestDocumentStore::escapesFromTheRequestLine()
{
    DocumentStore store(m_root);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // %2e is an escaped dot. The paths go through requestPath first, as those of a real request
    // would, so a dot dot that appears through unescaping is tested too.
    QVERIFY(!store.find(requestPath("/%2e%2e/outside/secret.txt"), now));
    QVERIFY(!store.find(requestPath("/sub/%2E%2E/%2E%2E/outside/secret.txt"), now));
    QVERIFY(!store.find(requestPath("http://host/../outside/secret.txt"), now));
    // The query must be gone from the path by the time of the lookup, as there is no file called
    // hourly.html?x.
    const std::optional<Document> doc = store.find(requestPath("/iwin/MA/hourly.html?x"), now);
    QVERIFY(doc);
    QVERIFY(doc->file);
    // The length of the word captured, which initTestCase wrote to this file.
    QCOMPARE(doc->fileSize, 8);
    QCOMPARE(doc->file->readAll(), QByteArray("captured"));
    QVERIFY(doc->contentType.startsWith("text/html"));
    // The generated pages are not served from a root.
    QVERIFY(!store.find(QStringLiteral("/iwin/CO/allwarnings.html"), now));
}

void TestDocumentStore::rootGivenThroughALink()
{
    const QString link = m_tmp.path() + QStringLiteral("/rootlink");
    QVERIFY(QFile::link(m_root, link));
    // The answer is the real path and not one through the link. If the root were compared without
    // resolving it, every file below it would seem to lie outside.
    QCOMPARE(DocumentStore::fileUnderRoot(link, QStringLiteral("/a.html")),
             QFileInfo(m_root + QStringLiteral("/a.html")).canonicalFilePath());
    QVERIFY(DocumentStore::fileUnderRoot(link, QStringLiteral("/out/secret.txt")).isEmpty());
    DocumentStore store(link);
    const std::optional<Document> doc =
        store.find(QStringLiteral("/a.html"), QDateTime::currentDateTimeUtc());
    QVERIFY(doc);
    QVERIFY(doc->file);
    QCOMPARE(doc->file->readAll(), QByteArray("<P>a"));
}

void TestDocumentStore::generatedPages()
{
    DocumentStore store;
    // A fixed time, so that the pages do not depend on the day the test is run.
    const QDateTime when(QDate(2024, 1, 16), QTime(9, 0), Qt::UTC);
    const QStringList paths = DocumentStore::generatedPaths();
    // 160 paths in all. A page added to or taken from the generated ones has to be counted here as
    // well.
    QCOMPARE(paths.size(), 44 + 47 + 49 + 20);
    for (const QString &path : paths) {
        // Drawing text needs a QGuiApplication, which the main at the end of this file does not
        // make.
        if (productImagePaths().contains(path))
            continue;  // drawn with fonts; see the image test
        const std::optional<Document> doc = store.find(path, when);
        QVERIFY2(doc && !doc->body.isEmpty(), qPrintable(path));
        QVERIFY(doc->contentType.startsWith("text/html"));
    }
    QVERIFY(store.find(QStringLiteral("/iwin/RI/allwarnings.html"), when));
    // Not every state has every page: Rhode Island has its warnings but no hourly page. The lines
    // below add that state codes are matched in capitals and that nothing may follow the file
    // name.
    QVERIFY(!store.find(QStringLiteral("/iwin/RI/hourly.html"), when));
    QVERIFY(!store.find(QStringLiteral("/iwin/CT/state.html"), when));
    QVERIFY(store.find(QStringLiteral("/iwin/NJ/state.html"), when));
    QVERIFY(!store.find(QStringLiteral("/iwin/XX/hourly.html"), when));
    QVERIFY(!store.find(QStringLiteral("/iwin/ma/hourly.html"), when));
    QVERIFY(!store.find(QStringLiteral("/iwin/MA/hourly.html/x"), when));
    QVERIFY(store.find(QStringLiteral("/"), when));
}

QTEST_GUILESS_MAIN(TestDocumentStore)
#include "tst_documentstore.moc"
