// SPDX-License-Identifier: GPL-3.0-or-later
#include <QRandomGenerator>
#include <QTest>

#include "common/htmlreference.h"
#include "common/htmltext.h"

using namespace Qt::StringLiterals;

namespace {

// Checks HtmlToText, EnsureCrLf and GetField by two routes: tables of inputs with results written
// by hand, and random inputs whose results are compared with the reference functions. Qt Test
// calls a _data slot first and then runs the slot of the same base name once per row, so the
// column names and types in such a pair must agree. The HtmlToText table goes through the
// reference as well, which ties the random comparison to known results. The expected values share
// crlf and rule, so a change to either one shifts results across the tables.
const QString crlf = QStringLiteral("\r\n");
// Built from crlf, so it has to stay below it: constants in one source file are initialised in
// order. It is 2 + 50 + 2 = 54 characters long and brings its own line end on both sides.
const QString rule = crlf + QString(50, u'-') + crlf;

// Maps each byte to the character with the same code, so the byte E9 gives U+00E9. QString's own
// conversion from a plain char pointer expects UTF-8, where that byte alone is not a valid
// character.
QString latin1(const char *text)
{
    return QString::fromLatin1(text);
}

// Keeps a failing page readable within one message: CR and LF come out as %0D and %0A, while
// blanks and the listed characters of tags stay as they are. A percent sign in the text becomes
// %25, so it cannot be mistaken for an escape.
QString escaped(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(" <>/="));
}

// Pieces a report page is made of, weighted towards what the conversion treats specially.
QString randomPage(QRandomGenerator &random)
{
    // Lone brackets stand beside whole tags, so that joined pieces also form tags no entry spells
    // out: an opening bracket, Hello and a closing bracket in a row read as one tag. Some entries
    // are near misses, such as BR with a slash or a line feed, which the table below expects to
    // give no line end.
    static const QStringList pieces = {
        QStringLiteral("<"),
        QStringLiteral(">"),
        QStringLiteral("<P>"),
        QStringLiteral("<p align=center>"),
        QStringLiteral("</P>"),
        QStringLiteral("<BR>"),
        QStringLiteral("<br>"),
        QStringLiteral("<Br clear=all>"),
        QStringLiteral("<BR/>"),
        QStringLiteral("<BR\n>"),
        QStringLiteral("<HR>"),
        QStringLiteral("<hr width=50%>"),
        QStringLiteral("<H1>"),
        QStringLiteral("</H1>"),
        QStringLiteral("</h3>"),
        QStringLiteral("</H5>"),
        QStringLiteral("</H6>"),
        QStringLiteral("<DL>"),
        QStringLiteral("</DL>"),
        QStringLiteral("<PRE>"),
        QStringLiteral("<!-- a > b -->"),
        QStringLiteral("<A HREF=\"x.html\">"),
        QStringLiteral(" "),
        QStringLiteral("   "),
        QStringLiteral("\r"),
        QStringLiteral("\n"),
        QStringLiteral("\r\n"),
        QStringLiteral("\n  "),
        QStringLiteral("\t"),
        QStringLiteral("a"),
        QStringLiteral("Hello"),
        QStringLiteral("72 F"),
        QStringLiteral("&amp;"),
        latin1("\xe9"),
        latin1("\xa0"),
        latin1("\xff"),
        latin1("\xb5"),
        latin1("\xdf"),
        QStringLiteral("\u20ac"),
        QStringLiteral("\u0131"),
        QString(QChar(0)),
    };
    QString page;
    // The upper limit is excluded, so a page has 0 to 59 pieces and can be empty.
    const int count = random.bounded(60);
    for (int i = 0; i < count; ++i)
        page += pieces.at(random.bounded(int(pieces.size())));
    return page;
}

}  // namespace

// Qt Test finds the tests through the meta-object, so a new one has to stand under private slots.
// The object keeps no state, and no slot relies on another having run.
class TestHtmlText : public QObject
{
    Q_OBJECT

private slots:
    void htmlToText_data();
    void htmlToText();
    void htmlToTextMatchesReferenceOnRandomPages();
    void htmlToTextConvertsLongPagesWhole();
    void htmlToTextIsBounded_data();
    void htmlToTextIsBounded();
    void ensureCrLf_data();
    void ensureCrLf();
    void getField_data();
    void getField();
    void getFieldMatchesReferenceOnRandomTexts();
};

