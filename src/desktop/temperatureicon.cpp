// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/temperatureicon.h"

#include <algorithm>
#include <cmath>

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRegularExpression>

namespace {

// The digits' ink may fill this share of the icon's height, and be narrowed to this share of
// their own width before the whole number shrinks: at 16 pixels "-40" and "120" keep digits
// eight or nine pixels tall rather than six.
constexpr qreal kInkHeight = 0.58;
constexpr qreal kMinNarrowing = 0.62;

struct Fit {
    QPainterPath path;  // at its natural proportions, ink from (0, 0)
    qreal height = 0;   // the ink height it is drawn at
    qreal narrowing = 1;
};

QPainterPath inkPath(const QString &text)
{
    // Drawn large, then scaled: the outline keeps its shape at any size, and its bounds are
    // the ink itself rather than the font's line box.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setStretch(QFont::Condensed);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    return path.translated(-ink.topLeft());
}

// The room of the digits: a pixel of plate at least between them and the rim, so that they
// never run into a light panel, and below the warning dot's corner.
QRectF textRoom(int size)
{
    const qreal side = size < 20 ? 2.0 : std::round(size * 0.09);
    return QRectF(side, std::round(size * 0.3), size - 2 * side, std::round(size * kInkHeight));
}

Fit fit(const QString &text, int size)
{
    Fit f;
    f.path = inkPath(text);
    const QRectF ink = f.path.boundingRect();
    const QRectF room = textRoom(size);
    if (ink.isEmpty())
        return f;
    f.height = room.height();
    const qreal width = ink.width() * f.height / ink.height();
    if (width > room.width()) {
        f.narrowing = std::max(kMinNarrowing, room.width() / width);
        if (width * f.narrowing > room.width())
            f.height = std::floor(f.height * room.width() / (width * f.narrowing));
    }
    return f;
}

QString numberOf(const QString &temperature)
{
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    return number.match(temperature).captured();
}

}  // namespace

QString temperatureIconText(const QString &temperature, bool warningMark, int size)
{
    const QString number = numberOf(temperature);
    if (number.isEmpty() || warningMark)
        return number;
    // A squeezed degree sign runs into the last digit; the tip still says the unit.
    const QString withDegree = number + QChar(0xb0);
    const Fit f = fit(withDegree, size);
    return f.narrowing == 1 && f.height >= fit(number, size).height ? withDegree : number;
}

QImage temperatureIconImage(const QString &temperature, bool warningMark, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Dark plate, light rim: the plate stands out on a light panel, the rim on a dark one.
    const qreal radius = size * 0.2;
    painter.setPen(QPen(QColor(0xf4, 0xf4, 0xf4, 230), 1.0));
    painter.setBrush(kTemperaturePlate);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), radius, radius);

    const QString text = temperatureIconText(temperature, warningMark, size);
    const Fit f = fit(text, size);
    if (f.height > 0) {
        const QRectF room = textRoom(size);
        const QRectF ink = f.path.boundingRect();
        const qreal scale = f.height / ink.height();
        const qreal width = ink.width() * scale * f.narrowing;
        QTransform place;
        place.translate(std::round(room.center().x() - width / 2),
                        std::round(room.top() + (room.height() - f.height) / 2));
        place.scale(scale * f.narrowing, scale);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kTemperatureText);
        painter.drawPath(place.map(f.path));
    }

    if (warningMark) {
        // A white ring keeps the dot apart from the digits and from a red panel.
        const qreal r = std::max(2.5, size * 0.14);
        const QPointF centre(size - r - 0.5, r + 0.5);
        painter.setPen(QPen(Qt::white, size < 20 ? 1.0 : size / 20.0));
        painter.setBrush(kTemperatureMark);
        painter.drawEllipse(centre, r, r);
    }
    painter.end();
    return image;
}

QIcon temperatureIcon(const QString &temperature, bool warningMark)
{
    QIcon icon;
    for (int size : kTemperatureIconSizes)
        icon.addPixmap(QPixmap::fromImage(temperatureIconImage(temperature, warningMark, size)));
    return icon;
}
