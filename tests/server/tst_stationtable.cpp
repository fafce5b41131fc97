// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "common/statecatalogue.h"
#include "live/stationtable.h"

namespace {

// One row of either station list, cut down to what the tests compare; the ICAO id is the key of
// the hash and is not repeated here. A default-built value has latitude 0, which is how a lookup
// of an unlisted id shows itself later.
struct ListedStation {
    QString state;
    double latitude = 0;
    double longitude = 0;
    bool metar = false;
};

// Kilometres between two positions on the sphere.
double km(double lat1, double lon1, double lat2, double lon2)
{
    // The haversine formula. One degree of latitude gives h = sin²(0.5°) = 0.0000762, whose root
    // has the arcsine 0.0087266, and times 2 * 6371 that is 111.2 km.
    const double p1 = qDegreesToRadians(lat1), p2 = qDegreesToRadians(lat2);
    // This form keeps its precision for stations a few hundred metres apart, where the arccosine
    // of a value near 1 would not. The squared sine also deals with the date line: from 179 to
    // -179 the half difference is -179 degrees, with the same square as 1 degree.
    const double h =
        std::pow(std::sin((p2 - p1) / 2), 2) +
        std::cos(p1) * std::cos(p2) * std::pow(std::sin(qDegreesToRadians(lon2 - lon1) / 2), 2);
    // Rounding can lift h just above 1 for opposite points, and asin would then give NaN. A NaN h
    // also comes out of std::min as 1.0, so an unreadable position counts as about 20015 km away
    // and fails the distance limits.
    return 2 * 6371.0 * std::asin(std::sqrt(std::min(1.0, h)));
}

// "39 51N" as degrees; the list gives degrees and minutes.
double degrees(const QByteArray &text)
{
    // simplified() drops the padding of the fixed-width field and joins runs of spaces, so that
    // the split gives just degrees and minutes.
    const QList<QByteArray> parts = text.simplified().split(' ');
    // The second part needs at least one digit and the hemisphere letter. A blank or damaged field
    // becomes NaN and not 0, which would be a real position.
    if (parts.size() != 2 || parts[1].size() < 2)
        return qQNaN();
    // chopped(1) takes the hemisphere letter off the minutes: "104 39W" is 104 + 39 / 60 = 104.65,
    // and the W then makes it -104.65.
    const double v = parts[0].toDouble() + parts[1].chopped(1).toDouble() / 60.0;
    return parts[1].endsWith('S') || parts[1].endsWith('W') ? -v : v;
}

// The committed public station list of 2015, by ICAO id, in its fixed columns.
QHash<QString, ListedStation> readOldStationList()
{
    QHash<QString, ListedStation> list;
    // The directory macro must expand to a string literal, as it is joined to the file name by the
    // preprocessor's neighbouring literals. A file that does not open gives an empty list, which
    // initTestCase() turns into a failure.
    QFile file(QStringLiteral(NIMBREL_LIVE_DIR "/stations-list.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The length check also guards the fixed columns read below: the last of them is 62, and
        // at() must not be called past the end.
        if (line.startsWith('!') || line.size() < 80)
            continue;
        const QString icao = QString::fromLatin1(line.mid(20, 4)).trimmed();
        // Rows without an id have blanks here and trim to nothing. Of several rows with one id the
        // first is kept; without the contains() check, a later one would overwrite it through
        // list[icao].
        if (icao.size() != 4 || list.contains(icao))
            continue;
        ListedStation &s = list[icao];
        s.state = QString::fromLatin1(line.left(2));
        // A position that cannot be read is stored as NaN and the row is kept, so whoever uses it
        // has to check for that.
        s.latitude = degrees(line.mid(39, 6));
        s.longitude = degrees(line.mid(47, 7));
        s.metar = line.at(62) == 'X';
    }
    return list;
}

// The committed current station list (the AWC's): icao, state, country, lat, lon, siteType, site.
QHash<QString, ListedStation> readCurrentStationList()
{
    QHash<QString, ListedStation> list;
    QFile file(QStringLiteral(NIMBREL_LIVE_DIR "/stations-current.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        // Exactly seven fields are required, so f[0] to f[5] can be read without further checks.
        // The empty piece after the last line end has one field and is dropped here too.
        if (line.startsWith('#') || f.size() != 7)
            continue;
        // Unlike the reader of the 2015 list, a repeated id overwrites the earlier row.
        ListedStation &s = list[QString::fromLatin1(f[0])];
        s.state = QString::fromLatin1(f[1]);
        s.latitude = f[3].toDouble();
        s.longitude = f[4].toDouble();
        // siteType is a comma-separated list, compared item by item: "METAR,TAF" counts, while a
        // longer word that merely contains METAR does not.
        s.metar = f[5].split(',').contains("METAR");
    }
    return list;
}

}  // namespace

// Holds the built-in station table against the state catalogue and the two committed station
// lists, then feeds StationTable::parse() broken input. Qt Test runs initTestCase() before the
// other slots, and each _data slot supplies the rows for the slot of the same name.
class TestStationTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCatalogueEntryOnceInOrder();
    void everyIdIsTheStatesOrSaysWhereItIs();
    void idsStillNameTheStationOfTheirPlace();
    void retiedEntriesStayNearTheirPlace();
    void alternatesAreNearReportingStations();
    void sharedIdsAreNotedAsTheSamePlace();
    void namedPlaces_data();
    void namedPlaces();
    void forecastPlacesAreCatalogueNamesWithPositions();
    void malformedTablesAreRefused_data();
    void malformedTablesAreRefused();

private:
    // A reference, not a copy, so the table it is bound to must outlive this object.
    const StationTable &m_table = StationTable::builtIn();
    // Both lists are filled once in initTestCase() and only looked up afterwards, so the tests do
    // not depend on each other's order.
    QHash<QString, ListedStation> m_old;
    QHash<QString, ListedStation> m_current;
};

void TestStationTable::initTestCase()
{
    QVERIFY(!m_table.isEmpty());
    m_old = readOldStationList();
    // If this fails, Qt Test does not run the tests. That matters because
    // idsStillNameTheStationOfTheirPlace() passes over ids it finds in only one list, and would
    // succeed with an empty list without comparing anything. The minimum also catches a list that
    // was read only in part.
    QVERIFY2(m_old.size() > 2000, "the committed station list of 2015 was not read");
    m_current = readCurrentStationList();
    QVERIFY2(m_current.size() > 5000, "the committed current station list was not read");
}

void TestStationTable::everyCatalogueEntryOnceInOrder()
{
    int total = 0;
    QStringList codes;
    for (const StateEntry &state : StateCatalogue()) {
        QStringList names;
        for (const StationEntry &e : m_table.entries(state.code))
            names.append(e.name);
        // The lists are compared position by position, so a missing, extra or moved name fails,
        // and a name that the catalogue repeats must be repeated in the table as often.
        QCOMPARE(names, state.cities);
        total += int(names.size());
        codes.append(state.code);
    }
    // Pins the size of the catalogue itself: table and catalogue could lose the same city and
    // still agree above. Adding or removing a city means changing this number as well.
    QCOMPARE(total, 1160);
    // The loop visits the catalogue's states only; this comparison finds a state that just the
    // table has, and a different order of states.
    QCOMPARE(m_table.states(), codes);
}

void TestStationTable::everyIdIsTheStatesOrSaysWhereItIs()
{
    // Every tie is to a METAR site of the current list, at that list's position, so that a
    // report's own position can be held against the table's.
    for (const QString &code : m_table.states()) {
        for (const StationEntry &e : m_table.entries(code)) {
            const QString what = code + QLatin1Char(' ') + e.name + QLatin1String(": ") + e.icao +
                                 QLatin1String(" (") + e.note + QLatin1Char(')');
            // An entry without a station must give its reason in the note, and has no id or
            // position for the checks below to use.
            if (!e.hasStation()) {
                QVERIFY2(e.note.startsWith(QLatin1String("none: ")), qPrintable(what));
                continue;
            }
            const auto listed = m_current.constFind(e.icao);
            // The end check comes first, since the iterator may be dereferenced only for a listed
            // id; the lines below rely on this one having returned otherwise.
            QVERIFY2(listed != m_current.constEnd() && listed->metar, qPrintable(what));
            // The note is checked in both directions. An entry under AK tied to a station that the
            // list has under WA must begin with "elsewhere: ", and one tied within its own state
            // must not.
            if (listed->state == code)
                QVERIFY2(!e.note.startsWith(QLatin1String("elsewhere")), qPrintable(what));
            else
                QVERIFY2(e.note.startsWith(QLatin1String("elsewhere: ")), qPrintable(what));
            // 0.0002 degrees of latitude is about 22 m: room for rounding to four decimals, which
            // is off by 0.00005 at most, but not for a different site.
            QVERIFY2(qAbs(e.latitude - listed->latitude) < 0.0002 &&
                         qAbs(e.longitude - listed->longitude) < 0.0002,
                     qPrintable(what));
        }
    }
}

void TestStationTable::idsStillNameTheStationOfTheirPlace()
{
    // An id that the current list places far from where the 2015 list had it was given to
    // another station; its reports are not the place's.
    for (const QString &code : m_table.states()) {
        for (const StationEntry &e : m_table.entries(code)) {
            const auto old = m_old.constFind(e.icao);
            const auto now = m_current.constFind(e.icao);
            // An id in only one of the lists has no second position to compare, so it is passed
            // over. The iterators are dereferenced only after this line.
            if (!e.hasStation() || old == m_old.constEnd() || now == m_current.constEnd())
                continue;
            const double d = km(old->latitude, old->longitude, now->latitude, now->longitude);
            // The 2015 positions are in whole minutes, and half a minute of latitude is already
            // about 0.9 km, so small differences are expected. The limit of 10 km leaves room for
            // that and for a site that moved locally.
            QVERIFY2(d <= 10, qPrintable(code + ' ' + e.name + ": " + e.icao + " moved by " +
                                         QString::number(d, 'f', 1) + " km"));
        }
    }
}

void TestStationTable::retiedEntriesStayNearTheirPlace()
{
    // A retied entry's note names the id it had and how far the new station lies from the old
    // one, at most 40 km; an entry left without one has no METAR site within 40 km.
    static const QRegularExpression retied(
        QStringLiteral("(?:^none: |; )([A-Z0-9]{4}) (?:\\(|is |now ).*\\(was: "));
    // Counts the notes that the pattern above recognises. It captures the four-character old id
    // from the start of a "none: " note or after a "; ", provided that "(", "is " or "now "
    // follows and "(was: " comes later, as in "none: KXYZ is closed (was: ...".
    int count = 0;
    for (const QString &code : m_table.states()) {
        for (const StationEntry &e : m_table.entries(code)) {
            const QRegularExpressionMatch m = retied.match(e.note);
            if (!m.hasMatch())
                continue;
            ++count;
            const QString what = code + ' ' + e.name + ": " + e.note;
            const QString was = m.captured(1);
            // A retied entry that still carries its old id was not retied at all.
            QVERIFY2(was != e.icao, qPrintable(what));
            // value() returns a default row for an id the 2015 list lacks, so latitude 0 means
            // unlisted and NaN means that its position could not be read. Either would make the
            // distances below meaningless.
            const ListedStation old = m_old.value(was);
            QVERIFY2(!qIsNaN(old.latitude) && old.latitude != 0, qPrintable(what));
            double nearest = 1e9;
            // The distance from the old position to the closest METAR site, leaving out the old
            // id, which may still be listed although the entry gave it up. The start value is
            // larger than any distance on Earth.
            for (auto it = m_current.cbegin(); it != m_current.cend(); ++it)
                if (it->metar && it.key() != was)
                    nearest = std::min(
                        nearest, km(old.latitude, old.longitude, it->latitude, it->longitude));
            if (!e.hasStation()) {
                // The counterpart of the 40 km limit below: an entry may stay without a station
                // only if no replacement lies within the distance at which one would be accepted.
                QVERIFY2(nearest > 40, qPrintable(what));
                continue;
            }
            const double d = km(old.latitude, old.longitude, e.latitude, e.longitude);
            QVERIFY2(d <= 40, qPrintable(what));
            // The note says how far, to the 100 m that the table's positions allow.
            static const QRegularExpression figure(QStringLiteral(", ([0-9]+\\.[0-9]) km; "));
            const QRegularExpressionMatch said = figure.match(e.note);
            // The figure in the note has one decimal and so may be off by 0.05 km, which leaves
            // 0.1 km for rounded positions. With ", 12.3 km; " in the note, a distance of 12.41
            // passes and 12.46 fails.
            QVERIFY2(said.hasMatch() && qAbs(said.captured(1).toDouble() - d) < 0.15,
                     qPrintable(what));
        }
    }
    // If the wording of the notes changed so that the pattern no longer matched, the loop would
    // check nothing; this makes that a failure.
    QVERIFY(count > 0);
}

void TestStationTable::alternatesAreNearReportingStations()
{
    int entries = 0;
    for (const QString &code : m_table.states()) {
        for (const StationEntry &e : m_table.entries(code)) {
            const QString what = code + ' ' + e.name + ": " + e.alternates.join(u',');
            QVERIFY2(e.alternates.size() <= 2, qPrintable(what));
            // Without a station there is no position to measure an alternate's distance from.
            QVERIFY2(e.hasStation() || e.alternates.isEmpty(), qPrintable(what));
            QVERIFY2(!e.alternates.contains(e.icao), qPrintable(what));
            // A set drops repeats, so equal sizes mean that no alternate is listed twice.
            QVERIFY2(QSet<QString>(e.alternates.cbegin(), e.alternates.cend()).size() ==
                         e.alternates.size(),
                     qPrintable(what));
            // Alternates must be ordered nearest first. Distances of 8 and then 17 km pass; 17 and
            // then 8 fail at the second, because 8 is below the previous value. Equal distances
            // are allowed.
            double before = 0;
            for (const QString &id : e.alternates) {
                const auto listed = m_current.constFind(id);
                QVERIFY2(listed != m_current.constEnd() && listed->metar, qPrintable(what));
                const double d = km(e.latitude, e.longitude, listed->latitude, listed->longitude);
                QVERIFY2(d <= 25 && d >= before, qPrintable(what));
                before = d;
            }
            if (!e.alternates.isEmpty())
                ++entries;
        }
    }
    // Many places lie in reach of a second station; the column was read.
    QVERIFY(entries > 300);
}

void TestStationTable::sharedIdsAreNotedAsTheSamePlace()
{
    // Each id with the distinct (state, name) pairs that use it; a name the catalogue repeats
    // within one state is one place.
    QHash<QString, QList<std::pair<QString, StationEntry>>> users;
    for (const QString &code : m_table.states()) {
        // Starts afresh for each state: the same name under two states counts as two users of the
        // id, and both are looked at below.
        QSet<QString> seen;
        for (const StationEntry &e : m_table.entries(code))
            if (e.hasStation() && !seen.contains(e.name)) {
                seen.insert(e.name);
                users[e.icao].append({code, e});
            }
    }
    // Captures the state code and the name up to the next semicolon or the end: "same place as WA
    // SEATAC AIRPORT; x" gives "WA" and "SEATAC AIRPORT".
    static const QRegularExpression samePlace(QStringLiteral("same place as ([A-Z]{2}) ([^;]+)"));
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        // One user of an id may go without a note, as the entry the others refer to. With one
        // plain entry, one "same place as" and one "nearby: " the count is 1 and passes; a second
        // plain entry makes it 2 and fails.
        int unexplained = 0;
        for (const auto &[code, e] : it.value()) {
            const QRegularExpressionMatch m = samePlace.match(e.note);
            if (m.hasMatch()) {
                // The reference must lead to an existing entry with the same id, so renaming or
                // retying that entry breaks the notes that point to it. find() can return null,
                // hence the test of the pointer first.
                const StationEntry *other = m_table.find(m.captured(1), m.captured(2).trimmed());
                QVERIFY2(other && other->icao == e.icao, qPrintable(code + ' ' + e.note));
            } else if (!e.note.startsWith(QLatin1String("nearby: "))) {
                ++unexplained;
            }
        }
        QVERIFY2(unexplained <= 1, qPrintable(it.key() + QLatin1String(" is shared unnoted")));
    }
}

