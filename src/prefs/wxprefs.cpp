// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/wxprefs.h"
#include "base/twips.h"

#include <cmath>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPolygonF>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>

#include "base/appstate.h"
#include "base/seams.h"
#include "prefs/preferences.h"
#include "prefs/stationtree.h"

namespace {

using twips::place;
using twips::sansFont;
// add() refuses an eleventh city and load() clamps CityCount to this, so rows 0 to 9 are the
// highest the list and CityEntry are indexed with here.
constexpr int kCityLimit = 10;

// Returns a reference so that callers can assign it as well as read it. The QPointer turns null by
// itself if the dialog is destroyed by another route than closeEvent().
QPointer<wxprefs> &openPicker()
{
    static QPointer<wxprefs> picker;
    return picker;
}

std::function<void()> &endProgramHook()
{
    static std::function<void()> hook = [] { QCoreApplication::exit(0); };
    return hook;
}

// A command button whose caption wraps within the button, each line centred: "Add City" over
// "------------>".
class WrappingButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    bool hasHeightForWidth() const override { return true; }

    // The least height that shows the whole caption at width.
    int heightForWidth(int width) const override
    {
        // Only the width is the asked one; the height is still the button's present height.
        // Subtracting the text area's height from it leaves what the frame takes: a button 33 high
        // with a text area of 25 keeps 8, to which the wrapped lines are added.
        const QRect text = textRect(width);
        const int lines = int(twips::wrapped(this->text(), font(), text.width()).size());
        return height() - text.height() + twips::linesHeight(lines, font());
    }

    // As narrow as the caption's widest word allows.
    QSize minimumSizeHint() const override
    {
        const int widest = int(std::ceil(twips::narrowest(text(), font())));
        // The same subtraction sideways: the frame's share of the width plus the widest word. The
        // height then follows from that width, since a narrower button wraps into more lines.
        const int wide = width() - textRect(width()).width() + widest;
        return QSize(wide, heightForWidth(wide));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        // The style draws the frame, focus and icon with an empty caption, because it would put
        // the text on a single line. Buttons with only an icon are complete after this and return
        // below.
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        if (caption.isEmpty())
            return;

        QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        // Moves the caption by the style's own offset while the button is down, so that it follows
        // the frame as an ordinary button's text does.
        if (option.state & (QStyle::State_Sunken | QStyle::State_On)) {
            area.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
        }
        painter.setPen(option.palette.color(QPalette::ButtonText));
        twips::drawLines(painter, area, Qt::AlignHCenter,
                         twips::wrapped(caption, font(), area.width()));
    }

private:
    QRect textRect(int width) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.rect.setWidth(width);
        return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    }
};

QPushButton *commandButton(QWidget *parent, const char *name, const QString &caption,
                           const QString &tip, const QRect &rect)
{
    auto *button = place(new WrappingButton(caption, parent), name, rect);
    button->setToolTip(tip);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the search
    // box would then press one of them besides running searchEntered().
    button->setAutoDefault(false);
    return button;
}

QLabel *heading(QWidget *parent, const char *name, const QString &text, const QRect &rect)
{
    auto *label = place(new QLabel(text, parent), name, rect);
    // The label must have its rectangle before this, as the font is chosen against the label's own
    // width.
    label->setFont(twips::fitted(sansFont(9.75, true), text, label->contentsRect().width()));
    return label;
}

// A black arrow, shaft and head, pointing up or down.
QIcon arrowIcon(bool up)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const qreal s = size;
        // The points are fractions of the size, starting at the tip and going round clockwise, so
        // each pixmap is drawn sharp at its own size instead of being scaled.
        QPolygonF arrow{{0.50 * s, 0.08 * s}, {0.90 * s, 0.50 * s}, {0.64 * s, 0.50 * s},
                        {0.64 * s, 0.92 * s}, {0.36 * s, 0.92 * s}, {0.36 * s, 0.50 * s},
                        {0.10 * s, 0.50 * s}};
        if (!up) {
            // Mirrors the arrow top to bottom: at size 16 the tip goes from y 1.28 to 14.72.
            for (QPointF &p : arrow)
                p.setY(s - p.y());
        }
        painter.drawPolygon(arrow);
        // Painting has to end before the icon takes its copy of the pixmap.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

