// Device state trees: collecting them from a machine, their checksum, writing
// them as "DEV " / "REC " chunks (whole or as XOR deltas), reading them back
// and pouring them into the devices.
#include "savestation.h"

#include <climits>
#include <cstring>

#include "acodec.h"
#include "adigest.h"
#include "savestation_log.h"

namespace {

// Fills node depth-first: the device's name and version, then one child state per child in the
// device's own order, then a copy of every named block. A block whose data pointer is null is
// stored as empty data, whatever its size field says.
void collectInto(Device *d, saveDevState &node)
{
    node.name = d->name;
    node.version = d->version();
    for (int i = 0; i < d->childCount(); ++i) {
        saveDevState child;
        collectInto(d->child(i), child);
        node.children.append(child);
    }
    const ATHash<AString, deviceBlock> &map = d->blocks();
    for (int32_t i = 0; i < map.count(); ++i) {
        const deviceBlock &b = map.valueAt(i);
        node.blocks.insert(map.keyAt(i), AData(b.data, b.data ? b.size : 0));
    }
}

// Linear scan that returns the index of the first child with this name, or -1. When two children
// share a name, the later one is never found by this lookup.
int32_t firstChildNamed(const ATArray<saveDevState> &children, const AString &name)
{
    for (int32_t i = 0; i < children.length(); ++i)
        if (children.at(i).name == name)
            return i;
    return -1;
}

} // namespace

// When root is null or the path names no device, the result is a default node with no name,
// children or blocks.
saveDevState saveStation::collectState(Device *root, const AString &path)
{
    saveDevState node;
    Device *d = root ? root->findDevice(path) : nullptr;
    if (d)
        collectInto(d, node);
    return node;
}

// XOR of the children's checksums and each block's crc32. The order of children or blocks does not
// change it, and names and versions never enter it. Two blocks with identical bytes cancel each
// other out.
uint32_t saveStation::stateCrc(const saveDevState &node)
{
    uint32_t crc = 0;
    for (const saveDevState &child : node.children)
        crc ^= stateCrc(child);
    for (int32_t i = 0; i < node.blocks.count(); ++i) {
        const AData &b = node.blocks.valueAt(i);
        crc ^= crc32(b.constData(), b.length());
    }
    return crc;
}

