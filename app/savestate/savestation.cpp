// Opening a state file, its head, and what the library asks about a state.
#include "savestation.h"

#include <QImage>

#include <algorithm>
#include <cstring>
#include <vector>

#include "aclock.h"
#include "savestation_log.h"
#include "work_folder.h"

namespace {

// readRoot hands back this same pointer as its reason, and the loop in openInternal tells "not
// ROOT" from the other reasons by comparing pointers, not text.
const char *const kNotRoot = "saveStation::open: not ROOT";

} // namespace

// Either way the station takes over the file object; the destructor closes and deletes it.
saveStation::saveStation(const AString &fileName, const AString &platformName)
    : saveStation(diskFileMaker ? diskFileMaker(fileName) : new stateDiskFile(fileName),
                  platformName)
{
}

saveStation::saveStation(stateFileProto *f, const AString &name)
    : platformName(name), file(f)
{
    // The default "TIME" text is the current time; as a member it can be replaced after
    // construction.
    clock = []() { return timeText(currentTimeMs()); };
    // A file that does not exist is left unopened, so isOpen is false and count is 0.
    if (file->exists())
        openInternal();
}

saveStation::~saveStation()
{
    // Only a close: nothing is written when the station goes away.
    file->close();
    delete file;
}

bool saveStation::isOpen() const
{
    // Any open mode counts, so a stack opened for reading only is open too.
    return file->openMode() != 0;
}

int saveStation::count() const
{
    // `states` is not cleared by every close (cutFile closes on failure), so a closed station
    // answers 0 whatever the list still holds.
    return isOpen() ? states.length() : 0;
}

bool saveStation::lastIsQuick() const
{
    // Only the last state can carry the quick bit in memory, because openInternal clears it on all
    // the others.
    return count() > 0 && (states.at(states.length() - 1).head.flags & kRootQuick);
}

bool saveStation::writeHead()
{
    // The units are counted only to refuse a name that openInternal would reject on reading, more
    // than kStateMaxNameUnits (100) units.
    const ATArray<uint16_t> units = stateNameUnits(platformName);
    // A name the reader would refuse is not written.
    if (uint32_t(units.length()) > kStateMaxNameUnits)
        return false;
    const AData head = stateFileHead(platformName);
    if (!writeAt(0, head.constData(), head.length()))
        return false;
    // The head is 16 bytes plus two per unit; a three-unit name puts the first state at 22, the
    // same value openInternal derives from the file.
    firstChunk = head.length();
    return true;
}

