// Selection and game information: the annotation sent for the current item,
// the attached game item, the game's base name and the last folders.
#include "tree_rig.h"

#include <QSignalSpy>

using namespace treetest;

class LibrarySelect : public TreeTest
{
protected:
    // Sets the slot node's attach attribute to the file path, creating the slot node if needed.
    void attach(const char *platform, const char *slot, const QString &file)
    {
        config.node(AString("Library/Platform-") + AString(platform) + AString("/") + AString(slot))
            ->setAttribute("attach", AString(file));
    }
};

TEST_F(LibrarySelect, StateFileBaseName)
{
    usePlatform("3DO");
    // Before anything is attached, the base name is empty.
    EXPECT_TRUE(library->stateFileBaseName().isEmpty());
    const struct
    {
        const char *why;
        const char *disc;
        const char *bios;
        const char *nvram;
        const char *expected;
        // The base name joins the attached files of each slot, in slot order, with @. Each file
        // loses only its last extension: /g/Game.v1.2.iso gives Game.v1.2. The former style cuts
        // at the first dot, giving Game. A name that starts with a dot is left out, as are empty
        // attach values.
        const char *former;   // cut at the first dot, as stacks were named before
    } rows[] = {
        {"disc and BIOS, slot order", "/g/Game Disc.iso", "/b/panafz10.bin", "", "Game Disc@panafz10",
         "Game Disc@panafz10"},
        {"the last extension only", "/g/Game.v1.2.iso", "/b/bios.x.y", "", "Game.v1.2@bios.x", "Game@bios"},
        {"NVRAM counts too", "/g/G.iso", "", "/n/saves.ram", "G@saves", "G@saves"},
        {"only BIOS", "", "/b/bios.rom", "", "bios", "bios"},
        {"dot files give nothing", "/g/.hidden", "/b/bios.rom", "", "bios", "bios"},
        {"nothing", "", "", "", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        // Every row sets all three slots, so nothing carries over from the row before.
        attach("3DO", "CD-ROM", QString::fromUtf8(row.disc));
        attach("3DO", "BIOS", QString::fromUtf8(row.bios));
        attach("3DO", "NVRAM", QString::fromUtf8(row.nvram));
        EXPECT_EQ(library->stateFileBaseName(), QString::fromUtf8(row.expected));
        EXPECT_EQ(library->stateFileBaseName(true), QString::fromUtf8(row.former));
    }
}

TEST_F(LibrarySelect, AttachedItemIsTheGameMedium)
{
    const QString bios = path("bios.rom");
    const QString game = path("game.col");
    listDump("ColecoVision", "BIOS", bios, "a", "b", 1);
    // 16 cartridges plus the game make 17 dumps. That is enough for the search item at index 0 of
    // folder(1).
    for (int i = 0; i < 16; ++i)
        listDump("ColecoVision", "CARTRIDGE", path(QStringLiteral("c%1.col").arg(i)), "a", "b", 2 + i);
    listDump("ColecoVision", "CARTRIDGE", game, "a", "b", 99);
    usePlatform("ColecoVision");
    EXPECT_EQ(library->attachedItem(), nullptr);

    // An attached BIOS is no game.
    attach("ColecoVision", "BIOS", bios);
    EXPECT_EQ(library->attachedItem(), nullptr);

    attach("ColecoVision", "CARTRIDGE", game);
    QTreeWidgetItem *item = library->attachedItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(dumpLibrary::itemKey(item), game);

    // Still found while the search line hides it.
    QTreeWidgetItem *search = folder(1)->child(0);
    ASSERT_EQ(dumpLibrary::itemKind(search), int(dumpLibrary::searchItem));
    search->setText(0, "zzz");
    EXPECT_TRUE(item->isHidden());
    EXPECT_EQ(library->attachedItem(), item);

    // The search item is never the attached one, even with the same key.
    search->setData(0, dumpLibrary::KeyRole, path("nothing.col"));
    attach("ColecoVision", "CARTRIDGE", path("nothing.col"));
    EXPECT_EQ(library->attachedItem(), nullptr);
    // An attach path that is not listed.
    attach("ColecoVision", "CARTRIDGE", path("gone.col"));
    EXPECT_EQ(library->attachedItem(), nullptr);
}

TEST_F(LibrarySelect, LastPathFallsBackToTheCurrentFolder)
{
    usePlatform("SMS");
    // With no last-path attribute, every index falls back to the current folder: slot 0, -1 for
    // recordings, and 7, which matches no slot.
    EXPECT_EQ(library->lastPath(0), QDir::currentPath());
    EXPECT_EQ(library->lastPath(-1), QDir::currentPath());
    EXPECT_EQ(library->lastPath(7), QDir::currentPath());
    // Slot 0 reads the CARTRIDGE node's last-path, and -1 reads the Records node's.
    slotConfig("SMS", "CARTRIDGE")->setAttribute("last-path", AString("/some/where"));
    config.node("Library/Platform-SMS/Records")->setAttribute("last-path", AString("/rec/folder"));
    EXPECT_EQ(library->lastPath(0), QString("/some/where"));
    EXPECT_EQ(library->lastPath(-1), QString("/rec/folder"));
}

TEST_F(LibrarySelect, SelectionSendsTheAnnotationOrNull)
{
    const QString plain = writeFile("plain.sms", patternBytes(512, 1));
    const QString noted = writeFile("noted.sms", patternBytes(512, 2));
    listDump("SMS", "CARTRIDGE", plain, "11111111111111111111111111111111",
             "1111111111111111111111111111111111111111", 512);
    listDump("SMS", "CARTRIDGE", noted, "22222222222222222222222222222222",
             "2222222222222222222222222222222222222222", 512);
    usePlatform("SMS");
    // The annotation is saved under the noted dump's signature and size, before the refresh, so
    // the tree loads it.
    AXObject anno{AString("root")};
    anno.node("legend")->setAttribute("name", AString("Noted Game"));
    anno.node("legend")->setAttribute("year", AString("1990"));
    ASSERT_TRUE(anno.save(AString(path("SMS/CARTRIDGE/22222222222222222222222222222222."
                                       "2222222222222222222222222222222222222222.512.anno"))));
    library->refresh();

    QList<QString> received; // the legend name, or "null"
    // The handler records the legend name, or "null" when the info pointer is null.
    QObject::connect(library.get(), &dumpLibrary::signal_InfoUpdated, [&](AXObject *info) {
        received << (info ? info->find("legend")->attribute("name").toString().toQString()
                          : QStringLiteral("null"));
    });
    QTreeWidgetItem *cart = folder(0);
    ASSERT_EQ(cart->childCount(), 2);
    QTreeWidgetItem *notedItem = cart->child(0); // " Noted Game" sorts first
    QTreeWidgetItem *plainItem = cart->child(1);
    library->setCurrentItem(plainItem);
    library->setCurrentItem(notedItem);
    // Folders and the saves item send null. Only the annotated dump sends its annotation, each
    // time it becomes current.
    library->setCurrentItem(library->topLevelItem(1)); // saves item
    library->setCurrentItem(notedItem);
    library->setCurrentItem(cart);
    EXPECT_EQ(received, QList<QString>({"null", "Noted Game", "null", "Noted Game", "null"}));

    // A dump whose node went away sends null; no current item sends nothing.
    delete slotConfig("SMS", "CARTRIDGE")->find(dumpLibrary::dumpSelector(noted));
    received.clear();
    library->slot_currentItemChanged(notedItem, nullptr);
    library->slot_currentItemChanged(nullptr, notedItem);
    EXPECT_EQ(received, QList<QString>({"null"}));
}