// Writes one "DEV " chunk with empty data, then its children's chunks, then one "REC " chunk per
// block. Afterwards it patches the header's total length so that it covers everything written
// after it. With prev, every child and block must pair up with prev's, and the blocks are written
// as deltas against it.
bool saveStation::saveState(const saveDevState *node, const saveDevState *prev)
{
    if (!node || !isOpen())
        return false;
    // The file size before the header is written. The final total length is measured from this
    // offset, so a negative size (an unreadable file) aborts.
    const int64_t start = file->size();
    // The delta bit sits in the low flags and the version in the top 16 bits, e.g. version 3 gives
    // 0x00030000. loadDevAt reads back only those 16 bits.
    const uint32_t flags = (prev ? kRecordDelta : 0) | uint32_t(node->version) << 16;
    if (start < 0 || !writeChunk(kTagDev, flags, node->name, AData()))
        return false;

    // Children, in order.
    if (!prev) {
        for (const saveDevState &child : node->children) {
            if (!saveState(&child, nullptr)) {
                STATION_LOG << "saveState fail >>> in " << node->name;
                return false;
            }
        }
    } else {
        // parted becomes 0 when the child counts differ; otherwise it is the first index whose
        // names differ. For example, [a,b] against [a,c] gives 1. Children are paired by position,
        // not by name.
        const int32_t n = node->children.length();
        int32_t parted = -1;
        if (n != prev->children.length())
            parted = 0;
        for (int32_t i = 0; parted < 0 && i < n; ++i)
            if (node->children.at(i).name != prev->children.at(i).name)
                parted = i;
        if (parted >= 0) {
            STATION_LOG << "saveState fail >>> incompatible child lists";
            STATION_LOG << node->name << " "
                        << (parted < n ? node->children.at(parted).name : AString());
            return false;
        }
        for (int32_t i = 0; i < n; ++i)
            if (!saveState(&node->children.at(i), &prev->children.at(i)))
                return false;
    }

    // Blocks, in order.
    if (prev && prev->blocks.count() != node->blocks.count()) {
        STATION_LOG << "saveState fail >>> incompatible cnt_old = " << prev->blocks.count()
                    << " cnt new = " << node->blocks.count();
        return false;
    }
    for (int32_t i = 0; i < node->blocks.count(); ++i) {
        const AString &name = node->blocks.keyAt(i);
        const AData &b = node->blocks.valueAt(i);
        // In full mode an empty block is written with no data. Any other block is compressed,
        // written, and then decompressed to check it; a mismatch fails the save even though its
        // chunk is already in the file.
        if (!prev) {
            if (b.isEmpty()) {
                if (!writeChunk(kTagRec, 0, name, AData()))
                    return false;
                continue;
            }
            const AData c = compressFast(b.constData(), b.length());
            if (!writeChunk(kTagRec, 0, name, c))
                return false;
            const AData back = decompress(c.constData(), c.length(), b.length());
            if (back != b) {
                STATION_LOG << "saveState fail >>> compression! precompree size = " << b.length()
                            << " decompress size = " << back.length();
                STATION_LOG << node->name << " " << name;
                return false;
            }
            continue;
        }
        const int32_t at = prev->blocks.indexOf(name);
        if (at < 0) {
            STATION_LOG << "saveState fail >>> old data not contain";
            STATION_LOG << node->name << " " << name;
            return false;
        }
        const AData &old = prev->blocks.valueAt(at);
        // An empty block can only follow an empty block, and it is recorded as a delta chunk with
        // no data.
        if (b.isEmpty()) {
            if (!old.isEmpty()) {
                STATION_LOG << "saveState fail >>> old data not empty";
                STATION_LOG << node->name << " " << name;
                return false;
            }
            if (!writeChunk(kTagRec, kRecordDelta, name, AData()))
                return false;
            continue;
        }
        // A delta covers equal lengths only, so a block that grew or shrank fails the whole save.
        if (old.length() != b.length()) {
            STATION_LOG << "saveState fail >>> old size = " << old.length()
                        << " new size = " << b.length();
            STATION_LOG << node->name << " " << name;
            return false;
        }
        // The same delta is checked in both directions: applied to the old bytes it must give the
        // new ones, and applied to the new bytes it must give the old ones. That is what an XOR
        // delta does.
        const AData d = makeDelta(b.constData(), b.length(), old.constData());
        if (!writeChunk(kTagRec, kRecordDelta, name, d))
            return false;
        AData forward(old), backward(b);
        const bool ok = applyDelta(d.constData(), d.length(), forward.data(), forward.length()) &&
                        applyDelta(d.constData(), d.length(), backward.data(), backward.length()) &&
                        forward == b && backward == old;
        if (!ok) {
            STATION_LOG << "saveState fail >>> compression!";
            STATION_LOG << node->name << " " << name;
            return false;
        }
    }

    // Close the "DEV ": its total now reaches the end of the file.
    uint8_t bytes[saveStateChunk::kSize];
    // The length field is 32 bits, so a subtree over UINT32_MAX bytes fails. The header is read
    // back, its length replaced and rewritten, and the position is returned to the end so the next
    // chunk appends.
    const int64_t end = file->size();
    if (end < start || end - start > UINT32_MAX || !readAt(start, bytes, sizeof bytes))
        return false;
    saveStateChunk head = saveStateChunk::load(bytes);
    head.totalLength = uint32_t(end - start);
    head.store(bytes);
    return writeAt(start, bytes, sizeof bytes) && file->seek(end);
}

// Depth starts at 1, and one byte budget is shared by the whole tree that this chunk loads.
bool saveStation::loadDev(const saveChunkEntry &dev, saveDevState &node)
{
    int64_t budget = kMaxStateBytes;
    return loadDevAt(dev, node, 1, budget);
}

