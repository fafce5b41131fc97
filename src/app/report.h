// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// The forecast and warnings window: text added by the F and W buttons, printable, discarded
// when closed.
class report : public QWidget
{
    Q_OBJECT
public:
    explicit report(QWidget *parent = nullptr);

    /// Opens the one window (creating it if needed), sets its caption and appends text.
    static report *append(const QString &caption, const QString &text);
    /// The open window, or nullptr.
    static report *current();

    /// Prints the whole text once per copy asked for in the printer dialog; silent on cancel.
    void PrintReport();
    QString text() const;

private:
    QPlainTextEdit *m_text = nullptr;
};
