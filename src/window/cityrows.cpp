// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/cityrows.h"

#include <utility>

#include <QColor>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QTimer>

#include "base/appstate.h"
#include "base/twips.h"
#include "common/units.h"
#include "desktop/traytip.h"
#include "prefs/preferences.h"

namespace {

using twips::px;
using twips::sansFont;

// Column geometry of a display row, in twips: left and width of Text1..Text7, F and W.
struct Column {
    int left;
    int width;
    const char *tooltip;
    const char *metricTooltip;
    const char *accessibleName;  // what a screen reader says the box is, before the city
};
constexpr Column kTextColumns[7] = {
    {240, 1575, nullptr, nullptr, "City"},
    {1920, 1335, nullptr, nullptr, "Weather"},
    {3360, 495, "Temperature (Deg F)", "Temperature (Deg C)", "Temperature"},
    {3960, 495, "Dewpoint (Deg F)", "Dewpoint (Deg C)", "Dew point"},
    {4560, 495, "Relative Humidity (%)", "Relative Humidity (%)", "Relative humidity"},
    {5160, 1095, "Direction & Speed (MPH)", "Direction & Speed (km/h)", "Wind"},
    {6360, 855, "Pressure (inches of Hg)", "Pressure (hPa)", "Pressure"},
};
constexpr const char *kHeadings[7] = {"City", "Weather", "Temp", "Dewpt", "RH", "Wind", "Press"};
// Metric headings keep the names and say the unit on a second line under each, in a smaller
// face: the columns are too close for both on one line.
constexpr const char *kMetricUnits[7] = {nullptr, nullptr, "\u00B0C", "\u00B0C",
                                         "%",     "km/h",  "hPa"};
constexpr int kMetricHeadingTop = 555;  // the two lines between the buttons and row 0
constexpr qreal kUnitPoints = 6.75;
constexpr int kHeadingLefts[7] = {840, 2160, 3360, 3960, 4680, 5400, 6480};
constexpr int kHeadingTop = 720;
constexpr int kRow0Top = 960;
constexpr int kCommand3Left = 7560;
constexpr int kCommand4Left = 8160;
// Old values: grey enough to stand apart, dark enough to read on the yellow.
const QColor kOldValues(0x60, 0x60, 0x60);

QString baseTip(int k)
{
    const char *tip =
        app().units == Units::Metric ? kTextColumns[k].metricTooltip : kTextColumns[k].tooltip;
    return tip ? QString::fromLatin1(tip) : QString();
}

QString age(qint64 minutes)
{
    if (minutes < 1)
        return QStringLiteral("less than a minute ago");
    if (minutes == 1)
        return QStringLiteral("1 minute ago");
    if (minutes < 120)
        return QStringLiteral("%1 minutes ago").arg(minutes);
    if (minutes < 48 * 60)
        return QStringLiteral("%1 hours ago").arg(minutes / 60);
    return QStringLiteral("%1 days ago").arg(minutes / (24 * 60));
}

}  // namespace

CityRows::CityRows(QWidget *area) : QObject(area), m_area(area) {}

void CityRows::addHeadings()
{
    const bool metric = app().units == Units::Metric;
    const int top = px(metric ? kMetricHeadingTop : kHeadingTop);
    for (int k = 0; k < 7; ++k) {
        auto *label = new QLabel(QString::fromLatin1(kHeadings[k]), m_area);
        label->setObjectName(QStringLiteral("Label%1").arg(k + 1));
        label->setFont(sansFont(8.25, true, true));
        label->move(px(kHeadingLefts[k]), top);
        label->adjustSize();
        if (!metric || !kMetricUnits[k])
            continue;
        auto *unit = new QLabel(QString::fromUtf8(kMetricUnits[k]), m_area);
        unit->setObjectName(QStringLiteral("LabelUnit%1").arg(k + 1));
        unit->setFont(sansFont(kUnitPoints));
        unit->adjustSize();
        // Centred under its name, so that each reads as the name's.
        unit->move(label->x() + (label->width() - unit->width()) / 2,
                   label->geometry().bottom() + 1);
    }
}

