// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/options.h"
#include "base/twips.h"

#include <algorithm>
#include <cmath>

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>

#include "base/appstate.h"
#include "prefs/intervaltext.h"
#include "prefs/preferences.h"
#include "prefs/radioaccessible.h"
#include "prefs/wxprefs.h"

namespace {

using twips::place;
using twips::sansFont;

QPointer<Options> &openDialog()
{
    static QPointer<Options> dialog;
    return dialog;
}

// An option button whose caption wraps within the button's own rectangle, beside the indicator
// and centred on it, and which answers a click anywhere in that rectangle. A word is never
// broken: the caption is narrowed, or made smaller, until its widest word fits a line.
class WrappingOption : public QRadioButton
{
public:
    using QRadioButton::QRadioButton;

    bool hasHeightForWidth() const override { return true; }

    // The least height that shows the whole caption at width.
    int heightForWidth(int width) const override
    {
        const QFont caption = captionFont(width);
        const int lines = int(twips::wrapped(text(), caption, textRect(width).width()).size());
        return std::max(indicatorHeight(), twips::linesHeight(lines, caption));
    }

    // As narrow as the caption's widest word allows.
    QSize minimumSizeHint() const override
    {
        const int widest = int(std::ceil(twips::narrowest(text(), captionFont(width()))));
        const int chrome = width() - textRect(width()).width();
        const int wide = chrome + widest;
        return QSize(wide, heightForWidth(wide));
    }

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        QStyleOptionButton indicator = option;
        indicator.rect = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
        painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

        const QRect area = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
        painter.setPen(option.palette.color(QPalette::WindowText));
        painter.setFont(captionFont(width()));
        const QRect drawn = twips::drawLines(painter, area, Qt::AlignLeft,
                                             twips::wrapped(text(), painter.font(), area.width()));
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.rect = drawn.adjusted(-3, -2, 3, 2).intersected(rect());
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    QRect textRect(int width) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.rect.setWidth(width);
        return style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    }

    // The font the caption is drawn in at width.
    QFont captionFont(int width) const
    {
        return twips::fitted(font(), twips::widestWord(text(), font()), textRect(width).width());
    }

    int indicatorHeight() const
    {
        return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, this);
    }
};

QRadioButton *optionButton(QWidget *parent, const char *name, const QString &caption,
                           const QRect &rect)
{
    auto *button = place(new WrappingOption(caption, parent), name, rect);
    // The handlers select one button of a pair and clear the other themselves, and the first
    // run must be able to clear both of the update pair's buttons. A screen reader still hears
    // a radio button (see the constructor).
    button->setAutoExclusive(false);
    return button;
}

