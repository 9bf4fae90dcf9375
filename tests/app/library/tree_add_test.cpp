// Adding dumps and recordings: the dump nodes, the signing tasks and their
// completions, archives, and recordings filed by the platform inside them.
#include "tree_rig.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include "binarfile.h"
#include "afile.h"
#include "atranslation.h"
#include "dumpadapter.h"
#include "dumpadapter_jaguar.h"
#include "dumpsignature.h"
#include "opera_image.h"
#include "prompt.h"

using namespace treetest;

namespace {

// Hex text of a packed signature, the form slot_fileComplete receives.
QString packedHex(const dumpSignature &sig)
{
    return sig.pack().toHex().toQString();
}

} // namespace

class LibraryAdd : public TreeTest
{
protected:
    // Packs the file at source into an archive at target, made for the SMS
    // slot named.
    static bool pack(const QString &source, const QString &target, const std::u16string &slot)
    {
        // The file is deleted here when its open fails; after a successful open it is handed to
        // the adapter.
        AFile *in = new AFile(AString(source));
        if (!in->open(AFileProto::Read)) {
            delete in;
            return false;
        }
        dumpAdapter plain(in);
        // The archive is written with platform "SMS" and the given slot name, which the library
        // later checks against the slot the archive is added to.
        return binArWrite(&plain, AString(target), u"SMS", slot, nullptr, nullptr);
    }
};

TEST_F(LibraryAdd, SignedDumpNodeMatchesTheTools)
{
    usePlatform("SMS");
    const QString file = writeFile("roms/Some Game.sms", patternBytes(32768, 7));
    // addFile only queues a signing task; the dump node appears when runTasks runs it.
    EXPECT_TRUE(library->addFile(0, file));
    // Nothing is listed until the task ends; last-path is already there.
    EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());
    EXPECT_EQ(library->lastPath(0), workPath + "/roms");
    ASSERT_EQ(tasks.size(), 1u);
    // A task is named "CRC - " followed by the file's base name.
    EXPECT_TRUE(tasks[0]->name().startsWith("CRC - Some Game"));
    runTasks();

    // dumpSelector finds the slot's Dump node by its path attribute.
    AXObject *dump = slotConfig("SMS", "CARTRIDGE")->find(dumpLibrary::dumpSelector(file));
    ASSERT_NE(dump, nullptr);
    // The system md5sum and sha1sum tools give digests computed outside the library, checked below
    // for hex lengths 32 and 40.
    const QString md5 = toolDigest("md5sum", file);
    const QString sha1 = toolDigest("sha1sum", file);
    ASSERT_EQ(md5.size(), 32);
    ASSERT_EQ(sha1.size(), 40);
    AXObject copy = *dump;
    copy.removeAttribute("last-path");
    const QString expected = QStringLiteral("<Dump path=\"%1\" size=\"32768\" fast-md5=\"%2\" md5=\"%2\" sh1=\"%3\" />")
                                 .arg(file, md5, sha1);
    // Attribute order as written: path, size, fast-md5, md5, sh1.
    QStringList order;
    for (int i = 0; i < dump->attributeOrder.length(); ++i)
        order << dump->attributeOrder.at(i).toQString();
    // Attribute order is checked on the node itself and then again in the saved XML.
    EXPECT_EQ(order, QStringList({"path", "size", "fast-md5", "md5", "sh1"}));
    EXPECT_EQ(dump->attribute("md5").toString().toQString(), md5);
    EXPECT_EQ(dump->attribute("fast-md5").toString().toQString(), md5);
    EXPECT_EQ(dump->attribute("sh1").toString().toQString(), sha1);
    EXPECT_EQ(dump->attribute("size").toInt(), 32768);
    // The file as written carries the same order.
    const QString saved = path("lib.xml");
    // The configuration is saved so the check covers the text written to disk, not only the node
    // held in memory.
    ASSERT_TRUE(config.save(AString(saved)));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(xml.contains(expected)) << xml.toStdString();

    // The completion rebuilt the tree: the item shows the signature.
    QTreeWidgetItem *cart = folder(0);
    ASSERT_NE(cart, nullptr);
    ASSERT_EQ(cart->childCount(), 1);
    EXPECT_EQ(cart->child(0)->statusTip(0),
              QStringLiteral("размер:32768 md5:%1 sha1:%2").arg(md5, sha1));
}

