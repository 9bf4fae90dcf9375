// Video-memory surfaces of the 3DO machine, headless: the conversions and the
// size rule, discovery in the guest's item table, binding and uploads, guest
// writes, the FBO-newer mark and the write-backs.
#include <gtest/gtest.h>

#include <cstring>

#include "vram_surface_rig.h"

using namespace surfacerig;

namespace {

TEST(SurfaceFormats, ColourConversions)
{
    // Each row gives a pixel and what rgb555ToRgba and rgb555ToRgbaFull must make of it. Red lands
    // in the low byte, blue in the third, and bit 15 becomes alpha 0xFF. The plain form shifts a
    // 5-bit channel left by 3, so 31 becomes 0xF8. The full form also adds c / 4, so 31 becomes
    // 248 + 7 = 0xFF and 8 becomes 64 + 2 = 0x42.
    struct Row { uint16_t pixel; uint32_t rgba, full; };
    const Row rows[] = {
        {0x0000, 0x00000000, 0x00000000},
        {0x8000, 0xFF000000, 0xFF000000},
        {0x7C00, 0x000000F8, 0x000000FF},           // red 31
        {0x03E0, 0x0000F800, 0x0000FF00},           // green 31
        {0x001F, 0x00F80000, 0x00FF0000},           // blue 31
        {0x8421, 0xFF080808, 0xFF080808},           // 1, 1, 1: c * 8 + c / 4 = 8
        {0x2108 | 0x8000, 0xFF404040, 0xFF424242},  // 8, 8, 8
    };
    // Both expanded forms must convert back to the same pixel, so rgbaToRgb555 keeps only the top
    // 5 bits of each channel and drops the low 3 that the full form fills in.
    for (const Row &r : rows) {
        EXPECT_EQ(rgb555ToRgba(r.pixel), r.rgba) << std::hex << r.pixel;
        EXPECT_EQ(rgb555ToRgbaFull(r.pixel), r.full) << std::hex << r.pixel;
        EXPECT_EQ(rgbaToRgb555(r.rgba), r.pixel) << std::hex << r.pixel;
        EXPECT_EQ(rgbaToRgb555(r.full), r.pixel) << std::hex << r.pixel;
        // Bit 0 of the plain form is the low bit of red shifted left by 3, so it is always clear.
        EXPECT_EQ(rgb555ToRgba(r.pixel) & 1, 0u);
    }
    // Every pixel survives the round trip; alpha decides bit 15 by its bit 7.
    for (uint32_t p = 0; p < 0x10000; ++p)
        ASSERT_EQ(rgbaToRgb555(rgb555ToRgba(p)), p);
    // Alpha 0x80 alone is enough for bit 15, while alpha 0x7F with channels of 7, below one step
    // of 8, gives the zero pixel.
    EXPECT_EQ(rgbaToRgb555(0x80000000), 0x8000);
    EXPECT_EQ(rgbaToRgb555(0x7F070707), 0x0000);
}

// The expected sizes fit width × 4 bytes for each pair of lines, with a start on the second
// halfword counting as one extra line before rounding up. From an aligned start, 320 × 240 is 120
// pairs, 153600 bytes. From start + 2 it is (240 + 1 + 1) / 2 = 121 pairs, 1280 bytes more. 239
// lines round up to the same 120 pairs from either start, and 1 × 1 is one 4-byte word.
TEST(SurfaceFormats, SizeRule)
{
    struct Row { uint32_t start; int32_t width, height; uint32_t size; };
    const Row rows[] = {
        {0x200000, 320, 240, 153600},
        {0x200002, 320, 240, 153600 + 4 * 320},    // second halfword, even height: one more pair
        {0x200000, 320, 239, 320 * 239 * 2 + 2 * 320},
        {0x200002, 320, 239, 320 * 239 * 2 + 2 * 320},
        {0x200000, 1, 1, 4},
    };
    for (const Row &r : rows)
        EXPECT_EQ(vramSurfaceSize(r.start, r.width, r.height), r.size) << r.start << " " << r.height;
}

// ---- discovery ---------------------------------------------------------------------------------

TEST(SurfaceScan, CreatesReusesAndRecreates)
{
    // One 320 × 240 bitmap, item 5 with owner 0x1234, gives one memory watch over its bytes and
    // one surface whose mask has a byte per 4-byte word: 153600 / 4 = 38400.
    Rig r;
    r.bitmap(5, Fb, 320, 240, 0x1234);
    r.scan();
    ASSERT_EQ(r.count(), 1);
    const MemoryWatch w = r.m->surfaceWatches.at(0);
    vramSurface *s = r.surface();
    EXPECT_EQ(w.kind, 0x10002);
    EXPECT_EQ(w.address, Fb);
    EXPECT_EQ(w.size, 153600u);
    EXPECT_EQ(w.owner, 0x1234);
    EXPECT_NE(w.handle, nullptr);
    EXPECT_EQ(s->start, Fb);
    EXPECT_EQ(s->item, 5);
    EXPECT_EQ(s->size, 153600u);
    EXPECT_EQ(s->mask.length(), 38400);
    EXPECT_FALSE(s->created);
    EXPECT_TRUE(s->changed);
    EXPECT_EQ(s->generation, r.m->surfaceGeneration);
    EXPECT_TRUE(r.fe.fbos.empty());                     // the FBO waits for the first bind

    // A bound surface is kept and bound again by every scan.
    r.bind(s);
    ASSERT_TRUE(s->created);
    const size_t writes = r.fe.fboWrites.size();
    r.pixel(Fb, 320, 3, 3) = 0x1234;
    r.m->onDmaWrite(Fb + 4 * 320 + 12, 4);
    r.scan();
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(r.surface(), s);
    EXPECT_EQ(r.fe.fbos.size(), 1u);
    EXPECT_EQ(r.fe.fboWrites.size(), writes + 1);       // the dirty word went up
    // The rebind during the scan uploads that one word and clears dirty.
    EXPECT_FALSE(s->dirty);

    // A new width: the old surface goes, a new one comes, in the same scan.
    r.word(Rig::node(5) + 0x28) = 160;
    r.scan();
    ASSERT_EQ(r.count(), 1);
    EXPECT_EQ(r.surface()->width, 160);
    // The old surface's FBO is released and its watch removed, so only the new surface's watch is
    // live.
    EXPECT_FALSE(r.fe.fbos[0].live);
    EXPECT_EQ(r.m->liveRangeCount(), 1);

    // Gone from the table: gone after the scan.
    r.drop(5);
    r.scan();
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.m->liveRangeCount(), 0);
}

