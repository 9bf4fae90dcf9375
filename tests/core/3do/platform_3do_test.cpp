// The 3DO machine: construction, address map, write reports, frame run, options.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "fake_frontend.h"
#include "platform_3do.h"
#include "xbus_cd_drive.h"

using namespace chiprig;

namespace {

// Medium indices passed to FakeFrontend; the order matches the names that mediaList() reports
// (CD-ROM, BIOS, FONT-ROM, FMV-ROM, NVRAM), as MachineCatalogues checks.
enum Slot { CdRom = 0, Bios = 1, FontRom = 2, FmvRom = 3, Nvram = 4 };

// A full 1 MB BIOS image of zeros with recognisable bytes at both ends. Reads assemble words
// big-endian, so the first word reads 0x41424344 and the last word, at 0x030FFFFC, reads
// 0xAA000000. PalBiosPicksPalTiming also hashes this exact image.
FakeFrontend::Bytes biosBytes()
{
    FakeFrontend::Bytes b(0x100000, 0);
    b[0] = 0x41; b[1] = 0x42; b[2] = 0x43; b[3] = 0x44;
    b[0xFFFFC] = 0xAA;
    return b;
}

// Same size as the BIOS, with a different first word, so a read at 0x03000000 shows whether the
// font ROM or the BIOS is mapped there.
FakeFrontend::Bytes fontBytes()
{
    FakeFrontend::Bytes b(0x100000, 0);
    b[0] = 0xF0; b[1] = 0x0D; b[2] = 0xCA; b[3] = 0xFE;
    return b;
}

// Counts exact whole-line matches, so a warning logged twice yields 2 and fails the tests that
// expect exactly one.
int countLines(const FakeFrontend &fe, const std::string &line)
{
    int n = 0;
    for (const auto &l : fe.logLines)
        n += l == line;
    return n;
}

// Records touches on a registry (the machine's own handlers come later).
struct Touches
{
    // One entry per touch, in call order, so tests can compare the exact sequence of reports.
    std::vector<std::pair<uint32_t, uint32_t>> log;   // (range start, offset)
    // Only the range start and the offset inside it are kept; the mapper and the last argument are
    // ignored.
    void touched(memoryMapper *, const addressRange3DO *r, uint32_t off, uint32_t) { log.push_back({r->start, off}); }
    // Assigns onTouched rather than adding to it, so each mapper reports to the last Touches
    // attached to it.
    void attach(memoryMapper *m)
    {
        memoryMapper::TouchedHandler h;
        h.bind<&Touches::touched>(this);
        m->onTouched = h;
    }
};

// Builds a registry entry; start and size are in the mapper's own units (words or pages), and the
// tag is always 1.
addressRange3DO range(int32_t kind, uint32_t start, uint32_t size)
{
    addressRange3DO r;
    r.kind = kind;
    r.start = start;
    r.size = size;
    r.tag = 1;
    return r;
}

// The media are set before the machine is built because construction reads the BIOS and font
// images and logs BIOS warnings.
class Machine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fe.setMedium(Bios, biosBytes());
        fe.setMedium(FontRom, fontBytes());
        m.reset(new platform3DO());
    }
    // The machine is destroyed here, while fe still exists, because destruction hands the NVRAM to
    // the host (see BiosWarningsAndNvramWriteBack).
    void TearDown() override { m.reset(); }

    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;
};

}  // namespace

