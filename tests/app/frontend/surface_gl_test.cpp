// Video-memory surfaces of the 3DO drawn by the real view: SPORT fills and
// copies repeated in the surfaces' FBOs give, after the write-back, exactly
// the video memory the device wrote; cels drawn by the pixel-processor
// programs give the software rasteriser's pixels (pre-processed cels
// exactly, the full program within 1 per 5-bit channel with bit 15 exact).
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cel_draw_rig.h"
#include "golden.h"
#include "view_fixture.h"
#include "vram_surface_rig.h"

namespace {

using namespace surfacerig;
using E = gfxCELEngine;

// Fixture for the surface tests: a 320x240 view that is exposed and current, and a new platform3DO
// with its kernel for each test. The helpers address halfwords the way the device lays them out,
// bind a bitmap item as a surface, and copy RAM words out for comparison.
class SurfaceView : public ViewTest
{
protected:
    // Overscan and aspect correction are turned off because the tests compare the back buffer
    // pixel by pixel with the 320x240 software picture.
    void SetUp() override
    {
        view->resize(320, 240);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->makeCurrent();
        view->ignoreOverscan = true;
        view->keepAspect = false;
        m.reset(new platform3DO());
        installKernel(*m);
    }
    // Runs before the fixture's destructor, so the machine and its surfaces go before the view
    // that holds their FBOs.
    void TearDown() override { m.reset(); }

