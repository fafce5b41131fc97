// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCryptographicHash>
#include <QSet>
#include <QTest>

#include "common/statecatalogue.h"

// Pins a table of 49 states and their city names exactly as it stands, odd spellings and repeats
// included. The tests read the one list from StateCatalogue(), and several also go through
// findStateByName(), so that list and lookup are held to the same data. Checks run from rows for
// single states, through the sum of all cities and a digest over the whole text, to order, chosen
// names and the shape of each name. The tests keep no state between them and can run in any order.
// The narrow ones show what moved where the digest can only tell that something did.
class TestStateCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void totalIsAllNames();
    void wholeCatalogueIsExact();
    void order();
    void virginaHasCodeVa();
    void tellTaleNames_data();
    void tellTaleNames();
    void repeatsAreKept();
    void namesAreWellFormed();
};

// Qt Test runs this before states() and then calls that test once for each row, with the values in
// the order of the columns below. The counts add up to the 1160 that totalIsAllNames() expects, so
// changing one means changing that sum, and the digest with it.
void TestStateCatalogue::states_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("count");

    // The number in a key is the entry's place counted from one: S1 is read at index 0, S49 at
    // index 48.
    QTest::newRow("S1") << QStringLiteral("S1") << QStringLiteral("ALABAMA") << QStringLiteral("AL")
                        << 14;
    QTest::newRow("S2") << QStringLiteral("S2") << QStringLiteral("ARIZONA") << QStringLiteral("AZ")
                        << 21;
    QTest::newRow("S3") << QStringLiteral("S3") << QStringLiteral("ARKANSAS")
                        << QStringLiteral("AR") << 18;
    QTest::newRow("S4") << QStringLiteral("S4") << QStringLiteral("CALIFORNIA")
                        << QStringLiteral("CA") << 85;
    QTest::newRow("S5") << QStringLiteral("S5") << QStringLiteral("COLORADO")
                        << QStringLiteral("CO") << 29;
    QTest::newRow("S6") << QStringLiteral("S6") << QStringLiteral("CONNECTICUT")
                        << QStringLiteral("CT") << 8;
    QTest::newRow("S7") << QStringLiteral("S7") << QStringLiteral("DELAWARE")
                        << QStringLiteral("DE") << 3;
    QTest::newRow("S8") << QStringLiteral("S8") << QStringLiteral("FLORIDA") << QStringLiteral("FL")
                        << 39;
    QTest::newRow("S9") << QStringLiteral("S9") << QStringLiteral("GEORGIA") << QStringLiteral("GA")
                        << 11;
    QTest::newRow("S10") << QStringLiteral("S10") << QStringLiteral("IDAHO") << QStringLiteral("ID")
                         << 9;
    QTest::newRow("S11") << QStringLiteral("S11") << QStringLiteral("ILLINOIS")
                         << QStringLiteral("IL") << 35;
    QTest::newRow("S12") << QStringLiteral("S12") << QStringLiteral("INDIANA")
                         << QStringLiteral("IN") << 14;
    QTest::newRow("S13") << QStringLiteral("S13") << QStringLiteral("IOWA") << QStringLiteral("IA")
                         << 47;
    QTest::newRow("S14") << QStringLiteral("S14") << QStringLiteral("KANSAS")
                         << QStringLiteral("KS") << 28;
    QTest::newRow("S15") << QStringLiteral("S15") << QStringLiteral("KENTUCKY")
                         << QStringLiteral("KY") << 12;
    QTest::newRow("S16") << QStringLiteral("S16") << QStringLiteral("LOUISIANA")
                         << QStringLiteral("LA") << 22;
    QTest::newRow("S17") << QStringLiteral("S17") << QStringLiteral("MAINE") << QStringLiteral("ME")
                         << 18;
    QTest::newRow("S18") << QStringLiteral("S18") << QStringLiteral("MARYLAND")
                         << QStringLiteral("MD") << 10;
    QTest::newRow("S19") << QStringLiteral("S19") << QStringLiteral("MASSACHUSETTS")
                         << QStringLiteral("MA") << 19;
    QTest::newRow("S20") << QStringLiteral("S20") << QStringLiteral("MICHIGAN")
                         << QStringLiteral("MI") << 46;
    QTest::newRow("S21") << QStringLiteral("S21") << QStringLiteral("MINNESOTA")
                         << QStringLiteral("MN") << 70;
    QTest::newRow("S22") << QStringLiteral("S22") << QStringLiteral("MISSISSIPPI")
                         << QStringLiteral("MS") << 14;
    QTest::newRow("S23") << QStringLiteral("S23") << QStringLiteral("MISSOURI")
                         << QStringLiteral("MO") << 23;
    QTest::newRow("S24") << QStringLiteral("S24") << QStringLiteral("MONTANA")
                         << QStringLiteral("MT") << 21;
    QTest::newRow("S25") << QStringLiteral("S25") << QStringLiteral("NEBRASKA")
                         << QStringLiteral("NE") << 27;
    // NEW JERSEY stands at index 25, ahead of NEVADA at 26 and NEW HAMPSHIRE at 27, which breaks
    // the alphabet; order() holds it there.
    QTest::newRow("S26") << QStringLiteral("S26") << QStringLiteral("NEW JERSEY")
                         << QStringLiteral("NJ") << 3;
    QTest::newRow("S27") << QStringLiteral("S27") << QStringLiteral("NEVADA")
                         << QStringLiteral("NV") << 22;
    QTest::newRow("S28") << QStringLiteral("S28") << QStringLiteral("NEW HAMPSHIRE")
                         << QStringLiteral("NH") << 11;
    QTest::newRow("S29") << QStringLiteral("S29") << QStringLiteral("NEW MEXICO")
                         << QStringLiteral("NM") << 21;
    QTest::newRow("S30") << QStringLiteral("S30") << QStringLiteral("NEW YORK")
                         << QStringLiteral("NY") << 26;
    QTest::newRow("S31") << QStringLiteral("S31") << QStringLiteral("NORTH CAROLINA")
                         << QStringLiteral("NC") << 17;
    QTest::newRow("S32") << QStringLiteral("S32") << QStringLiteral("NORTH DAKOTA")
                         << QStringLiteral("ND") << 15;
    QTest::newRow("S33") << QStringLiteral("S33") << QStringLiteral("OHIO") << QStringLiteral("OH")
                         << 27;
    QTest::newRow("S34") << QStringLiteral("S34") << QStringLiteral("OKLAHOMA")
                         << QStringLiteral("OK") << 19;
    QTest::newRow("S35") << QStringLiteral("S35") << QStringLiteral("OREGON")
                         << QStringLiteral("OR") << 23;
    QTest::newRow("S36") << QStringLiteral("S36") << QStringLiteral("PENNSYLVANIA")
                         << QStringLiteral("PA") << 6;
    QTest::newRow("S37") << QStringLiteral("S37") << QStringLiteral("RHODE ISLAND")
                         << QStringLiteral("RI") << 5;
    QTest::newRow("S38") << QStringLiteral("S38") << QStringLiteral("SOUTH CAROLINA")
                         << QStringLiteral("SC") << 13;
    QTest::newRow("S39") << QStringLiteral("S39") << QStringLiteral("SOUTH DAKOTA")
                         << QStringLiteral("SD") << 17;
    QTest::newRow("S40") << QStringLiteral("S40") << QStringLiteral("TENNESSEE")
                         << QStringLiteral("TN") << 16;
    QTest::newRow("S41") << QStringLiteral("S41") << QStringLiteral("TEXAS") << QStringLiteral("TX")
                         << 68;
    QTest::newRow("S42") << QStringLiteral("S42") << QStringLiteral("UTAH") << QStringLiteral("UT")
                         << 13;
    QTest::newRow("S43") << QStringLiteral("S43") << QStringLiteral("VERMONT")
                         << QStringLiteral("VT") << 3;
    QTest::newRow("S44") << QStringLiteral("S44") << QStringLiteral("VIRGINA")
                         << QStringLiteral("VA") << 15;
    QTest::newRow("S45") << QStringLiteral("S45") << QStringLiteral("WASHINGTON")
                         << QStringLiteral("WA") << 39;
    QTest::newRow("S46") << QStringLiteral("S46") << QStringLiteral("WEST VIRGINIA")
                         << QStringLiteral("WV") << 10;
    QTest::newRow("S47") << QStringLiteral("S47") << QStringLiteral("WISCONSIN")
                         << QStringLiteral("WI") << 31;
    QTest::newRow("S48") << QStringLiteral("S48") << QStringLiteral("WYOMING")
                         << QStringLiteral("WY") << 22;
    // ALASKA closes the table instead of following ALABAMA. Its 75 cities make 74 the last valid
    // index, which tellTaleNames_data() uses.
    QTest::newRow("S49") << QStringLiteral("S49") << QStringLiteral("ALASKA")
                         << QStringLiteral("AK") << 75;
}

