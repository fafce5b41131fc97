// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "common/imageproducts.h"

class QMenu;

/// Fills imagesMenu ("Weather &Images") with one submenu per product group and one item per
/// product, all in table order; choosing an item calls onChosen with its product.
void buildImagesMenu(QMenu *imagesMenu, std::function<void(const ImageProduct &)> onChosen);
