// One CEL engine run over guest RAM filled from arbitrary bytes: the list
// starts where the first four bytes point, the next 64 bytes are register
// words, and the rest is copied into RAM from address 0 on (and again at the
// top of video memory). Full and dry runs in every render mode. A crash, a
// sanitizer report or a hang is a bug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx_cel_engine.h"
#include "platform_3do.h"

inline void celFuzzOne(platform3DO &m, const uint8_t *data, size_t size)
{
    auto word = [&](size_t i) -> uint32_t {
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k)
            v = v << 8 | (i + k < size ? data[i + k] : 0);
        return v;
    };
    m.reset();
    uint8_t *ram = reinterpret_cast<uint8_t *>(m.ramWords.get());
    const size_t body = size > 68 ? size - 68 : 0;
    const size_t n = body < 0x100000 ? body : 0x100000;
    std::memset(ram, 0, 0x300000);
    for (size_t i = 0; i < n; ++i) {
        ram[i ^ 3] = data[68 + i];
        ram[(0x300000 - n + i) ^ 3] = data[68 + i];
    }
    gfxCELEngine *e = m.cel;
    for (int mode = 0; mode < 3; ++mode) {
        m.setOption(0, mode);
        for (int dry = 0; dry < 2; ++dry) {
            m.setOption(8, dry);
            for (uint32_t r = 0; r < 16; ++r)
                e->writeReg(0x10 + 4 * r, word(4 + 4 * r));
            e->setDmaWord(1, word(0));
            e->writeReg(0x00, 0);
            e->setState(gfxCELEngine::Idle);
        }
    }
    m.setOption(8, 0);
}