// Single ties worth pinning, since the general tests would also accept a wrong but nearby or
// properly noted station.
void TestStationTable::namedPlaces_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icao");

    QTest::newRow("Denver International") << "CO"
                                          << "DENVER/INT'L"
                                          << "KDEN";
    QTest::newRow("O'Hare") << "IL"
                            << "O'HARE"
                            << "KORD";
    QTest::newRow("Seattle-Tacoma") << "WA"
                                    << "SEATAC AIRPORT"
                                    << "KSEA";
    QTest::newRow("Dallas Love Field") << "TX"
                                       << "DALLAS LOVE"
                                       << "KDAL";
    // The name is the catalogue's own spelling and has to stay as it is, because find() looks for
    // that spelling; the same goes for the other misspelt and shortened names below.
    QTest::newRow("misspelt Tucson") << "AZ"
                                     << "TUSCON"
                                     << "KTUS";
    QTest::newRow("misspelt Niagara Falls") << "NY"
                                            << "NIAGRA FALLS"
                                            << "KIAG";
    QTest::newRow("misspelt Goodyear") << "AZ"
                                       << "GODDYEAR"
                                       << "KGYR";
    QTest::newRow("cut short") << "VA"
                               << "CHARLOTTESVILL"
                               << "KCHO";
    QTest::newRow("Houghton is not Houghton Lake") << "MI"
                                                   << "HOUGHTON"
                                                   << "KCMX";
    QTest::newRow("Seattle under Alaska") << "AK"
                                          << "SEATTLE"
                                          << "KSEA";
    QTest::newRow("Whitehorse") << "AK"
                                << "WHITEHORSE"
                                << "CYXY";
    QTest::newRow("Magadan") << "AK"
                             << "MAGADAN"
                             << "UHMM";
    QTest::newRow("Vancouver under Oregon") << "OR"
                                            << "VANCOUVER WA"
                                            << "KVUO";
    QTest::newRow("Astoria under Washington") << "WA"
                                              << "ASTORIA"
                                              << "KAST";
    QTest::newRow("Truckee under Nevada") << "NV"
                                          << "TRUCKEE"
                                          << "KTRK";
    QTest::newRow("Red Wing's airport across the river") << "MN"
                                                         << "RED WING"
                                                         << "KRGK";
    QTest::newRow("Grandview's old id now names a platform") << "MO"
                                                             << "GRANDVIEW"
                                                             << "KLXT";
    QTest::newRow("Williston's new airport") << "ND"
                                             << "WILLISTON"
                                             << "KXWA";
    QTest::newRow("Perry's new id") << "FL"
                                    << "PERRY"
                                    << "KFPY";
    // An empty id still means that the entry exists: find() must return it, with no station in it.
    QTest::newRow("no station") << "WY"
                                << "OLD FAITHFUL"
                                << "";
}

