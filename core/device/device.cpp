/*
 * Gives the base behaviour of the device tree. Construction links a child into its parent, and
 * destruction deletes the children still listed. reset and command walk down through the children
 * in order, while watched-range calls and events climb the parent pointers until some device
 * overrides them. Saved state moves through blockMap, whose blocks point into member data:
 * restoreState copies the saved bytes into those members and calls blockRestored for each block,
 * and block hands out byte accessors bound to entries of the map itself.
 */
#include "device.h"

#include <cstring>
#include <vector>

Device::Device(const AString &name, Device *parent)
    : name(name), parent(parent)
{
    if (parent)
        parent->children.append(this);
}

Device::~Device()
{
    // Children made on the heap; devices held as members were unlisted by
    // their owner's destructor.
    const int32_t n = children.length();
    // children is copied and cleared before any delete, so the loop does not rely on children
    // staying unchanged while the child destructors run.
    std::vector<Device *> list(n);
    for (int32_t i = 0; i < n; ++i)
        list[i] = children.at(i);
    children.clear();
    for (Device *c : list)
        delete c;
}

uint16_t Device::version() const
{
    return 0;
}

void Device::reset()
{
    for (int32_t i = 0; i < children.length(); ++i)
        if (Device *c = children.at(i))
            c->reset();
}

const ATHash<AString, deviceBlock> &Device::blocks()
{
    return blockMap;
}

bool Device::blockRestored(const AString &)
{
    return true;
}

bool Device::restoreState(const ATHash<AString, AData> &saved, uint16_t savedVersion)
{
    const ATHash<AString, deviceBlock> &map = blockMap;
    // A device without blocks has nothing to match, so it accepts any saved state, even an empty
    // one or one of another version.
    if (map.isEmpty())
        return true;
    if (saved.isEmpty())
        return false;
    // A version mismatch rejects the whole state before any byte is copied.
    if (savedVersion != version())
        return false;
    // Blocks are restored in registration order; a failure partway returns false after the earlier
    // blocks have already been overwritten.
    for (int32_t i = 0; i < map.count(); ++i) {
        const AString blockName = map.keyAt(i);
        const int32_t j = saved.indexOf(blockName);
        if (j < 0)
            continue;   // not in the state: the block keeps its bytes
        const deviceBlock &b = map.valueAt(i);
        const AData &bytes = saved.valueAt(j);
        // A saved block of another length would run past the live one.
        if (bytes.length() != b.size)
            return false;
        // A block registered with null data still has to match in length but copies nothing.
        if (b.size > 0 && b.data)
            std::memcpy(b.data, bytes.constData(), static_cast<size_t>(b.size));
        if (!blockRestored(blockName))
            return false;
    }
    return true;
}

deviceBlockAccessor Device::block(const AString &blockName)
{
    deviceBlockAccessor accessor;
    // Writes through the accessor must reach this device's own map.
    blockMap.detach();
    if (blockMap.indexOf(blockName) >= 0)
        accessor.bind<&Device::blockByteAccess>(this, &blockMap.valueRef(blockName));
    return accessor;
}

void Device::command(int code)
{
    for (int32_t i = 0; i < children.length(); ++i)
        if (Device *c = children.at(i))
            c->command(code);
}

void Device::addRange(MemoryWatch &watch, const MemoryWatchHandler &handler)
{
    if (parent)
        parent->addRange(watch, handler);
}

void Device::removeRange(MemoryWatch &watch)
{
    if (parent)
        parent->removeRange(watch);
}

void Device::touchRange(MemoryWatch &watch)
{
    if (parent)
        parent->touchRange(watch);
}

void Device::trimRanges()
{
    if (parent)
        parent->trimRanges();
}

void Device::findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind)
{
    if (parent)
        parent->findRanges(out, address, kind);
}

void Device::queryRanges(ATArray<MemoryWatch> &out, const ATSet<int> &kinds)
{
    if (parent)
        parent->queryRanges(out, kinds);
}

int64_t Device::raiseEvent(Device *source, int code, int64_t value)
{
    // At the root the base class handles no event and answers 0.
    return parent ? parent->raiseEvent(source, code, value) : 0;
}

AString Device::fullName() const
{
    // The root's own name never appears in the path: for root, then cpu, then timer, the timer
    // gives "cpu/timer".
    if (!parent)
        return AString();
    if (!parent->parent)
        return name;
    return parent->fullName() + "/" + name;
}

Device *Device::findDevice(const AString &path)
{
    Device *d = this;
    int32_t pos = 0;
    const int32_t n = path.length();
    // Each pass takes the text up to the next slash as one child name, so "a/b" looks up "a" and
    // then "b". An empty part, as in "a//b", looks for a child whose name is the empty string.
    while (pos < n) {
        int32_t slash = path.indexOf('/', pos);
        if (slash < 0)
            slash = n;
        const AString head = path.mid(pos, slash - pos);
        Device *next = nullptr;
        for (int32_t i = 0; i < d->children.length(); ++i) {
            Device *c = d->children.at(i);
            if (c && c->name == head) {
                next = c;
                break;
            }
        }
        if (!next)
            return nullptr;
        d = next;
        pos = slash + 1;
    }
    return d;
}

Device *Device::child(int index) const
{
    if (index < 0 || index >= children.length())
        return nullptr;
    return children.at(index);
}

int64_t Device::blockByteAccess(deviceBlock *b, uint32_t operation, uint64_t index, int64_t value)
{
    if (!b)
        return 0;
    if (operation == 0)
        return b->size;
    if (operation != 1 && operation != 2)
        return 0;
    // The position is checked after the swizzle: a bad index reads 0 and
    // writes nothing rather than reaching past the block.
    const uint64_t pos = index ^ static_cast<uint64_t>(static_cast<int64_t>(b->byteSwizzle));
    if (!b->data || b->size <= 0 || pos >= static_cast<uint64_t>(b->size))
        return 0;
    if (operation == 1)
        return b->data[pos];
    // Only the low byte of value is stored: 0x1234 writes 0x34.
    b->data[pos] = static_cast<uint8_t>(value);
    return 0;
}

deviceBlock &Device::addBlock(const AString &blockName, void *data, int32_t size,
                              const AString &type, int32_t byteSwizzle, int32_t count)
{
    deviceBlock b;
    b.size = size;
    b.data = static_cast<uint8_t *>(data);
    b.byteSwizzle = byteSwizzle;
    blockMap.insert(blockName, b);
    // The entry is looked up again after insert, so the returned reference and the properties set
    // below belong to the stored copy rather than the local b.
    deviceBlock &r = blockMap[blockName];
    r.properties["type"] = AVariant(type);
    // The count is kept as decimal text, so 4 is stored as "4".
    if (count > 0)
        r.properties["count"] = AVariant(AString::number(count));
    return r;
}
