// Deleting states: the kept states are written beside the stack, a delta
// whose predecessor goes rewritten in full, and that file is renamed over
// the stack, so that a process killed at any moment leaves the stack as it
// was or as it is after the delete.  Where no file can be written beside it
// (no room for a second copy, say) the states move in place instead: one
// forward pass that copies the kept states down; the only extra space is
// the rewritten state, appended at the end for a moment; a tail that must
// make room for it moves in pieces of at most 64 KiB, back first.
#include "savestation.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "savestation_log.h"
#include "work_folder.h"

namespace {

constexpr int64_t kMovePiece = 65536;

bool isDelta(const saveChunkEntry &e)
{
    return e.head.flags & kRootDelta;
}

} // namespace

void saveStation::deleteStates(const ATArray<int> &indices)
{
    cachedIndex = -1;
    current = -1;
    currentChildren.clear();
    if (!isOpen())
        return;
    if (!workFolderWritable() || readOnly) {
        STATION_LOG << "saveStation::: the file cannot be written; nothing is deleted";
        error = readOnly && workFolderWritable() ? (error ? error : EACCES) : kFolderLocked;
        return;
    }
    error = 0;
    // The indices name the states as they were read: a file changed since
    // (another copy of the program) is read again and nothing is deleted.
    if (stackChanged()) {
        STATION_LOG << "saveStation::: the file changed since it was read; nothing is deleted";
        file->close();
        openInternal();
        error = kStackChanged;
        return;
    }
    // The run's quick state keeps being the run's where it moves to.
    const bool ownTop = count() > 0 && !ownQuick.isNull() && ownQuick == mark(count() - 1);
    deleteInner(indices);
    if (ownTop && lastIsQuick())
        ownQuick = mark(count() - 1);
    if (isOpen())
        seen = file->stamp();
}

void saveStation::deleteInner(const ATArray<int> &indices)
{
    if ((damage & DamagedChunks) && !keepDamagedCopy())
        return;
    if (!dropUnfinished() || !isOpen())
        return;
    const int n = states.length();
    std::vector<bool> gone(size_t(n), false);
    for (int i : indices)
        if (i >= 0 && i < n)
            gone[size_t(i)] = true;

    // A delta stays whole only with the state before it: when that one goes
    // the delta is rewritten in full, and when it cannot be rebuilt (or its
    // checksum fails, so that a read error never turns into a wrong full
    // state) the state before it stays.  From the top down, so that a state
    // kept this way is checked in its turn.
    for (int i = n - 1; i >= 1; --i) {
        if (gone[size_t(i)] || !gone[size_t(i - 1)] || !isDelta(states.at(i)))
            continue;
        if (!loadChain(i) || stateCrc(cached) != storedCrc(i)) {
            STATION_LOG << "saveStation::: Can't remove state " << i - 1;
            gone[size_t(i - 1)] = false;
        }
    }
    // A tree that failed its checksum is no reference for anything.
    cachedIndex = -1;

    // Nothing to delete and nothing between the states: the file stays.
    int64_t end = firstChunk;
    bool packed = true;
    for (int i = 0; i < n && packed; ++i) {
        packed = states.at(i).position == end && !gone[size_t(i)];
        end = states.at(i).end();
    }
    if (packed && file->size() == end)
        return;

    if (replaceDeleted(gone) || linked)
        return;
    STATION_LOG << "saveStation::: the stack could not be written beside it; states move in place";
    error = 0;
    deleteInPlace(gone);
}

