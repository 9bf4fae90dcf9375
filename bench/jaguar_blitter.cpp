// Blitter speed on a flat RAM phrase bus: a 16-bit phrase fill of 320 x 240,
// a pixel-mode copy with clip of 320 x 240, a Gouraud span fill and a
// Z-buffered fill. Reports bytes written per second and ns per inner step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx_blitter.h"

namespace {

// A 16 MB memory behind the blitter's bus. Phrase accesses clear the low three address bits and
// byte-swap, so on a little-endian host the phrase's most significant byte is the lowest address.
struct PhraseBus
{
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 24);
    uint64_t read64(uint32_t a)
    {
        uint64_t v;
        std::memcpy(&v, &mem[a & 0xFFFFF8], 8);
        return __builtin_bswap64(v);
    }
    void write64(uint32_t a, uint64_t v)
    {
        v = __builtin_bswap64(v);
        std::memcpy(&mem[a & 0xFFFFF8], &v, 8);
    }
    // Byte accesses use the same memory, masked to 24 bits, so byte and phrase views agree.
    uint8_t read8(uint32_t a) { return mem[a & 0xFFFFFF]; }
    void write8(uint32_t a, uint8_t v) { mem[a & 0xFFFFFF] = v; }
};

// Packs five fields at bits 0, 3, 6, 9 and 16. For example, flags(0,4,0,kW320,0) is (4<<3)|(33<<9)
// = 0x4220.
uint32_t flags(uint32_t pitch, uint32_t ps, uint32_t zo, uint32_t wcode, uint32_t xa)
{
    return pitch | (ps << 3) | (zo << 6) | (wcode << 9) | (xa << 16);
}
constexpr uint32_t kW320 = (8u << 2) | 1;   // (4 + 1) << 8 / 4 = 320
// y goes in the high half and x in the low 16 bits as two's complement, so xy(-320,1) is
// 0x0001FEC0.
uint32_t xy(int x, int y) { return (uint32_t(uint16_t(y)) << 16) | uint16_t(x); }

// The bus is declared before the blitter, so it is built first and destroyed last, and outlives
// the bound callbacks.
struct Rig
{
    PhraseBus bus;
    std::unique_ptr<gfxBlitter> b = std::make_unique<gfxBlitter>("Blitter", nullptr, 1);
    Rig()
    {
        b->bus.read64.bind<&PhraseBus::read64>(&bus);
        b->bus.write64.bind<&PhraseBus::write64>(&bus);
        b->bus.read8.bind<&PhraseBus::read8>(&bus);
        b->bus.write8.bind<&PhraseBus::write8>(&bus);
    }
    // Writes the command as four bytes to registers 0x38 to 0x3B, most significant byte first,
    // then runs the blit. The return value is the step count summed by callers.
    int32_t go(uint32_t cmd)
    {
        for (int i = 0; i < 4; ++i)
            b->writeRegister(uint8_t(0x38 + i), uint8_t(cmd >> (24 - 8 * i)));
        return b->run();
    }
};

