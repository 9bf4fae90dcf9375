/*
 * Builds nested menus from catalogue groups: one submenu per group, and one action per entry that
 * carries the entry's alternative as its data.
 */
#include "input_catalogue_menu.h"

#include <QMenu>

void fillCatalogueMenu(QMenu *menu, const QVector<InputCodes::CatalogueGroup> &groups)
{
    for (const InputCodes::CatalogueGroup &group : groups) {
        QMenu *sub = menu->addMenu(group.title);
        for (const InputCodes::CatalogueEntry &entry : group.entries)
            sub->addAction(entry.title)->setData(entry.alternative);
    }
}