void saveStation::openInternal()
{
    // Every field is set back here so that the stack can be read again from scratch, not merged
    // with an earlier read.
    states.clear();
    currentChildren.clear();
    current = -1;
    cachedIndex = -1;
    damage = 0;
    unfinished = -1;
    firstChunk = 0;
    readOnly = false;
    error = 0;
    // A link at the stack's name is read through and never written: a
    // write puts a regular stack in its place.
    linked = file->isLink();
    // A stack that cannot be written (or may not be: the working folder is
    // not this copy's) is still read.
    const bool mayWrite = workFolderWritable();
    // Three cases fall back to reading: the folder is locked, the name is a link, or the
    // read-write open failed.
    if (!mayWrite || linked || !file->open(AFileProto::Read | AFileProto::Write)) {
        // A link is no error: writes simply replace it. Otherwise the system's reason is kept,
        // with EIO when it gives none.
        error = !mayWrite ? kFolderLocked : linked ? 0 : (file->error() ? file->error() : EIO);
        if (!file->exists() || !file->open(AFileProto::Read))
            return;
        // A link in a writable folder is not read-only: the station writes its replacement beside
        // it. A plain file that refused to open for writing is read-only.
        readOnly = !mayWrite || !linked;
        STATION_LOG << "saveStation::open: opened for reading only";
    } else {
        // A replacement that a killed process left beside the stack.
        file->removeLeftover();
    }
    uint8_t head[kStateHeadSize];
    const int64_t size = file->size();
    // This may return fewer than 16 bytes; a short head is refused at the sign check, not here.
    const int64_t got = readSome(0, head, sizeof head);
    // A read error closes the station without marking damage: the bytes may be fine, so nothing is
    // copied aside later.
    if (got < 0 || size < 0) {
        STATION_LOG << "saveStation::open: read error";
        file->close();
        return;
    }
    // An empty file gets a head unless it may not be written. A read-only or linked empty file
    // stays open with no states and firstChunk 0.
    if (size == 0) {
        if (!readOnly && !linked && !writeHead()) {
            STATION_LOG << "saveStation::open: can't write the head";
            error = file->error() ? file->error() : EIO;
            file->close();
        }
        // The stamp is taken even on this path, so stackChanged compares against the file as it
        // was read.
        seen = file->stamp();
        return;
    }
    // The lambda returns void, so `return refuse(...)` both marks the head unreadable and ends the
    // open.
    auto refuse = [this](const char *line) {
        STATION_LOG << line;
        damage = UnreadableHead;
        file->close();
    };
    // Any non-empty file shorter than 16 bytes lands here; for example, a 10-byte file is an
    // unreadable head.
    if (got < kStateHeadSize || std::memcmp(head, kStateSign, 8) != 0)
        return refuse("saveStation::open: incompatible head sign");
    const uint32_t units = getU32(head + 8);
    if (units > kStateMaxNameUnits)
        return refuse("saveStation::open: platform name too long");
    // `units` was checked against 100 above, so at most 200 bytes go into this buffer.
    uint8_t raw[2 * kStateMaxNameUnits];
    const int64_t nameGot = readSome(kStateHeadSize, raw, 2 * int64_t(units));
    if (nameGot < 0) {
        STATION_LOG << "saveStation::open: read error";
        file->close();
        return;
    }
    uint16_t text[kStateMaxNameUnits];
    // Units are rebuilt little-endian from byte pairs; an odd trailing byte from a short read is
    // dropped.
    for (int64_t i = 0; i < nameGot / 2; ++i)
        text[i] = uint16_t(raw[2 * i] | raw[2 * i + 1] << 8);
    const AString name = AString::fromUtf16(text, int32_t(nameGot / 2));
    // A file that ends inside the name is refused like a name of another platform.
    if (nameGot != 2 * int64_t(units) || name != platformName) {
        STATION_LOG << "saveStation::open: incompatible platform " << platformName << " " << name
                    << " " << units;
        damage = UnreadableHead;
        file->close();
        return;
    }
    if (getU32(head + 12) != kStateVersion)
        return refuse("saveStation::open: incompatible version");

    // With a three-unit name the first state begins at 16 + 6 = 22.
    firstChunk = kStateHeadSize + 2 * int64_t(units);
    int64_t p = firstChunk;
    // After damage a delta has lost the state it was made against.
    bool afterGap = false;
    while (p < size) {
        saveChunkEntry e;
        const char *why = nullptr;
        const int r = readRoot(p, size, e, &why);
        if (r < 0) {
            // A read error says nothing about the bytes: keep them.
            STATION_LOG << "saveStation::open: read error at " << p;
            file->close();
            states.clear();
            return;
        }
        // A whole "ROOT" is kept unless it is a delta with nothing before it, either the first
        // state or the first one after a gap. Such a delta goes down the damage path as "delta
        // first".
        if (r > 0 && !((e.head.flags & kRootDelta) && (states.isEmpty() || afterGap))) {
            states.append(e);
            afterGap = false;
            p = e.end();
            continue;
        }
        // A half-written last state is looked for only before any damage and only when no valid
        // head stood at p.
        if (r == 0 && !damage) {
            // A save that stopped half way (the process killed) leaves a
            // last state that nothing can load; the file is not damaged.
            const int u = unfinishedState(p, size);
            if (u < 0) {
                STATION_LOG << "saveStation::open: read error at " << p;
                file->close();
                states.clear();
                return;
            }
            // The states before it stay listed and `damage` stays 0; the loop stops, since the
            // state runs to the end of the file.
            if (u > 0) {
                STATION_LOG << "saveStation::open: an unfinished state at " << p
                            << " goes before the next write";
                unfinished = p;
                break;
            }
        }
        if (r > 0)
            STATION_LOG << "saveStation::open: delta first at " << p;
        else if (why == kNotRoot)
            STATION_LOG << why << " " << states.length() << " " << p;
        else
            STATION_LOG << why << " at " << p;
        damage = DamagedChunks;
        // Damage right after a state may be its own length field: a state
        // whose chunks do not fill it goes as well.
        if (!states.isEmpty() && states.at(states.length() - 1).end() == p) {
            const saveChunkEntry last = states.at(states.length() - 1);
            const int fits = fillsExactly(last);
            if (fits < 0) {
                STATION_LOG << "saveStation::open: read error at " << last.position;
                file->close();
                states.clear();
                return;
            }
            if (fits == 0) {
                STATION_LOG << "saveStation::open: length of the state at " << last.position
                            << " does not match its chunks";
                states.takeLast();
                p = last.position;
            }
        }
        // The search starts one byte on so that the head just rejected at p is not found again.
        const int64_t q = findRoot(p + 1, size);
        if (q == -2) {
            STATION_LOG << "saveStation::open: read error after " << p;
            file->close();
            states.clear();
            return;
        }
        // Without another plausible state the rest of the file is lost to this list.
        if (q < 0)
            break;
        STATION_LOG << "saveStation::open: a state found again at " << q;
        p = q;
        afterGap = true;
    }
    if (damage)
        STATION_LOG << "saveStation::open: damaged file, " << states.length()
                    << " states readable; it is copied aside before the next write";
    // A save cut short between writing its state and clearing the quick bit
    // of the one before leaves two: only the last is the quick state.
    for (int i = 0; i + 1 < states.length(); ++i)
        states[i].head.flags &= ~kRootQuick;
    // The stamp is taken after the read; stackChanged measures later changes against it.
    seen = file->stamp();
}