bool saveStation::loadDevAt(const saveChunkEntry &dev, saveDevState &node, int depth,
                            int64_t &budget)
{
    if (depth > kMaxDeviceDepth || dev.head.tag != kTagDev)
        return false;
    bool ok = false;
    const AString name = readChunkName(dev, &ok);
    if (!ok)
        return false;
    // A full chunk must land in an empty node. A delta chunk must match the node's existing name
    // and version.
    const bool delta = dev.head.flags & kRecordDelta;
    const uint16_t version = uint16_t(dev.head.flags >> 16);
    if (!delta) {
        if (!node.isEmpty())
            return false;
        node.name = name;
        node.version = version;
    } else if (name != node.name || version != node.version) {
        return false;
    }

    // All child "DEV " chunks are handled before any "REC " chunk, whatever their order in the
    // file. Chunks with other tags are skipped.
    const ATArray<saveChunkEntry> children = readChildren(dev);
    for (const saveChunkEntry &c : children) {
        if (c.head.tag != kTagDev)
            continue;
        // A delta child patches the first existing child of that name. A full child is appended.
        // Delta and full chunks cannot be mixed under one parent.
        if (c.head.flags & kRecordDelta) {
            if (!delta)
                return false;
            const AString childName = readChunkName(c, &ok);
            const int32_t at = ok ? firstChildNamed(node.children, childName) : -1;
            if (at < 0 || !loadDevAt(c, node.children[at], depth + 1, budget))
                return false;
        } else {
            if (delta)
                return false;
            saveDevState child;
            if (!loadDevAt(c, child, depth + 1, budget))
                return false;
            node.children.append(child);
        }
    }
    for (const saveChunkEntry &c : children) {
        if (c.head.tag != kTagRec)
            continue;
        const AString blockName = readChunkName(c, &ok);
        if (!ok)
            return false;
        const AData d = readChunkData(c, &ok);
        if (!ok)
            return false;
        // A delta block must patch a block that already exists. Empty delta data is allowed only
        // for an empty block; otherwise the bytes are changed in place, and the budget is not
        // reduced.
        if (c.head.flags & kRecordDelta) {
            if (!delta || node.blocks.indexOf(blockName) < 0)
                return false;
            AData &block = node.blocks[blockName];
            if (d.isEmpty()) {
                if (!block.isEmpty())
                    return false;
                continue;
            }
            if (!applyDelta(d.constData(), d.length(), block.data(), block.length()))
                return false;
        } else {
            if (delta)
                return false;
            if (d.isEmpty()) {
                node.blocks.insert(blockName, AData());
                continue;
            }
            // Our writer stores method 0x04 (LZ alone): measured first, then
            // made at its exact size.  Other methods are decoded within what
            // is left of the budget.
            int64_t expected = 0;
            // For method 0x04 the output length is measured first, within the remaining budget. A
            // result of zero or less rejects the block.
            if (d.at(0) == 0x04) {
                expected = lzOutputLength(d.constData() + 1, d.length() - 1, budget);
                if (expected <= 0)
                    return false;
            }
            const AData bytes =
                decompress(d.constData(), d.length(), int(expected ? expected : budget));
            // Empty output, output over the remaining budget, or a length other than the measured
            // one rejects the block. For example, with 1000 bytes left, a 400-byte block leaves
            // 600 for the rest of the tree.
            if (bytes.isEmpty() || bytes.length() > budget ||
                (expected && bytes.length() != expected))
                return false;
            budget -= bytes.length();
            node.blocks.insert(blockName, bytes);
        }
    }
    return true;
}

// Only the first "DEV " child of the indexed state is loaded. When there is none, the result is
// true and node is left untouched.
bool saveStation::loadFirstDev(int index, saveDevState &node, const char *line)
{
    if (!isOpen() || index < 0 || index >= states.length())
        return false;
    const ATArray<saveChunkEntry> children = readChildren(states.at(index));
    for (const saveChunkEntry &c : children) {
        if (c.head.tag != kTagDev)
            continue;
        STATION_LOG << line;
        return loadDev(c, node);
    }
    return true;
}

bool saveStation::upload_state(int index, saveDevState &node)
{
    if (!isOpen() || index < 0 || index >= states.length())
        return false;
    // Clearing node lets a full "DEV " chunk be accepted, since a full chunk requires an empty
    // node.
    node = saveDevState();
    return loadFirstDev(index, node, "+++++++++++++++++load++++++++++++++++");
}

// node keeps its contents, so the delta chunks patch what an earlier load left there.
bool saveStation::patch_state(int index, saveDevState &node)
{
    return loadFirstDev(index, node, "+++++++++++++++++patch+++++++++++++++");
}

// Walks the live devices, not the state. Each device child takes the first state child with its
// name; devices without one are skipped with a warning, and state children with no device are
// ignored. Children are restored before the parent's own blocks, and the first failure stops the
// walk.
bool saveStation::updateState(Device *platform, const AString &path, const saveDevState &state)
{
    if (!platform)
        return false;
    Device *d = platform->findDevice(path);
    if (!d) {
        STATION_LOG << "Fatal::> SaveStation - not find node: " << path;
        return false;
    }
    for (int i = 0; i < d->childCount(); ++i) {
        Device *c = d->child(i);
        const int32_t at = firstChildNamed(state.children, c->name);
        if (at < 0) {
            STATION_LOG << "Warning::> SaveStation - not find node: " << c->name;
            continue;
        }
        const AString &childName = state.children.at(at).name;
        // For example, path "board" and child "uart0" give "board/uart0", while an empty path
        // gives just "uart0".
        const AString p = path.isEmpty() ? childName : path + "/" + childName;
        if (!updateState(platform, p, state.children.at(at)))
            return false;
    }
    return d->restoreState(state.blocks, state.version);
}