TEST_F(Machine, ConstructionTreeBlocksAndStart)
{
    const char *paths[] = {"ARM", "MADAM", "MADAM/CELEngine", "CLIO", "CLIO/XBUS", "CLIO/XBUS/CD-Drive",
                           "CLIO/XBUS/Identify", "CLIO/DSP", "CLIO/VDLP", "SPORT"};
    for (const char *p : paths)
        EXPECT_NE(m->findDevice(p), nullptr) << p;
    // Exactly four direct children, in this order; the deeper devices are reached only through the
    // paths above.
    ASSERT_EQ(m->childCount(), 4);
    EXPECT_EQ(m->child(0), &m->cpu);
    EXPECT_EQ(m->child(1), &m->madam);
    EXPECT_EQ(m->child(2), &m->clio);
    EXPECT_EQ(m->child(3), &m->sport);
    EXPECT_EQ(text(m->name), "3DO");
    EXPECT_EQ(m->version(), 1);
    EXPECT_EQ(m->formatVersion(), 2);

    struct Row { const char *name; int size; int swizzle; const char *type; };
    // Memory is 0x300000 bytes (3 MB), which is why ramWords ends at word 0xBFFFF; NVRAM is 32 KB.
    const Row rows[] = {{"ARMQuota", 4, 0, "32@u"}, {"CEL2ARMClocks", 4, 0, "32@u"}, {"Memory", 0x300000, 3, ""},
                        {"NVRAM", 0x8000, 0, ""},   {"KernelBase", 4, 0, "32@h"},   {"IdleTask", 4, 0, "32@h"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(blockSize(*m, r.name), r.size);
        EXPECT_EQ(blockType(*m, r.name), r.type);
        EXPECT_EQ(m->blockMap.valueAt(m->blockMap.indexOf(r.name)).byteSwizzle, r.swizzle);
    }
    ASSERT_EQ(fe.audioFormats.size(), 1u);
    EXPECT_TRUE(fe.audioFormats[0].isSigned);
    EXPECT_EQ(fe.audioFormats[0].rate, 44100);
    EXPECT_EQ(fe.audioFormats[0].bits, 16);
    EXPECT_EQ(fe.audioFormats[0].channels, 2);
    std::vector<std::string> counters;
    for (const auto &c : fe.counters)
        counters.push_back(c.name);
    // CEL is registered twice, so the list is compared whole, duplicates included.
    EXPECT_EQ(counters, (std::vector<std::string>{"CEL", "CEL", "CD-ROM", "VDLP", "DSP", "Exec"}));
    ASSERT_GE(m->memorySpace, 0);
    EXPECT_EQ(text(fe.memorySpaces.at(m->memorySpace).name), "~FullSpace");
    EXPECT_FALSE(fe.memorySpaces.at(m->memorySpace).flag);

    // The processor starts at the BIOS base, so the first fetch comes from ROM.
    EXPECT_EQ(m->cpu.gpr[15], 0x03000000u);
    EXPECT_EQ(m->cpu.cpsr, 0xD3u);
    EXPECT_EQ(m->IdleTask, -1);
    EXPECT_EQ(m->KernelBase, 0);
    EXPECT_EQ(m->CEL2ARMClocks, 0u);
    EXPECT_TRUE(m->lowAccuracy);
    EXPECT_EQ(m->armScale, 16);
    EXPECT_EQ(m->ARMQuota, 33u);     // slack 0
    EXPECT_EQ(m->madam.pictureWidth, 320);
    EXPECT_EQ(m->madam.pictureHeight, 240);
    // Register 0 of MADAM holds its reset value only if the whole device tree was reset during
    // construction; the same value appears in AddressMap.
    EXPECT_EQ(m->madam.reg(0x000), 0x01020000u);   // the tree was reset
    // A full BIOS and a font ROM give no warning; with no NVRAM medium the only warning comes
    // later, at destruction.
    EXPECT_TRUE(fe.logLines.empty());

    // The slack register reaches the quota through event 1.
    m->write32(0x03400220, 0x56);
    // A slack of 0x56 (86) raises the quota from 33 to 76, by 43, with no frame run in between.
    EXPECT_EQ(m->ARMQuota, 76u);
}

TEST_F(Machine, RomNvramAndWarnings)
{
    // The BIOS window is big-endian: byte 1 of the word at 0x03000000 reads 0x42.
    EXPECT_EQ(m->read32(0x03000000), 0x41424344u);
    EXPECT_EQ(m->read8(0x03000001), 0x42);
    EXPECT_EQ(m->read32(0x030FFFFC), 0xAA000000u);
    // NVRAM preset through the window: 0x01, 'Z' x 5.
    const uint32_t want[6] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    // Each NVRAM byte takes a whole 32-bit slot in the window, so byte i sits at 0x03140000 + 4 *
    // i and reads back as a small word.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(m->read32(0x03140000 + 4 * i), want[i]) << i;
    // The preset is 172 bytes; everything from 172 up to 32 KB stays zero (checked at the end).
    uint8_t preset[172];
    platform3DO::nvramPreset(preset);
    const uint8_t expect[] = {
        1, 'Z', 'Z', 'Z', 'Z', 'Z', 2, 0,
    };
    EXPECT_EQ(0, std::memcmp(preset, expect, sizeof expect));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(preset + 0x28)), "NVRAM");
    struct W { int at; uint32_t v; };
    for (W w : {W{0x48, 0xFFFFFFFF}, W{0x4C, 1}, W{0x50, 0x8000}, W{0x54, 0xFFFFFFFE}, W{0x58, 0}, W{0x5C, 1},
                W{0x60, 0}, W{0x64, 0x84}, W{0x84, 0x855A02B6}, W{0x88, 0x98}, W{0x8C, 0x98}, W{0x90, 0x14},
                W{0x94, 0x14}, W{0x98, 0x7AA565BD}, W{0x9C, 0x84}, W{0xA0, 0x84}, W{0xA4, 0x7F68}, W{0xA8, 0x14}}) {
        const uint8_t *p = preset + w.at;
        // Multi-byte preset fields are stored big-endian, so each word is rebuilt from four bytes
        // before the comparison.
        EXPECT_EQ(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3], w.v) << std::hex << w.at;
    }
    for (int i = 0x08; i < 0x28; ++i)
        EXPECT_EQ(preset[i], 0) << i;
    for (int i = 0x68; i < 0x84; ++i)
        EXPECT_EQ(preset[i], 0) << i;
    // The fixture sets no NVRAM medium, so the machine's NVRAM begins with the preset itself.
    EXPECT_EQ(0, std::memcmp(m->nvram.get(), preset, 172));
    for (int i = 172; i < 0x8000; ++i)
        ASSERT_EQ(m->nvram[i], 0) << i;
}

