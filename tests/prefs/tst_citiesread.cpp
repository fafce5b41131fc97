// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "prefs/preferences.h"

// Feeds the bytes of a weather.ini to parsePreferences() and compares two numbers that can differ:
// CityCount, the count the file states after clamping, and CitiesRead, the cities it really held.
// count_data() supplies the rows and count() parses each into a new Preferences.
class tst_CitiesRead : public QObject
{
    Q_OBJECT

private slots:
    void count_data();
    void count();
};

void tst_CitiesRead::count_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("cityCount");
    QTest::addColumn<int>("citiesRead");

    QTest::newRow("all lines") << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nHOUGHTON  ,MI\r\n")
                               << 2 << 2;
    QTest::newRow("no city") << QByteArray(" 0  1  0 \r\n 0 \r\n") << 0 << 0;
    QTest::newRow("one line missing")
        << QByteArray(" 0  1  0 \r\n 3 \r\nBOSTON,MA\r\nERIE,PA\r\n") << 3 << 2;
    // ERIE ends the file with no state, so only BOSTON,MA counts as read while CityCount stays 2.
    QTest::newRow("state missing") << QByteArray(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nERIE") << 2 << 1;
    // Twelve stated and twelve present: both numbers stop at 10.
    QTest::newRow("count clamped")
        << QByteArray(
               " 0 1 0\r\n 12\r\nA,MA\r\nB,MA\r\nC,MA\r\nD,MA\r\nE,MA\r\nF,MA\r\nG,MA\r\n"
               "H,MA\r\nI,MA\r\nJ,MA\r\nK,MA\r\nL,MA\r\n")
        << 10 << 10;
    QTest::newRow("negative count") << QByteArray(" 0 1 0\r\n-2\r\nBOSTON,MA\r\n") << 0 << 0;
}

void tst_CitiesRead::count()
{
    QFETCH(QByteArray, file);
    QFETCH(int, cityCount);
    QFETCH(int, citiesRead);

    Preferences p;
    // No row expects 7, so a parse that left the field untouched would fail even where 0 is
    // expected.
    p.CitiesRead = 7;
    parsePreferences(file, p);
    QCOMPARE(int(p.CityCount), cityCount);
    QCOMPARE(int(p.CitiesRead), citiesRead);
}

QTEST_GUILESS_MAIN(tst_CitiesRead)
#include "tst_citiesread.moc"
