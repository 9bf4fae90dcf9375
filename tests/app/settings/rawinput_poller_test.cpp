// The raw input poller over the scripted kits.
#include "qfrawinput.h"
#include "rawinput_recorder.h"

#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace RawInput;

namespace {

struct Rig
{
    Rig(QStringList mice = {})
    {
        auto g = std::make_unique<FakeGamepadKit>();
        auto m = std::make_unique<FakeMouseKit>(std::move(mice));
        pads = g.get();
        mouse = m.get();
        // Counts the kit's announcements, after the poller's own listeners.
        poller = std::make_unique<qfRawInput>(std::move(g), std::move(m));
        pads->eventDispatcher()->registerForEvent(EventDeviceAttached, &count, &attached);
        pads->eventDispatcher()->registerForEvent(EventDeviceRemoved, &count, &removed);
        log = std::make_unique<SignalLog>(poller.get());
    }
    static bool count(void *, const char *, void *, void *context)
    {
        ++*static_cast<int *>(context);
        return true;
    }
    FakeGamepadKit *pads;
    FakeMouseKit *mouse;
    std::unique_ptr<qfRawInput> poller;
    std::unique_ptr<SignalLog> log;
    int attached = 0;
    int removed = 0;
};

MouseEvent mouseEvent(int type, uint32_t device, uint32_t item, int32_t value)
{
    MouseEvent e;
    e.type = type;
    e.device = device;
    e.item = item;
    e.value = value;
    return e;
}

TEST(RawInputPoller, MetaObjectFollowsTheSignalTable)
{
    const QStringList expected = {
        "rawJoyPressEvent(uint32,int)",      "rawJoyReleaseEvent(uint32,int)",
        "rawJoyMoveEvent(uint32,int,double)", "rawMousePressEvent(uint32,int)",
        "rawMouseReleaseEvent(uint32,int)",  "rawMouseMoveEvent(uint32,int,int)",
        "rawMouseWheelEvent(uint32,int,int)", "updateDevices()",
        "updateGadgets()"};
    const QMetaObject &mo = qfRawInput::staticMetaObject;
    QStringList actual;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        actual << QString::fromLatin1(mo.method(i).methodSignature());
    EXPECT_EQ(actual, expected);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Signal) << i;
    // The argument type is known by its name, so QSignalSpy records it.
    Rig rig;
    QSignalSpy spy(rig.poller.get(), &qfRawInput::rawJoyPressEvent);
    ASSERT_TRUE(spy.isValid());
    rig.poller->emitJoyPress(4294967295u, 3);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<uint32>(), 4294967295u);
    EXPECT_EQ(QMetaType::type("uint32"), qMetaTypeId<uint32>());
}

TEST(RawInputPoller, NoDevicesNoSignals)
{
    Rig rig;
    for (int i = 0; i < 100; ++i) {
        rig.poller->updateDevices();
        rig.poller->updateGadgets();
    }
    EXPECT_TRUE(rig.log->lines.isEmpty());
    EXPECT_EQ(rig.poller->joystickCount(), 0);
    EXPECT_EQ(rig.poller->mouseCount(), 0);
    EXPECT_EQ(rig.poller->deviceTimer->interval(), 1000);
    EXPECT_EQ(rig.poller->pollTimer->interval(), 30);
    EXPECT_TRUE(rig.poller->deviceTimer->isActive());
    EXPECT_TRUE(rig.poller->pollTimer->isActive());
}

TEST(RawInputPoller, PluggedJoystickAnnouncedOnceWithTheNextIndex)
{
    Rig rig;
    const int a = rig.pads->plug("Pad A", 2, 4);
    rig.poller->updateDevices();
    rig.poller->updateDevices();
    EXPECT_EQ(rig.attached, 1);
    const int b = rig.pads->plug("Pad B", 3, 2);
    rig.poller->updateDevices();
    rig.poller->updateDevices();
    EXPECT_EQ(rig.attached, 2);
    ASSERT_EQ(rig.poller->joystickCount(), 2);
    EXPECT_EQ(rig.poller->joystick(1)->description, "Pad B");
    EXPECT_EQ(rig.poller->joystick(1)->axisCount, 3u);
    EXPECT_GT(rig.poller->joystick(1)->id, rig.poller->joystick(0)->id);

    rig.pads->setAxis(b, 2, 32767);
    rig.pads->setButton(b, 1, true);
    rig.pads->setAxis(a, 0, -32768);
    rig.poller->updateGadgets();
    // Joystick by joystick, axes before buttons.
    EXPECT_EQ(rig.log->take(), (QStringList{"joy 0 axis 0 -1.000", "joy 1 axis 2 1.000", "joy 1 press 1"}));
    EXPECT_FLOAT_EQ(rig.poller->joystick(1)->axisStates[2], 1.0f);
    rig.pads->setButton(b, 1, false);
    rig.poller->updateGadgets();
    EXPECT_EQ(rig.log->take(), QStringList{"joy 1 release 1"});
}

TEST(RawInputPoller, RemovingTheFirstJoystickMovesTheSecondDown)
{
    Rig rig;
    const int a = rig.pads->plug("A", 2, 2);
    const int b = rig.pads->plug("B", 2, 2);
    rig.poller->updateDevices();
    rig.pads->unplug(a);
    rig.pads->setButton(b, 0, true);
    rig.poller->updateGadgets();
    EXPECT_EQ(rig.removed, 1);
    EXPECT_EQ(rig.poller->joystickCount(), 1);
    EXPECT_EQ(rig.log->take(), QStringList{"joy 0 press 0"});
}

