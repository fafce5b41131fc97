// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "common/hourlyparser.h"
#include "common/observationstamp.h"

namespace {

// Checks that an observation stamp, a time and a station id at the end of a report line, can be
// written and read back and leaves the parsing of the report unchanged. text() covers the writing,
// read() takes good and damaged lines apart, and the other tests put stamped lines into small
// pages made by page() and look them up by city. They share this time, a whole minute in UTC: the
// written stamp holds no seconds, so a time with seconds would not compare equal after the round
// trip.
const QDateTime kObserved(QDate(2026, 12, 25), QTime(14, 5), Qt::UTC);

QString stamped(const QString &line, const ObservationStamp &stamp)
{
    return withObservationStamp(line, stamp);
}

QString page(const QString &heading, const QStringList &lines)
{
    // The heading must bring its own line end, as both constants below do. join puts line ends
    // between the lines, so the last one gets its own here.
    return QStringLiteral("HOURLY WEATHER ROUNDUP\r\n") + heading +
           lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

const QString kStandardHeading =
    QStringLiteral("CITY          SKY/WX    TMP   DP  RH  WIND    PRES\r\n");
// Alaska lines carry a number before the city, which moves the columns. A row must therefore pair
// this heading with the Alaska layout.
const QString kAlaskaHeading =
    QStringLiteral("    CITY            SKY/WX           TMP  RH  WIND      PRES\r\n");

}  // namespace

class TestObservationStamp : public QObject
{
    Q_OBJECT

private slots:
    void text();
    void read_data();
    void read();
    void parserIgnoresIt_data();
    void parserIgnoresIt();
    void foundOnTheCitysLine();
};

void TestObservationStamp::text()
{
    const ObservationStamp stamp{kObserved, QStringLiteral("KDEN")};
    QCOMPARE(observationStampText(stamp), QStringLiteral("OBS 2026-12-25T14:05Z K_D_E_N"));
    // A local time is written in UTC, as it is read back.
    QCOMPARE(observationStampText({kObserved.toOffsetFromUtc(-7 * 3600), "KDEN"}),
             QStringLiteral("OBS 2026-12-25T14:05Z K_D_E_N"));
    // Time and id are both required: if either is missing the text is empty, so no half stamp is
    // written.
    QCOMPARE(observationStampText({}), QString());
    QCOMPARE(observationStampText({kObserved, {}}), QString());
    // Nothing but an id's capitals and digits is written, whatever a report names.
    QCOMPARE(observationStampText({kObserved, "DENVER"}), QString());
    // Small letters are not raised to capitals; they make the id unusable.
    QCOMPARE(observationStampText({kObserved, "kden"}), QString());
    QCOMPARE(observationStampText({kObserved, "K DN"}), QString());
    // With an unusable id the line comes back exactly as it was, without padding either.
    QCOMPARE(withObservationStamp(QStringLiteral("BOSTON"), {kObserved, "<b>"}),
             QStringLiteral("BOSTON"));
}

void TestObservationStamp::read_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QDateTime>("observed");  // invalid: no stamp
    QTest::addColumn<QString>("id");
    const QString line = QStringLiteral("DENVER/INT'L  CLOUDY     45   30  56  NE10    30.12F");
    // An invalid time marks a row that must yield no stamp; read() then leaves the id uncompared.
    const auto row = [](const char *name, const QString &text, const QDateTime &when,
                        const char *id) {
        QTest::newRow(name) << text << when << QString::fromLatin1(id);
    };
    row("stamped", stamped(line, {kObserved, "KDEN"}), kObserved, "KDEN");
    // The line has 52 characters, so 28 X are added to reach 80, and the stamp must still be found
    // behind them.
    row("after an overlong line", stamped(line.leftJustified(80, u'X'), {kObserved, "KDEN"}),
        kObserved, "KDEN");
    row("with its line end", stamped(line, {kObserved, "KDEN"}) + QStringLiteral("\r\n"), kObserved,
        "KDEN");
    row("an id with a digit", stamped(line, {kObserved, "K1B9"}), kObserved, "K1B9");
    row("none", line, {}, "");
    row("not at the end", stamped(line, {kObserved, "KDEN"}) + QStringLiteral(" MORE"), {}, "");
    // From here on the stamps are typed out, because stamped() does not produce such forms. Each
    // row spoils one thing: the blank before OBS, the date, the zone, the underscores in the id,
    // or the capitals.
    row("glued to the line", line + QStringLiteral("OBS 2026-12-25T14:05Z K_D_E_N"), {}, "");
    row("no such day", line + QStringLiteral(" OBS 2026-13-45T14:05Z K_D_E_N"), {}, "");
    row("no zone", line + QStringLiteral(" OBS 2026-12-25T14:05 K_D_E_N"), {}, "");
    row("an id not spelt out", line + QStringLiteral(" OBS 2026-12-25T14:05Z KDEN"), {}, "");
    row("small letters", line + QStringLiteral(" obs 2026-12-25T14:05Z k_d_e_n"), {}, "");
}

