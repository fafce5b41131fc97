// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "common/hourlyparser.h"
#include "common/units.h"

namespace {

// The parser starts its search at the first "City" in any letter case, so a page needs this line
// ahead of its stations. It has the same columns as a station line, which one row uses to read it
// as if it were a station.
const QString kHeading = QStringLiteral("CITY          SKY/WX    TMP   DP  RH  WIND    PRES\r\n");
// Counted from 1, the name takes columns 1-14, weather 15-24, temperature 24-28, dew point 29-33,
// humidity 34-37, wind 39-46 and pressure 47-54. Weather and temperature share column 24, and
// column 38 belongs to no field.
const QString kBoston =
    QStringLiteral("BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG");
const QString kWorcester = QStringLiteral("WORCESTER     FAIR       40   28  62  N5      30.10R  ");

// Each line ends in CR LF, the last one included. Rows that need a missing line end or heading
// build their text by hand.
QString page(const QStringList &lines)
{
    return QStringLiteral("HOURLY WEATHER ROUNDUP\r\n") + kHeading +
           lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// In the order of the row's seven boxes. The blanks belong to the expected values: fields are cut
// by column and not trimmed.
const QStringList kBostonFields = {QStringLiteral("BOSTON        "), QStringLiteral("CLOUDY    "),
                                   QStringLiteral("  45 "),          QStringLiteral("  30 "),
                                   QStringLiteral(" 56 "),           QStringLiteral("NE10    "),
                                   QStringLiteral("30.12F  ")};

// A station line of the standard page with these values where the page writes them.
QString standardLine(const QString &temperature, const QString &dewPoint, const QString &wind,
                     const QString &pressure, const QString &weather = QStringLiteral("CLOUDY"))
{
    // The widths add up to the standard columns: 14 + 10 + 3 + 1 puts the dew point at column 29,
    // and 4 + 6 more put the wind at 39. The justify calls pad but do not cut, so a value longer
    // than its width would shift everything after it.
    return QStringLiteral("BOSTON        ") + weather.leftJustified(10) +
           temperature.rightJustified(3) + u' ' + dewPoint.rightJustified(4) +
           QStringLiteral("  56  ") + wind.leftJustified(8) + pressure.leftJustified(8) +
           QStringLiteral("  FOG");
}

// The name comes back just as it was asked for, with any padding, followed by "No Report" and five
// empty boxes.
QStringList notFound(const QString &name)
{
    return {name, QStringLiteral("No Report"), {}, {}, {}, {}, {}};
}

}  // namespace

class TestHourlyParser : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void pageIsReadAsLatin1();
    void pageIsConvertedFirst();
    void metricRow_data();
    void metricRow();
    void temperatureWithUnit_data();
    void temperatureWithUnit();
};

