// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

// The tray icon that shows a temperature: its number drawn white on a dark rounded plate with a
// light rim, so that it reads on light and on dark panels, and a red dot in the top right
// corner while a warning is marked.

/// The plate's fill, the number's colour and the warning dot's colour.
inline const QColor kTemperaturePlate{0x1c, 0x27, 0x33};
inline const QColor kTemperatureText{0xff, 0xff, 0xff};
inline const QColor kTemperatureMark{0xe8, 0x1c, 0x1c};

/// The sizes temperatureIcon() holds.
inline constexpr int kTemperatureIconSizes[] = {16, 22, 24, 32, 48};

/// What the icon of temperature ("45°F", "-7°C") writes at size pixels: the number, with its
/// degree sign where that fits unsqueezed and no warning dot takes its place.
QString temperatureIconText(const QString &temperature, bool warningMark, int size);

/// temperature drawn at size x size pixels, with the warning dot when warningMark.
QImage temperatureIconImage(const QString &temperature, bool warningMark, int size);

/// The icon of temperature drawn at each of kTemperatureIconSizes.
QIcon temperatureIcon(const QString &temperature, bool warningMark);
