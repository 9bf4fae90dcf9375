// The evdev back-ends over the scripted device layer.
#include "qfrawinput.h"
#include "rawinput_evdev.h"
#include "rawinput_recorder.h"
#include "rawinput_scripted_layer.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>

using namespace RawInput;

namespace {

struct EvdevRig
{
    void start()
    {
        auto g = std::make_unique<LinuxGamepadKit>(&dev);
        auto m = std::make_unique<LinuxMouseKit>(&dev);
        pads = g.get();
        poller = std::make_unique<qfRawInput>(std::move(g), std::move(m));
        log = std::make_unique<SignalLog>(poller.get());
    }
    QStringList poll()
    {
        poller->updateGadgets();
        return log->take();
    }
    int opensSince(size_t mark) const { return int(dev.opened.size() - mark); }

    ScriptedEvdev dev;
    LinuxGamepadKit *pads = nullptr;
    std::unique_ptr<qfRawInput> poller;
    std::unique_ptr<SignalLog> log;
};

TEST(EvdevClassify, NodeKinds)
{
    using N = ScriptedEvdev;
    N::Node touchpad = N::pad("touchpad");
    touchpad.keys = {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP};
    N::Node tablet = N::pad("tablet", {ABS_X, ABS_Y, ABS_PRESSURE});
    tablet.keys = {BTN_TOOL_PEN, BTN_STYLUS, BTN_TOUCH};
    N::Node wheel = N::pad("pad with trigger-happy buttons", {ABS_X}, {BTN_TRIGGER_HAPPY1});
    N::Node axesOnly = N::pad("accelerometer", {ABS_X, ABS_Y, ABS_Z}, {});
    N::Node mouseNoLeft = N::mouse("mouse without left");
    mouseNoLeft.keys.erase(BTN_LEFT);
    const struct { const char *what; N::Node node; bool joystick, mouse; } cases[] = {
        {"pad", N::pad("pad"), true, false},
        {"stick with hat", N::pad("stick", {ABS_X, ABS_Y, ABS_THROTTLE, ABS_HAT0X, ABS_HAT0Y}, {BTN_TRIGGER}),
         true, false},
        {"trigger-happy pad", wheel, true, false},
        {"mouse", N::mouse("mouse"), false, true},
        {"mouse without left button", mouseNoLeft, false, false},
        {"touchpad", touchpad, false, false},
        {"keyboard", N::keyboard("keyboard"), false, false},
        {"tablet", tablet, false, false},
        {"accelerometer", axesOnly, false, false},
    };
    for (const auto &c : cases) {
        ScriptedEvdev dev;
        dev.nodes["event0"] = c.node;
        const int fd = dev.open("/dev/input/event0", 0);
        NodeCaps caps;
        ASSERT_TRUE(readCaps(&dev, fd, &caps)) << c.what;
        EXPECT_EQ(isJoystick(caps), c.joystick) << c.what;
        EXPECT_EQ(isMouse(caps), c.mouse) << c.what;
    }
}

TEST(EvdevClassify, NodeOrderIsNumeric)
{
    EXPECT_EQ(eventNodes({"event10", "mice", "event2", "event", "eventx", "by-id", "event0", "mouse0"}),
              (std::vector<std::string>{"event0", "event2", "event10"}));
}

TEST(EvdevJoystick, AxisLayoutOfTheExample)
{
    EvdevRig rig;
    ScriptedEvdev::Node stick = ScriptedEvdev::pad("Stick", {ABS_HAT0X, ABS_HAT0Y, ABS_RX, ABS_Y, ABS_X},
                                                   {BTN_TRIGGER, BTN_THUMB, BTN_0});
    stick.id.vendor = 0x046d;
    stick.id.product = 0xc215;
    rig.dev.nodes["event3"] = stick;
    rig.dev.nodes["event1"] = ScriptedEvdev::keyboard("Keyboard");
    rig.dev.nodes["event12"] = ScriptedEvdev::pad(""); // no name: the node's
    rig.start();
    ASSERT_EQ(rig.poller->joystickCount(), 2);
    EXPECT_EQ(rig.poller->joystick(1)->description, "event12");
    const joystickDevice *j = rig.poller->joystick(0);
    EXPECT_EQ(j->description, "Stick");
    EXPECT_EQ(j->axisCount, 5u);
    EXPECT_EQ(j->buttonCount, 3u);
    EXPECT_EQ(j->vendorId, 0x046d);
    EXPECT_EQ(j->productId, 0xc215);
    EXPECT_EQ(j->axisStates, std::vector<float>(5, 0.0f));

    rig.dev.send("event3", EV_ABS, ABS_HAT0Y, 1);
    rig.dev.send("event3", EV_ABS, ABS_HAT0X, -1);
    rig.dev.send("event3", EV_ABS, ABS_RX, 32767);
    rig.dev.send("event3", EV_ABS, ABS_Y, -32768);
    rig.dev.send("event3", EV_ABS, ABS_X, 32767);
    rig.dev.send("event3", EV_KEY, BTN_0, 1);
    rig.dev.send("event3", EV_KEY, BTN_TRIGGER, 1);
    rig.dev.report("event3");
    // Index order with the hat last, then buttons: BTN_JOYSTICK and up
    // first, the BTN_MISC range after them.
    EXPECT_EQ(rig.poll(), (QStringList{"joy 0 axis 0 1.000", "joy 0 axis 1 -1.000", "joy 0 axis 2 1.000",
                                       "joy 0 axis 3 -1.000", "joy 0 axis 4 1.000", "joy 0 press 0",
                                       "joy 0 press 2"}));
    EXPECT_FLOAT_EQ(rig.poller->joystick(0)->axisStates[3], -1.0f);
}

TEST(EvdevJoystick, RangesAndHat)
{
    EvdevRig rig;
    ScriptedEvdev::Node pad = ScriptedEvdev::pad("Pad", {ABS_X, ABS_Y, ABS_Z, ABS_HAT0X});
    pad.absinfo[ABS_Y].minimum = 0;
    pad.absinfo[ABS_Y].maximum = 255;
    pad.absinfo[ABS_Z].minimum = 10;
    pad.absinfo[ABS_Z].maximum = 10; // an empty range reads 0
    rig.dev.nodes["event0"] = pad;
    rig.start();
    const struct { int code, value; const char *line; } cases[] = {
        {ABS_X, -32768, "joy 0 axis 0 -1.000"}, {ABS_X, 32767, "joy 0 axis 0 1.000"},
        {ABS_Y, 255, "joy 0 axis 1 1.000"},     {ABS_Y, 0, "joy 0 axis 1 -1.000"},
        {ABS_Y, 1000, "joy 0 axis 1 1.000"},    {ABS_Z, 50, "joy 0 axis 2 0.000"},
        {ABS_HAT0X, 1, "joy 0 axis 3 1.000"},   {ABS_HAT0X, -1, "joy 0 axis 3 -1.000"},
        {ABS_HAT0X, 0, "joy 0 axis 3 0.000"},
    };
    for (const auto &c : cases) {
        rig.dev.send("event0", EV_ABS, c.code, c.value);
        rig.dev.report("event0");
        EXPECT_EQ(rig.poll(), QStringList{c.line});
    }
    // The hat's second half exists even when only one is reported.
    EXPECT_EQ(rig.poller->joystick(0)->axisCount, 5u);
}

TEST(EvdevJoystick, ChangesAgainstTheLastPoll)
{
    EvdevRig rig;
    ScriptedEvdev::Node pad = ScriptedEvdev::pad("Pad");
    pad.absinfo[ABS_X].value = 16384; // resting off-centre at detection
    pad.keysDown = {BTN_EAST};
    rig.dev.nodes["event0"] = pad;
    rig.start();
    // X and Y only, no hat: two axes.
    EXPECT_EQ(rig.poller->joystick(0)->axisCount, 2u);
    EXPECT_EQ(rig.poller->joystick(0)->buttonCount, 2u);
    // The state at detection is the baseline.
    EXPECT_TRUE(rig.poll().isEmpty());
    // Out and back between polls: nothing.
    rig.dev.send("event0", EV_ABS, ABS_X, -32768);
    rig.dev.report("event0");
    rig.dev.send("event0", EV_ABS, ABS_X, 16384);
    rig.dev.report("event0");
    EXPECT_TRUE(rig.poll().isEmpty());
    // Several reports of one axis: one event with the last value.
    rig.dev.send("event0", EV_ABS, ABS_Y, 100);
    rig.dev.send("event0", EV_ABS, ABS_Y, 32767);
    rig.dev.send("event0", EV_KEY, BTN_EAST, 0);
    rig.dev.report("event0");
    EXPECT_EQ(rig.poll(), (QStringList{"joy 0 axis 1 1.000", "joy 0 release 1"}));
    EXPECT_TRUE(rig.poll().isEmpty());
}

TEST(EvdevJoystick, DroppedEventsResynchronise)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::pad("Pad");
    rig.start();
    rig.dev.send("event0", EV_KEY, BTN_SOUTH, 1);
    rig.dev.send("event0", EV_ABS, ABS_X, 32767);
    rig.dev.overflow("event0");
    // The rest of a torn report is ignored; the state comes by ioctl.
    rig.dev.queue("event0", EV_ABS, ABS_Y, 32767);
    rig.dev.report("event0");
    EXPECT_EQ(rig.poll(), (QStringList{"joy 0 axis 0 1.000", "joy 0 press 0"}));
    // Dropped with no report yet: the state is read at the end of the read.
    rig.dev.send("event0", EV_KEY, BTN_SOUTH, 0);
    rig.dev.overflow("event0");
    EXPECT_EQ(rig.poll(), QStringList{"joy 0 release 0"});
    rig.dev.report("event0");
    EXPECT_TRUE(rig.poll().isEmpty());
}