void TestHourlyParser::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("city");
    QTest::addColumn<bool>("alaska");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("fields");
    // Compared only for rows that are found; the others carry a filler.
    QTest::addColumn<QString>("tip");

    // Worcester stands first, so the parser has to pass a station that does not match.
    QTest::newRow("worked example") << page({kWorcester, kBoston}) << "BOSTON" << false << true
                                    << kBostonFields << "BOSTON/CLOUDY/  45";
    QTest::newRow("name in other case") << page({kWorcester, kBoston}) << "Boston" << false << true
                                        << kBostonFields << "BOSTON/CLOUDY/  45";
    // A weather text of ten characters reaches column 24, so its last letter also opens the
    // temperature field: "M 45 ".
    QTest::newRow("column 24 in both fields")
        << page({QStringLiteral("BOSTON        THUNDERSTM 45   30  56  SW15G25 29.80F  ")})
        << "BOSTON" << false << true
        << QStringList{"BOSTON        ", "THUNDERSTM", "M 45 ",   "  30 ",
                       " 56 ",           "SW15G25 ",   "29.80F  "}
        << "BOSTON/THUNDERSTM/M 45";
    // The remaining five boxes are emptied, and the tip ends after its second slash.
    QTest::newRow("NOT AVBL")
        << page({QStringLiteral("WORCESTER     NOT AVBL                              "), kBoston})
        << "WORCESTER" << false << true
        << QStringList{"WORCESTER     ", "NOT AVBL", {}, {}, {}, {}, {}} << "WORCESTER/NOT AVBL/";
    // The box shows a fixed spelling, while the tip keeps the page's own letters and even the
    // blank before them.
    QTest::newRow("not avbl in small letters, off the field start")
        << page({QStringLiteral("WORCESTER      not avbl                             ")})
        << "WORCESTER" << false << true
        << QStringList{"WORCESTER     ", "NOT AVBL", {}, {}, {}, {}, {}} << "WORCESTER/ not avbl/";

    // Alaska lines have other columns: name 5-20, weather 21-35, temperature 38-41, humidity
    // 42-45, wind 48-55 and pressure 58-65. The first four hold no field, and the dew point is
    // given as "NA" instead of being read.
    const QString anchorage =
        QStringLiteral("001 ANCHORAGE       LIGHT SNOW         28  85  N10       29.85F  ");
    const QString alaska =
        page({anchorage,
              QStringLiteral("002 NOME            Not AVAILable                                "),
              QStringLiteral("003 KOTZEBUE        NOT AVBL            5  70  CALM      30.02S  ")});
    QTest::newRow("Alaska")
        << alaska << "ANCHORAGE" << true << true
        << QStringList{"ANCHORAGE       ", "LIGHT SNOW     ", "  28", "NA", "  85",
                       "N10     ",         "29.85F  "}
        << "ANCHORAGE/LIGHT SNOW/  28";
    QTest::newRow("Alaska NOT AVAILABLE in any case")
        << alaska << "nome" << true << true
        << QStringList{"NOME            ", "Not Available", {}, {}, {}, {}, {}}
        << "NOME/Not AVAILable/";
    // In this layout "NOT AVBL" is ordinary weather text, so the other fields are read as usual.
    // The standard layout would have emptied them.
    QTest::newRow("Alaska does not know NOT AVBL")
        << alaska << "KOTZEBUE" << true << true
        << QStringList{"KOTZEBUE        ", "NOT AVBL       ", "   5", "NA", "  70",
                       "CALM    ",         "30.02S  "}
        << "KOTZEBUE/NOT AVBL/   5";

    const QString houghtonLake =
        QStringLiteral("HOUGHTON LAKE SNOW       22   20  92  NW12    29.91S  ");
    const QString houghton =
        QStringLiteral("HOUGHTON      FLURRIES   18   12  77  W8      29.95R  ");
    // The search looks for plain text, not whole words, so "HOUGHTON" stops at the line of
    // Houghton Lake when that comes first.
    QTest::newRow("first match wins, inside a longer name")
        << page({houghtonLake, houghton}) << "HOUGHTON" << false << true
        << QStringList{"HOUGHTON LAKE ", "SNOW      ", "  22 ",   "  20 ",
                       " 92 ",           "NW12    ",   "29.91S  "}
        << "HOUGHTON LAKE/SNOW/  22";
    // Two blanks after the name are enough: "HOUGHTON LAKE" has a letter where the second one must
    // stand.
    QTest::newRow("padded name passes the longer name")
        << page({houghtonLake, houghton}) << "HOUGHTON  " << false << true
        << QStringList{"HOUGHTON      ", "FLURRIES  ", "  18 ",   "  12 ",
                       " 77 ",           "W8      ",   "29.95R  "}
        << "HOUGHTON/FLURRIES/  18";
    // A hit anywhere in a line selects that line. The parser goes back to the line's start before
    // it counts columns.
    QTest::newRow("match further along a line") << page({kWorcester, kBoston}) << "NE10" << false
                                                << true << kBostonFields << "BOSTON/CLOUDY/  45";
    // The search begins at "City" itself, not on the line after it.
    QTest::newRow("heading line is searched too")
        << page({kBoston}) << "WIND" << false << true
        << QStringList{"CITY          ", "SKY/WX    ", " TMP ", "  DP ", " RH ", "WIND    ", "PRES"}
        << "CITY/SKY/WX/ TMP";

    // A field ends at its line's end; one that starts beyond it is empty.
    QTest::newRow("52-character line: pressure ends with the line")
        << page({kBoston.left(52), kWorcester}) << "BOSTON" << false << true
        << QStringList{"BOSTON        ", "CLOUDY    ", "  45 ", "  30 ",
                       " 56 ",           "NE10    ",   "30.12F"}
        << "BOSTON/CLOUDY/  45";
    // The line is cut at column 27, inside the temperature field, which therefore comes out one
    // character short.
    QTest::newRow("short line: the next line is not read")
        << page({kBoston.left(27), kWorcester}) << "BOSTON" << false << true
        << QStringList{"BOSTON        ", "CLOUDY    ", "  45", {}, {}, {}, {}}
        << "BOSTON/CLOUDY/  45";
    QTest::newRow("short line ending in the temperature")
        << page({QStringLiteral("HOUGHTON      SNOW       20"), kWorcester}) << "HOUGHTON" << false
        << true << QStringList{"HOUGHTON      ", "SNOW      ", "  20", {}, {}, {}, {}}
        << "HOUGHTON/SNOW/  20";
    QTest::newRow("line ending inside the name")
        << page({QStringLiteral("BOSTON"), kWorcester}) << "BOSTON" << false << true
        << QStringList{"BOSTON", {}, {}, {}, {}, {}, {}} << "BOSTON//";
    // "NA" appears even though the line ends before the later fields, because it does not come
    // from the page.
    QTest::newRow("Alaska short line")
        << page({QStringLiteral("004 BARROW          FOG                -2"), kWorcester})
        << "BARROW" << true << true
        << QStringList{"BARROW          ", "FOG            ", "  -2", "NA", {}, {}, {}}
        << "BARROW/FOG/  -2";
    QTest::newRow("fields past the end of the text are empty")
        << QStringLiteral("CITY\r\nBOSTON        CLOUDY\r\n") << "BOSTON" << false << true
        << QStringList{"BOSTON        ", "CLOUDY", {}, {}, {}, {}, {}} << "BOSTON/CLOUDY/";
    QTest::newRow("last line without a line end")
        << QStringLiteral("CITY\r\nBOSTON        CLOUDY     45") << "BOSTON" << false << true
        << QStringList{"BOSTON        ", "CLOUDY    ", "  45", {}, {}, {}, {}}
        << "BOSTON/CLOUDY/  45";

    QTest::newRow("not found") << page({kWorcester, kBoston}) << "FLORENCE  " << false << false
                               << notFound("FLORENCE  ") << QString();
    // Without "City" the station is not found, though its line is there.
    QTest::newRow("no City anywhere")
        << QStringLiteral("ROUNDUP\r\n") + kBoston + QStringLiteral("\r\n") << "BOSTON" << false
        << false << notFound("BOSTON") << QString();
    // Text ahead of the first "City" is not searched.
    QTest::newRow("name only before City")
        << kBoston + QStringLiteral("\r\n") + kHeading << "BOSTON" << false << false
        << notFound("BOSTON") << QString();
    // The word counts in small letters and in the middle of a sentence too.
    QTest::newRow("an earlier city serves as the heading")
        << QStringLiteral("Roundup for the city\r\n") + kBoston + QStringLiteral("\r\n") << "BOSTON"
        << false << true << kBostonFields << "BOSTON/CLOUDY/  45";
    QTest::newRow("empty text") << QString() << "BOSTON" << false << false << notFound("BOSTON")
                                << QString();
    QTest::newRow("Alaska not found")
        << alaska << "BARROW" << true << false << notFound("BARROW") << QString();

    // With no line feed to go back to, the line starts at the beginning of the text. The name
    // asked for here is the word "City" itself.
    QTest::newRow("no line feed before the match, at the first character")
        << QStringLiteral("CITY          CLOUDY     45   30  56  NE10    30.12F  \r\n") << "city"
        << false << true << QStringList{"CITY          ", "CLOUDY    ", "  45 ",   "  30 ",
                                        " 56 ",           "NE10    ",   "30.12F  "}
        << "CITY/CLOUDY/  45";
    // Columns still count from the start of the line, so the name box includes "City: ".
    QTest::newRow("no line feed before the match, further along")
        << QStringLiteral("City: BOSTON  CLOUDY     45   30  56  NE10    30.12F\r\n") << "BOSTON"
        << false << true << QStringList{"City: BOSTON  ", "CLOUDY    ", "  45 ", "  30 ",
                                        " 56 ",           "NE10    ",   "30.12F"}
        << "City: BOSTON/CLOUDY/  45";
}

