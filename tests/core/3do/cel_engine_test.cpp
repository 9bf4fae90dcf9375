// The CEL engine of the 3DO: registers and states, the walk of control
// blocks, pixel decoding, unpacked and packed cels, the texture cache, Post
// CCB, the surface target and bad lists. The engine runs inside a machine
// without a BIOS; the tests lay out CCBs, PLUTs and cel data in RAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "fake_frontend.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"
#include "vram_surface.h"

using namespace chiprig;
using E = gfxCELEngine;

namespace {

// Bits written most significant first, as the engine reads them.
struct BitWriter
{
    std::vector<uint8_t> bytes;
    int bits = 0;
    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            if ((v >> i) & 1)
                bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    void padTo(size_t n) { bytes.resize(n, 0); bits = int(n) * 8; }
};

class Cel : public ::testing::Test
{
public:
    void SetUp() override
    {
        m.reset(new platform3DO());
        e = m->cel;
    }
    void TearDown() override { m.reset(); }

    void w32(uint32_t a, uint32_t v) { m->ramWords[a >> 2] = v; }
    void w8(uint32_t a, uint8_t v) { reinterpret_cast<uint8_t *>(m->ramWords.get())[a ^ 3] = v; }
    void w16(uint32_t a, uint16_t v) { reinterpret_cast<uint16_t *>(m->ramWords.get())[(a ^ 2) >> 1] = v; }
    void bytes(uint32_t a, const std::vector<uint8_t> &b)
    {
        for (size_t i = 0; i < b.size(); ++i)
            w8(a + uint32_t(i), b[i]);
    }
    // A CCB at a: flags, next, source, PLUT, x, y, then the optional words.
    void ccb(uint32_t a, uint32_t flags, uint32_t next, uint32_t source, uint32_t plut = 0, uint32_t x = 0,
             uint32_t y = 0, std::vector<uint32_t> more = {})
    {
        const uint32_t head[6] = {flags, next, source, plut, x, y};
        for (int i = 0; i < 6; ++i)
            w32(a + 4 * uint32_t(i), head[i]);
        for (size_t i = 0; i < more.size(); ++i)
            w32(a + 24 + 4 * uint32_t(i), more[i]);
    }
    // A PLUT of 32 entries 0x0100 + i at a.
    void plut(uint32_t a)
    {
        for (uint32_t i = 0; i < 32; ++i)
            w16(a + 2 * i, uint16_t(0x100 + i));
    }
    // Runs the list at a through the start register; the engine is Idle after.
    uint32_t run(uint32_t a)
    {
        e->setDmaWord(1, a);
        const uint32_t budget = e->writeReg(0, 0);
        e->setState(E::Idle);
        return budget;
    }
    celTexture *textureAt(uint32_t source)
    {
        ATArray<MemoryWatch> found;
        m->findRanges(found, source, 0x10001);
        for (const MemoryWatch &w : found)
            if (w.address == source)
                return static_cast<celTexture *>(w.user);
        return nullptr;
    }

    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;
    E *e = nullptr;
};

// Absolute pointers, drawn, CCB preamble, PLUT loaded.
constexpr uint32_t Abs = E::NPABS | E::SPABS | E::PPABS;
constexpr uint32_t Draw = E::ACW | E::ACCW;
// PRE0 of a cel: BPP code, VCNT (rows - 1), flags.
constexpr uint32_t pre0(uint32_t bpp, uint32_t rows, uint32_t extra = 0) { return bpp | (rows - 1) << 6 | extra; }
// PRE1 of an unpacked cel: width, row words (WOFF below 8 bits, WOFFX from 8), flags.
constexpr uint32_t pre1(uint32_t width, uint32_t rowWords, bool small, uint32_t extra = 0)
{
    return (width - 1) | (small ? rowWords << 24 : rowWords << 16) | extra;
}

}  // namespace

// ---- device ---------------------------------------------------------------------------------------

TEST_F(Cel, BlocksCountersAndPrograms)
{
    EXPECT_EQ(blockType(*e, "State"), "32:32@h=0 Idle|16 Busy|48 Pause");
    EXPECT_EQ(blockSize(*e, "REGS"), 256);
    EXPECT_EQ(blockSize(*e, "DMA-WORDS"), 32);
    EXPECT_EQ(blockType(*e, "PRE0"), "32:4@F,SKIPX 4,8@F,VCNT 10,1@F,UNCODED 1@F,REP8 1@F,BPP 3");
    EXPECT_EQ(blockType(*e, "PRE1"), "32:WOFF 8@h,WOFFX 10@h,1@F,NOSWAP 1@F,UNCLSB 2@b,LRFORM 1@F,TLHPCNT 11");
    EXPECT_EQ(blockType(*e, "RMOD"), "32@u");
    const std::string flags = blockType(*e, "CCBFLAGS");
    EXPECT_EQ(flags.rfind("32:SKIP 1@F,LAST 1@F,NPABS 1@F,", 0), 0u);
    EXPECT_NE(flags.find(",POVER 2@b,PLUTPOS 1@F,BGND 1@F,NOBLK 1@F,PLUTA 4@h"), std::string::npos);
    EXPECT_EQ(e->renderList.toScreen, 1);
    EXPECT_EQ(e->renderList.scissorX, -1);
    EXPECT_EQ(fe.counters[0].name, "CEL");
    EXPECT_EQ(fe.counters[1].name, "CEL");
    EXPECT_GE(e->threadIndex, 0);
}