QPushButton *commandButton(QWidget *parent, const char *name, const QString &caption,
                           const QRect &rect)
{
    auto *button = place(new QPushButton(caption, parent), name, rect);
    // Enter in the interval box must not press a button.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

Options::Options(QWidget *mainWindow) : m_mainWindow(mainWindow)
{
    // Before any button exists: a button's interface is made as it is created.
    RadioAccessible::install();
    setObjectName(QStringLiteral("Options"));
    setWindowTitle(QStringLiteral("Options"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(sansFont(8.25));
    setFixedSize(5895 / twips::kPerPixel, 5025 / twips::kPerPixel);
    move(4800 / twips::kPerPixel, 2070 / twips::kPerPixel);

    m_command1 = commandButton(this, "Command1", QStringLiteral("Select Cities"),
                               twips::rect(360, 360, 1935, 2055));
    m_command1->setFont(sansFont(12));

    // The frame comes first so the update buttons and the box, which lie over it, stay on top.
    m_frame1 = place(new QGroupBox(QStringLiteral("Update Method"), this), "Frame1",
                     twips::rect(2640, 360, 2775, 2055));
    m_label1 = place(new QLabel(QStringLiteral("Interval (Min)"), m_frame1), "Label1",
                     twips::rect(1560, 240, 975, 255));
    m_label1->setFont(twips::fitted(font(), m_label1->text(), m_label1->contentsRect().width()));
    m_timed = optionButton(this, "Timed", QStringLiteral("AutomaticUpdate"),
                           twips::rect(3120, 960, 1095, 495));
    m_manual = optionButton(this, "Manual", QStringLiteral("Manual Upate"),
                            twips::rect(3120, 1680, 1095, 495));
    m_text1 = place(new QLineEdit(this), "Text1", twips::rect(4440, 960, 615, 375));
    // Its heading lies in the frame, not beside it, so a screen reader is told it here.
    m_text1->setAccessibleName(m_label1->text());

    m_frame3 = place(new QGroupBox(QStringLiteral("Start Minimized"), this), "Frame3",
                     twips::rect(360, 2520, 1815, 1455));
    m_option3 =
        optionButton(m_frame3, "Option3", QStringLiteral("True"), twips::rect(240, 360, 1095, 255));
    m_option4 = optionButton(m_frame3, "Option4", QStringLiteral("False"),
                             twips::rect(240, 840, 1095, 375));

    m_frame2 = place(new QGroupBox(QStringLiteral("Warning Options"), this), "Frame2",
                     twips::rect(3600, 2520, 1815, 1455));
    m_option1 = optionButton(m_frame2, "Option1", QStringLiteral("Warning Beep On"),
                             twips::rect(360, 360, 1095, 375));
    m_option2 = optionButton(m_frame2, "Option2", QStringLiteral("Warning Beep Off"),
                             twips::rect(360, 840, 975, 375));

    m_command2 = commandButton(this, "Command2", QStringLiteral("Return"),
                               twips::rect(2040, 4200, 1695, 615));

    connect(m_timed, &QRadioButton::clicked, this, &Options::timedClick);
    connect(m_manual, &QRadioButton::clicked, this, &Options::manualClick);
    connect(m_text1, &QLineEdit::textChanged, this, &Options::intervalChanged);
    connect(m_option1, &QRadioButton::clicked, this, &Options::beepOn);
    connect(m_option2, &QRadioButton::clicked, this, &Options::beepOff);
    connect(m_option3, &QRadioButton::clicked, this, &Options::startMinimizedTrue);
    connect(m_option4, &QRadioButton::clicked, this, &Options::startMinimizedFalse);
    connect(m_command1, &QPushButton::clicked, this, &Options::selectCities);
    connect(m_command2, &QPushButton::clicked, this, &Options::reject);

    load();
}

Options::~Options() = default;

Options *Options::instance()
{
    return openDialog();
}

void Options::openFromMenu(QWidget *mainWindow)
{
    // Also when the dialog is open already: a cycle meanwhile has enabled the window again.
    if (mainWindow)
        mainWindow->setEnabled(false);
    if (Options *open = openDialog()) {
        open->raise();
        open->activateWindow();
        return;
    }
    // Not a child of the main window: disabling a widget disables its child windows too.
    auto *dialog = new Options(mainWindow);
    openDialog() = dialog;
    dialog->winId();
    if (mainWindow && mainWindow->windowHandle())
        dialog->windowHandle()->setTransientParent(mainWindow->windowHandle());
    dialog->show();
    dialog->activateWindow();
}

void Options::openFirstRun(QWidget *mainWindow)
{
    Options *dialog = openDialog();
    if (!dialog) {
        dialog = new Options(mainWindow);
        openDialog() = dialog;
    }
    dialog->manualClick();
    dialog->show();
    dialog->activateWindow();
}

void Options::load()
{
    Preferences &p = prefs();
    qint16 status = 0;
    ReadPreferences(QStringLiteral("weather.ini"), status);
    if (status == 0)
        entriesFromNames(p);
    if (p.AutoUpdate != 0)
        timedClick();
    else
        manualClick();
    if (p.WarningBeep == 1)
        beepOn();
    else
        beepOff();
    if (p.StartMinimized == 1)
        startMinimizedTrue();
    else
        startMinimizedFalse();
}

void Options::timedClick()
{
    m_timed->setChecked(true);
    m_manual->setChecked(false);
    m_text1->setText(intervalText(prefs().UpdateInterval));
    setMinuteTimer(true);
}

void Options::manualClick()
{
    m_manual->setChecked(true);
    m_timed->setChecked(false);
    m_text1->clear();
    setMinuteTimer(false);
}

void Options::intervalChanged(const QString &text)
{
    prefs().UpdateInterval = intervalFromText(text);
}

void Options::beepOn()
{
    prefs().WarningBeep = 1;
    m_option1->setChecked(true);
    m_option2->setChecked(false);
}

void Options::beepOff()
{
    prefs().WarningBeep = 0;
    m_option2->setChecked(true);
    m_option1->setChecked(false);
}

void Options::startMinimizedTrue()
{
    prefs().StartMinimized = 1;
    m_option3->setChecked(true);
    m_option4->setChecked(false);
}

void Options::startMinimizedFalse()
{
    prefs().StartMinimized = 0;
    m_option4->setChecked(true);
    m_option3->setChecked(false);
}

void Options::selectCities()
{
    wxprefs::openOrRaise();
}

void Options::reject()
{
    leave(true);
    close();
}

void Options::closeEvent(QCloseEvent *event)
{
    // The window's close control leaves as Return does: a first run waits for OptionsDone, and
    // the main window must not stay disabled. A close by the program itself, as it ends, only
    // releases and stores nothing.
    leave(event->spontaneous());
    event->accept();
}

void Options::leave(bool store)
{
    if (m_left)
        return;
    m_left = true;
    if (store)
        WritePreferences(QStringLiteral("weather.ini"));
    if (openDialog() == this)
        openDialog() = nullptr;
    app().OptionsDone = true;
    if (QWidget *main = m_mainWindow) {
        main->setEnabled(true);
        main->repaint();
        if (main->isVisible()) {
            main->raise();
            main->activateWindow();
        }
    }
}
