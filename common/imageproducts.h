// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One submenu of the "Weather &Images" menu.
struct ImageSubmenu {
    QString caption;     // with access key
    QString objectName;  // mnuGoesEast ... mnuUpperAir
};

// One item of the "Weather &Images" menu.
struct ImageProduct {
    ImageSubmenu submenu;
    QString objectName;   // mnuVisible ... mnu200
    QString caption;      // item caption, with access key
    QString title;        // status text and viewer caption
    QString requestLine;  // sent to the image server unchanged
};

/// The twenty products in menu order.
const QList<ImageProduct> &imageProducts();

/// The twenty image paths requested, in menu order ("/satellite/...").
QStringList productImagePaths();

/// The product title for path ("850 MB Map"), or empty for a path that is no product.
QString productImageTitle(const QString &path);
