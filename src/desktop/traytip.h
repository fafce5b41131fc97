// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The tray icon's tip beyond its first line: each row's city, temperature and the time of its
// last good update, and what went wrong in the last cycle.
class TrayTip
{
public:
    /// The longest line: what the first line has always held, about 450 pixels in a tooltip's
    /// font, which every tray shows whole; the lines are at most the first, the rows and one
    /// more, so the height stays within a fifth of a small screen.
    static constexpr qsizetype kMaxLineLength = 63;

    /// Keeps what the last good update of row showed: the row's city and the page's
    /// temperature field (blank when the page had none).
    void setReading(int row, const QString &city, const QString &temperature,
                    const QDateTime &when);

    /// The tip: firstLine (left out when empty), one line per city in row order, and failure
    /// (when not empty) on a line of its own; each line cut to kMaxLineLength. A row's reading
    /// counts only while the row still shows its city. now decides whether a time needs its day.
    QString text(const QString &firstLine, const QStringList &cities, const QString &failure,
                 const QDateTime &now) const;

private:
    struct Reading {
        QString city;
        QString temperature;
        QDateTime when;
    };
    QList<Reading> m_readings;  // by row
};