void TestStationTable::namedPlaces()
{
    QFETCH(QString, state);
    QFETCH(QString, name);
    QFETCH(QString, icao);

    const StationEntry *e = m_table.find(state, name);
    QVERIFY(e);
    QCOMPARE(e->icao, icao);
    // The lookup must match whole names: one extra letter finds nothing, so no prefix or nearest
    // match can hand back another town's station.
    QVERIFY(!m_table.find(state, name + QLatin1Char('X')));
}

void TestStationTable::forecastPlacesAreCatalogueNamesWithPositions()
{
    for (const StateEntry &state : StateCatalogue()) {
        const QList<ForecastPlace> places = m_table.forecastPlaces(state.code);
        // Each state offers between one and ten places, so a state without any fails as well.
        QVERIFY2(!places.isEmpty() && places.size() <= 10, qPrintable(state.code));
        QSet<QString> names;
        for (const ForecastPlace &p : places) {
            QVERIFY2(state.cities.contains(p.name), qPrintable(state.code + ' ' + p.name));
            QVERIFY2(!names.contains(p.name), qPrintable(state.code + ' ' + p.name));
            names.insert(p.name);
            const StationEntry *e = m_table.find(state.code, p.name);
            // A forecast place must be tied to a station, for its position is compared with that
            // station's below. Both checks come before e is dereferenced.
            QVERIFY(e && e->hasStation());
            QCOMPARE(p.latitude, e->latitude);
            QCOMPARE(p.longitude, e->longitude);
        }
    }
}

