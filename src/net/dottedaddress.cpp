// SPDX-License-Identifier: GPL-3.0-or-later
#include "net/dottedaddress.h"

#include <charconv>
#include <string>
#include <string_view>

#include <QStringView>

namespace {

// The longest shortest-form decimal of a number from 0 to 255 (a tiny subnormal written out in
// full) is 326 characters; anything longer cannot match its own rewriting.
constexpr qsizetype MaxPartLength = 400;

// A part is valid when reading it as a decimal number and writing that number back in its
// shortest decimal form gives the part again, and the number lies between 0 and 255. Only
// digits and a point can appear in such a form, which keeps signs, exponents, "inf" and "nan"
// out before parsing.
bool isValidPart(QStringView part)
{
    if (part.isEmpty() || part.size() > MaxPartLength)
        return false;
    std::string bytes;
    bytes.reserve(part.size());
    for (const QChar c : part) {
        if (!((c >= u'0' && c <= u'9') || c == u'.'))
            return false;
        bytes.push_back(char(c.unicode()));
    }
    double value = 0;
    const char *end = bytes.data() + bytes.size();
    const auto [parsed, error] = std::from_chars(bytes.data(), end, value);
    if (error != std::errc() || parsed != end)
        return false;
    if (!(value >= 0 && value <= 255))
        return false;
    char written[512];
    const auto [writtenEnd, writeError] =
        std::to_chars(written, written + sizeof written, value, std::chars_format::fixed);
    if (writeError != std::errc())
        return false;
    return std::string_view(written, writtenEnd - written) == bytes;
}

QStringView withoutBlanks(QStringView text)
{
    while (!text.isEmpty() && text.front() == u' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == u' ')
        text.chop(1);
    return text;
}

}  // namespace

bool IsDottedAddress(const QString &text)
{
    QStringView rest = withoutBlanks(text);
    for (int i = 0; i < 3; ++i) {
        const qsizetype dot = rest.indexOf(u'.');
        if (dot < 0 || !isValidPart(rest.first(dot)))
            return false;
        rest = rest.sliced(dot + 1);
    }
    // The last part is read whole, further dots included, so "4.5" counts as the number 4.5.
    return isValidPart(rest);
}
