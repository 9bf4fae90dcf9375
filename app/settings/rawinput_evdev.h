// Linux back-ends of the raw input kits: joysticks and raw mice read from
// the evdev nodes /dev/input/event* (linux/input.h), with plain ioctls.
//
// Every node is opened O_RDONLY | O_NONBLOCK | O_CLOEXEC and never grabbed,
// so nothing here blocks the GUI thread or takes a device from the desktop.
// All kernel access goes through an EvdevLayer (open, close, read, ioctl,
// directory listing, inotify); tests put a scripted layer in its place and
// run this code over byte streams of struct input_event.
//
// Joysticks: nodes with an absolute axis and a joystick or gamepad button
// (BTN_JOYSTICK..BTN_THUMBR, BTN_TRIGGER_HAPPY and up), touchpads and tablets
// (BTN_TOUCH, BTN_TOOL_*) excluded. Axes: ABS_X 0, ABS_Y 1, the present axes
// of ABS_Z..ABS_BRAKE in code order, then ABS_HAT0X, ABS_HAT0Y. Values
// (pos - min) / (max - min) * 2 - 1 within -1..1 (0 for an empty range), a hat
// -1, 0 or +1. Buttons: ascending key code from BTN_JOYSTICK up, then
// BTN_MISC..0x11F. Hot plug: an inotify watch on the folder marks the list
// dirty; detection rescans when dirty, when a node could not be opened last
// time, or when there is no watch. A node whose read fails with ENODEV is
// announced removed and dropped.
//
// Raw mice: nodes with REL_X, REL_Y and BTN_LEFT, enumerated once, in node
// order. Motion, five buttons and wheel steps become kit events; after
// SYN_DROPPED the buttons are read again so a lost release never leaves one
// held. A node that cannot be opened (mouse nodes are root:input 0660 on a
// desktop) is not an error: it is listed in refusedNodes().
#pragma once

#include "rawinput_kits.h"

#include <QSet>

#include <cstdint>
#include <string>
#include <vector>

namespace RawInput {

// The system calls the evdev back-ends make; each returns -errno on failure.
class EvdevLayer
{
public:
    virtual ~EvdevLayer();
    virtual int open(const char *path, int flags);
    virtual int close(int fd);
    // Bytes read, 0 at end, or -errno (-EAGAIN when nothing is pending).
    virtual long read(int fd, void *buffer, size_t size);
    virtual int ioctl(int fd, unsigned long request, void *argument);
    // The entry names of a folder (without "." and "..").
    virtual int listDirectory(const char *path, std::vector<std::string> *names);
    // A non-blocking, close-on-exec inotify descriptor.
    virtual int inotifyInit();
    virtual int inotifyAddWatch(int fd, const char *path, uint32_t mask);

    // The layer of the running system.
    static EvdevLayer *system();
};

// What a node is, from its capability bits.
enum class NodeClass { Other, Joystick, Mouse };

struct NodeCaps
{
    std::vector<uint8_t> events, keys, abs, rel;
    bool has(const std::vector<uint8_t> &bits, int code) const
    {
        return code >= 0 && size_t(code / 8) < bits.size() && (bits[size_t(code / 8)] >> (code % 8)) & 1;
    }
};

bool readCaps(EvdevLayer *layer, int fd, NodeCaps *caps);
bool isJoystick(const NodeCaps &caps);
bool isMouse(const NodeCaps &caps);
// "event3" and such, in numeric order.
std::vector<std::string> eventNodes(const std::vector<std::string> &names);

class LinuxGamepadKit : public GamepadKit
{
public:
    explicit LinuxGamepadKit(EvdevLayer *layer = nullptr, const char *folder = "/dev/input");
    ~LinuxGamepadKit() override;
    void processEvents() override;
    QStringList refusedNodes() const override;

protected:
    void detectDevices() override;
    void releaseDevice(joystickDevice *device) override;

private:
    struct Pad;
    bool drainWatch();
    void addNode(const std::string &node);
    void resync(Pad *pad);
    bool readPad(Pad *pad); // false when the device is gone

    EvdevLayer *layer_;
    std::string folder_;
    int inotifyFd_ = -1;
    bool watching_ = false;
    bool dirty_ = true;
    QSet<QString> refused_;        // nodes that could not be opened last time
    QSet<QString> notJoysticks_;   // nodes known to be something else
};

class LinuxMouseKit : public MouseKit
{
public:
    explicit LinuxMouseKit(EvdevLayer *layer = nullptr, const char *folder = "/dev/input");
    ~LinuxMouseKit() override;
    int init() override;
    int count() const override { return int(mice_.size()); }
    QString name(int index) const override;
    bool poll(MouseEvent *event) override;
    QStringList refusedNodes() const override { return refused_; }

private:
    struct Mouse
    {
        int fd = -1;
        QString name;
        bool buttons[5] = {};
        bool dropping = false;
    };
    void readMouse(uint32_t index, Mouse &m);
    void resyncButtons(uint32_t index, Mouse &m);
    void push(int32_t type, uint32_t device, uint32_t item, int32_t value);

    EvdevLayer *layer_;
    std::string folder_;
    std::vector<Mouse> mice_;
    QStringList refused_;
    std::vector<MouseEvent> queue_;
    size_t queueHead_ = 0;
    bool started_ = false;
};

} // namespace RawInput
