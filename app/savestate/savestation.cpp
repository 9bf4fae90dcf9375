// Opening a state file, its head, and what the library asks about a state.
#include "savestation.h"

#include <QImage>

#include <cstring>

#include "aclock.h"
#include "savestation_log.h"

saveStation::saveStation(const AString &fileName, const AString &platformName)
    : saveStation(new stateDiskFile(fileName), platformName)
{
}

saveStation::saveStation(stateFileProto *f, const AString &name)
    : platformName(name), file(f)
{
    clock = []() { return timeText(currentTimeMs()); };
    if (file->exists())
        openInternal();
}

saveStation::~saveStation()
{
    file->close();
    delete file;
}

bool saveStation::isOpen() const
{
    return file->openMode() != 0;
}

int saveStation::count() const
{
    return isOpen() ? states.length() : 0;
}

bool saveStation::lastIsQuick() const
{
    return count() > 0 && (states.at(states.length() - 1).head.flags & kRootQuick);
}

bool saveStation::writeHead()
{
    const ATArray<uint16_t> units = stateNameUnits(platformName);
    // A name the reader would refuse is not written.
    if (uint32_t(units.length()) > kStateMaxNameUnits)
        return false;
    const AData head = stateFileHead(platformName);
    return writeAt(0, head.constData(), head.length());
}

void saveStation::openInternal()
{
    states.clear();
    currentChildren.clear();
    current = -1;
    cachedIndex = -1;
    if (!file->open(AFileProto::Read | AFileProto::Write))
        return;
    uint8_t head[kStateHeadSize];
    const int64_t size = file->size();
    const int64_t got = readSome(0, head, sizeof head);
    if (got < 0 || size < 0) {
        STATION_LOG << "saveStation::open: read error";
        file->close();
        return;
    }
    if (size == 0) {
        if (!writeHead()) {
            STATION_LOG << "saveStation::open: can't write the head";
            file->close();
        }
        return;
    }
    if (got < kStateHeadSize || std::memcmp(head, kStateSign, 8) != 0) {
        STATION_LOG << "saveStation::open: incompatible head sign";
        file->close();
        return;
    }
    const uint32_t units = getU32(head + 8);
    if (units > kStateMaxNameUnits) {
        STATION_LOG << "saveStation::open: platform name too long";
        file->close();
        return;
    }
    uint8_t raw[2 * kStateMaxNameUnits];
    const int64_t nameGot = readSome(kStateHeadSize, raw, 2 * int64_t(units));
    if (nameGot < 0) {
        STATION_LOG << "saveStation::open: read error";
        file->close();
        return;
    }
    uint16_t text[kStateMaxNameUnits];
    for (int64_t i = 0; i < nameGot / 2; ++i)
        text[i] = uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    const AString name = AString::fromUtf16(text, int32_t(nameGot / 2));
    if (nameGot != 2 * int64_t(units) || name != platformName) {
        STATION_LOG << "saveStation::open: incompatible platform " << platformName << " " << name
                    << " " << units;
        file->close();
        return;
    }
    if (getU32(head + 12) != kStateVersion) {
        STATION_LOG << "saveStation::open: incompatible version";
        file->close();
        return;
    }

    int64_t p = kStateHeadSize + 2 * int64_t(units);
    while (p < size) {
        uint8_t bytes[saveStateChunk::kSize];
        const int64_t n = readSome(p, bytes, sizeof bytes);
        if (n < 0) {
            // A read error says nothing about the bytes: keep them.
            STATION_LOG << "saveStation::open: read error at " << p;
            file->close();
            states.clear();
            return;
        }
        if (n < saveStateChunk::kSize) {
            if (cutFile(p))
                STATION_LOG << "saveStation::open: incomplete chunk head read";
            return;
        }
        saveChunkEntry e;
        e.head = saveStateChunk::load(bytes);
        e.position = p;
        if (e.head.tag != kTagRoot) {
            if (cutFile(p))
                STATION_LOG << "saveStation::open: not ROOT " << states.length() << " " << p;
            return;
        }
        if (states.isEmpty() && (e.head.flags & kRootDelta)) {
            if (cutFile(p))
                STATION_LOG << "saveStation::open: delta first";
            return;
        }
        if (e.head.totalLength < uint32_t(saveStateChunk::kSize) || e.end() > size) {
            if (cutFile(p))
                STATION_LOG << "saveStation::open: seek to next chunk fail";
            return;
        }
        states.append(e);
        p = e.end();
    }
}

void saveStation::reset()
{
    file->close();
    states.clear();
    currentChildren.clear();
    cached = saveDevState();
    cachedIndex = -1;
    current = -1;
    if (!file->open(AFileProto::Read | AFileProto::Write | AFileProto::Truncate))
        return;
    if (!file->truncate(0) || !writeHead())
        file->close();
}

void saveStation::selectState(int index)
{
    current = index;
    currentChildren = (index >= 0 && index < states.length()) ? readChildren(states.at(index))
                                                              : ATArray<saveChunkEntry>();
}

void saveStation::selectIfNeeded(int index)
{
    if (current != index)
        selectState(index);
}

AString saveStation::stateTime(int index)
{
    if (index < 0 || index >= count())
        return AString();
    selectIfNeeded(index);
    for (const saveChunkEntry &c : currentChildren) {
        if (c.head.tag != kTagTime)
            continue;
        const AData d = readChunkData(c);
        return AString(reinterpret_cast<const char *>(d.constData()), d.length());
    }
    return AString();
}

AImage saveStation::stateImage(int index)
{
    if (index < 0 || index >= count())
        return AImage();
    selectIfNeeded(index);
    for (const saveChunkEntry &c : currentChildren) {
        if (c.head.tag == kTagAimg)
            return AImage::unpack(readChunkData(c));
        if (c.head.tag != kTagImag)
            continue;
        const AData d = readChunkData(c);
        QImage picture;
        if (d.isEmpty() || !picture.loadFromData(d.constData(), d.length(), "PNG"))
            return AImage();
        picture = picture.convertToFormat(QImage::Format_RGBX8888);
        AImage out(picture.width(), picture.height());
        if (out.isEmpty())
            return AImage();
        for (int y = 0; y < picture.height(); ++y)
            std::memcpy(out.pixels() + int64_t(y) * picture.width(), picture.constScanLine(y),
                        size_t(picture.width()) * 4);
        return out;
    }
    return AImage();
}

ATHash<AString, dumpSignature> saveStation::signatures(int index)
{
    ATHash<AString, dumpSignature> result;
    if (index < 0 || index >= count())
        return result;
    selectIfNeeded(index);
    for (const saveChunkEntry &c : currentChildren) {
        if (c.head.tag != kTagSign)
            continue;
        dumpSignature s;
        s.unpack(readChunkData(c));
        result.insert(readChunkName(c), s);
    }
    return result;
}

uint32_t saveStation::storedCrc(int index)
{
    if (index < 0 || index >= count())
        return 0xFFFFFFFFu;
    selectIfNeeded(index);
    for (const saveChunkEntry &c : currentChildren) {
        if (c.head.tag != kTagCrc)
            continue;
        const AData d = readChunkData(c);
        return d.length() >= 4 ? getU32(d.constData()) : 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}
