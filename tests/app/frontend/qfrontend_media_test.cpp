// Media slots forwarded to the attached adapters.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "afile.h"
#include "binarfile.h"
#include "file_faults.h"
#include "dumpadapter.h"
#include "prompt.h"
#include "view_fixture.h"

namespace {

// An adapter whose answers the test sets and whose calls it records.
class ScriptedAdapter : public dumpAdapter
{
public:
    ScriptedAdapter() : dumpAdapter(new AFileProto) {}

    AData digest;
    bool seekResult = true;
    // The answers of the next reads (bytes, at most the length asked for,
    // or -1 with EIO); past them 0, the image's end.
    std::vector<int> reads;
    // The answers of the next writes; past them, or for a negative one, -1
    // with writeError.
    std::vector<int> writes;
    int writeError = 0;
    int sectorBytes = 2048;
    bool sectorResult = true;
    int64_t sectors = 0;
    std::vector<std::string> calls;

    AData fastMd5() override { calls.push_back("fastMd5"); return digest; }
    bool seek(int64_t pos) override { calls.push_back("seek " + std::to_string(pos)); return seekResult; }
    int read(void *buf, int len) override
    {
        calls.push_back("read " + std::to_string(len));
        const int r = reads.empty() ? 0 : std::min(reads.front(), len);
        if (!reads.empty())
            reads.erase(reads.begin());
        if (r > 0)
            std::memset(buf, 0xAB, size_t(r));
        else if (r < 0)
            errno = EIO;
        return r;
    }
    int write(const void *, int len) override
    {
        calls.push_back("write " + std::to_string(len));
        const int r = writes.empty() ? -1 : writes.front();
        if (!writes.empty())
            writes.erase(writes.begin());
        if (r < 0)
            errno = writeError;
        return r;
    }
    int sectorSize() override { return sectorBytes; }
    bool seekSector(int64_t s) override { calls.push_back("seekSector " + std::to_string(s)); return sectorResult; }
    bool readSector(void *) override { calls.push_back("readSector"); return sectorResult; }
    int64_t sectorCount() override { return sectors; }
};

using MediaSlots = ViewTest;

TEST_F(MediaSlots, AnEmptySlotAnswersNothingAttached)
{
    ScriptedPrompt prompts; // the write-back into an empty slot is told
    ScriptedAdapter other;
    view->mediaAdapters.insert(1, &other);
    uint8_t buffer[16];
    EXPECT_EQ(view->xGetMediaDigest(0), AString());
    EXPECT_FALSE(view->xSeekMediaSector(0, 3));
    EXPECT_EQ(view->xReadMediaSector(0, buffer), 0);
    EXPECT_EQ(view->xGetMediaSectorCount(0), 0);
    EXPECT_EQ(view->xLoadMedia(0, buffer, 16), -1);
    EXPECT_FALSE(view->xStoreMedia(0, buffer, 16));
    EXPECT_TRUE(other.calls.empty());
    EXPECT_EQ(view->mediaAdapters.size(), 1) << "a look-up adds no entry";
    view->mediaAdapters.clear();
}

TEST_F(MediaSlots, OperationsForwardToTheSlotsAdapter)
{
    ScriptedAdapter disc;
    view->mediaAdapters.insert(0, &disc);
    const uint8_t md5[16] = {0x00, 0x01, 0xab, 0xcd, 0xef, 0x10, 0x20, 0x30,
                             0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xa0, 0xff};
    disc.digest = AData(reinterpret_cast<const char *>(md5), 16);
    EXPECT_EQ(view->xGetMediaDigest(0), AString("0001abcdef102030405060708090a0ff"));

    EXPECT_TRUE(view->xSeekMediaSector(0, 16));
    uint8_t sector[2352];
    disc.sectorBytes = 2352;
    EXPECT_EQ(view->xReadMediaSector(0, sector), 2352);
    disc.sectorResult = false;
    EXPECT_FALSE(view->xSeekMediaSector(0, 17));
    EXPECT_EQ(view->xReadMediaSector(0, sector), 0) << "a failed read is never a partial size";

    const struct { int64_t count; int result; } counts[] = {
        {0, 0}, {333000, 333000}, {(int64_t(1) << 32) + 5, 5}, {0x80000000LL, int(0x80000000u)}};
    for (const auto &c : counts) {
        disc.sectors = c.count;
        EXPECT_EQ(view->xGetMediaSectorCount(0), c.result) << c.count;
    }

    disc.calls.clear();
    uint8_t image[64] = {};
    disc.seekResult = false;                      // the seek result is not looked at
    disc.reads = {-1};
    EXPECT_EQ(view->xLoadMedia(0, image, 64), -1);
    // Read to the image's end.
    disc.reads = {40};
    EXPECT_EQ(view->xLoadMedia(0, image, 64), 40);
    EXPECT_EQ(image[39], 0xAB);
    EXPECT_EQ(image[40], 0);

    ScriptedPrompt prompts;
    disc.writes = {64};
    EXPECT_TRUE(view->xStoreMedia(0, image, 64));
    // A short write is followed by another, which gives the reason.
    disc.writes = {63};
    disc.writeError = ENOSPC;
    EXPECT_FALSE(view->xStoreMedia(0, image, 64)) << "a short write";
    disc.writeError = 0;
    EXPECT_FALSE(view->xStoreMedia(0, image, 64)) << "not open for writing";
    EXPECT_EQ(disc.calls, (std::vector<std::string>{"seek 0", "read 64", "seek 0", "read 64", "read 24",
                                                    "seek 0", "write 64", "seek 0", "write 64", "write 1",
                                                    "seek 0", "write 64"}));
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 2);
    EXPECT_EQ(prompts.calls[0].caption, QStringLiteral("NVRAM"));
    const QString lost = QString::fromUtf8(" Сохранения игры за этот сеанс потеряны.");
    EXPECT_EQ(prompts.calls[0].text, QString::fromUtf8("NVRAM не записан: нет места на диске.") + lost);
    EXPECT_EQ(prompts.calls[1].text, QString::fromUtf8("NVRAM не записан: ошибка записи.") + lost);
}