// A few rules explain most rows: text is kept when an opening bracket follows it, blanks directly
// after a line end go, and a conversion that leaves nothing returns the page itself.
void TestHtmlText::htmlToText_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");

    QTest::newRow("closing tags at the end lose nothing")
        << QStringLiteral("<HTML><BODY>Clear 72 F</BODY></HTML>") << QStringLiteral("Clear 72 F");
    // P gives two line ends and BR one. Hello is kept because a tag opens after it, while nothing
    // opens after World.
    QTest::newRow("text after the last tag is lost")
        << QStringLiteral("<P>Hello<BR>World") << crlf + crlf + u"Hello"_s + crlf;
    QTest::newRow("tag with attributes counts by its name")
        << QStringLiteral("a<P ALIGN=CENTER>b<BR CLEAR=ALL>")
        << u"a"_s + crlf + crlf + u"b"_s + crlf;
    QTest::newRow("lower-case tag name")
        << QStringLiteral("a<br>b<p>") << u"a"_s + crlf + u"b"_s + crlf + crlf;
    QTest::newRow("mixed-case tag name")
        << QStringLiteral("a<Br>b<hR>") << u"a"_s + crlf + u"b"_s + rule;
    // The name runs up to the first blank. ALIGN=CENTER is therefore cut off P above, but the
    // slash here, and the line feed and tab in the next two rows, stay part of the name and match
    // nothing. The two line ends come from the final P.
    QTest::newRow("BR/ is another name") << QStringLiteral("a<BR/>b<P>") << u"ab"_s + crlf + crlf;
    QTest::newRow("line break after the name")
        << QStringLiteral("a<BR\n>b<P>") << u"ab"_s + crlf + crlf;
    QTest::newRow("tab after the name") << QStringLiteral("a<BR\tx>b<P>") << u"ab"_s + crlf + crlf;
    // P and DL count when they open and H1 to H5 when they close, so each tag before the final p
    // is the wrong way round or, as with H6, outside the range.
    QTest::newRow("other closing and opening tags give nothing")
        << QStringLiteral("a</P>b</DL>c</H6>d<H1>e<H5>f<p>") << u"abcdef"_s + crlf + crlf;
    QTest::newRow("closing headings one to five")
        << QStringLiteral("<H1>a</H1>b</h2>c</H3>d</H4>e</h5>")
        << u"a"_s + crlf + crlf + u"b"_s + crlf + crlf + u"c"_s + crlf + crlf + u"d"_s + crlf +
               crlf + u"e"_s + crlf + crlf;
    QTest::newRow("definition list")
        << QStringLiteral("a<DL>b<BR>") << u"a"_s + crlf + crlf + u"b"_s + crlf;
    QTest::newRow("rule of fifty dashes")
        << QStringLiteral("a<HR>b<BR>") << u"a"_s + rule + u"b"_s + crlf;
    // The two blanks before a and the two before b follow a line end and go. The one after a
    // stands before the line end of the rule and stays.
    QTest::newRow("rule at the start of a line keeps no blanks")
        << QStringLiteral("<P>  a <HR>  b<BR>") << crlf + crlf + u"a "_s + rule + u"b"_s + crlf;
    QTest::newRow("unclosed tag cuts the text")
        << QStringLiteral("a<P>b<c d e") << u"a"_s + crlf + crlf + u"b"_s;
    QTest::newRow("lone < at the end") << QStringLiteral("x<BR>y<") << u"x"_s + crlf + u"y"_s;
    // The tag runs from the first opening bracket to the next closing one, so the BR is swallowed
    // by the tag that starts with x and gives no line end.
    QTest::newRow("< inside a tag belongs to the tag")
        << QStringLiteral("a<x<BR>b<P>") << u"ab"_s + crlf + crlf;
    QTest::newRow("comment ends at its first >")
        << QStringLiteral("a<!-- x > y -->b<BR>") << u"a y -->b"_s + crlf;
    QTest::newRow("> outside a tag stays")
        << QStringLiteral("<B>a > b</B>") << QStringLiteral("a > b");
    QTest::newRow("entities stay as written") << QStringLiteral("<P>&amp; &lt;&nbsp;&#176;<BR>")
                                              << crlf + crlf + u"&amp; &lt;&nbsp;&#176;"_s + crlf;
    // No line end precedes a, so its blanks stay, while those before b follow one and go. The
    // blanks after b go because the result holds a line break; a later row shows that they stay
    // without one.
    QTest::newRow("blanks at line starts and at the end")
        << QStringLiteral("<PRE>  a\n   b  </PRE>") << u"  a"_s + crlf + u"b"_s;
    // A tab does not count as a blank: it stays at the start of a line and shields the blank
    // behind it. Blanks in front of a line end stay too.
    QTest::newRow("inner line ends and tabs keep their blanks")
        << QStringLiteral("<P>\t a  \n\t b \n  c  <BR>")
        << crlf + crlf + u"\t a  "_s + crlf + u"\t b "_s + crlf + u"c  "_s + crlf;
    QTest::newRow("line of blanks becomes empty")
        << QStringLiteral("<P>a\n    \nb<BR>")
        << crlf + crlf + u"a"_s + crlf + crlf + u"b"_s + crlf;
    QTest::newRow("no line break keeps the trailing blanks")
        << QStringLiteral("<B>  a  </B>") << QStringLiteral("  a  ");
    // A CR does not shield blanks as a tab does: in LF, CR, blank, e the blank still counts as the
    // start of the line and goes along with the CR.
    QTest::newRow("lone CR vanishes, CR LF stays one break")
        << QStringLiteral("<B>a\rb\r\nc\r\rd\n\r e</B>")
        << u"ab"_s + crlf + u"cd"_s + crlf + u"e"_s;
    QTest::newRow("LF becomes CR LF")
        << QStringLiteral("<B>a\nb\n\nc</B>") << u"a"_s + crlf + u"b"_s + crlf + crlf + u"c"_s;
    // Without an opening bracket nothing is converted at all, so the lone CR and the blanks at
    // line starts, which other rows lose, survive here.
    QTest::newRow("text without < comes back unchanged")
        << QStringLiteral("  line \r\n  two \r lone\n  a > b ")
        << QStringLiteral("  line \r\n  two \r lone\n  a > b ");
    QTest::newRow("tags alone come back unchanged")
        << QStringLiteral("<HTML></HTML>") << QStringLiteral("<HTML></HTML>");
    QTest::newRow("a lone CR converts to nothing and comes back unchanged")
        << QStringLiteral("<B>\r</B>") << QStringLiteral("<B>\r</B>");
    QTest::newRow("empty reply after EnsureCrLf") << crlf << crlf;
    QTest::newRow("empty text") << QString() << QString();
    QTest::newRow("high Latin-1 and other characters pass through")
        << u"<P>"_s + latin1("caf\xe9 \xff\xb5\xdf") + u" \u20ac\u0131<BR>"_s
        << crlf + crlf + latin1("caf\xe9 \xff\xb5\xdf") + u" \u20ac\u0131"_s + crlf;
    QTest::newRow("no character upper-cases into a tag name")
        << QStringLiteral("a<\u0131>b<\u017f>c<\u00dfR>d<P>") << u"abcd"_s + crlf + crlf;

    // The page holds every code from 1 to 255 (but the '<' that opens each tag), which leaves
    // no free character below '<' for a line-end marker.
    QString everyCode;
    // Differs from the input at two codes: LF grows to two characters and CR goes, so both strings
    // are 254 long. The blank, code 32, follows code 31 and not a line end, so it stays.
    QString everyCodeExpected;
    for (char16_t code = 1; code <= 255; ++code) {
        if (code == u'<')
            continue;
        everyCode += QChar(code);
        if (code == u'\n')
            everyCodeExpected += crlf;
        else if (code != u'\r')
            everyCodeExpected += QChar(code);
    }
    QTest::newRow("every character code")
        << u"<P>"_s + everyCode + u"<BR>"_s << crlf + crlf + everyCodeExpected + crlf;
}

