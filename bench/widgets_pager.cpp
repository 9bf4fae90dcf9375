// The pager at 1280 x 720: frames drawn while a stepped clock swipes a page
// away and settles it, back and forth, with a pointer sweeping over the
// children every frame (the hover rule visits every page). 100 pages of
// 6 rows x 5 composite buttons against one page of the same, same run:
// only the current and the neighbour page are laid out and drawn, so the
// goal is at least 0.9x the frames per second of one page (compare the
// "fps" counters of the two runs).
//
// Needs an X display with GL; run it under tests/support/with-xvfb (Mesa
// llvmpipe, no vertical sync).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>
#include <string>

#include "gg_test_view.h"
#include "ggcomplex.h"
#include "ggpager.h"

namespace {

uint64_t gNow = 0;
uint64_t steppedClock()
{
    return gNow;
}

ggComplex *tile(const std::string &label)
{
    auto *b = new ggComplex(0xC0503828u, 4, ggComplexHandler());
    b->hoverColour = 0xD0906040u;
    b->selectedColour = 0xE02080D0u;
    b->label = label.c_str();
    b->textFlags = 10;
    b->selectable = true;
    b->setGeometry(0, 0, 200, 90);
    return b;
}

void BM_PagerFrames(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    const int pageCount = int(state.range(0));
    const int w = 1280, h = 720;
    auto view = std::make_unique<ggTestView>(w, h);
    auto pager = std::make_unique<ggPager>(w, h, 100, 10);
    pager->clock = steppedClock;
    view->paintHook = [&] { pager->paint(); };
    view->cleanup = [&] { pager.reset(); };
    pager->addHeaderItem(tile("Header"), 0);
    pager->addFooterItem(tile("Footer"), 0);
    for (int pg = 0; pg < pageCount; ++pg)
        for (int r = 0; r < 6; ++r)
            for (int i = 0; i < 5; ++i)
                pager->addItem(tile("P" + std::to_string(pg) + " R" + std::to_string(r) + " #" + std::to_string(i)),
                               pg, r, 0);
    view->renderFrame();   // glyph pages built

    gNow = 1000000;
    int frame = 0;
    bool left = true;
    for (auto _ : state) {
        if (pager->state == 0) {
            // A swipe of 0.6 of the width, released: the settle completes it.
            const int x0 = left ? 1000 : 280;
            const int x1 = left ? x0 - 768 : x0 + 768;
            pager->mousePress(ggPoint{x0, 360}, 1);
            pager->mouseMove(ggPoint{(x0 + x1) / 2, 360}, 1);
            pager->mouseMove(ggPoint{x1, 360}, 1);
            pager->mouseRelease(ggPoint{x1, 360}, 0);
            left = !left;
        } else {
            pager->mouseMove(ggPoint{(frame * 37) % w, 120 + (frame * 13) % 480}, 0);
        }
        gNow += 16667;
        view->renderFrame();
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["page"] = pager->page;
    view.reset();
}

BENCHMARK(BM_PagerFrames)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
