// The 3DO ROM and NVRAM adapters over images we build: where the search
// finds (and misses) a ROM's volume header, the views it gives, the ROM's
// file system with its own addressing, and the NVRAM image kept whole.

#include "dumpadapter_3do_nvram.h"
#include "dumpadapter_3do_rom.h"

#include "afile.h"
#include "media_testutil.h"
#include "opera_image.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

using namespace operatest;

namespace {

constexpr size_t MiB = 1 << 20;

// A bare volume header with the identifier id (flags byte as given).
std::string romHeader(const std::string &id, unsigned char flags = 0)
{
    std::string h(132, '\0');
    const unsigned char mark[8] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x01, flags};
    h.replace(0, 8, reinterpret_cast<const char *>(mark), 8);
    h.replace(40, id.size(), id);
    putBE32(h, 76, 512);
    putBE32(h, 80, 7);
    return h;
}

std::string imageWith(size_t size, std::initializer_list<std::pair<size_t, std::string>> parts)
{
    std::string s(size, '\x33');
    for (const auto &p : parts)
        s.replace(p.first, p.second.size(), p.second);
    return s;
}

struct RomCase
{
    const char *what;
    std::string image;
    int kind;
    bool found;
    int32_t base;
    int32_t label;
};

std::vector<std::string> names(const dumpListing &l)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < l.count(); ++i)
        out.push_back(l.keyAt(i).constData());
    return out;
}

std::vector<std::string> keys(const AVariant &v)
{
    std::vector<std::string> out;
    const AVariant::HashType h = v.toHash();
    for (int32_t i = 0; i < h.count(); ++i)
        out.push_back(h.keyAt(i).constData());
    return out;
}

} // namespace