QColor CityRows::plainColour() const
{
    return m_area->window()->palette().color(QPalette::Window);
}

void CityRows::create(int i)
{
    Row &row = m_rows[i];
    const int top = px(kRow0Top + i * kRowTwips);
    QPalette yellow = m_area->window()->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 0));
    // The rows stay as readable while Options disables the window as they are otherwise.
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
        const auto r = static_cast<QPalette::ColorRole>(role);
        yellow.setColor(QPalette::Disabled, r, yellow.color(QPalette::Active, r));
    }
    for (int k = 0; k < 7; ++k) {
        auto *box = new QLineEdit(m_area);
        box->setObjectName(QStringLiteral("Text%1_%2").arg(k + 1).arg(i));
        box->setReadOnly(true);
        box->setFont(sansFont(8.25, false));
        box->setPalette(yellow);
        box->setGeometry(px(kTextColumns[k].left), top, px(kTextColumns[k].width), px(kRowTwips));
        if (const char *tip = app().units == Units::Metric ? kTextColumns[k].metricTooltip
                                                           : kTextColumns[k].tooltip)
            box->setToolTip(QString::fromLatin1(tip));
        row.text[k] = box;
        box->show();
    }
    row.command3 = new QPushButton(QStringLiteral("F"), m_area);
    if (i == 0)
        m_buttonFont = row.command3->font();
    row.command3->setFont(m_buttonFont);
    row.command3->setObjectName(QStringLiteral("Command3_%1").arg(i));
    row.command3->setToolTip(QStringLiteral("Forecast"));
    row.command3->setGeometry(px(kCommand3Left), top, px(kRowTwips), px(kRowTwips));
    connect(row.command3, &QPushButton::clicked, this, [this, i] { emit forecastClicked(i); });
    row.command3->show();
    row.command4 = new QPushButton(QStringLiteral("W"), m_area);
    row.command4->setFont(m_buttonFont);
    row.command4->setObjectName(QStringLiteral("Command4_%1").arg(i));
    row.command4->setToolTip(QStringLiteral("Warnings"));
    row.command4->setGeometry(px(kCommand4Left), top, px(kRowTwips), px(kRowTwips));
    row.command4->setAutoFillBackground(true);
    connect(row.command4, &QPushButton::clicked, this, [this, i] { emit warningsClicked(i); });
    m_mark[i] = Mark::Plain;
    m_lastKnown[i].clear();
    if (i > 0)
        setButtonLook(row.command4, plainColour(), QString());
    row.command4->show();
    nameRow(i);
}

void CityRows::destroy(int i)
{
    Row &row = m_rows[i];
    for (QLineEdit *&box : row.text) {
        box->hide();
        delete std::exchange(box, nullptr);
    }
    row.command3->hide();
    delete std::exchange(row.command3, nullptr);
    row.command4->hide();
    delete std::exchange(row.command4, nullptr);
}

void CityRows::load()
{
    m_lastIndex = static_cast<qint16>(qBound<int>(0, prefs().CityCount, kRows) - 1);
    for (int i = 1; i <= m_lastIndex; ++i)
        create(i);
    nameRow(0);  // the one row kept may now be another city's
    emit laidOut();
}

void CityRows::unload()
{
    for (int i = 1; i <= m_lastIndex; ++i)
        if (m_rows[i].command3)
            destroy(i);
}

void CityRows::clear()
{
    for (int i = 0; i <= m_lastIndex; ++i)
        for (QLineEdit *box : m_rows[i].text)
            box->clear();
}

bool CityRows::exists(int i) const
{
    return i >= 0 && i < kRows && m_rows[i].command4;
}

