// Media tables for power-on, saved states and recordings: required slots,
// the default NVRAM file, the open stack, attaching by signature, and
// recordings whose chunk heads do not hold together.
#include <QList>

#include <utility>
#include <vector>

#include <sys/stat.h>

#include "file_faults.h"
#include "open_watch.h"
#include "media_rig.h"
#include "prompt.h"
#include "recording_format.h"
#include "standing_shapes.h"

using namespace mediarig;

namespace {

AData dataOf(const QByteArray &b)
{
    return AData(b.constData(), int32_t(b.size()));
}
void appendTo(AData &out, const AData &more)
{
    out.append(more.constData(), more.length());
}

class MediaTablesTest : public LibraryTest
{
protected:
    // A plain adapter over one of our files, for tables that must be emptied.
    dumpAdapter *looseAdapter()
    {
        auto *f = new AFile(AString(writeFile(QStringLiteral("loose.bin"), "loose")));
        EXPECT_TRUE(f->open(AFileProto::Read));
        return new dumpAdapter(f);
    }

    // A signature no file of the test has.
    static dumpSignature madeUpSignature(uint8_t fill)
    {
        dumpSignature s;
        s.size = 32768;
        s.fastMd5 = dataOf(QByteArray(16, char(fill)));
        s.md5 = dataOf(QByteArray(16, char(fill + 1)));
        s.sha1 = dataOf(QByteArray(20, char(fill + 2)));
        return s;
    }

    // One of each thing that stands at a file's name and holds no file, each
    // name ending in suffix: a named pipe, a folder, a link to itself and a
    // link to nowhere.
    struct Standing
    {
        QString nowhere, pipe, folder, loop, dangling;
        std::vector<std::pair<StandingShapes::Shape, QString>> made;
    };
    Standing makeStanding(const QString &suffix)
    {
        auto named = [&](const char *name) { return path(QLatin1String(name) + suffix); };
        Standing s{named("nowhere"), named("pipe"), named("folder"), named("loop"), named("dangling"), {}};
        s.made = {{StandingShapes::NamedPipe, s.pipe},
                  {StandingShapes::Folder, s.folder},
                  {StandingShapes::LinkToItself, s.loop},
                  {StandingShapes::LinkToNowhere, s.dangling}};
        const StandingShapes rig(s.nowhere, path(QStringLiteral("elsewhere")));
        for (const auto &m : s.made)
            EXPECT_TRUE(rig.make(m.first, m.second));
        return s;
    }
    // Read, never made, followed or written; then removed.
    void expectStandingAsMade(const Standing &s)
    {
        const StandingShapes rig(s.nowhere, path(QStringLiteral("elsewhere")));
        for (const auto &m : s.made)
            rig.expectUntouchedAndRemove(m.first, m.second);
    }

    // A state naming these signatures, the only one of a stack that becomes
    // the open one.
    void openStackNaming(const ATHash<AString, dumpSignature> &sigs)
    {
        rebuild(); // the folders list the dumps filed so far
        QDir().mkpath(statesDir());
        {
            saveStation st(AString(statesDir() + QStringLiteral("/made.states")),
                           AString(library->platformName));
            ASSERT_TRUE(st.Save(&machine, sigs, nullptr, 0));
        }
        library->fillDumpItem(QStringLiteral("made.states"), true);
        ASSERT_EQ(library->station->count(), 1);
    }
};

TEST_F(MediaTablesTest, ThreeDOWithOnlyItsBiosPowersOnWithBiosAndTheDefaultNvram)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("BIOS", QStringLiteral("bios.rom"), biosImage());
    media.insert(9, looseAdapter()); // an earlier table is emptied first
    ScriptedPrompt prompt;

    ASSERT_TRUE(library->prepareMedia(media, false));

    QList<int> keys = media.keys();
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (QList<int>{1, 4}));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("3DO/NVRAM.ram"))));
    EXPECT_EQ(prompt.calls.size(), 0);
    EXPECT_EQ(library->gameName, AString("bios"));
    // The NVRAM file is the slot's default, not an attachment.
    EXPECT_EQ(attachOf("NVRAM"), QString());
}

