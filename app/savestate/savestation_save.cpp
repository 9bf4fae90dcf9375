// Saving a state (full or delta), loading one back, and the chain of deltas
// between the cached tree and the state asked for.
#include "savestation.h"

#include <algorithm>
#include <climits>

#include "savestation_log.h"
#include "work_folder.h"

namespace {

bool isDelta(const saveChunkEntry &e)
{
    return e.head.flags & kRootDelta;
}

} // namespace

bool saveStation::loadChain(int index)
{
    const int n = count();
    if (index < 0 || index >= n) {
        cachedIndex = -1;
        return false;
    }
    auto fail = [this]() {
        cachedIndex = -1;
        return false;
    };
    auto deltasBetween = [this](int from, int to) {
        for (int k = from; k <= to; ++k)
            if (!isDelta(states.at(k)))
                return false;
        return true;
    };
    if (index != cachedIndex) {
        if (cachedIndex >= 0 && index < cachedIndex && deltasBetween(index + 1, cachedIndex)) {
            // Each delta turns its own state back into the one before.
            for (int k = cachedIndex; k > index; --k)
                if (!patch_state(k, cached))
                    return fail();
        } else if (cachedIndex >= 0 && index > cachedIndex &&
                   deltasBetween(cachedIndex + 1, index)) {
            for (int k = cachedIndex + 1; k <= index; ++k)
                if (!patch_state(k, cached))
                    return fail();
        } else {
            int s = index;
            while (s > 0 && isDelta(states.at(s)))
                --s;
            if (isDelta(states.at(s)))
                return fail();
            cachedIndex = -1;
            if (!upload_state(s, cached))
                return fail();
            for (int k = s + 1; k <= index; ++k)
                if (!patch_state(k, cached))
                    return fail();
        }
    }
    cachedIndex = index;
    selectIfNeeded(index);
    return true;
}

bool saveStation::Save(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                       const AImage *image, int flags)
{
    error = 0;
    const bool saved = saveInner(platform, signatures, image, flags);
    if (isOpen())
        seen = file->stamp();
    if (!saved && !error)
        error = file->error() ? file->error() : EIO;
    return saved;
}

bool saveStation::saveInner(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                            const AImage *image, int flags)
{
    if (!platform)
        return false;
    if (!workFolderWritable()) {
        STATION_LOG << "saveStation::save: the working folder is not this copy's to write";
        error = kFolderLocked;
        return false;
    }
    // Another copy of the program may have written since this one read the
    // stack; a stack opened for reading may have become writable.
    if (isOpen() && (readOnly || stackChanged())) {
        if (!readOnly)
            STATION_LOG << "saveStation::save: the file changed since it was read; reading it again";
        file->close();
    }
    if (!isOpen())
        openInternal();
    const bool refused = readOnly;
    if (!refused && damage && !keepDamagedCopy())
        return false;
    // A state a killed save left half written is cut off; a stack read
    // through a link is written anew beside it without it.
    if (!refused && !linked && !dropUnfinished())
        return false;
    if ((!isOpen() && !linked) || refused) {
        STATION_LOG << "saveStation::save: the file cannot be written";
        if (!error)
            error = file->error() ? file->error() : EIO;
        return false;
    }
    error = 0;
    // The quick state goes only when it is this run's, made with the same
    // media; otherwise it stays as an ordinary state.
    const bool replace = isOpen() && lastIsQuick() && !ownQuick.isNull() &&
                         ownQuick == mark(count() - 1) &&
                         this->signatures(count() - 1) == signatures;
    if (replace || linked) {
        if (replaceSave(replace ? count() - 1 : count(), platform, signatures, image, flags))
            return true;
        // Nothing is ever written through a link.
        if (linked)
            return false;
        STATION_LOG << "saveStation::save: the stack could not be written beside it; the state is "
                       "appended and the quick state stays";
        error = 0;
    }
    const int before = count();
    const bool hadQuick = lastIsQuick();
    if (!appendState(platform, signatures, image, flags))
        return false;
    if (hadQuick) {
        // The new state is whole on the disk: the former quick state becomes
        // an ordinary one.
        saveChunkEntry &old = states[before - 1];
        old.head.flags &= ~kRootQuick;
        uint8_t word[4];
        putU32(word, old.head.flags);
        if (!writeAt(old.position + 4, word, 4))
            STATION_LOG << "saveStation::save: can't clear the quick bit at " << old.position;
        current = -1;
    }
    return true;
}

