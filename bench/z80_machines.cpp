// Frames per second of the whole Z80 machines on a host that serves the
// images and drops pictures and samples, and (the *ToHost benchmarks) on one
// that also turns every frame's RGB565 picture into 32-bit host pixels, the
// work a front end pays for each frame it shows.
//
// ColecoVision: the BIOS stand-in and the test cartridge (Graphics II text,
// five sprites on a line, the frame NMI, a tone, a busy main loop).
// Master System: the 128 KB test cartridge (mode 4, sprites, a tone) with
// the line counter set to interrupt on every line; requests that come while
// the handler still runs are taken late or merge, so it runs about 144 times
// a frame (the lineIrq/frame counter) besides the frame interrupt.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform_cv.h"
#include "platform_sms.h"
#include "serving_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes image(const char *name)
{
    const std::string stem(name);
    const char *ext = stem.rfind("sms_", 0) == 0 ? ".sms" : ".bin";
    std::ifstream f(std::string(Z80_BENCH_CARTS) + "/" + stem + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Converts every presented picture to 0xAARRGGBB pixels, each channel
// widened by repeating its top bits.
class ConvertingHost : public ServingHost
{
public:
    int presented = 0;
    std::vector<uint32_t> pixels;

    using Frontend::xSetScreenMode;
    void xSetScreenMode(int, const feScreenMode *mode) override
    {
        width_ = mode->width;
        height_ = mode->height;
    }
    void xShowFrame(int, const void *picture) override
    {
        ++presented;
        if (!picture)
            return;
        const size_t n = size_t(width_) * size_t(height_);
        pixels.resize(n);
        const auto *src = static_cast<const uint16_t *>(picture);
        for (size_t i = 0; i < n; ++i) {
            const uint32_t c = src[i];
            const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            pixels[i] = 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
        }
    }

private:
    int width_ = 256, height_ = 192;
};

// Runs frames of a machine, converting one picture a frame: the one it
// presented, or (a still picture) the one it shows again.
template <typename Machine>
void framesToHost(benchmark::State &state, ConvertingHost &host, Machine &m)
{
    for (auto _ : state) {
        const int before = host.presented;
        m.runFrame();
        if (host.presented == before)
            m.redraw(false);
    }
    benchmark::DoNotOptimize(host.pixels.data());
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ColecoVisionFrame(benchmark::State &state)
{
    ServingHost host;
    host.media = {image("cv_bios_stub"), image("cv_test_cart")};
    if (host.media[0].size() != 8192 || host.media[1].size() != 16384) {
        state.SkipWithError("test images missing");
        return;
    }
    auto m = std::make_unique<platformCV>();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    for (auto _ : state)
        m->runFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColecoVisionFrame)->Unit(benchmark::kMicrosecond);

// The Master System on its test cartridge past its start, with a line
// interrupt on every line.
std::unique_ptr<platformSMS> warmMasterSystem()
{
    auto m = std::make_unique<platformSMS>();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    m->vdp.regs[vdlpTMS99XXA::kR10] = 0;
    for (int f = 0; f < 5; ++f)
        m->runFrame();
    return m;
}

void BM_MasterSystemFrame(benchmark::State &state)
{
    ServingHost host;
    host.media = {image("sms_test_cart")};
    if (host.media[0].size() != 131072) {
        state.SkipWithError("test image missing");
        return;
    }
    auto m = warmMasterSystem();
    for (auto _ : state)
        m->runFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // the handler's count of line interrupts in the last frame
    state.counters["lineIrq/frame"] = double(m->ram[4]);
}
BENCHMARK(BM_MasterSystemFrame)->Unit(benchmark::kMicrosecond);

void BM_ColecoVisionFrameToHost(benchmark::State &state)
{
    ConvertingHost host;
    host.media = {image("cv_bios_stub"), image("cv_test_cart")};
    if (host.media[0].size() != 8192 || host.media[1].size() != 16384) {
        state.SkipWithError("test images missing");
        return;
    }
    auto m = std::make_unique<platformCV>();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    framesToHost(state, host, *m);
}
BENCHMARK(BM_ColecoVisionFrameToHost)->Unit(benchmark::kMicrosecond);

void BM_MasterSystemFrameToHost(benchmark::State &state)
{
    ConvertingHost host;
    host.media = {image("sms_test_cart")};
    if (host.media[0].size() != 131072) {
        state.SkipWithError("test image missing");
        return;
    }
    auto m = warmMasterSystem();
    framesToHost(state, host, *m);
}
BENCHMARK(BM_MasterSystemFrameToHost)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