TEST(MachineMedia, BiosWarningsAndNvramWriteBack)
{
    // The NVRAM goes to the host at power-off in every case, all 32 KB,
    // whether or not an image was read: the host decides what it writes (it
    // keeps an image it could not read) and tells the player; the machine
    // only logs a write-back that did not happen.
    struct Case { const char *what; int biosBytes; bool nvramMedium; size_t nvramBytes; bool loadFails;
                  // biosBytes of -1 means no BIOS medium at all; loadFails and storeFails make the
                  // fake host fail the NVRAM read or write.
                  bool storeFails; const char *warning; bool stored; const char *nvWarning; };
    const Case cases[] = {
        {"no BIOS", -1, true, 0x8000, false, false, "Warning::> 3DO: no BIOS image; the ROM reads as zero", true, nullptr},
        {"short BIOS", 8, true, 0x8000, false, false,
         "Warning::> 3DO: BIOS image holds 8 bytes of 1048576; the rest reads as zero", true, nullptr},
        {"full BIOS, NVRAM read error (this host writes)", 0x100000, true, 0x8000, true, false, nullptr, true,
         nullptr},
        {"full BIOS, NVRAM read error, the host refuses", 0x100000, true, 0x8000, true, true, nullptr, false,
         "Warning::> 3DO: NVRAM not written back"},
        {"first game: empty NVRAM file", 0x100000, true, 0, false, false, nullptr, true, nullptr},
        {"no NVRAM medium", 0x100000, false, 0, false, false, nullptr, false, "Warning::> 3DO: NVRAM not written back"},
        {"store fails", 0x100000, true, 0x8000, false, true, nullptr, false, "Warning::> 3DO: NVRAM not written back"},
    };
    // Each case uses its own host and machine, so log lines and stored media never carry over
    // between cases.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrontend fe;
        if (c.biosBytes >= 0) {
            FakeFrontend::Bytes b = biosBytes();
            // Truncating leaves the first bytes intact: 8 bytes keep the word 0x41424344 at the
            // ROM base.
            b.resize(size_t(c.biosBytes));
            fe.setMedium(Bios, b);
        }
        if (c.nvramMedium) {
            FakeFrontend::Bytes nv(c.nvramBytes, 0x33);
            fe.setMedium(Nvram, nv);
            fe.media[Nvram].loadFails = c.loadFails;
            fe.media[Nvram].storeFails = c.storeFails;
        }
        {
            // The inner scope makes the machine's destructor run, and the NVRAM go out, before the
            // checks after the block.
            platform3DO m;
            if (c.warning) {
                EXPECT_EQ(countLines(fe, c.warning), 1);
                // The BIOS warning must be the only line logged during construction.
                EXPECT_EQ(fe.logLines.size(), 1u);
            } else {
                EXPECT_TRUE(fe.logLines.empty());
            }
            if (c.biosBytes == 8) {
                EXPECT_EQ(m.read32(0x03000000), 0x41424344u);
            }
            if (c.biosBytes == 8 || c.biosBytes < 0) {
                // Past the short image, or with none at all, the ROM reads as zero.
                EXPECT_EQ(m.read32(0x03000008), 0u);
            }
            // Ten frames without a BIOS or with a short one: nothing breaks.
            for (int f = 0; f < (c.biosBytes <= 8 ? 10 : 0); ++f)
                m.runFrame();
            // Only an image that loaded and is not empty puts its 0x33 bytes in place of the
            // preset.
            if (c.nvramMedium && !c.loadFails && c.nvramBytes) {
                EXPECT_EQ(m.read32(0x03140000), 0x33u);
            }
            // Byte 2 of the NVRAM, at slot 0x03140008, takes only the low byte 0x78, which later
            // shows up in the stored image.
            m.write32(0x03140008, 0x12345678);
        }
        EXPECT_EQ(fe.storedMedia.count(Nvram) == 1, c.stored);
        if (c.stored) {
            EXPECT_EQ(fe.storedMedia[Nvram].size(), 0x8000u);
            EXPECT_EQ(fe.storedMedia[Nvram][2], 0x78);
            // Without an image the formatted preset goes out with the game's bytes.
            const bool image = c.nvramBytes && !c.loadFails;
            // A loaded image starts with 0x33; otherwise the stored bytes are the preset's 0x01
            // and, at 0x28, the 'N' of "NVRAM".
            EXPECT_EQ(fe.storedMedia[Nvram][0], image ? 0x33 : 0x01);
            EXPECT_EQ(fe.storedMedia[Nvram][0x28], image ? 0x33 : 'N');
        }
        if (c.nvWarning) {
            EXPECT_EQ(countLines(fe, c.nvWarning), 1);
        }
        // A store is attempted once in every case, even with no NVRAM medium; the outcome shows
        // only in storedMedia and in the warning.
        EXPECT_EQ(fe.storeCalls, std::vector<int>{Nvram});
    }
}