TEST_F(Cel, RegistersAndStates)
{
    // Modulo register: (a + b) x 4 for each byte.
    const std::vector<std::array<uint32_t, 3>> modulo = {
        {0x1111, 384, 384}, {0x0000, 0, 0}, {0x2244, 1024, 2560}, {0x8008, 4096, 4096}, {0x4040, 0, 0}};
    for (const auto &r : modulo) {
        e->writeReg(0x30, r[0]);
        EXPECT_EQ(e->RMOD, r[1]) << std::hex << r[0];
        EXPECT_EQ(e->WMOD, r[2]) << std::hex << r[0];
    }
    // PLUT halves, read back as single entries.
    e->writeReg(0x80, 0x12345678);
    EXPECT_EQ(e->readReg(0x80), 0x1234u);
    EXPECT_EQ(e->readReg(0x84), 0x5678u);
    EXPECT_EQ(m->read32(0x03300180), 0x1234u);
    // 0xC0-0xFF ignored; reads up to 0xFF.
    e->writeReg(0xC0, 7);
    e->writeReg(0xFC, 7);
    EXPECT_EQ(e->readReg(0xC0), 0u);
    EXPECT_EQ(e->readReg(0x100), 0u);

    // States: start with DMA word 1 = 0 stays Busy with budget 0, the machine sets Idle.
    EXPECT_EQ(e->writeReg(0x00, 0), 0u);
    EXPECT_EQ(e->state, E::Busy);
    EXPECT_EQ(e->writeReg(0x0C, 0), 0u);
    EXPECT_EQ(e->state, E::Pause);
    e->writeReg(0x08, 0);
    EXPECT_EQ(e->state, E::Busy);
    e->writeReg(0x04, 0);
    EXPECT_EQ(e->state, E::Idle);
    e->writeReg(0x08, 0);
    e->writeReg(0x0C, 0);
    EXPECT_EQ(e->state, E::Idle);
    m->write32(0x03300100, 0);
    EXPECT_EQ(e->state, E::Idle);                      // the machine: a 0 budget ends at once

    // A second start while Busy runs nothing.
    plut(0x3000);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x4000, 0, 0, 0, {pre0(5, 4, 0x10), pre1(16, 2, false)});
    e->setDmaWord(1, 0x1000);
    EXPECT_EQ(e->writeReg(0, 0), 16u);                 // 4 rows x 16 x 8 bits / 8 / 4
    e->setDmaWord(1, 0x1000);
    EXPECT_EQ(e->writeReg(0, 0), 0u);
    EXPECT_EQ(e->dmaWord(1), 0x1000u);

    // Reset.
    e->reset();
    EXPECT_EQ(e->state, E::Idle);
    EXPECT_EQ(e->readReg(0x80), 0u);
    EXPECT_EQ(e->dmaWord(1), 0u);
    EXPECT_EQ(e->PRE0 | e->PRE1 | e->CCBFLAGS | e->RMOD | e->WMOD, 0u);
}

TEST_F(Cel, BudgetPerCelRate)
{
    // One uncoded 8-bit cel of 16 x 4: 64 clocks of reading.
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x4000, 0, 0, 0, {pre0(5, 4, 0x10), pre1(16, 2, false)});
    const std::pair<int, uint32_t> rows[] = {{0, 16}, {1, 16}, {2, 8}, {3, 4}, {4, 2}, {5, 0}, {-1, 0}};
    for (const auto &r : rows) {
        m->setOption(7, r.first);
        m->cel->setDmaWord(1, 0x1000);
        m->write32(0x03300100, 0);
        EXPECT_EQ(m->CEL2ARMClocks, r.second) << r.first;
        m->cel->setState(E::Idle);
    }
    EXPECT_EQ(e->maxCelsPerRun, 1);

    // Drawing adds nothing here yet: a cel outside the clip window, one with
    // cel-control bit 26 and one with ACSC cost their reading alone.
    m->setOption(7, 2);
    struct Variant
    {
        const char *what;
        uint32_t flags, x, control;
    };
    const Variant variants[] = {{"outside the clip window", E::YOXY, 0x7000000, 0},
                                {"cel-control bit 26", 0, 0, 1u << 26},
                                {"ACSC", E::ACSC, 0, 0}};
    for (const Variant &v : variants) {
        ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST | v.flags, 0, 0x4000, 0, v.x, 0, {pre0(5, 4, 0x10), pre1(16, 2, false)});
        e->writeReg(0x34, 319 | 239u << 16);
        e->writeReg(0x10, v.control);
        EXPECT_EQ(run(0x1000), 8u) << v.what;
    }
}