// Adding kInvert to kIsRate reports elapsed time divided by steps rather than steps per second.
// "steps" is the mean count per iteration.
void report(benchmark::State &state, int64_t steps, int64_t bytes)
{
    state.SetBytesProcessed(bytes);
    state.counters["ns/step"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
    state.counters["steps"] = double(steps) / double(state.iterations());
}

void BM_PhraseFill16(benchmark::State &state)
{
    Rig r;
    int64_t steps = 0;
    for (auto _ : state) {
        // All registers are reloaded each pass, so every run starts from the same state whatever
        // the previous blit left in them.
        r.b->reg(gfxBlitter::A1_BASE) = 0x100000;
        r.b->reg(gfxBlitter::A1_FLAGS) = flags(0, 4, 0, kW320, 0);
        r.b->reg(gfxBlitter::A1_PIXEL) = 0;
        r.b->reg(gfxBlitter::A1_STEP) = xy(-320, 1);
        // Height 240 in the high half, width 320 in the low half.
        r.b->reg(gfxBlitter::B_COUNT) = (240u << 16) | 320;
        r.b->setReg64(gfxBlitter::B_PATD, 0x1111222233334444ull);
        steps += r.go(gfxBlitter::C_PATDSEL | gfxBlitter::C_UPDA1);
    }
    // Two bytes per 16-bit pixel: 320*240*2 = 153600 bytes per iteration.
    report(state, steps, int64_t(state.iterations()) * 320 * 240 * 2);
}
BENCHMARK(BM_PhraseFill16);

void BM_PixelCopyClip16(benchmark::State &state)
{
    Rig r;
    int64_t steps = 0;
    for (auto _ : state) {
        r.b->reg(gfxBlitter::A1_BASE) = 0x100000;
        r.b->reg(gfxBlitter::A1_FLAGS) = flags(0, 4, 0, kW320, 1);
        r.b->reg(gfxBlitter::A1_WINDOW) = (240u << 16) | 320;
        r.b->reg(gfxBlitter::A1_PIXEL) = 0;
        r.b->reg(gfxBlitter::A1_STEP) = xy(-320, 1);
        r.b->reg(gfxBlitter::A2_BASE) = 0x200000;
        r.b->reg(gfxBlitter::A2_FLAGS) = flags(0, 4, 0, kW320, 1);
        r.b->reg(gfxBlitter::A2_PIXEL) = 0;
        r.b->reg(gfxBlitter::A2_STEP) = xy(-320, 1);
        r.b->reg(gfxBlitter::B_COUNT) = (240u << 16) | 320;
        // The raw bits 0xC<<21 are added to the named command flags.
        steps += r.go(gfxBlitter::C_SRCEN | gfxBlitter::C_CLIP | gfxBlitter::C_UPDA1 | gfxBlitter::C_UPDA2 |
                      (0xCu << 21));
    }
    report(state, steps, int64_t(state.iterations()) * 320 * 240 * 2);
}
BENCHMARK(BM_PixelCopyClip16);

void BM_GouraudSpan(benchmark::State &state)
{
    Rig r;
    int64_t steps = 0;
    for (auto _ : state) {
        r.b->reg(gfxBlitter::A1_BASE) = 0x100000;
        r.b->reg(gfxBlitter::A1_FLAGS) = flags(0, 4, 0, kW320, 0);
        r.b->reg(gfxBlitter::A1_PIXEL) = 0;
        r.b->reg(gfxBlitter::A1_STEP) = xy(-320, 1);
        r.b->reg(gfxBlitter::B_COUNT) = (240u << 16) | 320;
        r.b->setReg64(gfxBlitter::B_PATD, 0x7A107A127A147A16ull);
        r.b->setReg64(gfxBlitter::B_SRCD, 0);
        r.b->reg(gfxBlitter::B_IINC) = 0x00018000;
        steps += r.go(gfxBlitter::C_GOURD | gfxBlitter::C_PATDSEL | gfxBlitter::C_UPDA1);
    }
    report(state, steps, int64_t(state.iterations()) * 320 * 240 * 2);
}
BENCHMARK(BM_GouraudSpan);

void BM_ZBufferedFill(benchmark::State &state)
{
    Rig r;
    int64_t steps = 0;
    for (auto _ : state) {
        r.b->reg(gfxBlitter::A1_BASE) = 0x100000;
        // Unlike the other fills, the first and third flag fields are 1 here.
        r.b->reg(gfxBlitter::A1_FLAGS) = flags(1, 4, 1, kW320, 0);
        r.b->reg(gfxBlitter::A1_PIXEL) = 0;
        r.b->reg(gfxBlitter::A1_STEP) = xy(-320, 1);
        r.b->reg(gfxBlitter::B_COUNT) = (240u << 16) | 320;
        r.b->setReg64(gfxBlitter::B_PATD, 0x7A7A7A7A7A7A7A7Aull);
        r.b->setReg64(gfxBlitter::B_SRCZ1, 0x1000100110021003ull);
        r.b->reg(gfxBlitter::B_ZINC) = 4u << 16;
        steps += r.go(gfxBlitter::C_PATDSEL | gfxBlitter::C_DSTEN | gfxBlitter::C_DSTENZ | gfxBlitter::C_DSTWRZ |
                      gfxBlitter::C_GOURZ | gfxBlitter::C_UPDA1 | (4u << 18));
    }
    report(state, steps, int64_t(state.iterations()) * 320 * 240 * 2);
}
BENCHMARK(BM_ZBufferedFill);

}  // namespace

BENCHMARK_MAIN();
