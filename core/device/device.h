// Emulated components as a tree of devices with named state blocks.
//
// Every processor, chip, bus, drive and machine is a Device. A device is
// constructed under its parent (which appends it to its children) and
// publishes its state as named blocks of raw bytes that point straight into
// its own members; save states copy the bytes out and back, the debugger
// decodes them by each block's "type" layout text. Reset and commands travel
// down the tree, watched-range requests and events travel up to the root
// machine.
//
// Block-backed state lives in arrays (uint8_t gpr[14], uint32_t regs[16]) so
// that one block covers exactly one member.
#pragma once

#include <cstdint>

#include "adata.h"
#include "adelegate.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "atset.h"
#include "avariant.h"

class Device;

// One named state block of a device.
struct deviceBlock
{
    int32_t size = 0;            // bytes
    uint8_t *data = nullptr;     // into the owning device's members; not owned
    int32_t byteSwizzle = 0;     // XORed with a byte index by the byte accessor
    // "type": the layout text; "count": how often the layout repeats (decimal text).
    ATHash<AString, AVariant> properties;
};

// The byte accessor of a block: callWithData(operation, index, value) with
// operation 0 size, 1 read the byte at index, 2 write the low byte of value.
using deviceBlockAccessor = ADelegateData<int64_t, deviceBlock *, uint32_t, uint64_t, int64_t>;

// One watched guest-memory range (the root machine keeps the registry).
struct MemoryWatch
{
    int32_t reserved = 0;
    uint32_t address = 0;        // guest start address
    uint32_t size = 0;           // bytes
    void *user = nullptr;        // the object the range belongs to
    int32_t kind = 0;
    int32_t owner = 0;           // owner key
    void *handle = nullptr;      // filled by addRange; names the registration
};

// Told (watch, written, byte offset, byte count) when the guest writes inside
// a watched range, and (watch, false, 0, 0) when the range leaves; true from a
// write notification gives the range up.
using MemoryWatchHandler = ADelegate<bool, const MemoryWatch *, bool, uint32_t, uint32_t>;

class Device : public ADelegateAllow
{
public:
    // Appends the new device to parent's children when parent is not null.
    Device(const AString &name, Device *parent);
    // Deletes the devices still listed in children. A device that holds its
    // children as members clears `children` in its own destructor first.
    virtual ~Device();

    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Version of the saved state.
    virtual uint16_t version() const;
    // Resets every child, in order.
    virtual void reset();
    // The named blocks in registration order (the caller keeps no reference).
    virtual const ATHash<AString, deviceBlock> &blocks();
    // Called after a block was restored; false fails the restore.
    virtual bool blockRestored(const AString &name);
    // Copies the saved blocks into the blocks of the same names. True at once
    // for a device without blocks; false for an empty saved hash, another
    // version, or a saved block whose length differs from the live block
    // (nothing is copied into that block); blocks missing from the saved hash
    // keep their bytes, saved names that are not blocks are ignored.
    virtual bool restoreState(const ATHash<AString, AData> &saved, uint16_t version);
    // The byte accessor of a block; unbound (size 0, reads 0) for an unknown name.
    virtual deviceBlockAccessor block(const AString &name);
    // Passes the code to every child, in order (2: write debug dumps,
    // 3: finish pending asynchronous work now).
    virtual void command(int code);

    // Watched ranges: forwarded to the parent; nothing without one.
    virtual void addRange(MemoryWatch &watch, const MemoryWatchHandler &handler);
    virtual void removeRange(MemoryWatch &watch);
    virtual void touchRange(MemoryWatch &watch);
    virtual void trimRanges();
    // kind -1 matches any kind.
    virtual void findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind);
    // An empty set matches every kind.
    virtual void queryRanges(ATArray<MemoryWatch> &out, const ATSet<int> &kinds);
    // Forwarded to the parent and its result returned; 0 without a parent.
    virtual int64_t raiseEvent(Device *source, int code, int64_t value);

    // Path from the root: empty for a root, the names below it joined by "/".
    AString fullName() const;
    // The descendant named by a path of the form fullName makes ("" is this
    // device; a trailing "/" is allowed); the first child of a name wins;
    // null when a name is missing.
    Device *findDevice(const AString &path);
    // The child at index, or null when the index is out of range.
    Device *child(int index) const;
    int childCount() const { return children.length(); }

    // The member behind every byte accessor: operation 0 returns the block's
    // size, 1 the byte at index XOR byteSwizzle, 2 stores the low byte of
    // value there and returns 0; others and a null block give 0. The index
    // is not checked: the caller keeps 0 <= index < size.
    int64_t blockByteAccess(deviceBlock *block, uint32_t operation, uint64_t index, int64_t value);

    AString name;
    Device *parent;
    ATArray<Device *> children;
    ATHash<AString, deviceBlock> blockMap;

protected:
    // Registers (or replaces) a block pointing at size bytes of a member, with
    // its layout text and, when count > 0, its repeat count.
    deviceBlock &addBlock(const AString &name, void *data, int32_t size, const AString &type,
                          int32_t byteSwizzle = 0, int32_t count = 0);
};
