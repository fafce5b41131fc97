// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// When and by which station the values of an hourly page's line were observed. The gateway puts
// it at the end of the station's line, past every column the hourly parser reads:
// "OBS 2026-12-25T14:05Z K_D_E_N", the time in UTC to the minute, then the METAR station that
// reported (the station's own, or a near one standing in for it) with a "_" between its letters.
// The client finds a city by its name anywhere below the heading, and some names are part of an
// id ("ORD" of KORD, "ELY" of KELY): spelt out so, no stamp holds a catalogue name.
struct ObservationStamp {
    QDateTime observed;  // UTC; invalid: the line has no stamp
    QString stationId;   // "KDEN"

    /// A time, and an id of three to five capitals and digits: nothing else is ever written.
    bool isValid() const;
};

/// The first column (counted from 1) at which a stamp may start: the hourly parser reads a
/// station's line no further than column 71, and a blank keeps the stamp apart from what an
/// overlong station name leaves there.
inline constexpr int kObservationStampColumn = 74;

/// stamp as it follows a station's line: "OBS 2026-12-25T14:05Z K_D_E_N"; empty when invalid.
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
