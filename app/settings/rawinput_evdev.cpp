// Joysticks and raw mice over evdev.
#include "rawinput_evdev.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace RawInput {

// ---- system layer ---------------------------------------------------------------------------

EvdevLayer::~EvdevLayer() = default;

// Interrupted calls are retried, and errors return as negative errno, so callers compare against
// -ENOENT or -ENODEV without reading errno.
int EvdevLayer::open(const char *path, int flags)
{
    int fd;
    do
        fd = ::open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int EvdevLayer::close(int fd)
{
    // Unlike open and read, close is not retried on EINTR.
    return ::close(fd) < 0 ? -errno : 0;
}

long EvdevLayer::read(int fd, void *buffer, size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : long(n);
}

int EvdevLayer::ioctl(int fd, unsigned long request, void *argument)
{
    const int r = ::ioctl(fd, request, argument);
    return r < 0 ? -errno : r;
}

// The caller's vector is cleared only after opendir succeeds, so a failed call leaves it as it
// was. "." and ".." are dropped, and the order is readdir's until eventNodes sorts it.
int EvdevLayer::listDirectory(const char *path, std::vector<std::string> *names)
{
    DIR *dir = ::opendir(path);
    if (!dir)
        return -errno;
    names->clear();
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names->emplace_back(e->d_name);
    }
    ::closedir(dir);
    return 0;
}

