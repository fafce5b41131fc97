// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QString>

class QColor;
class QLineEdit;
class QTimer;
class QPushButton;
class QWidget;

// The main window's display rows, one per city: seven boxes, F and W, laid out in the client
// area under the column headings, named for a screen reader, W marked while warnings are in
// force and marked otherwise while nothing is known of them.
class CityRows : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRows = 10;
    static constexpr int kRowTwips = 375;

    /// The rows of area, the window's client area; none exists until create().
    explicit CityRows(QWidget *area);

    /// The column headings, in the page's units or the metric ones.
    void addHeadings();
    /// Lays out row i, its W unmarked.
    void create(int i);
    /// Lays out rows 1 to CityCount-1 (row 0 stays) and renames row 0.
    void load();
    /// Takes away every row but row 0.
    void unload();
    /// Empties every box of every row.
    void clear();
    /// The last row laid out; -1 without cities.
    qint16 lastIndex() const { return m_lastIndex; }
    /// Whether row i is laid out.
    bool exists(int i) const;

    /// Names row i's boxes and buttons after its city as weather.ini last gave it.
    void nameRow(int i);
    /// Turns row i's W red while warnings are in force, and says so to a screen reader; what
    /// setWarningsLastKnown said stays.
    void showWarning(int i, bool inForce);
    /// Marks row i's W as warnings unknown: greyed, a dotted border, said so in its tooltip and
    /// name, until showWarning.
    void showWarningsUnknown(int i);
    /// Says on row i's W that its warnings could not be fetched since time; empty: they are
    /// fresh.
    void setWarningsLastKnown(int i, const QString &time);
    /// Gives row i's W the window's colour, as a press of it does; an unknown mark stays.
    void takeBackMark(int i);
    /// Whether row i's W is marked red.
    bool warningMarked(int i) const { return m_mark[i] == Mark::InForce; }
    /// Shows the seven fields of a reading in row i, each from its start.
    void showFields(int i, const QString (&fields)[7]);
    /// Shows city, put in at the caret of the empty box, and what stands for the weather.
    void showNoReading(int i, const QString &city, const QString &weather);
    /// Tells in row i's tooltips and accessible descriptions that its values were observed at
    /// station at observed (UTC), and greys them once that is long ago; an invalid observed
    /// takes it away.
    void showObservation(int i, const QString &station, const QDateTime &observed);
    /// What row i's tooltips add about its observation at now; empty without one.
    QString observationText(int i, const QDateTime &now) const;
    /// Whether row i's values are marked as old.
    bool markedOld(int i) const { return m_markedOld[i]; }
    /// Brings the ages told and the marks up to now.
    void refreshObservations();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void forecastClicked(int i);
    void warningsClicked(int i);
    /// Rows 1 and on are new: they hold nothing of what their predecessors held.
    void laidOut();

private:
    struct Row {
        QLineEdit *text[7] = {};
        QPushButton *command3 = nullptr;
        QPushButton *command4 = nullptr;
    };

    enum class Mark { Plain, InForce, Unknown };

    void destroy(int i);
    QColor plainColour() const;
    void showMark(int i, Mark mark);
    void setButtonLook(QPushButton *button, const QColor &colour, const QString &sheet);
    void tellObservation(int i);

    QWidget *m_area;
    Row m_rows[kRows];
    Mark m_mark[kRows] = {};
    QString m_lastKnown[kRows];
    QFont m_buttonFont;  // row 0's, which every row's F and W keep whatever their look
    qint16 m_lastIndex = 0;
    // Where and when each row's values were observed, as its page said.
    struct Observation {
        QString station;
        QDateTime observed;
    };
    Observation m_observations[kRows];
    bool m_markedOld[kRows] = {};
    QTimer *m_ageTimer = nullptr;
};
