// The capture dialog's context menu built from the catalogue.
#include "input_catalogue_menu.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

TEST(InputCatalogueMenu, SubmenusCarryTheAlternatives)
{
    QMenu menu;
    // Four groups are built: the cursor, one per mouse, and one per joystick. The joystick given 0
    // still gets a group, but with an empty submenu. Each action carries its binding code as data,
    // which the capture dialog matches.
    fillCatalogueMenu(&menu, InputCodes::catalogue(0, {"Mouse A"}, {{"Pad", 1}, {"Bare", 0}}));
    const QList<QAction *> groups = menu.actions();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0]->text(), "Курсор");
    EXPECT_EQ(groups[1]->text(), "Мышь 0: Mouse A");
    EXPECT_EQ(groups[2]->text(), "Джойстик 0: Pad");
    const QList<QAction *> cursor = groups[0]->menu()->actions();
    ASSERT_EQ(cursor.size(), 9);
    EXPECT_EQ(cursor[3]->text(), "X Отклонение (+)");
    EXPECT_EQ(cursor[3]->data().toString(), "c0d0@+");
    const QList<QAction *> pad = groups[2]->menu()->actions();
    ASSERT_EQ(pad.size(), 4);
    EXPECT_EQ(pad[0]->data().toString(), "j0a0@0@1");
    EXPECT_EQ(pad[0]->text(), "Ось 0 0..V");
    EXPECT_TRUE(groups[3]->menu()->actions().isEmpty());
}
