// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>

// The image viewer's geometry and scroll settings, in twips. The viewport sits at the origin of
// the client area with a vertical bar to its right and a horizontal bar below it.

/// Twips per device-independent pixel.
inline constexpr int TwipsPerPixel = 15;
/// Thickness of both scroll bars.
inline constexpr int ScrollBarThickness = 200;
/// Lengths of the bars in the window's design, used for the small change of the first layout.
inline constexpr int DesignVScrollLength = 5655;
inline constexpr int DesignHScrollLength = 7095;

/// Settings of one scroll bar. The maximum is negative when the picture is smaller than the
/// viewport: the value then runs from maximum to 0 and moves the picture right or down.
struct ScrollBarSettings {
    qint16 maximum = 0;
    qint16 largeChange = 1;
    qint16 smallChange = 1;

    friend bool operator==(const ScrollBarSettings &, const ScrollBarSettings &) = default;
};

struct ScrollLayout {
    QRect viewport;  // Picture1
    QRect vBar;      // VScroll1
    QRect hBar;      // HScroll1
    ScrollBarSettings vertical;
    ScrollBarSettings horizontal;
};

/// The integer nearest to numerator / denominator (denominator > 0), halves going to the even
/// neighbour.
int nearestEven(qint64 numerator, qint64 denominator);

/// Bar settings for a viewport at viewport (twips), given the picture's size and the bars'
/// lengths after the previous layout (the design lengths before the first), and the bars placed
/// along the viewport's right and bottom edges. Maxima and large changes beyond the 16-bit
/// range are clamped to ±32767, and both changes are at least 1.
ScrollLayout setupScrollBars(const QRect &viewport, QSize picture, int vBarLength, int hBarLength);

/// The full layout for a client area: the viewport fills it but for the two bar strips. Returns
/// false and leaves layout untouched when the client area leaves no room for a viewport.
bool layoutViewer(QSize clientArea, QSize picture, int vBarLength, int hBarLength,
                  ScrollLayout &layout);

/// Length of a QScrollBar range [0, n] that stands for a bar whose values run between 0 and
/// maximum (either sign): the thumb rests at the start for the value 0 in both cases.
int scrollBarRange(qint16 maximum);
/// The bar's value for a QScrollBar position in [0, scrollBarRange(maximum)].
int valueForPosition(qint16 maximum, int position);
/// The QScrollBar position that stands for value, which is first clamped into the bar's range.
int positionForValue(qint16 maximum, int value);

/// Rounds a length or position in twips to device-independent pixels (halves away from zero).
int twipsToPixels(int twips);
/// A rectangle in twips as pixels, rounding its edges so adjacent rectangles stay adjacent.
QRect twipsToPixels(const QRect &twips);
