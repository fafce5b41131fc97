// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "common/hourlyparser.h"
#include "common/observationstamp.h"

// The frame that the sample pages and the gateway's pages share: which regions have which
// page, the lines and columns of an hourly page, the HTML around every page.

// A station line of an hourly page: the state it is listed under and its catalogue name.
struct HourlyStation {
    QString stateCode;
    QString name;
};

/// The 44 regions that have an hourly page, in catalogue order.
QStringList hourlyRegions();

/// The 47 regions that have a state forecast page, in catalogue order.
QStringList forecastRegions();

/// Every state code, in catalogue order; each has a warnings page.
QStringList warningRegions();

// The values of one station line as the page writes them. The numbers stand right-aligned in
// their columns; an empty one leaves its column blank.
struct HourlyFields {
    bool available = true;  // false: the line shows the layout's missing-report marker
    QString weather;
    QString temperature;
    QString dewPoint;
    QString humidity;
    QString wind;
    QString pressure;
    // When and by which station the values were observed; put past the columns the client
    // reads when valid (the live pages' lines have one, the samples' do not).
    ObservationStamp stamp{};
};

// One line of an hourly page before the page orders its lines.
struct HourlyRow {
    HourlyStation station;
    HourlyFields fields;
};

/// The line of station in a page of the given layout, without line end. sequence is the number
/// that the Alaska layout shows in its first columns.
QString hourlyLine(const HourlyStation &station, const HourlyFields &fields, HourlyLayout layout,
                   int sequence = 0);

/// rows in the order of the lines of a page of the given layout: catalogue order, except that a
/// station whose name turns up inside another station's line comes before that line, as the
/// client takes the first match after the heading.
QList<HourlyRow> pageOrder(const QList<HourlyRow> &rows, HourlyLayout layout);

/// The states whose stations region's hourly page lists: region first, the others in catalogue
/// order.
QStringList hourlyStates(const QString &region);

/// The states that region's state forecast page covers: region first, the others in catalogue
/// order.
QStringList forecastStates(const QString &region);

/// The stations of region's hourly page in catalogue order, each name once.
QList<HourlyStation> catalogueStations(const QString &region);

/// The whole hourly page of region: the page's state names, then observedAt (the lines that say
/// when and from what the observations are), the column heading, one line per row in an order in
/// which the client finds every station's own line, and the footnote after the missing-report
/// marker.
QByteArray hourlyDocument(const QString &region, const QString &observedAt,
                          const QList<HourlyRow> &rows, const QString &footnote);

/// The name a page gives stateCode: "Massachusetts", "Virginia".
QString stateDisplayName(const QString &stateCode);

/// The state names joined for a heading: "Massachusetts, Connecticut and Rhode Island".
QString joinedStateNames(const QStringList &stateCodes);

/// A page of the report server: title and body in the HTML frame, as Latin-1.
QByteArray htmlDocument(const QString &title, const QString &body);

/// The relative humidity in percent (1 to 100) of air at temperatureC with dew point dewPointC,
/// by the Magnus formula.
int relativeHumidityPercent(double temperatureC, double dewPointC);
