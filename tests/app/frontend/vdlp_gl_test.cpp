// The 3DO display list processor's hardware path drawn by the real view: a
// video-memory surface through the palette program "vdlp_3do" gives the
// software picture (within 1 per channel, the direct-colour band exactly),
// and without a surface both paths give the same pixels.
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vdlp_rig.h"
#include "view_fixture.h"

namespace {

// Display list entries are placed at fixed offsets above List; the pixels lie at Fb.
constexpr uint32_t List = 0x2F0000;
constexpr uint32_t Fb = 0x240000;

// Fixture: a 320x240 view, and a display list processor with one list over a frame buffer in the
// rig's memory.
class VdlpView : public ViewTest
{
protected:
    void SetUp() override
    {
        view->resize(320, 240);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->makeCurrent();
        view->ignoreOverscan = true;
        view->keepAspect = false;
        v = new vdlp3DO("VDLP", &root, mem.vram(), false, 0);   // owned by root
        ASSERT_GE(v->program, 0);

        // Lines 0-99 CLUT, 100-139 NoCLUT, 140 on CLUT with another table.
        const uint32_t e0 = List, e1 = List + 0x40, e2 = List + 0x100, e3 = List + 0x200;
        // The four entries form a ring, each naming the next as its last argument, with e3 leading
        // back to e0.
        mem.entry(e0, vdlprig::dmaWord(16, 0, 0, 0), 0, 0, e1);
        std::vector<uint32_t> words;
        for (uint32_t j = 0; j < 32; ++j)
            words.push_back(j << 24 | (j * 8) << 16 | (255 - j * 8) << 8 | ((j * 37) & 0xFF));
        words.push_back(0xE0304050);
        mem.entry(e1, vdlprig::dmaWord(100, int(words.size())), Fb, Fb, e2, words);
        mem.entry(e2, vdlprig::dmaWord(40, 1, 0, vdlp3DO::EnDMA), 0, 0, e3, {0xC2000000});
        mem.entry(e3, vdlprig::dmaWord(300, 2, 0, vdlp3DO::EnDMA), 0, 0, e0, {0xC0000000, 0xFFFFFFFF});
        v->setHeadVDL(e0);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                uint16_t p = uint16_t(((x / 10) & 31) << 10 | ((y / 8) & 31) << 5 | ((x + y) / 20 & 31));
                if (x % 50 < 25)
                    p |= 0x8000;
                if (x < 6)
                    p &= 0x8000;   // the background (or black with NoCLUT and bit 15)
                mem.pixel(Fb, 320, x, y) = p;
            }
    }
    // The guest frame buffer as a surface's FBO: channels * 8, alpha from bit 15.
    int surfaceFbo()
    {
        // Each 5-bit channel becomes 8 bits by a shift of 3 (31 gives 248), red in the low byte.
        // Alpha is 0xFF only when bit 15 is set; for example, 0x801F gives 0xFFF80000.
        const int f = view->xCreateFBO(320, 240);
        std::vector<uint32_t> px(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint16_t p = mem.pixel(Fb, 320, x, y);
                px[size_t(y) * 320 + size_t(x)] = uint32_t((p >> 10) & 31) << 3 | uint32_t((p >> 5) & 31) << 11 |
                                                  uint32_t(p & 31) << 19 | ((p & 0x8000) ? 0xFF000000u : 0u);
            }
        view->xWriteFBO(f, 0, 0, 320, 240, px.data(), 0, false);
        return f;
    }
    // The back buffer, top row first, as 0x00RRGGBB.
    std::vector<uint32_t> screen()
    {
        // Same readback as the surface test: rows flipped to top-down and bytes rearranged to
        // 0x00RRGGBB.
        view->makeCurrent();
        const int W = view->width(), H = view->height();
        std::vector<uint32_t> raw(size_t(W) * H), out(raw.size());
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t c = raw[size_t(H - 1 - y) * W + size_t(x)];
                out[size_t(y) * W + size_t(x)] = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
            }
        return out;
    }
    // The software picture as 0x00RRGGBB.
    std::vector<uint32_t> software()
    {
        const AImage img = v->grabImage();
        std::vector<uint32_t> out(img.constPixels(), img.constPixels() + img.pixelCount());
        for (uint32_t &c : out)
            c &= 0xFFFFFF;
        return out;
    }
    // Largest difference among the three 8-bit channels, ignoring the top byte.
    static int channelDistance(uint32_t a, uint32_t b)
    {
        int d = 0;
        for (int s = 0; s < 24; s += 8)
            d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
        return d;
    }

    // root owns v, which it deletes; mem holds the list and frame buffer that v reads.
    vdlprig::SurfaceRoot root;
    vdlprig::Memory mem;
    vdlp3DO *v = nullptr;
};

TEST_F(VdlpView, SurfaceThroughThePaletteProgramMatchesTheSoftwarePicture)
{
    vdlprig::runField(*v, 262);
    const std::vector<uint32_t> soft = software();

    vramSurface s;
    s.start = Fb;
    s.width = 320;
    s.height = 240;
    s.size = 320 * 240 * 2;
    s.fbo = surfaceFbo();
    s.created = true;
    ASSERT_GE(s.fbo, 0);
    root.addSurface(&s);
    view->suppressSwap = true;
    v->setRenderMode(2);
    view->suppressSwap = false;
    // Three batches, one for each entry that reaches the screen, per the trailing comment.
    ASSERT_EQ(v->renderList.batches.length(), 3);   // one textured quad per entry
    const std::vector<uint32_t> gpu = screen();
    ASSERT_EQ(gpu.size(), soft.size());
    int worst = 0, bandWrong = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const size_t i = size_t(y) * 320 + size_t(x);
            worst = std::max(worst, channelDistance(gpu[i], soft[i]));
            const bool direct = y >= 100 && y < 140 && (mem.pixel(Fb, 320, x, y) & 0x8000);
            if (direct && gpu[i] != soft[i])
                ++bandWrong;
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(bandWrong, 0);
}

// Without a registered surface, render mode 2 must still emit batches, and the screen must equal
// the software picture word for word.
TEST_F(VdlpView, WithoutASurfaceBothPathsGiveTheSamePixels)
{
    vdlprig::runField(*v, 262);
    const std::vector<uint32_t> soft = software();
    view->suppressSwap = true;
    v->setRenderMode(2);
    view->suppressSwap = false;
    ASSERT_FALSE(v->renderList.batches.isEmpty());
    EXPECT_TRUE(screen() == soft);
}

}  // namespace