int EvdevLayer::inotifyInit()
{
    // Non-blocking, so drainWatch's read returns an error when nothing is pending instead of
    // waiting.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

int EvdevLayer::inotifyAddWatch(int fd, const char *path, uint32_t mask)
{
    const int wd = ::inotify_add_watch(fd, path, mask);
    return wd < 0 ? -errno : wd;
}

EvdevLayer *EvdevLayer::system()
{
    // This is the shared default layer for kits built with a null layer.
    static EvdevLayer layer;
    return &layer;
}

// ---- capabilities ---------------------------------------------------------------------------

namespace {

// Non-blocking nodes let readPad and readMouse drain whatever is pending in a tick and stop.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
constexpr size_t kEventsPerRead = 64;

bool readBits(EvdevLayer *layer, int fd, int type, int count, std::vector<uint8_t> *bits)
{
    // count/8 + 1 bytes hold bits 0 to count: for count 31, that is 4 bytes, or 32 bits. Type 0
    // asks for the event-type bits.
    bits->assign(size_t(count / 8 + 1), 0);
    return layer->ioctl(fd, EVIOCGBIT(type, bits->size()), bits->data()) >= 0;
}

QByteArray deviceName(EvdevLayer *layer, int fd, const std::string &node)
{
    char name[256] = {};
    // The buffer is zeroed and one byte is kept back, so the name stays terminated. An empty or
    // failed name falls back to the node's file name.
    if (layer->ioctl(fd, EVIOCGNAME(sizeof name - 1), name) >= 0 && name[0])
        return QByteArray(name, int(strnlen(name, sizeof name - 1)));
    return QByteArray::fromStdString(node);
}

std::string joinPath(const std::string &folder, const std::string &node)
{
    return folder + "/" + node;
}

bool isHat(int code)
{
    // Only the first hat's two axes count as hats.
    return code == ABS_HAT0X || code == ABS_HAT0Y;
}

} // namespace

bool readCaps(EvdevLayer *layer, int fd, NodeCaps *caps)
{
    if (!readBits(layer, fd, 0, EV_MAX, &caps->events))
        return false;
    // The three vectors are cleared, so a type the node lacks leaves no bits from an earlier use
    // of caps.
    caps->keys.clear();
    caps->abs.clear();
    caps->rel.clear();
    if (caps->has(caps->events, EV_KEY) && !readBits(layer, fd, EV_KEY, KEY_MAX, &caps->keys))
        return false;
    if (caps->has(caps->events, EV_ABS) && !readBits(layer, fd, EV_ABS, ABS_MAX, &caps->abs))
        return false;
    if (caps->has(caps->events, EV_REL) && !readBits(layer, fd, EV_REL, REL_MAX, &caps->rel))
        return false;
    return true;
}

bool isJoystick(const NodeCaps &caps)
{
    // A joystick needs an absolute axis, no digitizer or tool button, and a joystick, gamepad or
    // trigger-happy button. The digitizer test comes first, so a touchpad with extra buttons is
    // still rejected.
    bool anyAxis = false;
    for (int code = 0; code <= ABS_MAX && !anyAxis; ++code)
        anyAxis = caps.has(caps.abs, code);
    if (!anyAxis)
        return false;
    // Touchpads and tablets: BTN_TOUCH and the BTN_TOOL_* range.
    for (int code = BTN_DIGI; code <= BTN_TOOL_QUADTAP; ++code)
        if (caps.has(caps.keys, code))
            return false;
    for (int code = BTN_JOYSTICK; code <= BTN_THUMBR; ++code)
        if (caps.has(caps.keys, code))
            return true;
    for (int code = BTN_TRIGGER_HAPPY; code <= KEY_MAX; ++code)
        if (caps.has(caps.keys, code))
            return true;
    return false;
}

bool isMouse(const NodeCaps &caps)
{
    // Relative X and Y plus a left button make a mouse, whatever else the node reports.
    return caps.has(caps.rel, REL_X) && caps.has(caps.rel, REL_Y) && caps.has(caps.keys, BTN_LEFT);
}

std::vector<std::string> eventNodes(const std::vector<std::string> &names)
{
    std::vector<std::pair<unsigned long, std::string>> nodes;
    for (const std::string &n : names) {
        // Only "event" followed by 1 to 9 digits is kept, which strtoul parses into unsigned long
        // without overflow.
        if (n.size() <= 5 || n.compare(0, 5, "event") != 0 || n.size() > 14)
            continue;
        if (!std::all_of(n.begin() + 5, n.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        nodes.emplace_back(std::strtoul(n.c_str() + 5, nullptr, 10), n);
    }
    // Sorting is by number and then name, so "event10" follows "event9" instead of falling between
    // "event1" and "event2".
    std::sort(nodes.begin(), nodes.end());
    std::vector<std::string> out;
    for (auto &n : nodes)
        out.push_back(std::move(n.second));
    return out;
}

// ---- joysticks --------------------------------------------------------------------------------

struct LinuxGamepadKit::Pad : joystickDevice
{
    using joystickDevice::joystickDevice;

    int fd = -1;
    std::string node;
    // axisIndex maps an ABS code to its axis index or -1, and buttonIndex maps a key code to its
    // button index or -1. addNode fills axisIndex with -1 before any use.
    std::vector<int> axisCodes;           // by axis index
    std::vector<int32_t> minimum, maximum;
    std::vector<int> buttonCodes;         // by button index
    int16_t axisIndex[ABS_CNT];
    std::vector<int16_t> buttonIndex = std::vector<int16_t>(KEY_CNT, -1);
    // The current and last-reported raw state; processEvents reports each element that differs,
    // then copies current to last.
    std::vector<int32_t> axes, lastAxes;  // raw positions
    std::vector<bool> buttons, lastButtons;
    // Set between SYN_DROPPED and the next SYN_REPORT; events in that span are skipped and the
    // state is read again.
    bool dropping = false;

    float value(size_t axis) const
    {
        const int32_t p = axes[axis];
        // Hat positions collapse to -1, 0 or 1, whatever their range.
        if (isHat(axisCodes[axis]))
            return p < 0 ? -1.0f : p > 0 ? 1.0f : 0.0f;
        return axisValue(p, minimum[axis], maximum[axis]);
    }
};

LinuxGamepadKit::LinuxGamepadKit(EvdevLayer *layer, const char *folder)
    : layer_(layer ? layer : EvdevLayer::system()), folder_(folder)
{
}

LinuxGamepadKit::~LinuxGamepadKit()
{
    shutdown();
    if (inotifyFd_ >= 0)
        layer_->close(inotifyFd_);
}

QStringList LinuxGamepadKit::refusedNodes() const
{
    // refused_ holds each name once; the sort gives a stable order.
    QStringList out = refused_.values();
    out.sort();
    return out;
}

void LinuxGamepadKit::releaseDevice(joystickDevice *device)
{
    Pad *pad = static_cast<Pad *>(device);
    if (pad->fd >= 0)
        layer_->close(pad->fd);
    // The fd is reset to -1, so a repeated release does not close it again.
    pad->fd = -1;
}

// Reads the pending inotify events; true when there were any. Names that
// changed lose what was known of them.
bool LinuxGamepadKit::drainWatch()
{
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const long n = layer_->read(inotifyFd_, buffer, sizeof buffer);
        // The watch fd is non-blocking, so the loop ends when the pending events are used up.
        if (n <= 0)
            break;
        any = true;
        // Each record is a header followed by len name bytes; the loop stops at a header that
        // would not fit in what was read.
        for (long pos = 0; pos + long(sizeof(inotify_event)) <= n;) {
            inotify_event e;
            std::memcpy(&e, buffer + pos, sizeof e);
            const long next = pos + long(sizeof e) + long(e.len);
            // An overflow means events were lost, so every cached non-joystick verdict is dropped
            // and the next scan tries all nodes again.
            if (e.mask & IN_Q_OVERFLOW)
                notJoysticks_.clear();
            // A name that is created, deleted or re-permissioned loses its verdict, so the next
            // scan opens it again.
            if (e.len && next <= n)
                notJoysticks_.remove(QString::fromLocal8Bit(buffer + pos + sizeof e,
                                                            int(strnlen(buffer + pos + sizeof e, e.len))));
            pos = next;
        }
    }
    return any;
}

void LinuxGamepadKit::detectDevices()
{
    // A scan is needed when a pad was removed, a node was refused last time (its permissions may
    // change), or there is no watch yet. With a watch, any inotify event also triggers a scan.
    bool scan = dirty_ || !refused_.isEmpty() || !watching_;
    if (watching_) {
        scan = drainWatch() || scan;
    } else {
        // Watch setup is retried at each detection until it succeeds; meanwhile watching_ stays
        // false and forces a scan every time.
        if (inotifyFd_ < 0)
            inotifyFd_ = layer_->inotifyInit();
        if (inotifyFd_ >= 0)
            watching_ = layer_->inotifyAddWatch(inotifyFd_, folder_.c_str(),
                                                IN_CREATE | IN_DELETE | IN_ATTRIB) >= 0;
    }
    if (!scan)
        return;
    std::vector<std::string> names;
    if (layer_->listDirectory(folder_.c_str(), &names) < 0)
        return; // no input devices on this machine
    // dirty_ and refused_ reset only after a successful listing; addNode fills refused_ again as
    // it goes.
    dirty_ = false;
    refused_.clear();
    for (const std::string &node : eventNodes(names)) {
        bool listed = false;
        // Nodes already open are matched by file name and skipped.
        for (int i = 0; i < numDevices() && !listed; ++i)
            listed = static_cast<Pad *>(deviceAtIndex(i))->node == node;
        if (!listed && !notJoysticks_.contains(QString::fromStdString(node)))
            addNode(node);
    }
}

void LinuxGamepadKit::addNode(const std::string &node)
{
    const QString qnode = QString::fromStdString(node);
    const int fd = layer_->open(joinPath(folder_, node).c_str(), kOpenFlags);
    if (fd < 0) {
        // A node that vanished between listing and open is not refused; other errors, such as no
        // read access, are recorded and keep scans going.
        if (fd != -ENOENT)
            refused_.insert(qnode);
        return;
    }
    NodeCaps caps;
    if (!readCaps(layer_, fd, &caps) || !isJoystick(caps)) {
        layer_->close(fd);
        // The verdict is cached, so the node is not reopened on every scan until inotify reports a
        // change to its name.
        notJoysticks_.insert(qnode);
        return;
    }
    auto pad = std::make_unique<Pad>(newId());
    pad->fd = fd;
    pad->node = node;
    pad->description = deviceName(layer_, fd, node);
    input_id id = {};
    if (layer_->ioctl(fd, EVIOCGID, &id) >= 0) {
        pad->vendorId = id.vendor;
        pad->productId = id.product;
    }
    // X 0, Y 1, the further axes in code order, the hat last.
    std::fill(std::begin(pad->axisIndex), std::end(pad->axisIndex), int16_t(-1));
    // X and Y always get indices 0 and 1, even on a device without them; their range then stays
    // zero. The hat pair is added together if either axis exists.
    std::vector<int> codes = {ABS_X, ABS_Y};
    for (int code = ABS_Z; code <= ABS_BRAKE; ++code)
        if (caps.has(caps.abs, code))
            codes.push_back(code);
    if (caps.has(caps.abs, ABS_HAT0X) || caps.has(caps.abs, ABS_HAT0Y)) {
        codes.push_back(ABS_HAT0X);
        codes.push_back(ABS_HAT0Y);
    }
    for (int code : codes) {
        input_absinfo info = {};
        if (caps.has(caps.abs, code))
            layer_->ioctl(fd, EVIOCGABS(code), &info);
        // An axis's index is its position in axisCodes. X, Y, RZ and HAT0X give X 0, Y 1, RZ 2,
        // HAT0X 3 and HAT0Y 4.
        pad->axisIndex[code] = int16_t(pad->axisCodes.size());
        pad->axisCodes.push_back(code);
        pad->minimum.push_back(info.minimum);
        pad->maximum.push_back(info.maximum);
    }
    // Codes from BTN_JOYSTICK upward come first and the BTN_MISC range follows, so joystick and
    // gamepad buttons take the low indices.
    for (int code = BTN_JOYSTICK; code <= KEY_MAX; ++code)
        if (caps.has(caps.keys, code))
            pad->buttonCodes.push_back(code);
    for (int code = BTN_MISC; code < BTN_JOYSTICK; ++code)
        if (caps.has(caps.keys, code))
            pad->buttonCodes.push_back(code);
    for (size_t i = 0; i < pad->buttonCodes.size(); ++i)
        pad->buttonIndex[size_t(pad->buttonCodes[i])] = int16_t(i);
    pad->axisCount = uint32_t(pad->axisCodes.size());
    pad->buttonCount = uint32_t(pad->buttonCodes.size());
    pad->axes.assign(pad->axisCodes.size(), 0);
    pad->buttons.assign(pad->buttonCodes.size(), false);
    resync(pad.get());
    // The initial state is read and copied into last, so the first processEvents reports nothing
    // for buttons or axes already held at attach.
    pad->lastAxes = pad->axes;
    pad->lastButtons = pad->buttons;
    addDevice(std::move(pad));
}

// The whole state from the kernel: axis values and key bits.
void LinuxGamepadKit::resync(Pad *pad)
{
    for (size_t i = 0; i < pad->axisCodes.size(); ++i) {
        input_absinfo info = {};
        if (layer_->ioctl(pad->fd, EVIOCGABS(pad->axisCodes[i]), &info) >= 0)
            pad->axes[i] = info.value;
    }
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    if (layer_->ioctl(pad->fd, EVIOCGKEY(sizeof keys), keys) >= 0)
        for (size_t i = 0; i < pad->buttonCodes.size(); ++i) {
            const int code = pad->buttonCodes[i];
            // Code c sits in bit c % 8 of byte c / 8.
            pad->buttons[i] = (keys[code / 8] >> (code % 8)) & 1;
        }
}

bool LinuxGamepadKit::readPad(Pad *pad)
{
    input_event events[kEventsPerRead];
    for (;;) {
        const long n = layer_->read(pad->fd, events, sizeof events);
        // ENODEV means the device is gone. The false return makes processEvents remove the pad.
        if (n == -ENODEV)
            return false;
        if (n <= 0)
            break;
        // A partial trailing record is ignored.
        const size_t count = size_t(n) / sizeof(input_event);
        for (size_t i = 0; i < count; ++i) {
            const input_event &e = events[i];
            if (e.type == EV_SYN) {
                if (e.code == SYN_DROPPED) {
                    pad->dropping = true;
                } else if (e.code == SYN_REPORT && pad->dropping) {
                    pad->dropping = false;
                    resync(pad);
                }
            } else if (pad->dropping) {
                continue; // the rest of a torn report; the state is read again
            } else if (e.type == EV_ABS && e.code < ABS_CNT && pad->axisIndex[e.code] >= 0) {
                pad->axes[size_t(pad->axisIndex[e.code])] = e.value;
            } else if (e.type == EV_KEY && e.code < KEY_CNT && pad->buttonIndex[e.code] >= 0) {
                // Value 2 is autorepeat; ignoring it keeps a held button a single press.
                if (e.value != 2) // autorepeat
                    pad->buttons[size_t(pad->buttonIndex[e.code])] = e.value != 0;
            }
        }
        // A short read means the node is drained; a full buffer may leave more pending.
        if (count < kEventsPerRead)
            break;
    }
    // If the reads ended mid-drop, the state is read now instead of waiting for the report.
    if (pad->dropping)
        resync(pad);
    return true;
}

void LinuxGamepadKit::processEvents()
{
    for (int i = 0; i < numDevices();) {
        Pad *pad = static_cast<Pad *>(deviceAtIndex(i));
        if (!readPad(pad)) {
            // removeDevice shifts later pads down, so i is not advanced.
            removeDevice(i);
            dirty_ = true; // a node of the same name may be back already
            continue;
        }
        // Raw positions are compared once per tick, so each axis reports at most one move with its
        // latest value. Axes are reported before buttons.
        for (size_t a = 0; a < pad->axes.size(); ++a)
            if (pad->axes[a] != pad->lastAxes[a])
                axisMoved(pad, uint32_t(a), pad->value(a));
        for (size_t b = 0; b < pad->buttons.size(); ++b)
            if (pad->buttons[b] != pad->lastButtons[b])
                buttonChanged(pad, uint32_t(b), pad->buttons[b]);
        pad->lastAxes = pad->axes;
        pad->lastButtons = pad->buttons;
        ++i;
    }
}

// ---- raw mice ---------------------------------------------------------------------------------

LinuxMouseKit::LinuxMouseKit(EvdevLayer *layer, const char *folder)
    : layer_(layer ? layer : EvdevLayer::system()), folder_(folder)
{
}

LinuxMouseKit::~LinuxMouseKit()
{
    for (Mouse &m : mice_)
        if (m.fd >= 0)
            layer_->close(m.fd);
}

int LinuxMouseKit::init()
{
    // Enumeration runs once; later calls return the same count.
    if (started_)
        return count();
    started_ = true;
    std::vector<std::string> names;
    if (layer_->listDirectory(folder_.c_str(), &names) < 0)
        return 0;
    for (const std::string &node : eventNodes(names)) {
        const int fd = layer_->open(joinPath(folder_, node).c_str(), kOpenFlags);
        if (fd < 0) {
            if (fd != -ENOENT)
                refused_ << QString::fromStdString(node);
            continue;
        }
        NodeCaps caps;
        if (!readCaps(layer_, fd, &caps) || !isMouse(caps)) {
            layer_->close(fd);
            continue;
        }
        Mouse m;
        m.fd = fd;
        m.name = QString::fromUtf8(deviceName(layer_, fd, node));
        // The mouse is appended first, so back() refers to it. Its initial state covers the five
        // codes BTN_LEFT through BTN_EXTRA, so a button held at start is not reported as a change.
        mice_.push_back(m);
        uint8_t keys[KEY_MAX / 8 + 1] = {};
        if (layer_->ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0)
            for (int b = 0; b < 5; ++b)
                mice_.back().buttons[b] = (keys[(BTN_LEFT + b) / 8] >> ((BTN_LEFT + b) % 8)) & 1;
    }
    return count();
}

QString LinuxMouseKit::name(int index) const
{
    // An index out of range yields an empty name.
    return index >= 0 && index < count() ? mice_[size_t(index)].name : QString();
}

void LinuxMouseKit::push(int32_t type, uint32_t device, uint32_t item, int32_t value)
{
    MouseEvent e;
    e.type = type;
    e.device = device;
    e.item = item;
    e.value = value;
    queue_.push_back(e);
}

// Reports the buttons whose kernel state differs from what was reported.
void LinuxMouseKit::resyncButtons(uint32_t index, Mouse &m)
{
    uint8_t keys[KEY_MAX / 8 + 1] = {};
    if (layer_->ioctl(m.fd, EVIOCGKEY(sizeof keys), keys) < 0)
        return;
    for (int b = 0; b < 5; ++b) {
        const bool down = (keys[(BTN_LEFT + b) / 8] >> ((BTN_LEFT + b) % 8)) & 1;
        if (down != m.buttons[b]) {
            m.buttons[b] = down;
            push(MouseEvent::Button, index, uint32_t(b), down ? 1 : 0);
        }
    }
}

void LinuxMouseKit::readMouse(uint32_t index, Mouse &m)
{
    input_event events[kEventsPerRead];
    for (;;) {
        const long n = layer_->read(m.fd, events, sizeof events);
        if (n == -ENODEV) {
            // The mouse keeps its slot with fd -1, so poll skips it and later mice keep their
            // numbers.
            push(MouseEvent::Disconnect, index, 0, 0);
            layer_->close(m.fd);
            m.fd = -1;
            return;
        }
        if (n <= 0)
            break;
        const size_t count = size_t(n) / sizeof(input_event);
        for (size_t i = 0; i < count; ++i) {
            const input_event &e = events[i];
            if (e.type == EV_SYN) {
                if (e.code == SYN_DROPPED) {
                    m.dropping = true;
                } else if (e.code == SYN_REPORT && m.dropping) {
                    m.dropping = false;
                    resyncButtons(index, m);
                }
            } else if (m.dropping) {
                continue;
            } else if (e.type == EV_REL) {
                if ((e.code == REL_X || e.code == REL_Y) && e.value != 0) {
                    // Item 0 is X and item 1 is Y; zero deltas are dropped.
                    push(MouseEvent::Relative, index, e.code == REL_X ? 0 : 1, e.value);
                } else if (e.code == REL_WHEEL && e.value != 0) {
                    // One event per step; a device claiming more steps than
                    // any wheel turns in a report is cut short.
                    const int steps = e.value < 0 ? (e.value < -120 ? 120 : -e.value)
                                                  : std::min(e.value, 120);
                    for (int s = 0; s < steps; ++s)
                        push(MouseEvent::Scroll, index, 0, e.value < 0 ? -1 : 1);
                }
            } else if (e.type == EV_KEY && e.code >= BTN_LEFT && e.code <= BTN_EXTRA && e.value != 2) {
                const int b = e.code - BTN_LEFT;
                const bool down = e.value != 0;
                if (down != m.buttons[b]) {
                    m.buttons[b] = down;
                    push(MouseEvent::Button, index, uint32_t(b), down ? 1 : 0);
                }
            }
        }
        if (count < kEventsPerRead)
            break;
    }
    if (m.dropping)
        resyncButtons(index, m);
}

bool LinuxMouseKit::poll(MouseEvent *event)
{
    // The queue is refilled only once fully consumed; the head index avoids erasing from the
    // front.
    if (queueHead_ >= queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
        for (size_t i = 0; i < mice_.size(); ++i)
            if (mice_[i].fd >= 0)
                readMouse(uint32_t(i), mice_[i]);
        if (queue_.empty())
            return false;
    }
    *event = queue_[queueHead_++];
    return true;
}

} // namespace RawInput
