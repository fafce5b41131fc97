// SPDX-License-Identifier: GPL-3.0-or-later
#include "samples/productimages.h"

#include <cmath>
#include <iterator>
#include <numbers>

#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include "common/imageproducts.h"
#include "common/statecatalogue.h"
#include "pages/gifencoder.h"
#include "pages/stateclock.h"
#include "samples/stationweather.h"

namespace {

// Draws weather pictures (satellite, radar, surface and upper-air maps) whose patterns come from a
// seeded generator, and encodes them as GIF. A path is matched with its entry in imageProducts()
// and with the plan at the same position, which fixes size, map area and kind. renderProductImage
// seeds one generator from path and hour, paints background, outline and weather through one map
// projection, and lays grid and title bar on top. productImageGif then encodes the result with a
// fixed palette, so a colour added to the drawing code may need an entry there too.
enum class Kind { Visible, Infrared, WaterVapor, Radar, Surface, UpperAir };

// The recipe for one picture. It carries no path or name: its position in kPlans alone ties it to
// a product.
struct ProductPlan {
    QSize size;
    Kind kind;
    // The rectangle is x, y, width, height, so {-110, 15, 50, 40} spans longitudes -110 to -60 and
    // latitudes 15 to 55, and its top() is the southern edge.
    QRectF area;  // longitude west..east as x, latitude south..north as y
    int level;    // millibars for the upper-air maps
};

// In the order of imageProducts(). Sizes run from well below the viewer's viewport to well
// beyond it, and include pictures that are only wider or only taller than it, so both scroll
// bars get exercised.
const ProductPlan kPlans[] = {
    {{1600, 1200}, Kind::Visible, {-110, 15, 50, 40}, 0},
    {{1200, 900}, Kind::Infrared, {-110, 15, 50, 40}, 0},
    {{800, 600}, Kind::WaterVapor, {-110, 15, 50, 40}, 0},
    {{1600, 1200}, Kind::Visible, {-150, 15, 55, 40}, 0},
    {{1024, 768}, Kind::Infrared, {-150, 15, 55, 40}, 0},
    {{640, 480}, Kind::WaterVapor, {-150, 15, 55, 40}, 0},
    {{1200, 800}, Kind::Radar, {-126, 23, 60, 28}, 0},
    {{1400, 1000}, Kind::Surface, {-126, 23, 60, 28}, 0},
    {{480, 360}, Kind::Surface, {-80.5, 39.5, 14, 8.5}, 0},
    {{560, 420}, Kind::Surface, {-83, 35, 11, 8}, 0},
    {{640, 480}, Kind::Surface, {-92, 24, 17, 13}, 0},
    {{900, 400}, Kind::Surface, {-98, 36, 18, 13.5}, 0},
    {{500, 800}, Kind::Surface, {-107, 25, 17, 15}, 0},
    {{400, 300}, Kind::Surface, {-125, 41, 21, 8.5}, 0},
    {{320, 240}, Kind::Surface, {-124, 31, 21, 11}, 0},
    {{1000, 750}, Kind::UpperAir, {-126, 23, 60, 28}, 850},
    {{1100, 850}, Kind::UpperAir, {-126, 23, 60, 28}, 700},
    {{1280, 960}, Kind::UpperAir, {-126, 23, 60, 28}, 500},
    {{1400, 1050}, Kind::UpperAir, {-126, 23, 60, 28}, 300},
    {{1600, 1200}, Kind::UpperAir, {-126, 23, 60, 28}, 200},
};

// The product that path names and its plan, each null when there is none.
struct Product {
    const ImageProduct *product = nullptr;
    // Also null for a product beyond the end of kPlans; such a product has no size and no picture.
    const ProductPlan *plan = nullptr;
};

QString pathOf(const ImageProduct &product)
{
    // Expects nothing after the path: an HTTP version at the end of the request line would stay in
    // the result and no path would match.
    return product.requestLine.mid(4);  // after "GET "
}

// Pairs the two lists by index, so inserting or reordering products needs the same change in
// kPlans. The product pointer leads into the list from imageProducts(), which has to outlive the
// result.
Product productOf(const QString &path)
{
    const QList<ImageProduct> &products = imageProducts();
    for (qsizetype i = 0; i < products.size(); ++i)
        if (pathOf(products.at(i)) == path)
            return {&products.at(i), i < qsizetype(std::size(kPlans)) ? &kPlans[i] : nullptr};
    return {};
}

// The lower 48 states, coarsely, as longitude and latitude.
const QPointF kOutline[] = {
    {-124.7, 48.4}, {-122.8, 49.0}, {-95.2, 49.0},  {-94.8, 49.4},  {-89.6, 48.0},  {-84.8, 46.5},
    {-83.5, 46.1},  {-82.5, 43.0},  {-79.0, 43.3},  {-76.8, 43.6},  {-74.9, 45.0},  {-71.5, 45.0},
    {-70.0, 46.7},  {-69.2, 47.4},  {-67.8, 47.1},  {-67.0, 44.9},  {-70.2, 43.7},  {-70.6, 42.6},
    {-70.0, 41.7},  {-71.9, 41.3},  {-73.9, 40.6},  {-74.0, 39.7},  {-75.5, 38.7},  {-75.9, 37.0},
    {-75.5, 35.2},  {-77.9, 33.9},  {-79.2, 33.2},  {-81.0, 31.9},  {-81.4, 30.2},  {-80.1, 26.9},
    {-80.4, 25.2},  {-81.1, 25.1},  {-82.7, 27.7},  {-82.8, 29.1},  {-84.0, 30.1},  {-85.4, 29.7},
    {-87.6, 30.3},  {-89.6, 30.2},  {-89.4, 29.0},  {-90.9, 29.1},  {-93.8, 29.7},  {-94.8, 29.3},
    {-97.4, 27.0},  {-97.2, 25.9},  {-99.1, 26.4},  {-101.4, 29.8}, {-103.1, 29.0}, {-104.5, 29.6},
    {-106.5, 31.8}, {-108.2, 31.8}, {-108.2, 31.3}, {-111.1, 31.3}, {-114.8, 32.5}, {-117.1, 32.5},
    {-118.4, 33.8}, {-120.6, 34.6}, {-121.9, 36.6}, {-122.5, 37.8}, {-123.8, 39.8}, {-124.2, 41.9},
    {-124.0, 46.2},
};

// Few colours, so the picture maps onto the GIF palette without dithering.
QList<QRgb> paletteColours()
{
    // The list comes to 52 entries; a GIF colour table holds at most 256.
    QList<QRgb> p;
    // A grey ramp in integer steps: entry 15 is 123 and entry 24 is 197, both shades that the
    // cloud layers use.
    for (int i = 0; i < 32; ++i)
        p << qRgb(i * 255 / 31, i * 255 / 31, i * 255 / 31);
    p << qRgb(20, 40, 90) << qRgb(30, 60, 120) << qRgb(60, 90, 150)      // sea
      << qRgb(70, 100, 60) << qRgb(110, 130, 80) << qRgb(150, 140, 100)  // land
      << qRgb(0, 150, 0) << qRgb(0, 210, 0) << qRgb(255, 255, 0) << qRgb(255, 160, 0)
      << qRgb(255, 0, 0) << qRgb(200, 0, 200)                           // radar and IR
      << qRgb(0, 0, 200) << qRgb(0, 120, 255) << qRgb(0, 200, 255)      // fronts, cold tops
      << qRgb(90, 60, 30) << qRgb(140, 100, 60) << qRgb(240, 240, 220)  // water vapour, paper
      << qRgb(200, 0, 0) << qRgb(250, 250, 250);
    return p;
}

// A small deterministic generator: the same product and hour always give the same picture.
class Dice
{
public:
    explicit Dice(quint64 seed) : m_state(seed) {}
    double next()
    {
        // One SplitMix64 step. The state moves on by a constant and the mixing works on a copy;
        // unsigned overflow simply wraps, so the sequence depends on the seed alone.
        quint64 z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd,
        // giving a value from 0 up to but not including 1.
        return double((z ^ (z >> 31)) >> 11) / double(1ULL << 53);
    }
    // Each call uses up one number, so adding or removing a call while drawing changes everything
    // random that is drawn after it.
    double between(double a, double b) { return a + (b - a) * next(); }

private:
    quint64 m_state;
};

// Hashes path and hour byte by byte, so two products differ within the same hour and one product
// changes from hour to hour. The caller passes the hour already rounded down; minutes left in
// would change the picture within the hour.
quint64 seedOf(const QString &path, const QDateTime &hour)
{
    quint64 h = 1469598103934665603ULL;
    for (const char c : (path + hour.toString(Qt::ISODate)).toUtf8()) {
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Maps longitude and latitude into the picture, keeping the picture's aspect by widening the
// area as needed (a plain cylindrical projection squeezed by the cosine of the mid latitude).
class MapFrame
{
public:
    MapFrame(QRectF area, QRectF target) : m_target(target)
    {
        // A degree of longitude is shorter than one of latitude away from the equator. At the
        // middle latitude 37, as in the national maps, the factor is about 0.80.
        const double squeeze = std::cos((area.center().y()) * std::numbers::pi / 180.0);
        double w = area.width() * squeeze;
        double h = area.height();
        const double aspect = target.width() / target.height();
        // Only the side that is too short grows, so the whole area stays visible. The radar map is
        // 60 by 28 degrees, about 47.9 by 28 after squeezing; its 1200 by 767 target has aspect
        // 1.56, so the height grows to about 30.6 degrees.
        if (w / h < aspect)
            w = h * aspect;
        else
            h = w / aspect;
        // Width and height now have the target's proportions, so one scale serves both axes: 1200
        // / 47.9 is about 25 pixels per degree in the radar map.
        m_scale = target.width() / w;
        m_squeeze = squeeze;
        m_centre = area.center();
    }
    QPointF map(QPointF lonLat) const
    {
        // The area's centre lands on the target's centre. The latitude term is subtracted because
        // latitude grows northwards while y grows downwards.
        return {m_target.center().x() + (lonLat.x() - m_centre.x()) * m_squeeze * m_scale,
                m_target.center().y() - (lonLat.y() - m_centre.y()) * m_scale};
    }
    // Pixels per degree of latitude; a degree of longitude covers this times m_squeeze.
    double pixelsPerDegree() const { return m_scale; }

private:
    QRectF m_target;
    QPointF m_centre;
    double m_scale = 1;
    double m_squeeze = 1;
};

QFont textFont(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Small pictures ask for less: 12-pixel title text gives 8 for the labels, which is raised to
    // 9 here.
    f.setPixelSize(std::max(pixels, 9));
    f.setBold(bold);
    // Smoothed letter edges would bring in blended colours that the palette does not hold.
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

QPolygonF outlinePolygon(const MapFrame &frame)
{
    QPolygonF poly;
    for (const QPointF &pt : kOutline)
        poly << frame.map(pt);
    return poly;
}

QPainterPath outlinePath(const MapFrame &frame)
{
    QPainterPath path;
    path.addPolygon(outlinePolygon(frame));
    // addPolygon leaves the path open between its last and first point; the outline has to be
    // closed to serve as a clip region.
    path.closeSubpath();
    return path;
}

void drawOutline(QPainter &p, const MapFrame &frame, const QColor &land, const QColor &border)
{
    p.setPen(QPen(border, 1));
    // An invalid colour means no fill, so only the border is drawn and what lies underneath stays
    // visible.
    p.setBrush(land.isValid() ? QBrush(land) : QBrush(Qt::NoBrush));
    p.drawPolygon(outlinePolygon(frame));
}

void drawGraticule(QPainter &p, const MapFrame &frame, const QRectF &pictureArea, QColor colour)
{
    p.setPen(QPen(colour, 1, Qt::DotLine));
    for (int lon = -180; lon <= -40; lon += 10) {
        // In this projection x does not depend on latitude, so both points share one x and the
        // line is vertical; the latitudes 0 and 70 have no effect on it.
        const QPointF a = frame.map({double(lon), 0}), b = frame.map({double(lon), 70});
        p.drawLine(QPointF(a.x(), pictureArea.top()), QPointF(b.x(), pictureArea.bottom()));
    }
    for (int lat = 10; lat <= 70; lat += 10) {
        const double y = frame.map({-100, double(lat)}).y();
        p.drawLine(QPointF(pictureArea.left(), y), QPointF(pictureArea.right(), y));
    }
}

void drawBlobs(QPainter &p, Dice &dice, const QRectF &area, int count, double scale,
               const QList<QColor> &shades)
{
    p.setPen(Qt::NoPen);
    for (int i = 0; i < count; ++i) {
        const QPointF c(dice.between(area.left(), area.right()),
                        dice.between(area.top(), area.bottom()));
        const double r = dice.between(0.3, 1.0) * scale;
        // A cloud mass of nested ellipses: the brighter (or colder) core inside.
        for (qsizetype s = 0; s < shades.size(); ++s) {
            // With three shades the factors are 1, 2/3 and 1/3. The largest ellipse has to come
            // first, or it would cover the smaller ones.
            const double k = 1.0 - double(s) / double(shades.size());
            p.setBrush(shades.at(s));
            // The width is drawn anew for each layer, so a core can stick out sideways: 2/3 times
            // 1.8 is 1.2, against 1.0 for a narrow outer layer.
            p.drawEllipse(c, r * k * dice.between(1.0, 1.8), r * k);
        }
    }
}

void drawSurface(QPainter &p, Dice &dice, const QRectF &area, int fontPixels)
{
    struct Centre {
        QPointF at;
        bool high;
        int value;
    };
    QList<Centre> centres;
    for (int i = 0; i < 3; ++i) {
        // The middle one of the three is the low; the front below relies on finding it at index 1.
        const bool high = i != 1;
        centres.append(
            {QPointF(dice.between(area.left(), area.right()),
                     dice.between(area.top(), area.bottom())),
             high, high ? 1020 + 4 * int(dice.between(0, 4)) : 996 + 4 * int(dice.between(0, 3))});
    }
    // Sizes follow the shorter side: the fourth ring reaches four tenths of it above and below its
    // centre.
    const double step = std::min(area.width(), area.height()) / 10.0;
    p.setBrush(Qt::NoBrush);
    p.setFont(textFont(fontPixels * 2 / 3));
    for (const Centre &c : centres) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        for (int ring = 1; ring <= 4; ++ring) {
            const QRectF r(c.at.x() - ring * step * 1.4, c.at.y() - ring * step, ring * step * 2.8,
                           ring * step * 2);
            p.drawEllipse(r);
            // Pressure falls outwards from a high and rises from a low: a high of 1024 gets rings
            // of 1020, 1016, 1012 and 1008, a low of 1000 gets 1004 to 1016.
            const int mb = c.value + (c.high ? -4 : 4) * ring;
            p.drawText(r.topLeft() + QPointF(r.width() / 2 - fontPixels, -2), QString::number(mb));
        }
        p.setPen(c.high ? QColor(0, 0, 200) : QColor(200, 0, 0));
        p.setFont(textFont(fontPixels * 2, true));
        p.drawText(QRectF(c.at - QPointF(fontPixels * 2, fontPixels * 2),
                          QSizeF(fontPixels * 4, fontPixels * 4)),
                   Qt::AlignCenter, c.high ? QStringLiteral("H") : QStringLiteral("L"));
        // Back to the small font, or the next centre's ring labels would come out in the size of
        // the big letters.
        p.setFont(textFont(fontPixels * 2 / 3));
    }
    // A cold front trailing from the low, with its triangles.
    const Centre &low = centres.at(1);
    QPolygonF front;
    // Seven points from the low towards the lower left; the sine term, with i in radians, bends
    // the line a little.
    for (int i = 0; i <= 6; ++i)
        front << low.at + QPointF(-i * step * 0.6, i * step * 0.9 + std::sin(i) * step * 0.2);
    p.setPen(QPen(QColor(0, 0, 200), 3));
    p.drawPolyline(front);
    p.setBrush(QColor(0, 0, 200));
    p.setPen(Qt::NoPen);
    for (qsizetype i = 0; i + 1 < front.size(); ++i) {
        const QPointF a = front.at(i), b = front.at(i + 1), m = (a + b) / 2;
        // A quarter of the segment, so the base from m - d to m + d covers its middle half.
        // Turning d by a right angle puts the tip ahead of the front: a segment of (-24, 36) has d
        // (-6, 9) and its tip lies (13.5, 9) from the middle, to the lower right.
        const QPointF d = (b - a) / 4;
        p.drawPolygon(QPolygonF{m - d, m + d, m + QPointF(d.y(), -d.x()) * 1.5});
    }
}

// One plot per state, near its middle: the temperature (red) and dew point (green) that the
// state's first catalogue station reports on the hourly page this hour.
void drawStationPlots(QPainter &p, const MapFrame &frame, const QRectF &area, const QDateTime &hour,
                      int fontPixels)
{
    struct Plot {
        const char *code;
        QPointF at;
    };
    static const Plot plots[] = {
        {"AL", {-86.8, 32.8}},  {"AZ", {-111.7, 34.3}}, {"AR", {-92.4, 34.9}},
        {"CA", {-119.5, 37.2}}, {"CO", {-105.5, 39.0}}, {"CT", {-72.7, 41.6}},
        {"DE", {-75.5, 39.0}},  {"FL", {-81.7, 28.6}},  {"GA", {-83.4, 32.7}},
        {"ID", {-114.6, 44.4}}, {"IL", {-89.2, 40.0}},  {"IN", {-86.3, 39.9}},
        {"IA", {-93.5, 42.1}},  {"KS", {-98.4, 38.5}},  {"KY", {-85.3, 37.5}},
        {"LA", {-92.0, 31.0}},  {"ME", {-69.2, 45.4}},  {"MD", {-76.8, 39.0}},
        {"MA", {-71.8, 42.3}},  {"MI", {-84.7, 43.6}},  {"MN", {-94.3, 46.3}},
        {"MS", {-89.7, 32.7}},  {"MO", {-92.5, 38.4}},  {"MT", {-109.6, 47.0}},
        {"NE", {-99.8, 41.5}},  {"NV", {-116.6, 39.3}}, {"NH", {-71.6, 43.7}},
        {"NJ", {-74.7, 40.2}},  {"NM", {-106.1, 34.4}}, {"NY", {-75.5, 42.9}},
        {"NC", {-79.4, 35.5}},  {"ND", {-100.5, 47.5}}, {"OH", {-82.8, 40.3}},
        {"OK", {-97.5, 35.6}},  {"OR", {-120.5, 43.9}}, {"PA", {-77.8, 40.9}},
        {"RI", {-71.5, 41.7}},  {"SC", {-80.9, 33.9}},  {"SD", {-100.2, 44.4}},
        {"TN", {-86.3, 35.9}},  {"TX", {-99.3, 31.5}},  {"UT", {-111.7, 39.3}},
        {"VT", {-72.7, 44.0}},  {"VA", {-78.8, 37.5}},  {"WA", {-120.4, 47.4}},
        {"WV", {-80.6, 38.6}},  {"WI", {-89.8, 44.6}},  {"WY", {-107.5, 43.0}},
    };
    p.setFont(textFont(fontPixels * 2 / 3));
    // Must follow setFont, as the widths below have to belong to the font that draws the numbers.
    const QFontMetrics metrics(p.font());
    for (const Plot &plot : plots) {
        const QPointF at = frame.map(plot.at);
        // The regional maps show only part of the country; testing the mapped point also takes in
        // states that came into view when the frame widened the area.
        if (!area.contains(at))
            continue;
        const StateEntry *state = findStateByCode(QString::fromLatin1(plot.code));
        if (!state || state->cities.isEmpty())
            continue;
        const StationObservation obs = observeStation(state->code, state->cities.first(), hour);
        p.setPen(QColor(0, 0, 0));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(at, 3, 3);
        // A station without a report keeps its circle but gets no numbers.
        if (!obs.available)
            continue;
        const QString t = QString::number(obs.temperature);
        const QString d = QString::number(obs.dewPoint);
        p.setPen(QColor(200, 0, 0));
        // Starting left by the text's own width makes the number end 4 pixels before the station,
        // whether it has one digit or three. The dew point below does the same, one line lower.
        p.drawText(at + QPointF(-4 - metrics.horizontalAdvance(t), -2), t);
        p.setPen(QColor(0, 150, 0));
        p.drawText(at + QPointF(-4 - metrics.horizontalAdvance(d), metrics.ascent()), d);
    }
}

void drawUpperAir(QPainter &p, Dice &dice, const QRectF &area, int level, int fontPixels)
{
    struct Level {
        int millibars;
        int first;  // decametres of the southernmost contour
        int step;
    };
    static constexpr Level levels[] = {
        {850, 159, 3}, {700, 315, 3}, {500, 582, -6}, {300, 960, -12}, {200, 1236, -12}};
    // A level that the table does not list is drawn with the 850 values.
    Level lv = levels[0];
    for (const Level &l : levels)
        if (l.millibars == level)
            lv = l;
    const int lines = 9;
    const double spacing = area.height() / (lines + 1);
    const double phase = dice.between(0, 2 * std::numbers::pi);
    // Less than one spacing, so the top and bottom contours stay inside the picture. All contours
    // share phase, amplitude and wavelength, which keeps them from crossing.
    const double amplitude = dice.between(0.3, 0.9) * spacing;
    const double wave = area.width() / dice.between(1.2, 2.5);
    p.setFont(textFont(fontPixels * 2 / 3));
    for (int k = 0; k < lines; ++k) {
        QPolygonF contour;
        for (double x = area.left(); x <= area.right() + 1; x += 8)
            contour << QPointF(x,
                               area.bottom() - (k + 1) * spacing +
                                   amplitude * std::sin(2 * std::numbers::pi * x / wave + phase));
        p.setPen(QPen(QColor(0, 0, 0), 2));
        p.drawPolyline(contour);
        // Comes to first plus k times step, counted from the bottom contour: at 500 millibars the
        // labels run from 582 to 534, at 850 from 159 to 183.
        const int height = std::abs(lv.first + (lv.step < 0 ? -1 : 1) * k * std::abs(lv.step));
        p.drawText(contour.first() + QPointF(4, -4), QString::number(height));
        // Dashed isotherms between the contours.
        p.setPen(QPen(QColor(200, 0, 0), 1, Qt::DashLine));
        p.drawPolyline(contour.translated(0, spacing / 2));
    }
}

}  // namespace

QSize productImageSize(const QString &path)
{
    const Product product = productOf(path);
    // The default QSize is invalid, which tells an unknown path from a real size.
    return product.plan ? product.plan->size : QSize();
}

QImage renderProductImage(const QString &path, const QDateTime &when)
{
    const Product product = productOf(path);
    if (!product.plan)
        return {};
    const ProductPlan *plan = product.plan;
    const QString &title = product.product->title;
    const QDateTime hour = startOfHour(when);
    Dice dice(seedOf(path, hour));

    // The pixels start out uninitialised, so each kind below has to fill the whole picture before
    // it draws.
    QImage img(plan->size, QImage::Format_RGB32);
    // A height of 1200 gives lines of 50 pixels and text of 33. A height of 240 would give 10, so
    // the floor applies: 18, with text of 12.
    const int line = std::max(18, plan->size.height() / 24);
    const int fontPixels = line * 2 / 3;
    // A narrow picture puts the time under the title instead of beside it.
    const bool twoLines = plan->size.width() < 600;
    // For the 320 by 240 map the bar is 36 pixels high, which leaves 204 for the picture.
    const int bar = twoLines ? 2 * line : line;
    const QRectF picture(0, bar, plan->size.width(), plan->size.height() - bar);
    const MapFrame frame(plan->area, picture);
    const double degree = frame.pixelsPerDegree();

    // No antialiasing hint is set, so shapes keep hard edges in the plain colours of pen and
    // brush.
    QPainter p(&img);
    switch (plan->kind) {
        case Kind::Visible:
            img.fill(QColor(20, 40, 90));
            drawOutline(p, frame, QColor(70, 100, 60), QColor(150, 150, 150));
            drawBlobs(p, dice, picture, 26, degree * 5,
                      {QColor(140, 140, 140), QColor(197, 197, 197), QColor(247, 247, 247)});
            break;
        case Kind::Infrared:
            img.fill(QColor(24, 24, 24));
            drawOutline(p, frame, QColor(65, 65, 65), QColor(255, 255, 0));
            drawBlobs(p, dice, picture, 22, degree * 5,
                      {QColor(123, 123, 123), QColor(189, 189, 189), QColor(0, 200, 255),
                       QColor(0, 210, 0), QColor(255, 0, 0)});
            break;
        case Kind::WaterVapor:
            img.fill(QColor(90, 60, 30));
            drawBlobs(p, dice, picture, 30, degree * 6,
                      {QColor(140, 100, 60), QColor(156, 156, 156), QColor(230, 230, 230),
                       QColor(0, 120, 255)});
            // Drawn after the clouds here, unlike the other satellite kinds, and without a fill,
            // so the borders stay readable on top.
            drawOutline(p, frame, QColor(), QColor(255, 255, 0));
            break;
        case Kind::Radar:
            img.fill(QColor(0, 0, 0));
            drawOutline(p, frame, QColor(41, 41, 41), QColor(156, 156, 156));
            // The radars see over land only.
            p.setClipPath(outlinePath(frame));
            drawBlobs(p, dice, picture, 30, degree * 2.5,
                      {QColor(0, 150, 0), QColor(0, 210, 0), QColor(255, 255, 0),
                       QColor(255, 160, 0), QColor(255, 0, 0)});
            // Without this the grid and the title bar would be cut to the land shape too.
            p.setClipping(false);
            break;
        case Kind::Surface:
            img.fill(QColor(240, 240, 220));
            drawOutline(p, frame, QColor(250, 250, 250), QColor(0, 0, 0));
            drawSurface(p, dice, picture, fontPixels);
            // Comes after the isobars so that the station numbers lie on top. It takes nothing
            // from dice; its values come from the observations for the hour.
            drawStationPlots(p, frame, picture, hour, fontPixels);
            break;
        case Kind::UpperAir:
            img.fill(QColor(250, 250, 250));
            drawOutline(p, frame, QColor(), QColor(0, 0, 200));
            drawUpperAir(p, dice, picture, plan->level, fontPixels);
            break;
    }
    drawGraticule(p, frame, picture, QColor(132, 132, 132));

    // Painted after the map on purpose: clouds, rings and grid lines can reach above the picture
    // area, and the bar covers them.
    p.fillRect(QRect(0, 0, plan->size.width(), bar), QColor(0, 0, 0));
    p.setPen(QColor(255, 255, 255));
    p.setFont(textFont(fontPixels, true));
    // Gives for example "15:00 UTC TUE 16 JAN 2024"; the C locale keeps the names English.
    const QString stamp =
        QLocale::c().toString(hour, QStringLiteral("HH:mm 'UTC' ddd d MMM yyyy")).toUpper();
    const QRect first(6, 0, plan->size.width() - 12, line);
    p.drawText(first, Qt::AlignVCenter | Qt::AlignLeft, title);
    p.drawText(twoLines ? first.translated(0, line) : first,
               Qt::AlignVCenter | (twoLines ? Qt::AlignLeft : Qt::AlignRight), stamp);
    // The painter has to let go of the image before it is returned, since p itself is destroyed
    // only after the return value is made.
    p.end();
    return img;
}

QByteArray productImageGif(const QString &path, const QDateTime &when)
{
    const QImage img = renderProductImage(path, when);
    // An empty result stands for an unknown path; the document store then answers that there is no
    // such document.
    if (img.isNull())
        return {};
    // Text stored inside the GIF: the title and the hour the picture stands for, rounded as in the
    // drawing so that both name the same hour.
    const QByteArray comment =
        (productImageTitle(path) + u' ' + startOfHour(when).toString(Qt::ISODate)).toLatin1();
    return encodeGif(img, paletteColours(), comment);
}
