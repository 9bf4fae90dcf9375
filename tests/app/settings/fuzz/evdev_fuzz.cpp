// libFuzzer target: arbitrary bytes as the event streams of a joystick and a
// raw mouse, read by the evdev back-ends through the scripted device layer.
// Nothing may crash, and the wheel may not flood the queue.
#include "qfrawinput.h"
#include "rawinput_evdev.h"
#include "rawinput_scripted_layer.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192)
        return 0;
    ScriptedEvdev dev;
    dev.nodes["event0"] = ScriptedEvdev::pad("Pad", {ABS_X, ABS_Y, ABS_Z, ABS_HAT0X, ABS_HAT0Y},
                                             {BTN_SOUTH, BTN_0, BTN_TRIGGER_HAPPY1});
    dev.nodes["event0"].absinfo[ABS_Z].maximum = -5; // a reversed range
    dev.nodes["event1"] = ScriptedEvdev::mouse("Mouse");
    qfRawInput poller(std::make_unique<RawInput::LinuxGamepadKit>(&dev),
                      std::make_unique<RawInput::LinuxMouseKit>(&dev));
    long received = 0;
    QObject::connect(&poller, &qfRawInput::rawMouseWheelEvent, [&](uint32, int, int) { ++received; });
    const size_t half = size / 2;
    dev.nodes["event0"].pending.assign(data, data + half);
    dev.nodes["event1"].pending.assign(data + half, data + size);
    poller.updateGadgets();
    poller.updateDevices();
    poller.updateGadgets();
    if (received > long(size / sizeof(input_event) + 1) * 120)
        std::abort();
    return 0;
}
