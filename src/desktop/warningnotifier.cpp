// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/warningnotifier.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <QStringList>

#include "base/appstate.h"
#include "notificationsproxy.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kDefaultAction = QStringLiteral("default");
// A headline is one line; a page without one might offer a paragraph, which no bubble shows.
constexpr qsizetype kLongestBody = 200;
// Notifications of one cycle at most; the rest go together in the last.
constexpr qsizetype kMostAtOnce = 5;

}  // namespace

WarningNotifier::WarningNotifier(QObject *parent) : QObject(parent) {}

WarningNotifier::~WarningNotifier() = default;

void WarningNotifier::cycleStarted()
{
    m_pageOrder.clear();
    m_pagesRead.clear();
}

void WarningNotifier::warningsRead(int row, const QString &requestLine, bool inForce,
                                   const QString &city, const QString &state, const QString &text)
{
    auto page = m_pagesRead.find(requestLine);
    if (page == m_pagesRead.end()) {
        m_pageOrder << requestLine;
        page = m_pagesRead.insert(
            requestLine, {state.trimmed(), {}, {}, inForce ? warningsIn(text) : QList<Warning>()});
    }
    page->rows << row;
    if (!page->cities.contains(city.trimmed()))
        page->cities << city.trimmed();
}

void WarningNotifier::cycleEnded()
{
    const QStringList order = std::exchange(m_pageOrder, {});
    const QHash<QString, PageRead> pages = std::exchange(m_pagesRead, {});
    if (!app().notify)
        return;
    const QString path = programFile(AnnouncedWarnings::fileName());
    m_announced.load(path);
    const QDate today = QDate::currentDate();
    // One notification for each warning of a state, whichever pages of it hold the warning.
    struct Notice {
        QString state;
        Warning warning;
        int row;
        QString requestLine;
        QStringList cities;
    };
    QList<Notice> notices;
    for (const QString &line : order) {
        const PageRead &page = pages[line];
        QList<QString> names;
        for (const Warning &w : page.warnings)
            names << w.name;
        QList<Warning> fresh;
        for (const Warning &w : page.warnings)
            if (!m_announced.contains(line, w.name))
                fresh << w;
        m_announced.pageRead(line, names, today);
        for (const Warning &w : std::as_const(fresh)) {
            m_announced.add(line, w.name, today);
            auto it = std::find_if(notices.begin(), notices.end(), [&](const Notice &n) {
                return n.state == page.state && n.warning.name == w.name;
            });
            if (it == notices.end())
                it = notices.insert(notices.end(), {page.state, w, page.rows.first(), line, {}});
            for (const QString &city : page.cities)
                if (!it->cities.contains(city))
                    it->cities << city;
        }
    }
    m_announced.save(path);
    // A state with many alerts at once must not bury the desktop in bubbles.
    const qsizetype shown = notices.size() > kMostAtOnce ? kMostAtOnce - 1 : notices.size();
    for (qsizetype k = 0; k < shown; ++k) {
        const Notice &n = notices.at(k);
        send(n.row, n.requestLine,
             displayName(n.warning.name) + QStringLiteral(": ") +
                 n.cities.join(QStringLiteral(", ")),
             n.warning.headline);
    }
    if (shown == notices.size())
        return;
    QStringList cities, names;
    for (qsizetype k = shown; k < notices.size(); ++k) {
        names << displayName(notices.at(k).warning.name);
        for (const QString &city : notices.at(k).cities)
            if (!cities.contains(city))
                cities << city;
    }
    send(notices.at(shown).row, notices.at(shown).requestLine,
         QStringLiteral("%1 more warnings: ").arg(names.size()) + cities.join(QStringLiteral(", ")),
         names.join(QStringLiteral(", ")).left(kLongestBody));
}

QList<WarningNotifier::Warning> WarningNotifier::warningsIn(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    QStringList lines;
    for (const QString &raw : text.split(lineEnd, Qt::SkipEmptyParts)) {
        // A place's page lists the rest of its state under this heading: not the place's.
        if (raw.trimmed().startsWith(QLatin1String("Elsewhere in ")))
            break;
        lines << raw.trimmed();
    }
    // The gateway puts each alert under a rule, its event first: there the first headline
    // names the alert, and the others only tell of it ("...THE FLOOD WARNING IS EXTENDED...").
    static const QRegularExpression rule(QStringLiteral("^-{10,}$"));
    bool underRule = false;
    QString ruleName;  // the name of the alert under the last rule, empty before its event
    QList<Warning> found;
    for (const QString &line : std::as_const(lines)) {
        if (rule.match(line).hasMatch()) {
            underRule = true;
            ruleName.clear();
            continue;
        }
        if (!line.startsWith(QLatin1String("...")))
            continue;
        const QString words = headline(line);
        QString name = alertName(words);
        if (underRule) {
            // The event line is the alert's name as it stands; a headline that begins with
            // it tells more of the alert.
            if (ruleName.isEmpty())
                ruleName = words.toUpper();
            else if (!words.toUpper().startsWith(ruleName + u' '))
                continue;
            name = ruleName;
        }
        if (name.isEmpty())
            continue;
        auto it = std::find_if(found.begin(), found.end(),
                               [&](const Warning &w) { return w.name == name; });
        if (it == found.end())
            found << Warning{name, words};
        else if (it->headline.size() == name.size())
            it->headline = words;  // the event line first, then what it says of itself
    }
    if (!found.isEmpty())
        return found;
    // A page in force without a headline of the weather service's: its first line that names
    // an alert, or else its first line, under no name of its own.
    for (const QString &line : std::as_const(lines)) {
        const QString words = headline(line);
        if (const QString name = alertName(words); !name.isEmpty())
            return {Warning{name, words}};
    }
    return {Warning{QStringLiteral("WARNINGS"), headline(lines.join(QStringLiteral("\r\n")))}};
}

