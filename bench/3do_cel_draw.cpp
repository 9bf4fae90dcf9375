// CEL drawing speed: destination pixels per second of each software way
// against the emulated engine's peak by the cost model (half an ARM cycle a
// pixel at 12.5 MHz: 25 M/s, 12.5 M/s reading the frame buffer). Targets:
// fast path with a pre-processed texture 100 M/s, fast path through the
// processor reading the frame buffer 25 M/s, approximation of a rotated,
// scaled, pre-processed cel 50 M/s; the exact way reported. Then the typical
// field list (3do_cel_typical_list.h) drawn in the approximation, in the exact
// way and by the worker: at least 180 lists a second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "3do_cel_typical_list.h"
#include "frontend.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"

namespace {

using E = gfxCELEngine;
constexpr int32_t One = 0x10000;

struct Machine
{
    std::unique_ptr<platform3DO> m{new platform3DO()};
    E *e = m->cel;
};

void steps(celState &c, double hx, double hy, double vx, double vy)
{
    c.pixStepX = int32_t(std::lround(hx * 1048576.0));
    c.pixStepY = int32_t(std::lround(hy * 1048576.0));
    c.pixStepX16 = c.pixStepX >> 4;
    c.pixStepY16 = c.pixStepY >> 4;
    c.rowStepX = int32_t(std::lround(vx * 65536.0));
    c.rowStepY = int32_t(std::lround(vy * 65536.0));
    c.dPixStepX = c.pixStepX / 1048576.0;
    c.dPixStepY = c.pixStepY / 1048576.0;
    c.dRowStepX = c.rowStepX / 65536.0;
    c.dRowStepY = c.rowStepY / 65536.0;
}

celState makeCel(celTexture *t, double x, double y, uint32_t modes)
{
    celState c;
    c.texture = t;
    c.width = t->width;
    c.rows = t->height;
    c.pre1 = uint32_t(t->width - 1);
    c.flags = E::ACW | E::ACCW | E::NOBLK;
    c.pixelModes = modes;
    c.lsbMode = 1;
    c.control = 2u << 28;
    c.writeBase = c.readBase = 0x200000;
    c.wmod = c.rmod = 1280;
    c.clipX = 319;
    c.clipY = 239;
    c.posX = int32_t(x * One);
    c.posY = int32_t(y * One);
    c.dPosX = c.posX / 65536.0;
    c.dPosY = c.posY / 65536.0;
    steps(c, 1, 0, 0, 1);
    return c;
}

std::unique_ptr<celTexture> texture(int w, int h, bool pre)
{
    std::unique_ptr<celTexture> t(new celTexture);
    t->width = w;
    t->height = h;
    t->preProcessed = pre;
    t->pixels.resize(size_t(w) * size_t(h));
    uint32_t s = 7;
    for (uint32_t &p : t->pixels) {
        s = s * 1103515245u + 12345u;
        p = (s >> 8) & 0x01FF7FFF;
    }
    return t;
}

const uint32_t Pure = 0x0500 | 0x0500u << 16, Average = 0x0581 | 0x0581u << 16;

void FastPreProcessed(benchmark::State &state)
{
    Machine mc;
    auto t = texture(256, 200, true);
    const celState c = makeCel(t.get(), 32, 20, Pure);
    for (auto _ : state)
        mc.e->drawCel(c);
    state.counters["pixels/s"] = benchmark::Counter(256.0 * 200 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FastPreProcessed);

void FastReadingFrameBuffer(benchmark::State &state)
{
    Machine mc;
    auto t = texture(256, 200, false);
    const celState c = makeCel(t.get(), 32, 20, Average);
    for (auto _ : state)
        mc.e->drawCel(c);
    state.counters["pixels/s"] = benchmark::Counter(256.0 * 200 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FastReadingFrameBuffer);

// A 96 x 96 pre-processed cel scaled 1.5 and turned 30 degrees round the
// middle of the window: 144 x 144 destination pixels.
void Rotated(benchmark::State &state)
{
    Machine mc;
    mc.e->renderMode = int(state.range(0));
    auto t = texture(96, 96, true);
    const double a = 30 * 3.14159265358979 / 180, s = 1.5;
    const double hx = s * std::cos(a), hy = s * std::sin(a), vx = -s * std::sin(a), vy = s * std::cos(a);
    celState c = makeCel(t.get(), 160 - 48 * (hx + vx), 120 - 48 * (hy + vy), Pure);
    steps(c, hx, hy, vx, vy);
    for (auto _ : state)
        mc.e->drawCel(c);
    state.counters["pixels/s"] = benchmark::Counter(144.0 * 144 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 1 ? "exact way" : "approximation");
}
BENCHMARK(Rotated)->Arg(0)->Arg(1);

// The typical field list, cached after the first run.
void TypicalField(benchmark::State &state)
{
    Machine mc;
    E *e = mc.e;
    typical_list::lay(mc.m->ramWords.get());
    const int way = int(state.range(0));          // 0 approximation, 1 exact, 2 worker
    e->renderMode = way == 1 ? 1 : 0;
    if (way == 2)
        mc.m->setOption(5, 1);
    auto setup = [&] {
        e->regs[E::RegPixStepX] = 1u << 20;
        e->regs[E::RegRowStepY] = 1u << 16;
        e->regs[E::RegPixelModes] = Pure;
        e->regs[E::RegClip] = 319 | 239u << 16;
        e->regs[E::RegWriteBase] = e->regs[E::RegReadBase] = 0x200000;
        e->regs[E::RegControl] = 2u << 28;
        e->RMOD = e->WMOD = 1280;
    };
    for (auto _ : state) {
        setup();
        e->setDmaWord(1, typical_list::Start);
        e->writeReg(0, 0);
        e->command(3);
        e->setState(E::Idle);
    }
    state.counters["lists/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(way == 0 ? "approximation" : way == 1 ? "exact" : "worker");
    if (way == 2)
        mc.m->setOption(5, 0);
}
BENCHMARK(TypicalField)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
