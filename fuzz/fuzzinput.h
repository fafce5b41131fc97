// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <QString>

// Reads fuzz bytes as a text: one byte a character (Latin-1, as report pages are read) when
// latin1 is set, otherwise pairs of bytes as UTF-16 code units, so characters past 255 and
// stray surrogates come in too.
inline QString fuzzText(const uint8_t *data, size_t size, bool latin1)
{
    if (latin1)
        return QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    return QString(reinterpret_cast<const QChar *>(units.data()), qsizetype(units.size()));
}