// The scan bumps surfaceGeneration only when KernelBase is nonzero and the kernel fields it reads
// lie inside RAM; neither case here counts.
TEST(SurfaceScan, NothingWithoutAKernelAndOnlyInHardwareMode)
{
    Rig r;
    r.bitmap(1, Fb, 320, 240);
    r.m->KernelBase = 0;
    r.scan();
    EXPECT_EQ(r.m->surfaceGeneration, 0);
    EXPECT_EQ(r.count(), 0);
    r.m->KernelBase = 0x2FFF00;                         // its fields would pass the end of RAM
    r.scan();
    EXPECT_EQ(r.m->surfaceGeneration, 0);

    r.m->KernelBase = int32_t(Kernel);
    // For option 0 values 0 and 1 alike, leaving value 2 writes a newer FBO back to memory and
    // releases it while the surface stays registered. The next scan still counts a generation but
    // reads no table, so the surface goes.
    for (int mode : {0, 1}) {
        r.m->setOption(0, 2);
        r.scan();
        ASSERT_EQ(r.count(), 1);
        vramSurface *s = r.surface();
        r.bind(s);
        r.newer(s);
        // Alpha 0xFF and red 0xF8 convert to 0x8000 | 0x7C00 = 0xFC00.
        r.fboPixel(s, 0, 0) = 0xFF0000F8;               // red on the GPU
        r.m->setOption(0, mode);                        // written back, FBO released, still registered
        EXPECT_EQ(r.pixel(Fb, 320, 0, 0), 0xFC00) << mode;
        ASSERT_EQ(r.count(), 1);
        EXPECT_FALSE(s->created);
        EXPECT_FALSE(r.fe.fbos.back().live);
        const int generation = r.m->surfaceGeneration;
        r.scan();                                       // counted, but the table is not read
        EXPECT_EQ(r.m->surfaceGeneration, generation + 1);
        EXPECT_EQ(r.count(), 0) << mode;
        // Clearing the pixel makes the second pass check its own write-back rather than the first
        // pass's.
        r.pixel(Fb, 320, 0, 0) = 0;
    }
}

