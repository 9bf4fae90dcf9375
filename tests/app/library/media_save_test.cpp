// Saving the running machine's state into its game's stack: which media are
// signed, which stack receives the state, quick states, and the attachments
// and listing afterwards.
#include <QApplication>
#include <QImage>
#include <QKeyEvent>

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

// A quick state is replaced only by the run that wrote or loaded it: a new
// power-on, or another dump with the same base name ("x.sms" and "x.bin"
// both save into "x.states"), keeps it as an ordinary state.
TEST_F(SaveStateTest, OnlyTheRunsOwnQuickStateIsReplaced)
{
    usePlatform(platformInfoSMS(), "SMS");
    const QString sms = addDump("CARTRIDGE", QStringLiteral("x.sms"), bytesOf(32768, 1));
    const QString bin = addDump("CARTRIDGE", QStringLiteral("x.bin"), bytesOf(32768, 2), false);
    rebuild();
    auto powerOn = [&](const QString &dump) {
        setAttach("CARTRIDGE", dump);
        rebuild();
        ASSERT_TRUE(library->prepareMedia(media, true));
        library->startRun();
    };
    auto save = [&](bool quick) {
        machine.bump();
        ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), quick));
    };
    // (ordinary, quick) states in the stack as the tree lists it.
    auto listed = [&]() {
        int normal = 0, quick = 0;
        for (const QString &t : savesTexts())
            (t.startsWith(QStringLiteral("*** ")) ? quick : normal)++;
        return std::make_pair(normal, quick);
    };

    powerOn(sms);
    save(true);    // the automatic save at power-off
    EXPECT_EQ(listed(), std::make_pair(0, 1));
    powerOn(sms);  // off and on: nothing loaded
    save(false);   // F5
    EXPECT_EQ(listed(), std::make_pair(2, 0));
    save(true);    // F4, then the power-off save of the same run
    save(true);
    EXPECT_EQ(listed(), std::make_pair(2, 1));
    powerOn(bin);  // the other dump of the same name
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/x.states")));
    save(true);
    EXPECT_EQ(listed(), std::make_pair(3, 1));
    // Loading the quick state makes it the run's own.
    powerOn(bin);
    ASSERT_TRUE(library->loadMachineState(&machine, -1));
    save(true);
    EXPECT_EQ(listed(), std::make_pair(3, 1));
    for (int i = 0; i < library->station->count(); ++i)
        EXPECT_TRUE(library->station->canLoad(i)) << i;
}

// A disk with room for a state but not for a second copy of the stack: the
// run's quick state cannot be replaced by writing the stack beside it, so
// every save is appended and the former quick state stays as an ordinary
// one; nothing is left beside the stack. A delete keeps the run's quick
// state the run's: the next F4 replaces it.
TEST_F(SaveStateTest, ADiskWithoutRoomForACopyOfTheStackStillTakesEverySave)
{
    usePlatform(platformInfoSMS(), "SMS");
    rebuild();
    library->startRun();
    auto save = [&](bool quick) {
        machine.bump();
        ASSERT_TRUE(library->saveMachineState(&machine, media, shot(), quick))
            << library->saveError.toStdString();
    };
    auto listed = [&]() {
        int normal = 0, quick = 0;
        for (const QString &t : savesTexts())
            (t.startsWith(QStringLiteral("*** ")) ? quick : normal)++;
        return std::make_pair(normal, quick);
    };
    for (int i = 0; i < 4; ++i)
        save(false);
    save(true);
    const QString stack = statesDir() + QStringLiteral("/default.states");
    const int64_t size = QFileInfo(stack).size();
    saveStation::diskFileMaker = [size](const AString &path) {
        return new stateRefusingDiskFile(path, 0, size / 2);
    };
    rebuild();
    save(true);     // F4
    EXPECT_EQ(listed(), std::make_pair(5, 1));
    save(false);    // F5
    EXPECT_EQ(listed(), std::make_pair(7, 0));
    save(true);     // the automatic save at power-off
    EXPECT_EQ(listed(), std::make_pair(7, 1));
    EXPECT_FALSE(QFileInfo::exists(stack + QStringLiteral(".new")));
    saveStation::diskFileMaker = nullptr;
    rebuild();
    for (int i = 0; i < library->station->count(); ++i)
        EXPECT_TRUE(library->station->canLoad(i)) << i;

    // The oldest state goes; the quick state stays the run's.
    ScriptedPrompt prompt;
    QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
    ASSERT_TRUE(saves && saves->childCount() == 8);
    library->clearSelection();
    saves->child(saves->childCount() - 1)->setSelected(true);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(library.get(), &del);
    EXPECT_EQ(prompt.count(ScriptedPrompt::Message), 0);
    EXPECT_EQ(listed(), std::make_pair(6, 1));
    save(true);
    EXPECT_EQ(listed(), std::make_pair(6, 1));
}

