// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "common/htmlreference.h"
#include "common/htmltext.h"
#include "fuzzinput.h"
#include "net/dottedaddress.h"

// Input: the field number as a signed byte, the delimiter's length (0 to 2) in the low bits of
// the next byte, the delimiter, then the text, all as Latin-1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const int n = int8_t(data[0]);
    const size_t delimiterLength = qMin<size_t>(data[1] % 3, size - 2);
    const QString delimiter = fuzzText(data + 2, delimiterLength, true);
    const QString text = fuzzText(data + 2 + delimiterLength, size - 2 - delimiterLength, true);

    if (GetField(text, delimiter, n) != referenceGetField(text, delimiter, n))
        std::abort();

    const bool dotted = IsDottedAddress(text);
    if (dotted != IsDottedAddress(QLatin1StringView("  ") + text + QLatin1StringView(" ")))
        std::abort();
    if (dotted) {
        for (const QChar c : text) {
            if (c != u' ' && c != u'.' && !(c >= u'0' && c <= u'9'))
                std::abort();
        }
    }
    return 0;
}
