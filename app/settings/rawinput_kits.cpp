// Gamepad and raw-mouse kits: the shared list logic, null and scripted back-ends.
#include "rawinput_kits.h"

#include <algorithm>
#include <cstring>

namespace RawInput {

// ---- dispatcher -------------------------------------------------------------------------

void EventDispatcher::registerForEvent(const char *eventType, Listener listener, void *context)
{
    // The type name is copied into a QByteArray, so the caller's string need not outlive the
    // registration; registering the same listener twice gives two entries, each called.
    entries_.push_back({QByteArray(eventType), listener, context});
}

void EventDispatcher::unregisterForEvent(const char *eventType, Listener listener)
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry &e) {
                                      return e.listener == listener && e.type == eventType;
                                  }),
                   entries_.end());
}

bool EventDispatcher::dispatch(const char *eventType, void *eventData)
{
    bool handled = false;
    // A listener may register further listeners on this dispatcher.
    for (size_t i = 0; i < entries_.size(); ++i) {
        // The entry is copied and the size is read afresh on each pass because a listener may grow
        // entries_ and move its storage; listeners added during a dispatch are reached in the same
        // pass.
        const Entry e = entries_[i];
        if (e.type == eventType)
            handled = e.listener(sender_, eventType, eventData, e.context) || handled;
    }
    return handled;
}

joystickDevice::~joystickDevice() = default;

float axisValue(int32_t position, int32_t minimum, int32_t maximum)
{
    if (maximum <= minimum)
        return 0.0f;
    // Computed in double so max - min cannot overflow int32. For example, 128 over 0..255 gives
    // 128/255*2-1 ≈ 0.004; a position beyond the range is clamped to ±1.
    const double v = (double(position) - minimum) / (double(maximum) - minimum) * 2.0 - 1.0;
    return float(std::clamp(v, -1.0, 1.0));
}

// ---- gamepad kit ----------------------------------------------------------------------------

GamepadKit::GamepadKit() : dispatcher_(this) {}

GamepadKit::~GamepadKit() = default;

joystickDevice *GamepadKit::deviceAtIndex(int index) const
{
    return index >= 0 && index < numDevices() ? devices_[size_t(index)].get() : nullptr;
}

void GamepadKit::startJoysticks()
{
    if (started_)
        return;
    started_ = true;
    detectJoysticks();
}

void GamepadKit::detectJoysticks()
{
    if (started_)
        detectDevices();
}

void GamepadKit::shutdown()
{
    // Records are released here without a removal event; detectJoysticks then does nothing until
    // startJoysticks runs again.
    for (auto &d : devices_)
        releaseDevice(d.get());
    devices_.clear();
    started_ = false;
}

uint32_t GamepadKit::newId()
{
    // Lives as long as the process; a shut-down does not reset it.
    static uint32_t next = 0;
    // The counter is shared by every kit, so ids stay distinct across kits too.
    return next++;
}

void GamepadKit::addDevice(std::unique_ptr<joystickDevice> device)
{
    // The state vectors are sized from the counts here, so the back-end must set axisCount and
    // buttonCount before the call.
    device->axisStates.assign(device->axisCount, 0.0f);
    device->buttonStates.assign(device->buttonCount, false);
    joystickDevice *record = device.get();
    devices_.push_back(std::move(device));
    // Announced after the append, so a listener already finds the record at numDevices() - 1.
    dispatcher_.dispatch(EventDeviceAttached, record);
}

void GamepadKit::removeDevice(int index)
{
    joystickDevice *record = devices_[size_t(index)].get();
    // Listeners see the record still listed and valid; it is freed only by the erase, after
    // releaseDevice.
    dispatcher_.dispatch(EventDeviceRemoved, record);
    releaseDevice(record);
    devices_.erase(devices_.begin() + index);
}

void GamepadKit::axisMoved(joystickDevice *device, uint32_t axis, float value)
{
    // An axis past the counts is not stored but is still dispatched.
    if (axis < device->axisStates.size())
        device->axisStates[axis] = value;
    JoyAxisEvent e{device, 0.0, axis, value};
    device->dispatcher.dispatch(EventAxisMoved, &e);
}

void GamepadKit::buttonChanged(joystickDevice *device, uint32_t button, bool down)
{
    if (button < device->buttonStates.size())
        device->buttonStates[button] = down;
    JoyButtonEvent e{device, 0.0, button, down};
    device->dispatcher.dispatch(down ? EventButtonDown : EventButtonUp, &e);
}

// ---- scripted gamepad kit ------------------------------------------------------------------

int FakeGamepadKit::plug(const QByteArray &description, int axes, int buttons)
{
    Pad p;
    p.description = description;
    // Negative counts give no axes or buttons. The handle is the pad's index, which stays valid
    // because pads are never erased.
    p.axes.assign(size_t(std::max(axes, 0)), 0);
    p.buttons.assign(size_t(std::max(buttons, 0)), false);
    pads_.push_back(std::move(p));
    return int(pads_.size()) - 1;
}

void FakeGamepadKit::unplug(int handle)
{
    // at() throws std::out_of_range for an unknown handle, as it does in setAxis and setButton.
    pads_.at(size_t(handle)).plugged = false;
}

void FakeGamepadKit::setAxis(int handle, int axis, int32_t position)
{
    pads_.at(size_t(handle)).axes.at(size_t(axis)) = position;
}

void FakeGamepadKit::setButton(int handle, int button, bool down)
{
    pads_.at(size_t(handle)).buttons.at(size_t(button)) = down;
}

void FakeGamepadKit::detectDevices()
{
    ++detections_;
    for (Pad &p : pads_) {
        if (!p.plugged || p.record)
            continue;
        auto record = std::make_unique<joystickDevice>(newId());
        record->description = p.description;
        record->axisCount = uint32_t(p.axes.size());
        record->buttonCount = uint32_t(p.buttons.size());
        // Starting from the current positions means the first processEvents reports only changes
        // made after detection.
        p.lastAxes = p.axes;
        p.lastButtons = p.buttons;
        p.record = record.get();
        addDevice(std::move(record));
    }
}

void FakeGamepadKit::releaseDevice(joystickDevice *device)
{
    // Clearing the link lets a pad that is still plugged be found again, with a new id, after a
    // shutdown.
    for (Pad &p : pads_)
        if (p.record == device)
            p.record = nullptr;
}

void FakeGamepadKit::processEvents()
{
    for (int i = 0; i < numDevices();) {
        joystickDevice *record = deviceAtIndex(i);
        auto pad = std::find_if(pads_.begin(), pads_.end(),
                                [&](const Pad &p) { return p.record == record; });
        if (pad == pads_.end() || !pad->plugged) {
            // There is no ++i here: the erase moves the next record to index i.
            removeDevice(i);
            continue;
        }
        for (size_t a = 0; a < pad->axes.size(); ++a)
            if (pad->axes[a] != pad->lastAxes[a])
                axisMoved(record, uint32_t(a), axisValue(pad->axes[a], -32768, 32767));
        for (size_t b = 0; b < pad->buttons.size(); ++b)
            if (pad->buttons[b] != pad->lastButtons[b])
                buttonChanged(record, uint32_t(b), pad->buttons[b]);
        pad->lastAxes = pad->axes;
        pad->lastButtons = pad->buttons;
        ++i;
    }
}

// ---- raw mice -------------------------------------------------------------------------------

MouseKit::~MouseKit() = default;

bool FakeMouseKit::poll(MouseEvent *event)
{
    if (events_.empty())
        return false;
    *event = events_.front();
    events_.pop_front();
    return true;
}

} // namespace RawInput
