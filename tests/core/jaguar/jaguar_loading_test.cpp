// The Jaguar image adapter (recognition, the data view, conversion) and the
// machine's loader (executables into DRAM, memory order, reset vectors).
#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "../media/media_testutil.h"
#include "afile.h"
#include "file_faults.h"
#include "dumpadapter_jaguar.h"
#include "fake_frontend.h"
#include "jaguar_images.h"
#include "jaguar_loader.h"

namespace {

using jagimg::Bytes;

std::unique_ptr<dumpAdapterJaguarROM> adapt(const Bytes &b)
{
    return std::make_unique<dumpAdapterJaguarROM>(new MemFile(std::string(b.begin(), b.end())), false);
}

Bytes cut(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

Bytes shown(dumpAdapter &a)
{
    Bytes out(size_t(a.size() > 0 ? a.size() : 0));
    if (!a.seek(0) || out.empty())
        return {};
    const int got = a.read(out.data(), int(out.size()));
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

// The three memories of a machine before loading.
struct Areas
{
    Bytes cart = Bytes(jaguarLoader::kCartridgeBytes, 0xFF);
    Bytes boot = Bytes(jaguarLoader::kBootRomBytes, 0xFF);
    Bytes dram = Bytes(jaguarLoader::kDramBytes, 0);

    jaguarLoader::Result load(FakeFrontend &fe)
    {
        (void)fe;
        return jaguarLoader::load(cart.data(), boot.data(), dram.data());
    }
};

Bytes bootStub()
{
    Bytes b = jagimg::pattern(4096, 9);
    jagimg::putBE32(b, 0, 0x001FF000);
    jagimg::putBE32(b, 4, 0x00E00100);
    return b;
}

// Loads the medium from slot 0 (none when empty), with the boot ROM stub in
// slot 1 when asked.
jaguarLoader::Result loadMedium(FakeFrontend &fe, Areas &m, const Bytes &medium, bool withBoot)
{
    if (!medium.empty())
        fe.setMedium(0, medium);
    if (withBoot)
        fe.setMedium(1, bootStub());
    return m.load(fe);
}

// ---- recognition ---------------------------------------------------------

TEST(JaguarAdapter, RecognisesForms)
{
    const Bytes program = jagimg::pattern(3000);
    struct Case { const char *what; Bytes file; int64_t size; int64_t start; };
    const std::vector<Case> cases = {
        {"cartridge", jagimg::cartridge(program), 8192 + 3000, 0},
        {"cartridge behind a copier header", jagimg::cartridge(program, true), 8192 + 3000, 512},
        {"JAGR type 3", jagimg::jagr(3, 0x4000, 0x4100, program), 0x2E + 3000, 0},
        {"JAGR type 2", jagimg::jagr(2, 0x4000, 0, program), 0x2A + 3000, 0},
        // Any file with the mark: one of its header alone, or less, loads nothing.
        {"JAGR type 3, header only", jagimg::jagr(3, 0x4000, 0x4100, {}), 0x2E, 0},
        {"JAGR type 2, header only", jagimg::jagr(2, 0x4000, 0, {}), 0x2A, 0},
        {"JAGR cut at 0x20", cut(jagimg::jagr(3, 0x4000, 0x4100, {}), 0x20), 0x20, 0},
        {"COFF text data bss", jagimg::coff({{".text", 0x5000, program}, {".data", 0x9000, Bytes(16, 1)},
                                            {".bss", 0xA000, {}, 4096}}), 48 + 120 + 3016, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto a = adapt(c.file);
        ASSERT_TRUE(a->isOpen());
        EXPECT_EQ(a->size(), c.size);
        EXPECT_EQ(a->start, c.start);
        const Bytes all = shown(*a);
        ASSERT_EQ(int64_t(all.size()), c.size);
        EXPECT_TRUE(std::equal(all.begin(), all.end(), c.file.begin() + c.start));
    }
}

TEST(JaguarAdapter, RefusesUnusableImages)
{
    auto coffOf = [](std::vector<jagimg::Section> s) { return jagimg::coff(s); };
    Bytes past = coffOf({{".text", 0x5000, Bytes(64, 1)}});
    jagimg::putBE32(past, 48 + 20, uint32_t(past.size()) - 10);  // data runs past the end
    std::vector<jagimg::Section> many(204, {".data", 0x5000, Bytes(1, 1)});
    Bytes huge = coffOf({{".text", 0x5000, Bytes(64, 1)}, {".data", 0x6000, Bytes(64, 1)}});
    jagimg::putBE32(huge, 48 + 16, 0xFFFFFFF0u);  // sizes summing past 2^32
    jagimg::putBE32(huge, 88 + 16, 0x20u);

    // Each refusal says why (a part of its text).
    struct Case { const char *what; Bytes file; const char *why; };
    const std::vector<Case> cases = {
        {"empty", {}, "файл пуст"},
        {"plain bytes", jagimg::pattern(100000), "не картридж, файл JAGR или COFF"},
        {"JAGR mark cut", cut(jagimg::jagr(3, 0x4000, 0x4100, {}), 0x1F), "не картридж, файл JAGR или COFF"},
        {"COFF section past the end", past, "файл COFF обрезан"},
        {"COFF 204 sections", coffOf(many), "неверным числом разделов"},
        {"COFF no sections", coffOf({}), "неверным числом разделов"},
        {"COFF sizes all 0", coffOf({{".text", 0x5000, {}, 0}, {".bss", 0x6000, {}, 100}}), "без загружаемых разделов"},
        {"COFF sizes past 2^32", huge, "файл COFF обрезан"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto a = adapt(c.file);
        EXPECT_FALSE(a->isOpen());
        EXPECT_EQ(a->size(), 0);
        uint8_t buf[16];
        EXPECT_EQ(a->read(buf, 16), -1) << "a read fails as on any closed image";
        EXPECT_TRUE(a->fastMd5().isEmpty());
        EXPECT_NE(std::string(a->refusal().constData()).find(c.why), std::string::npos)
            << a->refusal().constData();
    }
}

// Cartridge headers as tool chains write them: the ROM configuration long
// and the entry long alike, the flags long (0 or 1) and the bytes after it
// (0xFF or 0) not; with and without a 512-byte copier header.  Both the
// adapter and the machine take them as cartridges; images without both
// marks are still refused.
TEST(JaguarAdapter, CartridgeHeaders)
{
    auto header = [](uint32_t config, uint32_t entry, uint32_t flags, uint8_t after, size_t copier = 0,
                     size_t size = 0x3000) {
        Bytes b = jagimg::pattern(copier + size, 17);
        const size_t end = std::min(copier + 0x2000, b.size());
        std::fill(b.begin() + long(copier + 0x40C), b.begin() + long(end), after);
        jagimg::putBE32(b, copier + 0x400, config);
        jagimg::putBE32(b, copier + 0x404, entry);
        jagimg::putBE32(b, copier + 0x408, flags);
        return b;
    };
    const uint32_t cfg = jaguarImage::kRomConfig;
    struct Case { const char *what; Bytes file; int64_t start; };   // start -1: refused
    const std::vector<Case> cases = {
        {"flags 0, then 0xFF", header(cfg, 0x802000, 0, 0xFF), 0},
        {"flags 1, then 0", header(cfg, 0x802000, 1, 0x00), 0},
        {"flags 1, then 0xFF", header(cfg, 0x802000, 1, 0xFF), 0},
        {"flags 0, then 0", header(cfg, 0x802000, 0, 0x00), 0},
        {"entry elsewhere in the image", header(cfg, 0x802ABC, 1, 0x00), 0},
        {"copier header, flags 1, then 0", header(cfg, 0x802000, 1, 0x00, 512), 512},
        {"copier header, flags 0, then 0xFF", header(cfg, 0x802000, 0, 0xFF, 512), 512},
        {"our header block", jagimg::cartridge(Bytes(100, 1)), 0},
        {"header cut after the entry", cut(header(cfg, 0x800100, 1, 0x00), 0x408), 0},
        {"header cut in the entry", cut(header(cfg, 0x802000, 1, 0x00), 0x406), -1},
        {"another configuration", header(0x02020202, 0x802000, 1, 0x00), -1},
        {"configuration in 3 bytes", header(0x04040400, 0x802000, 1, 0x00), -1},
        {"entry in DRAM", header(cfg, 0x4000, 1, 0x00), -1},
        {"entry in the boot ROM", header(cfg, 0xE00000, 1, 0x00), -1},
        {"entry 0", header(cfg, 0, 0, 0xFF), -1},
        {"entry 0xFFFFFFFF", header(cfg, 0xFFFFFFFF, 0, 0xFF), -1},
        {"entry odd", header(cfg, 0x802001, 1, 0x00), -1},
        {"header 256 bytes on", header(cfg, 0x802000, 1, 0x00, 256), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto a = adapt(c.file);
        ASSERT_EQ(a->isOpen(), c.start >= 0) << a->refusal().constData();
        FakeFrontend fe;
        if (c.start < 0) {
            EXPECT_EQ(std::string(a->refusal().constData()), "не картридж, файл JAGR или COFF для Jaguar");
            continue;
        }
        EXPECT_EQ(a->start, c.start);
        EXPECT_EQ(a->size(), int64_t(c.file.size()) - c.start);
        const Bytes image = shown(*a);
        fe.setMedium(0, image);
        Areas m;
        const jaguarLoader::Result r = m.load(fe);
        EXPECT_FALSE(r.executable);
        EXPECT_EQ(r.entry, jagimg::be32(image, 0x404));
        EXPECT_EQ(jagimg::guest32(m.dram.data(), 4), r.entry);
        EXPECT_FALSE(r.stop68k);
        EXPECT_TRUE(fe.logLines.empty());
    }
}

TEST(JaguarAdapter, SizeLimitsAndBoundaries)
{
    // 0x2F bytes of type 3 carry one program byte.
    EXPECT_TRUE(adapt(jagimg::jagr(3, 0x4000, 0x4100, {0x42}))->isOpen());
    EXPECT_TRUE(adapt(jagimg::jagr(2, 0x4000, 0, {0x42}))->isOpen());
    EXPECT_TRUE(adapt(jagimg::coff(std::vector<jagimg::Section>(203, {".data", 0x5000, Bytes(1, 1)})))->isOpen());

    // Images larger than the 16 MB area are accepted whole; the machine
    // loads their first 16 MB.
    Bytes full = jagimg::cartridge(Bytes(16 * 1048576 - 8192, 0x11), true);
    ASSERT_EQ(full.size(), size_t(16 * 1048576 + 512));
    auto a = adapt(full);
    EXPECT_TRUE(a->isOpen());
    EXPECT_EQ(a->size(), 16 * 1048576);
    full.push_back(0x22);
    a = adapt(full);
    EXPECT_TRUE(a->isOpen());
    EXPECT_EQ(a->size(), 16 * 1048576 + 1);
    Bytes big = jagimg::cartridge(Bytes(16 * 1048576 - 8192 + 4, 0x11));
    big[16 * 1048576 - 1] = 0x33;
    FakeFrontend fe;
    fe.setMedium(0, big);
    Areas m;
    const auto r = m.load(fe);
    EXPECT_EQ(r.cartridgeBytes, 16 * 1048576);
    EXPECT_EQ(m.cart[(16 * 1048576 - 1) ^ 1], 0x33) << "cut at 16 MB";
}

TEST(JaguarAdapter, DataView)
{
    Bytes file = jagimg::cartridge(jagimg::pattern(1000), true);
    auto a = adapt(file);
    const int64_t n = a->size();
    ASSERT_EQ(n, 8192 + 1000);

    uint8_t b = 0;
    ASSERT_TRUE(a->seek(0));
    EXPECT_EQ(a->read(&b, 1), 1);
    EXPECT_EQ(b, file[512]);  // byte 0 is file byte 512

    uint8_t buf[100];
    EXPECT_TRUE(a->seek(n));
    EXPECT_EQ(a->pos(), n);
    EXPECT_EQ(a->read(buf, 100), 0);
    EXPECT_FALSE(a->seek(n + 1));
    EXPECT_FALSE(a->seek(-1));
    EXPECT_EQ(a->pos(), n);

    ASSERT_TRUE(a->seek(n - 10));
    EXPECT_EQ(a->read(buf, 100), 10);
    EXPECT_EQ(a->pos(), n);
    EXPECT_EQ(buf[9], file.back());
    EXPECT_EQ(a->read(buf, -1), -1);
    EXPECT_EQ(a->read(buf, 0), 0);

    // A file that delivers less than asked (cut or failing after it was
    // recognised) gives that count: a signing pass sees the short read
    // instead of hashing bytes the file never delivered.
    auto *mf = new MemFile(std::string(file.begin(), file.end()));
    dumpAdapterJaguarROM shortRead(mf, false);
    mf->failRead = mf->reads;  // the next read answers half
    ASSERT_TRUE(shortRead.seek(0));
    EXPECT_EQ(shortRead.read(buf, 100), 50);
    EXPECT_EQ(shortRead.pos(), 50);
    EXPECT_EQ(shortRead.read(buf, 100), 100);
    EXPECT_EQ(buf[0], file[512 + 50]);

    // The digest covers exactly the presented bytes.
    auto plain = adapt(Bytes(file.begin() + 512, file.end()));
    EXPECT_EQ(a->fastMd5(), plain->fastMd5());
}

// ---- loader --------------------------------------------------------------

TEST(JaguarLoader, ExecutablesAndCartridges)
{
    const Bytes program = jagimg::pattern(5000, 3);
    const Bytes text = jagimg::pattern(700, 4), data = jagimg::pattern(300, 5);
    const Bytes coffImage = jagimg::coff({{".text", 0x6000, text}, {".data", 0x8000, data}, {".bss", 0x9000, {}, 0x100}});

    struct Case
    {
        const char *what;
        Bytes medium;
        bool withBoot;
        uint32_t sp, pc;
        bool exec, unlock;
        uint32_t firstAt;   // DRAM address of the program's first byte (0: none)
        uint8_t firstByte;
    };
    const std::vector<Case> cases = {
        {"JAGR type 3", jagimg::jagr(3, 0x4000, 0x4100, program), false, 0x200000, 0x4100, true, true, 0x4000, program[0]},
        {"JAGR type 2", jagimg::jagr(2, 0x4000, 0x4100, program), false, 0x200000, 0x4000, true, true, 0x4000, program[0]},
        {"JAGR with boot ROM", jagimg::jagr(3, 0x4000, 0x4100, program), true, 0x200000, 0x4100, true, true, 0x4000, program[0]},
        {"COFF", coffImage, false, 0x200000, 0x6000, true, true, 0x6000, text[0]},
        {"COFF with boot ROM", coffImage, true, 0x200000, 0x6000, true, true, 0x6000, text[0]},
        {"cartridge", jagimg::rawCartridge(0x3000, 0x00802468), false, 0x200000, 0x00802468, false, true, 0, 0},
        {"cartridge with boot ROM", jagimg::rawCartridge(0x3000, 0x00802468), true, 0x001FF000, 0x00E00100, false, false, 0, 0},
        {"nothing", {}, false, 0x200000, 0xFFFFFFFF, false, true, 0, 0},
        {"boot ROM only", {}, true, 0x001FF000, 0x00E00100, false, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrontend fe;
        Areas m;
        const jaguarLoader::Result r = loadMedium(fe, m, c.medium, c.withBoot);
        EXPECT_EQ(jagimg::guest32(m.dram.data(), 0), c.sp);
        EXPECT_EQ(jagimg::guest32(m.dram.data(), 4), c.pc);
        EXPECT_EQ(r.entry, c.pc);
        EXPECT_EQ(r.executable, c.exec);
        EXPECT_EQ(r.unlockRisc, c.unlock);
        if (c.firstAt) {
            EXPECT_EQ(jagimg::guest8(m.dram.data(), c.firstAt), c.firstByte);
        }
        if (c.withBoot) {
            EXPECT_EQ(jagimg::guest32(m.boot.data(), 4), 0x00E00100u);
        }
    }
}

TEST(JaguarLoader, CoffSectionsLandAndBssStaysZero)
{
    const Bytes text = jagimg::pattern(700, 4), data = jagimg::pattern(301, 5);
    FakeFrontend fe;
    fe.setMedium(0, jagimg::coff({{".text", 0x6000, text}, {".data", 0x8001, data}, {".bss", 0x9000, {}, 0x100}}));
    Areas m;
    m.load(fe);
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(jagimg::guest8(m.dram.data(), uint32_t(0x6000 + i)), text[i]) << i;
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(jagimg::guest8(m.dram.data(), uint32_t(0x8001 + i)), data[i]) << i;
    for (uint32_t a = 0x9000; a < 0x9100; ++a)
        ASSERT_EQ(jagimg::guest8(m.dram.data(), a), 0);
}

TEST(JaguarLoader, JagrWrapsInDramAndCopiesOnlyLoadedBytes)
{
    // Load address near the top of DRAM: the program wraps to 0.
    const Bytes program = jagimg::pattern(64, 6);
    FakeFrontend fe;
    fe.setMedium(0, jagimg::jagr(2, 0x1FFFF0 | 0xA00000, 0, program));
    Areas m;
    m.load(fe);
    EXPECT_EQ(jagimg::guest8(m.dram.data(), 0x1FFFF0), program[0]);
    EXPECT_EQ(jagimg::guest8(m.dram.data(), 0x20), program[48]);  // 0x10..0x3F are after the vectors
    // A header cut short copies nothing and crashes nothing.
    FakeFrontend fe2;
    fe2.setMedium(0, cut(jagimg::jagr(3, 0x4000, 0x4100, {}), 0x24));
    Areas m2;
    const auto r = m2.load(fe2);
    EXPECT_TRUE(r.executable);
    for (uint32_t a = 8; a < 0x10000; ++a)
        ASSERT_EQ(m2.dram[a], 0) << a;
}

TEST(JaguarLoader, HostileSectionSizesStayBounded)
{
    // A section claiming 4 GB copies only what lands in DRAM; 65535 sections
    // of such size are ignored rather than looped over.
    Bytes big = jagimg::coff({{".text", 0x1000, Bytes(64, 0x33)}});
    jagimg::putBE32(big, 48 + 16, 0xFFFFFFFFu);
    FakeFrontend fe;
    fe.setMedium(0, big);
    Areas m;
    const auto r = m.load(fe);
    EXPECT_TRUE(r.executable);
    EXPECT_EQ(r.entry, 0x1000u);

    Bytes many(48 + 40 * 65535 + 16, 0);
    jagimg::putBE16(many, 0, 0x0150);
    jagimg::putBE16(many, 2, 0xFFFF);
    for (size_t k = 0; k < 65535; ++k) {
        std::memcpy(&many[48 + 40 * k], ".data", 5);
        jagimg::putBE32(many, 48 + 40 * k + 16, 0xFFFFFFFFu);
    }
    FakeFrontend fe2;
    fe2.setMedium(0, many);
    Areas m2;
    const auto r2 = m2.load(fe2);
    EXPECT_FALSE(r2.executable);
    EXPECT_EQ(fe2.logLines, (std::vector<std::string>{
        "COFF: sections 1 to 65534 copy more than the image holds; not loaded",
        "Warning::> Jaguar: the cartridge starts at 0x00000000, where none of its bytes were loaded; "
        "the 68000 is stopped"}));
    EXPECT_EQ(m2.dram[0x1000 ^ 1], 0xFF) << "the first section was copied";

    // More than 203 sections (headers beyond the first 8 KB) all load.
    std::vector<jagimg::Section> sections(300, {".data", 0, Bytes(1, 0)});
    for (size_t k = 0; k < sections.size(); ++k)
        sections[k] = {k == 0 ? ".text" : ".data", uint32_t(0x8000 + k), Bytes(1, uint8_t(k))};
    FakeFrontend fe3;
    fe3.setMedium(0, jagimg::coff(sections));
    Areas m3;
    const auto r3 = m3.load(fe3);
    EXPECT_TRUE(r3.executable);
    EXPECT_EQ(r3.entry, 0x8000u);
    EXPECT_EQ(m3.dram[(0x8000 + 299) ^ 1], uint8_t(299));
    EXPECT_TRUE(fe3.logLines.empty());
}

// The 68000 is left stopped, with a line that says why, when its start
// holds none of the bytes loaded: the program's entry outside what it put
// in DRAM (or outside DRAM: a COFF at 0xFFFFFF00 lands at 0x1FFF00, which
// the 68000 sees at 0x1FFF00, not at 0xFFFF00), a cartridge's or boot ROM's
// entry past its end, or nothing at all.
TEST(JaguarLoader, StartsOnlyWhereBytesWereLoaded)
{
    const Bytes text = jagimg::pattern(256, 12);
    auto jagrCut = [](size_t n) { return cut(jagimg::jagr(2, 0x4000, 0, {}), n); };
    const std::string stopped = "; the 68000 is stopped";
    auto program = [&](const char *at) {
        return std::string("Warning::> Jaguar: the program starts at ") + at +
               ", where none of its bytes were loaded" + stopped;
    };
    struct Case { const char *what; Bytes medium; bool withBoot; std::string log; };   // log empty: runs
    const std::vector<Case> cases = {
        {"COFF at 0xFFFFFF00", jagimg::coff({{".text", 0xFFFFFF00, text}}), false, program("0xFFFFFF00")},
        {"COFF at 0xFFFFFF00 with boot ROM", jagimg::coff({{".text", 0xFFFFFF00, text}}), true, program("0xFFFFFF00")},
        {"COFF in the DRAM mirror", jagimg::coff({{".text", 0x00604000, text}}), false, ""},
        {"COFF ending at the top of DRAM", jagimg::coff({{".text", 0x1FFF00, text}}), false, ""},
        {"COFF text of size 0", jagimg::coff({{".text", 0x5000, {}, 0}, {".data", 0x6000, text}}), false,
         program("0x00005000")},
        {"COFF data holding the entry", jagimg::coff({{".data", 0x5000, text}, {".text", 0x5010, {}, 0}}), false, ""},
        {"JAGR header only", jagimg::jagr(3, 0x4000, 0x4000, {}), false, program("0x00004000")},
        {"JAGR header only, type 2", jagrCut(0x2A), true, program("0x00004000")},
        {"JAGR cut in its header", jagrCut(0x20), false, program("0xFFFFFFFF")},
        {"JAGR entry past its bytes", jagimg::jagr(3, 0x4000, 0x4100, text), false, program("0x00004100")},
        {"JAGR entry on its last byte", jagimg::jagr(3, 0x4000, 0x40FF, text), false, ""},
        {"JAGR entry in its file", jagimg::jagr(3, 0x4000, 0x800030, text), false, ""},
        {"cartridge", jagimg::rawCartridge(0x3000, 0x802FFE), false, ""},
        {"cartridge entry past its end", jagimg::rawCartridge(0x3000, 0x803000), false,
         "Warning::> Jaguar: the cartridge starts at 0x00803000, where none of its bytes were loaded" + stopped},
        {"cartridge with boot ROM", jagimg::rawCartridge(0x3000, 0x803000), true, ""},
        {"boot ROM only", {}, true, ""},
        {"nothing", {}, false, "Warning::> Jaguar: no cartridge and no boot ROM" + stopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrontend fe;
        Areas m;
        const jaguarLoader::Result r = loadMedium(fe, m, c.medium, c.withBoot);
        EXPECT_EQ(r.stop68k, !c.log.empty());
        EXPECT_EQ(fe.logLines, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    }
    // Where a stopped program's bytes went: DRAM, as the address wraps.
    FakeFrontend fe;
    fe.setMedium(0, jagimg::coff({{".text", 0xFFFFFF00, text}}));
    Areas m;
    m.load(fe);
    EXPECT_EQ(jagimg::guest8(m.dram.data(), 0x1FFF00), text[0]);
}

TEST(JaguarLoader, MemoryOrderMatchesImage)
{
    const Bytes file = jagimg::rawCartridge(0x10000, 0x00802000);
    const Bytes boot = bootStub();
    FakeFrontend fe;
    fe.setMedium(0, file);
    fe.setMedium(1, boot);
    Areas m;
    m.load(fe);
    for (uint32_t a = 0; a < file.size(); a += 2)
        ASSERT_EQ(jagimg::guest16(m.cart.data(), a), uint16_t(file[a] << 8 | file[a + 1])) << a;
    for (uint32_t a = 0; a + 4 <= boot.size(); a += 4)
        ASSERT_EQ(jagimg::guest32(m.boot.data(), a), jagimg::be32(boot, a)) << a;
    // The rest of the areas stays all ones.
    EXPECT_EQ(jagimg::guest32(m.cart.data(), 0x20000), 0xFFFFFFFFu);
    EXPECT_EQ(jagimg::guest32(m.boot.data(), 0x10000), 0xFFFFFFFFu);
}

// ---- conversion ----------------------------------------------------------

struct HookAnswer
{
    static inline std::string answer;
    static inline std::vector<std::string> calls;
    static AString hook(const AString &caption, const AString &suggested, const AString &filter)
    {
        calls.push_back(std::string(caption.constData()) + "|" + suggested.constData() + "|" + filter.constData());
        return AString(answer.c_str());
    }
};

class JaguarConversion : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        HookAnswer::calls.clear();
        HookAnswer::answer.clear();
        gDumpSaveNameHook = &HookAnswer::hook;
    }
    void TearDown() override { gDumpSaveNameHook = nullptr; }

    std::string path(const char *name) const { return dir.path().toStdString() + "/" + name; }
    static void writeFile(const std::string &p, const Bytes &b)
    {
        FILE *f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!b.empty())
            std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    static AFile *opened(const std::string &p)
    {
        auto *f = new AFile(AString(p.c_str()));
        f->open(AFileProto::Read);
        return f;
    }
    QTemporaryDir dir;
};

TEST_F(JaguarConversion, ConvertedImageLoadsAsCartridge)
{
    const Bytes rom = jagimg::pattern(40000, 11);
    const std::string src = path("game.rom"), out = path("game.rom.j64");
    writeFile(src, rom);
    HookAnswer::answer = out;
    {
        dumpAdapterJaguarROM a(opened(src), true);
        EXPECT_FALSE(a.isOpen());
        EXPECT_EQ(std::string(a.conversionTarget().constData()), out);
        EXPECT_TRUE(a.conversionFailure().isEmpty());
    }
    ASSERT_EQ(HookAnswer::calls.size(), 1u);
    EXPECT_EQ(HookAnswer::calls[0], "Укажите файл в который будет сконвертирован образ|" + out +
                                        "|Дамп картрижда Atari Jaguar (*.j64)");

    dumpAdapterJaguarROM conv(opened(out), false);
    ASSERT_TRUE(conv.isOpen());
    const Bytes all = shown(conv);
    ASSERT_EQ(all.size(), rom.size() + 8192);
    EXPECT_TRUE(std::equal(rom.begin(), rom.end(), all.begin() + 8192));

    FakeFrontend fe;
    fe.setMedium(0, all);
    Areas m;
    const auto r = m.load(fe);
    EXPECT_FALSE(r.executable);
    EXPECT_EQ(r.entry, 0x802000u);
    EXPECT_EQ(jagimg::guest8(m.cart.data(), 0x2000), rom[0]);
}

TEST_F(JaguarConversion, CancelledOrNotOfferedWritesNothing)
{
    const std::string src = path("x.bin");
    writeFile(src, jagimg::pattern(5000));
    {
        dumpAdapterJaguarROM a(opened(src), true);      // hook answers ""
        EXPECT_TRUE(a.conversionTarget().isEmpty());
        EXPECT_TRUE(a.conversionFailure().isEmpty());   // a cancel is no failure
    }
    gDumpSaveNameHook = nullptr;
    { dumpAdapterJaguarROM a(opened(src), true); }      // no dialog at all
    HookAnswer::answer = path("y.j64");
    { dumpAdapterJaguarROM a(opened(src), false); }     // not offered
    gDumpSaveNameHook = &HookAnswer::hook;
    { dumpAdapterJaguarROM a(opened(path("missing.bin")), true); }  // closed image
    { dumpAdapterJaguarROM a(new MemFile(std::string(300, 'q')), true); }  // not a disk file
    EXPECT_EQ(HookAnswer::calls.size(), 2u);
    EXPECT_EQ(HookAnswer::calls.back(), "Укажите файл в который будет сконвертирован образ|.j64|"
                                        "Дамп картрижда Atari Jaguar (*.j64)");
    EXPECT_FALSE(AFile::exists(AString(path("x.bin.j64").c_str())));
    // The in-memory image was converted into y.j64 (the answer given).
    EXPECT_TRUE(AFile::exists(AString(path("y.j64").c_str())));
    // A recognised image is never offered.
    HookAnswer::calls.clear();
    writeFile(path("ok.j64"), jagimg::cartridge(Bytes(10, 1)));
    { dumpAdapterJaguarROM a(opened(path("ok.j64")), true); }
    EXPECT_TRUE(HookAnswer::calls.empty());
}

// Each way a conversion can fail says why and writes nothing: a target
// that cannot be created, the image itself as the target (which must not
// be cut before it is read).
TEST_F(JaguarConversion, UnwritableTargetOrTheImageItself)
{
    const Bytes rom = jagimg::pattern(5000, 8);
    const std::string src = path("keep.rom");
    writeFile(src, rom);
    HookAnswer::answer = path("no/such/folder/x.j64");
    {
        dumpAdapterJaguarROM a(opened(src), true);
        EXPECT_EQ(std::string(a.conversionFailure().constData()),
                  "не удалось записать " + HookAnswer::answer + ": нет папки, в которой он должен лежать");
    }
    EXPECT_FALSE(AFile::exists(AString(HookAnswer::answer.c_str())));
    // Choosing the image itself must not cut it before it is read.
    for (const std::string &same : {src, path("./keep.rom")}) {
        HookAnswer::answer = same;
        dumpAdapterJaguarROM a(opened(src), true);
        EXPECT_EQ(std::string(a.conversionFailure().constData()),
                  "файл для сконвертированного образа совпадает с исходным; ничего не записано");
    }
    dumpAdapterJaguarROM again(opened(src), false);
    EXPECT_FALSE(again.isOpen());
    FILE *f = std::fopen(src.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    Bytes back(rom.size() + 1);
    EXPECT_EQ(std::fread(back.data(), 1, back.size(), f), rom.size());
    std::fclose(f);
    back.resize(rom.size());
    EXPECT_EQ(back, rom);
}

// An image that cannot give a cartridge file is refused before a target is
// asked for: an empty one, and one whose converted length would not fit the
// adapter's 32-bit size (a sparse file, nothing read).
TEST_F(JaguarConversion, EmptyOrOversizedImagesAreRefusedBeforeAsking)
{
    HookAnswer::answer = path("out.j64");
    const std::string empty = path("empty.rom"), huge = path("huge.rom");
    writeFile(empty, {});
    writeFile(huge, {});
    ASSERT_TRUE(QFile::resize(QString::fromStdString(huge), int64_t(INT32_MAX) - 8191));
    const struct
    {
        std::string path;
        const char *why;
    } cases[] = {{empty, "файл пуст"}, {huge, "файл слишком велик для образа Jaguar"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        dumpAdapterJaguarROM a(opened(c.path), true);
        EXPECT_EQ(std::string(a.conversionFailure().constData()), c.why);
        EXPECT_TRUE(a.conversionTarget().isEmpty());
    }
    EXPECT_TRUE(HookAnswer::calls.empty());
    EXPECT_FALSE(AFile::exists(AString(HookAnswer::answer.c_str())));
    // One byte less converts (up to the target's creation: its folder is missing).
    ASSERT_TRUE(QFile::resize(QString::fromStdString(huge), int64_t(INT32_MAX) - 8192));
    HookAnswer::answer = path("missing/out.j64");
    dumpAdapterJaguarROM a(opened(huge), true);
    EXPECT_EQ(HookAnswer::calls.size(), 1u);
    EXPECT_EQ(std::string(a.conversionFailure().constData()),
              "не удалось записать " + HookAnswer::answer + ": нет папки, в которой он должен лежать");
}

// A copy that fails part-way (the image read short, the disk full) leaves
// no file, and an earlier file under the target's name as it was.
TEST_F(JaguarConversion, FailedCopyLeavesTheTargetAsItWas)
{
    const std::string out = path("out.j64");
    writeFile(out, Bytes(7, 0x5A));
    HookAnswer::answer = out;
    auto *mf = new MemFile(std::string(20000, 'r'));
    mf->failRead = 1; // the copy's first read (the head took read 0)
    {
        dumpAdapterJaguarROM a(mf, true);
        EXPECT_EQ(std::string(a.conversionFailure().constData()),
                  "файл не читается до конца: прочитано 10000 байт из 20000");
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.j64"});
    EXPECT_EQ(QFileInfo(QString::fromStdString(out)).size(), 7);
}

// A write that fails leaves no file and says why in the user's words: the
// process's file-size limit (not a full disk), a full disk, a quota, a
// read-only disk.
TEST_F(JaguarConversion, FailedWriteLeavesNoFileAndSaysWhy)
{
    const std::string src = path("big.rom"), out = path("big.j64");
    writeFile(src, jagimg::pattern(300000, 2));
    HookAnswer::answer = out;
    const struct
    {
        ASaveFile::Step step;
        int error;
        const char *why;
    } cases[] = {
        {ASaveFile::Write, EFBIG, "файл больше, чем этому процессу разрешено записывать"},
        {ASaveFile::Write, ENOSPC, "нет места на диске"},
        {ASaveFile::Write, EDQUOT, "исчерпана дисковая квота"},
        {ASaveFile::Create, EROFS, "диск доступен только для чтения"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        AString why;
        {
            // The size limit is the system's own; the others are injected.
            std::unique_ptr<FileSizeLimit> limit;
            std::unique_ptr<SaveFileFault> fault;
            if (c.error == EFBIG)
                limit.reset(new FileSizeLimit(100000));
            else
                fault.reset(new SaveFileFault(c.step, c.error));
            dumpAdapterJaguarROM a(opened(src), true);
            why = a.conversionFailure();
        }
        EXPECT_EQ(std::string(why.constData()), "не удалось записать " + out + ": " + c.why);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"big.rom"});
    }
    EXPECT_EQ(HookAnswer::calls.size(), 4u);
}

// A link planted at the target's name is replaced by the converted image,
// never written through.
TEST_F(JaguarConversion, ALinkAtTheTargetIsReplacedNeverFollowed)
{
    QTemporaryDir outside;
    const std::string victim = outside.filePath("victim.j64").toStdString();
    writeFile(victim, Bytes(5, 0x77));
    const std::string src = path("small.rom"), out = path("small.j64");
    writeFile(src, jagimg::pattern(3000, 4));
    ASSERT_EQ(symlink(victim.c_str(), out.c_str()), 0);
    HookAnswer::answer = out;
    {
        dumpAdapterJaguarROM a(opened(src), true);
        EXPECT_TRUE(a.conversionFailure().isEmpty()) << a.conversionFailure().constData();
    }
    EXPECT_FALSE(QFileInfo(QString::fromStdString(out)).isSymLink());
    EXPECT_EQ(QFileInfo(QString::fromStdString(out)).size(), 3000 + jaguarImage::kHeaderBlock);
    EXPECT_EQ(QFileInfo(QString::fromStdString(victim)).size(), 5);
}

} // namespace