bool saveStation::replaceSave(int keep, Platform *platform,
                              const ATHash<AString, dumpSignature> &signatures, const AImage *image,
                              int flags)
{
    const int n = count();
    const ATArray<saveChunkEntry> before = states;
    const stateMark ownBefore = ownQuick;
    const int64_t headBefore = firstChunk;
    // The tree in memory steps back over a dropped delta quick state while
    // it is there; after a full one it is rebuilt when a delta needs it.
    if (keep < n && cachedIndex >= keep) {
        if (cachedIndex == keep && keep >= 1 && isDelta(states.at(keep)))
            loadChain(keep - 1);
        else
            cachedIndex = -1;
    }
    // A link to nowhere or to an empty file: a new stack in its place, its
    // head first.
    const bool fresh = !isOpen() || firstChunk == 0;
    const int64_t cut = fresh ? 0
                        : keep < n ? states.at(keep).position
                        : n > 0    ? states.at(n - 1).end()
                                   : firstChunk;
    const int r = replaceStack([&](stateFileProto *next) {
        // The states kept, byte for byte at the same places.
        if (fresh) {
            states.clear();
            cachedIndex = -1;
            if (!onFile(next, [this] { return writeHead(); }))
                return false;
        } else if (!copyTo(next, 0, cut, 0)) {
            STATION_LOG << "Fatal::> SaveStation - can't copy the stack beside it";
            return false;
        }
        while (states.length() > keep)
            states.takeLast();
        current = -1;
        return onFile(next, [&] { return appendState(platform, signatures, image, flags); });
    });
    if (r <= 0) {
        // The new state may have been written beside: the tree in memory is
        // then not a state of this stack.
        states = before;
        current = -1;
        ownQuick = ownBefore;
        firstChunk = headBefore;
        if (fresh || cachedIndex >= keep)
            cachedIndex = -1;
    }
    return r > 0;
}

int saveStation::replaceStack(const std::function<bool(stateFileProto *)> &body)
{
    stateFileProto *next = file->startReplacement();
    if (!next) {
        error = file->error() ? file->error() : EIO;
        STATION_LOG << "saveStation: no file can be made beside the stack";
        return 0;
    }
    error = 0;
    const bool written = body(next);
    if (!written) {
        if (!error)
            error = next->error() ? next->error() : (file->error() ? file->error() : EIO);
        STATION_LOG << "saveStation: the file beside the stack could not be written; it is removed";
        file->dropReplacement(next);
        return 0;
    }
    const stateFileProto::Commit put = file->commitReplacement(next);
    if (put == stateFileProto::Kept) {
        error = file->error() ? file->error() : EIO;
        STATION_LOG << "Fatal::> SaveStation - can't put the new stack in place";
        return 0;
    }
    // A regular stack, ours to write, stands at the name now, without what
    // a killed save left.
    linked = false;
    readOnly = false;
    unfinished = -1;
    current = -1;
    if (put == stateFileProto::Renamed || !(file->openMode() & AFileProto::Write)) {
        file->close();
        if (!file->open(AFileProto::Read | AFileProto::Write)) {
            STATION_LOG << "saveStation: the new stack is in place but does not open again";
            states.clear();
            currentChildren.clear();
            cachedIndex = -1;
        }
    }
    return 1;
}

bool saveStation::copyTo(stateFileProto *next, int64_t from, int64_t to, int64_t at)
{
    constexpr int64_t kPiece = 1 << 20;
    AData piece;
    for (int64_t p = from; p < to; p += kPiece) {
        const int64_t size = std::min(kPiece, to - p);
        piece.resize(int32_t(size));
        if (!readAt(p, piece.data(), size))
            return false;
        if (!onFile(next, [&] { return writeAt(at + (p - from), piece.constData(), size); }))
            return false;
    }
    return true;
}