// Each row lays a table the scan must reject: sizes out of range, memory past RAM, or node bytes
// at offsets 8 and 9 other than the 2 and 3 that valid bitmaps use.
TEST(SurfaceScan, MalformedNodesMakeNoSurfaces)
{
    struct Row
    {
        const char *what;
        void (*lay)(Rig &);
    };
    const Row rows[] = {
        {"width 0", [](Rig &r) { r.bitmap(1, Fb, 0, 240); }},
        {"negative height", [](Rig &r) { r.bitmap(1, Fb, 320, -2); }},
        {"width above 2048", [](Rig &r) { r.bitmap(1, Fb, 4096, 2); }},
        {"height above 2048", [](Rig &r) { r.bitmap(1, Fb, 2, 2049); }},
        {"past RAM", [](Rig &r) { r.bitmap(1, 0x2FF000, 320, 240); }},
        {"start past RAM", [](Rig &r) { r.bitmap(1, 0x03000000, 32, 32); }},
        {"node type 4", [](Rig &r) { r.bitmap(1, Fb, 32, 32); r.byte(Rig::node(1) + 9) = 4; }},
        {"subsystem 1", [](Rig &r) { r.bitmap(1, Fb, 32, 32); r.byte(Rig::node(1) + 8) = 1; }},
        {"node past RAM", [](Rig &r) { r.word(Block + 8) = 0x2FFFF0; }},
        {"node pointer 0x80000000", [](Rig &r) { r.word(Block + 8) = 0x80000000; }},
        {"block past RAM", [](Rig &r) { r.bitmap(1, Fb, 32, 32); r.word(Directory) = 0x400000; }},
        {"block at the end of RAM", [](Rig &r) { r.bitmap(1, Fb, 32, 32); r.word(Directory) = 0x2FFFF8; }},
        {"directory past RAM", [](Rig &r) { r.bitmap(1, Fb, 32, 32); r.word(Kernel + 0xAC) = 0xFFFFFFF0; }},
    };
    for (const Row &row : rows) {
        Rig r;
        row.lay(r);
        // A thousand scans show the rejection holds every time and leaves no watch behind.
        for (int i = 0; i < 1000; ++i)
            r.scan();
        EXPECT_EQ(r.count(), 0) << row.what;
        EXPECT_EQ(r.m->liveRangeCount(), 0) << row.what;
    }
}

// All 4096 nodes pass the checks and overlap in memory 4 bytes apart, yet the scan stops at 256
// surfaces and 256 watches.
TEST(SurfaceScan, AHostileTableMakesABoundedNumberOfSurfaces)
{
    // 32 blocks of 128 entries, every one a distinct bitmap.
    Rig r;
    for (uint32_t d = 0; d < 32; ++d) {
        // Each block holds 128 entries of 8 bytes, 0x400 bytes, so the blocks sit end to end from
        // 0x60000, and directory entry d points at block d.
        const uint32_t block = 0x60000 + 0x400 * d;
        r.word(Directory + 4 * d) = block;
        for (uint32_t e = 0; e < 128; ++e) {
            // Item n's node is 0x40 bytes at 0x80000 + 0x40 × n. It has the type bytes at 8 and 9,
            // the item number at 0x18, the start at 0x24, the width at 0x28 and the height at
            // 0x2C.
            const uint32_t n = d * 128 + e, node = 0x80000 + 0x40 * n;
            r.word(block + 8 * e) = node;
            r.byte(node + 8) = 2;
            r.byte(node + 9) = 3;
            r.word(node + 0x18) = n;
            r.word(node + 0x24) = 0x100000 + 4 * n;
            r.word(node + 0x28) = 64;
            r.word(node + 0x2C) = 64;
        }
    }
    // Repeated scans keep the same count, so reaching the cap neither adds surfaces nor churns
    // them.
    for (int k = 0; k < 3; ++k) {
        r.scan();
        EXPECT_EQ(r.count(), 256);
        EXPECT_EQ(r.m->liveRangeCount(), 256);
    }
}

