// DSP natives against the interpreter: samples per second of a chain of
// bound programs (head, bus clear, 8x2 mixer, 4x2 submixer, direct output,
// output tap, tail) with the compiled-in table and with an empty one, the time
// of one call of the 12x2 mixer's native, and single calls of a decoder, a
// player, a filter program and an oscillator, native against interpreted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../tests/core/3do/dsp_native_programs.h"

namespace {

using namespace dsprebuild;

const Rebuild &find(const std::vector<Rebuild> &all, const char *name)
{
    for (const Rebuild &r : all)
        if (std::string(r.fullName) == name)
            return r;
    return all.front();
}

// Loads the chain from word 0; every program's data words in I memory.
void setUp(dsp3DO &dsp)
{
    const std::vector<Rebuild> all = allPrograms();
    const char *chain[] = {"head_32_33OK4KC",        "directin_6_7VGCE5",   "mixer8x2_56_3Q279T0",
                           "submixer4x2_32_3O6RGK5", "directout_8_3U6IBDN", "tapoutput_6_QVGJ69",
                           "tail_16_1RDBTSR"};
    dsp.reset();
    std::mt19937 rng(3);
    uint32_t L = 0;
    for (const char *name : chain) {
        const Rebuild &r = find(all, name);
        std::vector<uint16_t> addresses;
        for (size_t i = 0; i < dataCount(r); ++i)
            addresses.push_back(uint16_t(0x110 + rng() % 0xE0));
        if (std::string(name) == "directin_6_7VGCE5")
            addresses = {0x106, 0x1F0, 0x107, 0x1F0};
        if (std::string(name) == "tapoutput_6_QVGJ69")
            addresses = {0x3FE, 0x3FF};
        std::vector<uint16_t> w = loaded(r, L, addresses);
        if (std::string(name) != "tail_16_1RDBTSR")
            w[w.size() - 2] = 0x8000;
        for (uint16_t v : w)
            dsp.writeProgramWord(uint16_t(L++), v);
    }
    for (int i = 0x10; i < 0xF0; ++i)
        dsp.IRam[i] = uint16_t(rng());
    dsp.IRam[0xF0] = 0;
    dsp.RunControl = 1;
    dsp.restartNoWait(true);
}

void run(benchmark::State &state, dsp3DO &dsp)
{
    setUp(dsp);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void ChainNative(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    run(state, dsp);
}
BENCHMARK(ChainNative);

void ChainInterpreted(benchmark::State &state)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    run(state, dsp);
}
BENCHMARK(ChainInterpreted);

void Mixer12x2Call(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    dsp.reset();
    const std::vector<Rebuild> all = allPrograms();
    const Rebuild &r = find(all, "mixer12x2_80_1S70CSM");
    std::vector<uint16_t> addresses;
    for (size_t i = 0; i < dataCount(r); ++i)
        addresses.push_back(uint16_t(0x110 + i));
    const std::vector<uint16_t> w = loaded(r, 0x40, addresses);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.NMem[0x40 + i] = w[i];
    for (int i = 0x10; i < 0x80; ++i)
        dsp.IRam[i] = uint16_t(i * 97);
    for (auto _ : state) {
        dsp.PC = 0x40;
        dsp.CountDown = 10000;
        dsp.IRam[0x06] = dsp.IRam[0x07] = 0;
        benchmark::DoNotOptimize(dsp.mixer12x2_80_1S70CSM(0x40));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Mixer12x2Call);

// One program alone, one call per sample period, native against interpreted:
// the program at word 0 with its Sleep, its data words in I memory (the FIFO
// words too, so that the decoding paths read ordinary words), knobs from a
// fixed seed.
void single(benchmark::State &state, dsp3DO &dsp, const char *name)
{
    static const std::vector<Rebuild> all = allPrograms();
    const Rebuild &r = find(all, name);
    dsp.reset();
    std::vector<uint16_t> addresses;
    for (size_t i = 0; i < dataCount(r); ++i)
        addresses.push_back(uint16_t(0x110 + i));
    const std::vector<uint16_t> w = loaded(r, 0, addresses);
    for (size_t i = 0; i < w.size(); ++i)
        dsp.writeProgramWord(uint16_t(i), w[i]);
    std::mt19937 rng(11);
    for (int i = 0x10; i < 0x80; ++i)
        dsp.IRam[i] = uint16_t(rng() & 0x3FFF) | 1;
    dsp.RunControl = 1;
    dsp.restartNoWait(false);
    dsp.pullSample();
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["bound"] = dsp.boundCount;
}

void NativeCall(benchmark::State &state, const char *name)
{
    dsp3DO dsp("DSP", nullptr);
    single(state, dsp, name);
}

void InterpretedCall(benchmark::State &state, const char *name)
{
    static const dspInstrumentSet empty = {nullptr, nullptr, 0};
    dsp3DO dsp("DSP", nullptr, empty);
    single(state, dsp, name);
}

BENCHMARK_CAPTURE(NativeCall, dcsqxdhalfstereo_92, "dcsqxdhalfstereo_92_1NIDPRI");
BENCHMARK_CAPTURE(InterpretedCall, dcsqxdhalfstereo_92, "dcsqxdhalfstereo_92_1NIDPRI");
BENCHMARK_CAPTURE(NativeCall, fixedstereo16swap_38, "fixedstereo16swap_38_2DI09O6");
BENCHMARK_CAPTURE(InterpretedCall, fixedstereo16swap_38, "fixedstereo16swap_38_2DI09O6");
BENCHMARK_CAPTURE(NativeCall, sawenvsvfenv_82, "sawenvsvfenv_82_1Q59RJ9");
BENCHMARK_CAPTURE(InterpretedCall, sawenvsvfenv_82, "sawenvsvfenv_82_1Q59RJ9");
BENCHMARK_CAPTURE(NativeCall, triangle_lfo_23, "triangle_lfo_23_HTKV09");
BENCHMARK_CAPTURE(InterpretedCall, triangle_lfo_23, "triangle_lfo_23_HTKV09");

}  // namespace

BENCHMARK_MAIN();