// An NVRAM image that cannot be written back names its file and the reason,
// and keeps what it held: the image is written whole or not at all.
TEST_F(MediaSlots, AnNvramImageThatCannotBeWrittenBackSaysWhy)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("saves.ram");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(16, '\0'));
    }
    AFile *disk = new AFile(AString(file));
    ASSERT_TRUE(disk->open(AFileProto::Read | AFileProto::Write));
    dumpAdapter nvram(disk);
    view->mediaAdapters.insert(4, &nvram);
    ScriptedPrompt prompts;
    const std::vector<uint8_t> image(32768, 0x5A);
    {
        // The process may write files of 20 KiB only (ulimit -f).
        FileSizeLimit limit(20480);
        EXPECT_FALSE(view->xStoreMedia(4, image.data(), int(image.size())));
    }
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompts.calls[0].text,
              QString::fromUtf8("Файл NVRAM %1 не записан: файл больше, чем этому процессу разрешено записывать. "
                                "Сохранения игры за этот сеанс потеряны.")
                  .arg(file));
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(16, '\0'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("saves.ram")});

    // Written back whole, with the file's permission bits; the next write
    // goes to the new file.
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    view->mediaAdapters.insert(4, &nvram);
    EXPECT_TRUE(view->xStoreMedia(4, image.data(), int(image.size())));
    const std::vector<uint8_t> again(32768, 0x33);
    EXPECT_TRUE(view->xStoreMedia(4, again.data(), int(again.size())));
    view->mediaAdapters.clear();
    kept.close();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(32768, 0x33));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // A folder that takes no new file: written where it stands.
    {
        SaveFileFault readOnlyFolder(ASaveFile::Create, EACCES);
        view->mediaAdapters.insert(4, &nvram);
        const std::vector<uint8_t> inPlace(32768, 0x44);
        EXPECT_TRUE(view->xStoreMedia(4, inPlace.data(), int(inPlace.size())));
        view->mediaAdapters.clear();
    }
    kept.close();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(32768, 0x44));
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
}

