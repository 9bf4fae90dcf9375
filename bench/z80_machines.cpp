// Frames per second of the whole Z80 machines on a host that serves the
// images and drops pictures and samples.
//
// ColecoVision: the BIOS stand-in and the test cartridge (Graphics II text,
// five sprites on a line, the frame NMI, a tone, a busy main loop).
// Master System: the 128 KB test cartridge (mode 4, sprites, a tone) with
// the line counter set to interrupt on every line; requests that come while
// the handler still runs are taken late or merge, so it runs about 144 times
// a frame (the lineIrq/frame counter) besides the frame interrupt.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "frontend.h"
#include "platform_cv.h"
#include "platform_sms.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes image(const char *name)
{
    const std::string stem(name);
    const char *ext = stem.rfind("sms_", 0) == 0 ? ".sms" : ".bin";
    std::ifstream f(std::string(Z80_BENCH_CARTS) + "/" + stem + ext, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Serves media slots from byte arrays; everything else is the plain host,
// which drops pictures and samples.
class ServingHost : public Frontend
{
public:
    ServingHost() : previous_(gFrontend) { gFrontend = this; }
    ~ServingHost() override { gFrontend = previous_; }

    std::vector<Bytes> media;

    int xLoadMedia(int slot, void *buffer, int size) override
    {
        if (slot < 0 || size_t(slot) >= media.size() || media[size_t(slot)].empty())
            return -1;
        const Bytes &b = media[size_t(slot)];
        const int n = size < int(b.size()) ? size : int(b.size());
        std::memcpy(buffer, b.data(), size_t(n));
        return n;
    }
    ATArray<feInputData> *xGetInputData() override { return &input_; }

private:
    Frontend *previous_;
    ATArray<feInputData> input_;
};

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

void BM_MasterSystemFrame(benchmark::State &state)
{
    ServingHost host;
    host.media = {image("sms_test_cart")};
    if (host.media[0].size() != 131072) {
        state.SkipWithError("test image missing");
        return;
    }
    auto m = std::make_unique<platformSMS>();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    m->vdp.regs[vdlpTMS99XXA::kR10] = 0;     // a line interrupt on every line
    for (int f = 0; f < 5; ++f)
        m->runFrame();
    for (auto _ : state)
        m->runFrame();
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // the handler's count of line interrupts in the last frame
    state.counters["lineIrq/frame"] = double(m->ram[4]);
}
BENCHMARK(BM_MasterSystemFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
