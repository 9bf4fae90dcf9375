// 3DO display list processor speed: whole fields (every scanLine and the
// picture) with every pixel changing, a still picture, the interpolated mode,
// PAL, and the CPU side of the hardware path's render list. Uploads go to a
// host that discards them. xRealTime is fields per second over 60.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frontend.h"
#include "vdlp_3do.h"
#include "vram_surface.h"

namespace {

// Byte address of the display list; put() divides by four, so it lands at word 0xBC000 of the
// 0xC0000-word ram.
constexpr uint32_t List = 0x2F0000;
constexpr uint32_t Fb = 0x240000;

class DiscardingFrontend : public Frontend
{
public:
    // Installs itself as gFrontend for its lifetime and restores the earlier host on destruction,
    // so the display processor's uploads go nowhere.
    DiscardingFrontend() : previous(gFrontend) { gFrontend = this; }
    ~DiscardingFrontend() override { gFrontend = previous; }
    int xCreateProgramm(const char *, int) override { return 0; }
    // Gives the second character of the uniform name as its location, so different names can get
    // different handles without any GL.
    int xGetUniform(int, const char *name) override { return name[1]; }

private:
    Frontend *previous;
};

// The root: one surface over the frame buffer when asked.
class Root : public Device
{
public:
    Root() : Device("", nullptr) {}
    void findRanges(ATArray<MemoryWatch> &out, uint32_t address, int) override
    {
        // The unsigned difference is taken only after address >= start, so it cannot wrap; with
        // start 0x240000 and size 153600, address 0x250000 gives 65536 and one watch over the
        // whole surface is appended.
        if (surface && address >= surface->start && address - surface->start < surface->size) {
            MemoryWatch w;
            w.address = surface->start;
            w.size = surface->size;
            w.user = surface;
            w.kind = 0x10002;
            out.append(w);
        }
    }
    vramSurface *surface = nullptr;
};

struct Machine
{
    // ram is 0xC0000 words (3 MiB); the processor is handed the words from index 0x80000 on.
    explicit Machine(bool pal) : ram(0xC0000, 0)
    {
        v = new vdlp3DO("VDLP", &root, ram.data() + 0x80000, pal, 0);
        const uint32_t e2 = List + 0x40;
        auto put = [this](uint32_t a, uint32_t x) { ram[a >> 2] = x; };
        // The first entry carries the first visible line, and the word at List + 12 names the
        // second entry at e2.
        put(List, uint32_t(v->firstVisibleLine()) | 1u << 23);
        put(List + 12, e2);
        put(e2, vdlp3DO::EnDMA | vdlp3DO::CurrOver | vdlp3DO::PrevOver | 1u << 9 | 300);
        put(e2 + 4, Fb);
        put(e2 + 8, Fb);
        // The second entry names List in the same slot, so the list read each field closes on
        // itself.
        put(e2 + 12, List);
        put(e2 + 16, 0xE0102030);
        v->setHeadVDL(List);
    }
    // Every pixel of the frame buffer takes a new value.
    void scribble(uint32_t seed)
    {
        // Covers 0x30000 bytes from Fb, more than the 153600 of a 320 x 240 picture of two-byte
        // pixels; the OR sets bit 0 of each half-word, so none is zero.
        for (uint32_t a = Fb >> 2; a < (Fb + 0x30000) >> 2; ++a)
            ram[a] = (a * 0x9E3779B1u + seed * 0x10001u) | 0x00010001u;
    }
    void field()
    {
        const int last = v->pal ? 312 : 262;
        for (int n = 0; n <= last; ++n)
            if (v->scanLine(uint32_t(n)))
                v->present(false);
    }

    // Declared first, so it is built before and destroyed after root, ram and the processor,
    // keeping gFrontend on the discarding host throughout.
    DiscardingFrontend fe;
    Root root;
    std::vector<uint32_t> ram;
    vdlp3DO *v;
};

void report(benchmark::State &state, int64_t fields)
{
    state.counters["fields/s"] = benchmark::Counter(double(fields), benchmark::Counter::kIsRate);
    // Both are rates over measured time: 600 fields a second gives xRealTime 10.
    state.counters["xRealTime"] = benchmark::Counter(double(fields) / 60.0, benchmark::Counter::kIsRate);
}

void BM_FieldChanging(benchmark::State &state)
{
    Machine m(state.range(0) != 0);
    uint32_t seed = 1;
    int64_t fields = 0;
    for (auto _ : state) {
        // Filling the buffer stays out of the timing, so only the field is measured.
        state.PauseTiming();
        m.scribble(seed++);
        state.ResumeTiming();
        m.field();
        ++fields;
    }
    report(state, fields);
}
BENCHMARK(BM_FieldChanging)->Arg(0)->Arg(1)->ArgName("pal");

void BM_FieldStill(benchmark::State &state)
{
    Machine m(false);
    // One untimed field over the filled buffer, so every timed field sees memory that no longer
    // changes.
    m.scribble(7);
    m.field();
    int64_t fields = 0;
    for (auto _ : state) {
        m.field();
        ++fields;
    }
    report(state, fields);
}
BENCHMARK(BM_FieldStill);

void BM_FieldInterpolatedChanging(benchmark::State &state)
{
    Machine m(state.range(0) != 0);
    m.v->setVideoMode(true);
    uint32_t seed = 1;
    int64_t fields = 0;
    for (auto _ : state) {
        state.PauseTiming();
        m.scribble(seed++);
        state.ResumeTiming();
        m.field();
        ++fields;
    }
    report(state, fields);
}
BENCHMARK(BM_FieldInterpolatedChanging)->Arg(0)->Arg(1)->ArgName("pal");

// The hardware path's list over a surface covering the picture.
void BM_BuildRenderList(benchmark::State &state)
{
    Machine m(false);
    vramSurface s;
    s.start = Fb;
    s.width = 320;
    s.height = 240;
    s.size = 320 * 240 * 2;
    // A nonzero fbo, and root.surface set so findRanges hands this surface to the processor.
    s.fbo = 1;
    m.root.surface = &s;
    m.scribble(3);
    // A normal field runs before renderMode becomes 2, so the list is built over the state such a
    // field leaves.
    m.field();
    m.v->renderMode = 2;
    for (auto _ : state) {
        // Marked changed on every pass, so no build sees the surface as unchanged.
        s.changed = true;
        m.v->buildRenderList();
        benchmark::DoNotOptimize(m.v->renderList.batches.length());
    }
}
BENCHMARK(BM_BuildRenderList);

}  // namespace

BENCHMARK_MAIN();