stateMark saveStation::mark(int index)
{
    stateMark m;
    // A bad index gives a null mark (position -1).
    if (index < 0 || index >= count())
        return m;
    m.position = states.at(index).position;
    m.head = states.at(index).head;
    // stateTime selects the state, so this replaces the cached children of the current state.
    m.time = stateTime(index);
    return m;
}

bool saveStation::stackChanged()
{
    if (!isOpen())
        return false;
    // A different stamp alone means changed; the head comparison below covers rewrites that the
    // stamp may miss.
    if (file->stamp() != seen)
        return true;
    if (states.isEmpty())
        return false;
    // A rewrite of the same length within the clock's step: the last head.
    const saveChunkEntry &last = states.at(states.length() - 1);
    uint8_t bytes[saveStateChunk::kSize];
    // A head that cannot be read counts as a change.
    if (!readAt(last.position, bytes, sizeof bytes))
        return true;
    const saveStateChunk h = saveStateChunk::load(bytes);
    // A change in the quick bit alone is not reported as a change.
    return h.tag != last.head.tag || h.totalLength != last.head.totalLength ||
           (h.flags & ~kRootQuick) != (last.head.flags & ~kRootQuick);
}

int saveStation::readRoot(int64_t p, int64_t size, saveChunkEntry &e, const char **why)
{
    uint8_t bytes[saveStateChunk::kSize];
    const int64_t n = readSome(p, bytes, sizeof bytes);
    if (n < 0)
        return -1;
    if (n < saveStateChunk::kSize) {
        *why = "saveStation::open: incomplete chunk head read";
        return 0;
    }
    e.head = saveStateChunk::load(bytes);
    e.position = p;
    if (e.head.tag != kTagRoot) {
        *why = kNotRoot;
        return 0;
    }
    // A length below 16, a chunk past the end of the file, or a name longer than the body is
    // refused. For example, totalLength 30 with nameLength 20 gives a data length of -6.
    if (e.head.totalLength < uint32_t(saveStateChunk::kSize) || e.end() > size ||
        e.head.dataLength() < 0) {
        *why = "saveStation::open: seek to next chunk fail";
        return 0;
    }
    return 1;
}