void TestObservationStamp::read()
{
    QFETCH(QString, line);
    QFETCH(QDateTime, observed);
    QFETCH(QString, id);
    const ObservationStamp stamp = observationStampOf(line);
    // Validity comes first, since a row without a stamp has nothing further to compare and ends
    // here.
    QCOMPARE(stamp.isValid(), observed.isValid());
    if (!observed.isValid())
        return;
    QCOMPARE(stamp.observed, observed);
    // QDateTime compares moments, so the same time in another zone would pass the line above. The
    // UTC form needs a check of its own.
    QCOMPARE(stamp.observed.timeSpec(), Qt::UTC);
    QCOMPARE(stamp.stationId, id);
}

// Each layout also has a row whose name is cut in its column and repeated in full after the
// values. The city is given in full there, so the parser has to look at the part of the line where
// the stamp goes too.
void TestObservationStamp::parserIgnoresIt_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("city");
    QTest::addColumn<int>("layout");
    QTest::newRow("standard") << kStandardHeading
                              << "BOSTON        CLOUDY     45   30  56  NE10    30.12F"
                              << "BOSTON" << int(HourlyLayout::Standard);
    QTest::newRow("standard, an overlong name after the values")
        << kStandardHeading
        << "NEW BEDFORD/MU CLOUDY     45   30  56  NE10    30.12F  NEW BEDFORD/MUNICIPAL"
        << "NEW BEDFORD/MUNICIPAL" << int(HourlyLayout::Standard);
    // A city without values must still count as found, with and without the stamp.
    QTest::newRow("standard, missing") << kStandardHeading << "HARTFORD      NOT AVBL"
                                       << "HARTFORD" << int(HourlyLayout::Standard);
    QTest::newRow("Alaska") << kAlaskaHeading
                            << "001 ANCHORAGE       LIGHT SNOW         28  85  N10       29.85F"
                            << "ANCHORAGE" << int(HourlyLayout::Alaska);
    QTest::newRow("Alaska, an overlong name after the values")
        << kAlaskaHeading
        << "002 KING SALMON/AIR CLOUDY             28  85  N10       29.85F     KING SALMON/AIRPORT"
        << "KING SALMON/AIRPORT" << int(HourlyLayout::Alaska);
}

// Both layouts' parsers read the same fields from a line with its stamp as without.
void TestObservationStamp::parserIgnoresIt()
{
    QFETCH(QString, heading);
    QFETCH(QString, line);
    QFETCH(QString, city);
    // The layout travels through the table as an int and is turned back into HourlyLayout for the
    // parser.
    QFETCH(int, layout);
    const ObservationStamp stamp{kObserved, QStringLiteral("PAKN")};
    const QString with = stamped(line, stamp);
    // The comparison is not for equality because a long line pushes its stamp further right.
    QVERIFY(with.indexOf(QStringLiteral(" OBS ")) >= kObservationStampColumn - 2);
    QCOMPARE(observationStampOf(with).stationId, QStringLiteral("PAKN"));
    // As the page pads its lines: past the last field of either layout.
    const HourlyResult plain =
        parseHourlyText(page(heading, {line.leftJustified(65)}), city, HourlyLayout(layout));
    const HourlyResult read = parseHourlyText(page(heading, {with}), city, HourlyLayout(layout));
    // Both must be found; otherwise two empty results could agree and the comparisons below would
    // prove nothing.
    QVERIFY(plain.found);
    QVERIFY(read.found);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(read.fields[i], plain.fields[i]);
    QCOMPARE(read.trayTip, plain.trayTip);
    QCOMPARE(findObservationStamp(page(heading, {with}), city).observed, kObserved);
}

void TestObservationStamp::foundOnTheCitysLine()
{
    // HARTFORD has no stamp and stands between two lines that do, so one taken from either
    // neighbour would show. The two times, 13:05 and 14:05, and the ids differ, which tells the
    // stamps apart.
    const QString text =
        page(kStandardHeading,
             {stamped(QStringLiteral("WORCESTER     FAIR       40   28  62  N5      30.10R"),
                      {kObserved.addSecs(-3600), "KORH"}),
              QStringLiteral("HARTFORD      NOT AVBL"),
              stamped(QStringLiteral("BOSTON        CLOUDY     45   30  56  NE10    30.12F"),
                      {kObserved, "KBOS"})});
    // The name is in small letters here and in capitals on the page, so the lookup must ignore
    // case.
    const ObservationStamp boston = findObservationStamp(text, QStringLiteral("boston"));
    QCOMPARE(boston.stationId, QStringLiteral("KBOS"));
    QCOMPARE(boston.observed, kObserved);
    QCOMPARE(findObservationStamp(text, QStringLiteral("WORCESTER")).stationId,
             QStringLiteral("KORH"));
    // A line without one has none: nothing of another line is taken for it.
    QVERIFY(!findObservationStamp(text, QStringLiteral("HARTFORD")).isValid());
    // A city that is not on the page gives an invalid stamp, just like a line without one.
    QVERIFY(!findObservationStamp(text, QStringLiteral("PROVIDENCE")).isValid());
    // Above the heading is not where the client looks.
    QVERIFY(!findObservationStamp(QStringLiteral("BOSTON") + text.mid(text.indexOf(u'\n')),
                                  QStringLiteral("NOWHERE"))
                 .isValid());
}

QTEST_GUILESS_MAIN(TestObservationStamp)
#include "tst_observationstamp.moc"
