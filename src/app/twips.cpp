// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/twips.h"

namespace twips {

QFont sansFont(qreal points, bool bold, bool underline)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setUnderline(underline);
    return f;
}

QFont serifFont(qreal points, bool bold)
{
    QFont f(QStringLiteral("Serif"));
    f.setStyleHint(QFont::Serif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

}  // namespace twips
