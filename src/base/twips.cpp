// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/twips.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

namespace twips {

namespace {

// Lines may stand this much closer than the font's line spacing, which leaves room under
// the descenders to spare.
constexpr qreal kClosestSpacing = 0.9;
// Below this a face squeezed to fit a caption stops being readable.
constexpr int kNarrowestStretch = 60;
// A caption that does not fit even so is made smaller, by this step, down to this size.
constexpr qreal kSmallerStep = 0.25;
constexpr qreal kSmallestPoints = 6;

// Between any two characters as a reader sees them, never inside one.
QStringList graphemes(const QString &text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        parts << text.mid(start, finder.position() - start);
        start = finder.position();
    }
    return parts;
}

// A word of letters only is read as one word: broken, "AutomaticUpdate" would read as two.
bool unbreakable(const QString &word)
{
    return std::all_of(word.begin(), word.end(),
                       [](QChar c) { return c.isLetter() || c.isMark(); });
}

}  // namespace

QFont sansFont(qreal points, bool bold, bool underline)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    // Where the face has no condensed cut (DejaVu Sans has one in fonts-dejavu-extra), Qt
    // squeezes the upright one.
    f.setStretch(QFont::SemiCondensed);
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

QFont fitted(const QFont &font, const QString &text, int width)
{
    const auto wide = [&text](const QFont &f) { return QFontMetricsF(f).horizontalAdvance(text); };
    if (wide(font) <= width || wide(font) <= 0)
        return font;
    const int stretch = font.stretch() > 0 ? font.stretch() : int(QFont::Unstretched);
    QFont f = font;
    qreal points = font.pointSizeF();
    for (;;) {
        f.setStretch(stretch);
        for (int s = std::min(stretch, int(std::floor(stretch * width / wide(f))));; --s) {
            f.setStretch(std::max(s, kNarrowestStretch));
            if (wide(f) <= width || s <= kNarrowestStretch)
                break;
        }
        // A font sized in pixels is only narrowed.
        if (wide(f) <= width || points <= 0 || points - kSmallerStep < kSmallestPoints)
            return f;
        points -= kSmallerStep;
        f.setPointSizeF(points);
    }
}

QStringList wrapped(const QString &text, const QFont &font, qreal width)
{
    const QFontMetricsF metrics(font);
    const auto fits = [&](const QString &s) { return metrics.horizontalAdvance(s) <= width; };
    if (fits(text))
        return {text};
    QStringList lines;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line = word;
        if (fits(word) || unbreakable(word))
            continue;
        line.clear();
        for (const QString &character : graphemes(word)) {
            if (!line.isEmpty() && !fits(line + character)) {
                lines << line;
                line.clear();
            }
            line += character;
        }
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString widestWord(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QString widest;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (metrics.horizontalAdvance(word) > metrics.horizontalAdvance(widest))
            widest = word;
    }
    return widest;
}

qreal narrowest(const QString &text, const QFont &font)
{
    return QFontMetricsF(font).horizontalAdvance(widestWord(text, font));
}

int linesHeight(int count, const QFont &font)
{
    if (count <= 0)
        return 0;
    const QFontMetricsF metrics(font);
    return int(std::ceil(metrics.height() + (count - 1) * metrics.lineSpacing() * kClosestSpacing));
}

QRect drawLines(QPainter &painter, const QRect &rect, Qt::Alignment horizontal,
                const QStringList &lines)
{
    if (lines.isEmpty())
        return QRect();
    const QFontMetricsF metrics(painter.font());
    const qsizetype count = lines.size();
    qreal step = metrics.lineSpacing();
    if (count > 1 && metrics.height() + (count - 1) * step > rect.height()) {
        step = std::max(step * kClosestSpacing, (rect.height() - metrics.height()) / (count - 1));
    }
    const qreal block = metrics.height() + (count - 1) * step;
    const qreal top = rect.top() + (rect.height() - block) / 2;
    QRectF drawn;
    for (qsizetype i = 0; i < count; ++i) {
        const qreal wide = metrics.horizontalAdvance(lines.at(i));
        qreal x = rect.left();
        if (horizontal & Qt::AlignHCenter)
            x += (rect.width() - wide) / 2;
        else if (horizontal & Qt::AlignRight)
            x += rect.width() - wide;
        // Whole-pixel baselines keep hinted text crisp.
        const qreal baseline = std::round(top + metrics.ascent() + i * step);
        painter.drawText(QPointF(x, baseline), lines.at(i));
        drawn |= QRectF(x, baseline - metrics.ascent(), wide, metrics.height());
    }
    return drawn.toAlignedRect();
}

}  // namespace twips