TEST_F(Machine, AddressMap)
{
    m->ramWords[0] = 0x11223344;
    // Word 0xBFFFF is the last word of the 3 MB of RAM, byte address 0x2FFFFC.
    m->ramWords[0x0BFFFF] = 0xCAFEBABE;
    struct Case { const char *what; uint32_t address; uint32_t word; uint32_t fetch; uint8_t byte; };
    // The columns differ for NVRAM and MADAM: data reads see them, while fetches return the same
    // constant as unmapped space. A byte read of an NVRAM slot gives the stored byte itself, not
    // the slot's high byte.
    const Case cases[] = {
        {"RAM word 0", 0x00000000, 0x11223344, 0x11223344, 0x11},
        {"RAM byte 3", 0x00000003, 0x11223344, 0x11223344, 0x44},
        {"end of RAM", 0x002FFFFC, 0xCAFEBABE, 0xCAFEBABE, 0xCA},
        {"past RAM", 0x00300000, 0xBADACCE5, 0xBADACCE5, 0},
        {"BIOS", 0x03000000, 0x41424344, 0x41424344, 0x41},
        {"ROM window end", 0x030FFFFC, 0xAA000000, 0xAA000000, 0xAA},
        {"BIOS alias", 0x06000000, 0x41424344, 0x41424344, 0x41},
        {"NVRAM outside window", 0x03100000, 0xBADACCE5, 0xBADACCE5, 0},
        {"NVRAM byte 0", 0x03140000, 0x01, 0xBADACCE5, 0x01},
        {"NVRAM second copy", 0x03160004, 0x5A, 0xBADACCE5, 0x5A},
        {"NVRAM window end", 0x0317FFFC, 0x00, 0xBADACCE5, 0x00},
        {"NVRAM past window", 0x03180000, 0xBADACCE5, 0xBADACCE5, 0},
        {"SPORT high offsets", 0x03202000, 0xBADACCE5, 0xBADACCE5, 0},
        {"MADAM byte", 0x03300000, 0x01020000, 0xBADACCE5, 0},
        {"unmapped", 0x05000000, 0xBADACCE5, 0xBADACCE5, 0},
        {"top of space", 0xFFFFFFFC, 0xBADACCE5, 0xBADACCE5, 0},
    };
    // The same address is read three ways, so any difference between the data, fetch and byte
    // paths shows up per case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m->read32(c.address), c.word);
        EXPECT_EQ(m->fetch32(c.address), c.fetch);
        EXPECT_EQ(m->read8(c.address), c.byte);
    }
    EXPECT_EQ(m->fetch32(0x03200000), 0xBADACCE5u);
    // Reading SPORT offset 0x10 returns the previous latch (0) and sets the source to word 4 × 512
    // = 2048.
    EXPECT_EQ(m->read32(0x03200010), 0u);           // SPORT latch: the previous one
    EXPECT_EQ(m->sport.source, 4u * 512);

    // Font ROM through CLIO 0x084 bit 2; 0x06000000 stays BIOS.
    m->write32(0x03400084, 4);
    EXPECT_EQ(m->read32(0x03000000), 0xF00DCAFEu);
    EXPECT_EQ(m->read8(0x03000003), 0xFE);
    EXPECT_EQ(m->read32(0x06000000), 0x41424344u);
    // Clearing the bit puts the BIOS back, which the ROM-write checks below depend on.
    m->write32(0x03400084, 0);

    // Writes.
    m->write32(0x03140008, 0x12345678);
    EXPECT_EQ(m->nvram[2], 0x78);
    m->write8(0x0314000C, 0x9A);
    EXPECT_EQ(m->nvram[3], 0x9A);
    // Writes to either ROM window are dropped, so the BIOS still reads 0x41424344 afterwards.
    m->write32(0x03000000, 0);
    m->write8(0x03000000, 0);
    m->write32(0x06000000, 0);
    EXPECT_EQ(m->read32(0x03000000), 0x41424344u);
    // Byte address 1 is the second-highest byte of word 0 (big-endian): 0x11223344 becomes
    // 0x11EE3344.
    m->write8(0x00000001, 0xEE);
    EXPECT_EQ(m->ramWords[0], 0x11EE3344u);
    m->write32(0x002FFFFC, 5);
    EXPECT_EQ(m->ramWords[0xBFFFF], 5u);
    // Stores past RAM, at the end of the NVRAM window and at the top of the space are simply
    // dropped.
    for (uint32_t a : {0x00300000u, 0x0317FFFCu, 0xFFFFFFFCu}) {
        m->write32(a, 1);
        m->write8(a, 1);
    }
    // A store to MADAM's base passes the character to the host's debug output.
    m->write32(0x03300000, 'H');
    EXPECT_EQ(fe.nativeDebug, "H");
    m->write32(0x03400040, 0x4);
    EXPECT_EQ(m->clio.reg(0x40), 0x4u);

    // Host pointers.
    EXPECT_EQ(m->hostReadPointer(0x000FFFF8, 8), nullptr);
    EXPECT_EQ(m->hostReadPointer(0x000FFFF0, 8), m->ramWords.get() + (0xFFFF0 >> 2));
    // The ROM gives read pointers, but MADAM and a span wrapping past the top of the space do not.
    EXPECT_EQ(m->hostReadPointer(0x03000000, 16), m->romWords.get());
    EXPECT_EQ(m->hostReadPointer(0x03300000, 16), nullptr);
    EXPECT_EQ(m->hostReadPointer(0xFFFFFFF0, 0x20), nullptr);
    EXPECT_EQ(m->hostWritePointer(0x002FFFF8, 8), nullptr);
    EXPECT_EQ(m->hostWritePointer(0x002FFFF0, 8), m->ramWords.get() + (0x2FFFF0 >> 2));
    EXPECT_EQ(m->hostWritePointer(0xFFFFFFF0, 0x20), nullptr);
}

