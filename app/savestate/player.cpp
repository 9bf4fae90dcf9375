/*
 * Checks a recording's head against the machine, indexes its key frames, rebuilds one key frame
 * from a full frame plus XOR deltas, and restores that frame into the devices. readRecordingHead
 * walks the head chunks up to the first "SAVE" and collects device versions, block layouts and
 * options into recordingHeadInfo, or stops with a recordingHeadFault. wordsOf and filled turn such
 * a fault into a log line or into translated player text. indexRecording scans chunk heads for
 * "SAVE" entries and their play time, and chooseKeyFrame picks one entry by seconds.
 * rebuildKeyFrame reads that entry through a seekable source, and restoreKeyFrame splits the
 * result by the head's block offsets and restores each device, rolling back when one fails.
 */
#include "player.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "atranslation.h"
#include "savestate_format.h"

namespace {

// Reads four bytes at `at` as a little-endian unsigned value: bytes 01 02 00 00 give 0x201.
// Nothing is bounds-checked here, and both callers first refuse payloads shorter than four bytes.
uint32_t le32(const AData &d, int at)
{
    const uint8_t *p = d.constData() + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

int32_t recordingMemorySource::read(void *buffer, int32_t count)
{
    // Clamps the count to what is left. A negative count reads nothing, and asking for 10 with 4
    // left copies 4. The position advances only by what was copied.
    const int64_t n = count < 0 ? 0 : std::min<int64_t>(count, m_length - m_pos);
    if (n > 0)
        std::memcpy(buffer, m_data + m_pos, size_t(n));
    m_pos += n;
    return int32_t(n);
}

bool recordingMemorySource::skip(int64_t count)
{
    // A zero or negative count is refused, as is one beyond the remaining bytes, and either leaves
    // the position unchanged.
    if (count <= 0 || count > m_length - m_pos)
        return false;
    m_pos += count;
    return true;
}

bool recordingMemorySource::seekTo(int64_t position)
{
    // The end itself is a valid position; after seeking there, remaining() is 0 and read copies
    // nothing.
    if (position < 0 || position > m_length)
        return false;
    m_pos = position;
    return true;
}

bool readRecordingHead(recordingSource &source, Platform *machine, const PlatformInfo &info,
                       recordingHeadInfo &head, recordingHeadFault &fault, AData *packBuffer)
{
    // Both outputs are reset first, so a refused head never carries data from an earlier call. The
    // recorded and expected numbers are set just before refuse, which leaves them alone.
    head = recordingHeadInfo();
    fault = recordingHeadFault();
    // Records the fault and returns false, so each check ends the read with return refuse(...).
    auto refuse = [&fault](recordingHeadFault::Code code, const AString &device = AString(),
                           const AString &name = AString()) {
        fault.code = code;
        fault.device = device;
        fault.name = name;
        return false;
    };
    // The machine itself has the empty path: it is told by its name.
    auto deviceOf = [machine](const AString &path) {
        return path.isEmpty() ? AString(machine->name.constData(), machine->name.length()) : path;
    };
    // item is the device being built from its "DVER" chunk and the "ITEM" chunks after it. device
    // is its live counterpart, and total is where the blocks so far end in the key-frame buffer.
    recDeviceItem item;
    Device *device = nullptr;
    bool haveItem = false;
    int64_t total = 0;
    recordingChunk chunk;
    for (;;) {
        // Each chunk read is passed the running total. Reaching the end before any "SAVE" is
        // NoKeyFrame; any other failed read is Broken.
        const recordingReadResult r = readRecordingChunk(source, chunk, int(total), nullptr, packBuffer);
        if (r != recordingChunkRead)
            return refuse(r == recordingEnd ? recordingHeadFault::NoKeyFrame : recordingHeadFault::Broken);
        const uint32_t tag = chunk.head.tag;
        // The first "SAVE" chunk ends the head, and its payload is checked after the loop.
        if (tag == kTagSave)
            break;
        if (chunk.packed())
            continue; // "SEED"/"INPT" and unknown packed chunks carry no head data
        if (tag == kTagRecr) {
            if (chunk.name != AString(kRecordingVersion))
                return refuse(recordingHeadFault::Format);
        } else if (tag == kTagPver) {
            // The machine format version is the text between the first and second colon, or up to
            // the end when there is no second colon. "x:7:y" and "x:7" both give "7", while "x7"
            // gives nothing and is refused. It is compared as decimal text, so "07" does not match
            // version 7.
            const std::string text(chunk.name.constData(), size_t(chunk.name.length()));
            const size_t first = text.find(':');
            const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
            const std::string field =
                first == std::string::npos
                    ? std::string()
                    : text.substr(first + 1, second == std::string::npos ? second : second - first - 1);
            if (field.empty())
                return refuse(recordingHeadFault::NoMachineVersion);
            if (field != std::to_string(machine->formatVersion())) {
                fault.expected = machine->formatVersion();
                return refuse(recordingHeadFault::MachineVersion, AString(),
                              AString(field.data(), int32_t(field.size())));
            }
        } else if (tag == kTagOptn) {
            if (chunk.payload.length() < 4)
                return refuse(recordingHeadFault::ShortOption, AString(), chunk.name);
            // The option's value is the payload's first four bytes, little-endian, taken as
            // signed.
            head.options.insert(chunk.name, int32_t(le32(chunk.payload, 0)));
        } else if (tag == kTagDver) {
            // A new "DVER" closes the previous device; a device that got no blocks is left out of
            // recDevices.
            if (haveItem && item.blocks.length())
                head.recDevices.append(item);
            if (chunk.payload.length() < 2)
                return refuse(recordingHeadFault::ShortDeviceVersion, deviceOf(chunk.name));
            item = recDeviceItem();
            item.path = chunk.name;
            // The device version is the payload's first two bytes, little-endian.
            item.version = uint16_t(chunk.payload.at(0) | chunk.payload.at(1) << 8);
            haveItem = true;
            device = machine->findDevice(item.path);
            if (!device)
                return refuse(recordingHeadFault::MissingDevice, deviceOf(item.path));
            if (device->version() != item.version) {
                fault.recorded = item.version;
                fault.expected = device->version();
                return refuse(recordingHeadFault::DeviceVersion, deviceOf(item.path));
            }
        } else if (tag == kTagItem) {
            // A block belongs to the device of the latest "DVER", so a block that comes before any
            // "DVER" is refused.
            if (!device)
                return refuse(recordingHeadFault::BlockWithoutDevice, AString(), chunk.name);
            if (chunk.payload.length() < 4)
                return refuse(recordingHeadFault::ShortBlock, deviceOf(item.path), chunk.name);
            // The block must exist in the live device. Its length comes from the live block, not
            // from the file, and only its offset is read from the chunk.
            const ATHash<AString, deviceBlock> &map = device->blocks();
            const int32_t at = map.indexOf(chunk.name);
            if (at < 0)
                return refuse(recordingHeadFault::MissingBlock, deviceOf(item.path), chunk.name);
            const deviceBlock &live = map.valueAt(at);
            recBlockItem block;
            block.name = chunk.name;
            block.data = live.data;
            block.length = live.data ? live.size : 0;
            block.offset = int32_t(le32(chunk.payload, 0));
            // The blocks must tile the key-frame buffer in order.
            if (block.offset != total)
                return refuse(recordingHeadFault::BlockOutOfPlace, deviceOf(item.path), chunk.name);
            // Example: blocks of 16 and 8 bytes must carry offsets 0 and 16, which leaves total at
            // 24. The cap of 1 << 30 keeps total within int for keyFrameLength.
            total += block.length;
            if (total > (1 << 30))
                return refuse(recordingHeadFault::KeyFrameTooLarge);
            item.blocks.append(block);
        }
    }
    // The last device is closed the same way as in the loop.
    if (haveItem && item.blocks.length())
        head.recDevices.append(item);
    // The first key frame must be a full frame whose payload is exactly the tiled blocks.
    if (chunk.payload.length() != total || (chunk.head.flags & kRecordingDelta))
        return refuse(recordingHeadFault::KeyFrameMismatch);
    // Every option the machine marks Recorded must appear among the head's "OPTN" chunks. Recorded
    // options the machine does not list are kept without complaint.
    for (int32_t i = 0; i < info.options.length(); ++i) {
        const OptionInfo &o = info.options.at(i);
        // The name's bytes, not its block: the description is the GUI's.
        if ((o.flags & OptionInfo::Recorded) && !head.options.contains(o.name))
            return refuse(recordingHeadFault::MissingOption, AString(),
                          AString(o.name.constData(), o.name.length()));
    }
    head.keyFrameLength = int(total);
    return true;
}

namespace {

// One row per fault: the log's words and the player's (Russian source text
// for the translation table), their places filled by `filled`.
struct faultWords
{
    const char *line;
    const char *text;
};

// Returns the log words and the player's source text for a code. None, and any value outside the
// enum, gets two empty texts.
faultWords wordsOf(recordingHeadFault::Code code)
{
    using F = recordingHeadFault;
    switch (code) {
    case F::None:
        break;
    case F::NoKeyFrame:
        return {"no key frame after the head", "файл обрывается до первого ключевого кадра"};
    case F::Broken:
        return {"broken chunk in the head", "заголовок или первый ключевой кадр не читается"};
    case F::Format:
        return {"another recording format", "другой формат видеозаписи"};
    case F::NoMachineVersion:
        return {"no machine format version", "в заголовке не указана версия машины"};
    case F::MachineVersion:
        return {"another machine format version %1, not %2",
                "она сделана для машины версии %1, а эта машина версии %2"};
    case F::ShortOption:
        return {"short option %1", "повреждена настройка «%1»"};
    case F::ShortDeviceVersion:
        return {"short device version %1", "повреждена версия устройства %1"};
    case F::MissingDevice:
        return {"missing device %1", "в машине нет устройства %1"};
    case F::DeviceVersion:
        return {"another version of device %1: %2, not %3",
                "устройство %1 в ней версии %2, а в машине версии %3"};
    case F::BlockWithoutDevice:
        return {"block %1 without its device", "блок состояния %1 записан без своего устройства"};
    case F::ShortBlock:
        return {"short block %1/%2", "повреждён блок состояния %2 устройства %1"};
    case F::MissingBlock:
        return {"missing block %1/%2", "у устройства %1 нет блока состояния %2"};
    case F::BlockOutOfPlace:
        return {"block %1/%2 out of place", "блок состояния %2 устройства %1 не на своём месте"};
    case F::KeyFrameTooLarge:
        return {"key frame too large", "ключевой кадр больше 1 ГБ"};
    case F::KeyFrameMismatch:
        return {"first key frame does not fit the machine",
                "первый ключевой кадр не годится для этой машины"};
    case F::MissingOption:
        return {"missing option %1", "в ней не записана настройка «%1»"};
    }
    return {"", ""};
}

// The row's text with what the fault names, in the order of its
// placeholders: the device before the block, the recorded version before
// the machine's.
QString filled(const QString &text, const recordingHeadFault &fault, const QString &option)
{
    using F = recordingHeadFault;
    const QString device = fault.device.toQString();
    const QString name = fault.name.toQString();
    // Each case passes exactly the values its row's placeholders name, in their order. For
    // example, MachineVersion gives "version %1, not %2" the recorded text and the machine's
    // number. Codes without placeholders return the text as it is.
    switch (fault.code) {
    case F::MachineVersion:
        return QString(text).arg(name, QString::number(fault.expected));
    case F::ShortOption:
    case F::MissingOption:
        return QString(text).arg(option);
    case F::ShortDeviceVersion:
    case F::MissingDevice:
        return QString(text).arg(device);
    case F::DeviceVersion:
        return QString(text).arg(device, QString::number(fault.recorded), QString::number(fault.expected));
    case F::BlockWithoutDevice:
        return QString(text).arg(name);
    case F::ShortBlock:
    case F::MissingBlock:
    case F::BlockOutOfPlace:
        return QString(text).arg(device, name);
    default:
        return text;
    }
}

} // namespace

AString recordingHeadFaultLine(const recordingHeadFault &fault)
{
    // The log uses the option's recorded name. None yields an empty text because its row is empty.
    return AString(filled(QString::fromUtf8(wordsOf(fault.code).line), fault, fault.name.toQString()));
}

QString recordingHeadFaultText(const recordingHeadFault &fault, const PlatformInfo &info)
{
    if (fault.code == recordingHeadFault::None)
        return QString();
    // An option is told by its title, as the settings show it.
    QString option = fault.name.toQString();
    // An option's first non-empty title replaces its name. The loop does not stop at a match, so
    // when several options share the name, the last one with a title wins.
    for (const OptionInfo &o : info.options)
        if (o.name == fault.name && o.titles.length() && !o.titles.at(0).isEmpty())
            option = o.titles.at(0).toQString();
    // The source text is translated first and filled afterwards, so the translated row still holds
    // its %1 and %2 places.
    return filled(translate(AString(wordsOf(fault.code).text)).toQString(), fault, option);
}

ATArray<recFrameInfo> indexRecording(recordingSource &source, uint32_t sampleRate,
                                     uint32_t &seconds)
{
    ATArray<recFrameInfo> frames;
    seconds = 0;
    if (sampleRate == 0)
        return frames;
    // position is each chunk's start, counted from where the source stands when the call begins.
    int64_t position = 0;
    uint64_t sum = 0;
    uint32_t last = 0;
    saveStateChunk head;
    while (skipRecordingChunk(source, head) == recordingChunkRead) {
        // In chunks flagged kRecordingTick, the nameLength field carries a running tick count.
        // Only its growth is summed, in 32-bit arithmetic, so a count that wraps still adds the
        // right step: going from 0xFFFFFFF0 to 0x10 adds 0x20.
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
            // Play time is the whole seconds of ticks at sampleRate: 88200 ticks at 44100 give 2.
            // A "SAVE" gets the time reached at its own head, including any tick it carries
            // itself.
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
    // Entry seconds never decrease along the index, so the last entry not later than the target is
    // the one kept. A target before every entry falls back to 0. Example: with entries at 0, 5 and
    // 10 seconds, a target of 7 chooses entry 1.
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
    // Walks back to the nearest full key frame. Entry 0 serves as the base even when it is flagged
    // as a delta.
    while (full > 0 && (frames.at(full).flags & kRecordingDelta))
        --full;
    AData buffer;
    recordingChunk chunk;
    for (int i = full; i <= chosen; ++i) {
        const recFrameInfo &f = frames.at(i);
        // Every entry from the full frame on must read as a "SAVE" of exactly keyFrameLength
        // bytes. Any failure returns before out is written.
        if (!source.seekTo(f.filePos)
            || readRecordingChunk(source, chunk, keyFrameLength, nullptr, packBuffer) != recordingChunkRead
            || chunk.head.tag != kTagSave || chunk.payload.length() != keyFrameLength)
            return false;
        if (i == full) {
            // The full frame becomes the base, and detach is called on it before the deltas are
            // written into buffer.
            buffer = chunk.payload;
            buffer.detach();
        } else {
            // Each delta is XORed byte by byte into the buffer: a byte 0x5A with delta 0x0F
            // becomes 0x55.
            uint8_t *p = buffer.data();
            const uint8_t *q = chunk.payload.constData();
            for (int k = 0; k < keyFrameLength; ++k)
                p[k] ^= q[k];
        }
    }
    out = buffer;
    // deltas counts the frames that were XORed in: a full frame at 3 and chosen at 5 give 2.
    deltas = chosen - full;
    return true;
}

namespace {

// The recorded blocks of every device, from live bytes or from a buffer.
bool collectTables(Platform *machine, const ATArray<recDeviceItem> &devices, const AData *buffer,
                   ATArray<ATHash<AString, AData>> &tables)
{
    // tables runs parallel to devices: entry i holds the blocks of devices[i], keyed by block
    // name.
    tables.clear();
    for (const recDeviceItem &item : devices) {
        Device *device = machine->findDevice(item.path);
        if (!device)
            return false;
        ATHash<AString, AData> table;
        if (buffer) {
            for (const recBlockItem &b : item.blocks) {
                // Bounds are checked in 64 bits so that offset plus length cannot overflow. A
                // block that reaches past the buffer fails the whole collection.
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
                // A live block with no data pointer gives an empty entry.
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
    // Both tables are built before any device is touched. A missing device or block, or a block
    // outside the buffer, therefore fails with the machine unchanged. before holds the state to
    // roll back to.
    if (!collectTables(machine, devices, &buffer, wanted) || !collectTables(machine, devices, nullptr, before))
        return false;
    for (int32_t i = 0; i < devices.length(); ++i) {
        // collectTables has already found every device, so the pointer is not checked again here.
        Device *device = machine->findDevice(devices.at(i).path);
        if (!device->restoreState(wanted.at(i), devices.at(i).version)) {
            // On the first failure, every device gets its earlier blocks back, including devices
            // not yet restored. The results of these restores are not checked.
            for (int32_t k = 0; k < devices.length(); ++k)
                machine->findDevice(devices.at(k).path)->restoreState(before.at(k), devices.at(k).version);
            return false;
        }
    }
    machine->blocks();
    if (mismatches) {
        // Re-reads the live blocks and lists, as "path/block", each wanted block that is now gone
        // or whose bytes differ. The bound on now.length() covers a collection that stopped early.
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