void TestStationTable::malformedTablesAreRefused_data()
{
    QTest::addColumn<QByteArray>("stations");
    QTest::addColumn<QByteArray>("places");
    QTest::addColumn<QString>("error");

    const QByteArray good =
        "# comment\nCO\tDENVER/INT'L\tKDEN\t39.8466\t-104.6562\tKBKF,KAPA\tname\n";
    QTest::newRow("six fields") << QByteArray(good + "CO\tAURORA\tKBKF\t39.7\t-104.7\thand\n")
                                << QByteArray() << "stations line 3: not seven fields";
    QTest::newRow("id without position")
        << QByteArray(good + "CO\tAURORA\tKBKF\t\t\t-\thand\n") << QByteArray()
        << "stations line 3: a station without a valid id and position";
    // 97.7 is beyond the pole. The message is the same as for a missing position, as id and
    // position are judged together.
    QTest::newRow("latitude out of range")
        << QByteArray(good + "CO\tAURORA\tKBKF\t97.7\t-104.7\t-\thand\n") << QByteArray()
        << "stations line 3: a station without a valid id and position";
    // No alternates is written "-"; an empty field is an error and not a second way to say it.
    QTest::newRow("empty alternates")
        << QByteArray(good + "CO\tAURORA\tKBKF\t39.7\t-104.7\t\thand\n") << QByteArray()
        << "stations line 3: an alternate that is no other station's id";
    // One bad id is enough to refuse the table, although KDEN before it is valid.
    QTest::newRow("alternate cut short")
        << QByteArray(good + "CO\tAURORA\tKBKF\t39.7\t-104.7\tKDEN,KAP\thand\n") << QByteArray()
        << "stations line 3: an alternate that is no other station's id";
    QTest::newRow("alternate is the station itself")
        << QByteArray(good + "CO\tAURORA\tKBKF\t39.7\t-104.7\tKBKF\thand\n") << QByteArray()
        << "stations line 3: an alternate that is no other station's id";
    QTest::newRow("alternates without a station")
        << QByteArray(good + "CO\tLIMON\t-\t\t\tKLIC\tnone: x\n") << QByteArray()
        << "stations line 3: alternates without a station";
    // The stations are valid here, so the error can only come from the second table, whose lines
    // are counted from 1 again.
    QTest::newRow("place without position") << good << QByteArray("CO\tDENVER/INT'L\tx\t-104\n")
                                            << "forecast places line 1: not a state, a name "
                                               "and a position";
}

