#include "acodec.h"
#include "adigest.h"
#include "avarint.h"
#include "alloc_count.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "dumpadapter_3do_rom.h"
#include "file_faults.h"
#include "media_testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// ---------------------------------------------------------------- helpers

std::vector<std::string> *g_lines = nullptr;

void captureLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    if (g_lines)
        g_lines->push_back(text.toStdString());
}

// Collects the debug log while it lives.
struct LogCapture
{
    LogCapture()
    {
        g_lines = &lines;
        previous = qInstallMessageHandler(captureLine);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        g_lines = nullptr;
    }
    std::vector<std::string> lines;
    QtMessageHandler previous;
};

uint64_t le(const std::string &b, size_t at, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + size_t(i)]);
    return v;
}

void setLe(std::string &b, size_t at, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + size_t(i)] = char(v >> (8 * i));
}

std::string hexText(const std::string &b)
{
    return AData(b.data(), int32_t(b.size())).toHex().constData();
}

ATArray<uint64_t> tableOf(std::initializer_list<uint64_t> v)
{
    ATArray<uint64_t> t;
    for (uint64_t x : v)
        t.append(x);
    return t;
}

// The decoded entries of an archive's table.
ATArray<uint64_t> entriesOf(const std::string &archive)
{
    const size_t at = size_t(le(archive, 80, 8));
    const AData packed(archive.data() + at, int32_t(archive.size() - at));
    const AData table = decompress(packed.constData(), packed.length(), 0);
    ATArray<uint64_t> e;
    EXPECT_TRUE(binArDecodeTable(table, e, 1 << 22));
    return e;
}

// The archive with its table replaced by one holding entries.
std::string withTable(const std::string &archive, const ATArray<uint64_t> &entries, const AData &extra = AData())
{
    const size_t at = size_t(le(archive, 80, 8));
    AData bytes = binArEncodeTable(entries);
    bytes += extra;
    const AData packed = compressPacked(bytes.constData(), bytes.length());
    return archive.substr(0, at) + std::string(reinterpret_cast<const char *>(packed.constData()), size_t(packed.length()));
}

// Adapter whose sector view holds `count` sectors of `sectorBytes` taken
// from the image starting at `start`; reads are counted, and the sector
// read with index failSector fails.
class SectorAdapter : public dumpAdapter
{
public:
    SectorAdapter(std::string bytes, int sectorBytes, int64_t start = 0)
        : dumpAdapter(new MemFile(std::move(bytes))), ss(sectorBytes), start(start)
    {
    }
    int sectorSize() override { return ss; }
    int64_t sectorCount() override { return (size() - start) / ss; }
    bool seekSector(int64_t s) override
    {
        if (s < 0 || s >= sectorCount())
            return false;
        cur = s;
        return true;
    }
    bool readSector(void *buf) override
    {
        if (sectorReads++ == failSector)
            return false;
        const int64_t saved = dumpAdapter::pos();
        const bool ok = dumpAdapter::seek(start + cur * ss) && dumpAdapter::read(buf, ss) == ss;
        dumpAdapter::seek(saved);
        ++cur;
        return ok;
    }
    int64_t sectorPos() override { return cur; }

    int ss;
    int64_t start;
    int64_t cur = 0;
    int sectorReads = 0;
    int failSector = -1;
};

class BinArTest : public ::testing::Test
{
protected:
    std::string path(const char *name) const { return dir.filePath(name).toStdString(); }

    // Packs an image held in memory; empty string when the writer refused.
    std::string pack(dumpAdapter &a, const char *name, const std::u16string &platform = u"SMS",
                     const std::u16string &slot = u"CARTRIDGE")
    {
        const std::string p = path(name);
        if (!binArWrite(&a, AString(p.c_str()), platform, slot, nullptr, nullptr))
            return std::string();
        return readWholeFile(p);
    }
    std::string packBytes(const std::string &image, const char *name = "a.binar")
    {
        dumpAdapter a(new MemFile(image));
        return pack(a, name);
    }
    // Writes bytes as an archive file and opens it.
    std::unique_ptr<binArFile> openBytes(const std::string &bytes, const char *name = "t.binar")
    {
        const std::string p = path(name);
        writeWholeFile(p, bytes);
        return std::make_unique<binArFile>(AString(p.c_str()));
    }
    // Names in the folder, sorted.
    QStringList folder() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    QTemporaryDir dir;
};

// ----------------------------------------------------------- block table

TEST(BinArTable, PredictorVectorsAndVarints)
{
    EXPECT_EQ(binArEncodeTable(tableOf({126, 826, 1526, 2226})).toHex(true, true),
              AString("FC 00 F4 0B F8 09 00"));
    struct Case
    {
        uint64_t value;
        const char *code;
    };
    const Case cases[] = {{127, "7f"}, {128, "8000"}, {16511, "ff7f"}, {16512, "808000"}};
    for (const Case &c : cases) {
        AData out;
        appendVarint64(c.value, 7, out);
        EXPECT_EQ(out.toHex(), AString(c.code)) << c.value;
    }
}

