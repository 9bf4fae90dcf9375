// One emulated second of sound through the view into an OpenAL loopback
// device: 44,100 pushed stereo frames and 60 frame-end syncs. The device is
// rendered outside the timing between frames, as a sound card would play it.
// Target: at most 1% of a second (100x real time), no allocation per push.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <AL/alext.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "audio_output.h"
#include "qfrontend.h"

namespace {

// Incremented by the replacement operator new below on every allocation in the process.
std::atomic<long long> gAllocations{0};

ALCdevice *gDevice = nullptr;

ALCdevice *openLoopback(const ALCint **attributes)
{
    // Stereo, 16-bit, 44100 Hz, matching the format the view opens below; the 0 ends the attribute
    // list.
    static const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                   ALC_SHORT_SOFT, ALC_FREQUENCY, 44100, 0};
    // The loopback device is an extension, so its entry point is looked up at run time. If the
    // lookup fails, a null device is returned and stored.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    *attributes = attrs;
    gDevice = open ? open(nullptr) : nullptr;
    return gDevice;
}

void BM_OneEmulatedSecond(benchmark::State &state)
{
    // The opener must be installed before xOpenAudio creates the device; it is reset once the run
    // ends.
    audioSetDeviceOpener(openLoopback);
    QFrontend view(QStringLiteral("."));
    feAudioFormat format;
    format.isSigned = true;
    format.rate = 44100;
    format.bits = 16;
    format.channels = 2;
    view.xOpenAudio(format);
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(
        alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    // Room for 2048 stereo frames, more than the 1024 rendered per call.
    std::vector<int16_t> played(2 * 2048);

    long long allocations = 0;
    int16_t frame[2] = {0, 0};
    for (auto _ : state) {
        // 60 frames of 735 pushes each give 44,100 stereo frames, one emulated second.
        for (int f = 0; f < 60; ++f) {
            // Only allocations during the pushes and the sync are counted; the render step below
            // is excluded.
            const long long before = gAllocations.load(std::memory_order_relaxed);
            for (int i = 0; i < 735; ++i) {
                frame[0] = int16_t(i * 37);
                frame[1] = int16_t(-i * 37);
                view.xPushAudioSample(frame, sizeof frame);
            }
            view.xSyncAudio();
            allocations += gAllocations.load(std::memory_order_relaxed) - before;
            state.PauseTiming();
            render(gDevice, played.data(), 1024);   // the card plays on
            state.ResumeTiming();
        }
    }
    state.counters["allocations_per_second"] =
        benchmark::Counter(double(allocations) / double(state.iterations()));
    // kIsRate divides iterations by elapsed time, and each iteration is one emulated second. For
    // example, 0.01 s per iteration gives 100.
    state.counters["realtime_factor"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate);
    audioSetDeviceOpener(nullptr);
}
BENCHMARK(BM_OneEmulatedSecond)->Unit(benchmark::kMillisecond);

}  // namespace

// Replaces the global operator new for the whole program so every allocation is counted. A
// zero-byte request is turned into 1 so it still returns a distinct pointer.
void *operator new(std::size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Both delete forms free with std::free, matching the std::malloc in operator new.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

int main(int argc, char **argv)
{
    // Without an X display, Qt is switched to its offscreen platform so QApplication can start.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
