// SPDX-License-Identifier: GPL-3.0-or-later
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "live/alertchains.h"
#include "live/alertspage.h"
#include "live/placealerts.h"

namespace {

// Checks the code that decides whether a weather alert, held as a GeoJSON feature, applies to a
// place. Shapes and features are written as literal JSON and parsed by one helper, then handed to
// geometryContains for the point-in-shape test and to alertCovers for the choice between a shape
// and zone or county codes. readPointCodes is tested on its own, as the reader of a place's codes.
// The last test sends a whole reply through compactAlerts and puts what is left of it through the
// same two checks.
QJsonObject json(const QByteArray &text)
{
    // Text that does not parse gives a null document and so an empty object, which reads here like
    // a feature with neither geometry nor zones.
    return QJsonDocument::fromJson(text).object();
}

// A square from 0 to 10 degrees each way, with a hole from 4 to 6.
const QByteArray kSquare =
    R"({"type": "Polygon", "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]]]})";
// The first ring is the outline and the second the hole. Positions put longitude first, while the
// functions under test take latitude first.
const QByteArray kSquareWithHole =
    R"({"type": "Polygon", "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 10], [0, 0]], [[4, 4], [6, 4], [6, 6], [4, 6], [4, 4]]]})";
const QByteArray kTwoSquares =
    R"({"type": "MultiPolygon", "coordinates": [[[[0, 0], [1, 0], [1, 1], [0, 1], [0, 0]]], [[[20, 20], [21, 20], [21, 21], [20, 21], [20, 20]]]]})";
// A slanted side, as the weather service's polygons have them: from (-105, 39) to (-104, 40).
const QByteArray kSlanted =
    R"({"type": "Polygon", "coordinates": [[[-105.0, 39.0], [-104.0, 40.0], [-105.0, 40.0], [-105.0, 39.0]]]})";

}  // namespace

class TestPlaceAlerts : public QObject
{
    Q_OBJECT

private slots:
    void contains_data();
    void contains();
    void covers_data();
    void covers();
    void pointCodes();
    void compactKeepsPlaces();
};

void TestPlaceAlerts::contains_data()
{
    QTest::addColumn<QByteArray>("geometry");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<bool>("inside");

    QTest::newRow("inside") << kSquare << 5.0 << 5.0 << true;
    QTest::newRow("outside") << kSquare << 5.0 << 11.0 << false;
    // Latitude 0 is the line the bottom side lies on, but that side ends at longitude 10, so being
    // in line with an edge must not count as being on it.
    QTest::newRow("outside, level with a side") << kSquare << 0.0 << 12.0 << false;
    QTest::newRow("latitude and longitude not swapped") << kTwoSquares << 20.5 << 0.5 << false;
    QTest::newRow("on a side") << kSquare << 0.0 << 5.0 << true;
    QTest::newRow("on the top side") << kSquare << 10.0 << 5.0 << true;
    QTest::newRow("on a corner") << kSquare << 10.0 << 10.0 << true;
    // This side follows latitude = longitude + 144, so longitude -104.5 gives exactly 39.5.
    QTest::newRow("on a slanted side") << kSlanted << 39.5 << -104.5 << true;
    // At longitude -104.49 the side is at 39.51 and the triangle lies above it, so this point is
    // just outside. A tolerance for edges must be smaller than that gap.
    QTest::newRow("just off a slanted side") << kSlanted << 39.5 << -104.49 << false;
    QTest::newRow("in the hole") << kSquareWithHole << 5.0 << 5.0 << false;
    QTest::newRow("on the hole's edge") << kSquareWithHole << 4.0 << 5.0 << true;
    QTest::newRow("beside the hole") << kSquareWithHole << 2.0 << 5.0 << true;
    QTest::newRow("first of a multipolygon") << kTwoSquares << 0.5 << 0.5 << true;
    QTest::newRow("second of a multipolygon") << kTwoSquares << 20.5 << 20.5 << true;
    QTest::newRow("between the parts") << kTwoSquares << 10.0 << 10.0 << false;
    // Without rings nothing is inside, not even 0, 0, where coordinates filled in with zeros would
    // lie.
    QTest::newRow("no coordinates") << QByteArray(R"({"type": "Polygon"})") << 0.0 << 0.0 << false;
}

// The edge belongs to the polygon, the hole's edge too: a warning drawn up to a station is one
// for it.
void TestPlaceAlerts::contains()
{
    QFETCH(QByteArray, geometry);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(bool, inside);
    QCOMPARE(geometryContains(json(geometry), latitude, longitude), inside);
}

