// The rebuild: folders on disk and in the tree, dump items with their
// icons, texts and tips, annotations, search line, duplicates, recordings
// and the configuration node of each item.
#include "tree_rig.h"

#include <QColor>
#include <QPixmap>

using namespace treetest;

namespace {

constexpr const char *kMd5A = "0123456789abcdef0123456789abcdef";
constexpr const char *kShaA = "0123456789abcdef0123456789abcdef01234567";
constexpr const char *kMd5B = "fedcba9876543210fedcba9876543210";
constexpr const char *kShaB = "fedcba9876543210fedcba9876543210fedcba98";

bool sameIcon(const QIcon &a, const QIcon &b)
{
    return a.cacheKey() == b.cacheKey();
}

QRgb centrePixel(const QIcon &icon)
{
    const QImage image = icon.pixmap(QSize(32, 24)).toImage();
    return image.isNull() ? 0 : image.pixel(image.width() / 2, image.height() / 2);
}

} // namespace

class LibraryRebuild : public TreeTest
{
protected:
    // Writes an annotation for a dump node: legend name and, optionally, a
    // banner picture of one colour.
    void annotate(AXObject *dump, const char *slotFolder, const QString &name, QColor banner)
    {
        AXObject anno{AString("root")};
        anno.node("legend")->setAttribute("name", AString(name));
        if (banner.isValid()) {
            QImage picture(16, 12, QImage::Format_RGB32);
            picture.fill(banner);
            const QByteArray b64 = pngBytes(picture).toBase64();
            anno.node("banner")->setValue(AString(b64.constData(), b64.size()));
        }
        const QString file = QStringLiteral("%1/%2/%3.%4.%5.anno")
                                 .arg(library->platformName, QString::fromLatin1(slotFolder),
                                      dump->attribute("md5").toString().toQString(),
                                      dump->attribute("sh1").toString().toQString(),
                                      dump->attribute("size").toString().toQString());
        QDir().mkpath(QFileInfo(path(file)).absolutePath());
        ASSERT_TRUE(anno.save(AString(path(file))));
    }
};

