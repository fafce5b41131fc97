// SPDX-License-Identifier: GPL-3.0-or-later
#include "images/scrolllayout.h"

#include <algorithm>
#include <cstdlib>

namespace {
// Works out where a viewer's two scroll bars go and how far they scroll. layoutViewer() takes the
// bars' thickness off the client area and hands the rest to setupScrollBars(), which fills the
// ScrollLayout. A picture smaller than the viewport gives a negative maximum, so scrollBarRange(),
// valueForPosition() and positionForValue() map between signed values and positions counted from
// 0.
constexpr int Max16 = 32767;

qint16 clamp16(qint64 v, qint64 low)
{
    return static_cast<qint16>(std::clamp<qint64>(v, low, Max16));
}
}  // namespace

// Rounds to the nearest integer, ties to the even one: 250/100 gives 2, 350/100 gives 4. The
// denominator must be positive.
int nearestEven(qint64 numerator, qint64 denominator)
{
    qint64 quotient = numerator / denominator;
    qint64 remainder = numerator % denominator;
    // Division truncates toward zero; this makes it a floor. -250/100 goes from -2 rest -50 to -3
    // rest 50, then the tie rounds to -2.
    if (remainder < 0) {
        remainder += denominator;
        --quotient;
    }
    const qint64 twice = 2 * remainder;
    if (twice > denominator || (twice == denominator && (quotient % 2 != 0)))
        ++quotient;
    return static_cast<int>(quotient);
}

ScrollLayout setupScrollBars(const QRect &viewport, QSize picture, int vBarLength, int hBarLength)
{
    ScrollLayout layout;
    layout.viewport = viewport;
    // Clamped to ±32767 rather than -32768 so the range length always fits a 16-bit value too.
    layout.vertical.maximum = clamp16(qint64(picture.height()) - viewport.height(), -Max16);
    layout.horizontal.maximum = clamp16(qint64(picture.width()) - viewport.width(), -Max16);
    // A step of 0 would freeze the arrows and the track; 1 twip is the least that moves.
    layout.vertical.largeChange = clamp16(viewport.height(), 1);
    layout.horizontal.largeChange = clamp16(viewport.width(), 1);
    layout.vertical.smallChange = clamp16(nearestEven(vBarLength, 100), 1);
    layout.horizontal.smallChange = clamp16(nearestEven(hBarLength, 100), 1);
    layout.vBar = QRect(viewport.left() + viewport.width(), viewport.top(), ScrollBarThickness,
                        viewport.height());
    layout.hBar = QRect(viewport.left(), viewport.top() + viewport.height(), viewport.width(),
                        ScrollBarThickness);
    return layout;
}

bool layoutViewer(QSize clientArea, QSize picture, int vBarLength, int hBarLength,
                  ScrollLayout &layout)
{
    const int width = clientArea.width() - ScrollBarThickness;
    const int height = clientArea.height() - ScrollBarThickness;
    // layout is left untouched when no room remains.
    if (width <= 0 || height <= 0)
        return false;
    layout = setupScrollBars(QRect(0, 0, width, height), picture, vBarLength, hBarLength);
    return true;
}

int scrollBarRange(qint16 maximum)
{
    return std::abs(int(maximum));
}

int valueForPosition(qint16 maximum, int position)
{
    return maximum < 0 ? -position : position;
}

int positionForValue(qint16 maximum, int value)
{
    // The bounds swap for a negative maximum: with -300, a value of -500 gives position 300 and 50
    // gives 0.
    const int clamped = std::clamp(value, std::min(0, int(maximum)), std::max(0, int(maximum)));
    return std::abs(clamped);
}

int twipsToPixels(int twips)
{
    const int half = TwipsPerPixel / 2;
    return twips >= 0 ? (twips + half) / TwipsPerPixel : -((-twips + half) / TwipsPerPixel);
}

QRect twipsToPixels(const QRect &twips)
{
    // Edges are converted rather than sizes, so rectangles that touch in twips still touch in
    // pixels.
    const int left = twipsToPixels(twips.left());
    const int top = twipsToPixels(twips.top());
    return QRect(left, top, twipsToPixels(twips.left() + twips.width()) - left,
                 twipsToPixels(twips.top() + twips.height()) - top);
}