TEST_F(Machine, CelStartWithNoBudgetGoesIdle)
{
    // The engine is forced idle; the store to 0x03300100 then finds no CEL budget (CEL2ARMClocks
    // 0) and leaves it idle.
    m->cel->state = gfxCELEngine::Idle;
    m->write32(0x03300100, 1);
    EXPECT_EQ(m->CEL2ARMClocks, 0u);
    EXPECT_EQ(m->cel->state, gfxCELEngine::Idle);
}

TEST_F(Machine, WriteReportsReachTheRegistries)
{
    Touches words, pages;
    words.attach(m->wordRanges);
    pages.attach(m->pageRanges);
    // Word registry units: start 0x80000 × 4 = byte 0x200000, and 2 words cover 0x200000 to
    // 0x200007.
    m->wordRanges->insertRange(range(1, 0x80000, 2));          // words of 0x200000..0x200007
    m->wordRanges->insertRange(range(1, 0x100, 1));
    m->wordRanges->insertRange(range(0x10002, 0x101, 1));      // a surface: CEL writes skip it
    // Page registry units: page 0 is the 2 KB starting at 0x00200000, and pages run 0 to 511.
    m->pageRanges->insertRange(range(1, 0, 1));                // video page 0
    m->pageRanges->insertRange(range(0x10002, 1, 1));

    // Four bytes from 0x200002 touch words 0x80000 and 0x80001, reported at offsets 0 and 1; a
    // partial page reports no page.
    m->onDmaWrite(0x00200002, 4);
    EXPECT_EQ(words.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x80000, 0}, {0x80000, 1}}));
    EXPECT_TRUE(pages.log.empty());
    words.log.clear();
    // A whole-page DMA reports the page but not the words inside it.
    m->onDmaWrite(0x00200000, 0x800);
    EXPECT_TRUE(words.log.empty());
    EXPECT_EQ(pages.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    pages.log.clear();
    // Eight bytes at 0x400 cover words 0x100 and 0x101; the CEL write skips 0x101 because its kind
    // 0x10002 marks a surface.
    m->onCelWrite(0x400, 8);
    EXPECT_EQ(words.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100, 0}}));
    words.log.clear();
    // A DMA write to the same bytes does not skip the surface, so both words are reported.
    m->onDmaWrite(0x400, 8);
    EXPECT_EQ(words.log.size(), 2u);
    words.log.clear();
    m->onSportPageWrite(0);
    m->onSportPageWrite(1);       // a surface page: skipped
    // Page 512 is one past the last page and -1 is negative; neither may report.
    m->onSportPageWrite(512);     // out of range
    m->onSportPageWrite(-1);
    EXPECT_EQ(pages.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
    pages.log.clear();
    // The processor's stores notify too.
    m->write32(0x400, 1);
    // A byte store at 0x200005 reports word 0x80001 as offset 1 of the range at 0x80000.
    m->write8(0x200005, 1);
    EXPECT_EQ(words.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100, 0}, {0x80000, 1}}));
    words.log.clear();
    // Asking for a writable pointer counts as a write: 0x3FC to 0x403 covers word 0x100.
    m->hostWritePointer(0x3FC, 8);
    EXPECT_EQ(words.log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x100, 0}}));
    words.log.clear();
    // Unclipped device addresses report nothing and stay inside the slots.
    m->onDmaWrite(0x00FFFF00, 0x100);
    m->onCelWrite(0xFFFFFF00, 0x200);
    // Address plus length wraps past 2^32 here (0x2FFF00 + 0xFFFFFFFF); nothing may be reported
    // and nothing outside the memory may be touched.
    m->onDmaWrite(0x002FFF00, 0xFFFFFFFF);
    EXPECT_TRUE(words.log.empty());
    EXPECT_TRUE(pages.log.empty());
}