// ---- walk ------------------------------------------------------------------------------------------

TEST_F(Cel, WalkOfOneBlock)
{
    struct Row
    {
        const char *what;
        uint32_t flags, next, source, plutPtr;
        std::vector<uint32_t> more;
        uint32_t dma0, dma1, dma2, dma3;
        bool drawn;
    };
    const uint32_t A = 0x10000;
    const uint32_t P0 = pre0(5, 1, 0x10), P1 = pre1(4, 1, false);
    const Row rows[] = {
        {"relative, next 0", Draw | E::CCBPRE, 0, 0x100, 0, {P0, P1}, A + 32, A + 8, 0, A + 12 + 0x100, true},
        {"absolute", Draw | E::CCBPRE | E::NPABS | E::SPABS, 0x20001, 0x30002, 0, {P0, P1}, A + 32, 0x20000, 0, 0x30000, true},
        {"next past RAM", Draw | E::CCBPRE | E::NPABS, 0x300000, 0, 0, {P0, P1}, A + 32, 0, 0, A + 12, true},
        {"relative past RAM, source wrapping", Draw | E::CCBPRE, 0x300000, 0xFFFFFFF0, 0, {P0, P1}, A + 32, 0, 0, 0xFFFC, true},
        {"LAST", Draw | E::CCBPRE | E::LAST | E::NPABS, 0x20000, 0x30000, 0, {P0, P1}, A + 32, 0, 0, A + 12 + 0x30000, true},
        {"LDPLUT relative", Draw | E::CCBPRE | E::LDPLUT, 0, 0, 0x40, {P0, P1}, A + 32, A + 8, A + 16 + 0x40, A + 12, true},
        {"LDPLUT absolute", Draw | E::CCBPRE | E::LDPLUT | E::PPABS, 0, 0, 0x5000, {P0, P1}, A + 32, A + 8, 0x5000, A + 12, true},
        {"preamble at the source", Draw | E::SPABS, 0, 0x6000, 0, {}, A + 24, A + 8, 0, 0x6000, true},
        {"packed preamble at the source", Draw | E::SPABS | E::PACKED, 0, 0x6000, 0, {}, A + 24, A + 8, 0, 0x6000, true},
        {"neither ACW nor ACCW", E::CCBPRE, 0, 0, 0, {P0, P1}, A + 32, A + 8, 0, A + 12, false},
        {"SKIP", Draw | E::CCBPRE | E::SKIP, 0, 0, 0, {P0, P1}, A + 32, A + 8, 0, A + 12, false},
        {"all loads", Draw | E::CCBPRE | E::LDSIZE | E::LDPRS | E::LDPIXC, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7, P0, P1},
         A + 24 + 36, A + 8, 0, A + 12, true},
    };
    w32(0x6000, P0);
    w32(0x6004, P1);
    for (const Row &r : rows) {
        for (int i = 0; i < 4; ++i)
            e->setDmaWord(i, 0);
        ccb(A, r.flags, r.next, r.source, r.plutPtr, 0x11, 0x22, r.more);
        bool drawn = false;
        e->walkBlock(A, drawn);
        EXPECT_EQ(e->dmaWord(0), r.dma0) << r.what;
        EXPECT_EQ(e->dmaWord(1), r.dma1) << r.what;
        EXPECT_EQ(e->dmaWord(2), r.dma2) << r.what;
        EXPECT_EQ(e->dmaWord(3), r.dma3) << r.what;
        EXPECT_EQ(drawn, r.drawn) << r.what;
        EXPECT_EQ(e->CCBFLAGS, r.flags) << r.what;
        EXPECT_EQ(e->PRE0, P0) << r.what;
    }
    // The last row loaded every register.
    EXPECT_EQ(e->regs[E::RegPixStepX], 1u);
    EXPECT_EQ(e->regs[E::RegRowStepY], 4u);
    EXPECT_EQ(e->regs[E::RegStepDeltaY], 6u);
    EXPECT_EQ(e->regs[E::RegPixelModes], 7u);
}