// Tab visits the controls in the order they are created here, so moving a creation line also moves
// its tab stop.
wxprefs::wxprefs()
{
    setObjectName(QStringLiteral("wxprefs"));
    setWindowTitle(QStringLiteral("Nimbrel Preferences"));
    // Closing frees the dialog, which has no parent to do it. A pointer from openOrRaise() must
    // not be used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The design names no font for the window, so its controls take the toolkit's default.
    setFont(sansFont(8.25));
    setFixedSize(7395 / twips::kPerPixel, 5235 / twips::kPerPixel);
    move(1695 / twips::kPerPixel, 2790 / twips::kPerPixel);

    m_label1 = heading(this, "Label1", QStringLiteral("List of Cities to Select"),
                       twips::rect(480, 360, 2295, 255));
    // Below the tree, in the room the design leaves above the bottom buttons, 60 twips from
    // each: above the heading, the only other room, it would touch the window's edge.
    m_search = place(new QLineEdit(this), "Search", twips::rect(120, 4155, 3015, 345));
    m_search->setPlaceholderText(QStringLiteral("Search cities, stations, towns"));
    m_search->setAccessibleName(QStringLiteral("Search states, cities, stations and towns"));
    m_search->setClearButtonEnabled(true);
    // The clear button is a child the line edit makes in setClearButtonEnabled(), so it can only
    // be found after that call.
    for (QToolButton *clear : m_search->findChildren<QToolButton *>())
        clear->setAccessibleName(QStringLiteral("Clear search"));
    // The tree names itself in its constructor, so only its geometry is set here.
    m_tree = new StationTree(this);
    m_tree->setGeometry(twips::rect(120, 720, 3015, 3375));
    m_tree->setAccessibleName(m_label1->text());
    m_command3 =
        commandButton(this, "Command3", QStringLiteral("Add City ------------>"),
                      QStringLiteral("Add City to List"), twips::rect(3360, 720, 855, 495));
    m_command5 = commandButton(this, "Command5", QString(), QStringLiteral("Move Selected City Up"),
                               twips::rect(3720, 1680, 495, 495));
    m_command5->setIcon(arrowIcon(true));
    m_command5->setAccessibleName(QStringLiteral("Move Up"));
    m_command6 =
        commandButton(this, "Command6", QString(), QStringLiteral("Move Selected City Down"),
                      twips::rect(3720, 2280, 495, 495));
    m_command6->setIcon(arrowIcon(false));
    m_command6->setAccessibleName(QStringLiteral("Move Down"));
    // Two thirds of the button's size, so a side of 33 pixels gets an icon of 22.
    for (QPushButton *button : {m_command5, m_command6})
        button->setIconSize(button->size() * 2 / 3);
    m_command4 =
        commandButton(this, "Command4", QStringLiteral("Del City"),
                      QStringLiteral("Delete City from List"), twips::rect(3360, 3600, 855, 495));
    m_label2 = heading(this, "Label2", QStringLiteral("List of Selected Cities"),
                       twips::rect(4680, 120, 2295, 375));
    m_label3 = heading(this, "Label3", QStringLiteral("(Limit: 10 Cities)"),
                       twips::rect(5040, 360, 1935, 255));
    m_list1 = place(new QListWidget(this), "List1", twips::rect(4320, 720, 2895, 3375));
    m_list1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The order is the user's own, and a row number must stay the index of the same city in
    // CityEntry.
    m_list1->setSortingEnabled(false);
    m_list1->setAccessibleName(QStringLiteral("List of Selected Cities"));
    m_command2 = commandButton(this, "Command2", QStringLiteral("Cancel"), QString(),
                               twips::rect(240, 4560, 1095, 495));
    m_command1 = commandButton(this, "Command1", QStringLiteral("Accept"), QString(),
                               twips::rect(6120, 4560, 1095, 495));

    // add() takes no city from its sender: it uses PendingCity, which the tree's NodeClick has set
    // by the time a double-click or cityEntered arrives.
    connect(m_command3, &QPushButton::clicked, this, &wxprefs::add);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &wxprefs::add);
    connect(m_tree, &StationTree::cityEntered, this, &wxprefs::add);
    connect(m_search, &QLineEdit::textChanged, m_tree, &StationTree::setFilter);
    connect(m_search, &QLineEdit::returnPressed, this, &wxprefs::searchEntered);
    m_list1->installEventFilter(this);
    connect(m_command4, &QPushButton::clicked, this, &wxprefs::deleteEntry);
    connect(m_list1, &QListWidget::itemDoubleClicked, this, &wxprefs::deleteEntry);
    connect(m_list1, &QListWidget::itemSelectionChanged, this, &wxprefs::select);
    connect(m_command5, &QPushButton::clicked, this, &wxprefs::moveUp);
    connect(m_command6, &QPushButton::clicked, this, &wxprefs::moveDown);
    connect(m_command1, &QPushButton::clicked, this, &wxprefs::acceptClick);
    connect(m_command2, &QPushButton::clicked, this, &wxprefs::cancelClick);

    // Comes last because it fills both the tree and the list.
    load();
}