TEST_F(MediaTablesTest, ARequiredSlotWithoutMediaIsRefusedWithItsName)
{
    struct Case
    {
        PlatformInfo info;
        const char *platform;
        const char *slot;
    };
    const Case cases[] = {
        {platformInfo3DO(), "3DO", "BIOS"},
        {platformInfoColecoVision(), "ColecoVision", "BIOS"},
        {platformInfoSMS(), "SMS", "CARTRIDGE"},
        {platformInfoJaguar(), "Jaguar", "CARTRIDGE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.platform);
        usePlatform(c.info, c.platform);
        media.insert(9, looseAdapter());
        ScriptedPrompt prompt;
        EXPECT_FALSE(library->prepareMedia(media, false));
        EXPECT_TRUE(media.isEmpty());
        ASSERT_EQ(prompt.count(ScriptedPrompt::Message), 1);
        EXPECT_EQ(prompt.calls[0].text,
                  QStringLiteral("Вы должны выбрать %1.").arg(QString::fromLatin1(c.slot)));
        EXPECT_EQ(prompt.calls[0].parent, nullptr);
    }
}

// What cannot be read as an image is refused before anything opens it (a
// named pipe would block the open, /dev/zero would never end), and the one
// message names the file, its slot and what is wrong with it, in the words
// every part of the program gives for the system's reason.
TEST_F(MediaTablesTest, AnAttachedFileThatCannotBeReadIsToldWithItsReason)
{
    usePlatform(platformInfoSMS(), "SMS");
    const Standing standing = makeStanding(QStringLiteral(".sms"));
    struct Case
    {
        QString file;
        const char *reason;
    };
    const QString toNowhere =
        QStringLiteral("на его месте символическая ссылка на несуществующий путь ") + standing.nowhere;
    const QByteArray toNowhereText = toNowhere.toUtf8();
    const Case cases[] = {
        {path(QStringLiteral("gone.sms")), "файла нет"},
        {path(QStringLiteral("no-folder/gone.sms")), "нет папки, в которой он должен лежать"},
        {standing.dangling, toNowhereText.constData()},
        {standing.loop, "файл не открывается: в его пути слишком много символических ссылок"},
        {standing.folder, "на его месте папка"},
        {standing.pipe, "на его месте именованный канал"},
        {QStringLiteral("/dev/zero"), "на его месте устройство"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        setAttach("CARTRIDGE", c.file);
        ScriptedPrompt prompt;
        EXPECT_FALSE(library->prepareMedia(media, false));
        EXPECT_TRUE(media.isEmpty());
        ASSERT_EQ(prompt.count(ScriptedPrompt::Message), 1);
        const QString told = QStringLiteral("Не удалось открыть %1 из слота CARTRIDGE: %2.")
                                 .arg(c.file, QString::fromUtf8(c.reason));
        EXPECT_EQ(prompt.calls[0].text, told);
        EXPECT_EQ(library->mediaFault, told);

        // Adding the same file to the library says the same, and never reads it.
        library->refusals.clear();
        library->addFile(slotIndex("CARTRIDGE"), c.file);
        EXPECT_EQ(library->refusals,
                  QStringList{QFileInfo(c.file).fileName() + QStringLiteral(": ") +
                              QString::fromUtf8(c.reason)});
    }
    expectStandingAsMade(standing);

    // A file its user may not read (as an ordinary user: the superuser
    // reads anything).
    const QString locked = writeFile(QStringLiteral("locked.sms"), bytesOf(32768, 4));
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    setAttach("CARTRIDGE", locked);
    const QString reason = QStringLiteral("файл не открывается: нет прав на чтение");
    const QString told = QStringLiteral("Не удалось открыть %1 из слота CARTRIDGE: %2.").arg(locked, reason);
    const int answer = asOrdinaryUser([&] {
        ScriptedPrompt prompt;
        if (library->prepareMedia(media, false) || !media.isEmpty())
            return 1;
        if (library->mediaFault != told)
            return 2;
        library->refusals.clear();
        library->addFile(slotIndex("CARTRIDGE"), locked);
        return library->refusals == QStringList{QStringLiteral("locked.sms: ") + reason} ? 0 : 3;
    });
    EXPECT_EQ(answer, 0);
}

// An NVRAM name (the default file or an attached one) where something
// stands that is no file to keep saves in: power-on goes ahead without the
// slot (the machine runs on its preset), the player is told which file,
// what stands there and that the game's saves will not be kept, and
// nothing is made, followed or written there.
TEST_F(MediaTablesTest, AnNvramNameThatCannotBeUsedIsToldAtPowerOnWhichGoesAhead)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("BIOS", QStringLiteral("bios.rom"), biosImage());
    const struct
    {
        const char *what;
        StandingShapes::Shape shape;
        const char *standing; // a word of the reason
    } shapes[] = {
        {"a link to nowhere", StandingShapes::LinkToNowhere, "ссылка"},
        {"a link to a folder", StandingShapes::LinkToFolder, "ссылка на папку"},
        {"a folder", StandingShapes::Folder, "папка"},
        {"a named pipe", StandingShapes::NamedPipe, "канал"},
    };
    const StandingShapes standing(path(QStringLiteral("nowhere.ram")), path(QStringLiteral("elsewhere")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("3DO"))));
    for (const bool attached : {false, true}) {
        const QString name = attached ? path(QStringLiteral("mine.ram")) : path(QStringLiteral("3DO/NVRAM.ram"));
        setAttach("NVRAM", attached ? name : QString());
        for (const auto &c : shapes) {
            SCOPED_TRACE(std::string(c.what) + (attached ? ", attached" : ", the default name"));
            ASSERT_TRUE(standing.make(c.shape, name));
            ScriptedPrompt prompt;
            ASSERT_TRUE(library->prepareMedia(media, false));
            EXPECT_EQ(media.keys(), QList<int>{slotIndex("BIOS")});
            ASSERT_EQ(prompt.count(ScriptedPrompt::Warning), 1);
            EXPECT_EQ(prompt.calls.size(), 1);
            EXPECT_EQ(prompt.calls[0].caption, QStringLiteral("NVRAM"));
            const QString text = prompt.calls[0].text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("Не удалось открыть %1 из слота NVRAM: ").arg(name)))
                << text.toStdString();
            EXPECT_TRUE(text.endsWith(QStringLiteral(". Игра пойдёт с чистым NVRAM, и её сохранения не будут записаны.")))
                << text.toStdString();
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.standing))) << text.toStdString();
            library->releaseMedia(media);

            // What stood there stands as it was.
            standing.expectUntouchedAndRemove(c.shape, name);
        }
    }
}

