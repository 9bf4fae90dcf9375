// The two device kits behind the raw input poller (qfRawInput): the gamepad
// kit (joysticks) and the raw-mouse kit (several mice told apart).
//
// Gamepad kit: a list of joystick records. Detection appends the joysticks
// found since the last run, each with a running id that is never reused, and
// announces each with "GAMEPAD_EVENT_DEVICE_ATTACHED" on the kit's
// dispatcher. processEvents() reads every joystick in list order; for each it
// dispatches, on the joystick's own dispatcher, one "GAMEPAD_EVENT_AXIS_MOVED"
// per axis whose raw position changed since the last read (index order, the
// hat last), then "GAMEPAD_EVENT_BUTTON_DOWN"/"_UP" per changed button; a
// joystick found unplugged is announced with "GAMEPAD_EVENT_DEVICE_REMOVED" on
// the kit's dispatcher and dropped, the later ones closing up.
//
// Raw-mouse kit: mice enumerated once at start; poll() hands out pending
// events one at a time (relative motion, buttons, wheel steps, disconnect).
//
// Each kit has three back-ends: Linux evdev (rawinput_evdev.h), null (no
// devices) and a scripted fake for tests and benchmarks. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace RawInput {

// A listener: sender, event type name, event data, context. Returns whether
// it handled the event.
using Listener = bool (*)(void *sender, const char *eventType, void *eventData, void *context);

// Listeners by event type name, called in the order they were registered.
class EventDispatcher
{
public:
    explicit EventDispatcher(void *sender) : sender_(sender) {}
    void registerForEvent(const char *eventType, Listener listener, void *context);
    void unregisterForEvent(const char *eventType, Listener listener);
    // Calls every listener of the type; false when none handled it.
    bool dispatch(const char *eventType, void *eventData);

private:
    struct Entry
    {
        QByteArray type;
        Listener listener;
        void *context;
    };
    void *sender_;
    std::vector<Entry> entries_;
};

constexpr const char *EventDeviceAttached = "GAMEPAD_EVENT_DEVICE_ATTACHED";
constexpr const char *EventDeviceRemoved = "GAMEPAD_EVENT_DEVICE_REMOVED";
constexpr const char *EventButtonDown = "GAMEPAD_EVENT_BUTTON_DOWN";
constexpr const char *EventButtonUp = "GAMEPAD_EVENT_BUTTON_UP";
constexpr const char *EventAxisMoved = "GAMEPAD_EVENT_AXIS_MOVED";

// One joystick, as detection fills it.
struct joystickDevice
{
    explicit joystickDevice(uint32_t id) : id(id), dispatcher(this) {}
    virtual ~joystickDevice();

    uint32_t id;
    QByteArray description;          // UTF-8
    int32_t vendorId = 0;
    int32_t productId = 0;
    uint32_t axisCount = 0;
    uint32_t buttonCount = 0;
    std::vector<float> axisStates;   // -1..1
    std::vector<bool> buttonStates;
    EventDispatcher dispatcher;
};

struct JoyButtonEvent
{
    joystickDevice *device;
    double timestamp;
    uint32_t buttonID;
    bool down;
};

struct JoyAxisEvent
{
    joystickDevice *device;
    double timestamp;
    uint32_t axisID;
    float value;
};

// The normalised value of a raw axis position over min..max: -1..1, and 0
// for a range that is empty or reversed.
float axisValue(int32_t position, int32_t minimum, int32_t maximum);

class GamepadKit
{
public:
    GamepadKit();
    virtual ~GamepadKit();

    EventDispatcher *eventDispatcher() { return &dispatcher_; }
    int numDevices() const { return int(devices_.size()); }
    joystickDevice *deviceAtIndex(int index) const;

    // Starts the kit once and runs the first detection.
    void startJoysticks();
    // Looks for joysticks not yet listed; nothing while not started.
    void detectJoysticks();
    // Reads every joystick and dispatches what changed.
    virtual void processEvents() = 0;
    // Frees every record and marks the kit not started.
    void shutdown();
    bool started() const { return started_; }

    // Nodes the back-end could not open (for the start-up log line).
    virtual QStringList refusedNodes() const { return {}; }

protected:
    virtual void detectDevices() = 0;
    // Gives the record the next running id's slot: call with a record built
    // by newId(); appends and announces it.
    void addDevice(std::unique_ptr<joystickDevice> device);
    static uint32_t newId();
    // Announces the removal, then drops the record.
    void removeDevice(int index);
    // Dispatches on the record: axis value stored first.
    void axisMoved(joystickDevice *device, uint32_t axis, float value);
    void buttonChanged(joystickDevice *device, uint32_t button, bool down);
    // Called before a record is dropped (close its node).
    virtual void releaseDevice(joystickDevice *) {}

private:
    EventDispatcher dispatcher_;
    std::vector<std::unique_ptr<joystickDevice>> devices_;
    bool started_ = false;
};

// A kit without joysticks.
class NullGamepadKit : public GamepadKit
{
public:
    void processEvents() override {}

protected:
    void detectDevices() override {}
};

// A scripted kit: the test plugs and unplugs joysticks and sets their raw
// positions; detection and event processing follow the kit's rules.
class FakeGamepadKit : public GamepadKit
{
public:
    // A joystick that the next detection finds; returns its script handle.
    int plug(const QByteArray &description, int axes, int buttons);
    // The joystick is gone at the next processEvents.
    void unplug(int handle);
    // Raw axis position (-32768..32767) and button state.
    void setAxis(int handle, int axis, int32_t position);
    void setButton(int handle, int button, bool down);
    int detections() const { return detections_; }
    void processEvents() override;
    // Event nodes that could not be opened (a test sets them).
    QStringList refused;
    QStringList refusedNodes() const override { return refused; }

protected:
    void detectDevices() override;
    void releaseDevice(joystickDevice *device) override;

private:
    struct Pad
    {
        QByteArray description;
        std::vector<int32_t> axes, lastAxes;
        std::vector<bool> buttons, lastButtons;
        bool plugged = true;
        joystickDevice *record = nullptr;
    };
    std::vector<Pad> pads_;
    int detections_ = 0;
};

// One raw-mouse event.
struct MouseEvent
{
    enum Type : int32_t { Absolute = 0, Relative = 1, Button = 2, Scroll = 3, Disconnect = 4 };
    int32_t type = 0;
    uint32_t device = 0;
    uint32_t item = 0;
    int32_t value = 0;
    int32_t minval = 0;
    int32_t maxval = 0;
};

class MouseKit
{
public:
    virtual ~MouseKit();
    // Enumerates the mice; returns their number (fixed from now on).
    virtual int init() = 0;
    virtual int count() const = 0;
    virtual QString name(int index) const = 0;
    // The next pending event; false when none is pending.
    virtual bool poll(MouseEvent *event) = 0;
    virtual QStringList refusedNodes() const { return {}; }
};

class NullMouseKit : public MouseKit
{
public:
    int init() override { return 0; }
    int count() const override { return 0; }
    QString name(int) const override { return QString(); }
    bool poll(MouseEvent *) override { return false; }
};

// A scripted kit: names given up front, events queued by the test.
class FakeMouseKit : public MouseKit
{
public:
    explicit FakeMouseKit(QStringList names = {}) : names_(std::move(names)) {}
    int init() override { return names_.size(); }
    int count() const override { return names_.size(); }
    QString name(int index) const override { return names_.value(index); }
    bool poll(MouseEvent *event) override;
    void queue(const MouseEvent &event) { events_.push_back(event); }

private:
    QStringList names_;
    std::deque<MouseEvent> events_;
};

} // namespace RawInput
