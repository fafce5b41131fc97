// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include "e2e/accessibilitybus.h"

// What Nimbrel's main window shows, read from its accessible tree as a screen reader reads it.
struct MainWindowText {
    QList<QStringList> rows;  // the text boxes of each row, left to right, trimmed
    QList<QRect> forecastButtons;
    QList<QRect> warningButtons;
    QString status;

    static MainWindowText of(const QList<AccessibleNode> &tree);
};