TEST(EvdevJoystick, UnpluggedNodeIsRemovedAndItsSuccessorMovesUp)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::pad("First");
    rig.dev.nodes["event1"] = ScriptedEvdev::pad("Second");
    rig.start();
    ASSERT_EQ(rig.poller->joystickCount(), 2);
    const uint32_t secondId = rig.poller->joystick(1)->id;
    const int closes = rig.dev.closes;
    rig.dev.unplug("event0");
    rig.dev.send("event1", EV_KEY, BTN_EAST, 1);
    EXPECT_EQ(rig.poll(), QStringList{"joy 0 press 1"});
    EXPECT_EQ(rig.poller->joystickCount(), 1);
    EXPECT_EQ(rig.dev.closes, closes + 1);
    // Plugged in again under the same node name: a new id, at the end.
    rig.dev.plug("event0", ScriptedEvdev::pad("First"));
    rig.poller->updateDevices();
    ASSERT_EQ(rig.poller->joystickCount(), 2);
    EXPECT_EQ(rig.poller->joystick(0)->id, secondId);
    EXPECT_EQ(rig.poller->joystick(1)->description, "First");
    EXPECT_GT(rig.poller->joystick(1)->id, secondId);
}

TEST(EvdevJoystick, ReplugBeforeTheNextDetectionIsFound)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::pad("Pad");
    rig.start();
    // Out and in again, both seen by one detection before the poll drops the old node.
    rig.dev.unplug("event0");
    rig.dev.plug("event0", ScriptedEvdev::pad("Pad again"));
    rig.poller->updateDevices();
    rig.poll();
    EXPECT_EQ(rig.poller->joystickCount(), 0);
    rig.poller->updateDevices();
    ASSERT_EQ(rig.poller->joystickCount(), 1);
    EXPECT_EQ(rig.poller->joystick(0)->description, "Pad again");
}