// An NVRAM image that opens but does not read starts the game on a blank
// NVRAM: the player hears it at power-on, with the read's reason, and the
// image stays in the slot (its write-back then refuses to overwrite it).
// So does one whose bad sector lies after its first bytes: the read that
// meets it gives the bytes before, and the next read fails. One that may
// not even be read is told as that.
TEST_F(MediaTablesTest, AnNvramThatDoesNotReadIsToldAtPowerOnWhichGoesAhead)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("BIOS", QStringLiteral("bios.rom"), biosImage());
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("3DO"))));
    const QString blank = QStringLiteral(" Игра пойдёт с чистым NVRAM, и её сохранения не будут записаны.");
    const std::string saves(32768, 'S');
    static QByteArray failing;   // the image under a bad sector
    static int readsBefore = 0;  // the reads of it that go through first
    // A bad sector at the image's start, or after its first bytes: the read
    // that meets it gives the bytes before, and the next one fails.
    const struct
    {
        const char *where;
        int readsBefore;
    } sectors[] = {{"at the start", 0}, {"after the first bytes", 1}};
    for (const auto &sector : sectors) {
        for (const bool attached : {false, true}) {
            SCOPED_TRACE(std::string(sector.where) + (attached ? ", attached" : ", the default name"));
            const QString name =
                writeFile(attached ? QStringLiteral("mine.ram") : QStringLiteral("3DO/NVRAM.ram"), saves);
            setAttach("NVRAM", attached ? name : QString());
            {
                failing = QFile::encodeName(name);
                readsBefore = sector.readsBefore;
                AFile::readFault = [](const AString &p) {
                    return p == AString(failing.constData()) && readsBefore-- <= 0 ? EIO : 0;
                };
                ScriptedPrompt prompt;
                const bool on = library->prepareMedia(media, false);
                AFile::readFault = nullptr;
                ASSERT_TRUE(on);
                EXPECT_EQ(media.size(), 2) << "the image stays in its slot";
                ASSERT_EQ(prompt.calls.size(), 1);
                EXPECT_EQ(prompt.calls[0].kind, ScriptedPrompt::Warning);
                EXPECT_EQ(prompt.calls[0].caption, QStringLiteral("NVRAM"));
                EXPECT_EQ(prompt.calls[0].text,
                          QStringLiteral("Не удалось прочитать %1 из слота NVRAM: ошибка ввода-вывода.").arg(name) + blank);
                library->releaseMedia(media);
            }
            {
                // A readable image says nothing.
                ScriptedPrompt prompt;
                ASSERT_TRUE(library->prepareMedia(media, false));
                EXPECT_EQ(prompt.calls.size(), 0);
                library->releaseMedia(media);
            }
            EXPECT_EQ(readFile(name), QByteArray::fromStdString(saves));
        }
    }

    // An image without any permission (as an ordinary user: the superuser
    // reads anything) is named as one that cannot be read.
    const QString locked = path(QStringLiteral("3DO/NVRAM.ram"));
    setAttach("NVRAM", QString());
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    const QString told = QStringLiteral("Не удалось открыть %1 из слота NVRAM: файл не открывается: нет прав на чтение.")
                             .arg(locked) +
                         blank;
    const int answer = asOrdinaryUser([&] {
        ScriptedPrompt prompt;
        if (!library->prepareMedia(media, false))
            return 1;
        const bool slotEmpty = !media.contains(slotIndex("NVRAM"));
        library->releaseMedia(media);
        if (!slotEmpty)
            return 2;
        return prompt.calls.size() == 1 && prompt.calls[0].text == told ? 0 : 3;
    });
    EXPECT_EQ(answer, 0);
}

