// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "common/requestplan.h"
#include "common/statecatalogue.h"

// The request for one station's warnings, as the client writes it and the servers read it.
class tst_WarningsPlace : public QObject
{
    Q_OBJECT
private slots:
    void lineAndPath_data();
    void lineAndPath();
    void otherPaths_data();
    void otherPaths();
    void everyCatalogueName();
};

// Blanks, slashes and apostrophes in a city travel as %20, %2F and %27, so the slash in
// DENVER/INT'L cannot pass for a further step of the path.
void tst_WarningsPlace::lineAndPath_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("line");
    QTest::newRow("slash and apostrophe")
        << "CO"
        << "DENVER/INT'L"
        << "GET /iwin/CO/placewarnings.html?city=DENVER%2FINT%27L";
    QTest::newRow("blanks inside, trailing ones dropped")
        << "WA"
        << "SEATAC AIRPORT   "
        << "GET /iwin/WA/placewarnings.html?city=SEATAC%20AIRPORT";
    QTest::newRow("plain") << "MA"
                           << "BOSTON"
                           << "GET /iwin/MA/placewarnings.html?city=BOSTON";
}

void tst_WarningsPlace::lineAndPath()
{
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, line);
    QCOMPARE(placeWarningsLine(state, city), line);
    // Cuts the four characters of "GET ", as the reading side takes the bare path.
    const std::optional<WarningsPlace> place = warningsPlaceOf(line.mid(4));
    QVERIFY(place);
    QCOMPARE(place->stateCode, state);
    // Outer blanks are not sent, so the city comes back trimmed: SEATAC AIRPORT without the three
    // blanks it went in with.
    QCOMPARE(place->city, city.trimmed());
}

// Near misses of the one accepted form: a state code of two capitals and a single city parameter
// that holds more than blanks. Each has to give an empty optional rather than a place with a gap
// in it.
void tst_WarningsPlace::otherPaths_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("the state's page") << "/iwin/CO/allwarnings.html";
    QTest::newRow("no city") << "/iwin/CO/placewarnings.html";
    QTest::newRow("an empty city") << "/iwin/CO/placewarnings.html?city=";
    QTest::newRow("blanks only") << "/iwin/CO/placewarnings.html?city=%20%20";
    QTest::newRow("a lower-case state") << "/iwin/co/placewarnings.html?city=DENVER";
    QTest::newRow("a longer state") << "/iwin/COL/placewarnings.html?city=DENVER";
    QTest::newRow("a second parameter") << "/iwin/CO/placewarnings.html?city=DENVER&x=1";
}

void tst_WarningsPlace::otherPaths()
{
    QFETCH(QString, path);
    QVERIFY(!warningsPlaceOf(path));
}

// Every station of the catalogue comes back as it went out.
void tst_WarningsPlace::everyCatalogueName()
{
    for (const StateEntry &state : StateCatalogue())
        for (const QString &city : state.cities) {
            const std::optional<WarningsPlace> place =
                warningsPlaceOf(placeWarningsLine(state.code, city).mid(4));
            // The optional is tested first, since the members of an empty one must not be read.
            // The message names state and city, as one test covers the whole catalogue.
            QVERIFY2(place && place->stateCode == state.code && place->city == city.trimmed(),
                     qPrintable(state.code + u' ' + city));
        }
}

QTEST_GUILESS_MAIN(tst_WarningsPlace)
#include "tst_warningsplace.moc"