TEST_F(Cel, SkipLoadsRegistersAndPositionFollowsRows)
{
    const uint32_t A = 0x10000;
    for (uint32_t i = 0; i < 16; ++i)
        w16(0x5000 + 2 * i, uint16_t(0x7000 + i));
    // YOXY without SKIP loads the position.
    ccb(A, Draw | E::CCBPRE | E::YOXY, 0, 0, 0, 0x10000, 0x20000, {pre0(3, 3), pre1(4, 1, true)});
    bool drawn;
    e->walkBlock(A, drawn);
    EXPECT_EQ(e->regs[E::RegPosX], 0x10000u);
    EXPECT_EQ(e->regs[E::RegPosY], 0x20000u);
    // A skipped block loads sizes, PLUT (16 entries for 4 bits) and preamble, but not the position.
    e->regs[E::RegPlut + 16] = 0xAAAA;
    ccb(A, E::SKIP | Draw | E::CCBPRE | E::YOXY | E::LDSIZE | E::LDPLUT | E::PPABS, 0, 0, 0x5000, 0x90000, 0x90000,
        {0, 0, 0x30000, 0x50000, pre0(3, 2), pre1(8, 1, true)});
    e->walkBlock(A, drawn);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(e->regs[E::RegPosX], 0x10000u);
    EXPECT_EQ(e->regs[E::RegRowStepX], 0x30000u);
    EXPECT_EQ(e->regs[E::RegPlut + 15], 0x700Fu);
    EXPECT_EQ(e->regs[E::RegPlut + 16], 0xAAAAu);      // 16 entries only
    EXPECT_EQ(e->PRE0, pre0(3, 2));
    EXPECT_EQ(e->PRE1, pre1(8, 1, true));
    // Packed keeps PRE1.
    ccb(A, Draw | E::CCBPRE | E::PACKED, 0, 0, 0, 0, 0, {pre0(5, 1)});
    e->walkBlock(A, drawn);
    EXPECT_EQ(e->PRE1, pre1(8, 1, true));
    // PLUT lengths by depth: 8 entries below 4 bits, 32 from 6 bits.
    for (uint32_t i = 0; i < 32; ++i)
        w16(0x5000 + 2 * i, uint16_t(0x100 + i));
    for (const auto &r : std::vector<std::pair<uint32_t, int>>{{1, 8}, {2, 8}, {3, 16}, {4, 32}, {6, 32}}) {
        for (int i = 0; i < 32; ++i)
            e->regs[E::RegPlut + i] = 0xFFFF;
        ccb(A, E::CCBPRE | E::LDPLUT | E::PPABS, 0, 0, 0x5000, 0, 0, {pre0(r.first, 1), pre1(4, 1, true)});
        e->walkBlock(A, drawn);
        int loaded = 0;
        while (loaded < 32 && e->regs[E::RegPlut + loaded] != 0xFFFF)
            ++loaded;
        EXPECT_EQ(loaded, r.second) << r.first;
    }

    // In a run the position moves by the row step times the rows of the last
    // prepared cel, after every block, drawn or skipped.
    e->reset();
    ccb(0x1000, E::NPABS | Draw | E::CCBPRE | E::LDSIZE, 0x1100, 0x4000, 0, 0, 0,
        {0, 0, 0x10000, 0x20000, pre0(5, 3, 0x10), pre1(4, 1, false)});
    ccb(0x1100, E::SKIP | E::CCBPRE | E::LAST, 0, 0, 0, 0, 0, {pre0(5, 9, 0x10), pre1(4, 1, false)});
    run(0x1000);
    EXPECT_EQ(e->regs[E::RegPosX], 2u * 3 * 0x10000);
    EXPECT_EQ(e->regs[E::RegPosY], 2u * 3 * 0x20000);
}

// ---- decoding --------------------------------------------------------------------------------------

TEST_F(Cel, DecodePixel)
{
    for (uint32_t i = 0; i < 32; ++i)
        e->regs[E::RegPlut + i] = 0x100 + i;
    e->regs[E::RegPlut + 20] = 0x8000;                 // colour 0 with the P bit
    struct Row
    {
        uint32_t bppCode, pre0Flags, ccbFlags, raw, want;
    };
    const uint32_t U = 0x10, REP8 = 0x08;
    const Row rows[] = {
        {1, 0, 5, 1, 0x10B},                           // PLUTA 5: entry 11
        {0, 0, 5, 0, 0x10A},
        {2, 0, 3, 2, 0x106},                           // 4 x (3 div 2) + 2
        {3, 0, 9, 5, 0x115},                           // 16 x (9 div 8) + 5
        {4, 0, 0, 0x21, 0x8101},
        {4, 0, 0, 0x01, 0x0101},
        {5, 0, 0, 0xE3, 0x103 | 7u << 16 | 7u << 19 | 7u << 22},
        {5, U, 0, 0xFF, 0x7FFF},
        {5, U, 0x80, 0xFF, 0xFFFF},
        {5, U | REP8, 0, 0xFF, 0x7398},
        {5, U, 0, 0x25, 0x108A},
        {5, U | REP8, 0, 0x25, 0x1088},
        {6, 0, 0, 0xABCD, 0x8000 | 0x15Eu << 16 | 0x10D},
        {7, 0, 0, 0x0005, 0x105},
        {6, U, 0, 0x1234, 0x1234},
        {7, U, 0, 0x8000, 0x80008000},                 // colour 0: transparent
        {7, U, E::BGND, 0x8000, 0x8000},
        {3, 0, 0, 20, 0x80008000},                     // PLUT entry 0x8000
        {3, 0, E::BGND, 20, 0x8000},
        {5, U, 0, 0x00, 0x80000000},
    };
    for (const Row &r : rows) {
        e->PRE0 = r.bppCode | r.pre0Flags;
        e->CCBFLAGS = r.ccbFlags;
        EXPECT_EQ(e->decodePixel(r.raw), r.want) << r.bppCode << " " << std::hex << r.raw;
    }
}