// A disk or quota without room for a new file beside the image: a regular
// image opened for writing that is already as long as the write is written
// where it stands (it does not grow), its tail kept; one that is shorter
// (it would surely need room, and a write cut short would leave it half
// new), one opened for reading only, and a link at the name are told and
// left as they were.  A folder that takes no new file writes in place too,
// never through a link (its target long enough to take the write).  No
// temporary is left beside the image.
TEST_F(MediaSlots, AnNvramImageWithoutRoomBesideItIsWrittenWhereItStandsWhenItHoldsTheBytes)
{
    enum Shape { Regular, ReadOnly, LinkPutSince };
    const struct
    {
        const char *what;
        ASaveFile::Step step;
        int error;
        int imageBytes;
        Shape shape;
        bool written;
    } cases[] = {
        {"no space for the file's bytes", ASaveFile::Write, ENOSPC, 32768, Regular, true},
        {"the quota", ASaveFile::Write, EDQUOT, 32768, Regular, true},
        {"no space when the file is made", ASaveFile::Create, ENOSPC, 32768, Regular, true},
        {"no space at the sync, a longer image", ASaveFile::Sync, ENOSPC, 40000, Regular, true},
        {"no space, a shorter image", ASaveFile::Write, ENOSPC, 16, Regular, false},
        {"the quota, a shorter image made beside", ASaveFile::Create, EDQUOT, 32767, Regular, false},
        {"no space, opened for reading only", ASaveFile::Write, ENOSPC, 32768, ReadOnly, false},
        {"no space, a link put at the name since", ASaveFile::Write, ENOSPC, 32768, LinkPutSince, false},
        {"no file beside, a link put at the name since", ASaveFile::Create, EACCES, 32768, LinkPutSince, false},
    };
    const QByteArray elsewhere(40000, 'V');   // a link's target, long enough to take the write
    const std::string machine(32768, 'M');
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString file = dir.filePath("saves.ram");
        std::string image(size_t(c.imageBytes), '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = char('a' + i % 23);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(image.data(), qint64(image.size()));
        }
        AFile *disk = new AFile(AString(file));
        ASSERT_TRUE(disk->open(c.shape == ReadOnly ? AFileProto::Read
                                                   : AFileProto::Read | AFileProto::Write | AFileProto::NoFollow));
        QString victim;
        if (c.shape == LinkPutSince) {
            // The opened file goes aside; a link to another file takes its name.
            ASSERT_TRUE(QFile::rename(file, dir.filePath("aside.ram")));
            victim = plantLinks(dir.path(), QStringLiteral("saves.ram"), elsewhere);
            ASSERT_FALSE(victim.isEmpty());
        }
        dumpAdapter nvram(disk);
        view->mediaAdapters.insert(4, &nvram);
        ScriptedPrompt prompts;
        {
            SaveFileFault full(c.step, c.error);
            EXPECT_EQ(view->xStoreMedia(4, machine.data(), int(machine.size())), c.written);
        }
        view->mediaAdapters.clear();
        QCoreApplication::processEvents();

        if (c.shape == LinkPutSince) {
            EXPECT_TRUE(QFileInfo(file).isSymLink());
            QFile kept(victim), aside(dir.filePath("aside.ram"));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_TRUE(kept.readAll() == elsewhere);
            ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
            EXPECT_TRUE(aside.readAll() == QByteArray::fromStdString(image));
        } else {
            QFile kept(file);
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            const std::string want = c.written ? machine + image.substr(std::min(image.size(), machine.size())) : image;
            EXPECT_TRUE(kept.readAll() == QByteArray::fromStdString(want));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
                      QStringList{QStringLiteral("saves.ram")});
        }
        if (c.written) {
            EXPECT_EQ(prompts.count(ScriptedPrompt::Warning), 0);
        } else {
            ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
            EXPECT_EQ(prompts.calls[0].text,
                      QString::fromUtf8("Файл NVRAM %1 не записан: %2. Сохранения игры за этот сеанс потеряны.")
                          .arg(file, fileErrorText(c.error).toQString()));
        }
    }
}