TEST(BinArTable, RandomTablesRoundTrip)
{
    std::mt19937_64 rng(5);
    for (int round = 0; round < 200; ++round) {
        ATArray<uint64_t> t;
        const int n = int(rng() % 300) + 1;
        uint64_t at = 104 + rng() % 50;
        for (int i = 0; i < n; ++i) {
            const int kind = int(rng() % 4);
            if (kind == 0 && i > 0) {
                t.append(t.at(int32_t(rng() % uint64_t(i)))); // repeat
            } else {
                at += (kind == 1 ? 2049 : 1 + rng() % (round % 2 ? 2049 : 70000));
                t.append(at);
            }
        }
        if (round == 0)
            t.append(~uint64_t(0)); // extreme values wrap, not overflow
        ATArray<uint64_t> back;
        ASSERT_TRUE(binArDecodeTable(binArEncodeTable(t), back, 1 << 22));
        ASSERT_EQ(back.length(), t.length());
        for (int32_t i = 0; i < t.length(); ++i)
            ASSERT_EQ(back.at(i), t.at(i)) << round << " " << i;
    }
    // A dangling varint is refused; more entries than allowed stop the walk.
    AData bad = binArEncodeTable(tableOf({1, 2}));
    bad.append(0x80);
    ATArray<uint64_t> out;
    EXPECT_FALSE(binArDecodeTable(bad, out, 10));
    EXPECT_TRUE(binArDecodeTable(binArEncodeTable(tableOf({1, 2, 3, 4})), out, 2));
    EXPECT_EQ(out.length(), 2);
}

// ------------------------------------------------------------ the layout

TEST_F(BinArTest, HeadLayoutAndNameOffsets)
{
    const std::string image = pseudoRandomBytes(5000, 11);
    dumpAdapter a(new MemFile(image));
    const std::string b = pack(a, "cd.binar", u"3DO", u"CD-ROM");
    ASSERT_GE(b.size(), 126u);
    EXPECT_EQ(b.substr(0, 8), std::string("BINAR-Z\0", 8));
    EXPECT_EQ(le(b, 16, 2), 104u);
    EXPECT_EQ(le(b, 18, 2), 112u);
    EXPECT_EQ(entriesOf(b).at(0), 126u);
    EXPECT_EQ(b.substr(104, 22), std::string("3\0D\0O\0\0\0C\0D\0-\0R\0O\0M\0\0\0", 22));

    // The reader refuses an empty name: none is written.
    dumpAdapter e(new MemFile(image));
    EXPECT_TRUE(pack(e, "empty-platform.binar", u"", u"X").empty());
    EXPECT_TRUE(pack(e, "empty-slot.binar", u"X", u"").empty());
    EXPECT_TRUE(folder() == QStringList({"cd.binar"})) << folder().join(' ').toStdString();
}

TEST_F(BinArTest, GoldenArchive)
{
    std::string image(5000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + (i >> 5)) & 0xFF);
    const std::string b = packBytes(image, "golden.binar");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(le(b, 72, 8), 5000u);
    EXPECT_EQ(le(b, 88, 4), 2u);
    EXPECT_EQ(le(b, 92, 4), 2048u);
    EXPECT_EQ(le(b, 96, 4), 904u);
    EXPECT_EQ(entriesOf(b).length(), 3);
    // Head bytes 0..19 and 72..103, then the signature fields.
    EXPECT_EQ(hexText(b.substr(0, 20)), "42494e41522d5a00000000000000000068007000");
    EXPECT_EQ(hexText(b.substr(72, 8)), "8813000000000000");
    dumpAdapter src(new MemFile(image));
    const dumpSignature s = src.signature();
    EXPECT_EQ(b.substr(20, 20), std::string(reinterpret_cast<const char *>(s.sha1.constData()), 20));
    EXPECT_EQ(b.substr(40, 16), std::string(reinterpret_cast<const char *>(s.md5.constData()), 16));
    EXPECT_EQ(b.substr(56, 16), std::string(reinterpret_cast<const char *>(s.fastMd5.constData()), 16));
    ADigest sha(ADigest::SHA1);
    sha.update(b.data(), int(b.size()));
    EXPECT_EQ(std::string(sha.result().toHex().constData()), "9908167cebb1788b58477d85cfb4194095d82190");
    auto f = openBytes(b);
    EXPECT_EQ(f->platformName(), AString("SMS"));
    EXPECT_EQ(f->slotName(), AString("CARTRIDGE"));
    EXPECT_EQ(f->storedSignature(), s);
}

// ------------------------------------------------------------ round trip

