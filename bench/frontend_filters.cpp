// Screen filters and scaling scripts.
//  - BM_RasterFilterPresent: a 640x480 picture drawn through raster_filter
//    as the screen shader into a 1280x960 view and swapped; target at least
//    90 presented frames a second (1.5x a 60 Hz refresh). Needs an X display
//    with GL: run under tests/support/with-xvfb.
//  - BM_ScaleEmptyFilter vs BM_PlainReplication: a 64x64 texture at x2;
//    the runner with an empty filter should take at most twice the loop.
//  - BM_ScaleEdgeFilter: a filter calling dist and mix for every pixel;
//    reported as textures per second.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

#include "qfrontend.h"
#include "scriptscaler.h"

namespace {

void BM_RasterFilterPresent(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    // Works in a temporary directory so the relative path shaders/raster.frag is written there;
    // every exit path below restores the old directory.
    QTemporaryDir dir;
    const QString old = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QDir().mkpath("shaders");
    {
        QFrontend view(QStringLiteral("."));   // registers the resources
        // The copy lands at shaders/raster.frag, the name passed to setScreenShader below.
        QFile in(":/shaders/raster_filter.frag"), out("shaders/raster.frag");
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("no raster_filter.frag");
            QDir::setCurrent(old);
            return;
        }
        out.write(in.readAll());
        out.close();
        view.resize(1280, 960);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) {
            state.SkipWithError("the window did not appear");
            QDir::setCurrent(old);
            return;
        }
        // Swap interval 0, so presenting is not held to the display's refresh and the frame rate
        // can exceed it.
        view.setSwapInterval(0);
        view.setScreenShader(2, "raster");
        if (!view.screenProgram)
            state.SkipWithError("raster_filter did not build");
        feScreenMode mode;
        mode.width = 640;
        mode.height = 480;
        mode.format = 0x8888;
        view.xSetScreenMode(0, &mode);
        std::vector<uint32_t> picture(size_t(640) * 480);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = 0xFF000000u | uint32_t(((i % 640) / 7 + (i / 640) / 5) % 3 * 0x7F7F7F);
        // The picture is uploaded once, so the timed loop only presents it.
        view.xUpdateLines(0, 0, 480, picture.data());
        for (auto _ : state)
            view.xShowFrame(0, nullptr);
        view.makeCurrent();
        glFinish();
        // Iterations over elapsed wall time, because the benchmark uses real time.
        state.counters["frames_per_second"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    QDir::setCurrent(old);
}
BENCHMARK(BM_RasterFilterPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<uint32_t> texture64()
{
    std::vector<uint32_t> src(64 * 64);
    // Fixed pseudo-random pixel values from a multiplicative hash of the index, masked to the low
    // 25 bits. For example, i = 1 gives 20737779.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint32_t((i * 2654435761u) >> 7) & 0x01FFFFFFu;
    return src;
}

// Copies each source pixel into a 2x2 block of the 128x128 output. For example, pixel (3, 1) fills
// columns 6 and 7 of rows 2 and 3.
void BM_PlainReplication(benchmark::State &state)
{
    const std::vector<uint32_t> src = texture64();
    std::vector<uint32_t> dst(128 * 128);
    for (auto _ : state) {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                for (int i = 0; i < 2; ++i)
                    for (int j = 0; j < 2; ++j)
                        dst[size_t((y * 2 + i) * 128 + x * 2 + j)] = src[size_t(y * 64 + x)];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainReplication);

void runScript(benchmark::State &state, const char *script)
{
    scriptScaler s;
    // The script is built and selected under the name "bench"; a negative result from either step
    // skips the run with the scaler's error text.
    if (s.build(AString("bench"), AString(script)) < 0 || s.select(AString("bench")) < 0) {
        state.SkipWithError(s.errorText.constData());
        return;
    }
    const std::vector<uint32_t> src = texture64();
    std::vector<uint32_t> dst(128 * 128);
    for (auto _ : state) {
        // Scales the 64x64 texture by 2 into the 128x128 buffer.
        s.run(dst.data(), src.data(), 64, 64, 2);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["textures_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScaleEmptyFilter(benchmark::State &state)
{
    // An empty filter body, so only the runner's own per-texture cost is measured.
    runScript(state, "void filter(int scale, uint w, uint h) {}\n");
}
BENCHMARK(BM_ScaleEmptyFilter);

void BM_ScaleEdgeFilter(benchmark::State &state)
{
    // Compares each pixel with its right and lower neighbours using dist, then writes one pixel
    // per 2x2 block, at (2x + 1, 2y + 1), from one of two mix calls.
    runScript(state,
              "void filter(int scale, uint w, uint h)\n"
              "{\n"
              "  for (int y = 0; y < int(h); y++)\n"
              "    for (int x = 0; x < int(w); x++) {\n"
              "      uint c = src(x, y);\n"
              "      uint r = src(x + 1, y);\n"
              "      uint d = src(x, y + 1);\n"
              "      if (dist(c, r) < 64 && dist(c, d) < 64)\n"
              "        set(x * scale + 1, y * scale + 1, mix(0.5, 0.5, c, r, src(x + 1, y + 1), d));\n"
              "      else\n"
              "        set(x * scale + 1, y * scale + 1, mix(0.25, c, r));\n"
              "    }\n"
              "}\n");
}
BENCHMARK(BM_ScaleEdgeFilter);

}  // namespace

int main(int argc, char **argv)
{
    // QFrontend is a widget, so a QApplication must exist before any benchmark builds one.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
