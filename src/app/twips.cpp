// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/twips.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

// Where a small letter meets a capital: "AutomaticUpdate" breaks before "Update".
QStringList humps(const QString &word)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 1; i < word.size(); ++i) {
        if (word.at(i - 1).isLower() && word.at(i).isUpper()) {
            parts << word.mid(start, i - start);
            start = i;
        }
    }
    parts << word.mid(start);
    return parts;
}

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

// Lays parts one after another with no gap, starting on line, and moves full lines to lines; a
// part too wide for a line of its own breaks into characters.
void fill(QStringList &lines, QString &line, const QStringList &parts,
          const std::function<bool(const QString &)> &fits, bool characters)
{
    for (const QString &part : parts) {
        if (fits(line + part)) {
            line += part;
            continue;
        }
        if (!line.isEmpty())
            lines << line;
        line.clear();
        if (fits(part) || characters)
            line = part;
        else
            fill(lines, line, graphemes(part), fits, true);
    }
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
    const qreal wide = QFontMetricsF(font).horizontalAdvance(text);
    if (wide <= width || wide <= 0)
        return font;
    const int stretch = font.stretch() > 0 ? font.stretch() : int(QFont::Unstretched);
    QFont f = font;
    int s = std::max(kNarrowestStretch, int(std::floor(stretch * width / wide)));
    for (;;) {
        f.setStretch(s);
        if (s <= kNarrowestStretch || QFontMetricsF(f).horizontalAdvance(text) <= width)
            return f;
        --s;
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
        line.clear();
        fill(lines, line, humps(word), fits, false);
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

qreal narrowest(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    qreal widest = 0;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        for (const QString &part : humps(word))
            widest = std::max(widest, metrics.horizontalAdvance(part));
    }
    return widest;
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