void TestHourlyParser::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, city);
    QFETCH(bool, alaska);
    QFETCH(bool, found);
    QFETCH(QStringList, fields);
    QFETCH(QString, tip);

    const HourlyResult r =
        parseHourlyText(text, city, alaska ? HourlyLayout::Alaska : HourlyLayout::Standard);
    QCOMPARE(r.found, found);
    // Must come before the loop, since at(i) needs an index inside the list.
    QCOMPARE(fields.size(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(r.fields[i], fields.at(i));
    if (found)
        QCOMPARE(r.trayTip, tip);
}

// A page without markup goes through the conversion unchanged; its bytes are Latin-1.
void TestHourlyParser::pageIsReadAsLatin1()
{
    // The byte b0 is the degree sign in Latin-1 but is not valid UTF-8 on its own, so decoding as
    // UTF-8 would spoil column 28. The blank after it also ends the hex escape.
    const QByteArray reply =
        "CITY\r\nBOSTON        CLOUDY     45\xb0  30  56  NE10    30.12F  \r\n";
    const HourlyResult r = parseHourlyPage(reply, QStringLiteral("BOSTON"), HourlyLayout::Standard);
    QVERIFY(r.found);
    QCOMPARE(r.fields[2], QStringLiteral("  45\u00b0"));
    QCOMPARE(r.fields[6], QStringLiteral("30.12F  "));

    // An empty reply, such as a failed request leaves, gives the "No Report" row.
    const HourlyResult none = parseHourlyPage({}, QStringLiteral("BOSTON"), HourlyLayout::Alaska);
    QVERIFY(!none.found);
    QCOMPARE(none.fields[1], QStringLiteral("No Report"));
}

// Markup goes and the blanks that begin the later lines with it, so the columns count from the
// station line's first character.
void TestHourlyParser::pageIsConvertedFirst()
{
    // The station line is indented by four blanks. If they stayed, each field would be read four
    // columns too early in the line.
    const QByteArray reply =
        "<HTML><HEAD><TITLE>Roundup</TITLE></HEAD><BODY><PRE>\n"
        "CITY          SKY/WX    TMP   DP  RH  WIND    PRES\n"
        "    BOSTON        CLOUDY     45   30  56  NE10    30.12F    FOG\n"
        "</PRE></BODY></HTML>\n";
    const HourlyResult r = parseHourlyPage(reply, QStringLiteral("BOSTON"), HourlyLayout::Standard);
    QVERIFY(r.found);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(r.fields[i], kBostonFields.at(i));
}

// What the rows show in metric units: temperature, dew point, wind and pressure converted from
// the page's values and, where the number allows, as long as the page's field; the other boxes,
// and fields that hold no value, as the page has them.
void TestHourlyParser::metricRow_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("alaska");
    QTest::addColumn<QStringList>("metric");  // Text3, Text4, Text6 and Text7

    // 45°F is 7.2°C, 30°F is -1.1°C, 10 mph is 16.1 km/h and 30.12 inches of mercury are 1020 hPa.
    // Each is rounded to a whole number, and the letter after the pressure is kept.
    QTest::newRow("worked example")
        << kBoston << false << QStringList{"   7 ", "  -1 ", "NE16    ", "1020F   "};
    // 31°F is -0.6°C and must show as -1, so the value is rounded, not cut off towards zero.
    QTest::newRow("freezing and just below")
        << standardLine("32", "31", "N5", "30.00R") << false
        << QStringList{"   0 ", "  -1 ", "N8      ", "1016R   "};
    QTest::newRow("below zero, longer in deg C")
        << standardLine("-5", "-20", "NW8", "30.50S") << false
        << QStringList{" -21 ", " -29 ", "NW13    ", "1033S   "};
    QTest::newRow("hot") << standardLine("104", "75", "S20", "29.80F") << false
                         << QStringList{"  40 ", "  24 ", "S32     ", "1009F   "};
    // A wind without a number passes through unchanged.
    QTest::newRow("calm") << standardLine("50", "40", "CALM", "30.12R") << false
                          << QStringList{"  10 ", "   4 ", "CALM    ", "1020R   "};
    QTest::newRow("variable") << standardLine("50", "40", "VRB5", "30.12S") << false
                              << QStringList{"  10 ", "   4 ", "VRB8    ", "1020S   "};
    // Both speeds are converted, 15 to 24 and 25 to 40, and the direction and the "G" stay.
    QTest::newRow("gusts") << standardLine("40", "28", "SW15G25", "29.85R") << false
                           << QStringList{"   4 ", "  -2 ", "SW24G40 ", "1011R   "};
    // 62 mph is 99.8 km/h, which rounds to a third digit. The result fills the eight columns
    // exactly.
    QTest::newRow("gusts longer in km/h") << standardLine("60", "30", "NW45G62", "29.20F") << false
                                          << QStringList{"  16 ", "  -1 ", "NW72G100", "989F    "};
    QTest::newRow("speed without a direction")
        << standardLine("60", "30", "12", "29.92") << false
        << QStringList{"  16 ", "  -1 ", "19      ", "1013    "};
    QTest::newRow("missing values") << standardLine("", "", "", "") << false
                                    << QStringList{"     ", "     ", "        ", "        "};
    // The letter from the weather text stays in front, and the converted number is padded to keep
    // the field's five characters.
    QTest::newRow("weather in column 24")
        << QStringLiteral("BOSTON        THUNDERSTM 45   30  56  SW15G25 29.80F  ") << false
        << QStringList{"M  7 ", "  -1 ", "SW24G40 ", "1009F   "};
    QTest::newRow("not available")
        << QStringLiteral("BOSTON        NOT AVBL") << false << QStringList{"", "", "", ""};
    // Built from widths: 4 + 16 + 17 puts the temperature field at column 38. The pressure field
    // is only six characters long because the line ends there, and its metric form keeps that
    // length.
    QTest::newRow("alaska, no dew point")
        << QString(4, u' ') + QStringLiteral("ANCHORAGE").leftJustified(16) +
               QStringLiteral("CLOUDY").leftJustified(17) + QStringLiteral("  28  80  ") +
               QStringLiteral("N5").leftJustified(10) + QStringLiteral("29.92R")
        << true << QStringList{"  -2", "NA", "N8      ", "1013R "};
}

