// SPDX-License-Identifier: GPL-3.0-or-later
#include "images/imagesmenu.h"

#include <QAction>
#include <QHash>
#include <QMenu>

namespace {
QString submenuObjectName(const QString &caption)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("GOES &East Satellite"), QStringLiteral("mnuGoesEast")},
        {QStringLiteral("Goes &West Satellite"), QStringLiteral("mnuGoesWest")},
        {QStringLiteral("Weather &Radar"), QStringLiteral("mnuRadar")},
        {QStringLiteral("&Surface Weather Maps"), QStringLiteral("mnuSurface")},
        {QStringLiteral("&Upper Air Weather maps"), QStringLiteral("mnuUpperAir")},
    };
    return names.value(caption);
}
}  // namespace

void buildImagesMenu(QMenu *imagesMenu, std::function<void(const ImageProduct &)> onChosen)
{
    QMenu *submenu = nullptr;
    for (const ImageProduct &product : imageProducts()) {
        if (!submenu || submenu->title() != product.submenu) {
            submenu = imagesMenu->addMenu(product.submenu);
            submenu->setObjectName(submenuObjectName(product.submenu));
        }
        QAction *item = submenu->addAction(product.caption);
        item->setObjectName(product.objectName);
        // The table is a function-local static, so the reference outlives every menu.
        QObject::connect(item, &QAction::triggered, item, [onChosen, &product] {
            if (onChosen)
                onChosen(product);
        });
    }
}
