// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/announcedwarnings.h"

#include <algorithm>
#include <utility>

#include <QFile>
#include <QStringList>

#include "common/filereplace.h"
#include "common/regularfile.h"

namespace {

// Longer than any request line and alert name together: such a line is no entry of ours.
constexpr qsizetype kLongestLine = 600;

}  // namespace

QString AnnouncedWarnings::fileName()
{
    return QStringLiteral("announced.txt");
}

void AnnouncedWarnings::load(const QString &path)
{
    if (std::exchange(m_loaded, true))
        return;
    QFile file(path);
    if (!openRegularFile(file, QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.read(kLongestFile + 1);
    if (bytes.size() > kLongestFile)
        return;
    // One entry a line: the day it was last seen, the page's request line, the alert's name.
    for (const QByteArray &raw : bytes.split('\n')) {
        if (raw.size() > kLongestLine)
            continue;
        const QStringList fields = QString::fromUtf8(raw).trimmed().split(u'\t');
        if (fields.size() != 3)
            continue;
        const QDate seen = QDate::fromString(fields.at(0), Qt::ISODate);
        if (!seen.isValid() || fields.at(1).isEmpty() || fields.at(2).isEmpty())
            continue;
        m_entries << Entry{seen, fields.at(1), fields.at(2)};
    }
    // The file's size bounds what is read; the newest of it are kept.
    bound(QDate::currentDate());
}

void AnnouncedWarnings::save(const QString &path)
{
    if (!std::exchange(m_changed, false))
        return;
    // Never more than load reads back: the newest come first and the rest are left out.
    QByteArray bytes;
    for (const Entry &e : std::as_const(m_entries)) {
        const QByteArray line =
            (e.seen.toString(Qt::ISODate) + u'\t' + e.page + u'\t' + e.name).toUtf8();
        if (line.size() > kLongestLine || line.contains('\n') ||
            bytes.size() + line.size() + 1 > kLongestFile)
            continue;
        bytes += line + '\n';
    }
    // Not written is announced again at the next start, which is all it costs.
    replaceFile(path, bytes, LinkHandling::ReplaceLink, true);
}

bool AnnouncedWarnings::contains(const QString &page, const QString &name) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&](const Entry &e) { return e.page == page && e.name == name; });
}

void AnnouncedWarnings::add(const QString &page, const QString &name, const QDate &today)
{
    if (contains(page, name))
        return;
    m_entries.prepend(Entry{today, page, name});
    m_changed = true;
    bound(today);
}

void AnnouncedWarnings::pageRead(const QString &page, const QList<QString> &names,
                                 const QDate &today)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&](const Entry &e) { return e.page == page && !names.contains(e.name); });
    m_changed = m_changed || m_entries.size() != before;
    for (Entry &e : m_entries)
        if (e.page == page && e.seen != today) {
            e.seen = today;
            m_changed = true;
        }
    bound(today);
}

void AnnouncedWarnings::bound(const QDate &today)
{
    const qsizetype before = m_entries.size();
    // A page no longer asked for never clears its entries itself.
    m_entries.removeIf([&](const Entry &e) { return e.seen.daysTo(today) > kForgetAfterDays; });
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry &a, const Entry &b) { return a.seen > b.seen; });
    if (m_entries.size() > kMostEntries)
        m_entries.resize(kMostEntries);
    m_changed = m_changed || m_entries.size() != before;
}