wxprefs::~wxprefs() = default;

wxprefs *wxprefs::instance()
{
    return openPicker();
}

wxprefs *wxprefs::openOrRaise()
{
    wxprefs *picker = openPicker();
    if (picker) {
        picker->raise();
    } else {
        picker = new wxprefs;
        // Registered before it is shown, so a call to instance() made while the window appears
        // already finds it.
        openPicker() = picker;
        picker->show();
    }
    picker->activateWindow();
    return picker;
}

void wxprefs::setEndProgramHook(std::function<void()> hook)
{
    endProgramHook() = std::move(hook);
}

void wxprefs::load()
{
    m_tree->BuildStateNodes();
    Preferences &p = prefs();
    // Done before the read, for the count that stays in use if the read fails: 12 becomes 10 and
    // -3 becomes 0.
    p.CityCount = qBound<qint16>(qint16(0), p.CityCount, qint16(kCityLimit));
    qint16 status = 0;
    ReadCityList(QStringLiteral("weather.ini"), status);
    // A failed read leaves the list in memory, so the list shows what CityCount counts.
    if (status == 0)
        entriesFromNames(prefs());
    listFromEntries();
    // Kept for closeControl(), which puts this back when weather.ini cannot be read. All slots are
    // copied, whatever the count.
    m_openedCount = p.CityCount;
    std::copy(std::begin(p.CityEntry), std::end(p.CityEntry), std::begin(m_openedEntries));
}

void wxprefs::add()
{
    AppState &a = app();
    if (!a.PendingCity.isEmpty()) {
        // Nine rows accept a tenth and ten rows give the message. The entry is the name, a comma
        // and the state, so SEATTLE with state AK becomes "SEATTLE,AK". A city already listed is
        // accepted again.
        if (m_list1->count() < kCityLimit)
            m_list1->addItem(a.PendingCity + QLatin1Char(',') + a.PendingState);
        else
            seams::messageBox(QStringLiteral("Max limit"));
    }
    // Cleared even when the limit refused the city, so another press of Add does nothing until a
    // station is chosen again.
    a.PendingCity.clear();
    entriesFromList();
}

void wxprefs::select()
{
    m_command4->setEnabled(selectedIndex() >= 0);
}

void wxprefs::deleteEntry()
{
    const int k = selectedIndex();
    if (k >= 0) {
        // takeItem() hands the item over to the caller, so it must be deleted here.
        delete m_list1->takeItem(k);
        // Removing a row can leave a neighbour current or selected. Dropping both means a second
        // Delete beeps instead of removing the next city.
        m_list1->clearSelection();
        m_list1->setCurrentRow(-1);
    } else {
        seams::beep();
    }
    entriesFromList();
    m_command4->setEnabled(selectedIndex() >= 0);
}

void wxprefs::moveUp()
{
    // The swap works on CityEntry, so its indexes must match the rows first. With A, B, C and C
    // selected, k is 2: the entries become A, C, B and row 1 is selected, ready for another press.
    entriesFromList();
    const int k = selectedIndex();
    // Covers both no selection, which is -1, and the top row.
    if (k <= 0)
        return;
    Preferences &p = prefs();
    std::swap(p.CityEntry[k - 1], p.CityEntry[k]);
    listFromEntries();
    m_list1->setCurrentRow(k - 1);
}

void wxprefs::moveDown()
{
    entriesFromList();
    const int k = selectedIndex();
    if (k < 0 || k >= m_list1->count() - 1)
        return;
    Preferences &p = prefs();
    std::swap(p.CityEntry[k], p.CityEntry[k + 1]);
    // Rebuilding the list loses the selection, so the row is set again afterwards.
    listFromEntries();
    m_list1->setCurrentRow(k + 1);
}

