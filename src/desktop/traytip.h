// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

// The tray icon's tip beyond its first line: for each row what the row shows now (its
// temperature and the time of that update, or its marker, or nothing yet), with the row's last
// good reading where the row no longer shows it, and what went wrong in the last cycle.
class TrayTip
{
public:
    /// The longest line: what the first line has always held, about 450 pixels in a tooltip's
    /// font, which every tray shows whole; the lines are at most the first, the rows and one
    /// more, so the height stays within a fifth of a small screen.
    static constexpr qsizetype kMaxLineLength = 63;
    /// An observation older than this when the tip is made is told as old.
    static constexpr int kStaleMinutes = 90;

    /// Row shows a reading of city from the page: its weather and temperature fields (the
    /// temperature blank when the page had none), read at when.
    void setReading(int row, const QString &city, const QString &weather,
                    const QString &temperature, const QDateTime &when);
    /// The reading row shows of city was observed at station at observed (the page's stamp on
    /// the station's line); the row's line then tells that in place of the time of the update.
    void setObservation(int row, const QString &city, const QString &station,
                        const QDateTime &observed);
    /// Row shows city and marker (such as "No Report") where a reading would be.
    void setMarker(int row, const QString &city, const QString &marker);
    /// Every row shows nothing again, as when a cycle empties them; the last good readings
    /// stay to be told as such.
    void clearRows();

    /// The tip: firstLine (left out when empty), one line per city in row order, and failure
    /// (when not empty) on a line of its own; each line cut to kMaxLineLength. Row 0's line is
    /// left out when firstLine already says all of it. A row's reading counts only while the
    /// row still shows its city. now decides whether a time needs its day.
    QString text(const QString &firstLine, const QStringList &cities, const QString &failure,
                 const QDateTime &now) const;

    /// time as the locale writes it short, without seconds even where its format has them.
    static QString shortTime(const QLocale &locale, const QTime &time);

private:
    struct Reading {
        QString weather;
        QString temperature;
        QDateTime when;
        QString station;  // where and when it was observed, when the page said so
        QDateTime observed;
    };
    enum class Shown { Nothing, Reading, Marker };
    struct Row {
        QString city;
        Shown shown = Shown::Nothing;
        QString marker;
        Reading last;  // the last good reading of city, shown or not
    };

    Row &row(int i, const QString &city);
    QString lineOf(const Row &r, const QDateTime &now) const;
    static QString timeOf(const QDateTime &t, const QDateTime &now);

    QList<Row> m_rows;
};
