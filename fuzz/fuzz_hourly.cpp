// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QString>

#include "common/hourlyparser.h"
#include "fuzzinput.h"

namespace {

struct Column {
    int first;  // page-line column; the observation line holds it at this index
    int width;
};

// Text1..Text7 of each layout; the Alaska dew point is the fixed "NA" (width 0: not cut).
constexpr Column kStandard[7] = {{1, 14}, {15, 10}, {24, 5}, {29, 5}, {34, 4}, {39, 8}, {47, 8}};
constexpr Column kAlaska[7] = {{5, 16}, {21, 15}, {38, 4}, {0, 0}, {42, 4}, {48, 8}, {58, 8}};
constexpr int kObservationLength = 72;

QString withoutTrailingBlanks(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// Every field is cut from one observation line of at most 72 characters: some length of that
// line must give each field exactly its size.
bool cutFromOneLine(const HourlyResult &r, const Column (&columns)[7], int fieldsCut)
{
    for (int length = 1; length <= kObservationLength; ++length) {
        bool fits = true;
        for (int k = 0; fits && k < fieldsCut; ++k) {
            if (columns[k].width == 0)
                continue;
            const int expected = qBound(0, length - columns[k].first, columns[k].width);
            fits = r.fields[k].size() == expected;
        }
        if (fits)
            return true;
    }
    return false;
}

}  // namespace

// Input: a flags byte (bit 0: the Alaska layout), the name's length (low five bits), the name,
// then the reply, all as Latin-1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool alaska = (data[0] & 1) != 0;
    const size_t nameLength = qMin<size_t>(data[1] & 31, size - 2);
    const QString name = fuzzText(data + 2, nameLength, true);
    const QByteArray reply(reinterpret_cast<const char *>(data + 2 + nameLength),
                           qsizetype(size - 2 - nameLength));

    const HourlyResult r =
        parseHourlyPage(reply, name, alaska ? HourlyLayout::Alaska : HourlyLayout::Standard);
    const Column(&columns)[7] = alaska ? kAlaska : kStandard;

    if (!r.found) {
        if (r.fields[0] != name || r.fields[1] != QLatin1StringView("No Report"))
            std::abort();
        for (int k = 2; k < 7; ++k)
            if (!r.fields[k].isEmpty())
                std::abort();
        return 0;
    }
    const QLatin1StringView missing(alaska ? "Not Available" : "NOT AVBL");
    if (r.fields[1] == missing) {
        for (int k = 2; k < 7; ++k)
            if (!r.fields[k].isEmpty())
                std::abort();
        if (!cutFromOneLine(r, columns, 1))
            std::abort();
    } else {
        if (alaska && r.fields[3] != QLatin1StringView("NA"))
            std::abort();
        if (!cutFromOneLine(r, columns, 7))
            std::abort();
    }
    if (!r.trayTip.startsWith(withoutTrailingBlanks(r.fields[0]) + u'/'))
        std::abort();
    // A field ends at its line's end, so neither a field nor the tip holds a line end.
    for (const QString &field : r.fields)
        if (field.contains(u'\r') || field.contains(u'\n'))
            std::abort();
    if (r.trayTip.contains(u'\r') || r.trayTip.contains(u'\n'))
        std::abort();
    return 0;
}