TEST(EvdevJoystick, DetectionWithoutAWatchEventOpensNothing)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::pad("Pad");
    rig.dev.nodes["event1"] = ScriptedEvdev::keyboard("Keyboard");
    rig.dev.nodes["event2"] = ScriptedEvdev::mouse("Mouse");
    rig.start();
    EXPECT_EQ(rig.dev.watchMask, uint32_t(IN_CREATE | IN_DELETE | IN_ATTRIB));
    // Never blocking, never inherited.
    for (int flags : rig.dev.openFlags)
        EXPECT_EQ(flags, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    size_t mark = rig.dev.opened.size();
    const int listings = rig.dev.listings;
    for (int i = 0; i < 5; ++i)
        rig.poller->updateDevices();
    EXPECT_EQ(rig.opensSince(mark), 0);
    EXPECT_EQ(rig.dev.listings, listings);
    // A new node: only it is opened.
    rig.dev.plug("event5", ScriptedEvdev::pad("New"));
    rig.poller->updateDevices();
    EXPECT_EQ(rig.dev.opened.back(), "event5");
    EXPECT_EQ(rig.opensSince(mark), 1);
    EXPECT_EQ(rig.poller->joystickCount(), 2);
}

TEST(EvdevJoystick, RefusedNodesAreTriedAgain)
{
    EvdevRig rig;
    ScriptedEvdev::Node pad = ScriptedEvdev::pad("Late permissions");
    pad.openError = EACCES;
    rig.dev.nodes["event4"] = pad;
    rig.start();
    EXPECT_EQ(rig.poller->joystickCount(), 0);
    EXPECT_EQ(rig.pads->refusedNodes(), QStringList{"event4"});
    // udev sets the permissions a moment later.
    rig.dev.nodes["event4"].openError = 0;
    rig.poller->updateDevices();
    EXPECT_EQ(rig.poller->joystickCount(), 1);
    EXPECT_TRUE(rig.pads->refusedNodes().isEmpty());
}