// ---- frame run ---------------------------------------------------------------------------

TEST_F(Machine, CelBudgetIsPaidBeforeTheArmRuns)
{
    // The first instruction reads CLIO's line register and horizontal position.
    m->ramWords[0] = 0xE5912000;   // ldr r2, [r1]
    // r1 points at CLIO 0x030, so r2 reads the horizontal position and r3 (offset 4) reads the
    // line register.
    m->ramWords[1] = 0xE5913004;   // ldr r3, [r1, #4]
    m->ramWords[2] = 0xEAFFFFFE;   // b .
    m->cpu.gpr[15] = 0;
    m->cpu.gpr[1] = 0x03400030;
    // The quota and a 1000-clock CEL debt are set by hand; the frame must pay the debt before the
    // ARM executes anything.
    m->ARMQuota = 284;
    m->CEL2ARMClocks = 1000;
    m->cel->state = gfxCELEngine::Busy;
    m->runFrame();
    EXPECT_EQ(m->cel->state, gfxCELEngine::Idle);
    EXPECT_EQ(m->CEL2ARMClocks, 0u);
    // 1000 cycles passed in CLIO before the first load: one line, 7000 - 5544 left.
    EXPECT_EQ(m->cpu.gpr[2], (7000u - 5544u) * 1555u / 5544u);
    EXPECT_EQ(m->cpu.gpr[3], 1u);
    // One audio sync is expected per frame run.
    EXPECT_EQ(fe.audioSyncs, 1);
}

TEST_F(Machine, CelBusyInFiqModePausesAndTheArmRuns)
{
    m->ramWords[0] = 0xE3A02007;   // mov r2, #7
    m->ramWords[1] = 0xEAFFFFFE;   // b .
    // FIQ mode; here the busy engine is paused instead of being paid for, and the ARM runs anyway.
    m->cpu.setCPSR(0xD1);          // FIQ mode
    m->cpu.gpr[15] = 0;
    m->CEL2ARMClocks = 1000;
    m->cel->state = gfxCELEngine::Busy;
    m->runFrame();
    EXPECT_EQ(m->cpu.gpr[2], 7u);
    EXPECT_EQ(m->cel->state, gfxCELEngine::Pause);
    // The debt is kept whole for later, not paid.
    EXPECT_EQ(m->CEL2ARMClocks, 1000u);
}

