/*
 * Writes a recording to a byte sink as a run of chunks. writeHead emits the head chunks, lays
 * every device block into one state buffer, and writes the first full key frame. After that the
 * caller interleaves writeSeed, writeInput and keyFrame. Two state buffers alternate: the one that
 * is not current holds the last frame in full, so keyFrame overwrites the current one and XORs the
 * other into a delta.
 */
#include "recorder.h"

#include <cstring>

#include "recording_format.h"
#include "savestate_format.h"

recordingSink::~recordingSink() = default;

// totalLength counts head, name and payload, so a 5-byte name with a 4-byte payload gives 16 + 5 +
// 4 = 25; an empty name or payload writes nothing.
void recordingWriter::recWriteChunk(uint32_t tag, uint32_t flags, const AString &name,
                                    const void *data, int length)
{
    saveStateChunk head;
    head.tag = tag;
    head.flags = flags;
    head.nameLength = uint32_t(name.length());
    head.totalLength = uint32_t(saveStateChunk::kSize + int64_t(name.length()) + length);
    uint8_t h[saveStateChunk::kSize];
    head.store(h);
    sink->write(h, sizeof h);
    if (name.length())
        sink->write(name.constData(), name.length());
    if (length)
        sink->write(data, length);
}

// The body is compressed into the reused *packBuffer, and the head carries the tick in its third
// word; for an empty payload only the head goes out.
void recordingWriter::recWritePacked(uint32_t tag, uint32_t flags, uint32_t tick, const void *data,
                                     int length, int window)
{
    const saveStateChunk head =
        packRecordingChunk(*packBuffer, tag, flags, tick, data, length, window);
    uint8_t h[saveStateChunk::kSize];
    head.store(h);
    sink->write(h, sizeof h);
    if (length)
        sink->write(packBuffer->constData(), packBuffer->length());
}

void recordingWriter::writeHead(Platform *machine, const recordingHead &head,
                                const PlatformInfo &info, const ATArray<int> &values)
{
    recWriteChunk(kTagRecr, 0, AString(kRecordingVersion), nullptr, 0);
    AString version = head.machineName;
    version += ":";
    version += AString::number(int(head.formatVersion));
    version += ":";
    version += kProgramVersion;
    recWriteChunk(kTagPver, 0, version, nullptr, 0);
    recWriteNamed(kTagTime, 0, AString(), head.timeText);
    recWriteNamed(kTagImag, 0, AString(), head.picture);
    // Slots and signatures pair by index; surplus entries in the longer array are dropped.
    for (int32_t i = 0; i < head.signatureSlots.length() && i < head.signatures.length(); ++i)
        recWriteNamed(kTagSign, 0, head.signatureSlots.at(i), head.signatures.at(i));
    // A Recorded option gets a 4-byte value, least significant byte first, or 0 when values is too
    // short; a ForcedOff one writes nothing but is switched off. Recorded wins when both flags are
    // set.
    for (int32_t i = 0; i < info.options.length(); ++i) {
        const int flags = info.options.at(i).flags;
        if (flags & OptionInfo::Recorded) {
            uint8_t b[4];
            const uint32_t v = uint32_t(i < values.length() ? values.at(i) : 0);
            for (int k = 0; k < 4; ++k)
                b[k] = uint8_t(v >> (8 * k));
            recWriteChunk(kTagOptn, 0, info.options.at(i).name, b, 4);
        } else if (flags & OptionInfo::ForcedOff) {
            machine->setOption(i, 0);
        }
    }
    // Resetting everything lets a later writeHead start a fresh layout, built in recState[0].
    lastKeyTick = 0;
    recDeltaCount = 0;
    recCurrent = 0;
    recState[0] = AData();
    recState[1] = AData();
    recDevices.clear();
    recWriteItems(machine);
    // keyFrameDue needs sampleRate, so it is set before any key frame; 48000 goes out as 0x80 0xBB
    // 0x00 0x00.
    sampleRate = head.sampleRate;
    uint8_t rate[4];
    for (int k = 0; k < 4; ++k)
        rate[k] = uint8_t(head.sampleRate >> (8 * k));
    recWriteChunk(kTagSmrt, 0, AString(), rate, 4);
    writeFirstKeyFrame();
}