TEST(EvdevJoystick, NoInputFolder)
{
    EvdevRig rig;
    rig.dev.folderExists = false;
    rig.start();
    EXPECT_EQ(rig.poller->joystickCount(), 0);
    EXPECT_EQ(rig.poller->mouseCount(), 0);
    const int attempts = rig.dev.watchAttempts;
    rig.poller->updateDevices();
    rig.poller->updateDevices();
    EXPECT_EQ(rig.dev.watchAttempts, attempts + 2);
    EXPECT_TRUE(rig.poll().isEmpty());
    // The folder appears with a pad: the next detection watches and finds it.
    rig.dev.folderExists = true;
    rig.dev.nodes["event0"] = ScriptedEvdev::pad("Pad");
    rig.poller->updateDevices();
    EXPECT_EQ(rig.poller->joystickCount(), 1);
}

TEST(EvdevMouse, ButtonsMotionAndWheel)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::keyboard("Keyboard");
    rig.dev.nodes["event2"] = ScriptedEvdev::mouse("Optical Mouse");
    rig.dev.nodes["event7"] = ScriptedEvdev::mouse("Мышь");
    rig.start();
    ASSERT_EQ(rig.poller->mouseCount(), 2);
    EXPECT_EQ(rig.poller->mouseName(0), "Optical Mouse");
    EXPECT_EQ(rig.poller->mouseName(1), QString::fromUtf8("Мышь"));
    EXPECT_EQ(rig.poller->joystickCount(), 0);

    const int buttons[] = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
    for (int b : buttons)
        rig.dev.send("event7", EV_KEY, b, 1);
    rig.dev.report("event7");
    for (int b : buttons)
        rig.dev.send("event7", EV_KEY, b, 0);
    rig.dev.send("event2", EV_REL, REL_X, 5);
    rig.dev.send("event2", EV_REL, REL_Y, -3);
    rig.dev.send("event2", EV_REL, REL_WHEEL, 3);
    rig.dev.send("event2", EV_REL, REL_WHEEL, -1);
    rig.dev.send("event2", EV_REL, REL_WHEEL_HI_RES, 360);
    rig.dev.send("event2", EV_REL, REL_HWHEEL, 1);
    rig.dev.report("event2");
    EXPECT_EQ(rig.poll(),
              (QStringList{"mouse 0 move 0 5", "mouse 0 move 1 -3", "mouse 0 wheel 0 1", "mouse 0 wheel 0 1",
                           "mouse 0 wheel 0 1", "mouse 0 wheel 0 -1", "mouse 1 press 0", "mouse 1 press 1",
                           "mouse 1 press 2", "mouse 1 press 3", "mouse 1 press 4", "mouse 1 release 0",
                           "mouse 1 release 1", "mouse 1 release 2", "mouse 1 release 3",
                           "mouse 1 release 4"}));
}