void TestPlaceAlerts::covers_data()
{
    QTest::addColumn<QByteArray>("feature");
    QTest::addColumn<bool>("covered");

    QTest::newRow("polygon over the station")
        << QByteArray(R"({"geometry": )" + kSquare + R"(, "properties": {}})") << true;
    // The polygon is what the warning was drawn for; the zones it lies in are larger.
    QTest::newRow("polygon elsewhere, zone matching")
        << QByteArray(
               R"({"geometry": {"type": "Polygon", "coordinates": [[[20, 20], [21, 20], [21, 21], [20, 20]]]}, "properties": {"geocode": {"UGC": ["COZ039"]}}})")
        << false;
    // A null geometry leaves the decision to the codes, and one match anywhere in the list is
    // enough.
    QTest::newRow("zone only, in UGC")
        << QByteArray(
               R"({"geometry": null, "properties": {"geocode": {"UGC": ["COZ038", "COZ039"]}}})")
        << true;
    // The geometry key is missing here rather than null, and the code has to be taken from the end
    // of a URL.
    QTest::newRow("zone only, in affectedZones")
        << QByteArray(
               R"({"properties": {"affectedZones": ["https://api.weather.test/zones/forecast/COZ039"]}})")
        << true;
    QTest::newRow("county only, in UGC")
        << QByteArray(R"({"geometry": null, "properties": {"geocode": {"UGC": ["COC031"]}}})")
        << true;
    QTest::newRow("county only, in affectedZones")
        << QByteArray(
               R"({"properties": {"affectedZones": ["https://api.weather.test/zones/county/COC031"]}})")
        << true;
    QTest::newRow("other zones and counties")
        << QByteArray(
               R"({"geometry": null, "properties": {"geocode": {"UGC": ["COZ040", "COC005"]}, "affectedZones": ["https://api.weather.test/zones/forecast/COZ041"]}})")
        << false;
    QTest::newRow("neither geometry nor zones")
        << QByteArray(R"({"geometry": null, "properties": {"event": "Winter Storm Warning"}})")
        << false;
    // Only a shape that can be tested overrules the zones. This kind cannot be, so the matching
    // zone decides, unlike in the row with the polygon elsewhere.
    QTest::newRow("a shape of another kind, zone matching")
        << QByteArray(
               R"({"geometry": {"type": "GeometryCollection", "geometries": []}, "properties": {"geocode": {"UGC": ["COZ039"]}}})")
        << true;
}

void TestPlaceAlerts::covers()
{
    QFETCH(QByteArray, feature);
    QFETCH(bool, covered);
    // The point 5, 5 lies inside kSquare, and the two codes are the ones the matching rows name,
    // so the table depends on these values.
    const AlertPlace place{5, 5, QStringLiteral("COZ039"), QStringLiteral("COC031")};
    QCOMPARE(alertCovers(json(feature), place), covered);
}

void TestPlaceAlerts::pointCodes()
{
    AlertPlace place;
    QVERIFY(readPointCodes(
        R"({"properties": { "forecastZone": "https://api.weather.test/zones/forecast/COZ039", "county": "https://api.weather.test/zones/county/COC031"}})",
        place));
    QCOMPARE(place.zone, QStringLiteral("COZ039"));
    QCOMPARE(place.county, QStringLiteral("COC031"));
    AlertPlace none;
    // Valid JSON without the codes fails just as text that is not JSON does.
    QVERIFY(!readPointCodes(R"({"properties": {"forecast": "x"}})", none));
    QVERIFY(!readPointCodes("not json", none));
}

// What the cache keeps of a reply still says where each alert is; a copy kept in the form that
// said nothing of it is known as such, so that it is fetched again rather than read as
// nothing in force anywhere.
void TestPlaceAlerts::compactKeepsPlaces()
{
    const QByteArray raw =
        R"({"type": "FeatureCollection", "features": [{"type": "Feature", "id": "a", "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [10, 0], [10, 10], [0, 0]]]}, "properties": {"status": "Actual", "messageType": "Alert", "event": "Winter Storm Warning", "geocode": {"UGC": ["COZ039"], "SAME": ["008031"]}, "affectedZones": ["https://api.weather.test/zones/forecast/COZ039"]}}]})";
    const QByteArray compact = compactAlerts(raw);
    QVERIFY(alertsKeepPlaces(raw));
    QVERIFY(alertsKeepPlaces(compact));
    // The feature carries no times, so it counts as in force whatever the clock says when the test
    // runs.
    const QList<QJsonObject> kept = *alertFeaturesInForce(compact, QDateTime::currentDateTimeUtc());
    QCOMPARE(kept.size(), 1);
    // The triangle lies below the diagonal, so latitude 1, longitude 5 is inside while latitude 5,
    // longitude 1 is not. Swapped coordinates would fail here.
    QVERIFY(geometryContains(kept.first().value(u"geometry").toObject(), 1, 5));
    const AlertPlace zoneOnly{50, 50, QStringLiteral("COZ039"), {}};
    QJsonObject withoutShape = kept.first();
    // With its shape the alert would not cover 50, 50, so the shape has to go before the zones can
    // decide.
    withoutShape.remove(u"geometry");
    QVERIFY(alertCovers(withoutShape, zoneOnly));
    QVERIFY(!alertsKeepPlaces(R"({"features": []})"));
}

QTEST_GUILESS_MAIN(TestPlaceAlerts)
#include "tst_placealerts.moc"
