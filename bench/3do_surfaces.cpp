// Video-memory surfaces of the 3DO on the hardware render path:
//  - Stores: ARM word stores into a bound 320 x 240 surface (mask byte and
//    dirty rectangle); target at least 12.5 M a second (twice the stores the
//    ARM can issue);
//  - Bind: the whole surface dirty and uploaded; Writeback: the whole FBO
//    newer and written back; target at least 180 of each a second (3x the
//    field rate);
//  - TypicalListBuilt: the typical field list (3do_cel_typical_list.h) turned
//    into the batches of one render list, the lists discarded by a host that
//    draws nothing; target at least 600 lists a second (10x real time);
//  - TypicalListDrawn: the same lists drawn by the view: reported.
// Needs an X display with GL: run under tests/support/with-xvfb.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "3do_cel_typical_list.h"
#include "gfx_cel_engine.h"
#include "platform_3do.h"
#include "qfrontend.h"

namespace {

constexpr uint32_t Fb = 0x200000;

// A host with GPU objects that cost nothing: every list is discarded.
class NullGpu : public Frontend
{
public:
    int xCreateFBO(int32_t, int32_t) override { return 0; }
    int xCreateTexture(int, int, const uint32_t *) override { return textures++; }
    int xCreateProgramm(const char *, int) override { return programs++; }
    int xGetUniform(int, const char *) override { return 1; }
    int textures = 0;
    int programs = 0;
};

struct Host
{
    std::unique_ptr<QFrontend> view;
    std::unique_ptr<NullGpu> null;
    Frontend *previous = gFrontend;

    explicit Host(benchmark::State &state, bool gl = true)
    {
        if (!gl) {
            null.reset(new NullGpu);
            gFrontend = null.get();
            return;
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            state.SkipWithError("no X display: run under tests/support/with-xvfb");
            return;
        }
        view.reset(new QFrontend(QStringLiteral(".")));
        view->resize(320, 240);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            state.SkipWithError("the window did not appear");
            view.reset();
            return;
        }
        view->setSwapInterval(0);
        view->makeCurrent();
        gFrontend = view.get();
    }
    ~Host() { gFrontend = previous; }
    bool ok() const { return view || null; }
};

// A machine whose guest kernel names one 320 x 240 bitmap at Fb, bound.
struct Machine
{
    std::unique_ptr<platform3DO> m{new platform3DO()};
    vramSurface *s = nullptr;

    Machine()
    {
        uint32_t *w = m->ramWords.get();
        auto put = [w](uint32_t a, uint32_t v) { w[a >> 2] = v; };
        const uint32_t kernel = 0x10000, dir = 0x11000, block = 0x12000, node = 0x13000;
        put(kernel + 0xAC, dir);
        put(kernel + 0xB0, 128);
        put(dir, block);
        put(block + 8, node);
        reinterpret_cast<uint8_t *>(w)[(node + 8) ^ 3] = 2;
        reinterpret_cast<uint8_t *>(w)[(node + 9) ^ 3] = 3;
        put(node + 0x18, 1);
        put(node + 0x24, Fb);
        put(node + 0x28, 320);
        put(node + 0x2C, 240);
        m->KernelBase = int32_t(kernel);
        m->setOption(0, 2);
        m->scanSurfaces();
        s = static_cast<vramSurface *>(m->surfaceWatches.at(0).user);
        m->raiseEvent(nullptr, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
    }
};

void Stores(benchmark::State &state)
{
    Host host(state, false);
    Machine mc;
    uint32_t i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1024; ++k, ++i)
            mc.m->write32(Fb + 4 * (i % 38400), i);
    }
    state.counters["stores/s"] = benchmark::Counter(1024.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Stores);

void Bind(benchmark::State &state)
{
    Host host(state);
    if (!host.ok())
        return;
    Machine mc;
    for (auto _ : state) {
        vramSurface *s = mc.s;
        s->dirty = true;
        s->dirtyX = s->dirtyY = 0;
        s->dirtyWidth = 320;
        s->dirtyHeight = 240;
        mc.m->raiseEvent(nullptr, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
    }
    glFinish();
    state.counters["binds/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Bind)->Unit(benchmark::kMillisecond)->UseRealTime();

void Writeback(benchmark::State &state)
{
    Host host(state);
    if (!host.ok())
        return;
    Machine mc;
    for (auto _ : state) {
        mc.m->raiseEvent(nullptr, 0x10102, int64_t(reinterpret_cast<intptr_t>(mc.s)));
        mc.m->raiseEvent(nullptr, 0x10103, int64_t(reinterpret_cast<intptr_t>(mc.s)));
    }
    state.counters["writebacks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Writeback)->Unit(benchmark::kMillisecond)->UseRealTime();

void runTypical(benchmark::State &state, bool gl)
{
    Host host(state, gl);
    if (!host.ok())
        return;
    Machine mc;
    gfxCELEngine *e = mc.m->cel;
    typical_list::lay(mc.m->ramWords.get());
    for (auto _ : state) {
        e->regs[gfxCELEngine::RegPixStepX] = 1u << 20;
        e->regs[gfxCELEngine::RegRowStepY] = 1u << 16;
        e->regs[gfxCELEngine::RegPixelModes] = 0x0500 | 0x0500u << 16;
        e->regs[gfxCELEngine::RegClip] = 319 | 239u << 16;
        e->regs[gfxCELEngine::RegWriteBase] = e->regs[gfxCELEngine::RegReadBase] = Fb;
        e->regs[gfxCELEngine::RegControl] = 2u << 28;
        e->RMOD = e->WMOD = 1280;
        e->setDmaWord(1, typical_list::Start);
        e->writeReg(0, 0);
        e->setState(gfxCELEngine::Idle);
    }
    if (gl)
        glFinish();
    state.counters["lists/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    if (!e->targetSurface)
        state.SkipWithError("the list was not drawn into the surface");
}

void TypicalListBuilt(benchmark::State &state) { runTypical(state, false); }
BENCHMARK(TypicalListBuilt)->Unit(benchmark::kMillisecond)->UseRealTime();

void TypicalListDrawn(benchmark::State &state) { runTypical(state, true); }
BENCHMARK(TypicalListDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
