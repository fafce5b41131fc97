// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/warningnotifier.h"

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

}  // namespace

WarningNotifier::WarningNotifier(QObject *parent) : QObject(parent) {}

WarningNotifier::~WarningNotifier() = default;

void WarningNotifier::warningsRead(int row, const QString &requestLine, bool inForce,
                                   const QString &city, const QString &state, const QString &text)
{
    if (!inForce) {
        m_inForceFrom.remove(row);
        return;
    }
    // Keyed by the page, not by the colour of the button, which a click on it takes away.
    if (m_inForceFrom.value(row) == requestLine)
        return;
    m_inForceFrom.insert(row, requestLine);
    if (app().notify)
        send(row, requestLine,
             QStringLiteral("Warning for ") + city.trimmed() + QStringLiteral(", ") +
                 state.trimmed(),
             headline(text));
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