TEST_F(LibraryAdd, OncePerSlot)
{
    // On the 3DO, slot 4 (NVRAM) is listed at once with no signing task; a second add of the same
    // file lists nothing more.
    usePlatform("3DO");
    const QString file = writeFile("plain.rom", patternBytes(4096, 1));
    // Two plain-adapter slots of the 3DO would refuse a non-Opera image, so
    // the NVRAM slot (listed at once) and a second kind of platform show it.
    library->addFile(4, file);
    library->addFile(4, file);
    EXPECT_EQ(dumpPaths("3DO", "NVRAM"), QStringList({file}));
    EXPECT_TRUE(tasks.empty());

    usePlatform("ColecoVision");
    QByteArray cart = patternBytes(8192, 2);
    // The bytes 55 AA at the start mark a ColecoVision cartridge; without them the cartridge slot
    // refuses the file.
    cart[0] = char(0x55);
    cart[1] = char(0xAA);
    const QString rom = writeFile("game.col", cart);
    library->addFile(1, rom);
    runTasks();
    // The file is listed already, so no second task is made.
    library->addFile(1, rom); // listed: no second task
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(dumpPaths("ColecoVision", "CARTRIDGE"), QStringList({rom}));

    usePlatform("Jaguar");
    const QString any = writeFile("any.bin", patternBytes(2048, 3));
    // On the Jaguar, slot 1 is the BIOS slot.
    library->addFile(1, any); // "BIOS": plain adapter
    runTasks();
    library->addFile(1, any);
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(dumpPaths("Jaguar", "BIOS"), QStringList({any}));
    EXPECT_TRUE(dumpPaths("Jaguar", "CARTRIDGE").isEmpty());
}

TEST_F(LibraryAdd, TwoSlotsListItTwice)
{
    usePlatform("Jaguar");
    // A cartridge image is also a plain image: the BIOS slot takes it too.
    QByteArray bytes(reinterpret_cast<const char *>(jaguarImage::headerBlock()), jaguarImage::kHeaderBlock);
    const QString file = writeFile("game.j64", bytes + patternBytes(4096, 4));
    library->addFile(0, file);
    library->addFile(1, file);
    // Adding the file to two slots makes one signing task for each slot.
    EXPECT_EQ(tasks.size(), 2u);
    runTasks();
    EXPECT_EQ(dumpPaths("Jaguar", "BIOS"), QStringList({file}));
    EXPECT_EQ(dumpPaths("Jaguar", "CARTRIDGE"), QStringList({file}));
    EXPECT_EQ(folder(0)->childCount(), 1);
    EXPECT_EQ(folder(1)->childCount(), 1);
}

// Cartridges cut short between listing and signing: their signing passes
// fall short, one message names each with how far its pass got, and nothing
// is filed for them; the good one of the same add is listed.
TEST_F(LibraryAdd, ImagesCutBeforeTheyAreSignedAreNamedInOneMessageAndNotFiled)
{
    usePlatform("Jaguar");
    ScriptedPrompt prompt;
    QByteArray bytes(reinterpret_cast<const char *>(jaguarImage::headerBlock()), jaguarImage::kHeaderBlock);
    // The messages below give the full length as 12288, which is the header block plus these 4096
    // bytes.
    bytes += patternBytes(4096, 6);
    const QString cut = writeFile("cut.j64", bytes);
    const QString good = writeFile("good.j64", bytes);
    const QString shorter = writeFile("shorter.j64", bytes);
    library->addFile(0, cut);
    library->addFile(0, good);
    library->addFile(0, shorter);
    ASSERT_EQ(tasks.size(), 3u);
    // The files are cut after their tasks were made and before the tasks run, so each signing pass
    // reads less than the length recorded when the file was listed.
    ASSERT_TRUE(QFile::resize(cut, 5000));
    ASSERT_TRUE(QFile::resize(shorter, 9000));
    runTasks();

    EXPECT_EQ(dumpPaths("Jaguar", "CARTRIDGE"), QStringList({good}));
    ASSERT_EQ(prompt.calls.size(), 1);
    EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Warning);
    EXPECT_EQ(prompt.calls[0].caption, QString::fromUtf8("Добавление в коллекцию"));
    QStringList lines = prompt.calls[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << prompt.calls[0].text.toStdString();
    EXPECT_EQ(lines.takeFirst(), QString::fromUtf8("Не добавлены в коллекцию:"));
    // The tasks end in any order, so the lines are sorted; "cut" then comes before "shorter".
    lines.sort(); // the tasks end in any order
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("cut.j64: файл не читается до конца: прочитано 5000 байт из 12288"),
                                  QString::fromUtf8("shorter.j64: файл не читается до конца: прочитано 9000 байт из 12288")}));
    // These failures go into the one warning and not into the refusal list.
    EXPECT_TRUE(library->refusals.isEmpty());
}