TEST_F(Cel, UnpackedCelsOfEveryDepth)
{
    plut(0x3000);
    struct Row
    {
        uint32_t bppCode, pre0Flags;
        int bpp;
        std::vector<uint32_t> raw;     // 4 pixels of row 0, then 4 of row 1
        std::vector<uint32_t> want;
    };
    const uint32_t U = 0x10;
    const Row rows[] = {
        {1, 0, 1, {1, 0, 1, 1, 0, 0, 0, 1}, {0x101, 0x100, 0x101, 0x101, 0x100, 0x100, 0x100, 0x101}},
        {2, 0, 2, {3, 2, 1, 0, 0, 1, 2, 3}, {0x103, 0x102, 0x101, 0x100, 0x100, 0x101, 0x102, 0x103}},
        {3, 0, 4, {15, 1, 7, 0, 8, 9, 10, 11}, {0x10F, 0x101, 0x107, 0x100, 0x108, 0x109, 0x10A, 0x10B}},
        {4, 0, 6, {0x3F, 1, 0x20, 2, 3, 4, 5, 6}, {0x811F, 0x101, 0x8100, 0x102, 0x103, 0x104, 0x105, 0x106}},
        {5, 0, 8, {0x21, 2, 3, 4, 5, 6, 7, 8},
         {0x101 | 1u << 16 | 1u << 19 | 1u << 22, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108}},
        {5, U, 8, {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},
         {0x7FFF, 0x80000000, 0x7FFF, 0x80000000, 0x7FFF, 0x80000000, 0x7FFF, 0x80000000}},
        {6, U, 16, {0x1234, 0x4321, 0x7FFF, 0x8001, 1, 2, 3, 0}, {0x1234, 0x4321, 0x7FFF, 0x8001, 1, 2, 3, 0x80000000}},
    };
    uint32_t src = 0x20000;
    // Pixel modes reading the frame buffer: the textures hold the decoded
    // pixels, not pre-processed ones.
    e->writeReg(0x20, 0x80008000);
    for (const Row &r : rows) {
        // Rows of 2 words + 8 bytes (row words field 2) or 4 words for 16 bits.
        const uint32_t rowWords = r.bpp == 16 ? 2 : 1;
        const uint32_t rowBytes = rowWords * 4 + 8;
        for (int row = 0; row < 2; ++row) {
            BitWriter bw;
            for (int x = 0; x < 4; ++x)
                bw.put(r.raw[size_t(row * 4 + x)], r.bpp);
            bw.padTo(rowBytes);
            bytes(src + uint32_t(row) * rowBytes, bw.bytes);
        }
        ccb(0x1000, Abs | Draw | E::CCBPRE | E::LDPLUT | E::LAST, 0, src, 0x3000, 0, 0,
            {pre0(r.bppCode, 2, r.pre0Flags), pre1(4, rowWords, r.bpp < 8)});
        const uint32_t budget = run(0x1000);
        EXPECT_EQ(budget, uint32_t(2 * 4 * r.bpp / 8 / 4)) << r.bpp;
        celTexture *t = textureAt(src);
        ASSERT_NE(t, nullptr) << r.bpp;
        EXPECT_EQ(t->width, 4);
        EXPECT_EQ(t->height, 2);
        EXPECT_EQ(t->rowBytes, int(rowBytes));
        EXPECT_EQ(t->pixels, r.want) << "bpp " << r.bpp << " code " << r.bppCode;
        src += 0x1000;
    }
}

TEST_F(Cel, LrformCels)
{
    e->writeReg(0x20, 0x80008000);                     // decoded pixels, not pre-processed
    // 8-bit uncoded, 2 pixels, VCNT 0: rows 0 and 1 interleave by halfwords.
    w32(0x20000, 0x11223344);
    w32(0x20004, 0x55667788);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST | E::BGND, 0, 0x20000, 0, 0, 0,
        {pre0(5, 1, 0x10 | 0x08), pre1(2, 0, false, 0x800)});
    run(0x1000);
    celTexture *t = textureAt(0x20000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->height, 2);
    EXPECT_EQ(t->key.extra & 0x800, 0x800);
    E probe("probe", nullptr, m->ramWords.get());
    probe.PRE0 = pre0(5, 1, 0x18);
    probe.CCBFLAGS = E::BGND;
    EXPECT_EQ(t->pixels, (std::vector<uint32_t>{probe.decodePixel(0x11), probe.decodePixel(0x22),
                                                probe.decodePixel(0x33), probe.decodePixel(0x44)}));
    // 16-bit LRFORM: frame-buffer form, no texture; cost width x rows x 2.
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x30000, 0, 0, 0, {pre0(6, 3, 0x10), pre1(10, 0, false, 0x800)});
    EXPECT_EQ(run(0x1000), 10u * 6 * 2 / 4);
    EXPECT_EQ(textureAt(0x30000), nullptr);
    EXPECT_EQ(e->cel.rows, 6);
    EXPECT_EQ(e->cel.width, 10);
}