TEST(EvdevMouse, HostileWheelValueIsBounded)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::mouse("Mouse");
    rig.start();
    rig.dev.send("event0", EV_REL, REL_WHEEL, INT32_MIN);
    const QStringList lines = rig.poll();
    EXPECT_FALSE(lines.isEmpty());
    EXPECT_LE(lines.size(), 120);
    EXPECT_EQ(lines.front(), "mouse 0 wheel 0 -1");
}

TEST(EvdevMouse, LostReleaseIsRecoveredAfterOverflow)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::mouse("Mouse");
    rig.start();
    rig.dev.send("event0", EV_KEY, BTN_RIGHT, 1);
    rig.dev.report("event0");
    EXPECT_EQ(rig.poll(), QStringList{"mouse 0 press 1"});
    rig.dev.send("event0", EV_KEY, BTN_RIGHT, 0);
    rig.dev.send("event0", EV_KEY, BTN_LEFT, 1);
    rig.dev.overflow("event0");
    rig.dev.queue("event0", EV_REL, REL_X, 9); // part of the torn report
    rig.dev.report("event0");
    EXPECT_EQ(rig.poll(), (QStringList{"mouse 0 press 0", "mouse 0 release 1"}));
}

TEST(EvdevMouse, UnpluggedMouseKeepsItsIndex)
{
    EvdevRig rig;
    rig.dev.nodes["event0"] = ScriptedEvdev::mouse("A");
    rig.dev.nodes["event1"] = ScriptedEvdev::mouse("B");
    rig.start();
    const int closes = rig.dev.closes;
    rig.dev.unplug("event0");
    rig.dev.send("event1", EV_KEY, BTN_LEFT, 1);
    EXPECT_EQ(rig.poll(), QStringList{"mouse 1 press 0"});
    EXPECT_EQ(rig.dev.closes, closes + 1);
    const int reads = rig.dev.reads;
    EXPECT_TRUE(rig.poll().isEmpty());
    EXPECT_EQ(rig.dev.reads, reads + 1); // only the live mouse is read
    EXPECT_EQ(rig.poller->mouseCount(), 2);
}

TEST(EvdevMouse, RefusedMouseNodesAreLoggedNotErrors)
{
    EvdevRig rig;
    ScriptedEvdev::Node mouse = ScriptedEvdev::mouse("Mouse");
    mouse.openError = EACCES;
    rig.dev.nodes["event3"] = mouse;
    rig.dev.nodes["event1"] = ScriptedEvdev::pad("Pad");
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
    rig.start();
    qInstallMessageHandler(previous);
    EXPECT_EQ(rig.poller->mouseCount(), 0);
    EXPECT_EQ(rig.poller->joystickCount(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "rawInput: 0 raw mice, 1 joysticks; nodes refused: event3");
}

} // namespace
