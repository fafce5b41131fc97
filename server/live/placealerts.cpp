// SPDX-License-Identifier: GPL-3.0-or-later
#include "live/placealerts.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QList>

namespace {

struct Vertex {
    double x = 0;  // longitude
    double y = 0;  // latitude
};

// Rounding in the upstream's coordinates (six decimals at most) stays far above this.
constexpr double kEdgeTolerance = 1e-9;

// Entries that are not a pair of numbers are left out rather than failing the ring; if fewer than
// three remain, whereIn places every position outside it.
QList<Vertex> ringOf(const QJsonValue &value)
{
    QList<Vertex> ring;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonArray xy = v.toArray();
        if (xy.size() >= 2 && xy.at(0).isDouble() && xy.at(1).isDouble())
            ring << Vertex{xy.at(0).toDouble(), xy.at(1).toDouble()};
    }
    return ring;
}

bool onSegment(const Vertex &a, const Vertex &b, const Vertex &p)
{
    // The cross product is the edge's length times p's distance from its line, so comparing it
    // with the tolerance times the length bounds the distance itself. Edges shorter than 1 are
    // treated as 1 long.
    const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    if (std::abs(cross) > kEdgeTolerance * std::max(length, 1.0))
        return false;
    // Near the line is not enough: p must also lie between the ends, or the edge's extension would
    // count.
    return p.x >= std::min(a.x, b.x) - kEdgeTolerance &&
           p.x <= std::max(a.x, b.x) + kEdgeTolerance &&
           p.y >= std::min(a.y, b.y) - kEdgeTolerance && p.y <= std::max(a.y, b.y) + kEdgeTolerance;
}

enum class Where { Outside, Edge, Inside };

// Even-odd crossing count; the ring need not repeat its first vertex.
Where whereIn(const QList<Vertex> &ring, const Vertex &p)
{
    if (ring.size() < 3)
        return Where::Outside;
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge comes first. If the
    // ring repeats its first vertex, that edge has no length and crosses nothing.
    for (qsizetype i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Vertex &a = ring.at(i);
        const Vertex &b = ring.at(j);
        if (onSegment(a, b, p))
            return Where::Edge;
        // Counts edges crossed by a ray to the right of p. The unequal comparisons count a vertex
        // at p's height once and rule out a division by zero. In a square from 0 to 4 with p at
        // (1, 2), only the side at x = 4 is crossed: inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside ? Where::Inside : Where::Outside;
}

bool polygonContains(const QJsonArray &rings, const Vertex &p)
{
    if (rings.isEmpty())
        return false;
    const Where outer = whereIn(ringOf(rings.at(0)), p);
    if (outer == Where::Outside)
        return false;
    // Decided before the holes are looked at, so a hole touching the outer ring there cannot take
    // the position out.
    if (outer == Where::Edge)
        return true;
    for (qsizetype i = 1; i < rings.size(); ++i)
        if (whereIn(ringOf(rings.at(i)), p) == Where::Inside)
            return false;
    return true;
}

// Text without a slash comes back whole, and a URL ending in one gives an empty code. Upper case
// makes codes from different sources comparable.
QString lastPart(const QString &url)
{
    return url.section(u'/', -1).trimmed().toUpper();
}

}  // namespace

bool readPointCodes(const QByteArray &pointJson, AlertPlace &place)
{
    // A reply that does not parse gives an empty object, thus two empty codes and false. Both
    // codes in place are overwritten even then.
    const QJsonObject p =
        QJsonDocument::fromJson(pointJson).object().value(u"properties").toObject();
    place.zone = lastPart(p.value(u"forecastZone").toString());
    place.county = lastPart(p.value(u"county").toString());
    return !place.zone.isEmpty() || !place.county.isEmpty();
}

bool geometryContains(const QJsonObject &geometry, double latitude, double longitude)
{
    const Vertex p{longitude, latitude};
    const QString type = geometry.value(u"type").toString();
    const QJsonArray coordinates = geometry.value(u"coordinates").toArray();
    if (type == u"Polygon")
        return polygonContains(coordinates, p);
    if (type == u"MultiPolygon") {
        for (const QJsonValue &polygon : coordinates)
            if (polygonContains(polygon.toArray(), p))
                return true;
    }
    return false;
}

bool alertCovers(const QJsonObject &feature, const AlertPlace &place)
{
    // A shape of another kind says nothing that can be read: the zones decide.
    const QJsonObject geometry = feature.value(u"geometry").toObject();
    const QString type = geometry.value(u"type").toString();
    if (type == u"Polygon" || type == u"MultiPolygon")
        return geometryContains(geometry, place.latitude, place.longitude);
    const QJsonObject p = feature.value(u"properties").toObject();
    QStringList codes;
    for (const QJsonValue &v : p.value(u"geocode").toObject().value(u"UGC").toArray())
        codes << v.toString().trimmed().toUpper();
    for (const QJsonValue &v : p.value(u"affectedZones").toArray())
        codes << lastPart(v.toString());
    // The tests for empty matter: a list entry that is no string becomes an empty code, which
    // would match a place without one.
    return (!place.zone.isEmpty() && codes.contains(place.zone)) ||
           (!place.county.isEmpty() && codes.contains(place.county));
}