TEST_F(BinArTest, RoundTripOverSizes)
{
    std::mt19937 rng(9);
    for (int64_t n : {1, 2047, 2048, 2049, 3 * 2048, 1024 * 1024 + 7}) {
        // Zero runs, repeats and noise.
        std::string image = pseudoRandomBytes(size_t(n), uint32_t(n));
        for (int64_t i = 0; i + 64 < n; i += 4096)
            std::fill(image.begin() + i, image.begin() + i + 64, '\0');
        const std::string b = packBytes(image, "rt.binar");
        ASSERT_FALSE(b.empty()) << n;
        auto f = openBytes(b);
        ASSERT_EQ(f->openMode(), 1) << n;
        EXPECT_EQ(f->size(), n);
        EXPECT_EQ(le(b, 96, 4), uint64_t(n % 2048));
        std::string whole(size_t(n), '\0');
        ASSERT_TRUE(f->seek(0));
        EXPECT_EQ(f->read(&whole[0], int32_t(n)), n);
        EXPECT_EQ(whole == image, true) << n;
        for (int k = 0; k < 200; ++k) {
            const int64_t at = int64_t(rng() % uint32_t(n + 1));
            const int len = int(rng() % 5000);
            std::string got(size_t(len), '\0');
            ASSERT_TRUE(f->seek(at));
            const int64_t want = std::min<int64_t>(len, n - at);
            ASSERT_EQ(f->read(&got[0], len), want) << n << " at " << at;
            ASSERT_EQ(got.substr(0, size_t(want)), image.substr(size_t(at), size_t(want)));
            EXPECT_EQ(f->pos(), at + want);
        }
        // The end, and seeks around it.
        ASSERT_TRUE(f->seek(n));
        char c;
        EXPECT_EQ(f->read(&c, 1), 0);
        EXPECT_TRUE(f->atEnd());
        EXPECT_FALSE(f->seek(n + 1));
        EXPECT_FALSE(f->seek(-1));
        EXPECT_EQ(f->pos(), n);
        EXPECT_EQ(f->write("x", 1), -1);
    }
}

TEST_F(BinArTest, OneCachedBlock)
{
    const std::string image = pseudoRandomBytes(5 * 2048, 3);
    auto f = openBytes(packBytes(image));
    char buf[4096];
    ASSERT_TRUE(f->seek(100));
    EXPECT_EQ(f->read(buf, 10), 10);
    EXPECT_EQ(f->decodeCount(), 1);
    EXPECT_EQ(f->read(buf, 1000), 1000); // still block 0
    EXPECT_EQ(f->decodeCount(), 1);
    ASSERT_TRUE(f->seek(2000));
    EXPECT_EQ(f->read(buf, 100), 100); // crosses into block 1
    EXPECT_EQ(std::string(buf, 100), image.substr(2000, 100));
    EXPECT_EQ(f->decodeCount(), 2);
    ASSERT_TRUE(f->seek(2100));
    EXPECT_EQ(f->read(buf, 10), 10);
    EXPECT_EQ(f->decodeCount(), 2);
    // Sequential reads decode each block once.
    ASSERT_TRUE(f->seek(0));
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(f->read(buf, 512), 512);
    EXPECT_EQ(f->decodeCount(), 2 + 5);
}

