// Rig of the save-state tests: a log catcher, devices with byte blocks of any
// size, a small fake machine, and a walker over state-file bytes that knows
// nothing of the station.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform.h"
#include "savestation.h"
#include "state_file.h"

// Collects the debug log while it lives.
class LogCatcher
{
public:
    LogCatcher()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCatcher::handler);
    }
    ~LogCatcher()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<std::string> lines;

    bool has(const std::string &text) const
    {
        for (const std::string &l : lines)
            if (l == text)
                return true;
        return false;
    }
    bool hasPrefix(const std::string &text) const
    {
        for (const std::string &l : lines)
            if (l.compare(0, text.size(), text) == 0)
                return true;
        return false;
    }
    int countOf(const std::string &text) const
    {
        int n = 0;
        for (const std::string &l : lines)
            n += l == text;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        if (s_current)
            s_current->lines.push_back(msg.toStdString());
    }
    static inline LogCatcher *s_current = nullptr;
    QtMessageHandler m_previous;
};

// Drops the debug log while it lives (tests that run thousands of saves).
class QuietLog
{
public:
    QuietLog() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); }
    ~QuietLog() { QLoggingCategory::setFilterRules(QString()); }
};

// A device whose blocks are byte vectors of the test's choosing.
class BytesDevice : public Device
{
public:
    BytesDevice(const AString &name, Device *parent, uint16_t ver = 0)
        : Device(name, parent), ver_(ver)
    {
    }
    // Adds (or re-adds at another size) a block of n bytes filled by the seed.
    std::vector<uint8_t> &add(const char *name, size_t n, uint32_t seed = 1)
    {
        auto &v = store_[name];
        v.reset(new std::vector<uint8_t>(n));
        std::mt19937 rng(seed);
        for (auto &b : *v)
            b = uint8_t(rng());
        addBlock(name, v->empty() ? nullptr : v->data(), int32_t(n), "8");
        return *v;
    }
    std::vector<uint8_t> &bytes(const char *name) { return *store_[name]; }
    uint16_t version() const override { return ver_; }
    bool blockRestored(const AString &) override
    {
        if (failRestores > 0) {
            --failRestores;
            return false;
        }
        return true;
    }
    int failRestores = 0;
    uint16_t ver_;

private:
    std::map<std::string, std::unique_ptr<std::vector<uint8_t>>> store_;
};

// Every block of a device tree, children before their parent, each device's
// blocks in registration order.
inline void collectBlocks(Device *d, std::vector<std::vector<uint8_t>> &out)
{
    for (int i = 0; i < d->childCount(); ++i)
        collectBlocks(d->child(i), out);
    const auto &m = d->blocks();
    for (int i = 0; i < m.count(); ++i) {
        const deviceBlock &b = m.valueAt(i);
        out.emplace_back(b.data, b.data + b.size);
    }
}
inline std::vector<std::vector<uint8_t>> blockSnapshot(Device *d)
{
    std::vector<std::vector<uint8_t>> out;
    collectBlocks(d, out);
    return out;
}

// The machine: two children, a grandchild under the first.
class FakeBox : public Platform
{
public:
    explicit FakeBox(size_t big = 4096) : Platform("FakeBox")
    {
        cpu = new BytesDevice("cpu", this, 3);
        cpu->add("regs", 64, 11);
        cpu->add("empty", 0);
        timer = new BytesDevice("timer", cpu, 7);
        timer->add("count", 1, 12);
        video = new BytesDevice("video", this, 1);
        video->add("vram", big, 13);
        video->add("mega", 0);
    }
    BytesDevice *cpu, *timer, *video;

    // A few bytes changed (the step number picks which).
    void step(int k, int changes = 4)
    {
        std::mt19937 rng(uint32_t(1000 + k));
        auto &vram = video->bytes("vram");
        for (int i = 0; i < changes; ++i)
            vram[rng() % vram.size()] ^= uint8_t(1 + rng() % 255);
        cpu->bytes("regs")[size_t(k) % 64] = uint8_t(k);
        tickCounter += 1000;
    }
    // Every block of the machine, in tree order.
    std::vector<std::vector<uint8_t>> snapshot() { return blockSnapshot(this); }
};

