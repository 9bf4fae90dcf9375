// Builds the capture dialog's context menu from the catalogue of host input
// codes: one submenu per group, one action per entry, the alternative as the
// action's data.
#pragma once

#include "input_codes.h"

class QMenu;

void fillCatalogueMenu(QMenu *menu, const QVector<InputCodes::CatalogueGroup> &groups);
