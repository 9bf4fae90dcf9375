// The view in full screen: a machine presenting a 640 x 480 picture with
// one frame of sound per frame, run back to back through the program's main
// loop with the window covering the whole screen; frames per second must
// reach twice a 60 Hz refresh. Also the time of one quick screenshot (grab
// of the full-screen view and JPEG file).
//
// Needs an X display with GL; run it under tests/support/with-xvfb (Mesa
// llvmpipe, the null sound driver).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio_output.h"
#include "frontend.h"
#include "mainwindow.h"
#include "platform.h"
#include "qfrontend.h"
#include "shell_main.h"
#include "skin.h"

namespace {

class PictureMachine : public Platform
{
public:
    static constexpr int kWidth = 640, kHeight = 480, kSamples = 735;

    PictureMachine() : Platform("PictureMachine"), picture(size_t(kWidth) * kHeight)
    {
        feAudioFormat format;
        format.isSigned = true;
        format.rate = 44100;
        format.bits = 16;
        format.channels = 2;
        gFrontend->xOpenAudio(&format);
        feScreenMode mode;
        mode.width = kWidth;
        mode.height = kHeight;
        mode.format = 0x8888;
        gFrontend->xSetScreenMode(0, &mode);
    }

    void runFrame() override
    {
        for (int i = 0; i < kSamples; ++i, ++sample) {
            const int16_t v = int16_t(8000 * std::sin(double(sample) * 0.0628));
            const int16_t frame[2] = {v, v};
            gFrontend->xPushAudioSample(frame, sizeof frame);
        }
        gFrontend->xSyncAudio();
        // A moving bar pattern, so every frame uploads new pixels.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                picture[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t(((x + frames) & 0xFF) << 8) | uint32_t(y & 0xFF);
        gFrontend->xShowFrame(0, picture.data());
        ++frames;
    }

    std::vector<uint32_t> picture;
    int64_t sample = 0;
    int frames = 0;
};

// A main window in a scratch folder, shown, as main makes it.
struct Shell
{
    Shell()
    {
        previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        window = std::make_unique<MainWindow>();
        window->show();
        mainWindowPointer = window.get();
        for (int i = 0; i < 20; ++i)
            mainLoopPass();
    }
    ~Shell()
    {
        mainWindowPointer = nullptr;
        window.reset();
        QDir::setCurrent(previous);
    }
    QTemporaryDir work;
    QString previous;
    std::unique_ptr<MainWindow> window;
};

// Full screen as a window manager would give it: the action, then the
// screen's whole geometry (Xvfb has no window manager to do it).
void goFullScreen(MainWindow *w)
{
    w->actFullscreen->trigger();
    w->setGeometry(w->screen()->geometry());
    for (int i = 0; i < 20; ++i)
        mainLoopPass();
}

void BM_FullScreenPresentation(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    Shell shell;
    MainWindow *w = shell.window.get();
    auto *machine = new PictureMachine();
    w->machine = machine;
    w->frontend->setPlatform(machine);
    goFullScreen(w);
    w->actTurbo->setChecked(true);
    w->frontend->turbo = true;
    const int before = machine->frames;
    for (auto _ : state)
        mainLoopPass();
    state.counters["frames_per_second"] =
        benchmark::Counter(double(machine->frames - before), benchmark::Counter::kIsRate);
    state.counters["view_width"] = w->frontend->width();
    state.counters["view_height"] = w->frontend->height();
}
BENCHMARK(BM_FullScreenPresentation)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_QuickScreenshot(benchmark::State &state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("no X display: run under tests/support/with-xvfb");
        return;
    }
    Shell shell;
    MainWindow *w = shell.window.get();
    auto *machine = new PictureMachine();
    w->machine = machine;
    w->frontend->setPlatform(machine);
    goFullScreen(w);
    machine->runFrame();
    QDir(w->workDir).mkpath(w->platformName);
    {
        QSignalBlocker block(w->actPower);
        w->actPower->setChecked(true);
    }
    for (auto _ : state)
        w->actQuickScreen->trigger();
    state.counters["view_width"] = w->frontend->width();
    state.counters["view_height"] = w->frontend->height();
}
BENCHMARK(BM_QuickScreenshot)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    loadSkin(home.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