void TestHtmlText::htmlToText()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    QCOMPARE(HtmlToText(page), expected);
    // The reference returns an optional, which must hold a value before it is dereferenced. A row
    // for which the reference has no answer therefore fails here instead of being skipped.
    const std::optional<QString> reference = referenceHtmlToText(page);
    QVERIFY(reference.has_value());
    QCOMPARE(*reference, expected);
}

void TestHtmlText::htmlToTextMatchesReferenceOnRandomPages()
{
    // The fixed seed gives the same 5000 pages in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 5000; ++i) {
        const QString page = randomPage(random);
        const std::optional<QString> reference = referenceHtmlToText(page);
        // A page without a reference result is skipped silently. If the reference came to refuse
        // more pages, this test would still pass while checking less.
        if (!reference)
            continue;
        const QString converted = HtmlToText(page);
        // Compared by hand and not with QCOMPARE so that the message can show the page as well as
        // both results. QFAIL returns, so the first mismatch ends the test.
        if (converted != *reference) {
            QFAIL(qPrintable(QStringLiteral("page %1\n converts to %2\n instead of %3")
                                 .arg(escaped(page), escaped(converted), escaped(*reference))));
        }
    }
}

void TestHtmlText::htmlToTextConvertsLongPagesWhole()
{
    // Well past the 32,767 characters that positions once stopped at.
    QString page = QStringLiteral("<HTML><PRE>");
    QString expected;
    for (int line = 0; line < 4000; ++line) {
        // Padding the number to width 5 makes the text 26 characters long in each round. With
        // three blanks and the LF that is 30 a line, or 120,000 for 4000 lines, which the size
        // check below depends on.
        const QString text = QStringLiteral("KXYZ %1 CLEAR   72  54 ").arg(line, 5);
        // The three blanks follow the LF of the line before and are dropped, so the expected text
        // leaves them out. The blank at the end of the text stands before a line end and is kept.
        page += u"   "_s + text + u"\n"_s;
        expected += text + crlf;
    }
    page += QStringLiteral("<HR>end</PRE></HTML>");
    // The last line has already ended when the rule adds its own line end, so an empty line stands
    // above the dashes.
    expected += rule + u"end"_s;
    QVERIFY(page.size() > 100000);
    // The first line keeps its leading blanks.
    expected.prepend(u"   "_s);
    QCOMPARE(HtmlToText(page), expected);
    QCOMPARE(*referenceHtmlToText(page), expected);
}

