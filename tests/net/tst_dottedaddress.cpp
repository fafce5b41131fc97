// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "net/dottedaddress.h"

using namespace Qt::StringLiterals;

// Runs IsDottedAddress over a table of texts and compares each answer with the expected one. The
// data function fills the table, and Qt Test then calls the test function once for each row,
// naming the row when it fails. The rows describe three plain parts up to 255 followed by a last
// number that may have a fraction.
class TestDottedAddress : public QObject
{
    Q_OBJECT

private slots:
    void isDottedAddress_data();
    void isDottedAddress();
};

void TestDottedAddress::isDottedAddress_data()
{
    // The column names and types must match the QFETCH lines in the test function, or the fetch
    // fails at run time.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");

    QTest::newRow("plain address") << QStringLiteral("192.0.2.10") << true;
    QTest::newRow("all zero") << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("all 255") << QStringLiteral("255.255.255.255") << true;
    // Spaces at the outside are ignored, while those beside a dot further down are refused.
    QTest::newRow("blanks around") << QStringLiteral("  192.0.2.10   ") << true;
    QTest::newRow("tab is not a blank") << QStringLiteral("192.0.2.10\t") << false;
    // The rows fit a round trip: 010 reads as 10, which is written "10" and differs from the text.
    QTest::newRow("leading zero") << QStringLiteral("192.0.2.010") << false;
    QTest::newRow("double zero") << QStringLiteral("00.1.2.3") << false;
    QTest::newRow("zero one") << QStringLiteral("1.01.2.3") << false;
    QTest::newRow("plus sign") << QStringLiteral("+1.2.3.4") << false;
    QTest::newRow("minus sign") << QStringLiteral("1.2.3.-0") << false;
    QTest::newRow("256") << QStringLiteral("1.2.256.4") << false;
    QTest::newRow("last part 256") << QStringLiteral("1.2.3.256") << false;
    QTest::newRow("letter in a part") << QStringLiteral("1a.2.3.4") << false;
    QTest::newRow("hex") << QStringLiteral("0x1.2.3.4") << false;
    QTest::newRow("blank in a part") << QStringLiteral("1 .2.3.4") << false;
    QTest::newRow("blank in the last part") << QStringLiteral("1.2.3. 4") << false;
    QTest::newRow("empty part") << QStringLiteral("1..3.4") << false;
    QTest::newRow("three parts") << QStringLiteral("1.2.3") << false;
    QTest::newRow("empty last part") << QStringLiteral("1.2.3.") << false;
    QTest::newRow("empty text") << QString() << false;
    QTest::newRow("only blanks") << QStringLiteral("   ") << false;
    QTest::newRow("only dots") << QStringLiteral("...") << false;
    QTest::newRow("host name") << QStringLiteral("iwin.nws.noaa.gov") << false;
    QTest::newRow("wide digits") << QStringLiteral("\uff11.2.3.4") << false;
    // The value 100 would be in range, so it is the notation that is refused.
    QTest::newRow("exponent") << QStringLiteral("1.2.3.1e2") << false;
    QTest::newRow("infinity") << QStringLiteral("1.2.3.inf") << false;
    QTest::newRow("not a number") << QStringLiteral("1.2.3.nan") << false;

    // The text after the third dot is read as one decimal number.
    QTest::newRow("five parts") << QStringLiteral("1.2.3.4.5") << true;
    QTest::newRow("fraction of zero") << QStringLiteral("1.2.3.0.5") << true;
    QTest::newRow("fraction below 255") << QStringLiteral("1.2.3.254.99") << true;
    // The limit applies to the whole number: 254.99 passes, but 255.5 is above 255.
    QTest::newRow("fraction above 255") << QStringLiteral("1.2.3.255.5") << false;
    // 4.50 is written back as 4.5, so it fails, while the zero in 4.05 carries value and stays.
    QTest::newRow("trailing zero in the fraction") << QStringLiteral("1.2.3.4.50") << false;
    QTest::newRow("zero fraction") << QStringLiteral("1.2.3.4.0") << false;
    QTest::newRow("leading zero in the fraction") << QStringLiteral("1.2.3.4.05") << true;
    QTest::newRow("point without integer part") << QStringLiteral("1.2.3..5") << false;
    QTest::newRow("six parts") << QStringLiteral("1.2.3.4.5.6") << false;
    // As a double this is 0.1, whose shortest form is not the text given.
    QTest::newRow("digits past double precision")
        << QStringLiteral("1.2.3.0.10000000000000000555") << false;
    // This is 5e-324, the smallest positive double, written without an exponent.
    QTest::newRow("shortest form of a tiny number")
        << u"1.2.3.0."_s + QString(323, u'0') + u'5' << true;
}

void TestDottedAddress::isDottedAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(IsDottedAddress(text), expected);
}

// Needs no display, as the test uses a plain core application.
QTEST_GUILESS_MAIN(TestDottedAddress)
#include "tst_dottedaddress.moc"
