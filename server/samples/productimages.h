// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include "common/imageproducts.h"

/// The picture size of path: from 320 x 240 up to 1600 x 1200, some only wider or only taller
/// than the viewer; an invalid size for a path that is no product.
QSize productImageSize(const QString &path);

/// Draws the picture of path for the hour of when, with the title and the time in its top bar.
/// Needs a QGuiApplication (the text is drawn with the system's fonts).
QImage renderProductImage(const QString &path, const QDateTime &when);

/// renderProductImage as a GIF file, or empty for a path that is no product.
QByteArray productImageGif(const QString &path, const QDateTime &when);
