// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "prefs/preferences.h"

#include "cyclefixture.h"

// The W of a row: red while warnings are in force, plain while none are, and a look of its
// own while nothing is known of them; what it says to a screen reader; its caption's weight.
class tst_WarningMark : public CycleFixture
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void markAfterRelayout_data();
    void markAfterRelayout();
    void unknownLooksItsOwn();
    void captionKeepsItsWeight();

private:
    QPushButton *w(Form1 &form, int row)
    {
        return form.findChild<QPushButton *>(QString("Command4_%1").arg(row));
    }
    // "red", "plain" or "unknown", as the button is drawn and named.
    QString mark(Form1 &form, int row);
    void closeReport();
};

namespace {

const char kWarnings[] = "/iwin/MA/allwarnings.html";
const QByteArray kInForce = "<H1>FLOOD WARNING</H1>until noon<BR>";
const QByteArray kNone = "Warnings are not currently available.\n";

QByteArray warningsPage(const QString &reply)
{
    if (reply == "in force")
        return kInForce;
    if (reply == "none")
        return kNone;
    return QByteArray();  // an empty warnings page is a failed request
}

// The colour the button is drawn in, taken above its caption.
QColor drawnColour(QWidget *button)
{
    const QImage image = button->grab().toImage();
    return image.pixelColor(image.width() / 2, 4);
}

}  // namespace

void tst_WarningMark::init()
{
    freshCycle();
}

void tst_WarningMark::cleanup()
{
    setProgramEnding(false);
}

QString tst_WarningMark::mark(Form1 &form, int row)
{
    QPushButton *button = w(form, row);
    if (button->text() != "W")
        return "caption " + button->text();
    // Kept marks say how old they are; an unknown one has nothing to date.
    const bool unknown = button->accessibleName().endsWith("could not be fetched") &&
                         button->toolTip().endsWith("could not be fetched");
    if (drawnColour(button) == QColor(255, 0, 0))
        return "red";
    // A plain W is drawn as the F beside it is, caption aside.
    const QImage f =
        form.findChild<QPushButton *>(QString("Command3_%1").arg(row))->grab().toImage();
    const QImage image = button->grab().toImage();
    const bool looksPlain =
        image.pixelColor(1, 1) == f.pixelColor(1, 1) &&
        image.pixelColor(image.width() / 2, 1) == f.pixelColor(f.width() / 2, 1);
    if (unknown && !looksPlain)
        return "unknown";
    if (!unknown && looksPlain)
        return "plain";
    return "mixed: " + button->accessibleName();
}

void tst_WarningMark::closeReport()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->objectName() == "report")
            window->close();
}

// The state's warnings, read once, then the rows laid out again (Accept in the picker, then
// Update) so that Boston moves from row 1 to row 2, or left as they are; what Boston's W shows
// after the second cycle's warnings reply.
void tst_WarningMark::markAfterRelayout_data()
{
    QTest::addColumn<QString>("before");  // "in force", "none" or "failed"
    QTest::addColumn<bool>("pressed");    // the W pressed between the cycles
    QTest::addColumn<bool>("relayout");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("name");  // "@" stands for the time of the first cycle

    const QString city = "Warnings for BOSTON";
    const QString old = "; could not be fetched, last known @";
    for (bool relayout : {false, true}) {
        const char *how = relayout ? "re-layout" : "same rows";
        auto row = [&](const char *before, bool pressed, const char *after) -> QTestData & {
            return QTest::addRow("%s, %s%s, %s", before, how, pressed ? ", pressed" : "", after)
                   << QString(before) << pressed << relayout << QString(after);
        };
        row("in force", false, "failed") << "red" << city + ", in force" + old;
        row("in force", true, "failed") << "plain" << city + old;
        row("none", false, "failed") << "plain" << city + old;
        row("failed", false, "failed") << "unknown" << city + " could not be fetched";
        row("failed", false, "in force") << "red" << city + ", in force";
        row("failed", false, "none") << "plain" << city;
        row("in force", false, "none") << "plain" << city;
        row("none", false, "in force") << "red" << city + ", in force";
    }
}

