// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "common/htmlreference.h"
#include "common/htmltext.h"
#include "fuzzinput.h"

// The reference is quadratic; above this it would slow the search to a crawl.
constexpr qsizetype MaxReferenceLength = 32 * 1024;

// The first byte picks how the rest is read: an even byte as Latin-1, an odd one as UTF-16.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString text = fuzzText(data + 1, size - 1, (data[0] & 1) == 0);

    const QString converted = HtmlToText(text);
    if (text.size() <= MaxReferenceLength) {
        const std::optional<QString> expected = referenceHtmlToText(text);
        if (expected && *expected != converted)
            std::abort();
    }

    // Only the end may change: the text, less a final LF or CR, then exactly one CR LF.
    const QString ended = EnsureCrLf(text);
    const QLatin1StringView crlf("\r\n");
    const bool completed = text.endsWith(u'\n') || text.endsWith(u'\r');
    const qsizetype kept = text.endsWith(crlf) ? text.size() - 2 : text.size() - completed;
    if (ended.size() != kept + 2 || !ended.endsWith(crlf) ||
        QStringView(ended).first(kept) != QStringView(text).first(kept))
        std::abort();
    return 0;
}
