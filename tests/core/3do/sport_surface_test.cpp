// SPORT page fills and copies on video-memory surfaces, headless: the
// rectangles of a page part, the render lists of plain and masked transfers,
// the fall-back to marking, write-backs before copies, and the I/O-request
// hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vram_surface_rig.h"

using namespace surfacerig;

namespace {

// A rectangle as origin plus extent; equality compares all four fields, so EXPECT_EQ can compare
// whole vectors of them.
struct Rect
{
    int x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// Lets gtest print a mismatched rectangle as its four numbers.
std::ostream &operator<<(std::ostream &os, const Rect &r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

// Reads the drawn area from the first corner points of a batch: point 0 is taken as the top-left
// and point 2 as the opposite corner, so points (0, 2) and (192, 4) give (0, 2, 192, 2). The batch
// needs at least three points.
Rect rectOf(const feRenderBatch &b)
{
    const feRenderPoint *p = b.points.constData();
    return {int(p[0].x), int(p[0].y), int(p[2].x - p[0].x), int(p[2].y - p[0].y)};
}

// Drives the SPORT device of a surface rig through the same register offsets the SPORT device
// tests use.
struct SportRig
{
    Rig r;
    // The colour goes to 0x2000 first because the write at 0x4000 + 4 * page starts the flash fill
    // with whatever colour is latched at that moment.
    void fill(uint32_t page, uint32_t colour, uint32_t mask = 0xFFFFFFFF)
    {
        r.m->sport.write(0x2000, colour);
        r.m->sport.write(0x4000 + 4 * page, mask);
    }
    // The read at 4 * from latches the source page; the later write of the mask at 4 * to starts
    // the copy into page `to`.
    void copy(uint32_t from, uint32_t to, uint32_t mask = 0xFFFFFFFF)
    {
        r.m->sport.latchSource(4 * from);
        r.m->sport.write(4 * to, mask);
    }
    // Lays out bitmap item `item`, scans for surfaces and binds the one found at `start`; callers
    // check its `created` flag before relying on it.
    vramSurface *bound(int item, uint32_t start, int width, int height)
    {
        r.bitmap(item, start, width, height);
        r.scan();
        vramSurface *s = r.surfaceAt(start);
        r.bind(s);
        return s;
    }
    // The rectangles of the lists drawn since `from`, one per list.
    std::vector<Rect> rects(size_t from = 0) const
    {
        std::vector<Rect> out;
        // Starting at `from` skips lists drawn earlier, for example by the bind. Only the first
        // batch of each list is read.
        for (size_t i = from; i < r.fe.renderLists.size(); ++i)
            out.push_back(rectOf(r.fe.renderLists[i].batches[0]));
        return out;
    }
};

struct SportSurface : ::testing::Test, SportRig
{
};

// With 320 pixels per line, one pair of lines takes 320 * 4 = 1280 bytes and a page takes 2048. So
// page 0 covers pair 0 (rows 0-1) and 768 bytes, that is 192 columns, of pair 1. Page 1 continues
// at column 192: 128 columns, then pair 2 whole, then 64 columns of pair 3.
TEST_F(SportSurface, PagePartsBecomeAtMostThreeRectangles)
{
    struct Row
    {
        const char *what;
        uint32_t start;
        int width, height;
        uint32_t page;
        std::vector<Rect> rects;
    };
    // Worked rows: surface at Fb + 1024 keeps only the 1024 bytes (256 columns) of page 0 it
    // covers. Height 7 cuts page 2 after pair 3. A 1024-wide pair is 4096 bytes, so a page is half
    // a pair (512 columns). At width 256 a pair is 1024 bytes, so page 1 holds exactly pairs 2 and
    // 3.
    const Row rows[] = {
        {"first page", Fb, 320, 240, 0, {{0, 0, 320, 2}, {0, 2, 192, 2}}},
        {"second page", Fb, 320, 240, 1, {{192, 2, 128, 2}, {0, 4, 320, 2}, {0, 6, 64, 2}}},
        {"page before the surface", Fb + 1024, 320, 240, 0, {{0, 0, 256, 2}}},
        {"page past the surface's end", Fb, 320, 7, 2, {{64, 6, 256, 2}}},
        {"one pair of a wide surface", Fb, 1024, 4, 0, {{0, 0, 512, 2}}},
        {"inside one pair", Fb, 1024, 4, 1, {{512, 0, 512, 2}}},
        {"page of whole pairs", Fb, 256, 16, 1, {{0, 4, 256, 2}, {0, 6, 256, 2}}},
    };
    for (const Row &row : rows) {
        SportRig t;
        vramSurface *s = t.bound(1, row.start, row.width, row.height);
        ASSERT_TRUE(s->created) << row.what;
        const size_t lists = t.r.fe.renderLists.size();
        // Cleared here, so the check below sees the flag set by the fill and not by the bind.
        s->changed = false;
        t.fill(row.page, 0x7C007C00);
        EXPECT_EQ(t.rects(lists), row.rects) << row.what;
        EXPECT_TRUE(s->changed) << row.what;
        // A fill drawn into the FBO leaves the surface neither marked dirty nor flagged current in
        // video memory.
        EXPECT_FALSE(s->vramCurrent) << row.what;
        EXPECT_FALSE(s->dirty) << row.what;
    }
}

// Each transfer adds two render lists; only the first, which targets the covered surface's FBO, is
// examined.
TEST_F(SportSurface, PlainFillAndCopyLists)
{
    vramSurface *a = bound(1, Fb, 320, 240);
    vramSurface *b = bound(2, Fb + 0x40000, 320, 240);
    const size_t before = r.fe.renderLists.size();
    // Both 16-bit halves are 0x801F, so one colour describes the whole fill.
    fill(0, 0x801F801F);
    ASSERT_EQ(r.fe.renderLists.size(), before + 2);
    const feRenderList &f = r.fe.renderLists[before];
    EXPECT_EQ(f.toScreen, 0);
    EXPECT_EQ(f.target, a->fbo);
    EXPECT_EQ(f.scissorX, -1);
    ASSERT_EQ(f.batches.length(), 1);
    // The batch colour is the converted 16-bit half, untextured and without a program.
    EXPECT_EQ(f.batches[0].color, rgb555ToRgba(0x801F));
    EXPECT_EQ(f.batches[0].program, -1);
    EXPECT_TRUE(f.batches[0].textureKinds.isEmpty());
    ASSERT_EQ(f.batches[0].commands.length(), 1);
    EXPECT_EQ(f.batches[0].commands[0].b, 0);

    // Same width, same column alignment: the copy is drawn from the source's FBO.
    const size_t lists = r.fe.renderLists.size();
    // Page numbers count from Fb, so 0x40000 / 2048 = page 128 is the first page of b.
    copy(0, 0x40000 / 2048);
    ASSERT_EQ(r.fe.renderLists.size(), lists + 2);
    const feRenderList &c = r.fe.renderLists[lists];
    EXPECT_EQ(c.target, b->fbo);
    ASSERT_EQ(c.batches.length(), 1);
    const feRenderBatch &k = c.batches[0];
    EXPECT_EQ(k.mode, 0x8u);
    ASSERT_EQ(k.textureKinds.length(), 1);
    EXPECT_EQ(k.textureKinds[0], feRenderBatch::FboTexture);
    EXPECT_EQ(k.textureIds[0], a->fbo);
    // Eight points: four target corners, then four texture corners; (0, 0) to (320, 2) is the
    // source's first pair of lines.
    ASSERT_EQ(k.points.length(), 8);
    EXPECT_EQ(k.points[4].x, 0);            // texture corners in source pixels
    EXPECT_EQ(k.points[4].y, 0);
    EXPECT_EQ(k.points[6].x, 320);
    EXPECT_EQ(k.points[6].y, 2);
    EXPECT_FALSE(b->vramCurrent);
    EXPECT_FALSE(b->dirty);
}

// A mask that is not all ones turns each transfer into several batches with logic modes, checked
// below against the device's masked-write arithmetic.
TEST_F(SportSurface, MaskedFillAndCopyUseLogicOperations)
{
    vramSurface *a = bound(1, Fb, 320, 240);
    bound(2, Fb + 0x40000, 320, 240);
    const size_t before = r.fe.renderLists.size();
    fill(0, 0x7C007C00, 0x83E083E0);
    // M is the mask half converted with full channels; F is the fill colour half.
    const uint32_t M = rgb555ToRgbaFull(0x83E0), F = rgb555ToRgba(0x7C00);
    ASSERT_EQ(r.fe.renderLists.size(), before + 2);
    const feRenderList &f = r.fe.renderLists[before];
    // First batch with mode 0x100 and colour M, then mode 0x200 with F AND NOT M. Old 0x7FFF, for
    // example, gives 0x03E0 | 0x7C00 = 0x7FE0 both ways.
    ASSERT_EQ(f.batches.length(), 2);
    EXPECT_EQ(f.batches[0].color, M);
    EXPECT_EQ(f.batches[0].mode, 0x100u);
    EXPECT_EQ(f.batches[1].color, F & ~M);
    EXPECT_EQ(f.batches[1].mode, 0x200u);
    // (old AND M) OR (F AND NOT M) per channel is the device's masked write.
    for (uint32_t old : {0x0000u, 0x7FFFu, 0x8421u, 0x2A55u}) {
        const uint32_t gpu = (rgb555ToRgba(old) & M) | (F & ~M);
        EXPECT_EQ(rgbaToRgb555(gpu), (old & 0x83E0) | (0x7C00 & ~0x83E0u)) << old;
    }

    const size_t lists = r.fe.renderLists.size();
    // Mask 0x001F001F: a textured pass from a's FBO, an untextured pass with the mask colour, then
    // a second textured pass.
    copy(0, 0x40000 / 2048, 0x001F001F);
    const feRenderList &c = r.fe.renderLists[lists];
    ASSERT_EQ(c.batches.length(), 3);
    EXPECT_EQ(c.batches[0].mode, 0x300u);
    EXPECT_EQ(c.batches[0].textureIds[0], a->fbo);
    EXPECT_TRUE(c.batches[1].textureKinds.isEmpty());
    EXPECT_EQ(c.batches[1].color, rgb555ToRgbaFull(0x001F));
    EXPECT_EQ(c.batches[1].mode, 0x100u);
    EXPECT_EQ(c.batches[2].mode, 0x300u);
}

// Each row uses a fresh rig. The destination is page 1 of a 320-wide surface, bytes 2048-4095,
// that is rows 2-7 at full width. With one mask entry per 32-bit word, the page is entries
// 512-1023.
TEST_F(SportSurface, TransfersTheGpuCannotRepeatMarkThePage)
{
    struct Row
    {
        const char *what;
        bool flash;
        uint32_t value, mask;
        uint32_t sourceStart;
        int sourceWidth;
    };
    // Differing 16-bit halves of colour or mask, another source width, a source shifted by 64
    // bytes (16 columns), or a source with no surface: none of these gives a render list.
    const Row rows[] = {
        {"fill colour halves differ", true, 0x7C00001F, 0xFFFFFFFF, 0, 0},
        {"fill mask halves differ", true, 0x7C007C00, 0xFFFF0000, 0, 0},
        {"copy mask halves differ", false, 0, 0x0000FFFF, Fb + 0x40000, 320},
        {"copy from another width", false, 0, 0xFFFFFFFF, Fb + 0x40000, 256},
        {"copy with another column alignment", false, 0, 0xFFFFFFFF, Fb + 0x40000 + 64, 320},
        {"copy from memory without a surface", false, 0, 0xFFFFFFFF, 0, 0},
    };
    for (const Row &row : rows) {
        SportRig t;
        vramSurface *d = t.bound(1, Fb, 320, 240);
        if (row.sourceStart)
            t.bound(2, row.sourceStart, row.sourceWidth, 64);
        // The destination is made newer than video memory before the transfer, as in the
        // write-back checks of the next test.
        t.r.newer(d);
        const size_t lists = t.r.fe.renderLists.size();
        if (row.flash)
            t.fill(1, row.value, row.mask);
        else
            t.copy(0x40000 / 2048 + 1, 1, row.mask);
        // Marking draws nothing: the list count stays the same.
        EXPECT_EQ(t.r.fe.renderLists.size(), lists) << row.what;
        ASSERT_TRUE(d->dirty) << row.what;
        EXPECT_EQ(d->dirtyX, 0) << row.what;
        EXPECT_EQ(d->dirtyY, 2) << row.what;
        EXPECT_EQ(d->dirtyWidth, 320) << row.what;
        EXPECT_EQ(d->dirtyHeight, 6) << row.what;
        // Entries 511 and 1024 lie just outside page 1 and stay clear.
        EXPECT_EQ(d->mask.at(511), 0) << row.what;
        EXPECT_EQ(d->mask.at(512), 0xFF) << row.what;
        EXPECT_EQ(d->mask.at(1023), 0xFF) << row.what;
        EXPECT_EQ(d->mask.at(1024), 0) << row.what;
        // The device's pixels reach the FBO at the next bind.
        t.r.bind(d);
        // Row 4 lies in pair 2, wholly inside page 1, so its pixel is the one the device wrote.
        const uint16_t device = t.r.pixel(Fb, 320, 0, 4);
        EXPECT_EQ(t.r.fboPixel(d, 0, 4), rgb555ToRgba(device)) << row.what;
    }
}

// Copies read video memory, so a source whose FBO is newer is written back before the device
// copies from it.
TEST_F(SportSurface, CopiesReadCurrentVideoMemory)
{
    // From a surface with a newer FBO into plain memory: written back first.
    vramSurface *s = bound(1, Fb, 320, 240);
    r.newer(s);
    for (auto &p : r.fbo(s).pixels)
        p = rgb555ToRgba(0x1234);
    // Page 0 to page 256, plain memory: after the write-back the first word holds 0x1234 in both
    // halves, the two rows of column 0.
    copy(0, 0x80000 / 2048);
    EXPECT_TRUE(s->vramCurrent);
    EXPECT_EQ(r.word(Fb + 0x80000), 0x12341234u);

    // Into a surface whose bitmap moved since the scan: marked, source written back.
    vramSurface *d = bound(2, Fb + 0x40000, 320, 240);
    r.newer(s);
    // Moves item 2's bitmap to another address after the scan, so the bound surface no longer
    // matches its item.
    r.word(Rig::node(2) + 0x24) = Fb + 0x60000;
    const size_t lists = r.fe.renderLists.size();
    copy(0, 0x40000 / 2048);
    EXPECT_EQ(r.fe.renderLists.size(), lists);
    EXPECT_TRUE(d->dirty);
    EXPECT_TRUE(s->vramCurrent);

    // A surface without an FBO is left to the device.
    r.bitmap(3, Fb + 0xC0000, 320, 8);
    r.scan();
    vramSurface *u = r.surfaceAt(Fb + 0xC0000);
    ASSERT_NE(u, nullptr);
    // Page 384 is the first page of u, which has no FBO. The device writes memory itself and u is
    // not marked.
    fill(0xC0000 / 2048, 0x11111111);
    EXPECT_FALSE(u->dirty);
    EXPECT_EQ(r.word(Fb + 0xC0000), 0x11111111u);
}

// b lies inside the first page of a, so one fill must reach both FBOs. Lists drawn to the screen
// are left out of the targets.
TEST_F(SportSurface, EveryCoveringSurfaceIsHandled)
{
    vramSurface *a = bound(1, Fb, 320, 240);
    vramSurface *b = bound(2, Fb + 1024, 64, 8);        // inside the same first page
    fill(0, 0x03E003E0);
    std::vector<int> targets;
    // Collects the target of every list drawn off screen.
    for (const feRenderList &l : r.fe.renderLists)
        if (!l.toScreen)
            targets.push_back(l.target);
    EXPECT_NE(std::find(targets.begin(), targets.end(), a->fbo), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), b->fbo), targets.end());
}

// ---- the I/O-request hook ---------------------------------------------------------------------

TEST(SurfaceIoHook, ClearsTheFieldOnlyForKnownDiscs)
{
    struct Row
    {
        const char *what;
        bool disc;
        uint32_t field;
        uint32_t block;
        uint32_t device;
        bool cleared;
    };
    // Req is the node of item 9; Dev, Drv and Info are free addresses in guest RAM for the device
    // node, its driver and the block.
    const uint32_t Req = Rig::node(9), Dev = 0x14000, Drv = 0x15000, Info = 0x16000;
    const Row rows[] = {
        {"known disc, 0xFFFD4008", true, 0xFFFD4008, Info, Dev, true},
        {"known disc, 0xFFFD400A", true, 0xFFFD400A, Info, Dev, true},
        {"known disc, another value", true, 0xFFFD4009, Info, Dev, false},
        {"another disc", false, 0xFFFD4008, Info, Dev, false},
        {"block 0", true, 0xFFFD4008, 0, Dev, false},
        {"block past RAM", true, 0xFFFD4008, 0x2FFFE8, Dev, false},
        {"no device node", true, 0xFFFD4008, Info, 0, false},
        {"device past RAM", true, 0xFFFD4008, Info, 0x2FFFA0, false},
    };
    for (const Row &row : rows) {
        Rig r;
        r.m->discFlag = row.disc;
        // Item 9's table entry points at the request. The request holds its item at +0x18 and the
        // device at +0x2C; the device points at its driver at +0x24.
        r.word(Block + 8 * 9) = Req;
        r.word(Req + 0x18) = 9;
        r.word(Req + 0x2C) = row.device;
        r.word(Dev + 0x24) = Drv;
        const uint32_t a = row.block;
        // Guest RAM ends at 0x300000, so the block's words are laid out and read back only where
        // they fit. Rows with block 0 skip both.
        if (a && a + 16 < 0x300000) {
            r.word(a + 8) = 0x11;
            r.word(a + 12) = row.field;
            r.word(a + 16) = 0x22;
        }
        // The hook gets the item number and the block address.
        r.m->onIORequest(9, a);
        if (a && a + 16 < 0x300000) {
            // Only the word at +12 may change, and only in the rows marked cleared; the
            // neighbouring words at +8 and +16 keep their values.
            EXPECT_EQ(r.word(a + 12), row.cleared ? 0u : row.field) << row.what;
            EXPECT_EQ(r.word(a + 8), 0x11u) << row.what;
            EXPECT_EQ(r.word(a + 16), 0x22u) << row.what;
        }
    }
    // An item that is not in the table.
    Rig r;
    // With no request set up for item 55, the hook leaves the block as it was.
    r.m->discFlag = true;
    r.word(Info + 12) = 0xFFFD4008;
    r.m->onIORequest(55, Info);
    EXPECT_EQ(r.word(Info + 12), 0xFFFD4008u);
}

}  // namespace