bool saveStation::replaceDeleted(std::vector<bool> &gone)
{
    const int n = states.length();
    ATArray<saveChunkEntry> kept;
    const int r = replaceStack([&](stateFileProto *next) {
        if (!copyTo(next, 0, firstChunk, 0))
            return false;
        int64_t dst = firstChunk;
        for (int i = 0; i < n; ++i) {
            if (gone[size_t(i)])
                continue;
            saveChunkEntry e = states.at(i);
            if (i > 0 && gone[size_t(i - 1)] && isDelta(e)) {
                // In full: a "ROOT", its chunks other than "DEV " byte for
                // byte, then the tree; a full state, not a quick one.
                if (!loadChain(i) || stateCrc(cached) != storedCrc(i))
                    return false;
                const ATArray<saveChunkEntry> children = readChildren(e);
                // The walk must cover the whole state, or a chunk would be lost.
                const int64_t walked = children.isEmpty()
                                           ? e.position + saveStateChunk::kSize + e.head.nameLength
                                           : children.at(children.length() - 1).end();
                if (walked != e.end())
                    return false;
                ATArray<AData> copies;
                for (const saveChunkEntry &c : children) {
                    if (c.head.tag == kTagDev)
                        continue;
                    AData bytes;
                    bytes.resize(int32_t(c.head.totalLength));
                    if (!readAt(c.position, bytes.data(), bytes.length()))
                        return false;
                    copies.append(bytes);
                }
                saveStateChunk root;
                root.tag = kTagRoot;
                const bool written = onFile(next, [&] {
                    uint8_t head[saveStateChunk::kSize];
                    root.store(head);
                    if (!writeAt(dst, head, sizeof head))
                        return false;
                    for (const AData &bytes : copies)
                        if (!writeAt(file->size(), bytes.constData(), bytes.length()))
                            return false;
                    if (!saveState(&cached, nullptr))
                        return false;
                    const int64_t length = file->size() - dst;
                    if (length <= 0 || length > INT32_MAX - 64)
                        return false;
                    root.totalLength = uint32_t(length);
                    root.store(head);
                    return writeAt(dst, head, sizeof head);
                });
                if (!written)
                    return false;
                e.head = root;
            } else {
                if (!copyTo(next, e.position, e.end(), dst))
                    return false;
            }
            e.position = dst;
            dst += e.head.totalLength;
            kept.append(e);
        }
        return true;
    });
    cachedIndex = -1;
    current = -1;
    currentChildren.clear();
    if (r <= 0)
        return false;
    states = kept;
    logStates();
    return true;
}

void saveStation::logStates()
{
    for (int i = 0; i < states.length(); ++i)
        STATION_LOG << "state " << i << " pos " << states.at(i).position << " size "
                    << states.at(i).head.totalLength << " end " << states.at(i).end();
}