// ---- packed ----------------------------------------------------------------------------------------

TEST_F(Cel, PackedRows)
{
    plut(0x3000);
    e->writeReg(0x20, 0x80008000);                     // decoded pixels, not pre-processed
    // Row 0: literal 1 2 3, repeat 4 twice, one transparent, end. Row 1: end at once.
    BitWriter r0;
    r0.put(1, 8);                                      // next row 8 + 4 bytes on
    r0.put(1, 2); r0.put(2, 6); r0.put(1, 4); r0.put(2, 4); r0.put(3, 4);
    r0.put(3, 2); r0.put(1, 6); r0.put(4, 4);
    r0.put(2, 2); r0.put(0, 6);
    r0.put(0, 2); r0.put(0, 6);
    r0.padTo(12);
    BitWriter r1;
    r1.put(0, 8);
    r1.put(0, 2); r1.put(0, 6);
    r1.padTo(8);
    bytes(0x20000, r0.bytes);
    bytes(0x2000C, r1.bytes);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LDPLUT | E::PACKED | E::LAST, 0, 0x20000, 0x3000, 0, 0, {pre0(3, 2)});
    EXPECT_EQ(run(0x1000), 20u / 4);
    celTexture *t = textureAt(0x20000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rowBytes, 0);
    EXPECT_EQ(t->width, 6);
    const uint32_t T = 0x80000000;
    EXPECT_EQ(t->pixels, (std::vector<uint32_t>{0x101, 0x102, 0x103, 0x104, 0x104, T, T, T, T, T, T, T}));

    // A 2,112-pixel row is cut at 2048; the widest row gives the width.
    BitWriter big;
    big.put(15, 8);
    for (int i = 0; i < 33; ++i) {
        big.put(3, 2); big.put(63, 6); big.put(uint32_t(i & 7), 4);
    }
    big.put(0, 2); big.put(0, 6);
    big.padTo(68);
    BitWriter small;
    small.put(0, 8);
    small.put(1, 2); small.put(0, 6); small.put(9, 4);
    small.put(0, 2); small.put(0, 6);
    small.padTo(8);
    bytes(0x21000, small.bytes);
    bytes(0x21008, big.bytes);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LDPLUT | E::PACKED | E::LAST, 0, 0x21000, 0x3000, 0, 0, {pre0(3, 2)});
    run(0x1000);
    t = textureAt(0x21000);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 2048);
    EXPECT_EQ(t->pixels[0], 0x109u);
    EXPECT_EQ(t->pixels[1], T);
    EXPECT_EQ(t->pixels[2048 + 2047], 0x100u + ((2047 / 64) & 7));

    // The same source again is reused, not decoded again.
    const uint64_t texels = e->cachedTexels;
    run(0x1000);
    EXPECT_EQ(textureAt(0x21000), t);
    EXPECT_EQ(e->cachedTexels, texels);
}

// ---- cache -------------------------------------------------------------------------------------------

