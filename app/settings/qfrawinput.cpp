// The raw input poller.
#include "qfrawinput.h"

#include "rawinput_evdev.h"

#include <QDebug>
#include <QMetaType>
#include <QTimer>

using namespace RawInput;

// The default constructor delegates to the injecting one with the Linux evdev kits, so both
// constructors share the null-kit fallback and the start sequence.
qfRawInput::qfRawInput(QObject *parent)
    : qfRawInput(std::make_unique<LinuxGamepadKit>(), std::make_unique<LinuxMouseKit>(), parent)
{
}

// A null kit is replaced by the matching null kit, so every later call through gamepads_ or mice_
// can dereference without a check.
qfRawInput::qfRawInput(std::unique_ptr<GamepadKit> gamepads, std::unique_ptr<MouseKit> mice,
                       QObject *parent)
    : QObject(parent),
      gamepads_(gamepads ? std::move(gamepads) : std::make_unique<NullGamepadKit>()),
      mice_(mice ? std::move(mice) : std::make_unique<NullMouseKit>())
{
    // Starting from the constructor means listeners are registered and both timers run as soon as
    // the object exists; owners make no separate start call.
    start();
}

QStringList qfRawInput::refusedNodes() const
{
    // Both kits may report the same event node, so the joined list is filtered with contains,
    // keeping first-seen order: gamepad ["event3", "event7"] plus mice ["event3"] gives ["event3",
    // "event7"].
    QStringList unique;
    for (const QString &n : gamepads_->refusedNodes() + mice_->refusedNodes())
        if (!unique.contains(n))
            unique << n;
    return unique;
}

void qfRawInput::start()
{
    // Signals carrying uint32 across queued connections need the type name registered; the
    // function-local static makes registration happen once per process, however many pollers are
    // built.
    static const int registered = qRegisterMetaType<uint32>("uint32");
    Q_UNUSED(registered);

    // These are registered before startJoysticks, so any joystick the kit attaches while starting
    // reaches onJoystickAttached and gets its per-device listeners.
    EventDispatcher *kit = gamepads_->eventDispatcher();
    kit->registerForEvent(EventDeviceAttached, &qfRawInput::onJoystickAttached, this);
    kit->registerForEvent(EventDeviceRemoved, &qfRawInput::onJoystickRemoved, this);
    gamepads_->startJoysticks();
    // The count is used only for the log line; later queries go to the kit through mouseCount.
    const int mice = mice_->init();

    const QStringList unique = refusedNodes();
    qInfo("rawInput: %d raw mice, %d joysticks; nodes refused: %s", mice, gamepads_->numDevices(),
          unique.isEmpty() ? "none" : qUtf8Printable(unique.join(QLatin1String(", "))));

    // Detection and event polling run on separate timers, so setPollInterval can stop polling
    // while detection goes on.
    deviceTimer = new QTimer(this);
    connect(deviceTimer, &QTimer::timeout, this, &qfRawInput::updateDevices);
    deviceTimer->start(1000);
    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &qfRawInput::updateGadgets);
    pollTimer->start(30);
}

qfRawInput::~qfRawInput()
{
    // Both timers are stopped and deleted before the gamepad kit shuts down, so no timeout can
    // reach updateGadgets or updateDevices during or after the shutdown.
    deviceTimer->stop();
    pollTimer->stop();
    delete deviceTimer;
    delete pollTimer;
    gamepads_->shutdown();
}

void qfRawInput::setPollInterval(int ms)
{
    if (ms == 0)
        pollTimer->stop();
    else
        pollTimer->start(ms);
}

uint32 qfRawInput::joystickIndex(const joystickDevice *record) const
{
    // This is a linear search by pointer identity. The result is the current position, so it
    // shifts down when an earlier joystick is removed.
    for (int i = 0; i < gamepads_->numDevices(); ++i)
        if (gamepads_->deviceAtIndex(i) == record)
            return uint32(i);
    // The all-ones value marks a record that is not listed; receivers get it as the joystick
    // number.
    return 0xFFFFFFFFu;
}

int qfRawInput::mouseCount() const
{
    return mice_->count();
}

QString qfRawInput::mouseName(int index) const
{
    return mice_->name(index);
}

int qfRawInput::joystickCount() const
{
    return gamepads_->numDevices();
}

const joystickDevice *qfRawInput::joystick(int index) const
{
    return gamepads_->deviceAtIndex(index);
}

void qfRawInput::updateDevices()
{
    gamepads_->detectJoysticks();
}

void qfRawInput::updateGadgets()
{
    // Joysticks are read first, and the kit calls the listeners synchronously, so a tick's
    // joystick signals precede its mouse signals.
    gamepads_->processEvents();
    MouseEvent e;
    // poll reads every mouse again whenever its queue runs empty, so this loop ends only when a
    // full read round yields nothing.
    while (mice_->poll(&e)) {
        switch (e.type) {
        case MouseEvent::Relative:
            emit rawMouseMoveEvent(e.device, int(e.item), e.value);
            break;
        case MouseEvent::Button:
            if (e.value)
                emit rawMousePressEvent(e.device, int(e.item));
            else
                emit rawMouseReleaseEvent(e.device, int(e.item));
            break;
        case MouseEvent::Scroll:
            emit rawMouseWheelEvent(e.device, int(e.item), e.value);
            break;
        // Disconnect events and any other type emit nothing.
        default:
            break;
        }
    }
}

bool qfRawInput::onJoystickAttached(void *, const char *, void *data, void *context)
{
    auto *record = static_cast<joystickDevice *>(data);
    // context is the poller given at registration in start; passing it on gives the per-device
    // listeners the same poller.
    record->dispatcher.registerForEvent(EventButtonDown, &qfRawInput::onJoyButtonDown, context);
    record->dispatcher.registerForEvent(EventButtonUp, &qfRawInput::onJoyButtonUp, context);
    record->dispatcher.registerForEvent(EventAxisMoved, &qfRawInput::onJoyAxisMoved, context);
    return true;
}

bool qfRawInput::onJoystickRemoved(void *, const char *, void *, void *)
{
    return true;
}

bool qfRawInput::onJoyButtonDown(void *, const char *, void *data, void *context)
{
    auto *self = static_cast<qfRawInput *>(context);
    const auto *e = static_cast<const JoyButtonEvent *>(data);
    // The button's record is turned into its list position at the moment of the event, not at
    // attach time.
    self->emitJoyPress(self->joystickIndex(e->device), int(e->buttonID));
    return true;
}

bool qfRawInput::onJoyButtonUp(void *, const char *, void *data, void *context)
{
    auto *self = static_cast<qfRawInput *>(context);
    const auto *e = static_cast<const JoyButtonEvent *>(data);
    self->emitJoyRelease(self->joystickIndex(e->device), int(e->buttonID));
    return true;
}

bool qfRawInput::onJoyAxisMoved(void *, const char *, void *data, void *context)
{
    auto *self = static_cast<qfRawInput *>(context);
    const auto *e = static_cast<const JoyAxisEvent *>(data);
    // The value comes from the kit: hats arrive as -1, 0 or 1, and other axes are scaled from
    // their raw range.
    self->emitJoyMove(self->joystickIndex(e->device), int(e->axisID), double(e->value));
    return true;
}
