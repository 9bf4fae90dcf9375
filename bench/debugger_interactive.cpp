// A full repaint of a 1280x1024 text view over a log of 10^3 and of 10^6
// entries with 200 markers on screen: the paint must not depend on the
// log's length.
#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "aeditory.h"
#include "interactive.h"

namespace {

class MarkedLog : public logEditory
{
public:
    explicit MarkedLog(int32_t capacity) : logEditory(capacity) {}
    ATArray<interactiveLine> marks;
    // Rebuilds the same 200 markers on each call into the member marks, so the returned pointer's
    // contents are replaced by the next call.
    const ATArray<interactiveLine> *markers(int64_t first, int64_t count) override
    {
        // 200 markers over the visible lines: squares, circles, triangles and arrows.
        marks.clear(false);
        for (int i = 0; i < 200; ++i) {
            interactiveLine m;
            // kind takes the values 0 to 4 in turn.
            m.kind = i % 5;
            // Lines stay within first to first + count - 1: with count 50 and i = 3, line is first
            // + 21 and line2 first + 39.
            m.line = first + (i * 7) % count;
            m.line2 = first + (i * 13) % count;
            m.col0 = 60 + (i % 20) * 4;
            m.col1 = m.col0 + 10;
            marks.append(m);
        }
        return &marks;
    }
};

void Repaint(benchmark::State &state)
{
    const int32_t entries = int32_t(state.range(0));
    MarkedLog log(entries);
    // Colours cycle by the low two bits of the index, so every fourth line gets 0.
    const uint32_t colours[] = {0, 0xC0C0FF, 0xC0FFC0, 0xFFC0C0};
    for (int32_t i = 0; i < entries; ++i)
        log.append(AString(QString("%1: a log line of the benchmark with some text in it").arg(i)), colours[i & 3]);
    Interactive view(nullptr, &log);
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1280, 1024);
    view.show();
    QApplication::processEvents();
    QWidget *vp = static_cast<QAbstractScrollArea &>(view).viewport();
    QImage target(vp->size(), QImage::Format_ARGB32_Premultiplied);
    vp->render(&target);
    // Scrolls to the middle after a first render, so the timed paints show lines half way down the
    // log whatever its length.
    view.verticalScrollBar()->setValue(entries / 2);
    for (auto _ : state) {
        vp->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["repaints/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Repaint)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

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
