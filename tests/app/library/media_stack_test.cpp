// The saves item's listing (states newest first, the quick state framed,
// deltas in italics, the platform's other stacks cut at their first dot) and
// the attached dump of each slot folder with its file tree and its
// ".fstree" cache.
#include <QDirIterator>

#include "media_rig.h"

using namespace mediarig;

namespace {

using StackListingTest = LibraryTest;

TEST_F(StackListingTest, NothingAttachedListsTheDefaultStack)
{
    // With no dump filed for any slot, the listing opens the platform's default stack, kept under
    // the platform's folder in Machine-Save-States.
    usePlatform(platformInfoSMS(), "SMS");
    writeStack(QStringLiteral("default.states"), 2);
    rebuild();
    // The stack holds two states, and they are listed in reverse of their order in it, so the
    // second one written shows first.
    EXPECT_EQ(savesTexts(), (QStringList{QStringLiteral("2 o'clock"), QStringLiteral("1 o'clock")}));
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/SMS/Machine-Save-States/default.states")));
}

TEST_F(StackListingTest, TheQuickStateComesFirstFramedThenTheOthersNewestFirst)
{
    usePlatform(platformInfoSMS(), "SMS");
    // The third argument makes the stack's last state the quick one: its text is the only one
    // framed by "*** " and " ***", and it takes the first row.
    writeStack(QStringLiteral("default.states"), 3, true);
    rebuild();

    QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
    ASSERT_NE(saves, nullptr);
    ASSERT_EQ(saves->childCount(), 3);
    EXPECT_EQ(savesTexts(), (QStringList{QStringLiteral("*** 3 o'clock ***"),
                                         QStringLiteral("2 o'clock"), QStringLiteral("1 o'clock")}));
    int deltas = 0;
    for (int row = 0; row < 3; ++row) {
        QTreeWidgetItem *item = saves->child(row);
        // Rows run newest first, so row 0 holds state index 2 and row 2 holds index 0; each item's
        // key is that index written as a decimal string.
        const int index = 2 - row;
        EXPECT_EQ(dumpLibrary::itemKind(item), dumpLibrary::stateItem);
        EXPECT_EQ(dumpLibrary::itemKey(item), QString::number(index));
        EXPECT_EQ(item->toolTip(0), QStringLiteral("State"));
        EXPECT_FALSE(item->icon(0).isNull()) << row;
        // The delta flag is read from the station itself, so the check follows whichever states
        // the station chose to store as deltas rather than fixing which ones they are.
        const bool delta = library->station->states[index].head.flags & kRootDelta;
        deltas += delta;
        EXPECT_EQ(item->font(0).italic(), delta) << row;
    }
    // The machine changes a few bytes between saves: the station keeps the
    // later ones as deltas, which the listing must set apart.
    EXPECT_GE(deltas, 1);
}

TEST_F(StackListingTest, OtherStacksShowTheirNamesUpToTheFirstDot)
{
    usePlatform(platformInfoSMS(), "SMS");
    writeStack(QStringLiteral("default.states"), 1);
    writeStack(QStringLiteral("a b.states"), 1);
    writeStack(QStringLiteral("a.b.states"), 2);
    rebuild();

    QTreeWidgetItem *saves = topItem(dumpLibrary::savesItem);
    // Three rows: the one state of the open default stack, then one row for each of the two other
    // stacks; the open stack gets no stack row of its own.
    ASSERT_EQ(saves->childCount(), 3);
    struct Row
    {
        const char *text;
        const char *key;
    };
    // The text is the file name cut at its first dot ("a b.states" gives "a b", "a.b.states" gives
    // "a"), while the key keeps the whole file name so the stack can be opened from it.
    const Row rows[] = {{"a b", "a b.states"}, {"a", "a.b.states"}};
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem *item = saves->child(i + 1);
        EXPECT_EQ(item->text(0), QString::fromUtf8(rows[i].text));
        EXPECT_EQ(dumpLibrary::itemKind(item), dumpLibrary::stackItem);
        EXPECT_EQ(dumpLibrary::itemKey(item), QString::fromUtf8(rows[i].key));
        EXPECT_EQ(item->toolTip(0), QStringLiteral("Стек сохранений"));
    }