    // RAM is held as 32-bit words. XOR with 2 swaps the two halfwords of a word before indexing in
    // halfwords, so on a little-endian host the halfword at the lower address is the upper 16 bits
    // of its word. For example, address 0x100 gives index 0x81, the second uint16 of word 0x40.
    uint16_t &half(uint32_t a) { return reinterpret_cast<uint16_t *>(m->ramWords.get())[(a ^ 2) >> 1]; }
    uint16_t &pixel(uint32_t start, int x, int y, int width = 320)
    {
        return half(start + 4 * uint32_t(width) * uint32_t(y / 2) + 2 * uint32_t(y % 2) + 4 * uint32_t(x));
    }
    // Lists the bitmap, rescans, finds the watch whose address equals start, and raises event
    // 0x10100 with the surface pointer as its argument. Returns nullptr when the scan made no
    // watch at start.
    vramSurface *bound(int item, uint32_t start)
    {
        addBitmap(*m, item, start, 320, 240);
        m->scanSurfaces();
        for (const MemoryWatch &w : m->surfaceWatches)
            if (w.address == start) {
                vramSurface *s = static_cast<vramSurface *>(w.user);
                m->raiseEvent(nullptr, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
                return s;
            }
        return nullptr;
    }
    // Both bounds are divided by 4, so start and bytes must be multiples of 4 for the copy to
    // cover exactly the range.
    std::vector<uint32_t> words(uint32_t start, uint32_t bytes)
    {
        return std::vector<uint32_t>(m->ramWords.get() + start / 4, m->ramWords.get() + (start + bytes) / 4);
    }

    // Replaced whole by the boot test's lambda for each boot; every pointer taken from the old
    // machine dies with it.
    std::unique_ptr<platform3DO> m;
};

// RAM is filled with a pattern and both surfaces are bound. SPORT fills and copies then run, and
// the RAM they produce is kept as the expected result. RAM is then overwritten and the surfaces
// are written back, and the result must match the kept words.
TEST_F(SurfaceView, SportTransfersMatchTheDevice)
{
    // Two surfaces of the same width with a pattern of unequal halfwords.
    const uint32_t A = Fb, B = Fb + 0x40000;
    // The loop also covers the gap between the surfaces. A's picture ends at A+153600 (320*240*2
    // bytes), while B starts 0x40000 = 262144 bytes on.
    uint32_t seed = 7;
    for (uint32_t a = A; a < B + 153600; a += 4) {
        seed = seed * 1103515245u + 12345u;
        m->ramWords[a >> 2] = seed ^ (seed << 13);
    }
    vramSurface *sa = bound(1, A);
    vramSurface *sb = bound(2, B);
    ASSERT_TRUE(sa && sa->created);
    ASSERT_TRUE(sb && sb->created);

    devSPORT &sport = m->sport;
    // Pages are register offsets divided by 4. A fill first sets the colour at 0x2000, then writes
    // the mask to the page's slot above 0x4000.
    auto fill = [&](uint32_t page, uint32_t colour, uint32_t mask) {
        sport.write(0x2000, colour);
        sport.write(0x4000 + 4 * page, mask);
    };
    // A copy latches the source page's offset first; the write to the destination page then
    // carries the mask.
    auto copy = [&](uint32_t from, uint32_t to, uint32_t mask) {
        sport.latchSource(4 * from);
        sport.write(4 * to, mask);
    };
    fill(3, 0x12AB12AB, 0xFFFFFFFF);
    fill(4, 0xFC1FFC1F, 0xFFFFFFFF);
    fill(7, 0x03E003E0, 0x7C1F7C1F);
    fill(9, 0x80008000, 0x00FF00FF);
    // Line pairs of 320 pixels repeat their column alignment every 5 pages.
    copy(10, 128 + 15, 0xFFFFFFFF);         // between the surfaces
    // Per the trailing comments, pages from 128 up lie in B and those below in A. Each copy then
    // exercises a different direction or mask.
    copy(12, 128 + 17, 0x03E003E0);
    copy(20, 128 + 20, 0x80FF80FF);
    copy(30, 35, 0xFFFFFFFF);               // inside one surface
    copy(40, 128 + 40, 0xFFFFFFFF);
    copy(128 + 40, 45, 0x7FFF7FFF);
    // The transfers must leave both surfaces neither vramCurrent nor dirty, with all mask entries
    // zero, before the write-back is judged.
    EXPECT_FALSE(sa->vramCurrent);
    EXPECT_FALSE(sb->vramCurrent);
    EXPECT_FALSE(sa->dirty);
    EXPECT_FALSE(sb->dirty);

    // The RAM the device itself wrote, taken before the overwrite below; this is what the
    // write-back must reproduce.
    const std::vector<uint32_t> da = words(A, 153600), db = words(B, 153600);
    for (uint32_t a = A; a < B + 153600; a += 4)
        m->ramWords[a >> 2] = 0xDEADBEEF;   // only the FBOs can bring the pictures back
    for (vramSurface *s : {sa, sb})
        for (int i = 0; i < s->mask.length(); ++i)
            ASSERT_EQ(s->mask.at(i), 0);
    m->writeBackSurfaces(false);
    const std::vector<uint32_t> ga = words(A, 153600), gb = words(B, 153600);
    // Mismatches are counted over both surfaces together, and only the first few are reported one
    // by one to keep the log short.
    int wrong = 0;
    for (size_t i = 0; i < da.size(); ++i) {
        wrong += da[i] != ga[i];
        wrong += db[i] != gb[i];
        if (da[i] != ga[i] && wrong < 5)
            ADD_FAILURE() << std::hex << "A word 0x" << i * 4 << ": 0x" << da[i] << " != 0x" << ga[i];
        if (db[i] != gb[i] && wrong < 5)
            ADD_FAILURE() << std::hex << "B word 0x" << i * 4 << ": 0x" << db[i] << " != 0x" << gb[i];
    }
    EXPECT_EQ(wrong, 0);
}

#ifdef BOOT_PROGRAMS_DIR

// The back buffer, top row first, as 0x00RRGGBB.
std::vector<uint32_t> backBuffer(QFrontend &view)
{
    // Reads GL_BACK because the frames are run with suppressSwap set. A pack alignment of 4 never
    // pads rows of 4-byte RGBA pixels.
    view.makeCurrent();
    const int W = view.width(), H = view.height();
    std::vector<uint32_t> raw(size_t(W) * H), out(raw.size());
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // GL rows run bottom-up, so output row y is read from row H-1-y.
            const uint32_t c = raw[size_t(H - 1 - y) * W + size_t(x)];
            // The bytes R,G,B,A read as a little-endian word give A<<24|B<<16|G<<8|R, which is
            // rearranged to 0x00RRGGBB. For example, opaque red 0xFF0000FF becomes 0x00FF0000.
            out[size_t(y) * W + size_t(x)] = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
        }
    return out;
}

// The program is booted three times: with its control blocks skipped in software, whole in
// software, and whole on the GPU. Pixels that differ between the first two mark where cels lie,
// and only the GPU picture outside them is held to the software picture.
TEST_F(SurfaceView, BootProgramDrawsAlikeInSoftwareAndHardware)
{
    // The CEL boot program (frame buffer, display list, three cels, started
    // over and over) in the BIOS slot, its frame buffer named by the item
    // table as a bitmap; three frames with "Render" software, then hardware.
    std::ifstream f(std::string(BOOT_PROGRAMS_DIR) + "/boot_cel.bin", std::ios::binary);
    // Skips rather than fails when the build did not produce the program.
    if (!f)
        GTEST_SKIP() << "boot_cel.bin was not assembled";
    const std::vector<uint8_t> bios{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bios.empty());
    // Each boot gets a fresh machine. The image fills at most 1 MiB of ROM, and every word is then
    // byte-swapped so the file's byte order becomes the host's words. Afterwards the program's
    // word at 0x0F0C must read 0x600D600D.
    auto boot = [&](int render, const std::vector<uint8_t> &image) {
        m.reset(new platform3DO());
        installKernel(*m);
        addBitmap(*m, 1, Fb, 320, 240);
        // Option 0 is given 0 for the software runs and 2 for the hardware run.
        m->setOption(0, render);
        std::memcpy(m->romWords.get(), image.data(), std::min<size_t>(image.size(), 0x100000));
        for (uint32_t i = 0; i < 0x100000 / 4; ++i)
            m->romWords[i] = __builtin_bswap32(m->romWords[i]);
        view->suppressSwap = true;
        for (int i = 0; i < 3; ++i)
            m->runFrame();
        view->suppressSwap = false;
        ASSERT_EQ(m->ramWords[0x0F0C >> 2], 0x600D600Du);
    };
    auto softwarePicture = [&]() {
        const AImage img = m->vdlp->grabImage();
        std::vector<uint32_t> out(img.constPixels(), img.constPixels() + img.pixelCount());
        for (uint32_t &c : out)
            c &= 0xFFFFFF;
        return out;
    };
    // The same program with every control block skipped (flags with LAST or
    // without): the bare frame buffer.
    std::vector<uint8_t> skipped = bios;
    // Scans 4-byte boundaries. Byte 0 is compared under mask 0xBF, so both 0x3F and 0x7F match,
    // and 0x80 is then ORed into it.
    for (size_t i = 0; i + 4 <= skipped.size(); i += 4)
        if ((skipped[i] & 0xBF) == 0x3F && skipped[i + 1] == 0x66 && skipped[i + 2] == 0 && skipped[i + 3] == 0)
            skipped[i] |= 0x80;
    boot(0, skipped);
    const std::vector<uint32_t> bare = softwarePicture();

    boot(0, bios);
    const std::vector<uint32_t> soft = softwarePicture();
    // A software run registers no surface watch; the hardware run below must register exactly one,
    // created.
    EXPECT_EQ(m->surfaceWatches.length(), 0);

    boot(2, bios);
    ASSERT_EQ(m->surfaceWatches.length(), 1);
    EXPECT_TRUE(static_cast<vramSurface *>(m->surfaceWatches.at(0).user)->created);
    const std::vector<uint32_t> gpu = backBuffer(*view);
    ASSERT_EQ(gpu.size(), soft.size());
    ASSERT_EQ(bare.size(), soft.size());

    // Outside the cels (grown by two pixels) the pictures agree within the
    // palette program's 1 per channel. Inside, the GPU filters the scaled
    // texture smoothly where the software takes the nearest texel.
    std::vector<uint8_t> cel(soft.size(), 0);
    // Any pixel where the cels changed the software picture marks its 5x5 neighbourhood, clipped
    // to the frame, as cel.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (soft[size_t(y) * 320 + size_t(x)] != bare[size_t(y) * 320 + size_t(x)])
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (x + dx >= 0 && x + dx < 320 && y + dy >= 0 && y + dy < 240)
                            cel[size_t(y + dy) * 320 + size_t(x + dx)] = 1;
    int worst = 0, inside = 0;
    for (size_t i = 0; i < gpu.size(); ++i) {
        if (cel[i]) {
            ++inside;
            continue;
        }
        // The largest 8-bit difference over the three colour channels.
        int d = 0;
        for (int sh = 0; sh < 24; sh += 8)
            d = std::max(d, std::abs(int((gpu[i] >> sh) & 0xFF) - int((soft[i] >> sh) & 0xFF)));
        worst = std::max(worst, d);
    }
    EXPECT_LE(worst, 1);
    // The cel area must be substantial yet well below the 76800-pixel frame, so that both the cels
    // and the compared background really exist.
    EXPECT_GT(inside, 5000);
    EXPECT_LT(inside, 20000);
    EXPECT_TRUE(golden::matches(golden::imageFromArgb(soft.data(), 320, 240, 320), "cel_boot", 0x68d5e04e739feb74ull));
    EXPECT_TRUE(golden::matches(golden::imageFromArgb(gpu.data(), 320, 240, 320), "surface_boot_hardware", 0x7ea49a0852dab6e7ull));
}

#endif  // BOOT_PROGRAMS_DIR

// ---- cels --------------------------------------------------------------------------------------

class CelView : public SurfaceView
{
protected:
    // Gives each pixel distinct channels: red x/10, green y/8, blue (x+y)&31, and bit 15
    // alternating every 40 columns. For example, x=45, y=16 gives 0x8000|0x1000|0x40|0x1D =
    // 0x905D.
    void gradient()
    {
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                pixel(Fb, x, y) = uint16_t((x / 10) << 10 | (y / 8) << 5 | ((x + y) & 31) | ((x / 40) & 1) << 15);
    }
    // Reads the frame row by row through pixel(), undoing the paired-line layout.
    std::vector<uint16_t> frame()
    {
        std::vector<uint16_t> out;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                out.push_back(pixel(Fb, x, y));
        return out;
    }
    // The cels drawn in software into memory, then on the GPU into the
    // surface and written back; both frames.
    void draw(const std::vector<celState> &cels, std::vector<uint16_t> &soft, std::vector<uint16_t> &gpu)
    {
        // The software pass draws straight into RAM through drawCel.
        E *e = m->cel;
        gradient();
        for (const celState &c : cels)
            e->drawCel(c);
        soft = frame();

        // The gradient is redrawn before bound(), so the GPU pass starts from the same RAM the
        // software pass did.
        gradient();
        vramSurface *s = bound(1, Fb);
        ASSERT_TRUE(s && s->created);
        // The render list is aimed at the surface's FBO, with a scissor covering the whole 320x240
        // frame and the FBO's scale. Corners are cleared so no earlier cel's state carries over.
        e->targetSurface = s;
        e->renderList.batches.clear();
        e->renderList.toScreen = 0;
        e->renderList.target = s->fbo;
        e->renderList.scissorX = 0;
        e->renderList.scissorY = 0;
        e->renderList.scissorW = 320;
        e->renderList.scissorH = 240;
        e->fboScale = view->xGetFBOScale(s->fbo);
        e->corners.clear();
        for (const celState &c : cels) {
            // drawCelGL is given only the surface and offsets, so each cel is stored in the
            // engine's cel first.
            e->cel = c;
            e->drawCelGL(s, 0, 0);
        }
        // Event 0x10102 is raised with the surface before the batch is rendered. The batches are
        // then cleared and the target dropped, so later drawing does not reach this surface.
        m->raiseEvent(nullptr, 0x10102, int64_t(reinterpret_cast<intptr_t>(s)));
        view->xRenderBatch(&e->renderList, 0);
        e->renderList.batches.clear();
        e->targetSurface = nullptr;
        m->writeBackSurfaces(false);
        gpu = frame();
    }
    // Largest difference among the three 5-bit channels; bit 15 is ignored. For example, 0x7C00
    // against 0x7800 gives 1 (red 31 against 30).
    static int channelDistance(uint16_t a, uint16_t b)
    {
        int d = 0;
        for (int s = 0; s < 15; s += 5)
            d = std::max(d, std::abs(int((a >> s) & 31) - int((b >> s) & 31)));
        return d;
    }
    std::unique_ptr<celTexture> galleryTexture(bool preProcessed)
    {
        std::unique_ptr<celTexture> tex = celrig::numberedTexture(16, 16);
        for (size_t i = 0; i < tex->pixels.size(); ++i) {
            const uint32_t u = uint32_t(i % 16), v = uint32_t(i / 16);
            // Red is 2u and green 2v, with bit 15 from (u/4)&1 and three 3-bit fields from bit 16
            // up. For example, u=5, v=3 gives red 10, green 6, blue 23, bit 15 set, and fields 5,
            // 3 and 0.
            tex->pixels[i] = (u * 2) << 10 | (v * 2) << 5 | (31 - u - v > 0 ? 31 - u - v : 0) | (u % 8) << 16 |
                             (v % 8) << 19 | ((u + v) % 8) << 22 | ((u / 4) & 1) << 15;
        }
        tex->key.format = preProcessed ? 0x16 : 5;
        tex->preProcessed = preProcessed;
        return tex;
    }
};

// Eight 16x16 cels alternate between the full texture and one with bit 15 cleared everywhere; the
// last four are turned. Every pixel of the written-back frame must equal the software one.
TEST_F(CelView, PreProcessedCelsAreExact)
{
    std::unique_ptr<celTexture> tex = galleryTexture(true);
    std::unique_ptr<celTexture> plain = galleryTexture(true);
    for (uint32_t &p : plain->pixels)
        p &= 0x7FFF;                                    // one bit 15 for the whole cel: no multiplier texture
    plain->pixels[5] |= 0x80000000u;                    // and a transparent texel
    std::vector<celState> cels;
    for (int k = 0; k < 8; ++k) {
        // Cels sit 36 pixels apart in x and cycle through three rows 50 apart. For example, k=7
        // lands at (272, 80), still inside the frame.
        celState c = celrig::uprightCel(16, 16, 20 + k * 36, 30 + (k % 3) * 50);
        c.texture = (k & 1) ? plain.get() : tex.get();
        if (k >= 4)
            celrig::setSteps(c, 0, celrig::One, -celrig::One, 0);      // turned by 90 degrees
        cels.push_back(c);
    }
    std::vector<uint16_t> soft, gpu;
    draw(cels, soft, gpu);
    int wrong = 0;
    for (size_t i = 0; i < soft.size(); ++i)
        if (soft[i] != gpu[i] && ++wrong < 5)
            ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << "): " << std::hex << soft[i] << " != " << gpu[i];
    EXPECT_EQ(wrong, 0);
}

// Sixteen cels each use one pixel mode in both halves of pixelModes. Apart from bit 15, which must
// match exactly, the written-back frame must stay within 1 per 5-bit channel of the software frame
// everywhere.
TEST_F(CelView, FullProgramWithinOnePerChannel)
{
    const uint32_t modes[] = {
        0x0500, 0x1D00, 0x0100, 0x0700,             // x1, x8>>1, x1>>1, x2>>3
        0x2100, 0x4000, 0x6200, 0x0540,             // cel multipliers, colour-driven x2, + constant
        0x0580, 0x0581, 0x05C1, 0x8500,             // + frame buffer, average, + cel halved, fb alone
        0x8581, 0x0582, 0x059A, 0x0588,             // fb average, USEAV subtract, USEAV shifted, no clamp
    };
    std::unique_ptr<celTexture> tex = galleryTexture(false);
    std::vector<celState> cels;
    int k = 0;
    for (uint32_t mode : modes) {
        // A 4x4 grid 72 pixels apart across and 56 down. For example, k=15 lands at (236, 188).
        celState c = celrig::uprightCel(16, 16, 20 + (k % 4) * 72, 20 + (k / 4) * 56);
        c.texture = tex.get();
        c.pixelModes = mode | mode << 16;
        // Bits 1-5 of the mode equal 0x02, 0x1A or 0x08 only in the last three modes (0x0582,
        // 0x059A, 0x0588), so only those get USEAV.
        if ((mode & 0x3E) == 0x02 || (mode & 0x3E) == 0x1A || (mode & 0x3E) == 0x08)
            c.flags |= E::USEAV;
        cels.push_back(c);
        ++k;
    }
    std::vector<uint16_t> soft, gpu;
    draw(cels, soft, gpu);
    int far = 0, bit15 = 0;
    for (size_t i = 0; i < soft.size(); ++i) {
        const bool off = channelDistance(soft[i], gpu[i]) > 1;
        far += off;
        // After the XOR only bit 15 can survive the shift, so this adds 1 exactly when bit 15
        // differs.
        bit15 += (soft[i] ^ gpu[i]) >> 15;
        if ((off || ((soft[i] ^ gpu[i]) >> 15)) && far + bit15 < 6)
            ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << "): " << std::hex << soft[i] << " != " << gpu[i];
    }
    EXPECT_EQ(far, 0);
    EXPECT_EQ(bit15, 0);
}

// Four poses of a 24x24 texture are compared only where the software picture changed the
// background, eroded twice. Within that area the GPU may differ by at most 2 per channel.
TEST_F(CelView, TurnedAndScaledCelsWithinTwoInside)
{
    // A smooth texture (neighbours differ by at most 1 per channel), drawn
    // scaled, rotated and sheared; compared more than one pixel inside the
    // software outline.
    std::unique_ptr<celTexture> tex = celrig::numberedTexture(24, 24);
    for (size_t i = 0; i < tex->pixels.size(); ++i) {
        const uint32_t u = uint32_t(i % 24), v = uint32_t(i / 24);
        tex->pixels[i] = (4 + u) << 10 | (4 + v) << 5 | (20 - (u + v) / 2);
    }
    tex->key.format = 0x16;
    struct Pose { int x, y; int32_t hx, hy, vx, vy; };
    // Steps are in 16.16, so 0x18000 is 1.5. 0xDDB3/65536 ≈ 0.866 and 0x8000/65536 = 0.5 are the
    // cosine and sine of 30 degrees.
    const Pose poses[] = {
        {20, 20, 0x18000, 0, 0, 0x18000},                 // scaled 1.5
        {150, 20, 0xDDB3, 0x8000, -0x8000, 0xDDB3},      // rotated 30 degrees
        {60, 130, 0x14000, 0x4000, -0x2000, 0x12000},    // sheared
        {230, 120, 0, 0x10000, -0x10000, 0},             // turned 90 degrees
    };
    std::vector<celState> cels;
    for (const Pose &p : poses) {
        celState c = celrig::uprightCel(24, 24, p.x, p.y);
        c.texture = tex.get();
        celrig::setSteps(c, p.hx, p.hy, p.vx, p.vy);
        cels.push_back(c);
    }
    // The gradient alone, to tell which pixels the cels changed; draw() redraws the same gradient
    // itself.
    gradient();
    const std::vector<uint16_t> background = frame();
    std::vector<uint16_t> soft, gpu;
    draw(cels, soft, gpu);
    std::vector<uint8_t> inside(soft.size());
    for (size_t i = 0; i < soft.size(); ++i)
        inside[i] = soft[i] != background[i];
    // Each pass keeps a pixel only if its whole 3x3 neighbourhood is set. Two passes therefore
    // leave pixels at least two from the edge of the changed area, and the frame's border rows and
    // columns are never kept.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint8_t> next(inside.size(), 0);
        for (int y = 1; y < 239; ++y)
            for (int x = 1; x < 319; ++x) {
                bool all = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        all = all && inside[size_t(y + dy) * 320 + size_t(x + dx)];
                next[size_t(y) * 320 + size_t(x)] = all;
            }
        inside.swap(next);
    }
    int compared = 0, far = 0;
    for (size_t i = 0; i < soft.size(); ++i) {
        if (!inside[i])
            continue;
        ++compared;
        if (channelDistance(soft[i], gpu[i]) > 2 && ++far < 5)
            ADD_FAILURE() << "pixel (" << i % 320 << ", " << i / 320 << "): " << std::hex << soft[i] << " != " << gpu[i];
    }
    // At least 2000 pixels must be compared, so a near-empty outline cannot pass.
    EXPECT_GT(compared, 2000);
    EXPECT_EQ(far, 0);
}

}  // namespace
