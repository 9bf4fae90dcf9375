// One poll of the raw input poller (runs on the GUI thread every 30 ms):
// with 8 scripted joysticks and 4 scripted mice busy every poll, and with the
// Linux back-ends over a folder without devices.
#include "qfrawinput.h"
#include "rawinput_evdev.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace RawInput;

static void BM_PollScriptedDevices(benchmark::State &state)
{
    auto pads = std::make_unique<FakeGamepadKit>();
    auto mice = std::make_unique<FakeMouseKit>(QStringList{"A", "B", "C", "D"});
    FakeGamepadKit *p = pads.get();
    FakeMouseKit *m = mice.get();
    for (int i = 0; i < 8; ++i)
        p->plug("Pad", 6, 12);
    // The kits are moved into the poller here, so p and m were taken beforehand; they are the only
    // way left to script the devices after this line.
    qfRawInput poller(std::move(pads), std::move(mice));
    poller.setPollInterval(0);
    uint64_t received = 0;
    // Every connected joystick and mouse signal bumps the same counter, so "signals/poll" counts
    // all five kinds together.
    QObject::connect(&poller, &qfRawInput::rawJoyMoveEvent, [&](uint32, int, double) { ++received; });
    QObject::connect(&poller, &qfRawInput::rawJoyPressEvent, [&](uint32, int) { ++received; });
    QObject::connect(&poller, &qfRawInput::rawJoyReleaseEvent, [&](uint32, int) { ++received; });
    QObject::connect(&poller, &qfRawInput::rawMouseMoveEvent, [&](uint32, int, int) { ++received; });
    QObject::connect(&poller, &qfRawInput::rawMousePressEvent, [&](uint32, int) { ++received; });
    int32_t position = 0;
    bool down = false;
    for (auto _ : state) {
        // Position swings 0, 20000, 0, … and down flips each poll; on the first poll axis 0 gets
        // 20000, axis 1 gets -20000 and button 3 is pressed, on the second all return to 0 and
        // released.
        position = position ? 0 : 20000;
        down = !down;
        for (int j = 0; j < 8; ++j) {
            p->setAxis(j, 0, position);
            p->setAxis(j, 1, -position);
            p->setButton(j, 3, down);
        }
        for (uint32_t mouse = 0; mouse < 4; ++mouse) {
            // One event is reused: each mouse queues a relative move of 3, then a button event
            // carrying the current down state, two per mouse each poll.
            MouseEvent e;
            e.type = MouseEvent::Relative;
            e.device = mouse;
            e.value = 3;
            m->queue(e);
            e.type = MouseEvent::Button;
            e.value = down;
            m->queue(e);
        }
        poller.updateGadgets();
    }
    state.counters["signals/poll"] = double(received) / double(state.iterations());
    state.counters["polls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PollScriptedDevices);

static void BM_PollLinuxNoDevices(benchmark::State &state)
{
    QTemporaryDir empty;
    // folder holds the bytes whose constData both Linux kits receive, and it lives until the
    // benchmark returns.
    const QByteArray folder = empty.path().toLocal8Bit();
    qfRawInput poller(std::make_unique<LinuxGamepadKit>(nullptr, folder.constData()),
                      std::make_unique<LinuxMouseKit>(nullptr, folder.constData()));
    poller.setPollInterval(0);
    for (auto _ : state)
        poller.updateGadgets();
    state.counters["polls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PollLinuxNoDevices);

// Detection with a watch and nothing new: the other half of the GUI-thread cost.
static void BM_DetectLinuxNoChange(benchmark::State &state)
{
    QTemporaryDir empty;
    const QByteArray folder = empty.path().toLocal8Bit();
    qfRawInput poller(std::make_unique<LinuxGamepadKit>(nullptr, folder.constData()),
                      std::make_unique<LinuxMouseKit>(nullptr, folder.constData()));
    poller.setPollInterval(0);
    // Only device detection is timed here, not updateGadgets.
    for (auto _ : state)
        poller.updateDevices();
}
BENCHMARK(BM_DetectLinuxNoChange);

int main(int argc, char **argv)
{
    // The application object exists before any benchmark builds a poller and outlives them all.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