void TestStateCatalogue::states()
{
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QFETCH(int, count);

    // Drops the S and turns the key into a list index: S27 gives 27, then 26. A key needs digits
    // after the S, as toInt() gives 0 for other text and the index would be -1.
    const int index = key.mid(1).toInt() - 1;
    // Comes before at(), because a failed QCOMPARE leaves the function and so keeps a list that is
    // too short from being read past its end.
    QCOMPARE(StateCatalogue().size(), 49);
    const StateEntry &e = StateCatalogue().at(index);
    QCOMPARE(e.key, key);
    QCOMPARE(e.name, name);
    QCOMPARE(e.code, code);
    QCOMPARE(e.cities.size(), count);
    // Compares addresses, not contents: the lookup has to return the list's own element, not a
    // copy, and the list has to stay in one place between calls. A name borne by two entries would
    // fail here for one of them.
    QCOMPARE(findStateByName(name), &e);
}

void TestStateCatalogue::totalIsAllNames()
{
    // Repeated cities count each time. A city lost from one state and one gained by another cancel
    // out in this sum, but the counts in states() tell them apart.
    qsizetype total = 0;
    for (const StateEntry &e : StateCatalogue())
        total += e.cities.size();
    QCOMPARE(total, 1160);
}

// A digest of every key, name, code and city in order catches a single changed character.
void TestStateCatalogue::wholeCatalogueIsExact()
{
    // Each entry becomes one line, its fields parted by bars: the first begins
    // S1|ALABAMA|AL|MUSCLE SHOALS. The bars and line ends count in the digest too, so a letter
    // that slips from one field into the next changes it.
    QByteArray all;
    for (const StateEntry &e : StateCatalogue())
        all +=
            (e.key + u'|' + e.name + u'|' + e.code + u'|' + e.cities.join(u'|') + u'\n').toLatin1();
    // toHex() writes lower-case digits, so the expected text must be lower case as well. An
    // intended change of the data, even two cities swapped, needs a new digest here.
    QCOMPARE(QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex(),
             QByteArray("ca2f4ae2e063ddba348a466a8ac42dfb4cdb27667e2b7986a22e382a823b669a"));
}