TEST_F(LibraryAdd, CompletionsThatStoreNothing)
{
    usePlatform("SMS");
    const QString file = writeFile("game.sms", patternBytes(32768, 5));
    // A default signature has size 0.
    dumpSignature empty;
    dumpSignature real;
    real.size = 32768;
    real.md5 = AData::fromHex("00112233445566778899aabbccddeeff");
    real.fastMd5 = real.md5;
    real.sha1 = AData::fromHex("00112233445566778899aabbccddeeff00112233");
    const struct
    {
        const char *why;
        int slot;
        QString packed;
    } rows[] = {
        {"size 0", 0, packedHex(empty)},
        {"not hex", 0, QStringLiteral("zz-not-a-signature")},
        {"wrong length", 0, packedHex(real).left(30)},
        {"slot past the list", 3, packedHex(real)},
        {"negative slot", -1, packedHex(real)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        library->slot_fileComplete(file, row.slot, row.packed);
        EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());
        // Each bad completion leaves the platform node with no direct Dump child.
        EXPECT_EQ(config.find("Library/Platform-SMS")->childrenNamed("Dump").length(), 0);
    }
    // A direct, well-formed completion files under the current slot.
    library->slot_fileComplete(file, 0, packedHex(real));
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({file}));
}

TEST_F(LibraryAdd, ArchiveIsListedAtOnceFromItsHead)
{
    usePlatform("SMS");
    const QString source = writeFile("game.sms", patternBytes(32768, 6));
    const QString archive = path("game.binar");
    ASSERT_TRUE(pack(source, archive, u"CARTRIDGE"));
    library->addFile(0, archive);
    // An archive is filed at once from its head, with no signing task; its size and digests are
    // those of the packed source.
    EXPECT_TRUE(tasks.empty());
    AXObject *dump = slotConfig("SMS", "CARTRIDGE")->find(dumpLibrary::dumpSelector(archive));
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->attribute("size").toInt(), 32768);
    EXPECT_EQ(dump->attribute("md5").toString().toQString(), toolDigest("md5sum", source));
    EXPECT_EQ(dump->attribute("sh1").toString().toQString(), toolDigest("sha1sum", source));
    QStringList order;
    for (int i = 0; i < dump->attributeOrder.length(); ++i)
        order << dump->attributeOrder.at(i).toQString();
    EXPECT_EQ(order, QStringList({"path", "size", "fast-md5", "md5", "sh1"}));

    // An archive of another slot is refused: only last-path changes.
    const QString foreign = path("foreign.binar");
    // An archive packed for the BIOS slot is refused when added to the cartridge slot.
    ASSERT_TRUE(pack(source, foreign, u"BIOS"));
    library->addFile(0, foreign);
    EXPECT_TRUE(tasks.empty());
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({archive}));
}

