// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/radioaccessible.h"

#include <QRadioButton>

namespace {

QAccessibleInterface *radioFactory(const QString &className, QObject *object)
{
    if (className != QLatin1String("QRadioButton"))
        return nullptr;
    // Whether the button is auto-exclusive is not known yet: the interface is made as the
    // button is created.
    auto *button = qobject_cast<QRadioButton *>(object);
    return button ? new RadioAccessible(button) : nullptr;
}

}  // namespace

RadioAccessible::RadioAccessible(QRadioButton *button)
    : QAccessibleWidget(button, QAccessible::RadioButton)
{
    addControllingSignal(QStringLiteral("toggled(bool)"));
}

void RadioAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(radioFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QRadioButton *RadioAccessible::button() const
{
    return static_cast<QRadioButton *>(widget());
}

QAccessible::State RadioAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = button()->isChecked();
    return s;
}

QString RadioAccessible::text(QAccessible::Text t) const
{
    // The caption before the frame's title, which the widget's own lookup would give.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
        return button()->text().remove(QLatin1Char('&'));
    return QAccessibleWidget::text(t);
}

QStringList RadioAccessible::actionNames() const
{
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void RadioAccessible::doAction(const QString &actionName)
{
    // A press is a click: the button's handler selects it and clears its partner.
    if (actionName == pressAction() || actionName == toggleAction())
        button()->click();
    else
        QAccessibleWidget::doAction(actionName);
}