TEST_F(BinArTest, EmptyImageCreatesNothing)
{
    dumpAdapter a(new MemFile(""));
    EXPECT_FALSE(binArWrite(&a, AString(path("e.binar").c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    EXPECT_TRUE(folder().isEmpty());
    // A known signature that disagrees with the data view's size.
    dumpAdapter b(new MemFile("abc"));
    dumpSignature s;
    s.size = 4;
    b.setSignature(s);
    EXPECT_FALSE(binArWrite(&b, AString(path("f.binar").c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    EXPECT_TRUE(folder().isEmpty());
}

TEST_F(BinArTest, ProgressAndNames)
{
    dumpAdapter a(new MemFile(pseudoRandomBytes(4 * 2048 + 5, 1)));
    std::atomic<int> progress{-1};
    const std::u16string platform = u"\u041C\u0430\U0001F600x"; // Cyrillic, a surrogate pair
    ASSERT_TRUE(binArWrite(&a, AString(path("p.binar").c_str()), platform, u"\u00E9", nullptr, &progress));
    EXPECT_EQ(progress.load(), 100); // the tail block: 4 * 100 / 4
    auto f = std::make_unique<binArFile>(AString(path("p.binar").c_str()));
    EXPECT_EQ(f->platformName(), AString("\xD0\x9C\xD0\xB0\xF0\x9F\x98\x80x"));
    EXPECT_EQ(f->slotName(), AString("\xC3\xA9"));

    // No full block: the progress stays where it was.
    dumpAdapter small(new MemFile("tiny"));
    std::atomic<int> p2{0};
    ASSERT_TRUE(binArWrite(&small, AString(path("s.binar").c_str()), u"A", u"B", nullptr, &p2));
    EXPECT_EQ(p2.load(), 0);
    // Names the reader could not read back in full are refused.
    dumpAdapter c(new MemFile("abc"));
    EXPECT_FALSE(binArWrite(&c, AString(path("n.binar").c_str()), std::u16string(2048, u'a'), u"B", nullptr, nullptr));
    EXPECT_TRUE(binArWrite(&c, AString(path("n.binar").c_str()), std::u16string(2047, u'a'), u"B", nullptr, nullptr));
    EXPECT_EQ(binArFile(AString(path("n.binar").c_str())).platformName().length(), 2047);
}

// --------------------------------------------------------------- sectors

TEST_F(BinArTest, SectorImageStoresEachRepeatOnce)
{
    const std::string sector = pseudoRandomBytes(512, 4);
    std::string image;
    for (int i = 0; i < 9; ++i)
        image += sector;
    SectorAdapter a(image, 512);
    const std::string b = pack(a, "s.binar");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(le(b, 92, 4), 512u);
    EXPECT_EQ(le(b, 88, 4), 9u);
    EXPECT_EQ(le(b, 96, 4), 0u);
    const ATArray<uint64_t> e = entriesOf(b);
    ASSERT_EQ(e.length(), 9);
    for (int32_t i = 1; i < 9; ++i)
        EXPECT_EQ(e.at(i), e.at(0));
    auto f = openBytes(b);
    std::string back(image.size(), '\0');
    EXPECT_EQ(f->read(&back[0], int32_t(back.size())), int32_t(image.size()));
    EXPECT_EQ(back, image);
}

TEST_F(BinArTest, SectorsWithTheSameChecksumAreBothStored)
{
    // Two sectors that differ but share their CRC-16: the test adjusts two
    // bytes of the second until the checksums agree.
    const std::string first = pseudoRandomBytes(256, 8);
    std::string second = first;
    second[0] = char(second[0] ^ 0x55);
    const quint16 want = qChecksum(first.data(), 256, Qt::ChecksumIso3309);
    bool found = false;
    for (int v = 0; v < 65536 && !found; ++v) {
        second[1] = char(v & 0xFF);
        second[2] = char(v >> 8);
        found = second != first && qChecksum(second.data(), 256, Qt::ChecksumIso3309) == want;
    }
    ASSERT_TRUE(found);
    const std::string image = first + second + first + second;
    SectorAdapter a(image, 256);
    const std::string b = pack(a, "crc.binar");
    const ATArray<uint64_t> e = entriesOf(b);
    ASSERT_EQ(e.length(), 4);
    EXPECT_NE(e.at(0), e.at(1));
    EXPECT_EQ(e.at(2), e.at(0));
    EXPECT_EQ(e.at(3), e.at(1));
    auto f = openBytes(b);
    std::string back(image.size(), '\0');
    EXPECT_EQ(f->read(&back[0], int32_t(back.size())), int32_t(image.size()));
    EXPECT_EQ(back, image);
}

TEST_F(BinArTest, SectorViewInsideTheDataViewIsCutAtItsSectors)
{
    // Sectors from byte 16 on: the blocks are the sectors, the head keeps
    // the data view's size, and reads end with the last sector.
    const std::string image = pseudoRandomBytes(16 + 8 * 512 + 5, 12);
    SectorAdapter a(image, 512, 16);
    const std::string b = pack(a, "shift.binar");
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(le(b, 92, 4), 512u);
    EXPECT_EQ(le(b, 88, 4), 8u);
    EXPECT_EQ(le(b, 96, 4), 0u);
    EXPECT_EQ(le(b, 72, 8), uint64_t(image.size()));
    auto f = openBytes(b);
    ASSERT_EQ(f->openMode(), 1);
    EXPECT_EQ(f->size(), int64_t(image.size()));
    std::string back(image.size(), '\0');
    ASSERT_EQ(f->read(&back[0], int32_t(back.size())), 8 * 512);
    EXPECT_EQ(back.substr(0, 8 * 512), image.substr(16, 8 * 512));
    char c;
    EXPECT_EQ(f->read(&c, 1), 0);
    ASSERT_TRUE(f->seek(int64_t(image.size())));
    EXPECT_EQ(f->read(&c, 1), 0);
}

// A 3DO ROM image whose volume label lies at 1024: an archive built by
// hand from the format's table, with the ROM adapter's three 2048-byte
// sectors (the label's sector first) as its blocks.
TEST_F(BinArTest, RomWithItsLabelInsideIsArchivedAsTheFormatsTableSays)
{
    std::string rom = pseudoRandomBytes(8192, 31);
    const size_t label = 1024;
    const unsigned char head[8] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x01, 0x00};
    std::memcpy(&rom[label], head, 8);
    std::memset(&rom[label + 40], 0, 32);
    std::memcpy(&rom[label + 40], "rom", 3);
    auto be = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            rom[at + size_t(i)] = char(v >> (24 - 8 * i));
    };
    be(label + 76, 2048);
    be(label + 80, 3);
    // Two sectors alike: the second is stored once.
    rom.replace(label + 2 * 2048, 2048, rom.substr(label + 2048, 2048));

    dumpAdapter3DOrom adapter(new MemFile(rom), 0);
    ASSERT_TRUE(adapter.isOpen());
    ASSERT_EQ(adapter.sectorSize(), 2048);
    ASSERT_EQ(adapter.sectorCount(), 3);
    const dumpSignature sig = adapter.signature();
    const std::string made = pack(adapter, "bios.binar", u"3DO", u"BIOS");
    ASSERT_FALSE(made.empty());

    // The file as the table gives it.
    std::string want(104, '\0');
    std::memcpy(&want[0], "BINAR-Z", 8);
    const std::string names("3\0D\0O\0\0\0B\0I\0O\0S\0\0\0", 18);
    setLe(want, 16, 104, 2);
    setLe(want, 18, 112, 2);
    std::memcpy(&want[20], sig.sha1.constData(), 20);
    std::memcpy(&want[40], sig.md5.constData(), 16);
    std::memcpy(&want[56], sig.fastMd5.constData(), 16);
    setLe(want, 72, 8192, 8); // the data view's size
    setLe(want, 88, 3, 4);
    setLe(want, 92, 2048, 4);
    setLe(want, 96, 0, 4);
    want += names;
    std::vector<uint64_t> entries;
    for (int k = 0; k < 2; ++k) {
        entries.push_back(want.size());
        const AData block = compressBlock(rom.data() + label + 2048 * size_t(k), 2048);
        want.append(reinterpret_cast<const char *>(block.constData()), size_t(block.length()));
    }
    entries.push_back(entries[1]);
    setLe(want, 80, want.size(), 8);
    // Entries 0 and 1 at order 0 (plain offsets), entry 2 at order 1
    // (residual 0: the repeat's offset minus the last one).
    AData table;
    appendVarint64(2 * entries[0], 7, table);
    appendVarint64(2 * entries[1], 7, table);
    appendVarint64(0, 7, table);
    const AData packed = compressPacked(table.constData(), table.length());
    want.append(reinterpret_cast<const char *>(packed.constData()), size_t(packed.length()));
    EXPECT_EQ(hexText(made), hexText(want));

    // Read back: the sectors from the label on; the names and signature.
    auto f = openBytes(want);
    ASSERT_EQ(f->openMode(), 1);
    EXPECT_EQ(f->size(), 8192);
    EXPECT_EQ(f->platformName(), AString("3DO"));
    EXPECT_EQ(f->slotName(), AString("BIOS"));
    EXPECT_EQ(f->storedSignature(), sig);
    std::string back(8192, '\0');
    ASSERT_EQ(f->read(&back[0], 8192), 3 * 2048);
    EXPECT_EQ(back.substr(0, 3 * 2048), rom.substr(label, 3 * 2048));
}

// -------------------------------------------------------------- refusals

class BinArRefusal : public BinArTest
{
protected:
    void SetUp() override
    {
        image = pseudoRandomBytes(3 * 2048 + 100, 21);
        good = packBytes(image, "good.binar");
        ASSERT_FALSE(good.empty());
        tableAt = size_t(le(good, 80, 8));
        entries = entriesOf(good);
    }
    std::string image;
    std::string good;
    size_t tableAt = 0;
    ATArray<uint64_t> entries;
};

TEST_F(BinArRefusal, EachDamageHasItsLineAndLeavesAClosedReader)
{
    struct Case
    {
        const char *line;
        std::string bytes;
    };
    auto edit = [&](size_t at, uint64_t v, int n) {
        std::string b = good;
        setLe(b, at, v, n);
        return b;
    };
    const uint64_t e0 = entries.at(0), e1 = entries.at(1), e2 = entries.at(2);
    std::vector<Case> cases = {
        {"BinAr: header read fail", good.substr(0, 103)},
        {"BinAr: search BINAR-Z fail", edit(0, 'b', 1)},
        {"BinAr: search BINAR-Z fail", edit(7, 1, 1)},
        {"BinAr: unsupporten flags & context", edit(8, 1, 4)},
        {"BinAr: unsupporten flags & context", edit(12, 0x80000000u, 4)},
        {"BinAr: seek on table fail", edit(80, uint64_t(1) << 63, 8)},
        {"BinAr: table offset past the end", edit(80, good.size() + 1, 8)},
        {"BinAr: table read fail", edit(80, good.size(), 8)},
        {"BinAr: wrong table", good.substr(0, tableAt) + "\x00garbage-table" + std::string(20, '\x7f')},
        {"BinAr: table decode fail", withTable(good, tableOf({e0, e1, e2}), AData("\x80", 1))},
        {"BinAr: wrong table", withTable(good, tableOf({e0, e1, e2}))},
        {"BinAr: wrong table", withTable(good, tableOf({e0, e1, e2, entries.at(3), entries.at(3) + 1}))},
        {"BinAr: init - last_i fail", withTable(good, tableOf({e0, e1, e2, tableAt}))},
        {"BinAr: init - fail size restore 2", withTable(good, tableOf({e0, e2, e1, entries.at(3)}))},
        {"BinAr: init - fail size restore 3", withTable(good, tableOf({e0, e1, e2, e0 + 1}))},
        {"BinAr: wrong block size", edit(92, 0, 4)},
        {"BinAr: wrong block count", [&] {
             std::string b = edit(88, (1u << 22) + 1, 4);
             setLe(b, 96, 0, 4);
             return b;
         }()},
        {"BinAr: wrong block count", [&] {
             std::string b = edit(88, 0, 4);
             setLe(b, 96, 0, 4);
             setLe(b, 72, 0, 8);
             return b;
         }()},
        // The names lie between the head and the first block, the platform's
        // first: 104 <= platform < slot < entry 0, both at even places.
        {"BinAr: wrong name offsets", edit(16, 0, 2)},   // the platform name on the magic
        {"BinAr: wrong name offsets", edit(16, 103, 2)}, // on the head's last byte
        {"BinAr: wrong name offsets", [&] {               // both past the end of the file
             std::string b = edit(16, 0xFFF0, 2);
             setLe(b, 18, 0xFFFF, 2);
             return b;
         }()},
        {"BinAr: wrong name offsets", [&] { // the slot name before the platform's
             std::string b = edit(16, 112, 2);
             setLe(b, 18, 104, 2);
             return b;
         }()},
        {"BinAr: wrong name offsets", edit(18, 104, 2)},    // both names at one place
        {"BinAr: wrong name offsets", edit(18, e0, 2)},     // the slot name on the first block
        {"BinAr: wrong name offsets", edit(18, e0 + 2, 2)}, // inside it
        {"BinAr: wrong name offsets", edit(18, 0xFFFF, 2)}, // past the end of the file
        {"BinAr: wrong name offsets", edit(16, e0 + 2, 2)}, // the platform name inside the block
        {"BinAr: empty platform or slot name", edit(104, 0, 2)}, // "SMS" begins with a zero unit
        {"BinAr: empty platform or slot name", edit(112, 0, 2)}, // so does "CARTRIDGE"
        // 16-bit units from an odd place would read as other characters.
        {"BinAr: wrong name offsets", edit(16, 105, 2)},    // the platform name
        {"BinAr: wrong name offsets", edit(18, 105, 2)},    // the slot name, one byte after the platform's
        {"BinAr: wrong name offsets", edit(18, e0 - 1, 2)}, // the slot name, one byte before the block
    };
    // A table longer than ten bytes an entry and a method byte.
    {
        std::string big = good.substr(0, tableAt) + std::string(4 * 10 + 2, '\0');
        cases.push_back({"BinAr: table decode fail", big});
    }
    for (const Case &c : cases) {
        LogCapture log;
        auto f = openBytes(c.bytes);
        ASSERT_EQ(log.lines.size(), 1u) << c.line;
        EXPECT_EQ(log.lines[0], c.line);
        EXPECT_EQ(f->openMode(), 0) << c.line;
        // The user's reason is Russian: no Latin letter but the mark's name.
        std::string why(f->error().constData());
        EXPECT_FALSE(why.empty()) << c.line;
        const size_t mark = why.find("BINAR-Z");
        if (mark != std::string::npos)
            why.erase(mark, 7);
        const auto latin = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
        EXPECT_FALSE(std::any_of(why.begin(), why.end(), latin)) << c.line << ": " << f->error().constData();
        EXPECT_EQ(f->size(), 0);
        EXPECT_TRUE(f->platformName().isEmpty());
        EXPECT_TRUE(f->slotName().isEmpty());
        EXPECT_EQ(f->storedSignature(), dumpSignature());
        char buf[16];
        EXPECT_EQ(f->read(buf, 16), -1);
        EXPECT_FALSE(f->seek(0));
    }
    // A file that cannot be opened: closed, no line.
    LogCapture log;
    binArFile none(AString(path("missing.binar").c_str()));
    EXPECT_EQ(none.openMode(), 0);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(BinArRefusal, HeadsOnlyOtherWritersMakeOpenAndFailOnlyTheReadsTheyCannotServe)
{
    auto edit = [&](size_t at, uint64_t v, int n) {
        std::string b = good;
        setLe(b, at, v, n);
        return b;
    };
    const uint64_t e0 = entries.at(0), e2 = entries.at(2);
    char buf[64];
    {
        // An image size that is not the blocks' total: size() tells the
        // head's, reads end with the last block.
        auto f = openBytes(edit(72, 3 * 2048 + 50, 8));
        ASSERT_EQ(f->openMode(), 1);
        EXPECT_EQ(f->size(), 3 * 2048 + 50);
        ASSERT_TRUE(f->seek(3 * 2048 + 40));
        EXPECT_EQ(f->read(buf, 64), 60);
        EXPECT_EQ(std::string(buf, 60), image.substr(3 * 2048 + 40, 60));
    }
    {
        // A block size the blocks do not decode to: every read fails.
        auto f = openBytes(edit(92, 65537, 4), "b.binar");
        ASSERT_EQ(f->openMode(), 1);
        EXPECT_EQ(f->read(buf, 16), -1);
    }
    {
        // A tail as long as a block: the full blocks read, the tail fails.
        auto f = openBytes(edit(96, 2048, 4), "c.binar");
        ASSERT_EQ(f->openMode(), 1);
        ASSERT_TRUE(f->seek(2048));
        EXPECT_EQ(f->read(buf, 16), 16);
        ASSERT_TRUE(f->seek(3 * 2048));
        EXPECT_EQ(f->read(buf, 16), -1);
    }
    {
        // A stored block that spans two: more than the codec ever stores
        // for one block, so its reads fail; the others still read.
        auto f = openBytes(withTable(good, tableOf({e0, e0, e2, entries.at(3)})), "d.binar");
        ASSERT_EQ(f->openMode(), 1);
        EXPECT_EQ(f->read(buf, 16), -1);
        ASSERT_TRUE(f->seek(3 * 2048));
        EXPECT_EQ(f->read(buf, 16), 16);
    }
}

// Another writer may leave room between the names and the first block: a
// name that runs on into it is read to 4096 bytes at most.
TEST_F(BinArRefusal, LongNameSpansAreClamped)
{
    // 6000 bytes of the unit "a" before the slot name's zero, the blocks and
    // the table moved on by as much.
    const size_t gap = 6000;
    std::string b = good.substr(0, 130) + std::string(gap, '\0');
    for (size_t i = 130; i < 130 + gap; i += 2)
        b[i] = 'a';
    b += good.substr(130, tableAt - 130);
    setLe(b, 80, tableAt + gap, 8);
    ATArray<uint64_t> moved;
    for (int32_t i = 0; i < entries.length(); ++i)
        moved.append(entries.at(i) + gap);
    auto f = openBytes(withTable(b, moved));
    ASSERT_EQ(f->openMode(), 1);
    EXPECT_EQ(f->platformName(), AString("SMS"));
    EXPECT_EQ(f->slotName(), AString((std::string("CARTRIDGE") + std::string(2048 - 9, 'a')).c_str()));
    std::string back(image.size(), '\0');
    EXPECT_EQ(f->read(&back[0], int32_t(back.size())), int32_t(back.size()));
    EXPECT_TRUE(back == image);
}

TEST_F(BinArRefusal, DamagedBlockFailsTheReadAndKeepsWhatWasCopied)
{
    std::string b = good;
    b[size_t(entries.at(1))] = char(0xC0); // reserved method bits
    auto f = openBytes(b);
    ASSERT_EQ(f->openMode(), 1);
    char buf[200];
    ASSERT_TRUE(f->seek(2000));
    EXPECT_EQ(f->read(buf, 100), -1);
    EXPECT_EQ(f->pos(), 2048);
    EXPECT_EQ(std::string(buf, 48), image.substr(2000, 48));
    const int64_t decodes = f->decodeCount();
    EXPECT_EQ(f->read(buf, 1), -1); // the cache stayed empty: tried again
    EXPECT_EQ(f->decodeCount(), decodes + 1);
    ASSERT_TRUE(f->seek(3 * 2048));
    EXPECT_EQ(f->read(buf, 100), 100);
    EXPECT_EQ(std::string(buf, 100), image.substr(3 * 2048, 100));
    // The damaged block is logged once and reported once, whatever retries.
    EXPECT_EQ(f->damagedBlock(), 1);
    EXPECT_TRUE(f->takeDamageReport());
    EXPECT_FALSE(f->takeDamageReport());
    EXPECT_TRUE(f->error().isEmpty());
}

// What a head can make the reader allocate is bounded by the largest table
// it accepts (10 bytes an entry, 2^19 entries), whatever the file's size;
// a count above it is refused before anything is reserved.
TEST_F(BinArRefusal, HeadCountsDoNotDecideTheAllocations)
{
    struct Case
    {
        uint32_t blocks;
        const char *line;
        const char *reason;
        long long bound;
    } cases[] = {
        {(1u << 19) - 1, "BinAr: wrong table", "число записей в таблице блоков не совпадает с заголовком", 6 << 20},
        {(1u << 19) + 1, "BinAr: wrong block count", "в заголовке неверное число блоков", 1 << 16},
        {0xFFFFFFFFu, "BinAr: wrong block count", "в заголовке неверное число блоков", 1 << 16},
    };
    for (const Case &c : cases) {
        std::string b = good;
        setLe(b, 88, c.blocks, 4);
        setLe(b, 96, 0, 4);
        setLe(b, 72, uint64_t(c.blocks) * 2048, 8);
        LogCapture log;
        testsupport::resetLargestAllocation();
        auto f = openBytes(b);
        const long long largest = testsupport::largestAllocation();
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.line);
        EXPECT_EQ(f->openMode(), 0);
        EXPECT_LE(largest, c.bound) << c.blocks;
        EXPECT_EQ(f->error(), AString(c.reason));
    }
    // A head declaring 458,752 blocks over an LZ table of 166 bytes: the
    // table's first block follows those bytes, not the declared count.
    static const char lying[] =
        "\x42\x49\x4e\x41\x52\x2d\x5a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x8e\x8e\x8e\x4e\x2d\x41\x49\x58\x52\x00\x0a\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x0a\x00\x8e\x72\x79\x8e\x8e\x8e"
        "\x01\x00\x00\x10\x8e\x8e\x8e\x8e\x8e\x8e\x42\x28\x4e\x41\x52\x2d\x5d\x5a"
        "\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x8e\x2d\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x07\x00\x8e\x00\x00\x00\x00\x00\x8e\x8e\x42\x49\x4e\x41\x52\x2d\x5d\x5a"
        "\x8e\x49\x4e\x41\x52\x2d\x5a\x00\x00\x00\x00\x00\x42\x49\x7c\x6c\x7c\x7c"
        "\x7c\x7c\x7c\x7c\x7c\x7c\x4e\x00\x42\x49\x7c\x6c\x7c\x7c\x7c\x7c\x7c\x7c"
        "\x7c\x7c\x4e\x38\x52\x2d\x5a\x00\x8e\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x00\x00\x8e\x8e\x00\x8e\x8e\x8e\x8e\x00";
    LogCapture log;
    testsupport::resetLargestAllocation();
    auto f = openBytes(std::string(lying, sizeof lying - 1));
    EXPECT_LE(testsupport::largestAllocation(), 1 << 20);
    EXPECT_EQ(f->openMode(), 0);
    EXPECT_FALSE(f->error().isEmpty());
}

TEST_F(BinArRefusal, EveryPrefixIsRefusedAndNoFlipCrashes)
{
    LogCapture log; // keeps the test's output quiet
    for (size_t n = 0; n < good.size(); ++n) {
        auto f = openBytes(good.substr(0, n));
        ASSERT_EQ(f->openMode(), 0) << n;
    }
    char buf[4096];
    for (size_t i = 0; i < good.size(); ++i) {
        for (int bit : {0x01, 0x80, 0xFF}) {
            std::string b = good;
            b[i] = char(b[i] ^ bit);
            auto f = openBytes(b);
            if (f->openMode() == 0)
                continue;
            int64_t total = 0;
            for (int k = 0; k < 8; ++k) {
                const int r = f->read(buf, 1000);
                if (r <= 0)
                    break;
                total += r;
            }
            // Reads end with the last block the head declares.
            const uint64_t blocks = le(b, 88, 4) * le(b, 92, 4) + le(b, 96, 4);
            EXPECT_LE(uint64_t(total), blocks);
        }
    }
}

// ------------------------------------------------------- writer failures

TEST_F(BinArTest, FailedRunsLeaveNoFileAndKeepAnExistingTarget)
{
    const std::string target = path("t.binar");
    writeWholeFile(target, "precious old archive");
    const std::string image = pseudoRandomBytes(10 * 2048, 2);

    // Abort after block 3.
    {
        struct AbortAfter : dumpAdapter
        {
            using dumpAdapter::dumpAdapter;
            int read(void *buf, int len) override
            {
                if (++reads == 3)
                    flag->store(true);
                return dumpAdapter::read(buf, len);
            }
            int reads = 0;
            std::atomic<bool> *flag = nullptr;
        };
        std::atomic<bool> abort{false};
        AbortAfter a(new MemFile(image));
        a.signature();
        a.flag = &abort;
        EXPECT_FALSE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", &abort, nullptr));
        EXPECT_EQ(a.reads, 3);
    }
    EXPECT_EQ(readWholeFile(target), "precious old archive");
    EXPECT_EQ(folder(), QStringList{"t.binar"});

    // A short read in the middle.
    {
        MemFile *f = new MemFile(image);
        dumpAdapter a(f);
        a.signature();
        f->failRead = f->reads + 5;
        EXPECT_FALSE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    }
    // A sector that cannot be read, also a candidate in the duplicate search.
    for (int failAt : {2, 5}) {
        std::string repeated;
        for (int i = 0; i < 6; ++i)
            repeated += std::string(512, char('a' + i % 2));
        SectorAdapter s(repeated, 512);
        s.signature();
        s.failSector = failAt;
        EXPECT_FALSE(binArWrite(&s, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    }
    EXPECT_EQ(readWholeFile(target), "precious old archive");
    EXPECT_EQ(folder(), QStringList{"t.binar"});

    // A read-only target folder.
    if (::geteuid() != 0) {
        const std::string ro = path("ro");
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(ro)));
        ASSERT_EQ(::chmod(ro.c_str(), 0555), 0);
        dumpAdapter a(new MemFile(image));
        EXPECT_FALSE(binArWrite(&a, AString((ro + "/x.binar").c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
        EXPECT_TRUE(QDir(QString::fromStdString(ro)).entryList(QDir::Files | QDir::Hidden).isEmpty());
        ::chmod(ro.c_str(), 0755);
    }
    // A good run replaces the target.
    dumpAdapter a(new MemFile(image));
    EXPECT_TRUE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr));
    EXPECT_EQ(readWholeFile(target).substr(0, 7), "BINAR-Z");
    EXPECT_EQ(folder().size(), 1 + 0);
}

// A failed write gives the system's error number (0 when the image or a
// stop ended the run); a link at the target's name is replaced by the
// archive, never written through.
TEST_F(BinArTest, AFailedWriteGivesItsErrorAndALinkIsReplaced)
{
    const std::string image = pseudoRandomBytes(40 * 2048, 3);
    const std::string target = path("t.binar");
    int error = -1;
    {
        dumpAdapter a(new MemFile(image));
        FileSizeLimit limit(20000);
        EXPECT_FALSE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr, &error));
    }
    EXPECT_EQ(error, EFBIG);
    {
        MemFile *f = new MemFile(image);
        dumpAdapter a(f);
        a.signature();
        f->failRead = f->reads + 5;
        EXPECT_FALSE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr, &error));
    }
    EXPECT_EQ(error, 0) << "the image, not the archive, failed";
    EXPECT_TRUE(folder().isEmpty());

    const std::string victim = path("victim");
    writeWholeFile(victim, "keep");
    ASSERT_EQ(::symlink(victim.c_str(), target.c_str()), 0);
    dumpAdapter a(new MemFile(image));
    EXPECT_TRUE(binArWrite(&a, AString(target.c_str()), u"SMS", u"CARTRIDGE", nullptr, nullptr, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(readWholeFile(target).substr(0, 7), "BINAR-Z");
    EXPECT_FALSE(QFileInfo(QString::fromStdString(target)).isSymLink());
    EXPECT_EQ(readWholeFile(victim), "keep");
}

// --------------------------------------------- adapters over an archive

TEST_F(BinArTest, SignatureOfAnArchiveEqualsTheSources)
{
    const std::string image = pseudoRandomBytes(70000, 30);
    dumpAdapter src(new MemFile(image));
    const dumpSignature s = src.signature();
    ASSERT_FALSE(pack(src, "sig.binar").empty());

    binArFile *f = new binArFile(AString(path("sig.binar").c_str()));
    dumpAdapter a(f);
    EXPECT_TRUE(a.isBinar());
    EXPECT_FALSE(a.resize(10));
    EXPECT_EQ(a.computeSignature(false), s);
    EXPECT_EQ(f->decodeCount(), 0);
    EXPECT_EQ(a.computeSignature(true), s);
    EXPECT_GT(f->decodeCount(), 0);
    EXPECT_EQ(a.write("x", 1), -1);
}

} // namespace