TEST_F(LibraryAdd, ArchiveWithADamagedBlockIsRefusedByItsDigests)
{
    usePlatform("SMS");
    const QString source = writeFile("game.sms", patternBytes(32768, 6));
    const QString good = path("good.binar");
    ASSERT_TRUE(pack(source, good, u"CARTRIDGE"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray archive = f.readAll();
    f.close();
    // The first block follows the head and the names "SMS" and "CARTRIDGE";
    // random bytes are stored as they are, behind one method byte.
    const int firstBlock = 104 + 2 * 4 + 2 * 10;
    QByteArray flipped = archive;
    // Flipping one bit inside the block's data still unpacks, so only the digest check catches it.
    flipped[firstBlock + 100] = char(flipped[firstBlock + 100] ^ 0x40);
    QByteArray undecodable = archive;
    // The block's method byte is set to 0xFF, which the reader cannot unpack.
    undecodable[firstBlock] = char(0xFF);
    QByteArray cut = archive;
    // 60 bytes is less than the 104-byte head.
    cut.truncate(60);
    // The slot name's offset (head bytes 18-19) past the end of the file.
    QByteArray names = archive;
    names[18] = char(0xFF);
    names[19] = char(0xFF);
    // The platform name one byte on: its units would read as other
    // characters, the archive as one of another platform.
    QByteArray odd = archive;
    // 105 is one byte past the end of the 104-byte head.
    odd[16] = char(105);

    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"flipped.binar", flipped, "MD5 и SHA-1 распакованного образа не совпадают"},
        {"undecodable.binar", undecodable, "блок 0 не распаковывается"},
        {"cut.binar", cut, "повреждённый архив: заголовок не читается целиком"},
        {"names.binar", names, "повреждённый архив: в заголовке неверное положение имён платформы и слота"},
        {"odd.binar", odd, "повреждённый архив: в заголовке неверное положение имён платформы и слота"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(c.name, c.bytes);
        // Cleared so that each case counts only its own refusal.
        library->refusals.clear();
        library->addFile(0, file);
        EXPECT_TRUE(tasks.empty());
        EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());
        ASSERT_EQ(library->refusals.size(), 1);
        // A refusal is the file's name, ": ", then the reason.
        EXPECT_TRUE(library->refusals[0].startsWith(QString::fromLatin1(c.name) + ": "));
        EXPECT_TRUE(library->refusals[0].contains(QString::fromUtf8(c.why)))
            << library->refusals[0].toStdString();
    }
    // The intact archive is listed; the rebuild leaves no item current.
    library->refusals.clear();
    library->addFile(0, good);
    EXPECT_TRUE(library->refusals.isEmpty());
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({good}));
    library->refresh();
    // After the rebuild, no item is current.
    EXPECT_EQ(library->currentItem(), nullptr);
}

// A damaged archive is named in the user's words: the prefix and the
// reader's reason both go through the translation table.
TEST_F(LibraryAdd, ArchiveRefusalIsShownTranslated)
{
    usePlatform("SMS");
    const QString source = writeFile("game.sms", patternBytes(32768, 6));
    const QString packed = path("packed.binar");
    ASSERT_TRUE(pack(source, packed, u"CARTRIDGE"));
    QFile f(packed);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray archive = f.readAll();
    QByteArray names = archive;
    // An offset of 0 points the platform name at the archive's magic.
    names[16] = char(0); // the platform name's offset on the magic

    const struct
    {
        const char *origin;
        const char *translation;
    } pairs[] = {
        {"повреждённый архив: ", "damaged archive: "},
        {"заголовок не читается целиком", "head cut short"},
        {"в заголовке неверное положение имён платформы и слота", "names misplaced"},
    };
    for (const auto &pair : pairs)
        addTranslation(AString(pair.origin), AString(pair.translation));
    // Cleared however the test ends.
    const auto cleared = qScopeGuard([&pairs] {
        for (const auto &pair : pairs)
            addTranslation(AString(pair.origin), AString());
    });

    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *shown;
    } rows[] = {
        {"cut.binar", archive.left(60), "cut.binar: damaged archive: head cut short"},
        {"names.binar", names, "names.binar: damaged archive: names misplaced"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        library->refusals.clear();
        library->addFile(0, writeFile(row.name, row.bytes));
        // The prefix and the reason are translated separately and joined after the file name and
        // ": ".
        EXPECT_EQ(library->refusals.join('\n').toStdString(), std::string(row.shown));
    }
    EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());
}