void CityRows::nameRow(int i)
{
    Row &row = m_rows[i];
    if (!row.command3)
        return;
    QString city = prefs().CityName[i];
    while (city.endsWith(u' '))
        city.chop(1);
    const QString of = city.isEmpty() ? QString() : QStringLiteral(", ") + city;
    for (int k = 0; k < 7; ++k)
        row.text[k]->setAccessibleName(QString::fromLatin1(kTextColumns[k].accessibleName) + of);
    const QString forWhom = city.isEmpty() ? QString() : QStringLiteral(" for ") + city;
    row.command3->setAccessibleName(QStringLiteral("Forecast") + forWhom);
    const QString warnings = QStringLiteral("Warnings") + forWhom;
    const QString notFetched = QStringLiteral(" could not be fetched");
    if (m_mark[i] == Mark::Unknown) {
        row.command4->setToolTip(warnings + notFetched);
        row.command4->setAccessibleName(warnings + notFetched);
    } else if (m_lastKnown[i].isEmpty()) {
        row.command4->setToolTip(QStringLiteral("Warnings"));
        row.command4->setAccessibleName(
            warnings + (m_mark[i] == Mark::InForce ? QStringLiteral(", in force") : QString()));
    } else {
        // The mark is what the last good page said: it must say how old that is.
        const QString since = QStringLiteral(", last known ") + m_lastKnown[i];
        row.command4->setToolTip(warnings + notFetched + since);
        row.command4->setAccessibleName(
            warnings + (m_mark[i] == Mark::InForce ? QStringLiteral(", in force") : QString()) +
            QStringLiteral(";") + notFetched + since);
    }
}

void CityRows::showWarning(int i, bool inForce)
{
    showMark(i, inForce ? Mark::InForce : Mark::Plain);
}

void CityRows::showWarningsUnknown(int i)
{
    m_lastKnown[i].clear();
    showMark(i, Mark::Unknown);
}

void CityRows::setWarningsLastKnown(int i, const QString &time)
{
    m_lastKnown[i] = time;
    nameRow(i);
}

void CityRows::takeBackMark(int i)
{
    // Whatever colour it has, but an unknown W stays unknown: a press tells nothing of them.
    if (m_mark[i] != Mark::Unknown)
        showMark(i, Mark::Plain);
}

void CityRows::showMark(int i, Mark mark)
{
    m_mark[i] = mark;
    QPushButton *w = m_rows[i].command4;
    if (mark == Mark::InForce) {
        // A border of the sheet's own makes it fill the button flat in the colour; the style
        // would shade it to a pale red.
        setButtonLook(w, QColor(255, 0, 0),
                      QStringLiteral("QPushButton { background-color: #ff0000;"
                                     " border: 2px outset #ff0000; }"
                                     " QPushButton:pressed { border-style: inset; }"));
    } else if (mark == Mark::Unknown) {
        // Neither red nor plain: the caption greyed inside a dotted border in the text colour,
        // which stays plain to see in a high-contrast theme too.
        const QPalette p = m_area->window()->palette();
        const QColor plain = plainColour();
        // Half way between the text and the ground: greyed, yet still read without effort.
        const QColor text = p.color(QPalette::WindowText);
        const QColor grey((text.red() + plain.red()) / 2, (text.green() + plain.green()) / 2,
                          (text.blue() + plain.blue()) / 2);
        setButtonLook(w, plain,
                      QStringLiteral("QPushButton { background-color: %1; color: %2;"
                                     " border: 2px dotted %3; }"
                                     " QPushButton:pressed { border-style: dashed; }")
                          .arg(plain.name(), grey.name(), text.name()));
    } else {
        setButtonLook(w, plainColour(), QString());
    }
    nameRow(i);
}

void CityRows::showFields(int i, const QString (&fields)[7])
{
    for (int k = 0; k < 7; ++k) {
        m_rows[i].text[k]->setText(fields[k]);
        m_rows[i].text[k]->setCursorPosition(0);  // a field wider than its box shows its start
    }
}

void CityRows::showNoReading(int i, const QString &city, const QString &weather)
{
    // The name goes in at the caret of the empty box, trailing blanks and all.
    m_rows[i].text[0]->insert(city);
    m_rows[i].text[1]->setText(weather);
}