TEST(SurfaceScan, SeveralBitmapsAndTheirOwnScans)
{
    Rig r;
    r.bitmap(1, Fb, 320, 240);
    r.bitmap(2, Fb + 153600, 320, 240);
    r.bitmap(3, Fb + 2 * 153600, 64, 64);
    // Directory entry 31 leads to a second block whose first entry holds node 100. Clearing entry
    // 100 of the first block leaves that block as the only path to the bitmap at 0x100000.
    r.word(Directory + 4 * 31) = Block + 0x400;         // a second block: entry 0 is item 128
    r.word(Block + 0x400) = Rig::node(100);
    r.bitmap(100, 0x100000, 16, 16);
    r.word(Block + 8 * 100) = 0;
    r.scan();
    EXPECT_EQ(r.count(), 4);
    // Later scans find the same four bitmaps and register no duplicate watches.
    for (int i = 0; i < 5; ++i)
        r.scan();
    EXPECT_EQ(r.count(), 4);
    EXPECT_EQ(r.m->liveRangeCount(), 4);
    // The middle one goes; the last of the list takes its place.
    r.drop(2);
    r.scan();
    ASSERT_EQ(r.count(), 3);
    // Item 2's surface is gone while the 0x100000 one, last in the list, is still found.
    EXPECT_EQ(r.surfaceAt(Fb + 153600), nullptr);
    EXPECT_NE(r.surfaceAt(0x100000), nullptr);
}

// ---- binding, guest writes, write-backs ------------------------------------------------------

struct Bound : ::testing::Test
{
    Rig r;
    vramSurface *s = nullptr;
    void SetUp() override
    {
        // Painting 0x0421 before the scan gives the first upload a known colour in every pixel.
        r.paint(Fb, 320, 240, 0x0421);
        r.bitmap(1, Fb, 320, 240);
        r.scan();
        s = r.surface();
        r.bind(s);
    }
    // hi goes to the even line and lo to the odd line of the line pair whose word sits at the
    // offset, as the write-back expectations show.
    void write(uint32_t offset, uint16_t hi, uint16_t lo)
    {
        r.m->write32(Fb + offset, uint32_t(hi) << 16 | lo);
    }
};

// The first bind creates the FBO and uploads all 320 × 240 pixels in one write with mask bit 1,
// leaving every mask byte 0xFF and video memory current.
TEST_F(Bound, FirstBindUploadsEverything)
{
    ASSERT_TRUE(s->created);
    EXPECT_TRUE(s->vramCurrent);
    EXPECT_FALSE(s->dirty);
    ASSERT_EQ(r.fe.fboWrites.size(), 1u);
    const auto &w = r.fe.fboWrites[0];
    EXPECT_EQ(w.fbo, s->fbo);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(w.height, 240);
    EXPECT_EQ(w.maskBit, 1);
    for (int i = 0; i < s->mask.length(); ++i)
        ASSERT_EQ(s->mask.at(i), 0xFF);
    EXPECT_EQ(r.fboPixel(s, 319, 239), rgb555ToRgba(0x0421));
}

// Without an FBO a guest store neither sets dirty nor marks mask byte 2, the word at Fb + 8. The
// first bind still uploads that word with the rest, so its high halfword 0x7FFF is pixel (2, 0).
TEST(SurfaceWrites, BeforeTheFboNothingIsMarked)
{
    Rig r;
    r.bitmap(1, Fb, 32, 8);
    r.scan();
    vramSurface *s = r.surface();
    r.m->write32(Fb + 8, 0x7FFF7FFF);
    EXPECT_FALSE(s->dirty);
    EXPECT_EQ(s->mask.at(2), 0);
    r.bind(s);
    ASSERT_EQ(r.fe.fboWrites.size(), 1u);
    EXPECT_EQ(r.fe.fboWrites[0].width, 32);
    EXPECT_EQ(r.fe.fboWrites[0].height, 8);
    EXPECT_EQ(r.fboPixel(s, 2, 0), rgb555ToRgba(0x7FFF));
}