// NVRAM the host does not write back is never dropped without a word: a
// slot without a usable file (the library found none) and an image the
// machine could not read at its start (left as it is: the machine's preset
// would replace the saves in it) are told, the latter with its file and the
// read's reason. A later read of the slot that succeeds lets writes through.
TEST_F(MediaSlots, NvramThatIsNotWrittenBackIsTold)
{
    const QString lost = QString::fromUtf8("Сохранения игры за этот сеанс потеряны.");
    const QString noFile = QString::fromUtf8("NVRAM не записан: его файл не удалось открыть. ") + lost;
    ScriptedPrompt prompts;
    const std::vector<uint8_t> image(32768, 0x5A);
    EXPECT_FALSE(view->xStoreMedia(4, image.data(), int(image.size())));
    EXPECT_EQ(prompts.count(ScriptedPrompt::Warning), 0) << "after the frame";
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompts.calls[0].caption, QStringLiteral("NVRAM"));
    EXPECT_EQ(prompts.calls[0].text, noFile);

    // An image whose read fails (a file open for writing only).
    QTemporaryDir dir;
    const QString file = dir.filePath("saves.ram");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the player's saves");
    }
    AFile *disk = new AFile(AString(file));
    ASSERT_TRUE(disk->open(AFileProto::Write));
    dumpAdapter nvram(disk);
    view->mediaAdapters.insert(4, &nvram);
    std::vector<uint8_t> buffer(32768);
    EXPECT_EQ(view->xLoadMedia(4, buffer.data(), int(buffer.size())), -1);
    EXPECT_FALSE(view->xStoreMedia(4, image.data(), int(image.size())));
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 2);
    EXPECT_EQ(prompts.calls[1].text,
              QString::fromUtf8("Файл NVRAM %1 не записан: при включении он не прочитался (%2), а запись поверх "
                                "него стёрла бы сохранения в нём. ")
                      .arg(file, fileErrorText(EBADF, AString(file), FileUse::Read).toQString()) +
                  lost);
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the player's saves"));
    kept.close();

    // The next machine reads the same file: its writes go through.
    AFile *again = new AFile(AString(file));
    ASSERT_TRUE(again->open(AFileProto::Read | AFileProto::Write));
    dumpAdapter readable(again);
    view->mediaAdapters.insert(4, &readable);
    EXPECT_EQ(view->xLoadMedia(4, buffer.data(), int(buffer.size())), 18);
    EXPECT_TRUE(view->xStoreMedia(4, image.data(), int(image.size())));
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.count(ScriptedPrompt::Warning), 2);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
}

// A load that meets a bad block after its first bytes (the read gives the
// bytes before it, the next one fails) fails as one that fails at once: the
// machine keeps its preset, and its image is not written over.
TEST_F(MediaSlots, ALoadThatFailsAfterItsFirstBytesServesNothing)
{
    ScriptedPrompt prompts;
    ScriptedAdapter nvram;
    view->mediaAdapters.insert(4, &nvram);
    std::vector<uint8_t> buffer(64, 0x11);
    nvram.reads = {40, -1};
    EXPECT_EQ(view->xLoadMedia(4, buffer.data(), int(buffer.size())), -1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0x11));
    nvram.writes = {64};
    EXPECT_FALSE(view->xStoreMedia(4, buffer.data(), int(buffer.size())));
    EXPECT_EQ(std::count(nvram.calls.begin(), nvram.calls.end(), std::string("write 64")), 0);
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
    EXPECT_EQ(prompts.calls[0].text,
              QString::fromUtf8("NVRAM не записан: при включении он не прочитался (ошибка ввода-вывода), а запись "
                                "поверх него стёрла бы сохранения в нём. Сохранения игры за этот сеанс потеряны."));
}

// A failed read stays with the image it was read from: a state load or a
// replay that puts another file in the slot lets the machine write that one,
// while the same file, opened anew under any spelling of its path, keeps
// what it holds.
TEST_F(MediaSlots, AReadFailureStaysWithTheImageItWasReadFrom)
{
    ScriptedPrompt prompts;
    QTemporaryDir dir;
    const auto make = [&dir](const char *name, const QByteArray &bytes) {
        const QString file = dir.filePath(QLatin1String(name));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return file;
    };
    const QString unread = make("unread.ram", "the player's saves");
    const QString other = make("other.ram", "another game's saves");
    const auto opened = [](const QString &file, int mode) {
        auto *disk = new AFile(AString(file));
        EXPECT_TRUE(disk->open(mode));
        return new dumpAdapter(disk);
    };
    std::unique_ptr<dumpAdapter> first(opened(unread, AFileProto::Write));   // its read fails
    view->mediaAdapters.insert(4, first.get());
    std::vector<uint8_t> buffer(64);
    ASSERT_EQ(view->xLoadMedia(4, buffer.data(), int(buffer.size())), -1);

    const QByteArray machine(64, 'M');
    // The same file, opened again by a state load: still kept, however its
    // path is spelled.
    const QString linked = dir.filePath("linked.ram");
    ASSERT_TRUE(QFile::link(unread, linked));
    const QString spellings[] = {unread, dir.path() + QStringLiteral("/./unread.ram"), linked};
    for (const QString &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        std::unique_ptr<dumpAdapter> again(opened(spelling, AFileProto::Read | AFileProto::Write));
        view->mediaAdapters.insert(4, again.get());
        EXPECT_FALSE(view->xStoreMedia(4, machine.constData(), machine.size()));
    }
    // Another file in the slot: written.
    std::unique_ptr<dumpAdapter> replaced(opened(other, AFileProto::Read | AFileProto::Write));
    view->mediaAdapters.insert(4, replaced.get());
    EXPECT_TRUE(view->xStoreMedia(4, machine.constData(), machine.size()));
    view->mediaAdapters.clear();
    QCoreApplication::processEvents();

    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 3);
    for (const ScriptedPrompt::Call &call : prompts.calls)
        EXPECT_TRUE(call.text.contains(QString::fromUtf8("при включении он не прочитался")));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    QFile kept(unread), written(other);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the player's saves"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), machine);
}

