// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

enum class HourlyLayout { Standard, Alaska };

/// The layout of a state's hourly page: Alaska for "AK", standard for the others.
HourlyLayout hourlyLayoutFor(const QString &stateCode);

// What one parse gives a display row: the texts of Text1..Text7 and, when found, the tray tip.
struct HourlyResult {
    bool found = false;
    QString fields[7];
    QString trayTip;  // meaningful only when found
};

/// Finds cityName after the "City" heading of an already converted hourly page and cuts its
/// fixed-width line into the seven row fields; not found gives the name and "No Report".
HourlyResult parseHourlyText(const QString &text, const QString &cityName, HourlyLayout layout);

/// Reads reply as Latin-1, converts it with HtmlToText(EnsureCrLf(...)) and parses it as
/// parseHourlyText does.
HourlyResult parseHourlyPage(const QByteArray &reply, const QString &cityName, HourlyLayout layout);