void TestHtmlText::htmlToTextIsBounded_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected");
    const qsizetype max = kMaxConvertedLength;
    // A reply as large as the socket lets through, made of rules: 4 characters become 54.
    const qsizetype rules = 15 * 1024 * 1024 / 4;
    // One rule more than max / 54 covers the remainder of the division, so there are enough
    // characters for left(max) to cut from.
    QTest::newRow("rules") << u"<HR>"_s.repeated(rules)
                           << rule.repeated(max / rule.size() + 1).left(max);
    // max - 2 characters and the CR LF make exactly max, so nothing may be cut.
    QTest::newRow("exactly at the bound")
        << QString(max - 2, u'x') + u"<BR>"_s << QString(max - 2, u'x') + crlf;
    // The cut falls between CR and LF: the CR goes too.
    QTest::newRow("one past the bound")
        << QString(max - 1, u'x') + u"<BR>"_s << QString(max - 1, u'x');
    // The blanks at the end of the text go, however many there are.
    QTest::newRow("blanks past the bound")
        << u"<BR>a"_s + QString(max, u' ') + u"</P>"_s << crlf + u"a"_s;
}

void TestHtmlText::htmlToTextIsBounded()
{
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const QString converted = HtmlToText(page);
    // Comparing sizes first reports a wrong bound as two numbers. The QVERIFY after it then keeps
    // the huge texts out of the failure message.
    QCOMPARE(converted.size(), expected.size());
    QVERIFY(converted == expected);
}

// What the end of the text lacks of a CR LF is added: a CR gets its LF, an LF gets a CR in front,
// and other endings, the empty text included, get both. Line ends further in stay as they are, so
// a, LF, LF becomes a, LF, CR, LF.
void TestHtmlText::ensureCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << crlf;
    QTest::newRow("no line end") << QStringLiteral("a") << QStringLiteral("a\r\n");
    QTest::newRow("CR LF unchanged") << QStringLiteral("a\r\n") << QStringLiteral("a\r\n");
    QTest::newRow("only CR LF unchanged") << crlf << crlf;
    QTest::newRow("two CR LF unchanged")
        << QStringLiteral("a\r\n\r\n") << QStringLiteral("a\r\n\r\n");
    QTest::newRow("lone LF completed") << QStringLiteral("a\n") << QStringLiteral("a\r\n");
    QTest::newRow("single LF") << QStringLiteral("\n") << crlf;
    QTest::newRow("only the last LF completed")
        << QStringLiteral("a\n\n") << QStringLiteral("a\n\r\n");
    QTest::newRow("CR completed") << QStringLiteral("a\r") << QStringLiteral("a\r\n");
    QTest::newRow("single CR") << QStringLiteral("\r") << crlf;
    QTest::newRow("LF CR") << QStringLiteral("a\n\r") << QStringLiteral("a\n\r\n");
    QTest::newRow("trailing blank") << QStringLiteral("a\n ") << QStringLiteral("a\n \r\n");
}