TEST_F(LibraryAdd, EveryRefusedDumpIsNamedWithItsReason)
{
    struct Case
    {
        const char *platform;
        int slot;
        const char *name;
        QByteArray bytes;
        const char *why;
    } cases[] = {
        {"SMS", 0, "empty.sms", QByteArray(), "файл пуст"},
        {"SMS", 0, "huge.sms", QByteArray(4194305, 'x'), "больше 4 МБ"},
        {"ColecoVision", 1, "plain.col", patternBytes(16384, 3), "нет метки 55 AA"},
        {"ColecoVision", 0, "bios.rom", patternBytes(4096, 3), "ровно 8192"},
        {"Jaguar", 0, "noise.j64", patternBytes(20000, 4), "не картридж, файл JAGR или COFF"},
        {"3DO", 0, "noise.iso", patternBytes(20000, 5), "нет заголовка тома"},
        {"3DO", 1, "noise.rom", patternBytes(20000, 5), "нет тома «rom»"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        usePlatform(c.platform);
        const QString file = writeFile(c.name, c.bytes);
        library->refusals.clear();
        library->addFile(c.slot, file);
        EXPECT_TRUE(tasks.empty());
        EXPECT_EQ(library->findDumpNode(c.slot, file), nullptr);
        ASSERT_EQ(library->refusals.size(), 1);
        EXPECT_TRUE(library->refusals[0].startsWith(QString::fromLatin1(c.name) + ": "));
        EXPECT_TRUE(library->refusals[0].contains(QString::fromUtf8(c.why)))
            << library->refusals[0].toStdString();
    }
    // A file that is not there.
    usePlatform("SMS");
    library->refusals.clear();
    // A path with no file behind it is refused as well, and reported by its base name.
    library->addFile(0, path("missing.sms"));
    ASSERT_EQ(library->refusals.size(), 1);
    EXPECT_EQ(library->refusals[0], QString::fromUtf8("missing.sms: файла нет"));
}

TEST_F(LibraryAdd, HostileCharactersRoundTripThroughTheSelector)
{
    usePlatform("SMS");
    // Spaces, a comma, "=", "#", quotes and ">" in the path must survive the selector, through
    // both find and save/load.
    const QString file = writeFile(QString::fromUtf8("папка с пробелами/Игра, версия=2 #1 \"x\" a>b.sms"),
                                   patternBytes(32768, 8));
    library->addFile(0, file);
    runTasks();
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({file}));
    EXPECT_EQ(library->lastPath(0), QFileInfo(file).absolutePath());
    ASSERT_EQ(folder(0)->childCount(), 1);
    QTreeWidgetItem *item = folder(0)->child(0);
    EXPECT_EQ(dumpLibrary::itemKey(item), file);
    // The item shows the base name without its extension.
    EXPECT_EQ(item->text(0), QString::fromUtf8("Игра, версия=2 #1 \"x\" a>b"));
    EXPECT_EQ(library->itemNode(item), slotConfig("SMS", "CARTRIDGE")->find(dumpLibrary::dumpSelector(file)));
    // The configuration survives a save and a load.
    const QString saved = path("config.xml");
    ASSERT_TRUE(config.save(AString(saved)));
    AXObject back;
    ASSERT_TRUE(back.load(AString(saved)));
    AXObject *dump = back.find(AString("Library/Platform-SMS/CARTRIDGE/") + dumpLibrary::dumpSelector(file));
    ASSERT_NE(dump, nullptr);
    EXPECT_EQ(dump->attribute("path").toString().toQString(), file);
}

TEST_F(LibraryAdd, CompletionLandsWhereTheTaskWasMade)
{
    usePlatform("SMS");
    const QString file = writeFile("game.sms", patternBytes(32768, 9));
    library->addFile(0, file);
    ASSERT_EQ(tasks.size(), 1u);
    // The user switches while the task waits; it completes under 3DO.
    usePlatform("3DO");
    runTasks();
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({file}));
    for (const char *slot : {"CD-ROM", "BIOS", "FONT-ROM", "FMV-ROM", "NVRAM"})
        EXPECT_TRUE(dumpPaths("3DO", slot).isEmpty()) << slot;
    // The tree still shows the current platform.
    EXPECT_EQ(library->platformName, QString("3DO"));
    // The 3DO's five slot folders plus two more top-level items.
    EXPECT_EQ(library->topLevelItemCount(), 5 + 2);

    // A task of a 3DO slot index that the next platform lacks.
    const QString nv = writeFile("more.sms", patternBytes(32768, 10));
    usePlatform("SMS");
    library->addFile(0, nv);
    usePlatform("ColecoVision");
    // The task was made for SMS slot 0 and runs while ColecoVision is current; it files under SMS,
    // and the ColecoVision slot with the same index gets nothing.
    runTasks();
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({file, nv}));
    EXPECT_TRUE(dumpPaths("ColecoVision", "BIOS").isEmpty());
}