inline std::vector<uint8_t> toVec(const AData &d)
{
    return std::vector<uint8_t>(d.constData(), d.constData() + d.length());
}
inline AData toData(const std::vector<uint8_t> &v)
{
    return AData(v.data(), int32_t(v.size()));
}

// Two trees equal in names, versions, block order and bytes.
inline bool sameTree(const saveDevState &a, const saveDevState &b)
{
    if (a.name != b.name || a.version != b.version || a.blocks.count() != b.blocks.count() ||
        a.children.length() != b.children.length())
        return false;
    for (int i = 0; i < a.blocks.count(); ++i)
        if (a.blocks.keyAt(i) != b.blocks.keyAt(i) || a.blocks.valueAt(i) != b.blocks.valueAt(i))
            return false;
    for (int i = 0; i < a.children.length(); ++i)
        if (!sameTree(a.children.at(i), b.children.at(i)))
            return false;
    return true;
}

// A station over a memory file; the file stays reachable through `mem`.
struct MemStation
{
    explicit MemStation(std::vector<uint8_t> bytes = {}, bool exists = true,
                        const char *platform = "FakeBox")
    {
        mem = exists ? new stateMemoryFile(std::move(bytes)) : new stateMemoryFile();
        station.reset(new saveStation(mem, platform));
        station->clock = []() { return AString("07.03.2015 14:05:09.042"); };
    }
    stateMemoryFile *mem;
    std::unique_ptr<saveStation> station;
    saveStation *operator->() { return station.get(); }
};

// Little-endian words of a byte vector.
inline uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void putLe32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
    b[at + 2] = uint8_t(v >> 16);
    b[at + 3] = uint8_t(v >> 24);
}
inline std::string tagText(uint32_t t)
{
    return std::string{char(t), char(t >> 8), char(t >> 16), char(t >> 24)};
}

// A chunk's bytes with a correct total.
inline std::vector<uint8_t> chunk(const char *tag, uint32_t flags, const std::string &name,
                           const std::vector<uint8_t> &body)
{
    std::vector<uint8_t> b(16 + name.size() + body.size());
    b[0] = uint8_t(tag[0]);
    b[1] = uint8_t(tag[1]);
    b[2] = uint8_t(tag[2]);
    b[3] = uint8_t(tag[3]);
    putLe32(b, 4, flags);
    putLe32(b, 8, uint32_t(name.size()));
    putLe32(b, 12, uint32_t(b.size()));
    std::copy(name.begin(), name.end(), b.begin() + 16);
    std::copy(body.begin(), body.end(), b.begin() + 16 + long(name.size()));
    return b;
}
inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline std::vector<uint8_t> fileWith(const std::vector<uint8_t> &rootBody)
{
    return cat({toVec(stateFileHead("FakeBox")), chunk("ROOT", 0, "", rootBody)});
}
// An independent reading of a chunk run: the test's own walker.
struct RawChunk
{
    std::string tag;
    uint32_t flags = 0;
    std::string name;
    std::vector<uint8_t> body;   // after the name
    size_t at = 0;
    size_t total = 0;
    std::vector<RawChunk> children;
};

inline bool isContainerTag(const std::string &t)
{
    return t == "ROOT" || t == "DEV ";
}

// Parses chunks filling [from, to) exactly; false when any chunk sticks out,
// or a container is not filled exactly by its children.
inline bool walkRaw(const std::vector<uint8_t> &b, size_t from, size_t to, std::vector<RawChunk> &out)
{
    size_t p = from;
    while (p < to) {
        if (to - p < 16)
            return false;
        RawChunk c;
        c.tag = tagText(le32(b, p));
        c.flags = le32(b, p + 4);
        const uint32_t nameLen = le32(b, p + 8);
        c.total = le32(b, p + 12);
        c.at = p;
        if (c.total < 16 || p + c.total > to || nameLen > c.total - 16)
            return false;
        c.name.assign(b.begin() + long(p + 16), b.begin() + long(p + 16 + nameLen));
        if (isContainerTag(c.tag)) {
            if (!walkRaw(b, p + 16 + nameLen, p + c.total, c.children))
                return false;
        } else {
            c.body.assign(b.begin() + long(p + 16 + nameLen), b.begin() + long(p + c.total));
        }
        out.push_back(std::move(c));
        p += out.back().total;
    }
    return p == to;
}
