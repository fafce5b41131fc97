// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/appicon.h"

#include <cmath>
#include <numbers>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

// Drawn on a 48 x 48 grid; dist/icons/nimbrel.svg holds the same shapes as the large sizes.
namespace {
// Paints back to front, rays, disc, then cloud, so that the cloud covers part of the sun.
// Coordinates are grid units: at 16 pixels one unit is a third of a pixel.
void paintIcon(QPainter &painter, int size)
{
    const bool small = size < 32;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 48.0, size / 48.0);

    const QColor rayColour(0xf5, 0xa3, 0x00);
    const qreal rayWidth = small ? 4.5 : 3.0;
    const qreal rayInner = 13.0;
    // Round caps add half the pen width at both ends. Inside, 13 - 2.25 (small) and 13 - 1.5
    // (large) both leave 0.75 units to the disc or its rim; outside, the rays reach 18.75 or 19,
    // just within the grid.
    const qreal rayOuter = small ? 16.5 : 17.5;
    painter.setPen(QPen(rayColour, rayWidth, Qt::SolidLine, Qt::RoundCap));
    const QPointF sunCentre(19, 19);
    for (int ray = 0; ray < 8; ++ray) {
        const qreal angle = ray * std::numbers::pi / 4;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(sunCentre + direction * rayInner, sunCentre + direction * rayOuter);
    }

    QLinearGradient sunFill(9, 9, 29, 29);
    sunFill.setColorAt(0, QColor(0xff, 0xe0, 0x4d));
    sunFill.setColorAt(1, QColor(0xf5, 0xa3, 0x00));
    // At small sizes the rim would only muddy the disc.
    if (small)
        painter.setPen(Qt::NoPen);
    else
        painter.setPen(QPen(QColor(0xc7, 0x77, 0x00), 1.5));
    painter.setBrush(sunFill);
    painter.drawEllipse(sunCentre, 10, 10);

    QPainterPath cloud;
    cloud.setFillRule(Qt::WindingFill);
    cloud.addEllipse(QPointF(22.5, 34), 8, 8);
    cloud.addEllipse(QPointF(31.5, 28), 10, 10);
    cloud.addEllipse(QPointF(39.5, 35), 6, 6);
    cloud.addRoundedRect(QRectF(14.5, 33, 31, 10), 5, 5);
    // Merges the four shapes into one contour; otherwise the stroke would also trace their edges
    // inside the cloud.
    cloud = cloud.simplified();
    // At 16 pixels this is 48 / 16 * 1.2 = 3.6 units, or 1.2 pixels. The pen is twice as wide
    // because the fill painted afterwards hides its inner half.
    const qreal outline = small ? 48.0 / size * 1.2 : 2.0;
    painter.strokePath(cloud, QPen(QColor(0x4a, 0x5a, 0x72), 2 * outline, Qt::SolidLine,
                                   Qt::RoundCap, Qt::RoundJoin));
    QLinearGradient cloudFill(0, 18, 0, 43);
    cloudFill.setColorAt(0, QColor(0xff, 0xff, 0xff));
    cloudFill.setColorAt(1, QColor(0xcf, 0xd8, 0xe6));
    painter.fillPath(cloud, cloudFill);
}
}  // namespace

QImage appIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintIcon(painter, size);
    painter.end();
    return image;
}

QIcon appIcon()
{
    QIcon icon;
    // Each size is painted afresh, not scaled, so 16, 22 and 24 get the small-size details.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
    return icon;
}
