// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QString>

#include "fuzzinput.h"
#include "prefs/intervaltext.h"

namespace {

// The rule in exact integers, for texts short enough that every digit fits in 64 bits: the
// number is digits / 10^decimals, rounded to the nearest whole, a half to the even one, then
// clamped to 16 bits.
std::optional<qint64> reference(const QString &text)
{
    if (text.size() > 18)
        return std::nullopt;
    qsizetype pos = 0;
    while (pos < text.size() && (text[pos] == u' ' || text[pos] == u'\t'))
        ++pos;
    qint64 sign = 1;
    if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+'))
        sign = text[pos++] == u'-' ? -1 : 1;
    auto isDigit = [&](qsizetype at) {
        return at < text.size() && text[at] >= u'0' && text[at] <= u'9';
    };
    qint64 digits = 0;
    qint64 scale = 1;
    bool any = false;
    for (; isDigit(pos); ++pos, any = true)
        digits = digits * 10 + (text[pos].unicode() - '0');
    if (pos < text.size() && text[pos] == u'.') {
        for (++pos; isDigit(pos); ++pos, any = true) {
            digits = digits * 10 + (text[pos].unicode() - '0');
            scale *= 10;
        }
    }
    if (!any)
        return 0;
    qint64 whole = digits / scale;
    const qint64 rest = 2 * (digits % scale);
    if (rest > scale || (rest == scale && whole % 2 != 0))
        ++whole;
    return qBound(qint64(-32768), sign * whole, qint64(32767));
}

}  // namespace

// The first byte picks how the rest is read: an even byte as Latin-1, an odd one as UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = fuzzText(data + 1, size - 1, (data[0] & 1) == 0);
    const qint16 minutes = intervalFromText(text);
    if (const std::optional<qint64> expected = reference(text); expected && *expected != minutes)
        std::abort();
    // What the dialog shows for the value reads back as the same value.
    if (intervalFromText(intervalText(minutes)) != minutes)
        std::abort();
    return 0;
}
