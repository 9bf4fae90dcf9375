// DSP interpreter speed: samples per second of a mixer-like program of about
// 500 clocks per sample, run inline (one batch per pullSample). Real time is
// 44,100 samples per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dsp_3do.h"

namespace {

uint16_t alu(unsigned numOps, unsigned muxA, unsigned muxB, unsigned op, unsigned bs, bool m2sel)
{
    return uint16_t(((numOps & 3) << 13) | (m2sel ? 0x1000 : 0) | ((muxA & 3) << 10) |
                    ((muxB & 3) << 8) | ((op & 15) << 4) | (bs & 15));
}
uint16_t addr(unsigned a, bool writeBack = false)
{
    return uint16_t(0x8000 | (writeBack ? 0x800 : 0) | (a & 0x3FF));
}

// Two channels of 80 multiply-accumulates (input from I memory, gain from
// EI), clipped into the output pair; a FIFO pop, a noise read and a
// conditional branch; then Sleep.
std::vector<uint16_t> mixerProgram()
{
    std::vector<uint16_t> code;
    code.push_back(0x9800 | 0x120);             // MOV 0x120 <- FIFO 0
    code.push_back(addr(0xF0));
    code.push_back(0x9800 | 0x121);             // MOV 0x121 <- noise
    code.push_back(addr(0xEA));
    for (unsigned ch = 0; ch < 2; ++ch) {
        for (unsigned k = 0; k < 80; ++k) {
            const bool last = k == 79;
            code.push_back(alu(last ? 3 : 2, 3, 0, k == 0 ? 0 : 2, last ? 7 : 0, true));
            code.push_back(addr(0x130 + k));
            code.push_back(addr((k + ch) % 100));
            if (last)
                code.push_back(addr(0x3FE + ch, true));
        }
    }
    code.push_back(alu(0, 0, 0, 0, 0, false));  // test Y
    code.push_back(uint16_t(0x8000 | (31u << 10) | 0x3F0));   // branch if not X (never here)
    code.push_back(0x8380);
    return code;
}

void setUp(dsp3DO &dsp)
{
    dsp.reset();
    const std::vector<uint16_t> code = mixerProgram();
    for (size_t i = 0; i < code.size(); ++i)
        dsp.NMem[i] = code[i];
    for (int i = 0; i < 100; ++i)
        dsp.writeEIRam(uint16_t(i), uint16_t(0x0400 + 37 * i));
    for (int i = 0; i < 80; ++i)
        dsp.IRam[0x30 + i] = uint16_t(0x1000 + 911 * i);
    dsp.RunControl = 1;
    dsp.restartNoWait(true);
}

void InlineMixer(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    setUp(dsp);
    dsp.pullSample();
    const int clocks = uint16_t(dsp.batchStart - dsp.CountDown);
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    state.SetItemsProcessed(state.iterations());
    state.counters["clocks_per_sample"] = clocks;
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()) / 44100.0,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(InlineMixer);

void ThreadedMixer(benchmark::State &state)
{
    dsp3DO dsp("DSP", nullptr);
    setUp(dsp);
    dsp.threaded = true;
    for (auto _ : state)
        benchmark::DoNotOptimize(dsp.pullSample());
    dsp.command(3);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ThreadedMixer)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
