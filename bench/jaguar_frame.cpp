// Frames per second of the whole Jaguar machine on the plain host (which
// drops pictures and samples), running our `video` cartridge: each frame a
// new object list (16-bit bitmap, transparent sprite, scaled bitmap), one
// 320 x 200 blitter phrase fill and the GPU drawing all frame; then the same
// with the DSP's sine loop running on its serial-clock interrupt. Reports
// frames per second and nanoseconds per 68000 step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "jaguar_bench_host.h"
#include "platform_jaguar.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cartridge(const char *stem)
{
    return jaguarBenchCartridge(stem);
}

// 68000 steps in one frame: the frame loop's steps replayed on the chips
// with a count (no audio, no counters), from a copy of the machine's state
// that is then thrown away.
int64_t stepsPerFrame(platformJaguar &m)
{
    int64_t steps = 0;
    for (int32_t budget = platformJaguar::kFrameCycles; budget > 0; ++steps) {
        const int32_t extra = m.Tom.iLatch ? m.M68000.interrupt(2) : 0;
        const int32_t c = m.M68000.step() + extra;
        budget -= c;
        m.GpuClkAcc += 2 * c;
        while (m.GpuClkAcc > 0)
            m.GpuClkAcc -= m.GPU.run();
        m.Tom.tick(2 * c);
        m.DSP.run(2 * c);
        m.Jerry.tick(2 * c);
    }
    return steps;
}

void runFrames(benchmark::State &state, const char *stem)
{
    ServingHost host(cartridge(stem));
    auto m = std::make_unique<platformJaguar>();
    for (int i = 0; i < 30; ++i)   // past start-up
        m->runFrame();
    const int64_t steps = stepsPerFrame(*m);
    int64_t frames = 0;
    for (auto _ : state) {
        m->runFrame();
        ++frames;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    // Time per step: the inverted rate of steps.
    state.counters["time_per_68k_step"] = benchmark::Counter(
        double(frames) * double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["68k_steps_per_frame"] = double(steps);
}

void BM_VideoFrame(benchmark::State &state) { runFrames(state, "video"); }
void BM_VideoWithAudioFrame(benchmark::State &state) { runFrames(state, "video_audio"); }

} // namespace

BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VideoWithAudioFrame)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
