// SPDX-License-Identifier: GPL-3.0-or-later
#include <tuple>

#include <QAccessible>

#include "optionsfixture.h"

// The Options dialog's controls and how their captions fit.
class tst_Options : public OptionsTest
{
    Q_OBJECT

private slots:
    // Qt Test pairs slots by name: controls_data() fills the table and controls() runs once per
    // row. Renaming one of a pair alone leaves QFETCH without its columns.
    void controls_data();
    void controls();
    void captionsFit_data();
    void captionsFit();
    void captionsWrap_data();
    void captionsWrap();
    void captionLinesAsDrawn_data();
    void captionLinesAsDrawn();
    void wrappedCaptionClickSelects_data();
    void wrappedCaptionClickSelects();
    void screenReaderNames_data();
    void screenReaderNames();
    void screenReaderPress();
};

// Places are relative to each control's parent. Label1 at (104, 16) inside Frame1 at (176, 24) is
// at (280, 40) in the window, while Timed at (208, 64) is already in window coordinates.
void tst_Options::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("place");

    QTest::newRow("Command1") << "Command1"
                              << "Select Cities" << QRect(24, 24, 129, 137);
    QTest::newRow("Frame1") << "Frame1"
                            << "Update Method" << QRect(176, 24, 185, 137);
    QTest::newRow("Label1") << "Label1"
                            << "Interval (Min)" << QRect(104, 16, 65, 17);
    QTest::newRow("Timed") << "Timed"
                           << "AutomaticUpdate" << QRect(208, 64, 73, 33);
    QTest::newRow("Manual") << "Manual"
                            << "Manual Upate" << QRect(208, 112, 73, 33);
    // Text1 has no caption of its own. Its text is empty here because controls() opens the dialog
    // with an interval of 0, which selects Manual and leaves the box blank.
    QTest::newRow("Text1") << "Text1"
                           << "" << QRect(296, 64, 41, 25);
    QTest::newRow("Frame3") << "Frame3"
                            << "Start Minimized" << QRect(24, 168, 121, 97);
    QTest::newRow("Option3") << "Option3"
                             << "True" << QRect(16, 24, 73, 17);
    QTest::newRow("Option4") << "Option4"
                             << "False" << QRect(16, 56, 73, 25);
    QTest::newRow("Frame2") << "Frame2"
                            << "Warning Options" << QRect(240, 168, 121, 97);
    QTest::newRow("Option1") << "Option1"
                             << "Warning Beep On" << QRect(24, 24, 73, 25);
    QTest::newRow("Option2") << "Option2"
                             << "Warning Beep Off" << QRect(24, 56, 65, 25);
    QTest::newRow("Command2") << "Command2"
                              << "Return" << QRect(136, 280, 113, 41);
}

void tst_Options::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, place);

    // The first line holds UpdateInterval, WarningBeep and StartMinimized, the second the number
    // of city lines that follow. An interval other than 0 would put a number in Text1 and fail its
    // row.
    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QWidget *w = dialog()->findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->geometry(), place);
    QString shown;
    // Each kind of widget keeps its caption in a different property. A kind not listed here leaves
    // the string empty, which fails the row unless its caption is empty too.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        shown = b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        shown = g->title();
    else if (auto *l = qobject_cast<QLabel *>(w))
        shown = l->text();
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        shown = e->text();
    QCOMPARE(shown, caption);
    QCOMPARE(dialog()->windowTitle(), QStringLiteral("Options"));
    QCOMPARE(dialog()->size(), QSize(393, 335));
    // The update buttons lie over Frame1 but belong to the window; Label1 lies inside it.
    QCOMPARE(control<QRadioButton>("Timed")->parentWidget(), dialog());
    QCOMPARE(control<QLabel>("Label1")->parentWidget(), control<QGroupBox>("Frame1"));
}

