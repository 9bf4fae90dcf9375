// A full repaint of a 1920x1080 hex editor over 1 MiB, and the access calls
// one paint makes.
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <vector>

#include "hex_edit.h"

namespace {

class Memory
{
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 20);
    int64_t calls = 0;
    // Op 0 gives the size, 1 reads a byte (0 past the end), 2 writes one, 3 marks bytes whose low
    // address byte is 0x42; every call is counted.
    int64_t access(deviceBlock *, uint32_t op, uint64_t index, int64_t value)
    {
        ++calls;
        switch (op) {
        case 0: return int64_t(bytes.size());
        case 1: return index < bytes.size() ? bytes[index] : 0;
        case 2: if (index < bytes.size()) bytes[index] = uint8_t(value); return 0;
        case 3: return (index & 0xFF) == 0x42 ? 0xFF : 0; // a few coloured bytes
        default: return 0;
        }
    }
};

void Repaint(benchmark::State &state)
{
    Memory mem;
    for (size_t i = 0; i < mem.bytes.size(); ++i)
        mem.bytes[i] = uint8_t(i * 131 + (i >> 8));
    deviceBlockAccessor a;
    a.bind<&Memory::access>(&mem, nullptr);
    HexEdit edit(nullptr, a);
    edit.setFrameShape(QFrame::NoFrame);
    // No frame and no scroll bars, so the viewport is the whole 1920 x 1080 area.
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit.resize(1920, 1080);
    edit.show();
    QApplication::processEvents();
    // Half way into the 1 MiB, so rows exist both above and below the view.
    edit.goToOffset(0x80000, false);
    QWidget *vp = static_cast<QAbstractScrollArea &>(edit).viewport();
    QImage target(vp->size(), QImage::Format_ARGB32_Premultiplied);
    vp->render(&target);
    // The first render is a warm-up; the counter is reset and one more render counts the access
    // calls of a single paint.
    mem.calls = 0;
    vp->render(&target);
    const int64_t perPaint = mem.calls;
    for (auto _ : state) {
        vp->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["repaints/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["access calls/paint"] = double(perPaint);
}
BENCHMARK(Repaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, since the platform plugin is chosen then; no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
