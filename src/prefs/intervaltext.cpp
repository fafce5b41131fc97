// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/intervaltext.h"

namespace {

// Converts between the interval's text and its 16-bit minutes. Reading makes one forward pass over
// blanks, sign, whole digits and fraction, then rounds the magnitude, applies the sign and clamps.
// Only ASCII digits count, because the digit's value is taken by subtracting '0'.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

}  // namespace

qint16 intervalFromText(const QString &text)
{
    qsizetype pos = 0;
    const qsizetype size = text.size();
    while (pos < size && (text.at(pos) == QLatin1Char(' ') || text.at(pos) == QLatin1Char('\t')))
        ++pos;
    bool negative = false;
    if (pos < size && (text.at(pos) == QLatin1Char('-') || text.at(pos) == QLatin1Char('+'))) {
        negative = text.at(pos) == QLatin1Char('-');
        ++pos;
    }

    // The magnitude saturates just past the 16-bit range, so any length of digits is safe.
    constexpr qint32 kBeyond = 32769;
    qint32 whole = 0;
    bool anyDigit = false;
    while (pos < size && isDigit(text.at(pos))) {
        anyDigit = true;
        // The cap is applied at every digit, so the product never exceeds 327699 and cannot
        // overflow.
        whole = qMin<qint32>(kBeyond, whole * 10 + (text.at(pos).unicode() - '0'));
        ++pos;
    }

    // Rounding is decided on the fraction's digits themselves, so "2.5" is exactly a half.
    enum class Fraction { None, BelowHalf, Half, AboveHalf } fraction = Fraction::None;
    if (pos < size && text.at(pos) == QLatin1Char('.')) {
        ++pos;
        // A point without a digit after it adds nothing: "7." is 7 and "." alone gives 0.
        if (pos < size && isDigit(text.at(pos))) {
            anyDigit = true;
            const int first = text.at(pos).unicode() - '0';
            ++pos;
            bool restNonZero = false;
            while (pos < size && isDigit(text.at(pos))) {
                restNonZero = restNonZero || text.at(pos) != QLatin1Char('0');
                ++pos;
            }
            if (first > 5 || (first == 5 && restNonZero))
                fraction = Fraction::AboveHalf;
            else if (first == 5)
                fraction = Fraction::Half;
            else if (first > 0 || restNonZero)
                fraction = Fraction::BelowHalf;
        }
    }
    if (!anyDigit)
        return 0;

    // An odd whole marks the half that must go up: "3.5" gives 4, "2.5" stays 2. The sign comes
    // afterwards, so "-3.5" gives -4.
    if (fraction == Fraction::AboveHalf || (fraction == Fraction::Half && whole % 2 != 0))
        whole = qMin<qint32>(kBeyond, whole + 1);
    const qint32 value = negative ? -whole : whole;
    // "40000" saturates at 32769 and ends as 32767; "-40000" ends as -32768.
    return static_cast<qint16>(qBound<qint32>(-32768, value, 32767));
}

QString intervalText(qint16 minutes)
{
    const QString digits = QString::number(minutes);
    return minutes < 0 ? digits : QLatin1Char(' ') + digits;
}