void TestStateCatalogue::order()
{
    const QList<StateEntry> &c = StateCatalogue();
    // Gives the first index with the name, or -1 if there is none. The cast keeps both returns of
    // one type, as a lambda without a stated return type requires.
    const auto indexOf = [&c](const QString &name) {
        for (qsizetype i = 0; i < c.size(); ++i)
            if (c.at(i).name == name)
                return i;
        return qsizetype(-1);
    };
    // A missing name gives -1, which is less than any index, so without this line the next check
    // would pass with NEW JERSEY gone. The other two names need no such line: their -1 would stand
    // on the right of a comparison and fail it.
    QVERIFY(indexOf(QStringLiteral("NEW JERSEY")) >= 0);
    QVERIFY(indexOf(QStringLiteral("NEW JERSEY")) < indexOf(QStringLiteral("NEVADA")));
    QVERIFY(indexOf(QStringLiteral("NEVADA")) < indexOf(QStringLiteral("NEW HAMPSHIRE")));
    QCOMPARE(c.first().name, QStringLiteral("ALABAMA"));
    QCOMPARE(c.last().name, QStringLiteral("ALASKA"));
    QCOMPARE(c.last().key, QStringLiteral("S49"));

    // Apart from the two exceptions the table is alphabetical.
    QStringList rest;
    for (const StateEntry &e : c)
        if (e.name != QLatin1String("NEW JERSEY") && e.name != QLatin1String("ALASKA"))
            rest << e.name;
    // sort() works in place, so a copy is sorted and the table's own order stays for the
    // comparison. With the two exceptions left out, 47 names are compared.
    QStringList sorted = rest;
    sorted.sort();
    QCOMPARE(rest, sorted);

    // A set drops equal values, so 49 codes from 49 entries mean that no two states share one.
    QSet<QString> codes;
    for (const StateEntry &e : c)
        codes.insert(e.code);
    QCOMPARE(codes.size(), 49);
    QVERIFY(!codes.contains(QStringLiteral("HI")));
    QVERIFY(!codes.contains(QStringLiteral("DC")));
}