TEST_F(LibraryAdd, SlotIndexPastTheNewPlatformsList)
{
    // "FMV-ROM" is the 3DO's slot 3; SMS has one slot.
    operatest::OperaImage image;
    image.identifier = "fmvrom";
    image.addFile(0, "fmv", std::string(5000, 'f'));
    const std::string volume = image.build();
    const QString file = writeFile("fmv.rom", QByteArray(volume.data(), int(volume.size())));
    usePlatform("3DO");
    library->addFile(3, file);
    ASSERT_EQ(tasks.size(), 1u);
    usePlatform("SMS");
    runTasks();
    EXPECT_EQ(dumpPaths("3DO", "FMV-ROM"), QStringList({file}));
    EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());
    // The SMS tree that is showing gets no item from the 3DO task.
    EXPECT_EQ(folder(0)->childCount(), 0);
}

TEST_F(LibraryAdd, PackingCompletionFilesInTheSourceSlot)
{
    usePlatform("SMS");
    const QString source = writeFile("game.sms", patternBytes(32768, 11));
    QString copy = source;
    // createAdapter takes the path as a modifiable argument, so a copy is passed.
    dumpAdapter *adapter = library->createAdapter(0, copy);
    ASSERT_NE(adapter, nullptr);
    const QString target = path("game.binar");
    auto *task = new dlTaskMkBinar(library.get(), adapter, target, "SMS", "CARTRIDGE", 0);
    // trackTask records the task with its source slot; a task that is not tracked, like the stray
    // one below, has its completion ignored.
    library->trackTask(task, 0);
    QObject::connect(task, &dlTaskMkBinar::signal_binarComplete, library.get(),
                     &dumpLibrary::slot_binarComplete);
    tasks.push_back(task);
    usePlatform("Jaguar");
    runTasks();
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({target}));
    EXPECT_TRUE(dumpPaths("Jaguar", "CARTRIDGE").isEmpty());
}