    // Opening another stack lists its states and the previous one among the
    // others.
    library->fillDumpItem(QStringLiteral("a.b.states"), true);
    // The opened stack's two states come first, newest first, then the platform's other stacks,
    // now including "default", the stack that was open before.
    EXPECT_EQ(savesTexts(), (QStringList{QStringLiteral("2 o'clock"), QStringLiteral("1 o'clock"),
                                         QStringLiteral("a b"), QStringLiteral("default")}));
    EXPECT_EQ(library->station->count(), 2);

    // Listing again without reopening keeps that stack.
    library->fillDumpItem(QString(), false);
    EXPECT_EQ(library->station->count(), 2);
    EXPECT_EQ(savesTexts().size(), 4);
}

TEST_F(StackListingTest, TheAttachedDumpIsBoldInItsFolderAndNamesTheGamesStack)
{
    usePlatform(platformInfoSMS(), "SMS");
    addDump("CARTRIDGE", QStringLiteral("other.sms"), bytesOf(16384, 4), false);
    // The dump's name keeps its inner dot: only the last extension is dropped, so its stack is
    // "game.v2.states" and not "game.states".
    const QString game = addDump("CARTRIDGE", QStringLiteral("game.v2.sms"), bytesOf(32768, 3));
    writeStack(QStringLiteral("game.v2.states"), 1);
    rebuild();
    // The attached game's stack is listed before any power-on.
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/game.v2.states")));
    // Called with false, as from no user action; the stack listed at rebuild stays open, which the
    // last check confirms.
    ASSERT_TRUE(library->prepareMedia(media, false));
    library->fillDumpItem(QString(), true);

    QTreeWidgetItem *folder = slotFolder("CARTRIDGE");
    ASSERT_NE(folder, nullptr);
    // The folder's label is the slot name, " ~ ", then the text of the attached dump's item.
    EXPECT_EQ(folder->text(0), QStringLiteral("CARTRIDGE ~ ") + childWithKey(folder, game)->text(0));
    for (int i = 0; i < folder->childCount(); ++i) {
        QTreeWidgetItem *c = folder->child(i);
        EXPECT_EQ(c->font(0).bold(), dumpLibrary::itemKey(c) == game);
        EXPECT_EQ(c->childCount(), 0); // a cartridge has no file system
    }
    // No ".fstree" cache is written beside a dump that yields no file tree.
    EXPECT_FALSE(QFileInfo::exists(game + QStringLiteral(".fstree")));
    EXPECT_EQ(savesTexts(), QStringList{QStringLiteral("1 o'clock")});
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/game.v2.states")));
}

TEST_F(StackListingTest, AnAttachmentThatIsNoLongerListedIsEmptied)
{
    usePlatform(platformInfoSMS(), "SMS");
    addDump("CARTRIDGE", QStringLiteral("kept.sms"), bytesOf(16384, 4), false);
    // The attached path names a file that was never filed, so the rebuild clears the slot's
    // attachment, and the label falls back to the bare slot name.
    setAttach("CARTRIDGE", path(QStringLiteral("removed.sms")));
    rebuild();
    EXPECT_EQ(attachOf("CARTRIDGE"), QString());
    EXPECT_EQ(slotFolder("CARTRIDGE")->text(0), QStringLiteral("CARTRIDGE"));

    // An empty folder empties it too.
    usePlatform(platformInfo3DO(), "3DO");
    // The 3DO's CD-ROM folder has no dumps filed, so any attachment it holds is cleared by a plain
    // refill.
    setAttach("CD-ROM", path(QStringLiteral("any.iso")));
    library->fillDumpItem(QString(), false);
    EXPECT_EQ(attachOf("CD-ROM"), QString());
}