TEST_F(Cel, CacheReuseMergeAndDrop)
{
    plut(0x3000);
    // A 4-bit sheet of 16 x 4 (row bytes 16), then a cel inside it: reused.
    for (uint32_t i = 0; i < 64; ++i)
        w8(0x20000 + i, uint8_t(0x12 + i));
    const uint32_t flags = Abs | Draw | E::CCBPRE | E::LDPLUT | E::LAST;
    ccb(0x1000, flags, 0, 0x20000, 0x3000, 0, 0, {pre0(3, 4), pre1(16, 2, true)});
    run(0x1000);
    celTexture *sheet = textureAt(0x20000);
    ASSERT_NE(sheet, nullptr);
    ccb(0x1000, flags, 0, 0x20014, 0x3000, 0, 0, {pre0(3, 2), pre1(8, 2, true)});   // row 1, byte 4: x 8
    run(0x1000);
    EXPECT_EQ(e->cel.texture, sheet);
    EXPECT_EQ(e->cel.texX, 8);
    EXPECT_EQ(e->cel.texY, 1);
    EXPECT_EQ(e->cel.width, 8);
    EXPECT_EQ(textureAt(0x20014), nullptr);
    EXPECT_EQ(m->cachedRangeCount(), 1);

    // A PLUT entry not in use keeps the key; one in use changes it.
    w16(0x3000 + 2 * 20, 0x7777);
    run(0x1000);
    EXPECT_EQ(e->cel.texture, sheet);
    w16(0x3000 + 2 * 3, 0x7777);
    run(0x1000);
    EXPECT_NE(e->cel.texture, sheet);
    w16(0x3000 + 2 * 3, 0x103);

    // Overlapping cels of one sheet merge into one texture; the old ranges go.
    m->reset();
    plut(0x3000);
    ccb(0x1000, flags, 0, 0x20000, 0x3000, 0, 0, {pre0(3, 2), pre1(8, 1, true)});   // rows 0-1
    run(0x1000);
    ccb(0x1000, flags, 0, 0x2000C, 0x3000, 0, 0, {pre0(3, 3), pre1(8, 1, true)});   // rows 1-3
    run(0x1000);
    EXPECT_EQ(m->cachedRangeCount(), 1);
    celTexture *merged = textureAt(0x20000);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->height, 4);
    EXPECT_EQ(merged->width, 8);
    EXPECT_EQ(e->cel.texture, merged);
    EXPECT_EQ(e->cel.texY, 1);

    // A guest store into the source drops the texture.
    m->write32(0x20010, 0);
    EXPECT_EQ(m->cachedRangeCount(), 0);
    EXPECT_EQ(textureAt(0x20000), nullptr);

    // While Busy with multi-task, a store leaves it pending until the sync.
    run(0x1000);
    EXPECT_EQ(m->cachedRangeCount(), 1);
    e->multiTask = true;
    e->state = E::Busy;
    m->write32(0x20010, 1);
    EXPECT_EQ(m->cachedRangeCount(), 1);
    EXPECT_EQ(e->pendingRemovals.length(), 1);
    e->setState(E::Idle);
    EXPECT_EQ(m->cachedRangeCount(), 0);
    EXPECT_TRUE(e->pendingRemovals.isEmpty());
    e->multiTask = false;
}

// ---- Post CCB --------------------------------------------------------------------------------------

TEST_F(Cel, PostCcbLeavesTheRegistersUntilIdle)
{
    m->setOption(8, 1);
    plut(0x3000);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LDPLUT | E::LDSIZE, 0x1100, 0x20000, 0x3000, 0, 0,
        {1, 2, 3, 4, pre0(3, 1), pre1(4, 1, true)});
    ccb(0x1100, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x20100, 0, 0, 0, {pre0(5, 2, 0x10), pre1(4, 1, false)});
    e->writeReg(0x30, 0x1111);
    e->setDmaWord(1, 0x1000);
    const std::vector<uint32_t> regs(e->regs, e->regs + 64);
    const uint32_t words[5] = {e->CCBFLAGS, e->PRE0, e->PRE1, e->RMOD, e->WMOD};
    m->write32(0x03300100, 0);
    const uint32_t budget = m->CEL2ARMClocks;
    EXPECT_EQ(budget, (4u * 4 / 8 + 2u * 4) / 4);
    EXPECT_EQ(e->state, E::Busy);
    EXPECT_EQ(std::vector<uint32_t>(e->regs, e->regs + 64), regs);
    EXPECT_EQ(e->dmaWord(1), 0x1000u);
    const uint32_t now[5] = {e->CCBFLAGS, e->PRE0, e->PRE1, e->RMOD, e->WMOD};
    EXPECT_TRUE(std::equal(now, now + 5, words));
    // The machine pays the budget, then the list is drawn for real.
    m->runFrame();
    EXPECT_EQ(e->state, E::Idle);
    EXPECT_EQ(e->dmaWord(1), 0u);
    EXPECT_EQ(e->regs[E::RegPixStepX], 1u);
}

// ---- surface target --------------------------------------------------------------------------------

TEST_F(Cel, RenderModeTwoTargetsTheSurface)
{
    struct Row
    {
        uint32_t surfaceStart, writeBase;
        int x, y;
    };
    const Row rows[] = {
        {0x00200000, 0x00200000, 0, 0},
        {0x00200000, 0x00200000 + 4 * 640 + 8, 2, 4},     // two line pairs of 320 pixels on, x 2
        {0x00200000, 0x00200002 + 4 * 640, 0, 5},         // the odd line
        {0x00200002, 0x00200002, 0, 0},                   // both odd
        {0x00200002, 0x00200000 + 4 * 640, 319, 1},       // surface odd, base even
    };
    m->setOption(0, 2);
    ccb(0x1000, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)});
    for (const Row &r : rows) {
        vramSurface s;
        s.start = r.surfaceStart;
        s.width = 320;
        s.height = 240;
        s.fbo = 7;
        s.created = true;
        MemoryWatch w;
        w.address = r.surfaceStart;
        w.size = 320 * 240 * 2;
        w.kind = 0x10002;
        w.user = &s;
        m->addRange(w, MemoryWatchHandler());
        e->writeReg(0x3C, r.writeBase);
        e->writeReg(0x34, 319 | 239u << 16);
        run(0x1000);
        EXPECT_EQ(e->renderList.toScreen, 0);
        EXPECT_EQ(e->renderList.target, 7);
        EXPECT_EQ(e->renderList.scissorX, r.x) << std::hex << r.writeBase;
        EXPECT_EQ(e->renderList.scissorY, r.y) << std::hex << r.writeBase;
        EXPECT_EQ(e->renderList.scissorW, 320);
        EXPECT_EQ(e->renderList.scissorH, 240);
        m->removeRange(w);
    }
    // Outside any surface the list goes to the screen.
    e->writeReg(0x3C, 0x00280000);
    run(0x1000);
    EXPECT_EQ(e->renderList.toScreen, 1);
}

