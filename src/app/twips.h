// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

// The windows are laid out in twips, 15 to a pixel at 96 dpi; the fonts they name stand for
// the desktop's sans-serif and serif faces at the given sizes.
namespace twips {

constexpr int kPerPixel = 15;

constexpr int px(int twips)
{
    return twips / kPerPixel;
}

inline QRect rect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

/// "MS Sans Serif" at points.
QFont sansFont(qreal points, bool bold = false, bool underline = false);
/// "Times New Roman" at points.
QFont serifFont(qreal points, bool bold = false);

/// Names a control after its design name and puts it at its place.
template <typename W>
W *place(W *widget, const char *name, const QRect &where)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(where);
    return widget;
}

}  // namespace twips
