// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

#include "common/hourlyparser.h"

/// The weather column's word for one METAR report of the Aviation Weather Center's JSON: its
/// present weather (wxString), else its sky by day or by night; "N/A" when neither is known.
/// The Alaska page has room for the long words.
QString metarWeatherWord(const QJsonObject &report, bool day, HourlyLayout layout);

/// The most that any cloud layer of the report's clouds list covers, else its cover, from 0
/// clear to 4 overcast; -1 when neither names a known cover.
int metarCloudOktas(const QJsonObject &report);

/// The most that any sky group of a raw METAR text covers, as metarCloudOktas; -1 when none
/// does. The type ("METAR", "SPECI"), the id and the time in front are no sky groups, nor is
/// anything in the remarks.
int metarRawSkyOktas(const QString &rawOb);

/// The cover of the report's sky: its clouds, else the sky groups of its raw text.
int metarSkyOktas(const QJsonObject &report);
