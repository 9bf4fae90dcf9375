// Saving a state (full or delta), loading one back, and the chain of deltas
// between the cached tree and the state asked for.
#include "savestation.h"

#include <climits>

#include "savestation_log.h"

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
    if (!platform)
        return false;
    if (!isOpen())
        openInternal();
    if (damage && !keepDamagedCopy())
        return false;
    if (!isOpen())
        return false;
    // The quick state is replaced, but only once its successor is written:
    // its bytes wait in memory and go back if the save fails.
    saveChunkEntry quick;
    AData quickBytes;
    if (lastIsQuick()) {
        quick = states.at(count() - 1);
        if (quick.head.totalLength <= uint32_t(INT32_MAX - 64)) {
            quickBytes.resize(int32_t(quick.head.totalLength));
            if (!readAt(quick.position, quickBytes.data(), quickBytes.length()))
                return false;
        }
        ATArray<int> last;
        last.append(count() - 1);
        deleteStates(last);
        if (!isOpen())
            return false;
    }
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
        if (cutFile(start) && !quickBytes.isEmpty() && quick.position == start &&
            writeAt(start, quickBytes.constData(), quickBytes.length())) {
            states.append(quick);
            current = -1;
        }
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
    if (!writeAt(start, bytes, sizeof bytes))
        return abandon();
    cached = tree;
    cachedIndex = n;
    saveChunkEntry e;
    e.head = root;
    e.position = start;
    states.append(e);
    return true;
}

bool saveStation::canLoad(int index)
{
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
    if (updateState(platform, AString(), cached))
        return true;
    cachedIndex = -1;
    if (!updateState(platform, AString(), backup))
        STATION_LOG << "Fatal::> SaveStation - can't self restore";
    return false;
}
