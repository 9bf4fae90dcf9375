// Cel drawing states for the rasteriser and draw-cost tests: a machine
// without a BIOS whose RAM holds a 320 x 240 frame buffer, and per-cel states
// filled the way the engine's walk fills them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fake_frontend.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"

namespace celrig {

using E = gfxCELEngine;

constexpr uint32_t FbBase = 0x200000;
constexpr uint32_t FbMod = 320 * 4;          // bytes per line pair
constexpr int32_t One = 0x10000;              // 1.0 in 16.16

// Steps in 16.16 (the pixel step and delta are stored 12.20 as the engine does).
inline void setSteps(celState &c, int32_t hx, int32_t hy, int32_t vx, int32_t vy, int32_t dx = 0, int32_t dy = 0)
{
    c.pixStepX = int32_t(uint32_t(hx) << 4);
    c.pixStepY = int32_t(uint32_t(hy) << 4);
    c.stepDeltaX = int32_t(uint32_t(dx) << 4);
    c.stepDeltaY = int32_t(uint32_t(dy) << 4);
    c.pixStepX16 = c.pixStepX >> 4;
    c.pixStepY16 = c.pixStepY >> 4;
    c.stepDeltaX16 = c.stepDeltaX >> 4;
    c.stepDeltaY16 = c.stepDeltaY >> 4;
    c.rowStepX = vx;
    c.rowStepY = vy;
    const double f20 = 1.0 / 1048576.0, f16 = 1.0 / 65536.0;
    c.dPixStepX = c.pixStepX * f20;
    c.dPixStepY = c.pixStepY * f20;
    c.dStepDeltaX = c.stepDeltaX * f20;
    c.dStepDeltaY = c.stepDeltaY * f20;
    c.dRowStepX = vx * f16;
    c.dRowStepY = vy * f16;
}

inline void setPos(celState &c, int32_t x, int32_t y)
{
    c.posX = x;
    c.posY = y;
    c.dPosX = x / 65536.0;
    c.dPosY = y / 65536.0;
}

// An upright cel of width x rows at whole pixel (x, y), drawn in both
// orientations, pixel modes passing the cel pixel through, window 320 x 240.
inline celState uprightCel(int width, int rows, int x, int y)
{
    celState c;
    c.width = width;
    c.rows = rows;
    c.pre1 = uint32_t(width - 1);
    c.flags = E::ACW | E::ACCW | E::NOBLK | E::BGND;
    c.pixelModes = 0x0500 | 0x0500u << 16;      // x2 >> 1
    c.control = 2u << 28;                        // keep the colour's bit 0
    c.lsbMode = 1;
    c.writeBase = c.readBase = FbBase;
    c.wmod = c.rmod = FbMod;
    c.clipX = 319;
    c.clipY = 239;
    setSteps(c, One, 0, 0, One);
    setPos(c, x * One, y * One);
    return c;
}

// A machine without a BIOS and its engine.
struct Machine
{
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m{new platform3DO()};
    E *e = m->cel;

    uint16_t &half(uint32_t a) { return reinterpret_cast<uint16_t *>(m->ramWords.get())[(a ^ 2) >> 1]; }
    uint16_t &pixel(int x, int y, uint32_t base = FbBase, uint32_t mod = FbMod)
    {
        return half(base + mod * uint32_t(y / 2) + uint32_t(y % 2) * 2 + 4 * uint32_t(x));
    }
    void fill(uint16_t v, int w = 320, int h = 240)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixel(x, y) = v;
    }
    // Pixels written (differing from the fill value) as a list of (x, y).
    std::vector<std::pair<int, int>> written(uint16_t background, int w = 320, int h = 240)
    {
        std::vector<std::pair<int, int>> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pixel(x, y) != background)
                    out.emplace_back(x, y);
        return out;
    }
};

// A texture of width x rows whose texel (u, v) is 0x0001 + u + 32 v (never
// transparent, distinct per texel in a 32-column cel).
inline std::unique_ptr<celTexture> numberedTexture(int width, int rows)
{
    std::unique_ptr<celTexture> t(new celTexture);
    t->width = width;
    t->height = rows;
    t->pixels.resize(size_t(width) * size_t(rows));
    for (int v = 0; v < rows; ++v)
        for (int u = 0; u < width; ++u)
            t->pixels[size_t(v) * size_t(width) + size_t(u)] = uint32_t(0x0001 + u + 32 * v) & 0x7FFF;
    return t;
}

} // namespace celrig