void saveStation::deleteInPlace(std::vector<bool> &gone)
{
    if (states.isEmpty()) {
        // Nothing readable is left of a damaged file: down to its head.
        const int64_t size = file->size();
        if (size > firstChunk)
            cutFile(firstChunk);
        return;
    }
    const int n = states.length();

    // A failed read or write while states move: nothing more is written or
    // cut, and the station closes (its list no longer matches the disk).
    auto stop = [this](const char *what, int64_t at) {
        STATION_LOG << "saveStation::: " << what << " at " << at << ", the file is left as it is";
        error = file->error() ? file->error() : EIO;
        file->close();
        states.clear();
        currentChildren.clear();
        cachedIndex = -1;
        current = -1;
    };

    // The kept states go back to back from the end of the head.
    int64_t dst = firstChunk;
    for (int i = 0; i < n; ++i) {
        if (gone[size_t(i)] && i + 1 < n && isDelta(states.at(i + 1))) {
            // 1. The tree of the dependent delta; its checksum must match, so
            // that a read error never turns into a wrong full state.
            if (!loadChain(i + 1) || stateCrc(cached) != storedCrc(i + 1)) {
                STATION_LOG << "saveStation::: Can't remove state " << i;
                gone[size_t(i)] = false;
            } else {
                // 2-4. Append it in full: a "ROOT", its chunks other than "DEV "
                // byte for byte, then the tree.
                const saveChunkEntry next = states.at(i + 1);
                const ATArray<saveChunkEntry> children = readChildren(next);
                const int64_t end = file->size();
                // The walk must cover the whole state, or a chunk would be lost.
                const int64_t walked = children.isEmpty()
                                           ? next.position + saveStateChunk::kSize + next.head.nameLength
                                           : children.at(children.length() - 1).end();
                bool appended = end >= 0 && walked == next.end();
                saveStateChunk root;
                root.tag = kTagRoot;
                uint8_t head[saveStateChunk::kSize];
                root.store(head);
                appended = appended && writeAt(end, head, sizeof head);
                for (const saveChunkEntry &c : children) {
                    if (!appended || c.head.tag == kTagDev)
                        continue;
                    AData bytes;
                    bytes.resize(int32_t(c.head.totalLength));
                    appended = readAt(c.position, bytes.data(), bytes.length()) &&
                               writeAt(file->size(), bytes.constData(), bytes.length());
                }
                appended = appended && saveState(&cached, nullptr);
                const int64_t newLength = appended ? file->size() - end : 0;
                if (appended && (newLength <= 0 || newLength > INT32_MAX - 64))
                    appended = false;
                AData fresh;
                if (appended) {
                    root.totalLength = uint32_t(newLength);
                    root.store(head);
                    appended = writeAt(end, head, sizeof head);
                }
                if (appended) {
                    fresh.resize(int32_t(newLength));
                    appended = readAt(end, fresh.data(), newLength);
                }
                if (!appended) {
                    STATION_LOG << "saveStation::: Can't resave at remove state " << i;
                    error = file->error() ? file->error() : EIO;
                    gone[size_t(i)] = false;
                    if (end >= 0 && !cutFile(end))
                        return stop("can't cut the unfinished copy", end);
                } else {
                    // 5-6. Room for it where state i began.
                    const int64_t oldEnd = next.end();
                    const int64_t room = oldEnd - dst;
                    if (room < newLength) {
                        // The states after i + 1 move newLength further on.
                        int64_t back = end;
                        AData piece;
                        while (back > oldEnd) {
                            const int64_t size = std::min(kMovePiece, back - oldEnd);
                            back -= size;
                            piece.resize(int32_t(size));
                            if (!readAt(back, piece.data(), size))
                                return stop("can't read while moving states", back);
                            if (!writeAt(back + newLength, piece.constData(), size))
                                return stop("can't write while moving states", back + newLength);
                        }
                        for (int k = i + 2; k < n; ++k)
                            states[k].position += newLength;
                    }
                    // 7. The new state in the place of state i.
                    if (!writeAt(dst, fresh.constData(), newLength))
                        return stop("can't write the rewritten state", dst);
                    if (room >= newLength && !cutFile(end))
                        return stop("can't cut the copy", end);
                    saveChunkEntry e;
                    e.head = root;
                    e.position = dst;
                    states[i + 1] = e;
                    current = -1;
                    continue;
                }
            }
        } else if (gone[size_t(i)]) {
            continue;
        }

        // State i stays: down to dst.
        saveChunkEntry &e = states[i];
        if (e.position != dst) {
            if (e.head.totalLength > uint32_t(INT32_MAX - 64))
                return stop("state too large to move", e.position);
            STATION_LOG << "move from " << e.position << " to " << dst << " size "
                        << e.head.totalLength;
            AData bytes;
            bytes.resize(int32_t(e.head.totalLength));
            if (!readAt(e.position, bytes.data(), bytes.length()))
                return stop("can't read while moving states", e.position);
            if (!writeAt(dst, bytes.constData(), bytes.length()))
                return stop("can't write while moving states", dst);
            e.position = dst;
        }
        dst += e.head.totalLength;
    }

    if (!cutFile(dst))
        return stop("can't cut the file", dst);
    cachedIndex = -1;
    current = -1;
    currentChildren.clear();
    ATArray<saveChunkEntry> kept;
    for (int i = 0; i < n; ++i)
        if (!gone[size_t(i)])
            kept.append(states.at(i));
    states = kept;
    logStates();
}