void TestHtmlText::ensureCrLf()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(EnsureCrLf(text), expected);
}

// Fields count from 1, and values below 1 act as 1. A missing field and an empty one both give an
// empty string; QCOMPARE takes null and empty strings as equal, so the rows do not tell them
// apart.
void TestHtmlText::getField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    const QString blank = QStringLiteral(" ");
    QTest::newRow("first") << QStringLiteral("P ALIGN=CENTER") << blank << 1 << QStringLiteral("P");
    QTest::newRow("zero is the first")
        << QStringLiteral("a b c") << blank << 0 << QStringLiteral("a");
    QTest::newRow("negative is the first")
        << QStringLiteral("a b c") << blank << -7 << QStringLiteral("a");
    QTest::newRow("second") << QStringLiteral("a b c") << blank << 2 << QStringLiteral("b");
    QTest::newRow("last") << QStringLiteral("a b c") << blank << 3 << QStringLiteral("c");
    QTest::newRow("past the last") << QStringLiteral("a b c") << blank << 4 << QString();
    QTest::newRow("far past the last") << QStringLiteral("a b c") << blank << 1000000 << QString();
    QTest::newRow("no delimiter, first")
        << QStringLiteral("BR") << blank << 1 << QStringLiteral("BR");
    QTest::newRow("no delimiter, second") << QStringLiteral("BR") << blank << 2 << QString();
    QTest::newRow("empty text") << QString() << blank << 1 << QString();
    // Neighbouring delimiters are not merged: the fields are a, an empty one and b, which is why b
    // is number 3 in the next row.
    QTest::newRow("empty field between delimiters")
        << QStringLiteral("a  b") << blank << 2 << QString();
    QTest::newRow("after the empty field")
        << QStringLiteral("a  b") << blank << 3 << QStringLiteral("b");
    QTest::newRow("leading delimiter")
        << QStringLiteral(",a") << QStringLiteral(",") << 1 << QString();
    QTest::newRow("trailing delimiter")
        << QStringLiteral("a,") << QStringLiteral(",") << 2 << QString();
    QTest::newRow("compared by character, case counts")
        << QStringLiteral("aXbxc") << QStringLiteral("x") << 2 << QStringLiteral("c");
    // The delimiter is searched for as a whole, but one character is skipped after a match. With
    // ab found at position 1, the rest is byabz, and the second field runs to the next ab: by, not
    // y.
    QTest::newRow("one character dropped at a longer delimiter")
        << QStringLiteral("xabyabz") << QStringLiteral("ab") << 2 << QStringLiteral("by");
    QTest::newRow("empty delimiter") << QStringLiteral("abc") << QString() << 1 << QString();
}

void TestHtmlText::getField()
{
    QFETCH(QString, text);
    QFETCH(QString, delimiter);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(GetField(text, delimiter, n), expected);
}

void TestHtmlText::getFieldMatchesReferenceOnRandomTexts()
{
    // The blank occurs three times and the comma twice among the 11 characters, so delimiters and
    // empty fields turn up often. Having both x and X exposes a comparison that ignores case.
    static const QString alphabet = QStringLiteral("ab ,,  xX\r\n");
    QRandomGenerator random(7);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        // The length is drawn once, in the initialiser, so a text has 0 to 19 characters.
        for (int length = random.bounded(20); length > 0; --length)
            text += alphabet.at(random.bounded(int(alphabet.size())));
        // Each fifth round asks for two neighbouring characters, to cover longer delimiters; at
        // the last index mid finds just one. The start lies within the alphabet, so the delimiter
        // is never empty.
        const QString delimiter =
            alphabet.mid(random.bounded(int(alphabet.size())), 1 + (i % 5 == 0));
        // Gives -1 to 7, which covers values below the first field and, in short texts, ones past
        // the last.
        const int n = random.bounded(-1, 8);
        QCOMPARE(GetField(text, delimiter, n), referenceGetField(text, delimiter, n));
    }
}

// Runs under a QCoreApplication, so no display is needed. The moc output is included at the end
// because it needs the class definition, which lives in this source file.
QTEST_GUILESS_MAIN(TestHtmlText)
#include "tst_htmltext.moc"