// ---- bad lists ---------------------------------------------------------------------------------------

TEST_F(Cel, BadListsEndWithinTheCaps)
{
    struct Row
    {
        const char *what;
        std::function<void(Cel &)> lay;
    };
    const Row rows[] = {
        {"loop onto itself", [](Cel &c) { c.ccb(0x1000, Abs | E::CCBPRE, 0x1000, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)}); }},
        {"loop onto an earlier block",
         [](Cel &c) {
             c.ccb(0x1000, Abs | Draw | E::CCBPRE, 0x1100, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)});
             c.ccb(0x1100, Abs | Draw | E::CCBPRE, 0x1000, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)});
         }},
        {"pointers past RAM",
         [](Cel &c) { c.ccb(0x1000, Abs | Draw | E::LDPLUT | E::LAST, 0xFFFFFFFC, 0xFFFFFFFC, 0xFFFFFFFC); }},
        {"data at the end of RAM",
         [](Cel &c) {
             c.ccb(0x1000, Abs | Draw | E::CCBPRE | E::LDPLUT | E::LAST, 0, 0x2FFFF8, 0x2FFFFE, 0, 0,
                   {pre0(6, 1024, 0x10), pre1(2048, 0x3FF, false)});
         }},
        {"packed at the end of RAM",
         [](Cel &c) {
             c.ccb(0x1000, Abs | Draw | E::CCBPRE | E::PACKED | E::LAST, 0, 0x2FFFFC, 0, 0, 0, {pre0(6, 1024)});
         }},
        {"block at the last word", [](Cel &c) { c.w32(0x2FFFFC, Draw | E::CCBPRE); }},
    };
    for (const Row &r : rows) {
        m->reset();
        r.lay(*this);
        e->setDmaWord(1, r.what[0] == 'b' ? 0x2FFFFC : 0x1000);
        e->writeReg(0, 0);
        e->setState(E::Idle);
        EXPECT_EQ(e->dmaWord(1), 0u) << r.what;
    }
    int cut = 0;
    for (const auto &l : fe.logLines)
        cut += l == "Warning::> CEL: list cut";
    EXPECT_EQ(cut, 1);
}

// ---- worker and cache bounds ---------------------------------------------------------------------

TEST_F(Cel, MultiTaskQueuesJobsForTheWorker)
{
    m->setOption(5, 1);
    ASSERT_TRUE(e->multiTask);
    // Two cels; the second skips all its 4 pixels (SKIPX 4) and is not queued.
    ccb(0x1000, Abs | Draw | E::CCBPRE, 0x1100, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)});
    ccb(0x1100, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x20100, 0, 0, 0, {pre0(5, 1, 0x10 | 4u << 24), pre1(4, 1, false)});
    e->setDmaWord(1, 0x1000);
    e->writeReg(0, 0);
    EXPECT_EQ(e->jobs.length(), 1);
    EXPECT_EQ(e->jobs.at(0).source, 0x20000u);
    e->command(3);
    EXPECT_TRUE(fe.isThreadIdle(e->threadIndex));
    e->setState(E::Idle);
    m->setOption(5, 0);
    EXPECT_FALSE(e->multiTask);
}

TEST_F(Cel, TrimHonoursTheTexelBound)
{
    ccb(0x1000, Abs | Draw | E::CCBPRE, 0x1100, 0x20000, 0, 0, 0, {pre0(5, 1, 0x10), pre1(4, 1, false)});
    ccb(0x1100, Abs | Draw | E::CCBPRE | E::LAST, 0, 0x20100, 0, 0, 0, {pre0(5, 2, 0x10), pre1(8, 2, false)});
    run(0x1000);
    EXPECT_EQ(m->cachedRangeCount(), 2);
    EXPECT_EQ(e->cachedTexels, 4u + 16u);
    m->trimRanges();
    EXPECT_EQ(m->cachedRangeCount(), 2);
    // Past the bound the oldest ranges go until it holds.
    e->cachedTexels += E::MaxCachedTexels - 18;        // 2 texels too many
    m->trimRanges();
    EXPECT_EQ(m->cachedRangeCount(), 1);
    EXPECT_NE(textureAt(0x20100), nullptr);
    EXPECT_EQ(e->cachedTexels, E::MaxCachedTexels - 2);
}
