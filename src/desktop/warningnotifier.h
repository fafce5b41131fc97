// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "desktop/announcedwarnings.h"

class NotificationsProxy;

// Desktop notifications of the warnings that came into force, through the desktop's notification
// service on the session bus: one for each warning, after a whole cycle, naming every row it
// concerns; a click on one asks for the warnings window of the first of them. What was announced
// is kept in the data folder, so that a new start does not say it again. Without a bus or a
// service nothing shows, and standard error says so once.
class WarningNotifier : public QObject
{
    Q_OBJECT
public:
    explicit WarningNotifier(QObject *parent = nullptr);
    ~WarningNotifier() override;

    /// One alert of a warnings page: its name as the page gives it ("WINTER STORM WARNING"), the
    /// key of what was announced, and the headline that tells of it.
    struct Warning {
        QString name;
        QString headline;
    };

    /// A cycle begins: what an earlier one read and did not end is dropped.
    void cycleStarted();
    /// A whole warnings page of row, from requestLine, with warnings in force or not; told at
    /// the end of the cycle. A failed request never comes here, so it changes nothing.
    void warningsRead(int row, const QString &requestLine, bool inForce, const QString &city,
                      const QString &state, const QString &text);
    /// The cycle read all it could: notifies (when app().notify) of each warning not announced
    /// before, and forgets those the pages read no longer hold.
    void cycleEnded();

    /// The alerts in force in a warnings page's text, once each, in the page's order; of a
    /// place's page only those before its "Elsewhere in" heading.
    static QList<Warning> warningsIn(const QString &text);
    /// An alert's name as a notification shows it: "Winter Storm Warning".
    static QString displayName(const QString &name);

    /// The line a notification shows of a warnings text: its first headline ("...TEXT..."), or
    /// else its first line that is not blank, without the characters of markup.
    static QString headline(const QString &text);

signals:
    /// A notification of row was clicked.
    void warningsWanted(int row, const QString &requestLine);

private:
    static QString firstHeadline(const QString &text);
    /// The name of the alert a headline begins with ("WINTER STORM WARNING"), or nothing.
    static QString alertName(const QString &words);
    bool connectService();
    void send(int row, const QString &requestLine, const QString &summary, const QString &body);
    /// Says on standard error, once, why notifications cannot be shown.
    void sayOnce(const QString &message);

    // A warnings page read in this cycle, with the rows that asked for it.
    struct PageRead {
        QString state;
        QList<int> rows;
        QStringList cities;
        QList<Warning> warnings;
    };
    QStringList m_pageOrder;
    QHash<QString, PageRead> m_pagesRead;  // request line -> the page
    AnnouncedWarnings m_announced;
    NotificationsProxy *m_proxy = nullptr;
    // notification id -> the row and the request whose warnings it told of
    QHash<uint, std::pair<int, QString>> m_rowOf;
    bool m_said = false;
};