TEST_F(StackListingTest, TheSearchItemIsNeverTakenForTheAttachedDump)
{
    usePlatform(platformInfoSMS(), "SMS");
    for (int i = 0; i < 16; ++i)
        addDump("CARTRIDGE", QStringLiteral("g%1.sms").arg(i, 2, 10, QLatin1Char('0')),
                bytesOf(16384, uint32_t(i)), false);
    const QString listed = path(QStringLiteral("g05.sms"));
    const QString unlisted = path(QStringLiteral("elsewhere.sms"));
    rebuild();
    QTreeWidgetItem *folder = slotFolder("CARTRIDGE");
    QTreeWidgetItem *search = folder->child(0);
    ASSERT_EQ(dumpLibrary::itemKind(search), dumpLibrary::searchItem);

    // Attached to a listed dump while the search line holds the same text.
    setAttach("CARTRIDGE", listed);
    // The search item's key is set to the attached path, so a match by key alone would hit it
    // first; the bold mark must still go to the dump's own item.
    search->setData(0, dumpLibrary::KeyRole, listed);
    library->fillDumpItem(QString(), false);
    EXPECT_FALSE(search->font(0).bold());
    EXPECT_TRUE(childWithKey(folder, listed)->font(0).bold());
    EXPECT_EQ(attachOf("CARTRIDGE"), listed);

    // Attached to a path only the search line holds: detached.
    setAttach("CARTRIDGE", unlisted);
    // The unlisted path now matches only the search item's key, and that match does not count as a
    // listed dump, so the slot is detached.
    search->setData(0, dumpLibrary::KeyRole, unlisted);
    library->fillDumpItem(QString(), false);
    EXPECT_FALSE(search->font(0).bold());
    EXPECT_EQ(attachOf("CARTRIDGE"), QString());
    EXPECT_EQ(folder->text(0), QStringLiteral("CARTRIDGE"));
}

TEST_F(StackListingTest, TheDiscFileTreeIsCachedOnceAndReadBackFromTheCache)
{
    usePlatform(platformInfo3DO(), "3DO");
    const QString disc = addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    rebuild();

    QTreeWidgetItem *item = childWithKey(slotFolder("CD-ROM"), disc);
    ASSERT_NE(item, nullptr);
    // The disc's tree as read from the image: a "System" directory holding "kernel", then the file
    // "LaunchMe"; each deeper level is indented by two spaces.
    const QStringList fromImage{QStringLiteral("dir:System"), QStringLiteral("  file:kernel"),
                                QStringLiteral("file:LaunchMe")};
    EXPECT_EQ(entries(item), fromImage);
    // The file-tree items under a dump can't be selected.
    EXPECT_EQ(item->child(0)->flags() & Qt::ItemIsSelectable, Qt::ItemFlags());
    const QString cache = disc + QStringLiteral(".fstree");
    QByteArray written = readFile(cache);
    ASSERT_TRUE(written.contains("LaunchMe"));

    // The next rebuild takes the tree from the cache, not from the image,
    // and leaves the cache as it is.
    written.replace("LaunchMe", "FromCache");
    writeFile(QStringLiteral("disc.iso.fstree"), written.toStdString());
    rebuild();
    item = childWithKey(slotFolder("CD-ROM"), disc);
    EXPECT_EQ(entries(item).last(), QStringLiteral("file:FromCache"));
    // The cache's bytes are the same after the rebuild that read it.
    EXPECT_EQ(readFile(cache), written);

    // Detaching drops the tree items; the cache stays.
    setAttach("CD-ROM", QString());
    library->fillDumpItem(QString(), false);
    EXPECT_EQ(childWithKey(slotFolder("CD-ROM"), disc)->childCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(cache));
}

