// GPU services lent to machines, as the 3DO surfaces use them:
//  - BM_WriteFbo / BM_ReadFbo: a whole 320x240 surface written unmasked and
//    read back; target at least 300 of each a second (5x the 60 Hz field rate);
//  - BM_WriteFboCheckerboard: the same block masked as a checkerboard (one
//    quad per clear pixel, the worst case): reported;
//  - BM_ScreenList: a screen list of one textured 640x480 quad presented;
//    target at least 240 a second;
//  - BM_ThousandBatches: one list of 1,000 one-quad batches into an FBO:
//    reported.
// Needs an X display with GL: run under tests/support/with-xvfb.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <vector>

#include "qfrontend.h"
#include "render_list.h"

namespace {

// Returns null after SkipWithError when there is no display or the window never shows, so each
// benchmark must return at once on null. Otherwise it turns off swap waiting and makes the view's
// GL context current, so the glFinish calls below act on that same context.
std::unique_ptr<QFrontend> makeView(benchmark::State &state, int w = 640, int h = 480)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return nullptr;
    }
    auto view = std::make_unique<QFrontend>(QStringLiteral("."));
    view->resize(w, h);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) {
        state.SkipWithError("the window did not appear");
        return nullptr;
    }
    view->setSwapInterval(0);
    view->makeCurrent();
    return view;
}

// Builds a 320x240 opaque block. The value x*7+y*13 is shifted left one bit, which leaves bit 0
// free for the checker bit (x+y)&1. For example, (0,0) gets bit 0 clear and (1,0) gets it set.
// Without checker, bit 0 is always 0. The largest value is 5340<<1, which stays well below the
// alpha byte.
std::vector<uint32_t> surface(bool checker)
{
    std::vector<uint32_t> px(320 * 240);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            px[size_t(y * 320 + x)] = 0xFF000000u | uint32_t(x * 7 + y * 13) << 1 | (checker ? uint32_t((x + y) & 1) : 0u);
    return px;
}

void BM_WriteFbo(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    // Only the argument after the pixel pointer differs from the checkerboard run: 0 here, 1
    // there.
    const int f = view->xCreateFBO(320, 240);
    const std::vector<uint32_t> px = surface(false);
    for (auto _ : state)
        view->xWriteFBO(f, 0, 0, 320, 240, px.data(), 0, false);
    // Waits for all queued GL work, so the real time measured covers the uploads and not just
    // their submission.
    glFinish();
    // kIsRate divides the iteration count by elapsed time, giving writes per second.
    state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteFbo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadFbo(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    const int f = view->xCreateFBO(320, 240);
    std::vector<uint32_t> px = surface(false);
    // Written once before the loop, so every read returns the same known content.
    view->xWriteFBO(f, 0, 0, 320, 240, px.data(), 0, false);
    for (auto _ : state)
        view->xReadFBO(f, 0, 0, 320, 240, px.data(), false);
    state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFbo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFboCheckerboard(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    const int f = view->xCreateFBO(320, 240);
    const std::vector<uint32_t> px = surface(true);
    for (auto _ : state)
        view->xWriteFBO(f, 0, 0, 320, 240, px.data(), 1, false);
    glFinish();
    state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteFboCheckerboard)->Unit(benchmark::kMillisecond)->UseRealTime();

// Appends the four corners (x0,y0), (x1,y0), (x1,y1), (x0,y1) once per layer, so layers=2 gives
// eight points with the same coordinates. Only x and y are set on each point.
ATArray<feRenderPoint> quad(double x0, double y0, double x1, double y1, int layers)
{
    ATArray<feRenderPoint> p;
    for (int l = 0; l < layers; ++l)
        for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
            feRenderPoint q;
            q.x = x;
            q.y = y;
            p.append(q);
        }
    return p;
}

void BM_ScreenList(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    feScreenMode mode;
    mode.width = 640;
    mode.height = 480;
    mode.format = 0x8888;
    view->xSetScreenMode(0, &mode);
    std::vector<uint32_t> px(640 * 480, 0xFF336699u);
    // A single-colour texture the size of the screen mode set above.
    const int t = view->xCreateTexture(640, 480, px.data());
    feRenderList list;
    feRenderBatch &b = list.addBatch();
    b.screenTexture = 0;
    b.textureKinds.append(feRenderBatch::HostTexture);
    b.textureIds.append(t);
    b.mode = feRenderBatch::NoBlend;
    // Two identical corner layers for the one host texture named in textureIds.
    b.addQuad(quad(0, 0, 640, 480, 2), 0);
    for (auto _ : state)
        view->xRenderBatch(&list);
    glFinish();
    state.counters["per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScreenList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThousandBatches(benchmark::State &state)
{
    auto view = makeView(state);
    if (!view)
        return;
    const int f = view->xCreateFBO(320, 240);
    feRenderList list;
    list.toScreen = 0;
    // Draws into FBO f instead of a screen.
    list.target = f;
    for (int i = 0; i < 1000; ++i) {
        feRenderBatch &b = list.addBatch();
        // The unsigned multiply wraps and the shift keeps 24 bits. For i=1 that gives 0xFF9E3779.
        b.color = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        // x stays in 0..299 and y in 0..219, so each 20-pixel square ends at most at 319,239,
        // inside the FBO. For example, i=10 gives x=70, y=110.
        const double x = (i * 37) % 300, y = (i * 11) % 220;
        b.addQuad(quad(x, y, x + 20, y + 20, 1), 0);
    }
    for (auto _ : state)
        view->xRenderBatch(&list);
    glFinish();
    state.counters["lists_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ThousandBatches)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