void tst_Options::captionsFit_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name :
         {"Label1", "Timed", "Manual", "Option1", "Option2", "Option3", "Option4"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The label is measured as a single line with font metrics; the buttons are asked for the size
// they need, since their captions may wrap.
void tst_Options::captionsFit()
{
    QFETCH(QString, name);

    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QWidget *w = dialog()->findChild<QWidget *>(name);
    QVERIFY(w);
    if (auto *label = qobject_cast<QLabel *>(w)) {
        const QFontMetricsF metrics(label->font());
        const QRect inside = label->contentsRect();
        const qreal wide = metrics.horizontalAdvance(label->text());
        QVERIFY2(wide <= inside.width(), qPrintable(QString::number(wide)));
        QVERIFY(metrics.height() <= inside.height());
    } else {
        // A caption that wraps reports the width of its widest word in the font it is drawn in,
        // and the height of its lines at its width.
        const QSize least = w->hasHeightForWidth()
                                ? QSize(w->minimumSizeHint().width(), w->heightForWidth(w->width()))
                                : w->sizeHint();
        // On failure the message gives the needed size, to be held against the button's own, such
        // as 73 x 25 for Option1.
        QVERIFY2(least.width() <= w->width() && least.height() <= w->height(),
                 qPrintable(QStringLiteral("%1 x %2").arg(least.width()).arg(least.height())));
    }
}

// Widths are given as sample texts, not pixels, so the rows don't depend on the exact glyph widths
// of the font in use.
void tst_Options::captionsWrap_data()
{
    QTest::addColumn<QString>("text");
    // The width of the lines is the width of this text.
    QTest::addColumn<QString>("as");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("fits") << "Warning Beep On"
                          << "Warning Beep On" << QStringList{"Warning Beep On"};
    // "Warning B" has room for "Warning" but not for "Warning Beep", so the break falls after the
    // first word; "Beep On" then fits whole.
    QTest::newRow("between words") << "Warning Beep On"
                                   << "Warning B" << QStringList{"Warning", "Beep On"};
    // The word is wider than the line, yet a word of letters runs over the width and isn't split.
    QTest::newRow("a word of letters stays whole") << "AutomaticUpdate"
                                                   << "Automatic" << QStringList{"AutomaticUpdate"};
    QTest::newRow("on a line of its own") << "Set AutomaticUpdate"
                                          << "Automatic" << QStringList{"Set", "AutomaticUpdate"};
    // Only a run that isn't all letters is cut inside: twelve dashes and ">" at a width of six
    // dashes give two full lines and the ">" left over. "Add City" is wider than six dashes, so it
    // breaks at its blank.
    QTest::newRow("anywhere at last")
        << "Add City ------------>"
        << "------" << QStringList{"Add", "City", "------", "------", ">"};
    QTest::newRow("word after a whole one") << "AutomaticUpdate On"
                                            << "Update On" << QStringList{"AutomaticUpdate", "On"};
}

void tst_Options::captionsWrap()
{
    QFETCH(QString, text);
    QFETCH(QString, as);
    QFETCH(QStringList, lines);

    const QFont font = twips::sansFont(8.25);
    // The limit is measured in the very font handed to wrapped(), so both work from the same glyph
    // widths.
    QCOMPARE(twips::wrapped(text, font, QFontMetricsF(font).horizontalAdvance(as)), lines);
}

void tst_Options::captionLinesAsDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");

    // One word, never broken: it reads as one.
    QTest::newRow("AutomaticUpdate") << "Timed" << 1;
    QTest::newRow("Manual Upate") << "Manual" << 2;
    QTest::newRow("Warning Beep On") << "Option1" << 2;
    QTest::newRow("True") << "Option3" << 1;
}

// Counts the caption's lines from the pixels of the drawn button and not from the wrapping code,
// so it also catches text that is wrapped rightly but painted wrongly. Two lines count as two only
// if at least one row without ink lies between them.
void tst_Options::captionLinesAsDrawn()
{
    QFETCH(QString, name);
    QFETCH(int, lines);

    m_fixture->writeIni(" 0  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    auto *button = dialog()->findChild<QRadioButton *>(name);
    QVERIFY(button);
    // A focused button may be drawn with a focus frame, whose dark pixels would count as ink.
    button->clearFocus();
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    // The style says where the caption area starts; scanning from there keeps the round indicator
    // out of the count.
    const QRect area =
        button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    const QImage image = button->grab().toImage();
    // Bands of rows with ink in them, and the columns the ink spans.
    int bands = 0;
    bool inBand = false;
    // Both limits start outside the image on the wrong side, so the first dark pixel sets them
    // both. With no ink at all, the band count stays 0 and fails first.
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        // The scan goes on to the image's edge, not just to the end of the caption area, so that
        // text running too far right is seen.
        for (int x = area.left(); x < image.width(); ++x) {
            // Only pixels darker than mid grey are ink; the pale edges of smoothed letters are
            // left out.
            if (qGray(image.pixel(x, y)) < 128) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A band is counted at its first row: rows of blank, ink, ink, blank, ink add 0, 1, 0, 0,
        // 1, which makes 2.
        bands += ink && !inBand ? 1 : 0;
        inBand = ink;
    }
    // The picture is saved before the comparisons, so a failing row leaves one to look at. Each
    // row overwrites the one before.
    const QString shot = QDir::current().absoluteFilePath(QStringLiteral("options.png"));
    QVERIFY(dialog()->grab().save(shot));
    qInfo("The Options dialog: %s", qPrintable(shot));
    QCOMPARE(bands, lines);
    // Whole: beside the indicator and short of the button's right edge, so not cut.
    QVERIFY2(left >= area.left() && right < image.width() - 1,
             qPrintable(QStringLiteral("%1 to %2").arg(left).arg(right)));
}

// The points are in the button's own coordinates. Each row clicks a button that starts cleared and
// names the partner that must lose the selection.
void tst_Options::wrappedCaptionClickSelects_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QPoint>("at");

    // Timed is 73 x 33: "AutomaticUpdate" on one line, beside an indicator 14 wide.
    QTest::newRow("indicator") << "Timed"
                               << "Manual" << QPoint(7, 16);
    QTest::newRow("first line") << "Timed"
                                << "Manual" << QPoint(36, 10);
    // This one-word caption has no second line; the point is still within the button's height of
    // 33, so a click there must select as well.
    QTest::newRow("second line") << "Timed"
                                 << "Manual" << QPoint(30, 27);
    // Option1 is 73 x 25: "Warning" over "Beep On".
    QTest::newRow("beep on, second line") << "Option1"
                                          << "Option2" << QPoint(30, 21);
}