TEST_F(StackListingTest, AMalformedCacheIsBuiltAgainFromTheImageWithoutABackup)
{
    usePlatform(platformInfo3DO(), "3DO");
    const QString disc = addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    // Three faults: an element never closed, an empty file, and text that is not XML. Each must be
    // rebuilt from the image.
    const char *broken[] = {"<root><dir name=\"x\">", "", "not xml at all"};
    for (const char *text : broken) {
        SCOPED_TRACE(text);
        writeFile(QStringLiteral("disc.iso.fstree"), text);
        rebuild();
        QTreeWidgetItem *item = childWithKey(slotFolder("CD-ROM"), disc);
        EXPECT_EQ(entries(item).last(), QStringLiteral("file:LaunchMe"));
        AXObject reread;
        const QByteArray cache = readFile(disc + QStringLiteral(".fstree"));
        // The rewritten cache parses as XML again.
        EXPECT_TRUE(reread.parseXml(AString(cache.constData(), int32_t(cache.size()))));
        // Hidden files and subfolders are walked too, so no ".bak" copy anywhere under the work
        // folder escapes the check.
        QDirIterator it(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            EXPECT_FALSE(it.next().contains(QStringLiteral(".bak"))) << it.filePath().toStdString();
    }
}

// A link planted at the cache's name (a folder unpacked from someone's
// archive) never leads the cache's write elsewhere: the link is replaced.
TEST_F(StackListingTest, TheCacheReplacesALinkAtItsNameAndNeverWritesWhereItLeads)
{
    usePlatform(platformInfo3DO(), "3DO");
    const QString disc = addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    QTemporaryDir outside;
    const QString victim = outside.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString cache = disc + QStringLiteral(".fstree");
    // A symbolic link at the cache's name points to a file outside the work folder.
    ASSERT_TRUE(QFile::link(victim, cache));
    rebuild();
    QTreeWidgetItem *item = childWithKey(slotFolder("CD-ROM"), disc);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(entries(item).last(), QStringLiteral("file:LaunchMe"));
    // After the rebuild the cache is an ordinary file holding the tree, and the linked file still
    // holds only "keep".
    EXPECT_FALSE(QFileInfo(cache).isSymLink());
    EXPECT_TRUE(readFile(cache).contains("LaunchMe"));
    EXPECT_EQ(readFile(victim), QByteArray("keep"));
}

TEST_F(StackListingTest, FileItemsListDirectoriesBeforeFilesAtEveryLevel)
{
    AXObject tree(AString("root"));
    ASSERT_TRUE(tree.parseXml(AString("<root><file name=\"f1\"/><dir name=\"d1\"><file name=\"g\"/>"
                                      "<dir name=\"e\"/></dir><file name=\"f2\"/>"
                                      "<dir name=\"d2\"><dir name=\"deep\"><file name=\"h\"/></dir>"
                                      "</dir></root>")));
    QTreeWidgetItem parent;
    // Within each level, directories come before files and keep their order in the XML (d1 before
    // d2, f1 before f2); nested levels are sorted the same way.
    EXPECT_TRUE(library->addFileItems(&tree, &parent));
    EXPECT_EQ(entries(&parent),
              (QStringList{QStringLiteral("dir:d1"), QStringLiteral("  dir:e"),
                           QStringLiteral("  file:g"), QStringLiteral("dir:d2"),
                           QStringLiteral("  dir:deep"), QStringLiteral("    file:h"),
                           QStringLiteral("file:f1"), QStringLiteral("file:f2")}));
    // Only the top-level children's kind is checked here.
    for (int i = 0; i < parent.childCount(); ++i)
        EXPECT_EQ(dumpLibrary::itemKind(parent.child(i)), dumpLibrary::fileItem);

    AXObject empty(AString("root"));
    QTreeWidgetItem none;
    // A root with no entries adds nothing, and addFileItems returns false.
    EXPECT_FALSE(library->addFileItems(&empty, &none));
    EXPECT_EQ(none.childCount(), 0);
}

} // namespace
