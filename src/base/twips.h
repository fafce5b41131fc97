// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>

class QPainter;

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

/// "MS Sans Serif" at points: the desktop's sans-serif face, semi-condensed to come near the
/// width of that narrow font (the face's own condensed cut where one is installed).
QFont sansFont(qreal points, bool bold = false, bool underline = false);
/// "Times New Roman" at points.
QFont serifFont(qreal points, bool bold = false);

/// font, narrowed further where need be so that text fits width on one line, and made smaller
/// where narrowing alone would leave it unreadable.
QFont fitted(const QFont &font, const QString &text, int width);

/// text broken into lines no wider than width in font, as a control's caption wraps: between
/// words, and a word too wide for a line between any two characters, unless it is made of
/// letters only, which stays whole on a line of its own.
QStringList wrapped(const QString &text, const QFont &font, qreal width);

/// The widest of the blank-separated words of text in font.
QString widestWord(const QString &text, const QFont &font);

/// The least width that wrapped() fits text into without breaking a word: its widest word's.
qreal narrowest(const QString &text, const QFont &font);

/// The least height in which count lines of font show whole, their spacing closed up as
/// drawLines() may.
int linesHeight(int count, const QFont &font);

/// Paints lines in the painter's font and pen, centred as a block in rect and each aligned
/// within it as horizontal says (left, centre or right). Where rect is too low for the lines
/// at their natural spacing they close up, by a tenth at most. Returns the block's rectangle.
QRect drawLines(QPainter &painter, const QRect &rect, Qt::Alignment horizontal,
                const QStringList &lines);

/// Names a control after its design name and puts it at its place.
template <typename W>
W *place(W *widget, const char *name, const QRect &where)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(where);
    return widget;
}

}  // namespace twips