// A stack that can be read but not written is listed and loads; a save
// into it, or onto a full disk, or under a name too long for the file
// system, fails with the file and the system's reason, and changes nothing.
TEST_F(SaveStateTest, AStackThatCannotBeWrittenIsListedAndSavingSaysWhy)
{
    usePlatform(platformInfoSMS(), "SMS");
    writeStack(QStringLiteral("default.states"), 3, true);
    const QString stack = statesDir() + QStringLiteral("/default.states");
    const QByteArray bytes = [&] {
        QFile f(stack);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    struct Case
    {
        const char *what;
        int openError;
        int64_t writable;
        const char *reason;
    };
    const Case cases[] = {
        {"read-only file", EACCES, -1, "нет прав на запись"},
        {"read-only disk", EROFS, -1, "диск доступен только для чтения"},
        {"full disk", 0, 100, "нет места на диске"},
    };
    for (const Case &c : cases) {
        saveStation::diskFileMaker = [&c](const AString &path) {
            return new stateRefusingDiskFile(path, c.openError, c.writable);
        };
        rebuild();
        EXPECT_EQ(savesTexts().size(), 3) << c.what;
        QString why;
        EXPECT_TRUE(library->canLoadState(-1, why)) << c.what << " " << why.toStdString();
        EXPECT_TRUE(library->loadMachineState(&machine, 0)) << c.what;
        machine.bump();
        EXPECT_FALSE(library->saveMachineState(&machine, media, shot(), false)) << c.what;
        EXPECT_TRUE(library->saveError.contains(QString::fromUtf8(c.reason)))
            << c.what << ": " << library->saveError.toStdString();
        EXPECT_TRUE(library->saveError.contains(QStringLiteral("default.states"))) << c.what;
        // Deleting a state changes nothing either, and says why.
        if (c.openError) {
            ScriptedPrompt prompt;
            QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
            ASSERT_TRUE(saves && saves->childCount() == 3) << c.what;
            library->clearSelection();
            saves->child(0)->setSelected(true);
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(library.get(), &del);
            ASSERT_EQ(prompt.count(ScriptedPrompt::Message), 1) << c.what;
            EXPECT_TRUE(prompt.calls.first().text.contains(QString::fromUtf8("Состояния не удалены")) &&
                        prompt.calls.first().text.contains(QString::fromUtf8(c.reason)))
                << c.what << ": " << prompt.calls.first().text.toStdString();
        }
        QFile f(stack);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes) << c.what;
        EXPECT_EQ(savesTexts().size(), 3) << c.what;
    }
    saveStation::diskFileMaker = nullptr;

    // A game name of 250 characters: the stack's name is longer than a file
    // name may be.
    const QString longName = QString(250, QLatin1Char('g')) + QStringLiteral(".sms");
    addDump("CARTRIDGE", longName, bytesOf(32768, 3));
    rebuild();
    ASSERT_TRUE(library->prepareMedia(media, true));
    EXPECT_FALSE(library->saveMachineState(&machine, media, shot(), true));
    EXPECT_TRUE(library->saveError.contains(QStringLiteral("слишком длинное имя файла")))
        << library->saveError.toStdString();
}

} // namespace