void TestStateCatalogue::virginaHasCodeVa()
{
    // The lookup neither corrects a spelling nor folds case: VIRGINIA and Maine both give a null
    // pointer, although VIRGINA and MAINE are in the table.
    const StateEntry *e = findStateByName(QStringLiteral("VIRGINA"));
    QVERIFY(e);
    QCOMPARE(e->code, QStringLiteral("VA"));
    QCOMPARE(e->key, QStringLiteral("S44"));
    QVERIFY(!findStateByName(QStringLiteral("VIRGINIA")));
    QVERIFY(!findStateByName(QStringLiteral("Maine")));
}

// Names that a well-meant tidying would alter: odd signs, misspellings, places outside their
// state. The index counts from zero within the state, so a city added or removed earlier in its
// list shifts it and fails the row.
void TestStateCatalogue::tellTaleNames_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("city");

    QTest::newRow("first of all") << "ALABAMA" << 0 << "MUSCLE SHOALS";
    // The doubled backslash is C++ escaping; the name itself holds one.
    QTest::newRow("backslash") << "MAINE" << 7 << "LEWISTON\\AUBRN";
    QTest::newRow("apostrophe and slash") << "COLORADO" << 13 << "DENVER/INT'L";
    QTest::newRow("asterisk") << "MARYLAND" << 7 << "WESTMINSTER*";
    QTest::newRow("last asterisk") << "MARYLAND" << 9 << "FREDERICK*";
    QTest::newRow("leading dash") << "INDIANA" << 8 << "-INTL AIRPORT";
    QTest::newRow("GODDYEAR") << "ARIZONA" << 9 << "GODDYEAR";
    QTest::newRow("TUSCON") << "ARIZONA" << 16 << "TUSCON";
    QTest::newRow("VANDENBURG") << "CALIFORNIA" << 49 << "VANDENBURG AFB";
    QTest::newRow("digits") << "NEVADA" << 2 << "SQUAW VLY 8000";
    QTest::newRow("NIAGRA") << "NEW YORK" << 23 << "NIAGRA FALLS";
    QTest::newRow("cut short") << "VIRGINA" << 4 << "CHARLOTTESVILL";
    QTest::newRow("other state's place") << "OREGON" << 3 << "VANCOUVER WA";
    // Sixteen characters, the blank included, is the most that namesAreWellFormed() allows.
    QTest::newRow("sixteen letters") << "OKLAHOMA" << 9 << "CENTRAL OKLAHOMA";
    QTest::newRow("outside the state") << "ALASKA" << 70 << "BURWASH LANDING";
    QTest::newRow("last of all") << "ALASKA" << 74 << "MAGADAN";
}

void TestStateCatalogue::tellTaleNames()
{
    QFETCH(QString, state);
    QFETCH(int, index);
    QFETCH(QString, city);

    const StateEntry *e = findStateByName(state);
    QVERIFY(e);
    // Keeps at() within the list and turns a shortened list into a plain failure: index 74 passes
    // for ALASKA only while it has at least 75 cities.
    QVERIFY(index < e->cities.size());
    QCOMPARE(e->cities.at(index), city);
}

void TestStateCatalogue::repeatsAreKept()
{
    // count() takes entries equal to the whole text, so a longer name that merely contains SANTA
    // MARIA would not add to the two. Anything that turned the list into a set would fail here.
    QCOMPARE(
        findStateByName(QStringLiteral("CALIFORNIA"))->cities.count(QStringLiteral("SANTA MARIA")),
        2);
    QCOMPARE(
        findStateByName(QStringLiteral("MISSOURI"))->cities.count(QStringLiteral("OSAGE BEACH")),
        2);
}

void TestStateCatalogue::namesAreWellFormed()
{
    for (const StateEntry &e : StateCatalogue()) {
        for (const QString &city : e.cities) {
            // The message is the city itself, since one test walks all states and stops at the
            // first bad name.
            QVERIFY2(city.size() >= 3 && city.size() <= 16, qPrintable(city));
            // The preferences in the notification test write a station as city, comma, state code,
            // as in DENVER/INT'L,CO; a comma within a name would blur where the code begins.
            QVERIFY2(!city.contains(u','), qPrintable(city));
            QVERIFY2(city == city.trimmed(), qPrintable(city));
            // toUpper() leaves digits and signs alone, so SQUAW VLY 8000 and -INTL AIRPORT pass.
            QVERIFY2(city == city.toUpper(), qPrintable(city));
        }
    }
}

// Nothing here needs a window, so the guiless main is enough. The include below must follow the
// class, because Q_OBJECT is used in a source file and its generated code needs the full
// declaration.
QTEST_GUILESS_MAIN(TestStateCatalogue)
#include "tst_statecatalogue.moc"
