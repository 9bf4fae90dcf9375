// Presenting a machine's picture: a 640x480 0x8888 frame uploaded with
// xUpdateLines of all rows and shown with xShowFrame (draw and swap), in a
// 640x480 view and in a 1280x960 one. Target: at least 240 presented frames
// a second (4x a 60 Hz machine) in the 640x480 view.
//
// Needs an X display with GL; run it under tests/support/with-xvfb (Mesa
// llvmpipe, no vertical sync).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <vector>

#include "qfrontend.h"

namespace {

void BM_PresentFrame(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    const int viewWidth = int(state.range(0));
    const int viewHeight = viewWidth * 3 / 4;
    QFrontend view(QStringLiteral("."));
    view.resize(viewWidth, viewHeight);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        state.SkipWithError("the window did not appear");
        return;
    }
    view.setSwapInterval(0);
    feScreenMode mode;
    mode.width = 640;
    mode.height = 480;
    mode.format = 0x8888;
    view.xSetScreenMode(0, &mode);
    std::vector<uint32_t> picture(size_t(640) * 480);
    uint32_t frame = 0;
    for (auto _ : state) {
        // A picture that changes every frame, as a running machine's does.
        for (size_t i = 0; i < picture.size(); i += 61)
            picture[i] = 0xFF000000u | (frame * 2654435761u + uint32_t(i));
        view.xUpdateLines(0, 0, 480, picture.data());
        view.xShowFrame(0, nullptr);
        ++frame;
    }
    view.makeCurrent();
    glFinish();
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PresentFrame)->Arg(640)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