TEST_F(Machine, FiqEntry)
{
    // pend/mask pairs go to CLIO registers 0x40/0x48 (word 0) and 0x60/0x68 (word 1); FIQ is
    // expected only when a pending bit is also enabled.
    struct Case { const char *what; uint32_t pend0, mask0, pend1, mask1; uint32_t cpsr; bool taken; };
    const Case cases[] = {
        {"timer bit", 1u << 10, 1u << 10, 0, 0, 0x13, true},
        {"F set holds it", 1u << 10, 1u << 10, 0, 0, 0x53, false},
        {"bit 31 alone", 0x80000000, 0x80000000, 0, 0, 0x13, false},
        {"word 1", 0, 0, 1, 1, 0x13, true},
        {"not enabled", 1, 0x100, 0, 0, 0x13, false},   // no source of bit 8 runs
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset machine so that the previous case's mode and registers do
        // not carry over.
        m->reset();
        m->ramWords[0x100 >> 2] = 0xEAFFFFFE;   // b .  (the program)
        m->ramWords[0x1C >> 2] = 0xEAFFFFFE;    // b .  (the FIQ vector)
        m->cpu.setCPSR(c.cpsr);
        m->cpu.gpr[15] = 0x100;
        m->clio.setReg(0x40, c.pend0);
        m->clio.setReg(0x48, c.mask0);
        m->clio.setReg(0x60, c.pend1);
        m->clio.setReg(0x68, c.mask1);
        m->runFrame();
        if (c.taken) {
            // On entry: FIQ mode (0x11), both interrupt masks set (0xC0), PC at vector 0x1C,
            // SPSR_fiq holding the old CPSR and LR = 0x100 + 4.
            EXPECT_EQ(m->cpu.cpsr & 0x1F, 0x11u);
            EXPECT_EQ(m->cpu.cpsr & 0xC0, 0xC0u);
            EXPECT_EQ(m->cpu.gpr[15], 0x1Cu);
            EXPECT_EQ(m->cpu.spsr[cpuARM::BankFIQ], c.cpsr);
            EXPECT_EQ(m->cpu.gpr[14], 0x100u + 4);
        } else {
            // A refused FIQ leaves CPSR and PC untouched, since the loop at 0x100 branches to
            // itself.
            EXPECT_EQ(m->cpu.cpsr, c.cpsr);
            EXPECT_EQ(m->cpu.gpr[15], 0x100u);
        }
    }
}

TEST_F(Machine, IdleSkipAndArmScale)
{
    struct Case { int option; uint32_t perSlice; };
    // perSlice is 284 × armScale / 16: option 1 gives scale 32 (568) and option 15 gives scale 4
    // (71); option 0 gives 284.
    for (Case c : {Case{0, 284}, Case{1, 568}, Case{15, 71}}) {
        SCOPED_TRACE(c.option);
        m->reset();
        fe.audioFrames.clear();
        m->setOption(3, c.option);
        m->ARMQuota = 284;
        m->cpu.gpr[15] = 0x1000;
        m->IdleTask = 0x1000;
        const uint32_t ticks = m->tickCounter;
        m->runFrame();
        // ceil(0x40000 / 284) = 924 slices; the tick counter advances 924 × 284 = 262416 whatever
        // the scale.
        const uint32_t slices = (0x40000 + 283) / 284;
        EXPECT_EQ(m->tickCounter - ticks, slices * 284);
        EXPECT_EQ(m->cpu.gpr[15], 0x1000u);          // never stepped
        // Audio frames follow the scaled ARM cycles: option 0 gives 9 × 924 × 284 / 2551 = 925,
        // option 1 gives 1851 and option 15 gives 231.
        EXPECT_EQ(fe.audioFrames.size(), size_t(uint64_t(9) * slices * c.perSlice / 2551));
    }
}

TEST_F(Machine, DamagedQuotaIsRecomputed)
{
    // Zero, one above the 284 used elsewhere, and the maximum all count as damaged and are rebuilt
    // to the slack-0 value 33 during the frame.
    for (uint32_t q : {0u, 285u, 0xFFFFFFFFu}) {
        m->ARMQuota = q;
        m->runFrame();
        EXPECT_EQ(m->ARMQuota, 33u) << q;
    }
}