bool saveStation::appendState(Platform *platform, const ATHash<AString, dumpSignature> &signatures,
                              const AImage *image, int flags)
{
    const int64_t start = file->size();
    if (start < 0)
        return false;
    const int n = count();

    // Full or delta: the deltas after the last full state stay fewer bytes
    // than that state, and the media are the same.
    bool delta = false;
    if (n > 0) {
        int j = n - 1;
        while (j > 0 && isDelta(states.at(j)))
            --j;
        if (j == n - 1)
            delta = true;
        else
            delta = start - states.at(j + 1).position < states.at(j + 1).position - states.at(j).position;
        if (delta && !(this->signatures(n - 1) == signatures))
            delta = false;
    }

    // Any failed write cuts the file back to where this state began.
    auto abandon = [&]() {
        STATION_LOG << "Fatal::> SaveStation - can't save! go to " << start;
        if (!error)
            error = file->error() ? file->error() : EIO;
        cutFile(start);
        current = -1;
        return false;
    };

    saveStateChunk root;
    root.tag = kTagRoot;
    uint8_t bytes[saveStateChunk::kSize];
    root.store(bytes);
    if (!writeAt(start, bytes, sizeof bytes))
        return abandon();
    if (!writeChunk(kTagTime, 0, kProgramVersion, [&]() {
            const AString t = clock ? clock() : AString();
            return AData(t.constData(), t.length());
        }()))
        return abandon();
    if (image && !writeChunk(kTagAimg, 0, AString(), image->pack(64)))
        return abandon();
    if (delta && !loadChain(n - 1)) {
        STATION_LOG << "Fatal::> SaveStation - can't save restore for delta";
        delta = false;
    }

    platform->blocks();
    for (int32_t i = 0; i < signatures.count(); ++i)
        if (!writeChunk(kTagSign, 0, signatures.keyAt(i), signatures.valueAt(i).pack()))
            return abandon();
    const saveDevState tree = collectState(platform, AString());
    uint8_t crc[4];
    putU32(crc, stateCrc(tree));
    if (!writeChunk(kTagCrc, 0, AString(), AData(crc, 4)))
        return abandon();

    uint32_t rootFlags = 0;
    if (!delta) {
        if (!saveState(&tree, nullptr))
            return abandon();
    } else {
        rootFlags |= kRootDelta;
        const int64_t p2 = file->size();
        if (p2 < 0)
            return abandon();
        if (!saveState(&tree, &cached)) {
            rootFlags &= ~kRootDelta;
            if (!cutFile(p2))
                return false;
            STATION_LOG << "Fatal::> SaveStation - can't save delta! go to - " << p2;
            if (!saveState(&tree, nullptr))
                return abandon();
        }
    }

    const int64_t end = file->size();
    if (end < start || end - start > UINT32_MAX)
        return abandon();
    // Only the quick bit is the caller's: the delta bit describes the body.
    root.flags = rootFlags | (uint32_t(flags) & kRootQuick);
    root.totalLength = uint32_t(end - start);
    root.store(bytes);
    // The head is written last: until then the state reads as unfinished.
    if (!writeAt(start, bytes, sizeof bytes) || !file->sync())
        return abandon();
    cached = tree;
    cachedIndex = n;
    saveChunkEntry e;
    e.head = root;
    e.position = start;
    states.append(e);
    ownQuick = (root.flags & kRootQuick) ? mark(n) : stateMark();
    return true;
}

void saveStation::readAgainIfChanged()
{
    if (!stackChanged())
        return;
    STATION_LOG << "saveStation::load: the file changed since it was read; reading it again";
    file->close();
    openInternal();
}

bool saveStation::canLoad(int index)
{
    readAgainIfChanged();
    if (index < 0)
        index = count() - 1;
    if (index < 0 || index >= count() || !loadChain(index))
        return false;
    if (stateCrc(cached) != storedCrc(cachedIndex)) {
        cachedIndex = -1;
        return false;
    }
    return true;
}

bool saveStation::Load(Platform *platform, int index)
{
    if (!isOpen() || !platform)
        return false;
    readAgainIfChanged();
    if (index < 0)
        index = count() - 1;
    if (index < 0 || index >= count())
        return false;
    if (!loadChain(index)) {
        STATION_LOG << "Warning::> SaveStation - can't rebuild state " << index;
        return false;
    }
    const uint32_t computed = stateCrc(cached);
    const uint32_t stored = storedCrc(cachedIndex);
    if (computed != stored) {
        STATION_LOG << "Fatal::> SaveStation - CRC error " << computed << " " << stored;
        cachedIndex = -1;
        return false;
    }
    const saveDevState backup = collectState(platform, AString());
    if (updateState(platform, AString(), cached)) {
        // A loaded quick state is the run's own: the next save replaces it.
        if (index == count() - 1 && lastIsQuick())
            ownQuick = mark(index);
        return true;
    }
    cachedIndex = -1;
    if (!updateState(platform, AString(), backup))
        STATION_LOG << "Fatal::> SaveStation - can't self restore";
    return false;
}
