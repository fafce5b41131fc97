// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QImage>

/// The program icon, a sun partly behind a cloud, drawn for the usual icon sizes.
QIcon appIcon();

/// The icon drawn at size x size pixels on a transparent background. Small sizes get fewer,
/// thicker details so they stay legible.
QImage appIconImage(int size);