TEST_F(LibraryAdd, RecordingsByTheirPlatform)
{
    usePlatform("3DO");
    const QByteArray tail = chunk(kTagTime, "now");
    const char *notOurs = "видеозапись сделана не для машины этой программы";
    const char *badName = "видеозапись повреждена: неверное описание машины";
    struct Row
    {
        const char *why;
        QByteArray bytes;
        const char *filedUnder; // null: nothing filed
        const char *refusal;    // null: any reason
    };
    const Row rows[] = {
        {"SMS recording while 3DO is current", recordingHead("SMS:1:2.8.J") + tail, "SMS", nullptr},
        {"two parts are enough", recordingHead("Jaguar:3") + tail, "Jaguar", nullptr},
        {"empty parts kept", recordingHead("ColecoVision:") + tail, "ColecoVision", nullptr},
        {"name cut at its first zero", recordingHead(QByteArray("3DO:1\0junk", 10)) + tail, "3DO", nullptr},
        {"no RECR", chunk(kTagTime, "x") + chunk(kTagPver, "SMS:1:2.8.J"), nullptr, nullptr},
        {"no PVER", chunk(kTagRecr, "2.1") + chunk(kTagTime, "SMS:1:2.8.J"), nullptr, nullptr},
        {"no colon", recordingHead("SMS") + tail, nullptr, badName},
        {"empty platform", recordingHead(":1:2.8.J") + tail, nullptr, badName},
        {"a byte of the name changed (not UTF-8)", recordingHead("S\xFFS:1:2.8.J") + tail, nullptr, notOurs},
        {"platform in other case", recordingHead("sms:1:2.8.J") + tail, nullptr, notOurs},
        {"a platform this build lacks", recordingHead("Vectrex:1:2.8.J") + tail, nullptr, notOurs},
        {"slash in the platform", recordingHead("x/y:1:2.8.J"), nullptr, notOurs},
        {"selector in the platform", recordingHead("<a>:1:2.8.J"), nullptr, notOurs},
        {"huge name length", chunk(kTagRecr, "2.1") + rawHead(kTagPver, 0, 0x7FFFFFF0u, 0x7FFFFFFFu) +
                                 QByteArray("SMS:1:2.8.J"), nullptr, nullptr},
        {"name longer than its chunk", chunk(kTagRecr, "2.1") + rawHead(kTagPver, 0, 40, 16 + 11) +
                                           QByteArray("SMS:1:2.8.J") + QByteArray(40, 'a'), nullptr, nullptr},
        {"RECR total past the end", rawHead(kTagRecr, 0, 0, 1 << 30), nullptr, nullptr},
        {"RECR total below a head", rawHead(kTagRecr, 0, 0, 8) + chunk(kTagPver, "SMS:1:2.8.J"), nullptr, nullptr},
        {"short file", QByteArray("RECR"), nullptr, nullptr},
        {"empty file", QByteArray(), nullptr, nullptr},
    };
    // The names of the Library node's children, in order.
    auto libraryChildren = [this] {
        QStringList names;
        AXObject *lib = config.node("Library");
        for (int i = 0; i < lib->children.length(); ++i)
            names << lib->children.at(i)->name.toQString();
        return names;
    };
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        const QString file = writeFile(QStringLiteral("rec/%1.recplay").arg(n++), row.bytes);
        // A copy taken before the add, so each platform's Rec count can be compared afterwards.
        AXObject before = *config.node("Library");
        const QStringList childrenBefore = libraryChildren();
        library->addRecord(file);
        // last-path goes to the current platform's records in any case.
        EXPECT_EQ(library->lastPath(-1), workPath + "/rec");
        if (!row.filedUnder) {
            EXPECT_FALSE(library->recordRefusal.isEmpty());
            if (row.refusal) {
                EXPECT_EQ(library->recordRefusal.toStdString(), std::string(row.refusal));
            }
            // No element of any other name comes into the configuration.
            EXPECT_EQ(libraryChildren().join(' ').toStdString(), childrenBefore.join(' ').toStdString());
            AXObject after = *config.node("Library");
            for (const char *p : {"SMS", "Jaguar", "ColecoVision", "3DO"}) {
                AXObject *r = after.find(AString("Platform-") + AString(p) + AString("/Records"));
                const int had = before.find(AString("Platform-") + AString(p) + AString("/Records"))
                                    ? before.find(AString("Platform-") + AString(p) + AString("/Records"))
                                          ->childrenNamed("Rec").length()
                                    : 0;
                EXPECT_EQ(r ? r->childrenNamed("Rec").length() : 0, had) << p;
            }
            continue;
        }
        EXPECT_TRUE(library->recordRefusal.isEmpty()) << library->recordRefusal.toStdString();
        // The path is escaped inside the selector, the way the library stores it.
        AXObject *rec = config.find(AString("Library/Platform-") + AString(row.filedUnder) +
                                    AString("/Records/Rec<path=") + AXObject::escape(AString(file), true) +
                                    AString(">"));
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->attribute("path").toString().toQString(), file);
    }
    // Only the four machines' nodes were ever made.
    for (const QString &name : libraryChildren())
        EXPECT_TRUE(name == "Platform-3DO" || name == "Platform-SMS" || name == "Platform-Jaguar" ||
                    name == "Platform-ColecoVision")
            << name.toStdString();
    // The current platform's tree lists its own recording.
    QTreeWidgetItem *records = library->topLevelItem(library->topLevelItemCount() - 1);
    EXPECT_EQ(dumpLibrary::itemKind(records), int(dumpLibrary::recordsItem));
    // Of all the rows, only the zero-cut "3DO:1" recording is filed under 3DO, the current
    // platform.
    EXPECT_EQ(records->childCount(), 1);
}