TEST_F(Machine, SetOptionTable)
{
    struct Case { int index, value; std::function<bool(platform3DO &)> check; };
    // The rows run in order on one machine, so each row sees the state left by the earlier ones;
    // option 1 = 0 must come before the index 9 check below.
    const Case cases[] = {
        {3, 1, [](platform3DO &p) { return p.armScale == 32; }},
        {3, 99, [](platform3DO &p) { return p.armScale == 16; }},
        {3, -1, [](platform3DO &p) { return p.armScale == 16; }},
        {3, 15, [](platform3DO &p) { return p.armScale == 4; }},
        {6, 8, [](platform3DO &p) { return p.clio.xbus.drive->speedCycles == 0; }},
        {6, 0, [](platform3DO &p) { return p.clio.xbus.drive->speedCycles == 83333; }},
        {6, 2, [](platform3DO &p) { return p.clio.xbus.drive->speedCycles == 83333; }},
        {6, 1, [](platform3DO &p) { return p.clio.xbus.drive->speedCycles == 166666; }},
        {6, 99, [](platform3DO &p) { return p.clio.xbus.drive->speedCycles == 83333; }},
        {7, 1, [](platform3DO &p) { return p.cel->outsideFrame == 1 && p.cel->rateDivisor == 1; }},
        {7, 4, [](platform3DO &p) { return p.cel->outsideFrame == 0 && p.cel->rateDivisor == 8; }},
        {7, 9, [](platform3DO &p) { return p.cel->outsideFrame == 0 && p.cel->rateDivisor == 0; }},
        {0, 2, [](platform3DO &p) { return p.renderMode == 2 && p.cel->renderMode == 2 && p.vdlp->renderMode == 2; }},
        {1, 1, [](platform3DO &p) { return p.vdlp->isInterpolated() && p.madam.pictureWidth == 640 &&
                                          p.madam.pictureHeight == 480; }},
        {1, 0, [](platform3DO &p) { return !p.vdlp->isInterpolated() && p.madam.pictureWidth == 320; }},
        {2, 0, [](platform3DO &p) { return !p.lowAccuracy; }},
        {2, 1, [](platform3DO &p) { return p.lowAccuracy; }},
        {5, 1, [](platform3DO &p) { return p.cel->multiTask; }},
        {8, 1, [](platform3DO &p) { return p.cel->postCCB; }},
        {4, 1, [](platform3DO &p) { return p.clio.dspThreaded.load() && p.clio.dsp.threaded.load(); }},
        {4, 0, [](platform3DO &p) { return !p.clio.dspThreaded.load() && !p.clio.dsp.threaded.load(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " = " << c.value);
        m->setOption(c.index, c.value);
        EXPECT_TRUE(c.check(*m));
    }
    // Index 9 only refreshes the picture size.
    m->madam.setPictureSize(1, 1);
    m->setOption(9, 5);
    EXPECT_EQ(m->madam.pictureWidth, 320);
    EXPECT_EQ(m->madam.pictureHeight, 240);
}

TEST(MachineCatalogues, ListsAndMediaIndex)
{
    const ATArray<MediaSlotInfo> media = platform3DO::mediaList();
    ASSERT_EQ(media.length(), 5);
    const char *names[] = {"CD-ROM", "BIOS", "FONT-ROM", "FMV-ROM", "NVRAM"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(text(media.at(i).name), names[i]);
        // mediaIndex matches names exactly: lower case or an empty name gives -1.
        EXPECT_EQ(platform3DO::mediaIndex(names[i]), i);
    }
    EXPECT_EQ(platform3DO::mediaIndex("cd-rom"), -1);
    EXPECT_EQ(platform3DO::mediaIndex(""), -1);
    // Nine options are listed, though setOption also accepts index 9.
    EXPECT_EQ(platform3DO::optionList().length(), 9);
    const p3doInputList in = platform3DO::inputList();
    EXPECT_EQ(in.budget, 240);
    ASSERT_EQ(in.controllers.length(), 5);
    const ControllerInfo &mouse = in.controllers.at(1);
    std::vector<int> kinds;
    for (const ControlInfo &e : mouse.elements)
        kinds.push_back(e.kind);
    // The controller at index 1 has three elements of kind 0 followed by two of kind 3.
    EXPECT_EQ(kinds, (std::vector<int>{0, 0, 0, 3, 3}));
}

TEST(MachineDigests, PalBiosPicksPalTiming)
{
    FakeFrontend fe;
    fe.setMedium(Bios, biosBytes());
    {
        platform3DO m;
        // With no digest registered the machine uses NTSC timing.
        EXPECT_FALSE(m.clio.pal);
    }
    // The digest list is shared by all machines; adding the MD5 of this exact BIOS image makes the
    // next machine pick PAL timing and a 384-pixel-wide picture.
    platform3DO::palBiosDigests().append(AString(FakeFrontend::md5Hex(biosBytes()).c_str()));
    {
        platform3DO m;
        EXPECT_TRUE(m.clio.pal);
        EXPECT_EQ(m.madam.pictureWidth, 384);
    }
    // Cleared so that later tests, which use the same image, still get NTSC.
    platform3DO::palBiosDigests().clear();
}
