// A scripted /dev/input for the evdev back-ends: nodes with capability bits,
// axis ranges, key state and pending byte streams of struct input_event, an
// inotify queue, and a log of the nodes opened.
#pragma once

#include "rawinput_evdev.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <linux/input.h>
#include <sys/inotify.h>

class ScriptedEvdev : public RawInput::EvdevLayer
{
public:
    struct Node
    {
        std::string deviceName;
        input_id id = {};
        std::set<int> events, keys, abs, rel;
        std::map<int, input_absinfo> absinfo;
        std::set<int> keysDown;
        std::deque<uint8_t> pending;
        int openError = 0;   // errno returned by open
        bool gone = false;   // reads fail with ENODEV
    };

    bool folderExists = true;
    bool inotifyWorks = true;
    std::map<std::string, Node> nodes;  // by node name ("event3")
    std::vector<std::string> opened;    // node names, in order
    std::vector<int> openFlags;         // the flags of every open
    std::map<int, std::string> fds;
    int closes = 0;

    // ---- building nodes ---------------------------------------------------------------
    static Node pad(const char *name, std::vector<int> axes = {ABS_X, ABS_Y},
                    std::vector<int> buttons = {BTN_SOUTH, BTN_EAST})
    {
        Node n;
        n.deviceName = name;
        n.events = {EV_SYN, EV_KEY, EV_ABS};
        for (int a : axes) {
            n.abs.insert(a);
            input_absinfo info = {};
            if (a == ABS_HAT0X || a == ABS_HAT0Y) {
                info.minimum = -1;
                info.maximum = 1;
            } else {
                info.minimum = -32768;
                info.maximum = 32767;
            }
            n.absinfo[a] = info;
        }
        n.keys.insert(buttons.begin(), buttons.end());
        return n;
    }
    static Node mouse(const char *name)
    {
        Node n;
        n.deviceName = name;
        n.events = {EV_SYN, EV_KEY, EV_REL};
        n.rel = {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES};
        n.keys = {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA};
        return n;
    }
    static Node keyboard(const char *name)
    {
        Node n;
        n.deviceName = name;
        n.events = {EV_SYN, EV_KEY, EV_REP};
        for (int k = KEY_ESC; k <= KEY_KPDOT; ++k)
            n.keys.insert(k);
        return n;
    }

