// Saving the running machine's state into its game's stack: which media are
// signed, which stack receives the state, quick states, and the attachments
// and listing afterwards.
#include <QImage>

#include "media_rig.h"

using namespace mediarig;

namespace {

class SaveStateTest : public LibraryTest
{
protected:
    static QImage shot(const QColor &colour = QColor(10, 200, 30))
    {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
    // The colour in the middle of an item's icon.
    static QColor iconColour(QTreeWidgetItem *item)
    {
        const QImage picture = item->icon(0).pixmap(QSize(32, 24)).toImage();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    }
    int statesIn(const QString &file)
    {
        saveStation st(AString(statesDir() + QLatin1Char('/') + file), AString(library->platformName));
        return st.count();
    }
};

TEST_F(SaveStateTest, DiscAndRomSlotsAreSignedNeverNvram)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    addDump("BIOS", QStringLiteral("bios.rom"), biosImage());
    rebuild();
    ASSERT_TRUE(library->prepareMedia(media, true));
    ASSERT_EQ(media.size(), 3); // disc, BIOS and the default NVRAM file

    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));

    // The first save creates the game's file with one full state.
    const QString file = statesDir() + QStringLiteral("/disc@bios.states");
    ASSERT_TRUE(QFileInfo::exists(file));
    saveStation st(AString(file), AString("3DO"));
    ASSERT_EQ(st.count(), 1);
    EXPECT_FALSE(st.states[0].head.flags & kRootDelta);
    const ATHash<AString, dumpSignature> sigs = st.signatures(0);
    ASSERT_EQ(sigs.count(), 2);
    EXPECT_EQ(sigs.keyAt(0), AString("CD-ROM"));
    EXPECT_EQ(sigs.keyAt(1), AString("BIOS"));
    EXPECT_EQ(sigs.valueAt(0), media[0]->signature());
    // The screenshot is kept with the state.
    const AImage picture = st.stateImage(0);
    EXPECT_EQ(picture.width(), 16);
    EXPECT_EQ(picture.pixel(3, 3), 0xFF1EC80Au);
}

TEST_F(SaveStateTest, AnotherGamesOpenStackIsReplacedByTheGamesOwn)
{
    usePlatform(platformInfoSMS(), "SMS");
    addDump("CARTRIDGE", QStringLiteral("game.sms"), bytesOf(32768, 3));
    writeStack(QStringLiteral("other.states"), 1);
    rebuild();
    ASSERT_TRUE(library->prepareMedia(media, true));
    library->fillDumpItem(QStringLiteral("other.states"), true);

    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));
    EXPECT_EQ(statesIn(QStringLiteral("other.states")), 1);
    EXPECT_EQ(statesIn(QStringLiteral("game.states")), 1);
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/game.states")));

    // The game's own stack stays open for the next save.
    machine.bump();
    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));
    EXPECT_EQ(statesIn(QStringLiteral("game.states")), 2);
}

TEST_F(SaveStateTest, WithNothingAttachedEverySaveGoesToTheDefaultStack)
{
    usePlatform(platformInfoSMS(), "SMS");
    rebuild();
    for (int i = 1; i <= 3; ++i) {
        machine.bump();
        ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));
        EXPECT_EQ(statesIn(QStringLiteral("default.states")), i);
        EXPECT_EQ(library->station->count(), i);
        EXPECT_EQ(savesTexts().size(), i);
    }
    const ATHash<AString, dumpSignature> none = library->station->signatures(2);
    EXPECT_EQ(none.count(), 0);

    // A folder removed while the program runs is made again.
    ASSERT_TRUE(QDir(statesDir()).removeRecursively());
    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));
    EXPECT_EQ(statesIn(QStringLiteral("default.states")), 1);

    // No picture (no machine on screen): the state still has its "AIMG",
    // an empty one.
    ASSERT_TRUE(library->saveMachineState(&machine, media, QImage(), false));
    saveStation &st = *library->station;
    ASSERT_EQ(st.count(), 2);
    bool empty = false;
    const ATArray<saveChunkEntry> parts = st.readChildren(st.states[1]);
    for (int32_t i = 0; i < parts.length(); ++i)
        if (parts.at(i).head.tag == kTagAimg)
            empty = st.readChunkData(parts.at(i)).isEmpty();
    EXPECT_TRUE(empty);
    EXPECT_TRUE(st.stateImage(1).isEmpty());
}

TEST_F(SaveStateTest, QuickSavesReplaceEachOther)
{
    usePlatform(platformInfoSMS(), "SMS");
    rebuild();
    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));
    const QColor colours[] = {QColor(250, 0, 0), QColor(0, 0, 250)};
    for (const QColor &colour : colours) {
        machine.bump();
        ASSERT_TRUE(library->saveMachineState(&machine, media, shot(colour), true));
        // The replacing state's own picture, not the one it replaced.
        EXPECT_EQ(iconColour(topItem(dumpLibrary::savesItem)->child(0)), colour);
    }
    ASSERT_EQ(library->station->count(), 2);
    EXPECT_TRUE(library->station->lastIsQuick());
    EXPECT_TRUE(library->station->states[1].head.flags & kRootQuick);
    EXPECT_FALSE(library->station->states[0].head.flags & kRootQuick);
    const QStringList texts = savesTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("*** ")));
    EXPECT_FALSE(texts[1].startsWith(QStringLiteral("*** ")));
}

TEST_F(SaveStateTest, AfterASaveTheAttachmentsNameTheStatesMediaAndTheStateIsListedFirst)
{
    usePlatform(platformInfoSMS(), "SMS");
    const QString a = addDump("CARTRIDGE", QStringLiteral("a.sms"), bytesOf(32768, 1));
    const QString b = addDump("CARTRIDGE", QStringLiteral("b.sms"), bytesOf(32768, 2), false);
    rebuild();
    ASSERT_TRUE(library->prepareMedia(media, true));
    // While a's cartridge runs the user attaches b: the tree lists b's stack.
    setAttach("CARTRIDGE", b);
    rebuild();
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/b.states")));

    ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), false));

    EXPECT_EQ(attachOf("CARTRIDGE"), a);
    EXPECT_EQ(library->gameName, AString("a"));
    EXPECT_TRUE(QFileInfo::exists(statesDir() + QStringLiteral("/a.states")));
    EXPECT_FALSE(QFileInfo::exists(statesDir() + QStringLiteral("/b.states")));
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/a.states")));
    QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
    ASSERT_GE(saves->childCount(), 1);
    QTreeWidgetItem *first = saves->child(0);
    EXPECT_EQ(dumpLibrary::itemKind(first), dumpLibrary::stateItem);
    EXPECT_EQ(dumpLibrary::itemKey(first), QString::number(library->station->count() - 1));
    EXPECT_FALSE(first->icon(0).isNull());
    EXPECT_TRUE(childWithKey(slotFolder("CARTRIDGE"), a)->font(0).bold());
}

} // namespace
