// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "catalogue/statecatalogue.h"
#include "live/stationtable.h"

namespace {

struct ListedStation {
    QSet<QString> states;
    double latitude = 0;
    double longitude = 0;
};

// "39 51N" as degrees; the list gives degrees and minutes.
double degrees(const QByteArray &text)
{
    const QList<QByteArray> parts = text.simplified().split(' ');
    if (parts.size() != 2 || parts[1].size() < 2)
        return qQNaN();
    const double v = parts[0].toDouble() + parts[1].chopped(1).toDouble() / 60.0;
    return parts[1].endsWith('S') || parts[1].endsWith('W') ? -v : v;
}

// The committed public station list, by ICAO id, in its fixed columns.
QHash<QString, ListedStation> readStationList()
{
    QHash<QString, ListedStation> list;
    QFile file(QStringLiteral(NIMBREL_LIVE_DIR "/stations-list.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith('!') || line.size() < 80)
            continue;
        const QString icao = QString::fromLatin1(line.mid(20, 4)).trimmed();
        if (icao.size() != 4)
            continue;
        ListedStation &s = list[icao];
        if (s.states.isEmpty()) {
            s.latitude = degrees(line.mid(39, 6));
            s.longitude = degrees(line.mid(47, 7));
        }
        s.states.insert(QString::fromLatin1(line.left(2)));
    }
    return list;
}

}  // namespace

class TestStationTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCatalogueEntryOnceInOrder();
    void everyIdIsTheStatesOrSaysWhereItIs();
    void sharedIdsAreNotedAsTheSamePlace();
    void namedPlaces_data();
    void namedPlaces();
    void forecastPlacesAreCatalogueNamesWithPositions();
    void malformedTablesAreRefused_data();
    void malformedTablesAreRefused();

private:
    const StationTable &m_table = StationTable::builtIn();
    QHash<QString, ListedStation> m_list;
};

void TestStationTable::initTestCase()
{
    QVERIFY(!m_table.isEmpty());
    m_list = readStationList();
    QVERIFY2(m_list.size() > 2000, "the committed station list was not read");
}

void TestStationTable::everyCatalogueEntryOnceInOrder()
{
    int total = 0;
    QStringList codes;
    for (const StateEntry &state : StateCatalogue()) {
        QStringList names;
        for (const StationEntry &e : m_table.entries(state.code))
            names.append(e.name);
        QCOMPARE(names, state.cities);
        total += int(names.size());
        codes.append(state.code);
    }
    QCOMPARE(total, 1160);
    QCOMPARE(m_table.states(), codes);
}

void TestStationTable::everyIdIsTheStatesOrSaysWhereItIs()
{
    for (const QString &code : m_table.states()) {
        for (const StationEntry &e : m_table.entries(code)) {
            const QString what = code + QLatin1Char(' ') + e.name + QLatin1String(": ") + e.icao +
                                 QLatin1String(" (") + e.note + QLatin1Char(')');
            if (!e.hasStation()) {
                QVERIFY2(e.note.startsWith(QLatin1String("none: ")), qPrintable(what));
                continue;
            }
            const auto listed = m_list.constFind(e.icao);
            if (listed == m_list.constEnd()) {
                QVERIFY2(e.note.startsWith(QLatin1String("off the list: ")) ||
                             e.note.startsWith(QLatin1String("elsewhere: ")),
                         qPrintable(what));
                continue;
            }
            if (listed->states.contains(code))
                QVERIFY2(!e.note.startsWith(QLatin1String("elsewhere")), qPrintable(what));
            else
                QVERIFY2(e.note.startsWith(QLatin1String("elsewhere: ")), qPrintable(what));
            QVERIFY2(qAbs(e.latitude - listed->latitude) < 0.01 &&
                         qAbs(e.longitude - listed->longitude) < 0.01,
                     qPrintable(what));
        }
    }
}

void TestStationTable::sharedIdsAreNotedAsTheSamePlace()
{
    // Each id with the distinct (state, name) pairs that use it; a name the catalogue repeats
    // within one state is one place.
    QHash<QString, QList<std::pair<QString, StationEntry>>> users;
    for (const QString &code : m_table.states()) {
        QSet<QString> seen;
        for (const StationEntry &e : m_table.entries(code))
            if (e.hasStation() && !seen.contains(e.name)) {
                seen.insert(e.name);
                users[e.icao].append({code, e});
            }
    }
    static const QRegularExpression samePlace(QStringLiteral("same place as ([A-Z]{2}) ([^;]+)"));
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        int unexplained = 0;
        for (const auto &[code, e] : it.value()) {
            const QRegularExpressionMatch m = samePlace.match(e.note);
            if (m.hasMatch()) {
                const StationEntry *other = m_table.find(m.captured(1), m.captured(2).trimmed());
                QVERIFY2(other && other->icao == e.icao, qPrintable(code + ' ' + e.note));
            } else if (!e.note.startsWith(QLatin1String("nearby: "))) {
                ++unexplained;
            }
        }
        QVERIFY2(unexplained <= 1, qPrintable(it.key() + QLatin1String(" is shared unnoted")));
    }
}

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
    QVERIFY(!m_table.find(state, name + QLatin1Char('X')));
}

void TestStationTable::forecastPlacesAreCatalogueNamesWithPositions()
{
    for (const StateEntry &state : StateCatalogue()) {
        const QList<ForecastPlace> places = m_table.forecastPlaces(state.code);
        QVERIFY2(!places.isEmpty() && places.size() <= 10, qPrintable(state.code));
        QSet<QString> names;
        for (const ForecastPlace &p : places) {
            QVERIFY2(state.cities.contains(p.name), qPrintable(state.code + ' ' + p.name));
            QVERIFY2(!names.contains(p.name), qPrintable(state.code + ' ' + p.name));
            names.insert(p.name);
            const StationEntry *e = m_table.find(state.code, p.name);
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

    const QByteArray good = "# comment\nCO\tDENVER/INT'L\tKDEN\t39.8500\t-104.6500\tname\n";
    QTest::newRow("five fields") << QByteArray(good + "CO\tAURORA\tKBKF\t39.7\t-104.7\n")
                                 << QByteArray() << "stations line 3: not six fields";
    QTest::newRow("id without position")
        << QByteArray(good + "CO\tAURORA\tKBKF\t\t\thand\n") << QByteArray()
        << "stations line 3: a station without a valid id and position";
    QTest::newRow("latitude out of range")
        << QByteArray(good + "CO\tAURORA\tKBKF\t97.7\t-104.7\thand\n") << QByteArray()
        << "stations line 3: a station without a valid id and position";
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
    QVERIFY(StationTable::parse(stations, places, &message).isEmpty());
    QCOMPARE(message, error);

    // The good part alone is read, with a station-less entry and Windows line ends.
    const StationTable t = StationTable::parse(
        stations.left(stations.indexOf("name\n") + 5) + "CO\tLIMON\t-\t\t\tnone: x\r\n", {},
        &message);
    QCOMPARE(message, QString());
    QCOMPARE(t.entries(QStringLiteral("CO")).size(), 2);
    QVERIFY(!t.find(QStringLiteral("CO"), QStringLiteral("LIMON"))->hasStation());
}

QTEST_GUILESS_MAIN(TestStationTable)
#include "tst_stationtable.moc"
