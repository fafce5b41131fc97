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

    /// The most characters the window holds (a line end counts one): every real page fits many
    /// times over, and the window takes a tenth of a second to lay out that much.
    static constexpr qsizetype kMaxTextLength = 2 * 1024 * 1024;
    /// Longer lines are shown in pieces of this length: Qt lays out a line in time that grows
    /// with the square of its length.
    static constexpr qsizetype kLongestLine = 4096;

    /// Opens the one window (creating it if needed), sets its caption and appends text. Text
    /// beyond kMaxTextLength is left out, and a line "(cut)" says so.
    static report *append(const QString &caption, const QString &text);
    /// The open window, or nullptr.
    static report *current();

    /// Prints the whole text once per copy asked for in the printer dialog; silent on cancel.
    void PrintReport();
    QString text() const;

private:
    QPlainTextEdit *m_text = nullptr;
    bool m_cut = false;  // the text ends with the mark of a cut: the window is full
};