int saveStation::unfinishedState(int64_t p, int64_t size)
{
    // A save writes the head with no length first, then its chunks one by
    // one, and the length last.
    uint8_t bytes[saveStateChunk::kSize];
    const int64_t got = readSome(p, bytes, sizeof bytes);
    if (got < 0)
        return -1;
    // Near the end only part of a head may exist. It passes when those bytes equal the start of a
    // freshly written "ROOT" head with zero flags, name and length; for example, "ROOT" followed
    // by four zero bytes.
    if (got < saveStateChunk::kSize) {
        saveStateChunk fresh;
        fresh.tag = kTagRoot;
        uint8_t first[saveStateChunk::kSize];
        fresh.store(first);
        return std::memcmp(bytes, first, size_t(got)) == 0 ? 1 : 0;
    }
    const saveStateChunk root = saveStateChunk::load(bytes);
    // A save's head carries no name, so a named one is not a half-written save.
    if (root.tag != kTagRoot || root.nameLength != 0)
        return 0;
    // A length that fits inside the file is a finished state refused for another reason, not a cut
    // one.
    if (root.totalLength != 0 && p + int64_t(root.totalLength) <= size)
        return 0;
    // Its chunks whole but the last, which runs past the end; all of them
    // whole only while the head still shows no length.  A state found
    // again after it shows damage instead.
    int64_t c = p + saveStateChunk::kSize;
    bool cut = false;
    while (!cut && c < size) {
        const int64_t n = readSome(c, bytes, sizeof bytes);
        if (n < 0)
            return -1;
        if (n < saveStateChunk::kSize) {
            cut = true;
            break;
        }
        const saveStateChunk child = saveStateChunk::load(bytes);
        // A nested "ROOT" or a malformed child means these bytes are not one interrupted save.
        if (child.tag == kTagRoot || child.totalLength < uint32_t(saveStateChunk::kSize) ||
            child.dataLength() < 0)
            return 0;
        c += child.totalLength;
        // Ending exactly at the file's end is not a cut; only a child running past it is.
        cut = c > size;
    }
    if (!cut && root.totalLength != 0)
        return 0;
    // Any plausible state after it means damage rather than a save stopped half way.
    const int64_t again = findRoot(p + 1, size);
    if (again == -2)
        return -1;
    return again < 0 ? 1 : 0;
}

int saveStation::fillsExactly(const saveChunkEntry &e)
{
    uint8_t bytes[saveStateChunk::kSize];
    const int64_t end = e.end();
    const int64_t p = e.position;
    // Children start after the head and the name.
    int64_t c = p + saveStateChunk::kSize + e.head.nameLength;
    while (c < end) {
        // Fewer than 16 bytes left, say a child at 90 of a state ending at 100, cannot be another
        // child. A state with no children at all passes.
        if (end - c < saveStateChunk::kSize)
            return 0;
        const int64_t got = readSome(c, bytes, sizeof bytes);
        if (got < 0)
            return -1;
        const saveStateChunk child = saveStateChunk::load(bytes);
        if (got < saveStateChunk::kSize || child.totalLength < uint32_t(saveStateChunk::kSize) ||
            c + int64_t(child.totalLength) > end || child.dataLength() < 0)
            return 0;
        c += child.totalLength;
    }
    return 1;
}

int64_t saveStation::findRoot(int64_t from, int64_t size)
{
    constexpr int64_t kPiece = 1 << 20;
    std::vector<uint8_t> buffer;
    // The scan stops when fewer than 16 bytes remain, too few for any head.
    for (int64_t at = from; at + saveStateChunk::kSize <= size;) {
        const int64_t want = std::min<int64_t>(kPiece, size - at);
        buffer.resize(size_t(want));
        const int64_t got = readSome(at, buffer.data(), want);
        if (got < 0)
            return -2;
        if (got < 4)
            return -1;
        // Every byte offset is tried, because after damage a state need not start on any boundary.
        for (int64_t i = 0; i + 4 <= got; ++i) {
            if (std::memcmp(buffer.data() + i, "ROOT", 4) != 0)
                continue;
            // A state found again begins with its "TIME".
            saveChunkEntry e;
            const char *why = nullptr;
            int r = readRoot(at + i, size, e, &why);
            // A tag match counts only when the head is sound, its children fill it exactly and its
            // first child is "TIME". Stray "ROOT" bytes inside data are rarely all three.
            if (r > 0)
                r = fillsExactly(e);
            if (r < 0)
                return -2;
            uint8_t child[4];
            if (r > 0 && e.head.dataLength() >= saveStateChunk::kSize &&
                readAt(at + i + saveStateChunk::kSize + e.head.nameLength, child, 4) &&
                getU32(child) == kTagTime)
                return at + i;
        }
        // The last three bytes may begin a tag that the next piece ends.
        at += got - 3;
    }
    return -1;
}

