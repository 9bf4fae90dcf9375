// The raw input poller: several mice told apart and the joysticks, polled on
// two timers and turned into seven Qt signals with plain numbers.
//
// The main window creates one, before the settings dialog, and connects the
// signals to the front end's slots of the same arguments; the input page
// connects the joystick press and move signals to the capture dialog.
// Joystick detection runs every 1000 ms (updateDevices), event polling every
// 30 ms (updateGadgets): first the gamepad kit reads every joystick and calls
// the listeners below synchronously (per joystick its removal, or its axis
// events with the hat last, then its buttons), then every pending raw-mouse
// event is drained. Joystick numbers are positions in the kit's list at the
// moment of the event (4294967295 for a record no longer listed), mouse
// numbers the kit's enumeration order at start.
//
// The kits are injected (Linux evdev by default; null and scripted back-ends
// in rawinput_kits.h). GUI thread only.
#pragma once

#include <QObject>

#include <memory>

#include "rawinput_kits.h"

class QTimer;

// The system's name for an unsigned 32-bit integer in signal signatures.
using uint32 = quint32;

class qfRawInput : public QObject
{
    Q_OBJECT
public:
    explicit qfRawInput(QObject *parent = nullptr);
    // Takes both kits (null: the null kit).
    qfRawInput(std::unique_ptr<RawInput::GamepadKit> gamepads,
               std::unique_ptr<RawInput::MouseKit> mice, QObject *parent = nullptr);
    ~qfRawInput() override;

    // 0 stops polling (detection goes on); any other value restarts it.
    void setPollInterval(int ms);

    // The record's position in the joystick list, or 4294967295.
    uint32 joystickIndex(const RawInput::joystickDevice *record) const;

    // For the capture dialog.
    int mouseCount() const;
    QString mouseName(int index) const;
    int joystickCount() const;
    // Event nodes of raw mice and joysticks that could not be opened (no
    // read access), each named once.
    QStringList refusedNodes() const;
    // Null for an index out of range; valid until the next poll or detection.
    const RawInput::joystickDevice *joystick(int index) const;

    void emitJoyPress(uint32 joystick, int button) { emit rawJoyPressEvent(joystick, button); }
    void emitJoyRelease(uint32 joystick, int button) { emit rawJoyReleaseEvent(joystick, button); }
    void emitJoyMove(uint32 joystick, int axis, double value) { emit rawJoyMoveEvent(joystick, axis, value); }

    QTimer *deviceTimer;
    QTimer *pollTimer;

signals:
    void rawJoyPressEvent(uint32 joystick, int button);
    void rawJoyReleaseEvent(uint32 joystick, int button);
    void rawJoyMoveEvent(uint32 joystick, int axis, double value);
    void rawMousePressEvent(uint32 mouse, int button);
    void rawMouseReleaseEvent(uint32 mouse, int button);
    void rawMouseMoveEvent(uint32 mouse, int axis, int delta);
    void rawMouseWheelEvent(uint32 mouse, int wheel, int step);

public slots:
    void updateDevices();
    void updateGadgets();

public:
    // The listeners the kits call (context: the poller).
    static bool onJoystickAttached(void *sender, const char *type, void *data, void *context);
    static bool onJoystickRemoved(void *sender, const char *type, void *data, void *context);
    static bool onJoyButtonDown(void *sender, const char *type, void *data, void *context);
    static bool onJoyButtonUp(void *sender, const char *type, void *data, void *context);
    static bool onJoyAxisMoved(void *sender, const char *type, void *data, void *context);

private:
    void start();

    std::unique_ptr<RawInput::GamepadKit> gamepads_;
    std::unique_ptr<RawInput::MouseKit> mice_;
};
