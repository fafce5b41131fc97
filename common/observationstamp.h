// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// When and by which station the values of an hourly page's line were observed. The gateway puts
// it at the end of the station's line, past every column the hourly parser reads:
// "OBS 2026-12-25T14:05Z KDEN", the time in UTC to the minute, then the METAR station that
// reported (the station's own, or a near one standing in for it). It holds digits, the letters
// of the station id and "OBS", "T", "Z" only, so that the client's search for a city's name
// never finds it.
struct ObservationStamp {
    QDateTime observed;  // UTC; invalid: the line has no stamp
    QString stationId;   // "KDEN"

    bool isValid() const { return observed.isValid() && !stationId.isEmpty(); }
};

/// The first column (counted from 1) at which a stamp may start: the hourly parser reads a
/// station's line no further than column 71, and a blank keeps the stamp apart from what an
/// overlong station name leaves there.
inline constexpr int kObservationStampColumn = 74;

/// stamp as it follows a station's line: "OBS 2026-12-25T14:05Z KDEN"; empty when invalid.
QString observationStampText(const ObservationStamp &stamp);

/// line (a station's line of an hourly page, without its line end) with stamp at its end: from
/// kObservationStampColumn, or after a blank where the line reaches that far; line unchanged when
/// stamp is invalid.
QString withObservationStamp(const QString &line, const ObservationStamp &stamp);

/// The stamp that ends line (a station's line of an hourly page, with or without its line end),
/// or an invalid one when it has none.
ObservationStamp observationStampOf(const QString &line);

/// The stamp on cityName's line of the converted hourly page text, the line that
/// parseHourlyText reads for it (the first match after the "City" heading); invalid when the
/// city is not found or its line has none.
ObservationStamp findObservationStamp(const QString &text, const QString &cityName);
