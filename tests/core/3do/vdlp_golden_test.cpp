// VDLP golden pictures: whole fields of lists and frame buffers laid out by
// the test, converted by the software path.
#include <gtest/gtest.h>

#include <vector>

#include "golden.h"
#include "vdlp_rig.h"

using namespace vdlprig;

namespace {

// The list sits near the top of video memory and the frame buffer below it, apart from each other.
constexpr uint32_t List = 0x2F0000;
constexpr uint32_t Fb = 0x240000;

// Holds one VDLP over the rig's memory and renders whole fields through the software path.
struct Picture
{
    explicit Picture(bool pal = false) { v = new vdlp3DO("VDLP", &root, mem.vram(), pal, 0); }
    void field() { runField(*v, v->pal ? 312 : 262); }
    QImage image()
    {
        const AImage img = v->grabImage();
        // The row stride passed is the width, as the grabbed image is tightly packed.
        return golden::imageFromArgb(img.constPixels(), img.width(), img.height(), img.width());
    }
    // Blank lines to the first visible one, then one entry over frame buffer Fb.
    void oneEntry(int modulo, const std::vector<uint32_t> &words)
    {
        // The first entry carries no DMA flags and covers only the blank lines. The second runs
        // 300 lines over Fb and points back to List, so every field starts the same.
        const uint32_t e2 = List + 0x40;
        mem.entry(List, dmaWord(v->firstVisibleLine(), 0, modulo, 0), 0, 0, e2);
        mem.entry(e2, dmaWord(300, int(words.size()), modulo), Fb, Fb, List, words);
        v->setHeadVDL(List);
    }

    FakeFrontend fe;
    SurfaceRoot root;
    Memory mem;
    vdlp3DO *v;
};

uint16_t rgb15(int r, int g, int b) { return uint16_t((r & 31) << 10 | (g & 31) << 5 | (b & 31)); }

}  // namespace

TEST(VdlpGolden, NtscClutGradientEvery16LinesWithNoClutBand)
{
    Picture p;
    // Fifteen entries of 16 lines; each rewrites the whole CLUT (red rises
    // along the index, blue falls, green steps with the entry). Lines 112-127
    // show direct colour for pixels with bit 15.
    uint32_t at = List;
    // A 16-line first entry without DMA, then entries at consecutive addresses.
    at = p.mem.entry(at, dmaWord(16, 0, 0, 0), 0, 0, at + 16);
    for (int k = 0; k < 15; ++k) {
        std::vector<uint32_t> words;
        for (uint32_t j = 0; j < 32; ++j)
            words.push_back(j << 24 | (j * 8) << 16 | uint32_t(k * 17) << 8 | (255 - j * 8));
        // Entry 7 uses control word 0xC2000000 in place of 0xC0000000, which gives the band
        // without the CLUT.
        words.push_back(k == 7 ? 0xC2000000 : 0xC0000000);
        words.push_back(0xE0203040);
        // Only entry 0 sets CurrOver, so the later entries continue from the frame-buffer address
        // the earlier ones reached.
        const uint32_t flags = vdlp3DO::EnDMA | (k == 0 ? uint32_t(vdlp3DO::CurrOver) : 0u);
        // Each entry is 16 bytes of header plus its words, so `next` is the address right after
        // it. The last entry loops to List.
        const uint32_t next = at + 16 + 4 * uint32_t(words.size());
        at = p.mem.entry(at, dmaWord(k == 14 ? 300 : 16, int(words.size()), 0, flags), Fb, 0,
                         k == 14 ? List : next, words);
    }
    p.v->setHeadVDL(List);
    // Columns 140-179 set bit 15 so they differ between the CLUT and NoCLUT lines; columns 0-7
    // stay 0.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint16_t px = rgb15(x / 10, y / 8, (x + y) / 20);
            if (x >= 140 && x < 180)
                px = uint16_t(0x8000 | rgb15(31 - y / 8, x - 140, y / 8));
            if (x < 8)
                px = 0;   // the background
            p.mem.pixel(Fb, 320, x, y) = px;
        }
    p.field();
    EXPECT_TRUE(golden::matches(p.image(), "vdlp_ntsc_gradient", 0x95bf34d4da607e7aull));
}

TEST(VdlpGolden, Pal320WideEntry)
{
    Picture p(true);
    p.oneEntry(0, {0xE0305070, 0xFFFFFFFF});
    // A checkerboard of 16 x 16 cells over all 288 PAL lines.
    for (int y = 0; y < 288; ++y)
        for (int x = 0; x < 320; ++x)
            p.mem.pixel(Fb, 320, x, y) = ((x / 16 + y / 16) & 1) ? rgb15(x / 10, 31 - x / 10, y / 9) : 0;
    p.field();
    EXPECT_TRUE(golden::matches(p.image(), "vdlp_pal_320", 0xc48ae6142625f2f5ull));
}

TEST(VdlpGolden, InterpolatedDiagonals)
{
    Picture p;
    p.oneEntry(0, {0xE0000010, 0xFFFFFFFF});
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            uint16_t px = rgb15(2, 2, 6);
            if ((x + y) % 24 < 2)
                px = rgb15(31, 31, 8);
            if ((x - y + 480) % 40 == 0)
                px = rgb15(8, 31, 31);
            p.mem.pixel(Fb, 320, x, y) = px;
        }
    // Switching to the interpolated mode before the field makes the picture come from the 2 x 2
    // rule.
    p.v->setVideoMode(true);
    p.field();
    EXPECT_TRUE(golden::matches(p.image(), "vdlp_interpolated_diagonals", 0xb028f4d576f35a8bull));
}

TEST(VdlpGolden, Ntsc1024WideEntry)
{
    Picture p;
    // Modulo 4 makes the frame buffer 1024 pixels wide; only columns 352-671 are shown, and
    // everything else is red so any leak shows.
    p.oneEntry(4, {0xFFFFFFFF});
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 1024; ++x) {
            uint16_t px = rgb15(x / 32, y / 8, 12);
            if (x == 352 || x == 671)
                px = rgb15(31, 31, 31);
            if (x < 352 || x > 671)
                px = rgb15(31, 0, 0);   // never shown
            p.mem.pixel(Fb, 1024, x, y) = px;
        }
    p.field();
    EXPECT_TRUE(golden::matches(p.image(), "vdlp_ntsc_1024", 0xb106d26e038c947aull));
    // Frame-buffer pixels 352 and 671 are the picture's edges.
    const AImage img = p.v->grabImage();
    // Columns 0 and 319 of the 320-wide picture are frame-buffer columns 352 and 671, white;
    // column 1 is not.
    for (int y : {0, 120, 239}) {
        EXPECT_EQ(img.constPixels()[y * 320], 0xFFFFFFFFu);
        EXPECT_EQ(img.constPixels()[y * 320 + 319], 0xFFFFFFFFu);
        EXPECT_NE(img.constPixels()[y * 320 + 1], 0xFFFFFFFFu);
    }
}
