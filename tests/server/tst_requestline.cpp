// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "serving/requestline.h"

// Checks how the server reads the first line of a request. parseRequestLine splits it into method
// and target and judges its form, requestPath reduces a target to a decoded path, and
// requestResource gives the name a document is looked up by, which keeps the query for the place
// warnings page. A target that is neither rooted nor an absolute URI comes out as an empty string
// from both of the latter.
class TestRequestLine : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void path_data();
    void path();
    void resource_data();
    void resource();
};

void TestRequestLine::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    // Full means that the line ends in an HTTP version. It is independent of wellFormed: a line
    // can be full and still malformed.
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("wellFormed");

    // A line without a version is the old simple form of request and is well formed.
    QTest::newRow("simple") << QByteArray("GET /iwin/MA/hourly.html") << QByteArray("GET")
                            << QByteArray("/iwin/MA/hourly.html") << false << true;
    QTest::newRow("full") << QByteArray("GET /iwin/MA/hourly.html HTTP/1.0") << QByteArray("GET")
                          << QByteArray("/iwin/MA/hourly.html") << true << true;
    // Runs of blanks and tabs separate words, and those at either end are ignored.
    QTest::newRow("blanks and tab") << QByteArray(" GET  /x\tHTTP/1.1 ") << QByteArray("GET")
                                    << QByteArray("/x") << true << true;
    QTest::newRow("method only") << QByteArray("GET") << QByteArray("GET") << QByteArray() << false
                                 << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << false << false;
    // The third word is not a version, so the line is neither full nor well formed, though the
    // target is still read.
    QTest::newRow("three words, no version")
        << QByteArray("GET /a b") << QByteArray("GET") << QByteArray("/a") << false << false;
    // The last word makes the request full, but four words are one too many. The target stops at
    // the first blank.
    QTest::newRow("blank inside a full request")
        << QByteArray("GET /a b HTTP/1.0") << QByteArray("GET") << QByteArray("/a") << true
        << false;
    // Bytes that are not text come back unchanged as the method, and with no separator there is no
    // target.
    QTest::newRow("binary") << QByteArray("\x01\x02\xff", 3) << QByteArray("\x01\x02\xff", 3)
                            << QByteArray() << false << false;
}

void TestRequestLine::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(bool, full);
    QFETCH(bool, wellFormed);

    const RequestLine r = parseRequestLine(line);
    QCOMPARE(r.method, method);
    QCOMPARE(r.target, target);
    QCOMPARE(r.isFull(), full);
    QCOMPARE(r.wellFormed, wellFormed);
}

void TestRequestLine::path_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << QByteArray("/iwin/MA/state.html") << "/iwin/MA/state.html";
    QTest::newRow("query") << QByteArray("/a.html?x=1") << "/a.html";
    QTest::newRow("fragment") << QByteArray("/a.html#top") << "/a.html";
    QTest::newRow("absolute URI") << QByteArray("http://localhost:8080/iwin/MA/state.html")
                                  << "/iwin/MA/state.html";
    // With scheme and host removed nothing is left, and the root stands in for the missing path.
    QTest::newRow("absolute URI, no path") << QByteArray("http://localhost") << "/";
    // Escapes are decoded, but the dot segments that appear are not resolved, so the result can
    // still contain "..".
    QTest::newRow("escapes") << QByteArray("/%2e%2e/secret") << "/../secret";
    QTest::newRow("relative") << QByteArray("a.html") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestRequestLine::path()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, path);
    QCOMPARE(requestPath(target), path);
}

void TestRequestLine::resource_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("resource");

    // %2F and %27 stay as they are, where requestPath would decode them; a bare slash in the city
    // would look like one more path segment.
    QTest::newRow("place warnings")
        << QByteArray("/iwin/CO/placewarnings.html?city=DENVER%2FINT%27L")
        << "/iwin/CO/placewarnings.html?city=DENVER%2FINT%27L";
    QTest::newRow("place warnings, fragment")
        << QByteArray("/iwin/CO/placewarnings.html?city=AURORA#top")
        << "/iwin/CO/placewarnings.html?city=AURORA";
    QTest::newRow("place warnings, absolute URI")
        << QByteArray("http://localhost:8080/iwin/CO/placewarnings.html?city=AURORA")
        << "/iwin/CO/placewarnings.html?city=AURORA";
    // Even on this page a query is kept only when it names a city.
    QTest::newRow("place warnings, no city")
        << QByteArray("/iwin/CO/placewarnings.html?town=AURORA") << "/iwin/CO/placewarnings.html";
    QTest::newRow("another page's query dropped")
        << QByteArray("/iwin/CO/allwarnings.html?city=AURORA") << "/iwin/CO/allwarnings.html";
    QTest::newRow("no query") << QByteArray("/iwin/MA/state.html") << "/iwin/MA/state.html";
    QTest::newRow("relative") << QByteArray("placewarnings.html?city=AURORA") << QString();
}

// The place's name reaches the sources as the client encoded it; other queries do not.
void TestRequestLine::resource()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, resource);
    QCOMPARE(requestResource(target), resource);
}

QTEST_GUILESS_MAIN(TestRequestLine)
#include "tst_requestline.moc"