TEST(Rom3DO, SearchTable)
{
    const std::string rom = romHeader("rom"), rom2 = romHeader("rom2"), fmv = romHeader("FmvRom");
    const RomCase cases[] = {
        {"1 MiB, rom at 4100", imageWith(MiB, {{4100, rom}}), 0, true, 0, 4100},
        {"1 MiB, rom at 0", imageWith(MiB, {{0, rom}}), 0, true, 0, 0},
        {"rom at 4102 (unaligned)", imageWith(MiB, {{4102, rom}}), 0, false, 0, 0},
        {"only rom: kind 1", imageWith(500000, {{64, rom}}), 1, false, 0, 0},
        {"only rom: kind 2", imageWith(500000, {{64, rom}}), 2, false, 0, 0},
        {"unknown kind 3", imageWith(500000, {{64, rom}}), 3, false, 0, 0},
        {"ROM2 for kind 1", imageWith(500000, {{64, romHeader("ROM2")}}), 1, true, 0, 64},
        {"'rom2 ' for kind 1", imageWith(500000, {{64, romHeader("rom2 ")}}), 1, false, 0, 0},
        {"rom for kind 1", imageWith(500000, {{64, rom}}), 1, false, 0, 0},
        {"fmvrom in any case", imageWith(500000, {{64, fmv}}), 2, true, 0, 64},
        {"flags byte not 0", imageWith(500000, {{64, romHeader("rom", 1)}}), 0, false, 0, 0},
        {"wrong kind skipped, match later in the pass", imageWith(MiB, {{64, rom}, {8192, rom2}}), 1, true, 0, 8192},
        {"wrong kind skipped, match in the next pass", imageWith(2 * MiB, {{64, rom}, {MiB + 800, rom2}}), 1, true,
         int32_t(MiB), 800},
        {"3,145,727 bytes: header in pass 1", imageWith(3 * MiB - 1, {{MiB + MiB / 2, rom}}), 0, true, int32_t(MiB),
         int32_t(MiB / 2)},
        {"1 MiB + 1 KiB: header at 1,048,568 found", imageWith(MiB + 1024, {{1048568, rom}}), 0, true, 0, 1048568},
        {"1 MiB + 1 KiB: header at 1,048,572 missed", imageWith(MiB + 1024, {{1048572, rom}}), 0, false, 0, 0},
        {"2 MiB: header at 1,048,572 found in pass 1", imageWith(2 * MiB, {{1048572, rom}}), 0, true, int32_t(MiB), -4},
        {"candidate cut by the end", imageWith(1000, {{1000 - 100, rom.substr(0, 100)}}), 0, false, 0, 0},
        {"empty image", std::string(), 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MemFile *f = new MemFile(c.image);
        dumpAdapter3DOrom a(f, c.kind);
        EXPECT_EQ(a.isOpen(), c.found);
        EXPECT_EQ(f->closes, c.found ? 0 : 1);
        if (!c.found)
            continue;
        EXPECT_EQ(a.base(), c.base);
        EXPECT_EQ(a.volumeLabelOffset(), c.label);
        EXPECT_EQ(a.volumeBlockSize(), 512);
        EXPECT_EQ(a.sectorCount(), 7);
        EXPECT_EQ(a.size(), int64_t(c.image.size()) - c.base);
        // Sector 0 is the header, whichever pass found it.
        ASSERT_TRUE(a.seekSector(0));
        EXPECT_EQ(a.sectorPos(), 0);
        std::string s(512, '\0');
        EXPECT_TRUE(a.readSector(&s[0]));
        EXPECT_EQ(s.substr(0, 8), romHeader("").substr(0, 8));
        EXPECT_EQ(a.sectorPos(), 1);
        ASSERT_TRUE(a.seek(0));
        char b;
        EXPECT_EQ(a.read(&b, 1), 1);
        EXPECT_EQ(b, c.image[size_t(c.base)]);
        EXPECT_EQ(a.pos(), 1);
    }
}

TEST(Rom3DO, BigImagesAreRefusedUnread)
{
    MemFile *f = new MemFile(std::string(3 * MiB, '\0') + romHeader("rom"));
    f->bytes.replace(0, 132, romHeader("rom"));
    dumpAdapter3DOrom a(f, 0);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(f->reads, 0);
    EXPECT_EQ(f->closes, 1);
}

TEST(Rom3DO, OneFourByteReadPerAttempt)
{
    // Nothing to find in 1 KiB: one read per attempt until one finds the
    // end (the attempts after it could read nothing).
    MemFile *f = new MemFile(std::string(1024, '\0'));
    dumpAdapter3DOrom a(f, 0);
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(f->reads, 1024 / 4 + 1);
    // A candidate is 4 + 4 + 132 bytes read in one attempt.
    MemFile *g = new MemFile(imageWith(1024, {{0, romHeader("rom2")}}));
    dumpAdapter3DOrom b(g, 0);
    EXPECT_FALSE(b.isOpen());
    EXPECT_EQ(g->reads, 3 + (1024 - 132) / 4 + 1);
}

TEST(Rom3DO, MachineLoadGivesTheRomsMegabyte)
{
    std::string image = imageWith(2 * MiB, {{MiB + 256, romHeader("rom2")}});
    for (size_t i = MiB; i < 2 * MiB; i += 997)
        image[i] = char(i * 7);
    dumpAdapter3DOrom a(new MemFile(image), 1);
    ASSERT_TRUE(a.isOpen());
    ASSERT_TRUE(a.seek(0));
    std::string got(MiB, '\0');
    EXPECT_EQ(a.read(&got[0], int(MiB)), int(MiB));
    EXPECT_EQ(got, image.substr(MiB));
}

namespace {

// A ROM whose header sits 1024 bytes into the image, with 512-byte blocks:
// directories are found from the header, file data from the image start.
struct RomFixture
{
    OperaImage img{512};
    int dir, inner, file, other;
    std::string image;
    const std::string data = pseudoRandomBytes(3000, 11);

    RomFixture()
    {
        img.identifier = "rom";
        img.fileAvatarBias = 2;
        dir = img.addDir(0, "dir");
        inner = img.addFile(dir, "inner", "inside");
        file = img.addFile(0, "kernel", data);
        other = img.addFile(0, "misc", "0123456789");
        image = std::string(1024, '\0') + img.build() + std::string(4096, '\0');
    }
};

} // namespace

TEST(Rom3DO, FileSystemWithTheRomsAddressing)
{
    RomFixture r;
    MemFile *f = new MemFile(r.image);
    dumpAdapter3DOrom a(f, 0);
    ASSERT_TRUE(a.isOpen());
    EXPECT_EQ(a.volumeLabelOffset(), 1024);
    const AVariant root = a.fileInfo(dumpPath());
    EXPECT_EQ(keys(root), (std::vector<std::string>{"type", "avatar", "subsize", "subcount"}));
    EXPECT_EQ(a.openEntry(root), -1);
    EXPECT_EQ(names(a.listDir(dumpPath())), (std::vector<std::string>{"dir", "kernel", "misc"}));
    EXPECT_EQ(names(a.listDir(pathOf({"dir"}))), std::vector<std::string>{"inner"});
    EXPECT_TRUE(a.listDir(pathOf({"kernel", "x"})).isEmpty());
    EXPECT_TRUE(a.listDir(pathOf({"kernel"})).isEmpty());
    const AVariant info = a.fileInfo(pathOf({"kernel"}));
    EXPECT_EQ(keys(info), (std::vector<std::string>{"type", "avatar", "subsize", "subcount", "size", "flags", "name"}));
    const int h = a.openEntry(info);
    ASSERT_GE(h, 0);
    EXPECT_EQ(keys(a.openFileTable().valueAt(a.openFileTable().indexOf(h))),
              (std::vector<std::string>{"avatar", "subsize", "subcount", "size", "pos"}));
    std::string buf(5000, '\0');
    ASSERT_TRUE(a.seek(77));
    EXPECT_EQ(a.readFile(h, &buf[0], 5000), 3000); // stops at "size"
    EXPECT_EQ(buf.substr(0, 3000), r.data);
    EXPECT_EQ(a.filePos(h), 3000);
    EXPECT_EQ(a.pos(), 77);
    EXPECT_TRUE(a.seekFile(h, 3000));
    EXPECT_EQ(a.readFile(h, &buf[0], 10), 0);
    EXPECT_FALSE(a.seekFile(h, 3001));
    EXPECT_FALSE(a.seekFile(h, -1));
    EXPECT_TRUE(a.seekFile(h, 2999));
    EXPECT_EQ(a.readFile(h, &buf[0], 10), 1);
    EXPECT_EQ(buf[0], r.data[2999]);
    EXPECT_EQ(a.filePos(42), 0);
    EXPECT_EQ(a.fileSize(42), 0);
    EXPECT_EQ(a.readFile(42, &buf[0], 1), -1);
    a.closeFile(h);
    EXPECT_EQ(a.pos(), 77);
    const int hi = a.openFile(pathOf({"dir", "inner"}));
    EXPECT_EQ(a.readFile(hi, &buf[0], 100), 6);
    EXPECT_EQ(buf.substr(0, 6), "inside");
    (void)a.listDir(pathOf({"dir"}));
    (void)a.fileInfo(pathOf({"dir", "inner"}));
    EXPECT_EQ(a.pos(), 77);
    EXPECT_EQ(a.openEntry(a.fileInfo(pathOf({"dir"}))), -1);
}

TEST(Rom3DO, HostileVolumesGiveEmptyAnswers)
{
    RomFixture r;
    const size_t base = 1024;
    const size_t de = base + r.img.entryAt(r.dir), fe = base + r.img.entryAt(r.file);
    const size_t rootBlock = base + size_t(r.img.dirBlock(0)) * 512;
    struct Case
    {
        const char *what;
        std::function<void(std::string &)> change;
    } cases[] = {
        {"avatar index 0x3FFFFFEE", [&](std::string &s) { putBE32(s, de + 64, 0x3FFFFFEE); }},
        {"next 0 with subcount 0xFFFFFFFF",
         [&](std::string &s) {
             putBE32(s, rootBlock, 0);
             putBE32(s, base + 88, 0xFFFFFFFF);
             putBE32(s, rootBlock + 20, 2);
         }},
        {"directory is the root", [&](std::string &s) { putBE32(s, de + 68, r.img.dirBlock(0)); }},
        {"subsize 0", [&](std::string &s) { putBE32(s, de + 12, 0); }},
        {"subsize 2^31", [&](std::string &s) { putBE32(s, base + 92, 0x80000000u); }},
        {"first entry past first free", [&](std::string &s) { putBE32(s, rootBlock + 16, 0xFFFFFFF0u); }},
        {"avatars past the end", [&](std::string &s) { putBE32(s, fe + 68, 0xFFFFFFFFu); putBE32(s, de + 68, 0x7FFFFFFF); }},
        {"file size 4 GiB", [&](std::string &s) { putBE32(s, fe + 16, 0xFFFFFFFFu); }},
        {"block size 0", [&](std::string &s) { putBE32(s, base + 76, 0); }},
        {"block size negative", [&](std::string &s) { putBE32(s, base + 76, 0x80000000u); }},
        {"names", [&](std::string &s) { s.replace(de + 32, 3, "..\0", 3); s.replace(fe + 32, 4, "a/b\0", 4); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string s = r.image;
        c.change(s);
        dumpAdapter3DOrom a(new MemFile(s), 0);
        ASSERT_TRUE(a.isOpen());
        exercise(a);
        std::string sector(4096, '\0');
        if (a.sectorSize() > 0 && a.sectorSize() <= 4096 && a.seekSector(0))
            a.readSector(&sector[0]);
        if (a.sectorSize() == 0)
            EXPECT_EQ(a.sectorPos(), 0); // no division by a zero block size
        else
            (void)a.sectorPos();
    }
    // Cut at every 512 bytes.
    for (size_t cut = 0; cut < r.image.size(); cut += 512) {
        dumpAdapter3DOrom a(new MemFile(r.image.substr(0, cut)), 0);
        exercise(a);
    }
}

// ---- NVRAM ---------------------------------------------------------------

TEST(Nvram3DO, TheWholeImageInPlace)
{
    {
        dumpAdapter3DOnvram a(new MemFile(std::string(), AFileProto::Read | AFileProto::Write));
        EXPECT_TRUE(a.isOpen());
        EXPECT_EQ(a.size(), 0);
        std::string buf(32768, '\0');
        ASSERT_TRUE(a.seek(0));
        EXPECT_EQ(a.read(&buf[0], 32768), 0);
        EXPECT_TRUE(a.listDir(dumpPath()).isEmpty());
        EXPECT_EQ(a.sectorSize(), 0);
        EXPECT_EQ(a.openEntry(a.fileInfo(dumpPath())), -1);
    }
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/nvram.bin").toStdString();
    const std::string before = pseudoRandomBytes(40000, 21);
    writeWholeFile(path, before);
    const std::string saves = pseudoRandomBytes(32768, 22);
    {
        AFile *f = new AFile(AString(path.c_str()));
        ASSERT_TRUE(f->open(AFileProto::Read | AFileProto::Write));
        dumpAdapter3DOnvram a(f);
        EXPECT_TRUE(a.isOpen());
        EXPECT_EQ(a.size(), 40000);
        std::string buf(32768, '\0');
        ASSERT_TRUE(a.seek(0));
        EXPECT_EQ(a.read(&buf[0], 32768), 32768);
        EXPECT_EQ(buf, before.substr(0, 32768));
        ASSERT_TRUE(a.seek(0));
        EXPECT_EQ(a.write(saves.data(), 32768), 32768);
        EXPECT_TRUE(a.listDir(dumpPath()).isEmpty());
        EXPECT_EQ(a.sectorSize(), 0);
        EXPECT_EQ(a.sectorCount(), 0);
        EXPECT_FALSE(a.seekSector(0));
        EXPECT_EQ(a.openFile(pathOf({"x"})), -1);
    }
    EXPECT_EQ(readWholeFile(path), saves + before.substr(32768));
    // Whatever it holds, it stays open.
    for (const std::string &content : {std::string("\x01ZZZZZ\x02", 7), std::string(5 * MiB, 'q'), std::string(1, '\0')}) {
        MemFile *f = new MemFile(content, AFileProto::Read | AFileProto::Write);
        dumpAdapter3DOnvram a(f);
        EXPECT_TRUE(a.isOpen());
        EXPECT_EQ(f->closes, 0);
        EXPECT_EQ(a.size(), int64_t(content.size()));
    }
}
