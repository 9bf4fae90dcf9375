// Emulated T-states per second of cpuZ80 and of z80ex on the same workload,
// flat 64 KB memory and the same bus functions. cpuZ80 runs slices of one
// video line (228 T-states), as the machines drive it; BM_cpuZ80Step calls
// step() per instruction, as the test harness and the debugger do;
// BM_cpuZ80Mapped runs the slices with the memory behind the processor's
// direct pages, as the machines map their RAM and ROM.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "cpu_z80.h"
#include <z80ex/z80ex.h>

namespace {

constexpr long kSlice = 59659L * 60;  // one emulated second of the consoles
constexpr int32_t kLine = 228;

struct FlatBus : ADelegateAllow {
    uint8_t mem[65536];
    uint8_t read(uint16_t a) { return mem[a]; }
    void write(uint16_t a, uint8_t v) { mem[a] = v; }
    uint8_t in(uint16_t) { return 0xFF; }
    void out(uint16_t, uint8_t) {}
};

bool loadWorkload(FlatBus& bus) {
    std::memset(bus.mem, 0, sizeof bus.mem);
    FILE* f = std::fopen(Z80_WORKLOAD, "rb");
    if (!f) return false;
    size_t n = std::fread(bus.mem, 1, sizeof bus.mem, f);
    std::fclose(f);
    return n > 0;
}

// Memory and ports on the flat bus, each access through its binding.
void bindFlat(cpuZ80& cpu, FlatBus& bus) {
    cpu.read8Binding.bind<&FlatBus::read>(&bus, 0xFF);
    cpu.write8Binding.bind<&FlatBus::write>(&bus);
    cpu.portInBinding.bind<&FlatBus::in>(&bus, 0xFF);
    cpu.portOutBinding.bind<&FlatBus::out>(&bus);
}

// The workload on the flat bus, in line-long slices through run() or in
// single steps; `mapped` puts the memory into the core's pages.
void runZ80(benchmark::State& state, bool slices, bool mapped) {
    auto bus = std::make_unique<FlatBus>();
    if (!loadWorkload(*bus)) {
        state.SkipWithError("workload binary missing");
        return;
    }
    cpuZ80 cpu(AString("Z80"), nullptr, 0);
    bindFlat(cpu, *bus);
    if (mapped)
        for (int p = 0; p < cpuZ80::kPageCount; ++p) {
            cpu.readPages[p] = bus->mem + (p << cpuZ80::kPageShift);
            cpu.writePages[p] = bus->mem + (p << cpuZ80::kPageShift);
        }
    long total = 0;
    for (auto _ : state) {
        long t = 0;
        if (slices)
            while (t < kSlice) t += cpu.run(kLine);
        else
            while (t < kSlice) t += cpu.step();
        total += t;
    }
    state.counters["Tstates/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}

void BM_cpuZ80(benchmark::State& state) { runZ80(state, true, false); }
BENCHMARK(BM_cpuZ80)->Unit(benchmark::kMillisecond);

void BM_cpuZ80Step(benchmark::State& state) { runZ80(state, false, false); }
BENCHMARK(BM_cpuZ80Step)->Unit(benchmark::kMillisecond);

void BM_cpuZ80Mapped(benchmark::State& state) { runZ80(state, true, true); }
BENCHMARK(BM_cpuZ80Mapped)->Unit(benchmark::kMillisecond);

Z80EX_BYTE exRead(Z80EX_CONTEXT*, Z80EX_WORD a, int, void* bus) { return static_cast<FlatBus*>(bus)->read(a); }
void exWrite(Z80EX_CONTEXT*, Z80EX_WORD a, Z80EX_BYTE v, void* bus) { static_cast<FlatBus*>(bus)->write(a, v); }
Z80EX_BYTE exIn(Z80EX_CONTEXT*, Z80EX_WORD p, void* bus) { return static_cast<FlatBus*>(bus)->in(p); }
void exOut(Z80EX_CONTEXT*, Z80EX_WORD p, Z80EX_BYTE v, void* bus) { static_cast<FlatBus*>(bus)->out(p, v); }
Z80EX_BYTE exIntRead(Z80EX_CONTEXT*, void*) { return 0xFF; }

void BM_z80ex(benchmark::State& state) {
    auto bus = std::make_unique<FlatBus>();
    if (!loadWorkload(*bus)) {
        state.SkipWithError("workload binary missing");
        return;
    }
    Z80EX_CONTEXT* cpu = z80ex_create(exRead, bus.get(), exWrite, bus.get(), exIn, bus.get(), exOut, bus.get(),
                                      exIntRead, nullptr);
    long total = 0;
    for (auto _ : state) {
        long t = 0;
        while (t < kSlice) t += z80ex_step(cpu);
        total += t;
    }
    z80ex_destroy(cpu);
    state.counters["Tstates/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_z80ex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