// Children are written before their parent, so the layout is post-order. Each block is appended to
// the current buffer and its ITEM records the start offset, so blocks of 10 and 6 bytes get
// offsets 0 and 10. Null data counts as length 0.
void recordingWriter::recWriteItems(Device *device)
{
    for (int i = 0; i < device->childCount(); ++i)
        recWriteItems(device->child(i));
    recDeviceItem item;
    item.path = device->fullName();
    item.version = device->version();
    const uint8_t v[2] = {uint8_t(item.version), uint8_t(item.version >> 8)};
    recWriteChunk(kTagDver, 0, item.path, v, 2);
    const ATHash<AString, deviceBlock> &map = device->blocks();
    for (int32_t i = 0; i < map.count(); ++i) {
        const deviceBlock &b = map.valueAt(i);
        recBlockItem block;
        block.name = map.keyAt(i);
        block.data = b.data;
        block.length = b.data ? b.size : 0;
        block.offset = recState[recCurrent].length();
        recState[recCurrent].append(b.data, block.length);
        AData offset;
        appendU32(offset, uint32_t(block.offset));
        recWriteNamed(kTagItem, 0, block.name, offset);
        item.blocks.append(block);
    }
    recDevices.append(item);
}

void recordingWriter::writeFirstKeyFrame()
{
    // After the flip, this frame stays in the other buffer as the reference for the first delta.
    // The new current buffer only needs the right length, because keyFrame overwrites all of it.
    const AData &buffer = recState[recCurrent];
    recWritePacked(kTagSave, 0, 0, buffer.constData(), buffer.length(), kRecordingSaveWindow);
    recCurrent = (recCurrent + 1) & 1;
    recState[recCurrent].resize(buffer.length());
}

// Period 0 gives 60 deltas per full frame, 1 gives 61 / 2 = 30, 5 gives 65 / 6 = 10, and 59 or
// more gives 1.
int recordingWriter::deltaLimit(int period)
{
    const int p = period < 0 ? 0 : period;
    return (p + 60) / (p + 1);
}

// The unsigned difference survives a tick wrap. At 48000 samples a second, period 2 is due after
// 96000 samples, and period 0 always is.
bool recordingWriter::keyFrameDue(uint32_t sampleTick, int period) const
{
    const uint32_t p = uint32_t(period < 0 ? 0 : period);
    return uint32_t(sampleTick - lastKeyTick) >= p * sampleRate;
}

bool recordingWriter::keyFrame(Platform *machine, int period, uint32_t sampleTick)
{
    machine->blocks();
    AData &buffer = recState[recCurrent];
    // Check the whole layout first: a frame is written whole or not at all.
    for (int32_t d = 0; d < recDevices.length(); ++d) {
        recDeviceItem &item = recDevices[d];
        Device *device = machine->findDevice(item.path);
        if (!device)
            return false;
        const ATHash<AString, deviceBlock> &map = device->blocks();
        for (int32_t b = 0; b < item.blocks.length(); ++b) {
            recBlockItem &block = item.blocks[b];
            const int32_t at = map.indexOf(block.name);
            if (at < 0)
                return false;
            const deviceBlock &live = map.valueAt(at);
            if ((live.data ? live.size : 0) != block.length)
                return false;
            // The pointer may have moved since the last frame; only the size must match, because
            // the offsets are fixed.
            block.data = live.data;
        }
    }
    // The blocks cover the whole buffer, so no byte of the delta that used to be here survives.
    uint8_t *out = buffer.data();
    for (const recDeviceItem &item : recDevices)
        for (const recBlockItem &block : item.blocks)
            if (block.length)
                std::memcpy(out + block.offset, block.data, size_t(block.length));
    const int next = (recCurrent + 1) & 1;
    // next holds the previous frame in full; XOR turns it into the delta in place, and after the
    // flip it is the buffer to overwrite.
    if (recDeltaCount < deltaLimit(period)) {
        ++recDeltaCount;
        AData &delta = recState[next];
        uint8_t *p = delta.data();
        const uint8_t *q = buffer.constData();
        for (int32_t i = 0; i < delta.length(); ++i)
            p[i] ^= q[i];
        recWritePacked(kTagSave, kRecordingDelta, sampleTick, delta.constData(), delta.length(),
                       kRecordingSaveWindow);
    } else {
        // A full frame leaves next untouched; it becomes the buffer to overwrite, and this one
        // becomes the reference.
        recDeltaCount = 0;
        recWritePacked(kTagSave, 0, sampleTick, buffer.constData(), buffer.length(),
                       kRecordingSaveWindow);
    }
    recCurrent = next;
    lastKeyTick = sampleTick;
    return true;
}

void recordingWriter::writeSeed(uint32_t seed)
{
    uint8_t b[4];
    for (int k = 0; k < 4; ++k)
        b[k] = uint8_t(seed >> (8 * k));
    recWriteChunk(kTagSeed, 0, AString(), b, 4);
}

// The machine tick travels in the payload, and the sample tick in the packed head.
void recordingWriter::writeInput(const ATArray<feInputData> &inputs, uint32_t machineTick,
                                 uint32_t sampleTick)
{
    const AData payload = encodeRecordingInput(inputs, machineTick);
    recWritePacked(kTagInpt, 0, sampleTick, payload.constData(), payload.length(),
                   kRecordingInputWindow);
}