void wxprefs::acceptClick()
{
    entriesFromList();
    WritePreferences(QStringLiteral("weather.ini"));
    qint16 status = 0;
    // Reads back what was just written, so prefs() reflects the stored file. The status is not
    // looked at, and the picker closes as accepted either way.
    ReadCityList(QStringLiteral("weather.ini"), status);
    app().PrefsAccepted = true;
    finish();
}

void wxprefs::cancelClick()
{
    qint16 status = 0;
    ReadCityList(QStringLiteral("weather.ini"), status);
    if (status == 1) {
        // The first pair of brackets fetches the hook and the second runs it. The picker is
        // neither marked done nor closed on this path.
        endProgramHook()();
        return;
    }
    entriesFromNames(prefs());
    finish();
}

void wxprefs::closeControl()
{
    // Accept and Cancel set m_done before closing, so their result is not overwritten here. The
    // flag also keeps the restore from running twice.
    if (m_done)
        return;
    qint16 status = 0;
    ReadCityList(QStringLiteral("weather.ini"), status);
    if (status == 0) {
        entriesFromNames(prefs());
    } else {
        // Nothing stored to go back to: the close control restores the list as it was opened
        // instead of ending the program as Cancel does.
        Preferences &p = prefs();
        p.CityCount = m_openedCount;
        std::copy(std::begin(m_openedEntries), std::end(m_openedEntries), std::begin(p.CityEntry));
    }
    m_done = true;
}

void wxprefs::reject()
{
    closeControl();
    close();
}

void wxprefs::closeEvent(QCloseEvent *event)
{
    // The window's close control cancels; a close by the program itself, as it ends, changes
    // nothing. Every way of leaving the picker closes it, so the open picker is let go here.
    if (event->spontaneous())
        closeControl();
    if (openPicker() == this)
        openPicker() = nullptr;
    // QDialog's own closeEvent is not called, as it would run reject() on a visible dialog and so
    // cancel on every close. Deletion follows later from the event loop, which is why the picker
    // is let go above rather than left to the QPointer.
    event->accept();
}

bool wxprefs::eventFilter(QObject *watched, QEvent *event)
{
    // Delete on the list is "Del City", beep and all when nothing is selected.
    if (watched == m_list1 && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        deleteEntry();
        // Stops the key here, so the list does not handle it too.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void wxprefs::searchEntered()
{
    // On to the tree at the first match, a station before a state, for Enter to add it.
    QTreeWidgetItem *first = nullptr;
    // Only open states are searched, which setFilter() makes of those with matching stations. A
    // collapsed state that matches by name is passed over if a later state shows a station.
    for (int i = 0; i < m_tree->topLevelItemCount() && !first; ++i) {
        QTreeWidgetItem *node = m_tree->topLevelItem(i);
        if (node->isHidden())
            continue;
        for (int k = 0; k < node->childCount() && node->isExpanded() && !first; ++k)
            if (!node->child(k)->isHidden())
                first = node->child(k);
    }
    for (int i = 0; i < m_tree->topLevelItemCount() && !first; ++i)
        if (!m_tree->topLevelItem(i)->isHidden())
            first = m_tree->topLevelItem(i);
    // Making the item current does not make it the pending city; the tree's own Enter handling
    // does that through NodeClick() before it emits cityEntered.
    if (first)
        m_tree->setCurrentItem(first);
    m_tree->setFocus(Qt::TabFocusReason);
}

void wxprefs::entriesFromList()
{
    Preferences &p = prefs();
    p.CityCount = qint16(m_list1->count());
    // Slots past the count keep their old text, so CityEntry may only be read up to CityCount.
    for (int i = 0; i < p.CityCount; ++i)
        p.CityEntry[i] = m_list1->item(i)->text();
}

void wxprefs::listFromEntries()
{
    const Preferences &p = prefs();
    // Clears the selection too, so a caller that needs one must set it afterwards.
    m_list1->clear();
    for (int i = 0; i < p.CityCount; ++i)
        m_list1->addItem(p.CityEntry[i]);
}

int wxprefs::selectedIndex() const
{
    // Asks for the selection rather than the current row, since a row can be current without being
    // selected.
    const QList<QListWidgetItem *> selected = m_list1->selectedItems();
    return selected.isEmpty() ? -1 : m_list1->row(selected.first());
}

void wxprefs::finish()
{
    // Must precede close(), so that a later closeControl() leaves the outcome alone.
    m_done = true;
    close();
}
