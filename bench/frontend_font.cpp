// The OpenGL font: one glyph page built by Qt and uploaded (256 glyphs into
// the atlas textures), and a five-line, 150-character statistics block
// drawn from warm pages over a presented 640x480 picture every frame,
// against the picture alone in the same run (target: at least 0.9x its
// frames per second; see the "ratio" counter of BM_PresentWithText).
//
// Needs an X display with GL; run it under tests/support/with-xvfb (Mesa
// llvmpipe, no vertical sync).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

#include "glfontattractor.h"
#include "qfrontend.h"

namespace {

std::unique_ptr<QFrontend> makeView(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return nullptr;
    }
    auto view = std::make_unique<QFrontend>(QStringLiteral("."));
    view->resize(640, 480);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        state.SkipWithError("the window did not appear");
        return nullptr;
    }
    view->setSwapInterval(0);
    feScreenMode mode;
    mode.width = 640;
    mode.height = 480;
    mode.format = 0x8888;
    view->xSetScreenMode(0, &mode);
    return view;
}

void BM_BuildPage(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    view->makeCurrent();
    glFontAttractor font;
    for (auto _ : state) {
        font.clearCache();
        font.buildPage(int(state.range(0)));
    }
    glFinish();
}
BENCHMARK(BM_BuildPage)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

const AString kBlock("FPS: 59, Lineup 14371\nSndBuff used by 50%\n\tTraffic = 500000 units, by 50 events\n"
                     "\tCPU usage = 33.3%, by 120 events\n\tTraffic = 1024 units, by 3 events");

// Frames per second of n frames, with or without the text block.
double presentFrames(QFrontend &view, glFontAttractor &font, std::vector<uint32_t> &picture, int n, bool text)
{
    const float tl[3] = {10, 10, 0}, tr[3] = {330, 10, 0}, br[3] = {330, 90, 0}, bl[3] = {10, 90, 0};
    const uint32_t background = 0x60808080u;
    QElapsedTimer t;
    t.start();
    for (int f = 0; f < n; ++f) {
        for (size_t i = 0; i < picture.size(); i += 61)
            picture[i] = 0xFF000000u | (uint32_t(f) * 2654435761u + uint32_t(i));
        view.xUpdateLines(0, 0, 480, picture.data());
        view.suppressSwap = true;
        view.xShowFrame(0, nullptr);
        view.suppressSwap = false;
        if (text)
            font.drawInQuad(kBlock, tl, tr, br, bl, &background);
        view.swapBuffers();
    }
    glFinish();
    return n * 1e9 / double(t.nsecsElapsed());
}

void BM_PresentWithText(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    view->makeCurrent();
    glFontAttractor font;
    std::vector<uint32_t> picture(size_t(640) * 480);
    presentFrames(*view, font, picture, 5, true);   // warm pages
    double plain = 0, text = 0;
    for (auto _ : state) {
        plain += presentFrames(*view, font, picture, 30, false);
        text += presentFrames(*view, font, picture, 30, true);
    }
    const double n = double(state.iterations());
    state.counters["fps_picture"] = plain / n;
    state.counters["fps_with_text"] = text / n;
    state.counters["ratio"] = text / plain;
}
BENCHMARK(BM_PresentWithText)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
