// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

#include <QHash>
#include <QObject>
#include <QString>

class NotificationsProxy;

// Desktop notifications of warnings that came into force for a row, through the desktop's
// notification service on the session bus; a click on one asks for that row's warnings window.
// Without a bus or a service nothing shows, and the diagnostic log says so once.
class WarningNotifier : public QObject
{
    Q_OBJECT
public:
    explicit WarningNotifier(QObject *parent = nullptr);
    ~WarningNotifier() override;

    /// A whole warnings page of row, from requestLine, with warnings in force or not. Notifies
    /// (when app().notify) only if the row had none in force from that page before: a warning
    /// still in force is told once, and a failed request, which never comes here, changes nothing.
    void warningsRead(int row, const QString &requestLine, bool inForce, const QString &city,
                      const QString &state, const QString &text);

    /// The line a notification shows of a warnings text: its first headline ("...TEXT..."), or
    /// else its first line that is not blank, without the characters of markup.
    static QString headline(const QString &text);

signals:
    /// A notification of row was clicked.
    void warningsWanted(int row, const QString &requestLine);

private:
    static QString firstHeadline(const QString &text);
    bool connectService();
    void send(int row, const QString &requestLine, const QString &summary, const QString &body);
    /// Says on standard error, once, why notifications cannot be shown.
    void sayOnce(const QString &message);

    NotificationsProxy *m_proxy = nullptr;
    QHash<int, QString> m_inForceFrom;  // row -> the request whose warnings are in force
    // notification id -> the row and the request whose warnings it told of
    QHash<uint, std::pair<int, QString>> m_rowOf;
    bool m_said = false;
};