void TestHourlyParser::metricRow()
{
    QFETCH(QString, line);
    QFETCH(bool, alaska);
    QFETCH(QStringList, metric);
    const HourlyLayout layout = alaska ? HourlyLayout::Alaska : HourlyLayout::Standard;
    const HourlyResult r = parseHourlyText(page({line}), alaska ? "ANCHORAGE" : "BOSTON", layout);
    QVERIFY(r.found);
    QStringList shown;
    // Indexes of the four convertible fields, one less than the numbers in the box names: index 2
    // is Text3.
    for (int k : {2, 3, 5, 6}) {
        shown << rowField(k, r.fields[k], Units::Metric);
        // In US units the page's field must come back untouched, blanks included.
        QCOMPARE(rowField(k, r.fields[k], Units::Us), r.fields[k]);
    }
    QCOMPARE(shown, metric);
    // Name, weather and humidity have no metric form and stay the same.
    for (int k : {0, 1, 4})
        QCOMPARE(rowField(k, r.fields[k], Units::Metric), r.fields[k]);
}

void TestHourlyParser::temperatureWithUnit_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("us");
    QTest::addColumn<QString>("metric");
    QTest::newRow("page field") << "  45 "
                                << "45°F"
                                << "7°C";
    QTest::newRow("below zero") << "  -5 "
                                << "-5°F"
                                << "-21°C";
    // Here the stray letter is dropped, whereas rowField keeps it.
    QTest::newRow("weather in column 24") << "M 45 "
                                          << "45°F"
                                          << "7°C";
    // No number, no unit: a lone "°F" must not appear.
    QTest::newRow("missing") << "     "
                             << ""
                             << "";
    QTest::newRow("not available row") << ""
                                       << ""
                                       << "";
    // The row leaves such a field as the page gave it: no unit can be put to it.
    QTest::newRow("two numbers") << "45 12"
                                 << ""
                                 << "";
}

void TestHourlyParser::temperatureWithUnit()
{
    QFETCH(QString, field);
    QFETCH(QString, us);
    QFETCH(QString, metric);
    // The "::" is needed because this slot has the same name as the free function and would hide
    // it.
    QCOMPARE(::temperatureWithUnit(field, Units::Us), us);
    QCOMPARE(::temperatureWithUnit(field, Units::Metric), metric);
}

QTEST_GUILESS_MAIN(TestHourlyParser)
#include "tst_hourlyparser.moc"
