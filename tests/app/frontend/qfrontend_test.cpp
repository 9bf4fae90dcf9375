// The view's life cycle: attach and release, options, slots, counters.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "prompt.h"
#include "test_machine.h"
#include "view_fixture.h"

namespace {

using Lifecycle = ViewTest;

TEST_F(Lifecycle, StartsIdleWithTheDocumentedSettings)
{
    // Each expectation pins one default of a view with no machine attached, so a change to the
    // constructor's starting values fails here by name.
    EXPECT_EQ(view->platform, nullptr);
    EXPECT_TRUE(view->idleView);
    EXPECT_TRUE(view->useBackColor);
    EXPECT_FALSE(view->ignoreOverscan || view->keepAspect || view->muted || view->turbo);
    EXPECT_EQ(view->fboScale, 1);
    EXPECT_EQ(view->keyFrameSeconds, 1);
    EXPECT_EQ(view->screenMode.width, 0);
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(view->hasMouseTracking());
    EXPECT_EQ(view->statisticsFont, QFont("Courier", 12, 75).toString());
    // xGetInputData hands out the address of the view's own inputs member, so a machine reads
    // exactly what the view stores there.
    EXPECT_EQ(view->xGetInputData(), &view->inputs);
    EXPECT_EQ(view->xGetTextureScale(), 1);
    // With null buffers and a factor of 2 the scale call returns -1.
    EXPECT_EQ(view->xScaleTexture(nullptr, nullptr, 1, 1, 2), -1);
    EXPECT_TRUE(view->grabScreen().isNull());

    // Seeding the host generator with the same value twice must give the same seed twice, which
    // ties xGetRandomSeed to that generator and not to a clock.
    hostSeedRandom(1234);
    const uint32_t first = view->xGetRandomSeed();
    hostSeedRandom(1234);
    EXPECT_EQ(view->xGetRandomSeed(), first) << "seeds come from Qt's generator";
}

TEST_F(Lifecycle, ReleaseLeavesNothingOfTheOldMachineForTheNext)
{
    {
        TestMachine first;
        view->setPlatform(&first);
        EXPECT_FALSE(view->idleView);
        view->xAddCounter("Extra", false);
        // A length of 3 after a single xAddCounter call means two counters were already in the
        // list when setPlatform returned.
        EXPECT_EQ(view->counters.length(), 3);
        view->xAddMemorySpace("", "RAM", false);
        view->slotSetDebugMode(true, true);
        first.runFrame();
    }
    // After release the checks cover every piece of per-machine state the block above touched:
    // counters, memory spaces, both debug flags and the screen size.
    view->releasePlatform();
    EXPECT_EQ(view->platform, nullptr);
    EXPECT_TRUE(view->idleView);
    EXPECT_EQ(view->counters.length(), 0);
    EXPECT_EQ(view->memorySpaces.length(), 0);
    EXPECT_FALSE(view->debugEnabled);
    EXPECT_FALSE(view->debugStepBreak);
    EXPECT_EQ(view->screenMode.width, 0);
    EXPECT_EQ(view->screenMode.height, 0);

    TestMachine second;
    view->setPlatform(&second);
    // The second machine sees the same counter values as a first attach would, so nothing from the
    // first machine's registrations carries over.
    EXPECT_EQ(second.execCounter, 0);
    EXPECT_EQ(second.trafficCounter, 1);
    view->releasePlatform();
    view->releasePlatform();   // nothing attached: same steps, no harm
    EXPECT_TRUE(view->idleView);
}

TEST_F(Lifecycle, RecordedOptionsAreHeldWhileARecordingRuns)
{
    PlatformInfo info;
    // Option i gets the value 10 + i below, so each pair in a case's applied list reads as (index,
    // value).
    const int flags[] = {0, OptionInfo::Recorded, OptionInfo::ForcedOff, 0x3};
    for (int f : flags) {
        OptionInfo o;
        o.flags = f;
        info.options.append(o);
    }
    ATArray<int> values;
    for (int v : {10, 11, 12, 13})
        values.append(v);

    struct Case { const char *what; bool recording; bool replaying; std::vector<std::pair<int, int>> applied; };
    // While a recording or a replay runs, options 1 and 2 never reach the machine and options 0
    // and 3 do; with neither stream set all four are applied.
    const Case cases[] = {
        {"idle", false, false, {{0, 10}, {1, 11}, {2, 12}, {3, 13}}},
        {"recording", true, false, {{0, 10}, {3, 13}}},
        {"replaying", false, true, {{0, 10}, {3, 13}}},
    };
    int fakeStream = 0;
    for (const Case &c : cases) {
        TestMachine machine;
        // Only whether recStream or playStream is set is varied here; both are cleared again
        // before releasePlatform runs.
        view->recStream = c.recording ? reinterpret_cast<Streamer *>(&fakeStream) : nullptr;
        view->playStream = c.replaying ? reinterpret_cast<Streamer *>(&fakeStream) : nullptr;
        view->setOptions(values, info);          // no machine yet: nothing applied
        EXPECT_TRUE(machine.options.empty()) << c.what;
        view->setPlatform(&machine);
        EXPECT_EQ(machine.options, c.applied) << c.what;
        machine.options.clear();
        // applyOptions must filter the same way as the attach did, or a later reapply would leak
        // held options into a recording.
        view->applyOptions();
        EXPECT_EQ(machine.options, c.applied) << c.what;
        view->recStream = view->playStream = nullptr;
        view->releasePlatform();
    }
}

TEST_F(Lifecycle, InfoUpdateRepaintsOnlyWhileIdle)
{
    view->resize(64, 48);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    AXObject info("Game");
    info.setAttribute("title", AVariant(AString("Test")));
    // The count rises before the slot returns, so the slot paints at once while idle instead of
    // leaving it to a later event.
    int before = view->paints;
    view->slot_InfoUpdated(&info);
    EXPECT_EQ(view->paints, before + 1);
    EXPECT_EQ(view->gameInfo.name, AString("Game"));
    info.setAttribute("title", AVariant(AString("Changed")));
    // Changing the source object afterwards leaves gameInfo untouched, which shows the slot keeps
    // its own copy.
    EXPECT_EQ(view->gameInfo.attribute("title").toString(), AString("Test")) << "a deep copy";

    TestMachine machine;
    view->setPlatform(&machine);
    before = view->paints;
    // With a machine attached a null info paints nothing and leaves gameInfo with no attributes.
    view->slot_InfoUpdated(nullptr);
    EXPECT_EQ(view->paints, before);
    EXPECT_EQ(view->gameInfo.attributes.count(), 0);
    view->releasePlatform();
}

TEST_F(Lifecycle, DebugModeFollowsTheSecondArgument)
{
    // debugStepBreak follows the first argument and debugEnabled the second, so (true, false)
    // steps without enabling debug.
    view->slotSetDebugMode(true, false);
    EXPECT_TRUE(view->debugStepBreak);
    EXPECT_FALSE(view->debugEnabled);
    view->slotSetDebugMode(false, true);
    EXPECT_TRUE(view->debugEnabled);
}

TEST_F(Lifecycle, SignalsAndSlotsInMetaObjectOrder)
{
    const QMetaObject &mo = QFrontend::staticMetaObject;
    const char *expected[] = {
        "signal_BreakPoint(int,uint,int)", "signal_debugLog(QString,uint32_t)",
        "signalShaderList(QStringList)", "signalScalerList(QStringList)", "startRecord(QString)",
        "finishRecord(QString)", "powerOff()", "signal_recordFailed()",
        "joyPressEvent(uint32_t,int)", "joyReleaseEvent(uint32_t,int)",
        "joyMoveEvent(uint32_t,int,double)", "rawMousePressEvent(uint32_t,int)",
        "rawMouseReleaseEvent(uint32_t,int)", "rawMouseMoveEvent(uint32_t,int,int)",
        "rawMouseWheelEvent(uint32_t,int,int)", "breakUnlock()", "slot_InfoUpdated(AXObject*)",
        "slot_setCurrentDebugDumpsDir(QString)", "slotSetDebugMode(bool,bool)"};
    // methodOffset skips the inherited methods, so only those QFrontend declares are counted,
    // signals before slots in declaration order.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), int(std::size(expected)));
    for (int i = 0; i < int(std::size(expected)); ++i)
        EXPECT_EQ(mo.method(mo.methodOffset() + i).methodSignature(), QByteArray(expected[i])) << i;
}

// The notice queue: a notice that comes while another's box is open (the
// box runs an event loop of its own) waits for that box to close, so boxes
// come one at a time and in order; one with a second text keeps it.
TEST_F(Lifecycle, NoticesComeOneBoxAtATimeInOrder)
{
    // Each box is recorded and then runs the event loop inside itself, as a modal box would; the
    // first box queues a second notice from within.
    struct Nesting : ScriptedPrompt
    {
        void warning(QWidget *parent, const QString &title, const QString &text) override
        {
            ScriptedPrompt::warning(parent, title, text);
            opened(text);
        }
        void notice(QWidget *parent, const QString &title, const QString &text, const QString &informative) override
        {
            ScriptedPrompt::notice(parent, title, text, informative);
            opened(text);
        }
        // While the box is open, the next notice arrives and the box's own
        // loop runs.
        void opened(const QString &text)
        {
            // open counts boxes currently inside opened and deepest keeps its peak, which must
            // stay 1.
            deepest = std::max(deepest, ++open);
            if (text == QStringLiteral("first"))
                view->tellLater(QStringLiteral("B"), QStringLiteral("second"), QStringLiteral("more"));
            QCoreApplication::processEvents();
            // Calling showNotices from inside an open box must not show the queued notice there;
            // it is shown only after this box returns.
            view->showNotices();
            --open;
        }
        QFrontend *view = nullptr;
        int open = 0, deepest = 0;
    } boxes;
    boxes.view = view.get();
    view->tellLater(QStringLiteral("A"), QStringLiteral("first"));
    QCoreApplication::processEvents();
    // Two calls: the plain notice comes as a Warning, and the one with informative text as a
    // Message whose text is "second" and "more" joined by a newline.
    ASSERT_EQ(boxes.calls.size(), 2);
    EXPECT_EQ(boxes.deepest, 1) << "never one box over another";
    EXPECT_EQ(boxes.calls[0].kind, ScriptedPrompt::Warning);
    EXPECT_EQ(boxes.calls[0].text, QStringLiteral("first"));
    EXPECT_EQ(boxes.calls[1].kind, ScriptedPrompt::Message);
    EXPECT_EQ(boxes.calls[1].caption, QStringLiteral("B"));
    EXPECT_EQ(boxes.calls[1].text, QStringLiteral("second\nmore"));
    EXPECT_TRUE(view->notices.isEmpty());
}

TEST(ProcessEventsAndSleep, RunsPendingEventsThenSleepsWholeMilliseconds)
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    QElapsedTimer t;
    t.start();
    // Even with zero the call runs pending events, so the zero-delay timer fires first.
    processEventsAndSleep(0);
    EXPECT_TRUE(ran);
    processEventsAndSleep(999);           // below one millisecond: no sleep
    EXPECT_LT(t.elapsed(), 100);
    t.restart();
    // 30000 is 30 whole milliseconds; the bound of 29 leaves room for the elapsed timer's coarse
    // clock.
    processEventsAndSleep(30000);
    EXPECT_GE(t.elapsed(), 29);
}