TEST_F(MediaTablesTest, PowerOnReopensTheStackOnlyFromAnActionAndOnlyOnAnExistingFile)
{
    usePlatform(platformInfoSMS(), "SMS");
    addDump("CARTRIDGE", QStringLiteral("game.sms"), bytesOf(32768, 3));
    rebuild();
    saveStation *listed = library->station;
    ASSERT_NE(listed, nullptr);
    // The listed stack is the attached game's, before any power-on.
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/SMS/Machine-Save-States/game.states")));

    // Not from an action: the open stack stays.
    ASSERT_TRUE(library->prepareMedia(media, false));
    EXPECT_EQ(library->station, listed);
    EXPECT_EQ(media.size(), 1);

    // From an action, no file for the game: none is open afterwards.
    ASSERT_TRUE(library->prepareMedia(media, true));
    EXPECT_EQ(library->station, nullptr);

    // From an action with the game's file: that file's stack.
    writeStack(QStringLiteral("game.states"), 2);
    ASSERT_TRUE(library->prepareMedia(media, true));
    ASSERT_NE(library->station, nullptr);
    EXPECT_EQ(library->station->count(), 2);
    EXPECT_EQ(media.size(), 1);
}

TEST_F(MediaTablesTest, GameNameJoinsTheAttachedBaseNamesInSlotOrder)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("BIOS", QStringLiteral("bios.v1.rom"), biosImage());
    addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    ASSERT_TRUE(library->prepareMedia(media, true));
    // Each name without its last extension; the former names stopped at the
    // first dot.
    EXPECT_EQ(library->gameName, AString("disc@bios.v1"));
    EXPECT_EQ(library->formerGameName, QStringLiteral("disc@bios"));
    EXPECT_EQ(media.size(), 3);
}

TEST_F(MediaTablesTest, AStateAttachesTheDumpOfItsSignatureWithoutReadingIt)
{
    usePlatform(platformInfoSMS(), "SMS");
    const QString a = addDump("CARTRIDGE", QStringLiteral("a.sms"), bytesOf(32768, 1));
    // b's stored signature is not its bytes' own: an adapter that digested
    // the image would show the difference.
    const QString b = writeFile(QStringLiteral("b.sms"), bytesOf(32768, 2));
    const dumpSignature stored = madeUpSignature(0x40);
    fileDump("CARTRIDGE", b, stored);
    ATHash<AString, dumpSignature> sigs;
    sigs[AString("CARTRIDGE")] = stored;
    openStackNaming(sigs);
    saveStation *open = library->station;

    ASSERT_TRUE(library->prepareStateMedia(media, -1));

    EXPECT_EQ(attachOf("CARTRIDGE"), b);
    ASSERT_EQ(media.size(), 1);
    ASSERT_TRUE(media.contains(0));
    EXPECT_EQ(media[0]->signature(), stored);
    EXPECT_EQ(library->gameName, AString("b"));
    EXPECT_EQ(library->station, open); // the stack the state came from
    // The tree shows the new attachment.
    QTreeWidgetItem *item = childWithKey(slotFolder("CARTRIDGE"), b);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->font(0).bold());
    EXPECT_FALSE(childWithKey(slotFolder("CARTRIDGE"), a)->font(0).bold());
}

