// The CEL engine end to end: a program of our own in the BIOS slot lays out
// a frame buffer, a display list, control blocks and cel data, starts the
// engine and polls its state word; the picture the host gets is a golden.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fake_frontend.h"
#include "golden.h"
#include "platform_3do.h"

#ifdef BOOT_PROGRAMS_DIR

namespace {

FakeFrontend::Bytes bootProgram(const char *name)
{
    std::ifstream f(std::string(BOOT_PROGRAMS_DIR) + "/" + name + ".bin", std::ios::binary);
    return FakeFrontend::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The screen as the host holds it: every line upload of screen 0 replayed
// over a black picture of the last mode (3 bytes a pixel, red first).
QImage hostPicture(const FakeFrontend &fe)
{
    const auto mode = fe.currentMode.find(0);
    if (mode == fe.currentMode.end() || FakeFrontend::bytesPerPixel(mode->second.format) != 3)
        return QImage();
    const int w = mode->second.width, h = mode->second.height;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3, 0);
    for (const FakeFrontend::LinesCall &c : fe.lineUpdates)
        if (c.screen == 0 && c.first >= 0 && c.first + c.count <= h &&
            c.rows.size() == size_t(c.count) * size_t(w) * 3)
            std::copy(c.rows.begin(), c.rows.end(), rgb.begin() + int64_t(c.first) * w * 3);
    std::vector<uint32_t> argb;
    for (size_t i = 0; i < rgb.size(); i += 3)
        argb.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    return golden::imageFromArgb(argb.data(), w, h, w);
}

}  // namespace

TEST(CelBoot, ProgramDrawsAListAndWaitsForTheBudget)
{
    FakeFrontend fe;
    const FakeFrontend::Bytes bios = bootProgram("boot_cel");
    ASSERT_FALSE(bios.empty());
    fe.setMedium(1, bios);
    std::unique_ptr<platform3DO> m(new platform3DO());
    const auto word = [&](uint32_t a) { return m->ramWords[a >> 2]; };
    for (int i = 0; i < 3; ++i)
        m->runFrame();
    ASSERT_EQ(word(0x0F0C), 0x600D600Du);
    const uint32_t runs = word(0x0F00);
    // The ARM stood still until the engine's budget was paid: every first
    // poll after a start already read Idle.
    EXPECT_EQ(word(0x0F04), 0u);
    EXPECT_EQ(word(0x0F08), 1u);
    EXPECT_TRUE(golden::matches(hostPicture(fe), "cel_boot", 0x68d5e04e739feb74ull));

    // The same list's budget bounds the runs that fit in three frames.
    gfxCELEngine *e = m->cel;
    e->setState(gfxCELEngine::Idle);
    e->setDmaWord(1, 0x1000);
    const uint32_t budget = e->writeReg(0, 0);
    e->setState(gfxCELEngine::Idle);
    EXPECT_GT(budget, 5000u);
    EXPECT_GE(runs, 2u);
    EXPECT_LE(uint64_t(runs) * budget, 3u * 0x40000u);
}

#endif  // BOOT_PROGRAMS_DIR
