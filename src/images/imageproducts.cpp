// SPDX-License-Identifier: GPL-3.0-or-later
#include "images/imageproducts.h"

// Keeps one list, built on the first call, that callers share by reference.
const QList<ImageProduct> &imageProducts()
{
    static const QList<ImageProduct> products;
    return products;
}
