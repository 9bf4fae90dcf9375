// The main loop: the deferred action, the frame tick and the pacing by the
// sound output.
#include <QAction>
#include <QElapsedTimer>

#include "../frontend/loopback_audio.h"
#include "athread.h"
#include "audio_output.h"
#include "paced_clock.h"
#include "shell_fixture.h"
#include "shell_main.h"
#include "test_machine.h"

namespace {

class LoopTest : public ShellTest
{
protected:
    ~LoopTest() override
    {
        mainWindowPointer = nullptr;
        window.reset();
        audioSetDeviceOpener(nullptr);
    }

    // A window with the test machine, on the loopback device: no buffer is
    // processed until the test renders.
    MainWindow *windowWithMachine(bool loopback = true)
    {
        if (loopback)
            audioSetDeviceOpener(loopback::open);
        MainWindow *w = makeWindow();
        w->show();
        machine = new TestMachine();
        w->machine = machine;
        w->frontend->setPlatform(machine);
        mainWindowPointer = w;
        return w;
    }

    // Two seconds of the real loop on OpenAL's null device (real time),
    // after half a second's warm-up: the test machine's 735 sample frames a
    // frame at 44100 Hz give 60 frames a second. With idleMicros the loop
    // also idles that long before each pass, a step that runs no frame.
    void runPaced(int idleMicros, PacedClock &clock, int &frames)
    {
        MainWindow *w = windowWithMachine(false);
        ASSERT_FALSE(w->actPause->isChecked());
        ASSERT_FALSE(w->actTurbo->isChecked());
        QElapsedTimer warmUp;
        warmUp.start();
        while (warmUp.elapsed() < 500)
            ASSERT_TRUE(mainLoopPass());

        const int start = machine->frames;
        clock.start();
        while (clock.elapsed() < 2000) {
            if (idleMicros > 0) {
                sleepMicros(idleMicros);
                clock.pass(false);
            }
            const int before = machine->frames;
            ASSERT_TRUE(mainLoopPass());
            clock.pass(machine->frames != before);
        }
        frames = machine->frames - start;
    }

    static constexpr double kMinRate = 54.0;   // 60 less 10 %

    TestMachine *machine = nullptr;
};

TEST(QueuedAction, SecondReplacesFirstAndFiresOnce)
{
    QAction first(nullptr), second(nullptr);
    second.setCheckable(true);
    int firstFired = 0, secondFired = 0;
    QObject::connect(&first, &QAction::triggered, [&] { ++firstFired; });
    QObject::connect(&second, &QAction::triggered, [&] { ++secondFired; });

    queueAction(&first);
    queueAction(&second);
    fireQueuedAction();
    fireQueuedAction();
    EXPECT_EQ(firstFired, 0);
    EXPECT_EQ(secondFired, 1);
    EXPECT_TRUE(second.isChecked());   // triggered like a click
    EXPECT_EQ(queuedAction, nullptr);
}

TEST_F(LoopTest, PassFiresTheQueuedActionAndStopsOnceHidden)
{
    MainWindow *w = windowWithMachine();
    w->actTurbo->setChecked(true);
    w->frontend->turbo = true;
    int fired = 0;
    QAction action(nullptr);
    QObject::connect(&action, &QAction::triggered, [&] { ++fired; });
    queueAction(&action);

    EXPECT_TRUE(mainLoopPass());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(machine->frames, 1);
    EXPECT_TRUE(mainLoopPass());
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(machine->frames, 2);

    w->close();   // powers off: the machine goes with it
    machine = nullptr;
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->machine, nullptr);
    EXPECT_FALSE(mainLoopPass());
}

// A close while a breakpoint holds the machine is deferred to the loop.
TEST_F(LoopTest, CloseDuringABreakpointWaitsForTheLoop)
{
    MainWindow *w = windowWithMachine();
    w->breakAccess = 0;
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(queuedAction, w->actExit);
    EXPECT_TRUE(w->actPause->isChecked());

    w->breakAccess = -1;
    EXPECT_FALSE(mainLoopPass());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(queuedAction, nullptr);
}

TEST_F(LoopTest, TickRunsAFrameOnlyWhenAllowed)
{
    MainWindow *w = windowWithMachine();
    // Play the silent start-up queue so that one buffer is processed.
    auto freeOneBuffer = [] {
        for (int i = 0; i < 40 && !audioHasFreeBuffer(); ++i)
            loopback::render(64);
    };

    struct Row
    {
        const char *what;
        bool machine;
        bool paused;
        bool bufferFree;
        bool turbo;
        bool runs;
    };
    const Row rows[] = {
        {"no machine, buffer free", false, false, true, false, false},
        {"no machine, turbo", false, false, false, true, false},
        {"paused, buffer free", true, true, true, false, false},
        {"paused, turbo", true, true, false, true, false},
        {"running, no buffer free", true, false, false, false, false},
        {"running, buffer free", true, false, true, false, true},
        {"running, turbo, all buffers queued", true, false, false, true, true},
    };
    for (const Row &r : rows) {
        w->machine = r.machine ? machine : nullptr;
        w->actPause->setChecked(r.paused);
        w->actTurbo->setChecked(r.turbo);
        w->frontend->turbo = r.turbo;
        if (r.bufferFree)
            freeOneBuffer();
        ASSERT_EQ(audioHasFreeBuffer(), r.bufferFree) << r.what;
        const int before = machine->frames;
        EXPECT_EQ(w->tick(), r.runs) << r.what;
        EXPECT_EQ(machine->frames - before, r.runs ? 1 : 0) << r.what;
        // Requeue what the frame or the set-up left processed.
        while (audioHasFreeBuffer()) {
            audioPushSample(0);
            audioFlush();
        }
    }
    w->machine = machine;
}

// The rate over the time the machine's load left the loop; never faster
// than the device's clock.
TEST_F(LoopTest, SoundPacesTheLoopAtSixtyFrames)
{
    PacedClock clock;
    int frames = 0;
    ASSERT_NO_FATAL_FAILURE(runPaced(0, clock, frames));
    EXPECT_GE(frames, clock.minFrames(kMinRate));
    EXPECT_LE(frames * 1000.0 / double(clock.elapsed()), 66.0);
}

// The lower bound fails a slow loop on a loaded machine too: idling two
// frame times before each pass holds the loop to 30 frames a second, and the
// clock forgives none of the idling (a step shorter than the queue loses
// nothing, a sleeping thread does not wait for a processor).
TEST_F(LoopTest, ALoopIdlingTwoFramesAPassFailsTheLowerBound)
{
    PacedClock clock;
    int frames = 0;
    ASSERT_NO_FATAL_FAILURE(runPaced(2 * 1000000 / 60, clock, frames));
    EXPECT_LT(frames, clock.minFrames(kMinRate));
}

}  // namespace
