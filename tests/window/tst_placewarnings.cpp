// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "common/requestplan.h"
#include "cyclefixture.h"
#include "window/report.h"

// The rows' warnings asked for by place: the request of each station, one for the rows that
// share it, and the W of each row from its own station's page.
class tst_PlaceWarnings : public CycleFixture
{
    Q_OBJECT
private slots:
    void init();
    void requestLines_data();
    void requestLines();
    void marksOfEachPlace();
    void failedPlaceNamesTheStation();

private:
    void serveColorado(FakePeer &peer);
};

namespace {

const QByteArray kWeatherIni =
    " 0  0  0 \r\n 4 \r\nDENVER/INT'L,CO\r\nCOLORADO SPRINGS,CO\r\n"
    "DENVER/INT'L,CO\r\nBOSTON,MA\r\n";
const QString kDenver = "GET /iwin/CO/placewarnings.html?city=DENVER%2FINT%27L";
const QString kSprings = "GET /iwin/CO/placewarnings.html?city=COLORADO%20SPRINGS";
const QString kBostonPlace = "GET /iwin/MA/placewarnings.html?city=BOSTON";

QByteArray warningsPage(const QByteArray &body)
{
    return "<HTML><HEAD><TITLE>Warnings</TITLE></HEAD><BODY>" + body + "</BODY></HTML>\n";
}

const QByteArray kDenverWarned = warningsPage(
    "<PRE>\n...WINTER STORM WARNING...\n</PRE>\n<H3>Elsewhere in Colorado</H3>\n<P>None.\n");
const QByteArray kSpringsClear = warningsPage(
    "<P>Warnings for COLORADO SPRINGS are not currently available.\n"
    "<H3>Elsewhere in Colorado</H3>\n<P>...WINTER STORM WARNING...\n");

}  // namespace

void tst_PlaceWarnings::init()
{
    freshCycle();
}

void tst_PlaceWarnings::serveColorado(FakePeer &peer)
{
    peer.pages["/iwin/CO/hourly.html"] = hourlyPage({});
    peer.pages["/iwin/CO/state.html"] = "<P>Snow.<BR>";
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/MA/state.html"] = "<P>Fair.<BR>";
    peer.pages["/iwin/CO/allwarnings.html"] = kDenverWarned;
    peer.pages["/iwin/MA/allwarnings.html"] = kSpringsClear;
    peer.pages[kDenver.mid(4)] = kDenverWarned;
    peer.pages[kSprings.mid(4)] = kSpringsClear;
    peer.pages[kBostonPlace.mid(4)] = kSpringsClear;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(kWeatherIni);
}

// Each row's third request in a cycle: the state's by default, one per row as ever; by place,
// each station's once.
void tst_PlaceWarnings::requestLines_data()
{
    QTest::addColumn<bool>("byPlace");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("state") << false
                           << QStringList{
                                  "GET /iwin/CO/allwarnings.html", "GET /iwin/CO/allwarnings.html",
                                  "GET /iwin/CO/allwarnings.html", "GET /iwin/MA/allwarnings.html"};
    QTest::newRow("place") << true << QStringList{kDenver, kSprings, kBostonPlace};
}

void tst_PlaceWarnings::requestLines()
{
    QFETCH(bool, byPlace);
    QFETCH(QStringList, warnings);
    FakePeer peer;
    serveColorado(peer);
    app().warningsByPlace = byPlace;
    QCOMPARE(placeWarningsLine("CO", "DENVER/INT'L"), kDenver);
    Form1 form;
    form.load();
    QCOMPARE(form.statusText(), QString("Complete."));
    QStringList asked;
    for (const QString &line : std::as_const(peer.requestLines))
        if (line.contains("warnings"))
            asked << line;
    QCOMPARE(asked, warnings);
    // The other requests are those of each row, as ever.
    QCOMPARE(peer.requestLines.size(), 8 + warnings.size());
    // The row that shared the reply opens the same page.
    form.findChild<QPushButton *>("Command4_2")->click();
    QTRY_VERIFY(report::current());
    QVERIFY(report::current()->text().contains("WINTER STORM WARNING"));
    delete report::current();
}

void tst_PlaceWarnings::marksOfEachPlace()
{
    FakePeer peer;
    serveColorado(peer);
    app().warningsByPlace = true;
    Form1 form;
    form.load();
    const QColor red(255, 0, 0);
    QCOMPARE(wColour(form, 0), red);
    QVERIFY(wColour(form, 1) != red);
    QCOMPARE(wColour(form, 2), red);
    QVERIFY(wColour(form, 3) != red);
}

// A place's page that could not be fetched: its rows are unknown, the status line names the
// station, and the row that shares it is unknown too without a second request.
void tst_PlaceWarnings::failedPlaceNamesTheStation()
{
    FakePeer peer;
    serveColorado(peer);
    peer.pages.remove(kDenver.mid(4));
    app().warningsByPlace = true;
    Form1 form;
    form.load();
    QCOMPARE(form.statusText(),
             QString("Incomplete: warnings of DENVER/INT'L could not be fetched"));
    QCOMPARE(peer.requestLines.count(kDenver), 1);
    for (int i : {0, 2}) {
        auto *w = form.findChild<QPushButton *>(QString("Command4_%1").arg(i));
        QVERIFY2(w->accessibleName().contains("could not be fetched"),
                 qPrintable(w->accessibleName()));
    }
    QVERIFY(wColour(form, 1) != QColor(255, 0, 0));
}

QTEST_MAIN(tst_PlaceWarnings)
#include "tst_placewarnings.moc"