TEST_F(MediaTablesTest, AStateNamingADeletedDumpDetachesDiscAndRomSlots)
{
    usePlatform(platformInfo3DO(), "3DO");
    addDump("BIOS", QStringLiteral("bios.rom"), biosImage());
    addDump("CD-ROM", QStringLiteral("disc.iso"), discImage());
    const QString nvram = writeFile(QStringLiteral("saves.ram"), std::string(32768, '\0'));
    library->addFile(slotIndex("NVRAM"), nvram);
    setAttach("NVRAM", nvram);
    ATHash<AString, dumpSignature> sigs;
    sigs[AString("CD-ROM")] = madeUpSignature(1);
    sigs[AString("BIOS")] = signatureOf("BIOS", path(QStringLiteral("bios.rom")));
    openStackNaming(sigs);
    media.insert(9, looseAdapter());

    EXPECT_FALSE(library->prepareStateMedia(media, 0));
    EXPECT_TRUE(media.isEmpty());
    EXPECT_EQ(attachOf("CD-ROM"), QString());
    EXPECT_EQ(attachOf("BIOS"), QString());
    EXPECT_EQ(attachOf("NVRAM"), nvram);
}

// A dump the library lists but whose file was deleted is not "not found in
// the library": the fault names the file and says it is gone.
TEST_F(MediaTablesTest, AStateWhoseListedDumpWasDeletedSaysSo)
{
    usePlatform(platformInfoSMS(), "SMS");
    const QString game = addDump("CARTRIDGE", QStringLiteral("game.sms"), bytesOf(32768, 3));
    ATHash<AString, dumpSignature> sigs;
    sigs[AString("CARTRIDGE")] = signatureOf("CARTRIDGE", game);
    openStackNaming(sigs);
    ASSERT_TRUE(library->prepareStateMedia(media, 0));
    EXPECT_EQ(library->mediaFault, QString());

    ASSERT_TRUE(QFile::remove(game));
    ScriptedPrompt prompt;
    EXPECT_FALSE(library->prepareStateMedia(media, 0));
    EXPECT_TRUE(media.isEmpty());
    EXPECT_EQ(library->mediaFault,
              QStringLiteral("Не удалось открыть %1 из слота CARTRIDGE: файла нет.")
                  .arg(game));
    // The caller tells it, once.
    EXPECT_EQ(prompt.calls.size(), 0);
}

TEST_F(MediaTablesTest, StatesThatDoNotExistGiveFalseWithAnEmptyTable)
{
    usePlatform(platformInfoSMS(), "SMS");
    addDump("CARTRIDGE", QStringLiteral("game.sms"), bytesOf(32768, 3));
    const QString attached = attachOf("CARTRIDGE");

    // No stack open (a rebuild always leaves one open).
    delete library->station;
    library->station = nullptr;
    media.insert(9, looseAdapter());
    EXPECT_FALSE(library->prepareStateMedia(media, -1));
    EXPECT_TRUE(media.isEmpty());

    // An empty stack, the last state or one past the end.
    rebuild();
    ASSERT_NE(library->station, nullptr);
    for (int index : {-1, 0, 3}) {
        media.insert(9, looseAdapter());
        EXPECT_FALSE(library->prepareStateMedia(media, index)) << index;
        EXPECT_TRUE(media.isEmpty());
    }
    EXPECT_EQ(attachOf("CARTRIDGE"), attached);
    EXPECT_FALSE(library->loadMachineState(&machine, 0));

    library->releaseMedia(media);
    delete library->station;
    library->station = nullptr;
    EXPECT_FALSE(library->loadMachineState(&machine, 0));
}

// ---- recordings ---------------------------------------------------------------

AData chunk(uint32_t tag, const char *name, const AData &payload)
{
    return plainRecordingChunk(tag, AString(name), payload);
}