// A recording is listed once however often it is announced (at its start
// and again at its end); what changes the library is told, so that the
// owner stores it, and nothing else is.
TEST_F(LibraryAdd, ARecordingIsListedOnceAndEachChangeIsTold)
{
    usePlatform("SMS");
    // configChanged is counted for each add.
    QSignalSpy changed(library.get(), &dumpLibrary::configChanged);
    const QByteArray good = recordingHead("SMS:1:2.8.J") + chunk(kTagTime, "now");
    const QString a = writeFile("rec/a.recplay", good);
    const QString b = writeFile("rec/b.recplay", good);
    const QString elsewhere = writeFile("other/c.recplay", good);
    const QString junk = writeFile("rec/junk.recplay", QByteArray("not a recording"));
    const QString junkElsewhere = writeFile("more/junk.recplay", QByteArray("not a recording"));
    const struct
    {
        const char *why;
        QString file;
        bool told;
        // The rows show that a change is told whenever the configuration changes: a new Rec node
        // or a new last-path folder. A repeat from the same folder changes nothing; a repeat or a
        // refusal from a new folder still moves last-path.
        int listed; // Rec nodes of SMS afterwards
    } rows[] = {
        {"a new recording", a, true, 1},
        {"the same again (its end)", a, false, 1},
        {"another one in the same folder", b, true, 2},
        {"another folder", elsewhere, true, 3},
        {"listed already, from another folder", a, true, 3},
        {"refused in the same folder", junk, false, 3},
        {"refused in a new folder", junkElsewhere, true, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.why);
        changed.clear();
        library->addRecord(row.file);
        EXPECT_EQ(changed.count(), row.told ? 1 : 0);
        EXPECT_EQ(config.find("Library/Platform-SMS/Records")->childrenNamed("Rec").length(), row.listed);
    }
    QTreeWidgetItem *records = library->topLevelItem(library->topLevelItemCount() - 1);
    // The tree lists the three distinct recordings once each.
    EXPECT_EQ(records->childCount(), 3);
}

TEST_F(LibraryAdd, TaskThatNeverRanGoesWithTheTree)
{
    usePlatform("SMS");
    library->addFile(0, writeFile("game.sms", patternBytes(32768, 12)));
    ASSERT_EQ(tasks.size(), 1u);
    // The task is a child of the library; it is cleared from the fixture's list so that it never
    // runs.
    EXPECT_EQ(tasks[0]->parent(), library.get());
    tasks.clear();
    library.reset(); // the task is deleted as the tree's child
}

TEST_F(LibraryAdd, CompletionSenders)
{
    usePlatform("SMS");
    const QString file = writeFile("game.sms", patternBytes(32768, 13));
    // A signing task the tree did not make: no record, ignored.
    QString copy = file;
    // A task with no parent that the tree never tracked: its completion must not file anything.
    auto *stray = new dlTaskAddFile(nullptr, library->createAdapter(0, copy), file, 0);
    QObject::connect(stray, &dlTaskAddFile::signal_fileComplete, library.get(),
                     &dumpLibrary::slot_fileComplete);
    tasks.push_back(stray);
    runTasks();
    EXPECT_TRUE(dumpPaths("SMS", "CARTRIDGE").isEmpty());

    // A call made from a slot of the tree (here a timer's) is a direct call.
    dumpSignature sig;
    sig.size = 32768;
    sig.md5 = AData::fromHex("00112233445566778899aabbccddeeff");
    sig.fastMd5 = sig.md5;
    sig.sha1 = AData::fromHex("00112233445566778899aabbccddeeff00112233");
    QTimer timer;
    timer.setSingleShot(true);
    bool ran = false;
    // Giving the library as context runs the lambda from the event loop, with no task as sender.
    QObject::connect(&timer, &QTimer::timeout, library.get(), [&] {
        library->slot_fileComplete(file, 0, packedHex(sig));
        ran = true;
    });
    timer.start(0);
    // Events are processed 10 ms at a time until the single-shot timer has fired.
    while (!ran)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(dumpPaths("SMS", "CARTRIDGE"), QStringList({file}));
}
