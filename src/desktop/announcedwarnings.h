// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QList>
#include <QString>

// The warnings already announced, each as the page it was read from and its name, kept in the
// data folder so that a new start does not announce them again. An entry goes when its page is
// read without it; one whose page is no longer read goes after kForgetAfterDays, and the file
// never holds more than kMostEntries of them.
class AnnouncedWarnings
{
public:
    static constexpr int kMostEntries = 200;
    static constexpr int kForgetAfterDays = 30;
    static constexpr qint64 kLongestFile = 64 * 1024;
    /// The file's name in the data folder.
    static QString fileName();

    /// Reads the file of path once; a missing, unreadable or too long file holds nothing.
    void load(const QString &path);
    /// Writes the entries to path when they changed since the last load or save.
    void save(const QString &path);

    /// Whether name from page was announced.
    bool contains(const QString &page, const QString &name) const;
    /// Keeps name from page as announced and seen today.
    void add(const QString &page, const QString &name, const QDate &today);
    /// A whole page read: its entries not among names are no longer in force and go, the
    /// others were seen today.
    void pageRead(const QString &page, const QList<QString> &names, const QDate &today);

private:
    struct Entry {
        QDate seen;
        QString page;
        QString name;
    };
    void bound(const QDate &today);

    QList<Entry> m_entries;
    bool m_loaded = false;
    bool m_changed = false;
};
