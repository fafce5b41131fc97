// SPDX-License-Identifier: GPL-3.0-or-later
#include "images/imagesmenu.h"

#include <QAction>
#include <QMenu>

// Turns the product table into submenus in one pass, each item carrying its own copy of onChosen.
void buildImagesMenu(QMenu *imagesMenu, std::function<void(const ImageProduct &)> onChosen)
{
    QMenu *submenu = nullptr;
    for (const ImageProduct &product : imageProducts()) {
        // Only neighbours are compared, so a group's products must stand together in the table, or
        // its submenu appears twice.
        if (!submenu || submenu->objectName() != product.submenu.objectName) {
            submenu = imagesMenu->addMenu(product.submenu.caption);
            submenu->setObjectName(product.submenu.objectName);
        }
        QAction *item = submenu->addAction(product.caption);
        item->setObjectName(product.objectName);
        // The table is a function-local static, so the reference outlives every menu.
        QObject::connect(item, &QAction::triggered, item, [onChosen, &product] {
            // Calling an empty std::function would throw.
            if (onChosen)
                onChosen(product);
        });
    }
}
