// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAccessibleWidget>

class QRadioButton;

// What a screen reader gets from an option button, auto-exclusive or not (the Options dialog's
// handlers clear a button's partner themselves): a radio button, checked or not, named by its
// caption. Qt's own interface calls one that is not auto-exclusive a check box.
class RadioAccessible : public QAccessibleWidget
{
public:
    explicit RadioAccessible(QRadioButton *button);

    /// Makes every QRadioButton created from now on use this interface; once is enough.
    static void install();

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;

private:
    QRadioButton *button() const;
};
