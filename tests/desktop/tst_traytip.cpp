// SPDX-License-Identifier: GPL-3.0-or-later
#include <QLocale>
#include <QTest>

#include "base/appstate.h"
#include "desktop/traytip.h"

// The tray tip's lines from the rows' last good updates.
class tst_TrayTip : public QObject
{
    Q_OBJECT
private slots:
    void init() { app().units = Units::Us; }
    void text_data();
    void text();
    void everyLineFits();
};

namespace {

const QDateTime kNow(QDate(2026, 12, 22), QTime(14, 30));
const QDateTime kEarlier(QDate(2026, 12, 22), QTime(14, 5));
const QDateTime kYesterday(QDate(2026, 12, 21), QTime(23, 50));

// A reading the table gives: row, city as the row shows it, temperature field, when.
struct Reading {
    int row;
    QString city;
    QString temperature;
    QDateTime when;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Reading>)

void tst_TrayTip::text_data()
{
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("cities");
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("lines");  // {t} the time, {d} the day of a reading
    QTest::addColumn<bool>("metric");

    const QStringList two{"BOSTON        ", "PROVIDENCE    "};
    QTest::newRow("two rows read")
        << "BOSTON/CLOUDY/  45" << two
        << QList<Reading>{{0, "BOSTON        ", "  45 ", kEarlier},
                          {1, "PROVIDENCE    ", "  41 ", kEarlier}}
        << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, updated {t}",
                       "PROVIDENCE 41\u00B0F, updated {t}"}
        << false;
    QTest::newRow("a row never read")
        << "BOSTON/CLOUDY/  45" << two << QList<Reading>{{0, "BOSTON", "45", kEarlier}} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, updated {t}",
                       "PROVIDENCE not updated yet"}
        << false;
    QTest::newRow("no temperature on the page")
        << "PROVIDENCE/NOT AVBL/" << QStringList{"PROVIDENCE"}
        << QList<Reading>{{0, "PROVIDENCE    ", "", kEarlier}} << ""
        << QStringList{"PROVIDENCE/NOT AVBL/", "PROVIDENCE no temperature, updated {t}"} << false;
    QTest::newRow("below zero") << "NOME/SNOW/ -12" << QStringList{"NOME"}
                                << QList<Reading>{{0, "NOME", " -12", kEarlier}} << ""
                                << QStringList{"NOME/SNOW/ -12", "NOME -12\u00B0F, updated {t}"}
                                << false;
    QTest::newRow("read yesterday")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON"}
        << QList<Reading>{{0, "BOSTON", "45", kYesterday}} << ""
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, updated {d} {t}"} << false;
    QTest::newRow("failed cycle")
        << "BOSTON/CLOUDY/  45" << QStringList{"BOSTON"}
        << QList<Reading>{{0, "BOSTON", "45", kEarlier}}
        << "Could not reach 127.0.0.1: 3 of 3 requests failed"
        << QStringList{"BOSTON/CLOUDY/  45", "BOSTON 45\u00B0F, updated {t}",
                       "Could not reach 127.0.0.1: 3 of 3 requests failed"}
        << false;
    // Another city in the row since: its reading is not this one's.
    QTest::newRow("row's city changed")
        << "" << QStringList{"WORCESTER"} << QList<Reading>{{0, "BOSTON", "45", kEarlier}} << ""
        << QStringList{"WORCESTER not updated yet"} << false;
    QTest::newRow("no first line yet, never read")
        << "" << QStringList{"BOSTON"} << QList<Reading>{} << "Incomplete: 3 of 3 requests failed"
        << QStringList{"BOSTON not updated yet", "Incomplete: 3 of 3 requests failed"} << false;
    QTest::newRow("a long failure is cut")
        << "A" << QStringList{} << QList<Reading>{} << "Could not reach " + QString(80, 'h')
        << QStringList{"A", "Could not reach " + QString(44, 'h') + "..."} << false;
    QTest::newRow("no rows") << "A" << QStringList{} << QList<Reading>{} << "" << QStringList{"A"}
                             << false;
    // The rows' units, the first line the page's own as before.
    QTest::newRow("metric") << "NOME/SNOW/ -12" << QStringList{"NOME", "BOSTON"}
                            << QList<Reading>{{0, "NOME", " -12", kEarlier},
                                              {1, "BOSTON", "  45 ", kEarlier}}
                            << ""
                            << QStringList{"NOME/SNOW/ -12", "NOME -24\u00B0C, updated {t}",
                                           "BOSTON 7\u00B0C, updated {t}"}
                            << true;
}

void tst_TrayTip::text()
{
    QFETCH(QString, firstLine);
    QFETCH(QStringList, cities);
    QFETCH(QList<Reading>, readings);
    QFETCH(QString, failure);
    QFETCH(QStringList, lines);
    QFETCH(bool, metric);
    app().units = metric ? Units::Metric : Units::Us;
    TrayTip tip;
    for (const Reading &r : readings)
        tip.setReading(r.row, r.city, r.temperature, r.when);
    const QLocale locale = QLocale::system();
    for (QString &line : lines) {
        const QDateTime when = line.contains("{d}") ? kYesterday : kEarlier;
        line.replace("{t}", locale.toString(when.time(), QLocale::ShortFormat));
        line.replace("{d}", locale.toString(when.date(), QLocale::ShortFormat));
    }
    QCOMPARE(tip.text(firstLine, cities, failure, kNow).split('\n'), lines);
}

// Ten rows of the longest names a row holds, read yesterday, and a failure: nothing is cut by
// the tray, as no line is longer than the first may be.
void tst_TrayTip::everyLineFits()
{
    TrayTip tip;
    QStringList cities;
    for (int i = 0; i < 10; ++i) {
        cities << QString(16, QChar(u'A' + i));
        tip.setReading(i, cities.last(), "-100", kYesterday);
    }
    const QString text =
        tip.text(QString(63, 'x'), cities, "Could not reach " + QString(300, 'h'), kNow);
    const QStringList lines = text.split('\n');
    QCOMPARE(lines.size(), 12);
    for (const QString &line : lines)
        QVERIFY2(line.size() <= TrayTip::kMaxLineLength, qPrintable(line));
    QVERIFY(lines.at(10).startsWith("JJJJJJJJJJJJJJJJ -100\u00B0F, updated "));
}

QTEST_GUILESS_MAIN(tst_TrayTip)
#include "tst_traytip.moc"