void CityRows::setButtonLook(QPushButton *button, const QColor &colour, const QString &sheet)
{
    // Every new palette adds to the style's cache of drawn buttons: change nothing that holds.
    if (button->styleSheet() == sheet && button->palette().color(QPalette::Button) == colour) {
        button->setFont(m_buttonFont);
        return;
    }
    // Taking a sheet away puts back the palette the button had when the sheet went on, so the
    // sheet changes first and the palette after it.
    button->setStyleSheet(sheet);
    QPalette p = button->palette();
    p.setColor(QPalette::Button, colour);
    button->setPalette(p);
    // Taking a sheet away also puts back the font of that moment: row 0's stays whatever the look.
    button->setFont(m_buttonFont);
}

void CityRows::showObservation(int i, const QString &station, const QDateTime &observed)
{
    if (i < 0 || i >= kRows)
        return;
    m_observations[i] = {station.trimmed(), observed};
    if (observed.isValid() && !m_ageTimer) {
        // The age told grows, and the values turn old, while no new page comes.
        m_ageTimer = new QTimer(this);
        m_ageTimer->setInterval(60000);
        connect(m_ageTimer, &QTimer::timeout, this, &CityRows::refreshObservations);
        m_ageTimer->start();
    }
    tellObservation(i);
}

QString CityRows::observationText(int i, const QDateTime &now) const
{
    const Observation &o = m_observations[i];
    if (!o.observed.isValid())
        return QString();
    const QLocale locale;
    const QDateTime local = o.observed.toLocalTime();
    QString when = TrayTip::shortTime(locale, local.time());
    if (local.date() != now.date())
        when = locale.toString(local.date(), QLocale::ShortFormat) + u' ' + when;
    QString text = QStringLiteral("observed ") + when;
    if (!o.station.isEmpty())
        text += QStringLiteral(" at ") + o.station;
    const qint64 seconds = o.observed.secsTo(now);
    if (seconds >= 0)  // a clock behind the station's tells no age
        text += QStringLiteral(", ") + age(seconds / 60);
    if (seconds > TrayTip::kStaleMinutes * 60)
        text = QStringLiteral("Old: ") + text;
    return text;
}

void CityRows::refreshObservations()
{
    for (int i = 0; i < kRows; ++i)
        if (m_observations[i].observed.isValid())
            tellObservation(i);
}

void CityRows::tellObservation(int i)
{
    Row &row = m_rows[i];
    if (!row.command3)
        return;
    const Observation &o = m_observations[i];
    const QDateTime now = QDateTime::currentDateTime();
    const QString said = observationText(i, now);
    const bool old = o.observed.isValid() && o.observed.secsTo(now) > TrayTip::kStaleMinutes * 60;
    for (int k = 0; k < 7; ++k) {
        QLineEdit *box = row.text[k];
        const QString base = baseTip(k);
        box->setToolTip(said.isEmpty() ? base : base.isEmpty() ? said : base + u'\n' + said);
        box->setAccessibleDescription(said);
        box->installEventFilter(this);  // once only, however often
        if (k == 0 || box->font().italic() == old)
            continue;  // the city is no value; and a mark that holds is left alone
        QFont f = box->font();
        f.setItalic(old);
        box->setFont(f);
        QPalette p = box->palette();
        p.setColor(QPalette::Text,
                   old ? kOldValues : m_area->window()->palette().color(QPalette::Text));
        box->setPalette(p);
    }
    m_markedOld[i] = old;
}

bool CityRows::eventFilter(QObject *watched, QEvent *event)
{
    // The age is told as of the moment it is asked for.
    if (event->type() == QEvent::ToolTip || event->type() == QEvent::FocusIn) {
        for (int i = 0; i < kRows; ++i)
            for (QLineEdit *box : m_rows[i].text)
                if (box == watched && m_observations[i].observed.isValid())
                    tellObservation(i);
    }
    return QObject::eventFilter(watched, event);
}
