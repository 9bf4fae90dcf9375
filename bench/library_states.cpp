// Saving a state from the library and listing the stack again: every F5 and
// F4 appends the running machine's state (with its screenshot) and relists
// the whole stack with one picture per state. Target: at least 10 saves a
// second with 200 states in the stack.
//
// The machine is Master System sized (24 KiB of memory blocks, a 256 x 192
// screenshot); the stack is put back to its 200 states every 10 saves so
// the figure stays that of a 200-state stack. GUI thread work: wall time.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "axobject.h"
#include "device.h"
#include "dumplibrary.h"
#include "platform.h"

namespace {

class RamDevice : public Device
{
public:
    RamDevice(const AString &name, Device *parent, std::vector<uint8_t> &ram) : Device(name, parent)
    {
        addBlock("ram", ram.data(), int32_t(ram.size()), "8");
    }
};

class Machine : public Platform
{
public:
    Machine() : Platform("SMS"), ram(8192), vram(16384)
    {
        std::mt19937 rng(3);
        for (auto &b : ram)
            b = uint8_t(rng());
        for (auto &b : vram)
            b = uint8_t(rng());
        new RamDevice("cpu", this, ram);
        new RamDevice("vdp", this, vram);
    }
    void step()
    {
        ram[size_t(n * 31) % ram.size()] ^= 0x33;
        vram[size_t(n * 97) % vram.size()] += 1;
        ++n;
    }
    std::vector<uint8_t> ram, vram;
    int n = 0;
};

QImage screenshot(int seed)
{
    QImage shot(256, 192, QImage::Format_RGB32);
    for (int y = 0; y < shot.height(); ++y) {
        auto *line = reinterpret_cast<uint32_t *>(shot.scanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            line[x] = 0xFF000000u | uint32_t((x * 3 + seed) & 0xFF) << 16 |
                      uint32_t((y * 5) & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
    }
    return shot;
}

void BM_SaveAndRelist(benchmark::State &state)
{
    const int stackStates = int(state.range(0));
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    {
        AXObject config(AString("Config"));
        dumpLibrary library(config.node("Library"));
        library.setPlatform(QStringLiteral("SMS"), platformInfoSMS().media);
        Machine machine;
        QHash<int, dumpAdapter *> media;
        for (int i = 0; i < stackStates; ++i) {
            machine.step();
            library.saveMachineState(&machine, media, screenshot(i), false);
        }
        const QString stack = library.stationPath;
        const QString kept = stack + QStringLiteral(".200");
        QFile::copy(stack, kept);

        int sinceReset = 0;
        for (auto _ : state) {
            if (sinceReset == 10) {
                state.PauseTiming();
                QFile::remove(stack);
                QFile::copy(kept, stack);
                library.fillDumpItem(QString(), true);
                sinceReset = 0;
                state.ResumeTiming();
            }
            machine.step();
            if (!library.saveMachineState(&machine, media, screenshot(sinceReset), false))
                state.SkipWithError("save failed");
            ++sinceReset;
        }
        state.counters["saves_per_s"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
        library.releaseMedia(media);
    }
    QDir::setCurrent(previous);
}
BENCHMARK(BM_SaveAndRelist)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