// An image read through a link (the library opens a link at an NVRAM
// file's name for reading only) is written back as a regular file at the
// link's name: the machine's bytes, then every byte of the image beyond them
// however long it is; the link's target is never written.
TEST_F(MediaSlots, AnImageReadThroughALinkIsWrittenBackAsAFileOfItsOwn)
{
    QTemporaryDir dir, elsewhere;
    const QString target = elsewhere.filePath("big.ram");
    const QString name = dir.filePath("saves.ram");
    std::string image(200000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + i / 251);
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image.data(), qint64(image.size()));
    }
    ASSERT_TRUE(QFile::link(target, name));
    AFile *disk = new AFile(AString(name));
    ASSERT_TRUE(disk->open(AFileProto::Read));
    dumpAdapter nvram(disk);
    view->mediaAdapters.insert(4, &nvram);
    const std::string machine(32768, 'M');
    EXPECT_TRUE(view->xStoreMedia(4, machine.data(), int(machine.size())));
    view->mediaAdapters.clear();

    EXPECT_FALSE(QFileInfo(name).isSymLink());
    QFile written(name);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == QByteArray::fromStdString(machine + image.substr(machine.size())));
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll() == QByteArray::fromStdString(image));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("saves.ram")});
}

}  // namespace

namespace {

// A machine reading an archive whose block does not decode: the read fails
// (nothing is served as if it were data) and the user is told once, after
// the frame, whatever the machine retries.
TEST_F(MediaSlots, AnArchiveBlockThatDoesNotDecodeIsToldOnce)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("game.sms");
    const QString archivePath = dir.filePath("game.binar");
    // Noise: every block is stored as it is, behind its method byte.
    std::string image(3 * 2048, '\0');
    uint32_t x = 12345;
    for (char &c : image) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(image.data(), qint64(image.size()));
    }
    {
        AFile *in = new AFile(AString(plain));
        ASSERT_TRUE(in->open(AFileProto::Read));
        dumpAdapter source(in);
        ASSERT_TRUE(binArWrite(&source, AString(archivePath), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    }
    {
        QFile f(archivePath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Block 1 starts after the head, the names and block 0 (stored).
        const qint64 block1 = 104 + 2 * 4 + 2 * 10 + 1 + 2048;
        ASSERT_TRUE(f.seek(block1));
        ASSERT_EQ(f.write("\xC0", 1), 1); // reserved method bits
    }
    ScriptedPrompt prompts;
    dumpAdapter archive(new binArFile(AString(archivePath)));
    ASSERT_TRUE(archive.isOpen());
    view->mediaAdapters.insert(0, &archive);
    std::vector<uint8_t> buffer(image.size());
    EXPECT_EQ(view->xLoadMedia(0, buffer.data(), int(buffer.size())), -1);
    EXPECT_EQ(view->xLoadMedia(0, buffer.data(), int(buffer.size())), -1);
    EXPECT_EQ(prompts.count(ScriptedPrompt::Warning), 0) << "not from inside the machine's read";
    QCoreApplication::processEvents();
    ASSERT_EQ(prompts.count(ScriptedPrompt::Warning), 1);
    EXPECT_TRUE(prompts.calls.last().text.contains(QStringLiteral("блок 1 не распаковывается")))
        << prompts.calls.last().text.toStdString();
    view->mediaAdapters.clear();
}

} // namespace