TEST_F(LibraryRebuild, FoldersOnDiskAndInTheTree)
{
    usePlatform("3DO");
    QStringList top;
    QList<int> kinds;
    for (int i = 0; i < library->topLevelItemCount(); ++i) {
        QTreeWidgetItem *it = library->topLevelItem(i);
        top << it->text(0);
        kinds << dumpLibrary::itemKind(it);
        EXPECT_FALSE(it->flags() & Qt::ItemIsSelectable) << i;
    }
    EXPECT_EQ(top, QStringList({"CD-ROM", "BIOS", "FONT-ROM", "FMV-ROM", "NVRAM", "Сохранения",
                                "Видео прохождения"}));
    EXPECT_EQ(kinds, QList<int>({1, 1, 1, 1, 1, 2, 8}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(library->topLevelItem(i)->data(0, dumpLibrary::KeyRole).toInt(), i);
    for (const char *dir : {"3DO/CD-ROM", "3DO/BIOS", "3DO/FONT-ROM", "3DO/FMV-ROM", "3DO/Machine-Save-States"})
        EXPECT_TRUE(QFileInfo(path(dir)).isDir()) << dir;
    EXPECT_FALSE(QFileInfo(path("3DO/NVRAM")).exists());
    EXPECT_TRUE(sameIcon(folder(0)->icon(0), iconDisc));
    EXPECT_TRUE(sameIcon(folder(4)->icon(0), iconNvram));
    // An empty disc folder counts 0.
    EXPECT_EQ(folder(0)->statusTip(0), QString("Всего: 0"));
    EXPECT_TRUE(folder(4)->statusTip(0).isEmpty());

    usePlatform("ColecoVision");
    EXPECT_TRUE(sameIcon(folder(0)->icon(0), iconRom));       // BIOS, flags 0
    EXPECT_TRUE(sameIcon(folder(1)->icon(0), iconCartridge)); // CARTRIDGE, flags 3
    EXPECT_TRUE(QFileInfo(path("ColecoVision/BIOS")).isDir());
    EXPECT_TRUE(QFileInfo(path("ColecoVision/CARTRIDGE")).isDir());
    EXPECT_EQ(library->topLevelItem(2)->text(0), QString("Сохранения"));
    EXPECT_EQ(library->topLevelItem(3)->text(0), QString("Видео прохождения"));
}

TEST_F(LibraryRebuild, DumpItemsTextsTipsAndIcons)
{
    // This file is written, so it exists on disk. The gone path is never written, so its dump is
    // listed but the file is missing.
    const QString present = writeFile("b-present.sms", patternBytes(1024, 1));
    const QString gone = path("a-gone.v1.sms");
    listDump("SMS", "CARTRIDGE", present, kMd5A, kShaA, 1024);
    listDump("SMS", "CARTRIDGE", gone, kMd5B, kShaB, 2048);
    const QString nvram = writeFile("saves.ram", QByteArray(64, '\0'));
    // The NVRAM dumps carry empty signatures and size 0, as listDump stores whatever it is given.
    listDump("3DO", "NVRAM", nvram, "", "", 0);
    listDump("3DO", "NVRAM", path("lost.ram"), "", "", 0);
    // The lost.iso file is never written, and its node is marked corrupted. The file junk.iso does
    // exist.
    listDump("3DO", "CD-ROM", path("lost.iso"), kMd5A, kShaA, 1)->setAttribute("corrupted", AString("true"));
    const QString junk = writeFile("junk.iso", patternBytes(4096, 2));
    listDump("3DO", "CD-ROM", junk, kMd5B, kShaB, 4096);

    usePlatform("SMS");
    QTreeWidgetItem *cart = folder(0);
    ASSERT_EQ(cart->childCount(), 2);
    QTreeWidgetItem *g = cart->child(0); // sorted: "a-gone.v1" first
    QTreeWidgetItem *p = cart->child(1);
    EXPECT_EQ(g->text(0), QString("a-gone.v1"));
    EXPECT_EQ(dumpLibrary::itemKind(g), int(dumpLibrary::dumpItem));
    // A dump item's key and tool tip are both the full path. The status tip joins size, md5 and
    // sha1 from the node's attributes.
    EXPECT_EQ(dumpLibrary::itemKey(g), gone);
    EXPECT_EQ(g->toolTip(0), gone);
    EXPECT_EQ(g->statusTip(0), QStringLiteral("размер:2048 md5:%1 sha1:%2").arg(kMd5B, kShaB));
    // A missing file shows the error icon whatever its signature.
    EXPECT_TRUE(sameIcon(g->icon(0), iconProblemError));
    EXPECT_TRUE(g->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(p->text(0), QString("b-present"));
    EXPECT_TRUE(sameIcon(p->icon(0), iconCartridgeAbsent)); // no banner of its own
    // The count tip counts every dump item in the folder, including the one whose file is missing.
    EXPECT_EQ(cart->statusTip(0), QString("Всего: 2"));

    usePlatform("3DO");
    QTreeWidgetItem *disc = folder(0);
    ASSERT_EQ(disc->childCount(), 2);
    // The children sort by text, so junk comes before lost.
    EXPECT_EQ(disc->child(0)->text(0), QString("junk"));
    EXPECT_TRUE(sameIcon(disc->child(0)->icon(0), iconProblemWarning)); // no 3DO disc
    EXPECT_EQ(disc->child(1)->text(0), QString("lost"));
    EXPECT_TRUE(sameIcon(disc->child(1)->icon(0), iconProblemError));
    // Only the corrupted disc gets the error foreground. The next line checks that the other disc
    // keeps its colour.
    EXPECT_EQ(disc->child(1)->foreground(0).color(), skinColorError); // corrupted disc
    EXPECT_NE(disc->child(0)->foreground(0).color(), skinColorError);
    QTreeWidgetItem *nv = folder(4);
    ASSERT_EQ(nv->childCount(), 2);
    // A missing NVRAM file shows the error icon, like a missing dump in any other slot.
    EXPECT_EQ(nv->child(0)->text(0), QString("lost"));
    EXPECT_TRUE(sameIcon(nv->child(0)->icon(0), iconProblemError));
    // An NVRAM item whose file is present gets the absent-NVRAM icon. The test expects it to carry
    // no status tip.
    EXPECT_TRUE(sameIcon(nv->child(1)->icon(0), iconNvramAbsent));
    EXPECT_TRUE(nv->child(1)->statusTip(0).isEmpty());
}

// The corrupted attribute changes the foreground of discs only. The same attribute on a cartridge
// leaves the colour alone.
TEST_F(LibraryRebuild, CorruptedColoursDiscsOnly)
{
    const QString rom = writeFile("game.sms", patternBytes(1024, 3));
    listDump("SMS", "CARTRIDGE", rom, kMd5A, kShaA, 1024)->setAttribute("corrupted", AString("true"));
    usePlatform("SMS");
    EXPECT_NE(folder(0)->child(0)->foreground(0).color(), skinColorError);
}

TEST_F(LibraryRebuild, AnnotatedDumpsSortFirstWithTheirBanner)
{
    const QString plain = writeFile("alpha.sms", patternBytes(1024, 4));
    const QString named = writeFile("zulu.sms", patternBytes(1024, 5));
    const QString broken = writeFile("mike.sms", patternBytes(1024, 6));
    listDump("SMS", "CARTRIDGE", plain, kMd5A, kShaA, 1024);
    AXObject *z = listDump("SMS", "CARTRIDGE", named, kMd5B, kShaB, 1024);
    // m shares kMd5B with z but pairs it with kShaA. Its annotation file name therefore differs
    // from z's, so a malformed file can sit beside a good one.
    AXObject *m = listDump("SMS", "CARTRIDGE", broken, kMd5B, kShaA, 1024);
    usePlatform("SMS");
    annotate(z, "CARTRIDGE", "Zeta", QColor(0, 200, 0));
    // A malformed annotation: the dump shows unannotated, the file is kept aside.
    const QString bad = path(QStringLiteral("SMS/CARTRIDGE/%1.%2.1024.anno").arg(kMd5B, kShaA));
    writeFile(QStringLiteral("SMS/CARTRIDGE/%1.%2.1024.anno").arg(kMd5B, kShaA), "<root><legend");
    (void)m;
    // usePlatform built the tree before the annotations existed. The refresh rebuilds it with
    // them.
    library->refresh();
    const QStringList texts = childTexts(folder(0));
    // The annotated dump shows its legend name with a leading space, and the space sorts before
    // any letter, so it comes first.
    EXPECT_EQ(texts, QStringList({" Zeta", "alpha", "mike"}));
    QTreeWidgetItem *first = folder(0)->child(0);
    EXPECT_EQ(dumpLibrary::itemKey(first), named);
    // The item's icon is the banner picture, so its centre pixel has the banner's colour.
    EXPECT_EQ(QColor(centrePixel(first->icon(0))), QColor(0, 200, 0));
    // The test expects the malformed annotation to be renamed with a .bak suffix.
    EXPECT_TRUE(QFileInfo(bad + ".bak").isFile());
    // mike's annotation failed to load, so the item gets the plain cartridge-absent icon.
    EXPECT_TRUE(sameIcon(folder(0)->child(2)->icon(0), iconCartridgeAbsent));
}

TEST_F(LibraryRebuild, SearchItemFromSixteenDumps)
{
    // A folder with 15 dumps has no search line, and one with 16 does. Each count uses its own
    // platform so the two runs never share a slot: CARTRIDGE is folder 1 on ColecoVision and
    // folder 0 on SMS.
    for (int n : {15, 16}) {
        SCOPED_TRACE(n);
        const char *platform = n == 15 ? "ColecoVision" : "SMS";
        const char *slot = "CARTRIDGE";
        for (int i = 0; i < n; ++i)
            listDump(platform, slot, path(QStringLiteral("%1/g%2.rom").arg(n).arg(i, 2, 10, QChar('0'))),
                     kMd5A, kShaA, 1000 + i);
        usePlatform(platform);
        QTreeWidgetItem *cart = folder(n == 15 ? 1 : 0);
        if (n == 15) {
            EXPECT_EQ(cart->childCount(), 15);
            EXPECT_NE(dumpLibrary::itemKind(cart->child(0)), int(dumpLibrary::searchItem));
            EXPECT_EQ(cart->statusTip(0), QString("Всего: 15"));
            continue;
        }
        // The 16 dumps plus the search item at index 0 make 17 children. The count tip still says
        // 16, so the search item is not counted.
        ASSERT_EQ(cart->childCount(), 17);
        QTreeWidgetItem *search = cart->child(0);
        EXPECT_EQ(dumpLibrary::itemKind(search), int(dumpLibrary::searchItem));
        EXPECT_TRUE(search->text(0).isEmpty());
        EXPECT_TRUE(search->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(search->flags() & Qt::ItemIsSelectable);
        EXPECT_TRUE(sameIcon(search->icon(0), iconSearch));
        EXPECT_EQ(cart->statusTip(0), QString("Всего: 16"));
    }
}

TEST_F(LibraryRebuild, SearchHidesAndShowsSiblings)
{
    // The 16 dump names cycle through the five entries. This gives 4 names from the first entry (i
    // = 0, 5, 10, 15) and 3 from each of the other four.
    const char *names[] = {"Alpha Strike", "alphabet", "Beta", "Gamma ALPHA", "delta"};
    for (int i = 0; i < 16; ++i)
        listDump("SMS", "CARTRIDGE",
                 path(QStringLiteral("%1 %2.sms").arg(QString::fromLatin1(names[i % 5])).arg(i)), kMd5A,
                 kShaA, 100 + i);
    usePlatform("SMS");
    QTreeWidgetItem *cart = folder(0);
    QTreeWidgetItem *search = cart->child(0);
    const struct
    {
        const char *text;
        int visible;
    } rows[] = {{"ALPHA", 10}, {"alp", 10}, {"bet", 6}, {"zzz", 0}, {"", 16}, {"DELTA 4", 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        search->setText(0, QString::fromLatin1(row.text)); // itemChanged runs the search
        int visible = 0;
        // The loop starts at 1 to skip the search item at index 0.
        for (int i = 1; i < cart->childCount(); ++i)
            visible += cart->child(i)->isHidden() ? 0 : 1;
        EXPECT_EQ(visible, row.visible);
        EXPECT_FALSE(search->isHidden());
        // The search text is kept as the search item's key.
        EXPECT_EQ(dumpLibrary::itemKey(search), QString::fromLatin1(row.text));
    }
}

TEST_F(LibraryRebuild, DuplicatesMarkedAndUnmarked)
{
    AXObject *one = listDump("SMS", "CARTRIDGE", path("one.sms"), kMd5A, kShaA, 1024);
    listDump("SMS", "CARTRIDGE", path("two.sms"), kMd5A, kShaA, 1024);
    listDump("SMS", "CARTRIDGE", path("three.sms"), kMd5B, kShaB, 1024);
    listDump("SMS", "CARTRIDGE", path("four.sms"), kMd5A, kShaA, 2048); // size differs
    usePlatform("SMS");
    QTreeWidgetItem *cart = folder(0);
    QMap<QString, bool> marked;
    // An item counts as marked only when its background is solid and in the duplicate colour. The
    // items one and two share md5, sha1 and size. The item four differs only in size, so it must
    // stay unmarked.
    for (int i = 0; i < cart->childCount(); ++i)
        marked[cart->child(i)->text(0)] = cart->child(i)->background(0).color() == skinColorDuplicate &&
                                          cart->child(i)->background(0).style() == Qt::SolidPattern;
    EXPECT_TRUE(marked["one"]);
    EXPECT_TRUE(marked["two"]);
    EXPECT_FALSE(marked["three"]);
    EXPECT_FALSE(marked["four"]);

    // Deleting the node removes the dump from the configuration. After the refresh, two has no
    // twin left and loses its mark.
    delete one;
    library->refresh();
    cart = folder(0);
    for (int i = 0; i < cart->childCount(); ++i)
        EXPECT_NE(cart->child(i)->background(0).style(), Qt::SolidPattern) << i;
    // Marking again counts what the folder holds.
    EXPECT_EQ(cart->statusTip(0), QString("Всего: 3"));
}

TEST_F(LibraryRebuild, RecordingsIconsAndVanishedFiles)
{
    usePlatform("SMS");
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(QColor(10, 20, 250));
    // Every recording starts with the same head plus a TIME chunk. The first adds an IMAG chunk
    // holding a PNG, the second a SEED chunk, and the third nothing more.
    const QByteArray head = recordingHead("SMS:1:2.8.J") + chunk(kTagTime, "t");
    const QString withIcon = writeFile("rec/with.icon.recplay", head + chunk(kTagImag, "", pngBytes(picture)));
    const QString without = writeFile("rec/without.recplay", head + chunk(kTagSeed, "", "1234"));
    const QString vanish = writeFile("rec/vanish.recplay", head);
    for (const QString &r : {withIcon, without, vanish})
        library->addRecord(r);
    // The file vanish.recplay is removed after it was added. The refresh then drops it, leaving
    // two items.
    QFile::remove(vanish);
    library->refresh();
    // The recordings folder is the last top-level item.
    QTreeWidgetItem *records = library->topLevelItem(library->topLevelItemCount() - 1);
    ASSERT_EQ(records->childCount(), 2);
    // Only the .recplay extension is cut, so the inner dot of with.icon stays.
    EXPECT_EQ(records->child(0)->text(0), QString("with.icon"));
    EXPECT_EQ(dumpLibrary::itemKind(records->child(0)), int(dumpLibrary::recordItem));
    EXPECT_EQ(records->child(0)->toolTip(0), withIcon);
    EXPECT_EQ(QColor(centrePixel(records->child(0)->icon(0))), QColor(10, 20, 250));
    // A recording without an IMAG chunk has a null icon.
    EXPECT_TRUE(records->child(1)->icon(0).isNull());
    // The configuration keeps a Rec node only for the two recordings still on disk.
    EXPECT_EQ(config.find("Library/Platform-SMS/Records")->childrenNamed("Rec").length(), 2);
    // A recording has no node of its own.
    EXPECT_EQ(config.find("Library/ErrorAccess"), nullptr);
    // Asking itemNode for a recording is what creates the Library/ErrorAccess node. It was absent
    // just before and is found just after.
    AXObject *node = library->itemNode(records->child(0));
    EXPECT_NE(node, nullptr);
    EXPECT_EQ(node, config.find("Library/ErrorAccess"));
}

TEST(LibraryRecordingIcon, HostileRecordingsGiveNoIcon)
{
    QTemporaryDir dir;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QByteArray png = pngBytes(picture);
    const QByteArray head = recordingHead("SMS:1:2.8.J");
    // Each row expects recordingIcon to return a null icon unless the file holds a whole,
    // well-formed IMAG chunk with a readable picture. The damaged rows use rawHead to claim chunk
    // lengths that are too small, reach past the end of the file or are huge, with nothing after
    // them.
    const struct
    {
        const char *why;
        QByteArray bytes;
        bool icon;
    } rows[] = {
        {"good", head + chunk(kTagImag, "", png), true},
        {"total 0", head + rawHead(kTagTime, 0, 0, 0) + chunk(kTagImag, "", png), false},
        {"total 8", head + rawHead(kTagTime, 0, 0, 8) + chunk(kTagImag, "", png), false},
        {"IMAG past the end", head + rawHead(kTagImag, 0, 0, 16 + png.size() + 100) + png, false},
        {"IMAG of 4 GiB", head + rawHead(kTagImag, 0, 0, 0xFFFFFFFFu) + png, false},
        {"skip past the end", head + rawHead(kTagTime, 0, 0, 1 << 30) + chunk(kTagImag, "", png), false},
        {"not a picture", head + chunk(kTagImag, "", "not a png"), false},
        {"short head", head + QByteArray("IMAG"), false},
        {"empty", QByteArray(), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        const QString file = dir.filePath(QString::fromLatin1(row.why) + ".recplay");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(row.bytes);
        f.close();
        // The icon is non-null exactly when the row expects one.
        EXPECT_EQ(!dumpLibrary::recordingIcon(file).isNull(), row.icon);
    }
    // A file that does not exist also gives a null icon.
    EXPECT_TRUE(dumpLibrary::recordingIcon(dir.filePath("missing.recplay")).isNull());
}

TEST_F(LibraryRebuild, ItemNodesAndExpandedFlags)
{
    const QString rom = writeFile("game.sms", patternBytes(1024, 7));
    AXObject *dump = listDump("SMS", "CARTRIDGE", rom, kMd5A, kShaA, 1024);
    usePlatform("SMS");
    QTreeWidgetItem *cart = folder(0);
    QTreeWidgetItem *saves = library->topLevelItem(1);
    QTreeWidgetItem *records = library->topLevelItem(2);
    // itemNode maps each level of the tree to a node. The invisible root maps to Library, a slot
    // folder to its slot node and a dump item to its own dump node. The saves item maps to
    // Machine-Save-States and the recordings folder to ErrorAccess.
    EXPECT_EQ(library->itemNode(library->invisibleRootItem()), config.find("Library"));
    EXPECT_EQ(library->itemNode(cart), slotConfig("SMS", "CARTRIDGE"));
    EXPECT_EQ(library->itemNode(cart->child(0)), dump);
    EXPECT_EQ(library->itemNode(saves), config.find("Library/Platform-SMS/Machine-Save-States"));
    AXObject *recordsNode = library->itemNode(records);
    EXPECT_EQ(recordsNode, config.find("Library/ErrorAccess"));

    // The expanded states survive a refresh. The refresh also stores the cartridge folder's state
    // in its slot node as the attribute expanded="true".
    cart->setExpanded(true);
    records->setExpanded(true);
    library->refresh();
    EXPECT_TRUE(folder(0)->isExpanded());
    EXPECT_FALSE(library->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(library->topLevelItem(2)->isExpanded());
    EXPECT_EQ(slotConfig("SMS", "CARTRIDGE")->attribute("expanded").toBool(), true);

    // A platform switch does not store them; collapsing and storing does.
    folder(0)->setExpanded(false);
    // The platform switch rebuilds the tree from the stored flag, so the unsaved collapse is lost.
    // saveExpanded writes the current state, which the next switch then keeps.
    usePlatform("SMS");
    EXPECT_TRUE(folder(0)->isExpanded());
    folder(0)->setExpanded(false);
    library->saveExpanded();
    usePlatform("SMS");
    EXPECT_FALSE(folder(0)->isExpanded());

    // Values read back from a file are text.
    const QString saved = path("c.xml");
    // The configuration is saved and then loaded into a tree of its own. Its attributes come back
    // as text rather than as the bool stored earlier.
    ASSERT_TRUE(config.save(AString(saved)));
    AXObject again{AString("marlith")};
    ASSERT_TRUE(again.load(AString(saved)));
    // An empty text for the Records expanded attribute must read as collapsed.
    again.node("Library/Platform-SMS/Records")->setAttribute("expanded", AString(""));
    // A second library is built over the reloaded node. The cartridge flag was saved as collapsed,
    // and the single dump node survived the round trip.
    dumpLibrary second(again.node("Library"));
    second.setPlatform("SMS", platformInfoSMS().media);
    EXPECT_FALSE(second.topLevelItem(0)->isExpanded());
    EXPECT_FALSE(second.topLevelItem(2)->isExpanded());
    EXPECT_EQ(second.topLevelItem(0)->childCount(), 1);
}