    // A node appears (with an inotify event when watched).
    void plug(const std::string &node, Node n)
    {
        nodes[node] = std::move(n);
        notify(IN_CREATE, node);
    }
    // The device goes away: reads fail, the node leaves the folder.
    void unplug(const std::string &node)
    {
        nodes.erase(node);
        for (auto &f : fds)
            if (f.second == node)
                goneFds.insert(f.first);
        notify(IN_DELETE, node);
    }
    void notify(uint32_t mask, const std::string &node)
    {
        if (watchFd < 0)
            return;
        inotify_event e = {};
        e.wd = 1;
        e.mask = mask;
        e.len = uint32_t((node.size() + 1 + 15) / 16 * 16);
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&e);
        inotifyBytes.insert(inotifyBytes.end(), p, p + sizeof e);
        std::vector<uint8_t> name(e.len, 0);
        std::memcpy(name.data(), node.data(), node.size());
        inotifyBytes.insert(inotifyBytes.end(), name.begin(), name.end());
    }

    // Queues an event and updates the kernel's state of the node.
    void send(const std::string &node, int type, int code, int value)
    {
        Node &n = nodes.at(node);
        if (type == EV_ABS)
            n.absinfo[code].value = value;
        if (type == EV_KEY) {
            if (value)
                n.keysDown.insert(code);
            else
                n.keysDown.erase(code);
        }
        queue(node, type, code, value);
    }
    void queue(const std::string &node, int type, int code, int value)
    {
        input_event e = {};
        e.type = uint16_t(type);
        e.code = uint16_t(code);
        e.value = value;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(&e);
        nodes.at(node).pending.insert(nodes.at(node).pending.end(), p, p + sizeof e);
    }
    void report(const std::string &node) { queue(node, EV_SYN, SYN_REPORT, 0); }
    // The kernel's buffer overflowed: what was queued is lost.
    void overflow(const std::string &node)
    {
        nodes.at(node).pending.clear();
        queue(node, EV_SYN, SYN_DROPPED, 0);
    }

    // ---- the layer ------------------------------------------------------------------------
    int open(const char *path, int flags) override
    {
        openFlags.push_back(flags);
        std::string p(path);
        const std::string prefix = "/dev/input/";
        if (p.compare(0, prefix.size(), prefix) != 0)
            return -ENOENT;
        const std::string node = p.substr(prefix.size());
        opened.push_back(node);
        auto it = nodes.find(node);
        if (it == nodes.end())
            return -ENOENT;
        if (it->second.openError)
            return -it->second.openError;
        const int fd = nextFd++;
        fds[fd] = node;
        return fd;
    }
    int close(int fd) override
    {
        ++closes;
        goneFds.erase(fd);
        return fds.erase(fd) ? 0 : -EBADF;
    }
    long read(int fd, void *buffer, size_t size) override
    {
        if (fd == watchFd) {
            if (inotifyBytes.empty())
                return -EAGAIN;
            const size_t n = std::min(size, inotifyBytes.size());
            std::copy(inotifyBytes.begin(), inotifyBytes.begin() + long(n), static_cast<uint8_t *>(buffer));
            inotifyBytes.erase(inotifyBytes.begin(), inotifyBytes.begin() + long(n));
            return long(n);
        }
        if (goneFds.count(fd))
            return -ENODEV;
        Node *n = nodeOf(fd);
        if (!n)
            return -EBADF;
        if (n->gone)
            return -ENODEV;
        ++reads;
        const size_t whole = std::min(size, n->pending.size()) / sizeof(input_event) * sizeof(input_event);
        if (whole == 0)
            return -EAGAIN;
        std::copy(n->pending.begin(), n->pending.begin() + long(whole), static_cast<uint8_t *>(buffer));
        n->pending.erase(n->pending.begin(), n->pending.begin() + long(whole));
        return long(whole);
    }
    int ioctl(int fd, unsigned long request, void *argument) override
    {
        if (goneFds.count(fd))
            return -ENODEV;
        Node *n = nodeOf(fd);
        if (!n)
            return -EBADF;
        if (_IOC_TYPE(request) != 'E')
            return -ENOTTY;
        const unsigned nr = _IOC_NR(request);
        const size_t size = _IOC_SIZE(request);
        if (nr == 0x06) { // EVIOCGNAME
            const size_t len = std::min(size, n->deviceName.size() + 1);
            std::memcpy(argument, n->deviceName.c_str(), len);
            return int(len);
        }
        if (nr == 0x02) { // EVIOCGID
            std::memcpy(argument, &n->id, sizeof n->id);
            return 0;
        }
        if (nr == 0x18) // EVIOCGKEY
            return bits(n->keysDown, argument, size);
        if (nr >= 0x20 && nr < 0x40) { // EVIOCGBIT
            switch (nr - 0x20) {
            case 0: return bits(n->events, argument, size);
            case EV_KEY: return bits(n->keys, argument, size);
            case EV_ABS: return bits(n->abs, argument, size);
            case EV_REL: return bits(n->rel, argument, size);
            default: return bits({}, argument, size);
            }
        }
        if (nr >= 0x40 && nr < 0x40 + ABS_CNT) { // EVIOCGABS
            const int code = int(nr - 0x40);
            if (!n->abs.count(code))
                return -EINVAL;
            std::memcpy(argument, &n->absinfo[code], std::min(size, sizeof(input_absinfo)));
            return 0;
        }
        return -ENOTTY;
    }
    int listDirectory(const char *path, std::vector<std::string> *names) override
    {
        ++listings;
        if (!folderExists || std::strcmp(path, "/dev/input") != 0)
            return -ENOENT;
        names->clear();
        names->push_back("by-id");
        names->push_back("mice");
        for (const auto &n : nodes)
            names->push_back(n.first);
        return 0;
    }
    int inotifyInit() override { return 900; }
    int inotifyAddWatch(int fd, const char *, uint32_t mask) override
    {
        ++watchAttempts;
        watchMask = mask;
        if (!folderExists || !inotifyWorks)
            return -ENOENT;
        watchFd = fd;
        return 1;
    }

    int listings = 0;
    int watchAttempts = 0;
    uint32_t watchMask = 0;
    int reads = 0;

private:
    Node *nodeOf(int fd)
    {
        auto f = fds.find(fd);
        if (f == fds.end())
            return nullptr;
        auto n = nodes.find(f->second);
        return n == nodes.end() ? nullptr : &n->second;
    }
    static int bits(const std::set<int> &codes, void *argument, size_t size)
    {
        auto *b = static_cast<uint8_t *>(argument);
        std::memset(b, 0, size);
        for (int c : codes)
            if (size_t(c / 8) < size)
                b[c / 8] |= uint8_t(1u << (c % 8));
        return int(size);
    }

    int nextFd = 100;
    int watchFd = -1;
    std::deque<uint8_t> inotifyBytes;
    std::set<int> goneFds;
};
