// Recording cost on the Master System test cartridge: frames per second
// without recording (argument -1) and while recording at a key-frame period
// of 1 s and 0 s (a key frame before every frame).  The chunks go into a
// 4 MiB scratch ring, as the file thread's copy would; the ratio of the
// recording runs to the plain one is the figure of interest (>= 0.9 at 1 s).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform_sms.h"
#include "recorder.h"
#include "serving_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes cartridge()
{
    std::ifstream f(std::string(Z80_BENCH_CARTS) + "/sms_test_cart.sms", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Copies chunk bytes into a ring, like the client side of the file thread.
class RingSink : public recordingSink
{
public:
    RingSink() : ring(4u << 20) {}
    void write(const void *data, int length) override
    {
        const uint8_t *p = static_cast<const uint8_t *>(data);
        while (length > 0) {
            const int piece = std::min<int>(length, int(ring.size() - at));
            std::memcpy(ring.data() + at, p, size_t(piece));
            at = (at + size_t(piece)) % ring.size();
            p += piece;
            length -= piece;
        }
    }
    std::vector<uint8_t> ring;
    size_t at = 0;
};

// The host: serves the cartridge, counts audio frames, records input.
class RecordingHost : public ServingHost
{
public:
    void xPushAudioSample(const void *, int) override { ++sampleTick; }
    ATArray<feInputData> *xGetInputData() override
    {
        ATArray<feInputData> *input = ServingHost::xGetInputData();
        if (writer && machine)
            writer->writeInput(*input, machine->tickCounter, sampleTick);
        return input;
    }

    uint32_t sampleTick = 0;
    recordingWriter *writer = nullptr;
    Platform *machine = nullptr;
};

void BM_MasterSystemRecording(benchmark::State &state)
{
    const int period = int(state.range(0));
    RecordingHost host;
    host.media = {cartridge()};
    if (host.media[0].size() != 131072) {
        state.SkipWithError("test image missing");
        return;
    }
    auto m = std::make_unique<platformSMS>();
    host.machine = m.get();
    for (int f = 0; f < 30; ++f)
        m->runFrame();
    RingSink sink;
    recordingWriter writer(&sink);
    if (period >= 0) {
        recordingHead head;
        head.machineName = m->name;
        head.sampleRate = 44100;
        writer.writeHead(m.get(), head, PlatformInfo(), ATArray<int>());
        host.writer = &writer;
        host.sampleTick = 0;
    }
    for (auto _ : state) {
        if (period >= 0 && writer.keyFrameDue(host.sampleTick, period))
            writer.keyFrame(m.get(), period, host.sampleTick);
        m->runFrame();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MasterSystemRecording)->Arg(-1)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