TEST(RawInputPoller, UnplugAndPlugAgainGetsANewIdAtTheEnd)
{
    Rig rig;
    const int a = rig.pads->plug("A", 2, 2);
    rig.pads->plug("B", 2, 2);
    rig.poller->updateDevices();
    const uint32_t firstId = rig.poller->joystick(0)->id;
    const uint32_t secondId = rig.poller->joystick(1)->id;
    rig.pads->unplug(a);
    rig.poller->updateGadgets();
    rig.pads->plug("A", 2, 2);
    rig.poller->updateDevices();
    ASSERT_EQ(rig.poller->joystickCount(), 2);
    EXPECT_EQ(rig.poller->joystick(0)->id, secondId);
    EXPECT_EQ(rig.poller->joystick(1)->description, "A");
    EXPECT_GT(rig.poller->joystick(1)->id, secondId);
    EXPECT_NE(rig.poller->joystick(1)->id, firstId);
}

TEST(RawInputPoller, EventOfARecordNoLongerListedCarriesAllBits)
{
    Rig rig;
    joystickDevice stray(12345);
    qfRawInput::onJoystickAttached(nullptr, EventDeviceAttached, &stray, rig.poller.get());
    JoyButtonEvent press{&stray, 0.0, 2, true};
    stray.dispatcher.dispatch(EventButtonDown, &press);
    JoyAxisEvent move{&stray, 0.0, 1, -0.5f};
    stray.dispatcher.dispatch(EventAxisMoved, &move);
    EXPECT_EQ(rig.log->take(), (QStringList{"joy 4294967295 press 2", "joy 4294967295 axis 1 -0.500"}));
    EXPECT_EQ(rig.poller->joystickIndex(&stray), 4294967295u);
}

TEST(RawInputPoller, MouseEventsOfOnePollArriveInOrder)
{
    Rig rig({"Mouse A", "Mouse B"});
    EXPECT_EQ(rig.poller->mouseCount(), 2);
    EXPECT_EQ(rig.poller->mouseName(1), "Mouse B");
    rig.mouse->queue(mouseEvent(MouseEvent::Button, 1, 0, 1));
    rig.mouse->queue(mouseEvent(MouseEvent::Button, 1, 0, 0));
    rig.mouse->queue(mouseEvent(MouseEvent::Relative, 0, 1, -7));
    rig.mouse->queue(mouseEvent(MouseEvent::Absolute, 0, 0, 300));
    rig.mouse->queue(mouseEvent(MouseEvent::Scroll, 0, 0, -1));
    rig.mouse->queue(mouseEvent(MouseEvent::Disconnect, 1, 0, 0));
    rig.poller->updateGadgets();
    EXPECT_EQ(rig.log->take(), (QStringList{"mouse 1 press 0", "mouse 1 release 0", "mouse 0 move 1 -7",
                                            "mouse 0 wheel 0 -1"}));
}

TEST(RawInputPoller, IntervalZeroStopsPollingButNotDetection)
{
    Rig rig({"Mouse"});
    rig.poller->deviceTimer->setInterval(5);
    rig.poller->setPollInterval(0);
    EXPECT_FALSE(rig.poller->pollTimer->isActive());
    rig.mouse->queue(mouseEvent(MouseEvent::Button, 0, 2, 1));
    rig.pads->plug("Pad", 2, 2);
    QTRY_COMPARE_WITH_TIMEOUT(rig.attached, 1, 2000);
    QTest::qWait(50);
    EXPECT_TRUE(rig.log->lines.isEmpty());
    rig.poller->setPollInterval(5);
    EXPECT_EQ(rig.poller->pollTimer->interval(), 5);
    QTRY_COMPARE_WITH_TIMEOUT(rig.log->lines.size(), 1, 2000);
    EXPECT_EQ(rig.log->lines.front(), "mouse 0 press 2");
}

TEST(RawInputKits, AxisValueRange)
{
    const struct { int32_t pos, min, max; float value; } cases[] = {
        {-32768, -32768, 32767, -1.0f}, {32767, -32768, 32767, 1.0f}, {0, 0, 255, -1.0f},
        {255, 0, 255, 1.0f}, {300, 0, 255, 1.0f}, {-5, 0, 255, -1.0f}, {5, 5, 5, 0.0f},
        {5, 10, 0, 0.0f}, {INT32_MIN, INT32_MIN, INT32_MAX, -1.0f}, {INT32_MAX, INT32_MIN, INT32_MAX, 1.0f},
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(axisValue(c.pos, c.min, c.max), c.value) << c.pos << " in " << c.min << ".." << c.max;
    EXPECT_NEAR(axisValue(128, 0, 255), 0.0039f, 0.0001f);
}

TEST(RawInputKits, ShutdownEmptiesTheListAndStopsDetection)
{
    FakeGamepadKit kit;
    kit.plug("A", 1, 1);
    kit.startJoysticks();
    EXPECT_EQ(kit.numDevices(), 1);
    kit.shutdown();
    EXPECT_EQ(kit.numDevices(), 0);
    kit.detectJoysticks();
    EXPECT_EQ(kit.numDevices(), 0);
    EXPECT_FALSE(kit.started());
}

} // namespace
