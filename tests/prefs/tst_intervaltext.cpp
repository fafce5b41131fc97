// SPDX-License-Identifier: GPL-3.0-or-later
#include <QTest>

#include "prefs/intervaltext.h"

// Checks intervalFromText(), which reads a typed interval into a 16-bit number of minutes, and
// intervalText(), which writes one for display. Qt Test fills a table from each _data slot and
// runs the slot of the same name once per row. The last test joins the two functions, so a change
// to the shown form that the reader can't take back fails there.
class tst_IntervalText : public QObject
{
    Q_OBJECT

private slots:
    void fromText_data();
    void fromText();
    void text_data();
    void text();
    void shownTextReadsBack();
};

void tst_IntervalText::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");

    QTest::newRow("plain") << "15" << 15;
    QTest::newRow("as shown") << " 15" << 15;
    QTest::newRow("many blanks") << "    20" << 20;
    QTest::newRow("tab") << "\t8" << 8;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("blanks only") << "   " << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("trailing word") << "7 days" << 7;
    QTest::newRow("trailing letters") << "12abc" << 12;
    QTest::newRow("negative") << "-3" << -3;
    QTest::newRow("plus sign") << "+4" << 4;
    QTest::newRow("sign alone") << "-" << 0;
    QTest::newRow("blank after sign") << "- 3" << 0;
    // A tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.5000001 is past the
    // tie and gives 3.
    QTest::newRow("half down to even") << "2.5" << 2;
    QTest::newRow("half up to even") << "3.5" << 4;
    QTest::newRow("zero point five") << "0.5" << 0;
    QTest::newRow("just above half") << "2.5000001" << 3;
    QTest::newRow("half with zeros") << "2.5000" << 2;
    QTest::newRow("below half") << "2.49999" << 2;
    QTest::newRow("negative half") << "-2.5" << -2;
    QTest::newRow("negative half odd") << "-3.5" << -4;
    QTest::newRow("negative below half") << "-0.4" << 0;
    QTest::newRow("fraction only") << ".6" << 1;
    QTest::newRow("point no digits") << "5." << 5;
    QTest::newRow("second point ignored") << "1.2.3" << 1;
    QTest::newRow("comma ends number") << "1,6" << 1;
    QTest::newRow("exponent ignored") << "1e3" << 1;
    QTest::newRow("hex prefix ignored") << "0x10" << 0;
    QTest::newRow("digits split by blank") << "1 5" << 1;
    QTest::newRow("leading zeros") << "0007" << 7;
    QTest::newRow("largest") << "32767" << 32767;
    QTest::newRow("smallest") << "-32768" << -32768;
    QTest::newRow("just above range") << "32768" << 32767;
    QTest::newRow("just below range") << "-32769" << -32768;
    // Rounding comes before the range limit: 32767.5 goes to the even 32768 and is then held at
    // 32767. In the next row -32768.5 goes to the even -32768, which is in range already.
    QTest::newRow("half rounds past range") << "32767.5" << 32767;
    QTest::newRow("half stays in range") << "-32768.5" << -32768;
    QTest::newRow("huge") << "99999999999999999999999" << 32767;
    QTest::newRow("huge negative") << "-99999999999999999999999" << -32768;
    QTest::newRow("non-ascii digits") << QString::fromUtf8("\u0663") << 0;
}

void tst_IntervalText::fromText()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    QCOMPARE(int(intervalFromText(text)), minutes);
}

void tst_IntervalText::text_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("text");

    // A number that isn't negative has a blank where the minus sign would stand.
    QTest::newRow("zero") << 0 << " 0";
    QTest::newRow("fifteen") << 15 << " 15";
    QTest::newRow("negative") << -3 << "-3";
    QTest::newRow("largest") << 32767 << " 32767";
    QTest::newRow("smallest") << -32768 << "-32768";
}

void tst_IntervalText::text()
{
    QFETCH(int, minutes);
    QFETCH(QString, text);
    QCOMPARE(intervalText(qint16(minutes)), text);
}

void tst_IntervalText::shownTextReadsBack()
{
    // The counter is an int so that it can pass 32767 and end the loop. Steps of 127 take in odd
    // and even numbers of both signs, the last being 32764.
    for (int m = -32768; m <= 32767; m += 127)
        QCOMPARE(int(intervalFromText(intervalText(qint16(m)))), m);
}

QTEST_GUILESS_MAIN(tst_IntervalText)
#include "tst_intervaltext.moc"