void tst_WarningMark::markAfterRelayout()
{
    QFETCH(QString, before);
    QFETCH(bool, pressed);
    QFETCH(bool, relayout);
    QFETCH(QString, after);
    QFETCH(QString, mark);
    QFETCH(QString, name);

    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages["/iwin/DE/allwarnings.html"] = kNone;
    peer.pages["/iwin/NY/allwarnings.html"] = kNone;
    peer.pages[kWarnings] = warningsPage(before);
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 2 \r\nDOVER,DE\r\nBOSTON,MA\r\n");
    Form1 form;
    form.load();
    QCOMPARE(this->mark(form, 1), before == "in force" ? "red"
                                  : before == "none"   ? "plain"
                                                       : "unknown");
    if (pressed) {
        QTest::mouseClick(w(form, 1), Qt::LeftButton);
        closeReport();
    }

    int row = 1;
    if (relayout) {
        writePreferences(" 0  0  0 \r\n 3 \r\nDOVER,DE\r\nALBANY,NY\r\nBOSTON,MA\r\n");
        qint16 status = -1;
        ReadCityList("weather.ini", status);
        QCOMPARE(status, qint16(0));
        app().PrefsAccepted = true;
        row = 2;
    }
    peer.pages[kWarnings] = warningsPage(after);
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);

    QCOMPARE(this->mark(form, row), mark);
    // The time is the locale's short one; here it is compared in hours and minutes.
    const QString said = w(form, row)->accessibleName();
    const qsizetype at = name.indexOf('@');
    if (at < 0) {
        QCOMPARE(said, name);
    } else {
        QVERIFY2(said.startsWith(name.left(at)), qPrintable(said));
        QVERIFY2(said.mid(at).contains(QRegularExpression("^\\d{1,2}[:.]\\d\\d")),
                 qPrintable(said));
    }
    if (mark == "unknown")
        QCOMPARE(w(form, row)->toolTip(), QString("Warnings for BOSTON could not be fetched"));
    else if (at < 0)
        QCOMPARE(w(form, row)->toolTip(), QString("Warnings"));
    else
        QVERIFY2(w(form, row)->toolTip().startsWith(
                     "Warnings for BOSTON could not be fetched, last known "),
                 qPrintable(w(form, row)->toolTip()));
    // What a press then shows is the page the mark stands for, if any.
    if (after == "failed" && before != "failed")
        QVERIFY(app().WarningText[row].contains(before == "in force" ? "FLOOD WARNING"
                                                                     : "not currently available"));
    // A press never makes an unknown W plain.
    QTest::mouseClick(w(form, row), Qt::LeftButton);
    closeReport();
    QCOMPARE(this->mark(form, row), mark == "red" ? QString("plain") : mark);
}

void tst_WarningMark::unknownLooksItsOwn()
{
    FakePeer peer;
    peer.pages["/iwin/MA/hourly.html"] = hourlyPage({kBoston});
    peer.pages[kWarnings] = kInForce;
    peer.pages["/iwin/CO/allwarnings.html"] = kNone;
    app().reportHost = "127.0.0.1";
    app().port = peer.port();
    writePreferences(" 0  0  0 \r\n 3 \r\nBOSTON,MA\r\nDENVER/INT'L,CO\r\nSALEM,OR\r\n");
    Form1 form;
    form.load();
    QCOMPARE(mark(form, 0), QString("red"));
    QCOMPARE(mark(form, 1), QString("plain"));
    // Oregon's warnings never came.
    QCOMPARE(mark(form, 2), QString("unknown"));
    QCOMPARE(w(form, 2)->accessibleName(), QString("Warnings for SALEM could not be fetched"));
    QCOMPARE(w(form, 2)->toolTip(), QString("Warnings for SALEM could not be fetched"));
    QCOMPARE(w(form, 2)->text(), QString("W"));
    QVERIFY2(form.trayToolTip().contains("warnings of OR"), qPrintable(form.trayToolTip()));

    const QString shot = QDir::current().absoluteFilePath("warningmark-states.png");
    QVERIFY(form.grab().save(shot));
    qInfo("Rows with a red, a plain and an unknown W: %s", qPrintable(shot));
    // The caption is drawn lighter than a plain one, yet apart from the button's colour.
    const auto darkest = [](const QImage &image) {
        int least = 255;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                least = qMin(least, qGray(image.pixel(x, y)));
        return least;
    };
    const QImage unknown = w(form, 2)->grab().toImage();
    const QImage plain = w(form, 1)->grab().toImage();
    QVERIFY(darkest(unknown) > darkest(plain));
    QVERIFY(darkest(unknown) < qGray(unknown.pixel(unknown.width() / 2, 4)) - 40);
}

// Every row's F and W carry row 0's font, the window's bold one, whatever the W's look.
void tst_WarningMark::captionKeepsItsWeight()
{
    FakePeer peer;
    serveBostonUnderWarnings(peer);
    writePreferences(" 0  1  0 \r\n 2 \r\nBOSTON,MA\r\nSALEM,OR\r\n");
    Form1 form;
    form.load();
    const QFont font = form.findChild<QPushButton *>("Command3_0")->font();
    QVERIFY(font.bold());
    const auto sameFonts = [&] {
        for (int i = 0; i < 2; ++i)
            for (const char *name : {"Command3_%1", "Command4_%1"})
                if (form.findChild<QPushButton *>(QString(name).arg(i))->font() != font)
                    return QString(name).arg(i);
        return QString();
    };
    QCOMPARE(sameFonts(), QString());
    QCOMPARE(mark(form, 0), QString("red"));
    QCOMPARE(mark(form, 1), QString("unknown"));

    const QImage red = w(form, 0)->grab().toImage();
    QTest::mouseClick(w(form, 0), Qt::LeftButton);
    closeReport();
    QCOMPARE(mark(form, 0), QString("plain"));
    QCOMPARE(sameFonts(), QString());
    QTest::mouseClick(form.findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QCOMPARE(mark(form, 0), QString("red"));
    QCOMPARE(sameFonts(), QString());
    // Red again, it is drawn as it was the first time.
    QCOMPARE(w(form, 0)->grab().toImage(), red);
}

QTEST_MAIN(tst_WarningMark)
#include "tst_warningmark.moc"