void TestStationTable::malformedTablesAreRefused()
{
    QFETCH(QByteArray, stations);
    QFETCH(QByteArray, places);
    QFETCH(QString, error);

    QString message;
    // One bad line must empty the whole result, not just lose that line, so a damaged table cannot
    // pass for a shorter one.
    QVERIFY(StationTable::parse(stations, places, &message).isEmpty());
    QCOMPARE(message, error);

    // The good part alone is read, with a station-less entry and Windows line ends.
    const StationTable t = StationTable::parse(
        stations.left(stations.indexOf("name\n") + 5) + "CO\tLIMON\t-\t\t\t-\tnone: x\r\n", {},
        &message);
    // message still held the error of the first call, so a successful parse has to clear it.
    QCOMPARE(message, QString());
    // Cutting 5 characters after the start of "name\n" keeps the text up to the end of the valid
    // row and drops the bad one. DENVER/INT'L and LIMON remain.
    QCOMPARE(t.entries(QStringLiteral("CO")).size(), 2);
    QVERIFY(!t.find(QStringLiteral("CO"), QStringLiteral("LIMON"))->hasStation());
    // The "-" must be read as an empty list and not as an alternate with that name.
    QVERIFY(t.find(QStringLiteral("CO"), QStringLiteral("LIMON"))->alternates.isEmpty());
    QCOMPARE(t.find(QStringLiteral("CO"), QStringLiteral("DENVER/INT'L"))->alternates,
             QStringList({QStringLiteral("KBKF"), QStringLiteral("KAPA")}));
}

// Runs the slots with a QCoreApplication, without a display. The moc file has to be included after
// the class, since a Q_OBJECT class defined in a .cpp file has its meta-object code there.
QTEST_GUILESS_MAIN(TestStationTable)
#include "tst_stationtable.moc"
