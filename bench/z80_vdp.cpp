// Frames per second of the video chip alone drawing mode-4 frames: a full
// tile map with flips and priorities, 64 sprites (eight on many lines), the
// line interrupt taken on every line, and a picture that scrolls every frame
// so each frame is stored and presented. Paced by lines (runLine) and by dots
// (clock, with the interrupt line tested after every dot as the Master System
// machine does).
#include <benchmark/benchmark.h>

#include <memory>

#include "device.h"
#include "vdlp_tms99xxa.h"

namespace {

// The machine side: acknowledges every request, as an interrupt handler would.
class Machine : public Device {
public:
    Machine() : Device(AString("SMS"), nullptr) {}
    int64_t raiseEvent(Device *, int, int64_t) override
    {
        ++requests;
        return 1;
    }
    int64_t requests = 0;
};

void setupMode4(vdlpTMS99XXA &v)
{
    auto reg = [&v](int n, uint8_t value) {
        v.writeControl(value);
        v.writeControl(uint8_t(0x80 | n));
    };
    reg(0, 0x16);    // mode 4, line interrupt enabled
    reg(1, 0xE0);    // display on, frame interrupt enabled, 8 x 8 sprites
    reg(2, 0xFF);    // name table 0x3800
    reg(5, 0xFF);    // sprite attributes 0x3F00
    reg(6, 0xFB);    // sprite patterns 0x0000
    reg(10, 0);      // a line interrupt on every line
    for (int i = 0; i < 32; ++i)
        v.cram[i] = uint8_t(i * 5 + 1);
    uint32_t seed = 12345;
    for (int i = 0; i < 0x3800; ++i) {
        seed = seed * 1103515245u + 12345u;
        v.vram[i] = uint8_t(seed >> 16);
    }
    for (int e = 0; e < 32 * 28; ++e) {
        const int tile = (e * 7) % 448;
        const int attr = (e & 3) << 1 | ((e & 4) ? 0x08 : 0) | ((e % 5) == 0 ? 0x10 : 0);
        v.vram[0x3800 + 2 * e] = uint8_t(tile);
        v.vram[0x3800 + 2 * e + 1] = uint8_t((tile >> 8) | attr);
    }
    for (int s = 0; s < 64; ++s) {
        v.vram[0x3F00 + s] = uint8_t((s / 8) * 24 + 4);
        v.vram[0x3F80 + 2 * s] = uint8_t((s % 8) * 30 + (s / 8) * 3);
        v.vram[0x3F81 + 2 * s] = uint8_t(s + 1);
    }
}

// Frames drawn with the chip paced by step(chip), the interrupt line tested
// after every step.
template <typename Step>
void drawFrames(benchmark::State &state, Step step)
{
    Machine machine;
    auto *v = new vdlpTMS99XXA(AString("TMS9918A"), &machine, 0, 1);
    setupMode4(*v);
    int64_t frames = 0;
    for (auto _ : state) {
        v->regs[vdlpTMS99XXA::kR8] = uint8_t(frames);
        v->regs[vdlpTMS99XXA::kR9] = uint8_t(frames * 3 % 224);
        const int32_t target = v->frameCount + 1;
        while (v->frameCount != target) {
            step(*v);
            if (v->interruptLine())
                v->readStatus();
        }
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["requests/frame"] = double(machine.requests) / double(frames ? frames : 1);
}

void BM_Mode4FramesByLine(benchmark::State &state)
{
    drawFrames(state, [](vdlpTMS99XXA &v) { v.runLine(); });
}
BENCHMARK(BM_Mode4FramesByLine)->Unit(benchmark::kMicrosecond);

void BM_Mode4FramesByDot(benchmark::State &state)
{
    drawFrames(state, [](vdlpTMS99XXA &v) { v.clock(); });
}
BENCHMARK(BM_Mode4FramesByDot)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
