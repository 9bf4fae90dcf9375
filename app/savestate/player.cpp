#include "player.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "savestate_format.h"

namespace {

uint32_t le32(const AData &d, int at)
{
    const uint8_t *p = d.constData() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

int32_t recordingMemorySource::read(void *buffer, int32_t count)
{
    const int64_t n = count < 0 ? 0 : std::min<int64_t>(count, m_length - m_pos);
    if (n > 0)
        std::memcpy(buffer, m_data + m_pos, size_t(n));
    m_pos += n;
    return int32_t(n);
}

bool recordingMemorySource::skip(int64_t count)
{
    if (count <= 0 || count > m_length - m_pos)
        return false;
    m_pos += count;
    return true;
}

bool recordingMemorySource::seekTo(int64_t position)
{
    if (position < 0 || position > m_length)
        return false;
    m_pos = position;
    return true;
}

bool readRecordingHead(recordingSource &source, Platform *machine, const PlatformInfo &info,
                       recordingHeadInfo &head, AString &reason, AData *packBuffer)
{
    head = recordingHeadInfo();
    recDeviceItem item;
    Device *device = nullptr;
    bool haveItem = false;
    int64_t total = 0;
    recordingChunk chunk;
    for (;;) {
        const recordingReadResult r = readRecordingChunk(source, chunk, int(total), nullptr, packBuffer);
        if (r != recordingChunkRead) {
            reason = r == recordingEnd ? "no key frame after the head" : "broken chunk in the head";
            return false;
        }
        const uint32_t tag = chunk.head.tag;
        if (tag == kTagSave)
            break;
        if (chunk.packed())
            continue; // "SEED"/"INPT" and unknown packed chunks carry no head data
        if (tag == kTagRecr) {
            if (chunk.name != AString(kRecordingVersion)) {
                reason = "another recording format";
                return false;
            }
        } else if (tag == kTagPver) {
            const std::string text(chunk.name.constData(), size_t(chunk.name.length()));
            const size_t first = text.find(':');
            if (first == std::string::npos) {
                reason = "no machine format version";
                return false;
            }
            const size_t second = text.find(':', first + 1);
            const std::string field = text.substr(first + 1, second == std::string::npos
                                                                 ? std::string::npos
                                                                 : second - first - 1);
            if (field != std::to_string(machine->formatVersion())) {
                reason = "another machine format version";
                return false;
            }
        } else if (tag == kTagOptn) {
            if (chunk.payload.length() < 4) {
                reason = "short option";
                return false;
            }
            head.options.insert(chunk.name, int32_t(le32(chunk.payload, 0)));
        } else if (tag == kTagDver) {
            if (haveItem && item.blocks.length())
                head.recDevices.append(item);
            if (chunk.payload.length() < 2) {
                reason = "short device version";
                return false;
            }
            item = recDeviceItem();
            item.path = chunk.name;
            item.version = uint16_t(chunk.payload.at(0) | chunk.payload.at(1) << 8);
            haveItem = true;
            device = machine->findDevice(item.path);
            if (!device) {
                reason = AString("missing device ") + item.path;
                return false;
            }
            if (device->version() != item.version) {
                reason = AString("another version of device ") + item.path;
                return false;
            }
        } else if (tag == kTagItem) {
            if (!device || chunk.payload.length() < 4) {
                reason = "block without its device";
                return false;
            }
            const ATHash<AString, deviceBlock> &map = device->blocks();
            const int32_t at = map.indexOf(chunk.name);
            if (at < 0) {
                reason = AString("missing block ") + chunk.name;
                return false;
            }
            const deviceBlock &live = map.valueAt(at);
            recBlockItem block;
            block.name = chunk.name;
            block.data = live.data;
            block.length = live.data ? live.size : 0;
            block.offset = int32_t(le32(chunk.payload, 0));
            // The blocks must tile the key-frame buffer in order.
            if (block.offset != total) {
                reason = AString("block ") + chunk.name + " out of place";
                return false;
            }
            total += block.length;
            if (total > (1 << 30)) {
                reason = "key frame too large";
                return false;
            }
            item.blocks.append(block);
        }
    }
    if (haveItem && item.blocks.length())
        head.recDevices.append(item);
    if (chunk.payload.length() != total || (chunk.head.flags & kRecordingDelta)) {
        reason = "first key frame does not fit the machine";
        return false;
    }
    for (int32_t i = 0; i < info.options.length(); ++i) {
        const OptionInfo &o = info.options.at(i);
        if ((o.flags & OptionInfo::Recorded) && !head.options.contains(o.name)) {
            reason = AString("missing option ") + o.name;
            return false;
        }
    }
    head.keyFrameLength = int(total);
    return true;
}

ATArray<recFrameInfo> indexRecording(recordingSource &source, uint32_t sampleRate,
                                     uint32_t &seconds)
{
    ATArray<recFrameInfo> frames;
    seconds = 0;
    if (sampleRate == 0)
        return frames;
    int64_t position = 0;
    uint64_t sum = 0;
    uint32_t last = 0;
    saveStateChunk head;
    while (skipRecordingChunk(source, head) == recordingChunkRead) {
        if (head.flags & kRecordingTick) {
            sum += uint32_t(head.nameLength - last);
            last = head.nameLength;
        }
        if (head.tag == kTagSave) {
            recFrameInfo f;
            f.filePos = position;
            f.tag = head.tag;
            f.flags = head.flags;
            f.tick = head.nameLength;
            f.total = head.totalLength;
            f.seconds = uint32_t(sum / sampleRate);
            frames.append(f);
        }
        position += head.totalLength;
    }
    seconds = uint32_t(sum / sampleRate);
    return frames;
}

int chooseKeyFrame(const ATArray<recFrameInfo> &frames, uint32_t seconds)
{
    if (frames.isEmpty())
        return -1;
    int chosen = 0;
    for (int32_t i = 0; i < frames.length(); ++i)
        if (frames.at(i).seconds <= seconds)
            chosen = i;
    return chosen;
}

bool rebuildKeyFrame(recordingSeekSource &source, const ATArray<recFrameInfo> &frames, int chosen,
                     int keyFrameLength, AData &out, int &deltas, AData *packBuffer)
{
    if (chosen < 0 || chosen >= frames.length())
        return false;
    int full = chosen;
    while (full > 0 && (frames.at(full).flags & kRecordingDelta))
        --full;
    AData buffer;
    recordingChunk chunk;
    for (int i = full; i <= chosen; ++i) {
        const recFrameInfo &f = frames.at(i);
        if (!source.seekTo(f.filePos)
            || readRecordingChunk(source, chunk, keyFrameLength, nullptr, packBuffer) != recordingChunkRead
            || chunk.head.tag != kTagSave || chunk.payload.length() != keyFrameLength)
            return false;
        if (i == full) {
            buffer = chunk.payload;
            buffer.detach();
        } else {
            uint8_t *p = buffer.data();
            const uint8_t *q = chunk.payload.constData();
            for (int k = 0; k < keyFrameLength; ++k)
                p[k] ^= q[k];
        }
    }
    out = buffer;
    deltas = chosen - full;
    return true;
}

namespace {

// The recorded blocks of every device, from live bytes or from a buffer.
bool collectTables(Platform *machine, const ATArray<recDeviceItem> &devices, const AData *buffer,
                   ATArray<ATHash<AString, AData>> &tables)
{
    tables.clear();
    for (const recDeviceItem &item : devices) {
        Device *device = machine->findDevice(item.path);
        if (!device)
            return false;
        ATHash<AString, AData> table;
        if (buffer) {
            for (const recBlockItem &b : item.blocks) {
                if (b.offset < 0 || b.length < 0 || int64_t(b.offset) + b.length > buffer->length())
                    return false;
                table.insert(b.name, AData(buffer->constData() + b.offset, b.length));
            }
        } else {
            const ATHash<AString, deviceBlock> &map = device->blocks();
            for (const recBlockItem &b : item.blocks) {
                const int32_t at = map.indexOf(b.name);
                if (at < 0)
                    return false;
                const deviceBlock &live = map.valueAt(at);
                table.insert(b.name, AData(live.data, live.data ? live.size : 0));
            }
        }
        tables.append(table);
    }
    return true;
}

} // namespace

bool restoreKeyFrame(Platform *machine, const ATArray<recDeviceItem> &devices,
                     const AData &buffer, ATArray<AString> *mismatches)
{
    ATArray<ATHash<AString, AData>> wanted, before;
    if (!collectTables(machine, devices, &buffer, wanted) || !collectTables(machine, devices, nullptr, before))
        return false;
    for (int32_t i = 0; i < devices.length(); ++i) {
        Device *device = machine->findDevice(devices.at(i).path);
        if (!device->restoreState(wanted.at(i), devices.at(i).version)) {
            for (int32_t k = 0; k < devices.length(); ++k)
                machine->findDevice(devices.at(k).path)->restoreState(before.at(k), devices.at(k).version);
            return false;
        }
    }
    machine->blocks();
    if (mismatches) {
        ATArray<ATHash<AString, AData>> now;
        collectTables(machine, devices, nullptr, now);
        for (int32_t i = 0; i < devices.length() && i < now.length(); ++i)
            for (int32_t k = 0; k < wanted.at(i).count(); ++k)
            {
                const int32_t at = now.at(i).indexOf(wanted.at(i).keyAt(k));
                if (at < 0 || now.at(i).valueAt(at) != wanted.at(i).valueAt(k))
                    mismatches->append(devices.at(i).path + "/" + wanted.at(i).keyAt(k));
            }
    }
    return true;
}