// ---- profiling counters ------------------------------------------------------

using Counters = ViewTest;

TEST_F(Counters, StartStopAndEvents)
{
    const int t = view->xAddCounter("Exec", false);
    const int a = view->xAddCounter("Bytes", true);
    // Indices come in append order, so the first counter is 0 and the second 1.
    EXPECT_EQ(t, 0);
    EXPECT_EQ(a, 1);

    view->xStopCounter(t);                      // no start: from the period's start (0)
    EXPECT_EQ(view->counters.at(t).events, 1);
    EXPECT_GT(view->counters.at(t).total, 0);

    // Clearing total and events lets once measure a single start-stop span.
    view->counters[t].total = 0;
    view->counters[t].events = 0;
    view->xStartCounter(t);
    view->xStopCounter(t);
    const int64_t once = view->counters.at(t).total;
    view->xStopCounter(t);                      // a second stop counts again from the same start
    EXPECT_EQ(view->counters.at(t).events, 2);
    // The start is not reset by a stop, so the second stop adds a span at least as long as the
    // first.
    EXPECT_GE(view->counters.at(t).total, 2 * once);

    view->xAddCounterEvent(a, -5);
    // Amounts are summed as given, negatives included, and each call adds one event.
    EXPECT_EQ(view->counters.at(a).amount, -5);
    EXPECT_EQ(view->counters.at(a).events, 1);

    // -1, 2 (one past the end) and 99 are all outside the list; the calls add no counter and
    // change no existing one.
    for (int bad : {-1, 2, 99}) {
        view->xStartCounter(bad);
        view->xStopCounter(bad);
        view->xAddCounterEvent(bad, 7);
    }
    EXPECT_EQ(view->counters.length(), 2);
    EXPECT_EQ(view->counters.at(a).amount, -5);
    EXPECT_EQ(view->counters.at(a).events, 1);
}

}  // namespace
