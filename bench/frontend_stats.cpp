// The view's statistics block (five lines) and two light-gun crosshairs
// drawn over a presented 640x480 picture every frame, against the picture
// alone in the same run; target at least 0.9x its frames per second (the
// "ratio" counter). Between two statistics updates a frame allocates
// nothing (checked by the view tests).
//
// Needs an X display with GL; run it under tests/support/with-xvfb (Mesa
// llvmpipe, no vertical sync).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

#include "qfrontend.h"

namespace {

int64_t gMicros = 0;
uint64_t gTicks = 0;

double present(QFrontend &view, std::vector<uint32_t> &picture, int n)
{
    QElapsedTimer t;
    t.start();
    for (int f = 0; f < n; ++f) {
        for (size_t i = 0; i < picture.size(); i += 61)
            picture[i] = 0xFF000000u | (uint32_t(f) * 2654435761u + uint32_t(i));
        view.xUpdateLines(0, 0, 480, picture.data());
        view.xShowFrame(0, nullptr);
    }
    view.makeCurrent();
    glFinish();
    return n * 1e9 / double(t.nsecsElapsed());
}

void BM_PresentWithStatistics(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    QFrontend view(QStringLiteral("."));
    view.resize(640, 480);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the window did not appear");
        return;
    }
    view.setSwapInterval(0);
    view.clockMicros = [] { return gMicros; };
    view.clockTicks = [] { return gTicks; };
    feScreenMode mode;
    mode.width = 640;
    mode.height = 480;
    mode.format = 0x8888;
    view.xSetScreenMode(0, &mode);
    std::vector<uint32_t> picture(size_t(640) * 480);

    // A fixed text block: two counters after two seconds.
    view.makeCurrent();
    view.resetStatistics();
    view.xAddCounter(AString("CEL"), false);
    view.xAddCounter(AString("DMA"), true);
    gMicros = 1000001;
    view.drawStatistics();
    gMicros = 2000002;
    gTicks = 1000;
    view.drawStatistics();
    feCrosshair a, b;
    a.x = 100;
    a.y = 100;
    b.x = 400;
    b.y = 300;

    double plain = 0, shown = 0;
    for (auto _ : state) {
        view.showStatistics = false;
        view.crosshairs.clear();
        plain += present(view, picture, 30);
        view.showStatistics = true;
        view.crosshairs.append(a);
        view.crosshairs.append(b);
        shown += present(view, picture, 30);
    }
    const double n = double(state.iterations());
    state.counters["fps_picture"] = plain / n;
    state.counters["fps_with_overlay"] = shown / n;
    state.counters["ratio"] = shown / plain;
}
BENCHMARK(BM_PresentWithStatistics)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