AData recordingHead(const dumpSignature &sig)
{
    AData out;
    appendTo(out, chunk(kTagRecr, "2.1", AData()));
    appendTo(out, chunk(kTagPver, "SMS:1:2.8.J", AData()));
    appendTo(out, chunk(kTagTime, "", dataOf(QByteArray("time"))));
    appendTo(out, chunk(kTagSign, "CARTRIDGE", sig.pack()));
    return out;
}

class RecordingMediaTest : public MediaTablesTest
{
protected:
    void SetUp() override
    {
        usePlatform(platformInfoSMS(), "SMS");
        a = addDump("CARTRIDGE", QStringLiteral("a.sms"), bytesOf(32768, 1));
        b = addDump("CARTRIDGE", QStringLiteral("b.sms"), bytesOf(32768, 2), false);
        sigA = signatureOf("CARTRIDGE", a);
        sigB = signatureOf("CARTRIDGE", b);
        rebuild();
    }
    QString writeRecording(const AData &bytes)
    {
        return writeFile(QStringLiteral("play.recplay"),
                         std::string(reinterpret_cast<const char *>(bytes.constData()),
                                      size_t(bytes.length())));
    }
    // Nothing of the library, the stack or the table moved.
    void expectUntouched(saveStation *open, dumpAdapter *kept)
    {
        EXPECT_EQ(library->station, open);
        EXPECT_EQ(attachOf("CARTRIDGE"), a);
        ASSERT_EQ(media.size(), 1);
        EXPECT_EQ(media.value(9), kept);
        EXPECT_EQ(library->gameName, AString());
    }
    QString a, b;
    dumpSignature sigA, sigB;
};

TEST_F(RecordingMediaTest, OnlyTheSignaturesBeforeTheFirstKeyFrameCount)
{
    AData rec = recordingHead(sigB);
    appendTo(rec, packedRecordingChunk(kTagSave, 0, 0, dataOf(QByteArray(300, 'k')), 4));
    appendTo(rec, chunk(kTagSign, "CARTRIDGE", sigA.pack()));
    const QString file = writeRecording(rec);
    media.insert(9, looseAdapter());

    ASSERT_TRUE(library->prepareRecordMedia(media, file));

    EXPECT_EQ(attachOf("CARTRIDGE"), b);
    ASSERT_EQ(media.keys(), QList<int>{0});
    EXPECT_EQ(media[0]->signature(), sigB);
    EXPECT_EQ(library->gameName, AString("b"));
    ASSERT_NE(library->station, nullptr);
    EXPECT_TRUE(library->stationPath.endsWith(QStringLiteral("/b.states")));
}

TEST_F(RecordingMediaTest, ALaterSignatureOfTheSameSlotWins)
{
    AData rec = recordingHead(sigA);
    appendTo(rec, chunk(kTagSign, "CARTRIDGE", sigB.pack()));
    ASSERT_TRUE(library->prepareRecordMedia(media, writeRecording(rec)));
    EXPECT_EQ(attachOf("CARTRIDGE"), b);
}

TEST_F(RecordingMediaTest, DamagedOrUnreadableRecordingsChangeNothing)
{
    const AData good = recordingHead(sigB);
    auto head = [](uint32_t tag, uint32_t nameLength, uint32_t total) {
        uint8_t h[16];
        saveStateChunk c;
        c.tag = tag;
        c.nameLength = nameLength;
        c.totalLength = total;
        c.store(h);
        return AData(h, 16);
    };
    struct Case
    {
        const char *what;
        AData tail;
    };
    const Case cases[] = {
        {"total 0", head(kTagTime, 0, 0)},
        {"total 8", head(kTagTime, 0, 8)},
        {"name longer than the body", head(kTagSign, 40, 16 + 20)},
        {"end past the file", head(kTagImag, 0, 4096)},
        {"a signature of 100 KiB", [&] {
             AData big = head(kTagSign, 9, 16 + 100 * 1024);
             appendTo(big, dataOf(QByteArray("CARTRIDGE")));
             appendTo(big, dataOf(QByteArray(100 * 1024 - 9, '\0')));
             return big;
         }()},
        {"a head of ten bytes", dataOf(QByteArray(10, 'x'))},
        {"a signature without a name", chunk(kTagSign, "", sigB.pack())},
        {"a signature without data", chunk(kTagSign, "CARTRIDGE", AData())},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        AData rec = good;
        appendTo(rec, c.tail);
        const QString file = writeRecording(rec);
        saveStation *open = library->station;
        dumpAdapter *kept = looseAdapter();
        media.insert(9, kept);
        EXPECT_FALSE(library->prepareRecordMedia(media, file));
        expectUntouched(open, kept);
        library->releaseMedia(media);
    }
    // No file at all.
    saveStation *open = library->station;
    dumpAdapter *kept = looseAdapter();
    media.insert(9, kept);
    EXPECT_FALSE(library->prepareRecordMedia(media, path(QStringLiteral("none.recplay"))));
    expectUntouched(open, kept);
}

