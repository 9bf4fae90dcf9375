// Shared rig of the 3DO chip tests: a root device that records the events
// raised below it, guest RAM as 3 MB of host-order words, and block helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adata.h"
#include "device.h"

namespace chiprig {

inline std::string text(const AString &s) { return std::string(s.constData(), size_t(s.length())); }

struct RaisedEvent
{
    Device *source;
    int code;
    int64_t value;
};

// The machine's place in the tree: records events and answers with a
// scripted result; a hook sees each event while it is raised.
class RecordingRoot : public Device
{
public:
    RecordingRoot() : Device("", nullptr) {}
    int64_t raiseEvent(Device *source, int code, int64_t value) override
    {
        events.push_back({source, code, value});
        if (onEvent)
            onEvent(source, code, value);
        return answer;
    }
    std::vector<RaisedEvent> events;
    std::function<void(Device *, int, int64_t)> onEvent;
    int64_t answer = 0;
};

// 3 MB of guest RAM.
struct GuestRam
{
    std::vector<uint32_t> words = std::vector<uint32_t>(0xC0000, 0);
    uint32_t *data() { return words.data(); }
    uint32_t &at(uint32_t address) { return words[address >> 2]; }
};

// Layout text of a block ("" when it has none, "<none>" when missing).
inline std::string blockType(Device &d, const char *name)
{
    const ATHash<AString, deviceBlock> &b = d.blocks();
    const int i = b.indexOf(name);
    if (i < 0)
        return "<none>";
    const deviceBlock &blk = b.valueAt(i);
    const int t = blk.properties.indexOf("type");
    return t < 0 ? std::string() : text(blk.properties.valueAt(t).toString());
}

inline std::string blockCount(Device &d, const char *name)
{
    const ATHash<AString, deviceBlock> &b = d.blocks();
    const int i = b.indexOf(name);
    if (i < 0)
        return "<none>";
    const deviceBlock &blk = b.valueAt(i);
    const int t = blk.properties.indexOf("count");
    return t < 0 ? std::string() : text(blk.properties.valueAt(t).toString());
}

inline int blockSize(Device &d, const char *name)
{
    const ATHash<AString, deviceBlock> &b = d.blocks();
    const int i = b.indexOf(name);
    return i < 0 ? -1 : b.valueAt(i).size;
}

// The device's blocks as a save would take them.
inline ATHash<AString, AData> snapshot(Device &d)
{
    ATHash<AString, AData> out;
    const ATHash<AString, deviceBlock> &b = d.blocks();
    for (int i = 0; i < b.count(); ++i)
        out.insert(b.keyAt(i), AData(b.valueAt(i).data, b.valueAt(i).size));
    return out;
}

}  // namespace chiprig