TEST(SurfaceWrites, DirtyRectangleRules)
{
    // A word store of the ARM (count 4) or a DMA of a whole page (the run rule).
    struct Write { uint32_t address, count; };
    struct Row
    {
        const char *what;
        uint32_t start;
        int height;
        std::vector<Write> writes;
        int x, y, w, h;
        std::vector<int> marked;       // mask bytes set
    };
    const uint32_t W = 320;
    const Row rows[] = {
        {"one word", Fb, 240, {{Fb + 4 * W * 3 + 8, 4}}, 2, 6, 1, 2, {int(W * 3 + 2)}},
        {"grows left and up", Fb, 240, {{Fb + 4 * W * 3 + 8, 4}, {Fb + 4 * W + 4, 4}}, 1, 2, 2, 6,
         {int(W + 1), int(W * 3 + 2)}},
        {"grows right and down", Fb, 240, {{Fb + 4 * W * 3 + 8, 4}, {Fb + 4 * W * 5 + 40, 4}}, 2, 6, 9, 6,
         {int(W * 5 + 10)}},
        // Offsets of a surface on the second halfword are 2 mod 4; rows start one line up.
        {"second halfword start", Fb + 2, 240, {{Fb + 4 * W * 3 + 8, 4}}, 1, 5, 1, 2, {int(W * 3 + 1)}},
        {"second halfword start, top", Fb + 2, 240, {{Fb + 8, 4}}, 1, 0, 1, 2, {1}},
        {"a page", Fb, 240, {{Fb + 2048, 2048}}, 0, 2, int(W), 6, {512, 1023}},
        {"a page, second halfword start", Fb + 2, 240, {{Fb + 2048, 2048}}, 0, 1, int(W), 6, {511, 1022}},
        {"a page joins a word", Fb, 240, {{Fb + 4 * W * 3 + 8, 4}, {Fb + 2048, 2048}}, 0, 2, int(W), 6, {512}},
        {"a word joins a page", Fb, 240, {{Fb + 2048, 2048}, {Fb + 4 * W * 9 + 8, 4}}, 0, 2, int(W), 18,
         {int(W * 9 + 2)}},
        {"cut at the height", Fb, 7, {{Fb + 2048, 2048}}, 0, 2, int(W), 5, {512}},
    };
    for (const Row &row : rows) {
        Rig r;
        r.bitmap(1, row.start, int(W), row.height);
        r.scan();
        vramSurface *s = r.surface();
        r.bind(s);
        for (const Write &w : row.writes) {
            // A count of 4 stands for an ARM word store through write32, and any other count is
            // reported as a DMA.
            if (w.count == 4)
                r.m->write32(w.address, 0x12345678);
            else
                r.m->onDmaWrite(w.address, w.count);
        }
        ASSERT_TRUE(s->dirty) << row.what;
        EXPECT_EQ(s->dirtyX, row.x) << row.what;
        EXPECT_EQ(s->dirtyY, row.y) << row.what;
        EXPECT_EQ(s->dirtyWidth, row.w) << row.what;
        EXPECT_EQ(s->dirtyHeight, row.h) << row.what;
        for (int m : row.marked)
            EXPECT_EQ(s->mask.at(m), 0xFF) << row.what << " " << m;
    }
}

TEST_F(Bound, UploadLeavesFboOwnedPixelsAlone)
{
    r.newer(s);
    EXPECT_FALSE(s->vramCurrent);
    for (int x = 0; x < 4; ++x)
        r.fboPixel(s, x, 0) = r.fboPixel(s, x, 1) = 0xFF0000F8;        // drawn on the GPU
    // The guest writes column 1 of lines 0 and 1, a DMA columns 0-2; column 3
    // changes unreported and stays the FBO's.
    write(4, 0x001F, 0x03E0);
    r.m->onDmaWrite(Fb, 12);
    r.pixel(Fb, 320, 3, 0) = 0x7FFF;
    r.bind(s);
    EXPECT_EQ(r.fboPixel(s, 1, 0), rgb555ToRgba(0x001F));
    EXPECT_EQ(r.fboPixel(s, 1, 1), rgb555ToRgba(0x03E0));
    EXPECT_EQ(r.fboPixel(s, 0, 0), rgb555ToRgba(0x0421));
    EXPECT_EQ(r.fboPixel(s, 2, 1), rgb555ToRgba(0x0421));
    EXPECT_EQ(r.fboPixel(s, 3, 0), 0xFF0000F8u);
    EXPECT_EQ(r.fboPixel(s, 3, 1), 0xFF0000F8u);
    EXPECT_TRUE(s->changed);
}