bool saveStation::keepDamagedCopy()
{
    // The kind of damage is read before `damage` is cleared below.
    const bool head = damage & UnreadableHead;
    // An empty name means no copy was made, and the stack is not touched.
    const AString copy = file->copyAside();
    if (copy.isEmpty()) {
        // The copy's own reason (no space, the file-size limit, ...).
        error = file->error() ? file->error() : EIO;
        STATION_LOG << "Warning::> SaveStation - the damaged file could not be copied aside; it is left as it is";
        return false;
    }
    STATION_LOG << "Warning::> SaveStation - the damaged file is kept as " << copy;
    keptCopy = copy;
    // The bytes of the damage now live in the copy, so the rebuild below may drop them.
    damage = 0;
    if (head) {
        // A stack of this platform with no states in its place.
        const int r = replaceStack([this](stateFileProto *next) {
            return onFile(next, [this] { return writeHead(); });
        });
        if (r > 0) {
            states.clear();
            currentChildren.clear();
            cached = saveDevState();
            cachedIndex = -1;
            current = -1;
            return isOpen();
        }
        // A link is never written in place, so a failed replacement ends here.
        if (linked)
            return false;
        // Failing that, the file is emptied in place down to a fresh head.
        reset();
        return isOpen();
    }
    // The readable states back to back after the head; the rest is gone
    // from this file only.
    deleteInner(ATArray<int>());
    return isOpen();
}

bool saveStation::dropUnfinished()
{
    // With nothing to cut, or no right to write, there is nothing to do and no failure.
    if (unfinished < 0 || linked || readOnly || !isOpen())
        return true;
    STATION_LOG << "saveStation: the unfinished state at " << unfinished << " is cut off";
    // Cutting at the state's start leaves exactly the states before it.
    if (!cutFile(unfinished)) {
        error = file->error() ? file->error() : EIO;
        return false;
    }
    unfinished = -1;
    return true;
}

AString saveStation::takeKeptCopy()
{
    // The copy is handed out once; later calls return an empty name.
    const AString copy = keptCopy;
    keptCopy = AString();
    return copy;
}

void saveStation::reset()
{
    file->close();
    states.clear();
    currentChildren.clear();
    cached = saveDevState();
    cachedIndex = -1;
    current = -1;
    // Failing to open leaves the station closed with empty lists.
    if (!file->open(AFileProto::Read | AFileProto::Write | AFileProto::Truncate))
        return;
    // A failed truncate or head write closes the station rather than leave a file without a valid
    // head.
    if (!file->truncate(0) || !writeHead())
        file->close();
}

void saveStation::selectState(int index)
{
    current = index;
    // An out-of-range index still becomes `current`, with no children.
    currentChildren = (index >= 0 && index < states.length()) ? readChildren(states.at(index))
                                                              : ATArray<saveChunkEntry>();
}

void saveStation::selectIfNeeded(int index)
{
    // The children are read from the file only when the selected index changes.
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
        // The first "TIME" chunk wins; its data bytes are the text.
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
        // The first image chunk of either kind decides. A PNG that does not decode gives an empty
        // image, with no search for another.
        if (c.head.tag == kTagAimg)
            return AImage::unpack(readChunkData(c));
        if (c.head.tag != kTagImag)
            continue;
        const AData d = readChunkData(c);
        QImage picture;
        if (d.isEmpty() || !picture.loadFromData(d.constData(), d.length(), "PNG"))
            return AImage();
        // RGBX8888 holds four bytes a pixel, so each row copies width × 4 bytes.
        picture = picture.convertToFormat(QImage::Format_RGBX8888);
        AImage out(picture.width(), picture.height());
        if (out.isEmpty())
            return AImage();
        // Rows go one by one through constScanLine, so nothing depends on QImage's row stride.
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
        // Each "SIGN" chunk is keyed by its chunk name.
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
        // Fewer than four data bytes count as no checksum.
        return d.length() >= 4 ? getU32(d.constData()) : 0xFFFFFFFFu;
    }
    return 0xFFFFFFFFu;
}