void tst_Options::wrappedCaptionClickSelects()
{
    QFETCH(QString, name);
    QFETCH(QString, other);
    QFETCH(QPoint, at);

    // An interval of 0 selects Manual and a beep of 0 selects Option2, the partners named in the
    // rows. If the clicked button were selected already, the click would prove nothing.
    m_fixture->writeIni(" 0  0  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    auto *button = dialog()->findChild<QRadioButton *>(name);
    auto *rival = dialog()->findChild<QRadioButton *>(other);
    QVERIFY(button && rival);
    QVERIFY(!button->isChecked());
    QVERIFY(rival->isChecked());
    // A Qt button ignores a press outside its hit area, so the point matters: an area that covers
    // only part of the wrapped caption fails here.
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    QVERIFY(button->isChecked());
    QVERIFY(!rival->isChecked());
}

// The checked column follows from the stored " 15  1  0": Timed, Option1 and Option4. It is
// compared for radio buttons only, so the false in the other rows has no effect.
void tst_Options::screenReaderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("spoken");
    QTest::addColumn<bool>("checked");
    const int radio = QAccessible::RadioButton;
    QTest::newRow("Timed") << "Timed" << radio << "AutomaticUpdate" << true;
    QTest::newRow("Manual") << "Manual" << radio << "Manual Upate" << false;
    QTest::newRow("Option3") << "Option3" << radio << "True" << false;
    QTest::newRow("Option4") << "Option4" << radio << "False" << true;
    QTest::newRow("Option1") << "Option1" << radio << "Warning Beep On" << true;
    QTest::newRow("Option2") << "Option2" << radio << "Warning Beep Off" << false;
    // The box's spoken name is the caption of Label1, not the number typed in it.
    QTest::newRow("Text1") << "Text1" << int(QAccessible::EditableText) << "Interval (Min)"
                           << false;
    QTest::newRow("Command1") << "Command1" << int(QAccessible::Button) << "Select Cities" << false;
    QTest::newRow("Command2") << "Command2" << int(QAccessible::Button) << "Return" << false;
}

void tst_Options::screenReaderNames()
{
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, spoken);
    QFETCH(bool, checked);

    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    QWidget *w = dialog()->findChild<QWidget *>(name);
    QVERIFY(w);
    // Asks for the same interface that a screen reader gets, so role, name and state are tested as
    // they are reported, not as the widget's own properties.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
    QVERIFY(iface);
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), spoken);
    if (role == QAccessible::RadioButton) {
        QVERIFY(iface->state().checkable);
        QCOMPARE(bool(iface->state().checked), checked);
    }
}

void tst_Options::screenReaderPress()
{
    // A screen reader's press is a click: the button is selected and its partner cleared.
    m_fixture->writeIni(" 15  1  0 \r\n 0 \r\n");
    Options::openFromMenu(m_main);
    // The order matters: the stored beep of 1 selects Option1, so Option2 must be pressed first
    // for both presses to change something. WarningBeep goes from 1 to 0 and back to 1.
    for (const auto &[pressed, partner, beep] :
         {std::tuple{"Option2", "Option1", 0}, std::tuple{"Option1", "Option2", 1}}) {
        QAccessibleInterface *iface =
            QAccessible::queryAccessibleInterface(control<QRadioButton>(pressed));
        QVERIFY(iface && iface->actionInterface());
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QVERIFY(control<QRadioButton>(pressed)->isChecked());
        QVERIFY(!control<QRadioButton>(partner)->isChecked());
        // The preference changes with the press itself, before Return is used.
        QCOMPARE(prefs().WarningBeep, qint16(beep));
        QVERIFY(iface->state().checked);
    }
}

// The dialog needs a QApplication, which this macro creates when Qt Widgets is in use; the guiless
// form would not do.
QTEST_MAIN(tst_Options)
#include "tst_options.moc"