// The FBO turns all green with alpha, 0xFF00F800, which comes back as 0x8000 | 0x03E0 = 0x83E0.
// The guest word in pair 5, column 3 was written after the mark, so the write-back on event
// 0x10103 leaves it as the guest stored it.
TEST_F(Bound, WriteBackKeepsTheGuestsNewerWords)
{
    r.newer(s);
    for (auto &p : r.fbo(s).pixels)
        p = 0xFF00F800;                                                 // green, bit 15
    write(4 * 320 * 5 + 12, 0x1111, 0x2222);                            // column 3 of lines 10 and 11
    r.raise(0x10103, s);
    EXPECT_TRUE(s->vramCurrent);
    EXPECT_EQ(r.pixel(Fb, 320, 0, 0), 0x83E0);
    EXPECT_EQ(r.pixel(Fb, 320, 319, 239), 0x83E0);
    EXPECT_EQ(r.pixel(Fb, 320, 3, 10), 0x1111);
    EXPECT_EQ(r.pixel(Fb, 320, 3, 11), 0x2222);
    EXPECT_EQ(r.pixel(Fb, 320, 4, 10), 0x83E0);
    // A second write-back event finds video memory current: no read.
    const int reads = r.fe.fboReads;
    r.raise(0x10103, s);
    EXPECT_EQ(r.fe.fboReads, reads);
    // Words past the bitmap are never touched.
    EXPECT_EQ(r.word(Fb + 153600), 0u);
}

TEST_F(Bound, ArmReadsSeeTheFboUnlessLowAccuracy)
{
    r.newer(s);
    r.fboPixel(s, 7, 2) = 0x000000F8;                                   // red, no bit 15
    r.fboPixel(s, 7, 3) = 0xFF000000;
    const uint32_t a = Fb + 4 * 320 + 28;
    EXPECT_EQ(r.m->read32(a), 0x04210421u);                             // "Low Accuracy" is on after construction
    EXPECT_EQ(r.m->read8(a), 0x04);
    r.m->setOption(2, 0);
    EXPECT_EQ(r.m->read32(a), 0x7C008000u);
    EXPECT_TRUE(s->vramCurrent);
    // Outside every surface nothing is read back.
    const int reads = r.fe.fboReads;
    // The surface is marked newer again, yet a read just past the bitmap's last byte asks the FBO
    // for nothing.
    r.newer(s);
    r.m->read32(Fb + 153600);
    EXPECT_EQ(r.fe.fboReads, reads);
}

// Blue 0xF8 without alpha becomes 0x001F when the scan that finds item 1 gone writes the newer FBO
// back before freeing it.
TEST_F(Bound, RemovalWritesANewerFboBackAndFreesIt)
{
    r.newer(s);
    r.fboPixel(s, 0, 0) = 0x00F80000;
    r.drop(1);
    r.scan();
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.pixel(Fb, 320, 0, 0), 0x001F);
    EXPECT_FALSE(r.fe.fbos[0].live);
}

// When the front end is set to fail FBO creation, the surface stays registered with created false.
// Stores are not marked, reads see memory with no FBO read even when the surface is marked newer,
// and the CEL engine gets no target surface.
TEST(SurfaceBind, AnFboTheHostCannotMakeLeavesTheSurfaceInMemory)
{
    Rig r;
    r.fe.fboFails = true;
    r.bitmap(1, Fb, 320, 240);
    r.scan();
    vramSurface *s = r.surface();
    r.bind(s);
    EXPECT_FALSE(s->created);
    EXPECT_TRUE(r.fe.fboWrites.empty());
    r.m->write32(Fb, 0x12345678);                       // no FBO: nothing to mark
    EXPECT_FALSE(s->dirty);
    r.newer(s);
    r.m->setOption(2, 0);
    EXPECT_EQ(r.m->read32(Fb), 0x12345678u);
    EXPECT_EQ(r.fe.fboReads, 0);
    // The CEL engine finds no target and draws in software.
    r.m->cel->writeReg(0x3C, Fb);
    r.m->cel->writeReg(0x00, 0);
    EXPECT_EQ(r.m->cel->targetSurface, nullptr);
    EXPECT_EQ(r.m->cel->renderList.toScreen, 1);
}

}  // namespace