QString WarningNotifier::alertName(const QString &words)
{
    // The words that end an alert's name, as the weather service names its products.
    static const QStringList kinds{QStringLiteral("WARNING"),   QStringLiteral("WATCH"),
                                   QStringLiteral("ADVISORY"),  QStringLiteral("STATEMENT"),
                                   QStringLiteral("EMERGENCY"), QStringLiteral("ALERT"),
                                   QStringLiteral("OUTLOOK"),   QStringLiteral("MESSAGE"),
                                   QStringLiteral("IMMEDIATE"), QStringLiteral("OUTAGE")};
    // Further into a line than this, such a word is in a sentence, not in a name.
    constexpr qsizetype kLongestName = 6;
    const QStringList parts = words.toUpper().split(u' ', Qt::SkipEmptyParts);
    for (qsizetype k = 0; k < parts.size() && k < kLongestName; ++k) {
        QString word = parts.at(k);
        while (!word.isEmpty() && !word.back().isLetter())
            word.chop(1);
        if (kinds.contains(word))
            return (parts.mid(0, k) << word).join(u' ');
    }
    return QString();
}

QString WarningNotifier::displayName(const QString &name)
{
    QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    for (QString &w : words)
        w = w.left(1).toUpper() + w.mid(1).toLower();
    return words.join(u' ');
}

QString WarningNotifier::headline(const QString &text)
{
    // A service that reads markup in a body would take a tag from the page for one (an image
    // from a path, a link); one that does not shows it as it stands. Text without markup's
    // characters reads the same in both.
    QString plain = text;
    plain.replace(u'&', QStringLiteral(" and ")).remove(u'<').remove(u'>');
    return firstHeadline(plain).simplified();
}

QString WarningNotifier::firstHeadline(const QString &text)
{
    static const QRegularExpression lineEnd(QStringLiteral("[\r\n]+"));
    const QStringList lines = text.split(lineEnd, Qt::SkipEmptyParts);
    QString first;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (first.isEmpty())
            first = t;
        // The weather service's own mark of a headline: "...WINTER STORM WARNING...".
        if (t.startsWith(QLatin1String("..."))) {
            qsizetype from = 0;
            qsizetype to = t.size();
            while (from < to && t.at(from) == u'.')
                ++from;
            while (to > from && t.at(to - 1) == u'.')
                --to;
            const QString words = t.mid(from, to - from).trimmed();
            if (!words.isEmpty())
                return words.left(kLongestBody);
        }
    }
    return first.left(kLongestBody);
}

bool WarningNotifier::connectService()
{
    if (m_proxy)
        return true;
    // Asked for only now, so that a program that never notifies never opens the bus.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        sayOnce(QStringLiteral("no session bus: ") + bus.lastError().message());
        return false;
    }
    m_proxy = new NotificationsProxy(kService, kPath, bus, this);
    connect(m_proxy, &NotificationsProxy::ActionInvoked, this,
            [this](uint id, const QString &action) {
                if (const auto it = m_rowOf.constFind(id);
                    action == kDefaultAction && it != m_rowOf.cend())
                    emit warningsWanted(it->first, it->second);
            });
    connect(m_proxy, &NotificationsProxy::NotificationClosed, this,
            [this](uint id, uint) { m_rowOf.remove(id); });
    return true;
}

void WarningNotifier::send(int row, const QString &requestLine, const QString &summary,
                           const QString &body)
{
    if (!connectService())
        return;
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("nimbrel")}};
    const QDBusPendingReply<uint> reply =
        m_proxy->Notify(QStringLiteral("Nimbrel"), 0, QStringLiteral("nimbrel"), summary, body,
                        {kDefaultAction, QStringLiteral("Show warnings")}, hints, -1);
    // Never waited for: a hung service must not hold up the cycle.
    auto *watcher = new QDBusPendingCallWatcher(reply, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, row, requestLine](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> r = *w;
                if (r.isError())
                    sayOnce(r.error().message());
                else
                    m_rowOf.insert(r.value(), {row, requestLine});
                w->deleteLater();
            });
}

void WarningNotifier::sayOnce(const QString &message)
{
    if (std::exchange(m_said, true))
        return;
    // Not in the diagnostic log, which holds the request lines alone.
    std::fputs(qPrintable(QStringLiteral("nimbrel: no desktop notifications: ") + message +
                          QLatin1Char('\n')),
               stderr);
}
