// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// Where a station lies, as the warnings of its place are decided: its position and the codes of
// its forecast zone and county ("COZ039", "COC031"), empty where the point gave none.
struct AlertPlace {
    double latitude = 0;
    double longitude = 0;
    QString zone;
    QString county;
};

/// The zone and county codes of a point reply (its properties' forecastZone and county, URLs
/// whose last part is the code), into place; false when the reply names neither.
bool readPointCodes(const QByteArray &pointJson, AlertPlace &place);

/// Whether geometry, a GeoJSON Polygon (holes after its outer ring) or MultiPolygon in
/// longitude, latitude order, contains the position. A position on an edge, the outer ring's or
/// a hole's, counts as inside: a warning drawn up to a place's edge is one for that place.
bool geometryContains(const QJsonObject &geometry, double latitude, double longitude);

/// Whether the alert feature is in force at place: by its geometry when it has one, else by its
/// zones and counties (properties.geocode.UGC, the last parts of properties.affectedZones).
bool alertCovers(const QJsonObject &feature, const AlertPlace &place);