// A recording whose file is gone or replaced is told with the reason, in
// the words of reading; what stands in its place is named without opening
// it (a named pipe would hang up its writer, a device never end).
TEST_F(RecordingMediaTest, ARecordingThatDoesNotOpenIsToldWithItsReason)
{
    const Standing standing = makeStanding(QStringLiteral(".recplay"));
    const struct
    {
        QString file;
        QString reason;
    } cases[] = {
        {path(QStringLiteral("gone.recplay")), QStringLiteral("файла нет")},
        {path(QStringLiteral("none/gone.recplay")), QStringLiteral("нет папки, в которой он должен лежать")},
        {standing.folder, QStringLiteral("на его месте папка")},
        {standing.loop, QStringLiteral("в его пути слишком много символических ссылок")},
        {standing.dangling, QStringLiteral("на его месте символическая ссылка на несуществующий путь ") +
                                standing.nowhere},
        {standing.pipe, QStringLiteral("на его месте именованный канал")},
        {QStringLiteral("/dev/zero"), QStringLiteral("на его месте устройство")},
    };
    OpenWatch watch(QFile::encodeName(work.path()).toStdString());
    ASSERT_TRUE(watch.ready());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        saveStation *open = library->station;
        dumpAdapter *kept = looseAdapter();
        watch.opened();
        media.insert(9, kept);
        EXPECT_FALSE(library->prepareRecordMedia(media, c.file));
        EXPECT_EQ(library->mediaFault,
                  QStringLiteral("Файл видеозаписи %1 не открывается: %2.").arg(c.file, c.reason));
        expectUntouched(open, kept);
        library->releaseMedia(media);
        EXPECT_EQ(watch.opened().count("pipe.recplay"), 0u);
    }
    expectStandingAsMade(standing);

    // A file its user may not read is told as a refusal to read (as an
    // ordinary user: the superuser reads anything).
    const QString locked = writeFile(QStringLiteral("locked.recplay"), "RECR");
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(work.path()).constData(), 0755), 0);
    const QString told =
        QStringLiteral("Файл видеозаписи %1 не открывается: нет прав на чтение.").arg(locked);
    EXPECT_EQ(asOrdinaryUser([&] {
                  return !library->prepareRecordMedia(media, locked) && library->mediaFault == told ? 0 : 1;
              }),
              0);
}

TEST_F(RecordingMediaTest, ASignatureOutsideTheLibraryLeavesNoStackOpen)
{
    const QString file = writeRecording(recordingHead(madeUpSignature(9)));
    EXPECT_FALSE(library->prepareRecordMedia(media, file));
    EXPECT_TRUE(media.isEmpty());
    EXPECT_EQ(library->station, nullptr);
    EXPECT_EQ(attachOf("CARTRIDGE"), QString());
}

TEST_F(RecordingMediaTest, ASlotNameThePlatformLacksIsRefusedBeforeAnyLookUp)
{
    // A name that walks the configuration to the real slot's dump.
    AData rec = chunk(kTagRecr, "2.1", AData());
    appendTo(rec, chunk(kTagSign, "../CARTRIDGE", sigB.pack()));
    EXPECT_FALSE(library->prepareRecordMedia(media, writeRecording(rec)));
    EXPECT_TRUE(media.isEmpty());
    EXPECT_EQ(attachOf("CARTRIDGE"), QString());
}

TEST_F(MediaTablesTest, ReleaseDeletesEveryAdapter)
{
    media.insert(0, looseAdapter());
    media.insert(3, looseAdapter());
    media.insert(4, nullptr);
    library->releaseMedia(media);
    EXPECT_TRUE(media.isEmpty()); // the sanitizer build reports any adapter left
}

} // namespace
