/*
 * Tests Device in three areas: the tree of named devices, the byte blocks each device registers
 * for state restore, and how reset, command, event and memory-range requests move through the
 * tree. Regs registers three blocks filled with known bytes, so each restoreState outcome can be
 * read from the first byte of each block and from the blockRestored calls it recorded. The restore
 * table runs the failure cases in order: no blocks on the device, empty state, version mismatch,
 * size mismatch, and a refusing hook. Tree tests create children with new and a parent pointer.
 * They rely on the parent's destructor deleting every child still listed.
 */
#include "device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string str(const AString &s)
{
    // Copies exactly length bytes rather than reading to a terminator, so the std::string matches
    // the AString's contents.
    return std::string(s.constData(), size_t(s.length()));
}

// A device with three blocks of 4, 2 and 3 bytes; blockRestored can refuse
// one name and records the names it was told about.
class Regs : public Device
{
public:
    Regs(const AString &name, Device *parent, uint16_t ver = 0) : Device(name, parent), ver_(ver)
    {
        std::memset(a, 0xA0, sizeof a);
        std::memset(b, 0xB0, sizeof b);
        std::memset(c, 0xC0, sizeof c);
        addBlock("A", a, sizeof a, "8@h", 0, 4);
        addBlock("B", b, sizeof b, "16@h");
        addBlock("C", c, sizeof c, "8@u");
    }
    uint16_t version() const override { return ver_; }
    bool blockRestored(const AString &name) override
    {
        restored.push_back(str(name));
        return str(name) != refuse;
    }
    void reset() override
    {
        // Counts, then defers to Device::reset so the reset still reaches children; the tree test
        // depends on this.
        ++resets;
        Device::reset();
    }
    void command(int code) override
    {
        // Records, then defers to Device::command so children still receive the code.
        commands.push_back(code);
        Device::command(code);
    }

    uint8_t a[4];
    uint8_t b[2];
    uint8_t c[3];
    std::vector<std::string> restored;
    std::string refuse;
    int resets = 0;
    std::vector<int> commands;

private:
    uint16_t ver_;
};

class Plain : public Device
{
public:
    using Device::Device;
};

// Builds a saved state mapping block names to bytes, inserted in the order given.
ATHash<AString, AData> saved(std::initializer_list<std::pair<const char *, std::vector<uint8_t>>> blocks)
{
    ATHash<AString, AData> h;
    for (const auto &b : blocks)
        h.insert(AString(b.first), AData(b.second.data(), int32_t(b.second.size())));
    return h;
}

TEST(DeviceRestore, Table)
{
    const std::vector<uint8_t> a4{1, 2, 3, 4}, b2{5, 6}, c3{7, 8, 9}, b3{5, 6, 7};
    struct Case {
        const char *what;
        bool withBlocks;
        ATHash<AString, AData> state;
        uint16_t version;
        const char *refuse;
        bool ok;
        // Expected bytes afterwards (first byte of each block) and hook calls.
        uint8_t a0, b0, c0;
        std::vector<std::string> hooks;
    };
    // The missing-block case lists C, Z, A, yet the hooks run A then C: restore walks the device's
    // blocks in registration order, looks each one up in the state, and skips names the device
    // lacks. In the size case, A is copied first; B's 3 saved bytes differ from its 2, which stops
    // the restore before B and C are touched.
    const Case cases[] = {
        {"no blocks accepts anything", false, saved({{"A", a4}}), 7, "", true, 0, 0, 0, {}},
        {"no blocks accepts an empty state", false, saved({}), 0, "", true, 0, 0, 0, {}},
        {"empty saved hash fails", true, saved({}), 0, "", false, 0xA0, 0xB0, 0xC0, {}},
        {"version mismatch fails before any copy", true, saved({{"A", a4}, {"B", b2}}), 1, "", false,
         0xA0, 0xB0, 0xC0, {}},
        {"all blocks", true, saved({{"A", a4}, {"B", b2}, {"C", c3}}), 0, "", true, 1, 5, 7, {"A", "B", "C"}},
        {"size mismatch stops: earlier restored, later untouched", true,
         saved({{"A", a4}, {"B", b3}, {"C", c3}}), 0, "", false, 1, 0xB0, 0xC0, {"A"}},
        {"a larger saved block is refused", true, saved({{"C", std::vector<uint8_t>(64, 0xEE)}}), 0, "", false,
         0xA0, 0xB0, 0xC0, {}},
        {"missing block keeps its bytes, extra names ignored", true,
         saved({{"C", c3}, {"Z", a4}, {"A", a4}}), 0, "", true, 1, 0xB0, 7, {"A", "C"}},
        {"blockRestored false stops after the copy", true, saved({{"A", a4}, {"B", b2}, {"C", c3}}), 0, "B",
         false, 1, 5, 0xC0, {"A", "B"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // A device with no blocks returns true for any state and any version, so its bytes are not
        // checked.
        if (!k.withBlocks) {
            Plain p("P", nullptr);
            EXPECT_EQ(p.restoreState(k.state, k.version), k.ok);
            continue;
        }
        // A fresh Regs for each case, so every block starts from its fill byte and the hook list
        // starts empty.
        Regs r("R", nullptr);
        r.refuse = k.refuse;
        EXPECT_EQ(r.restoreState(k.state, k.version), k.ok);
        EXPECT_EQ(r.a[0], k.a0);
        EXPECT_EQ(r.b[0], k.b0);
        EXPECT_EQ(r.c[0], k.c0);
        EXPECT_EQ(r.restored, k.hooks);
    }
}

TEST(DeviceRestore, ComparesVersionAsUnsigned16AndLeavesChildrenAlone)
{
    // Both the device version and the saved version are 0xFFFF, and they must compare equal.
    Regs root("root", nullptr, 0xFFFF);
    auto *kid = new Regs("kid", &root);
    const std::vector<uint8_t> a4{9, 9, 9, 9};
    EXPECT_TRUE(root.restoreState(saved({{"A", a4}}), 0xFFFF));
    EXPECT_EQ(root.a[3], 9);
    // Restoring the root copies only the root's own blocks; kid keeps its fill byte.
    EXPECT_EQ(kid->a[3], 0xA0);
}

TEST(DeviceTree, PathsAndLookup)
{
    Plain root("Machine", nullptr);
    auto *bus = new Plain("XBUS", &root);
    auto *drive = new Plain("CD-Drive", bus);
    auto *first = new Plain("Twin", &root);
    auto *second = new Plain("Twin", &root);
    auto *inner = new Plain("Inner", second);

    // fullName joins the names below the root with '/' and leaves the root's own name out, so the
    // root's path is empty.
    EXPECT_EQ(str(root.fullName()), "");
    EXPECT_EQ(str(bus->fullName()), "XBUS");
    EXPECT_EQ(str(drive->fullName()), "XBUS/CD-Drive");

    struct Case { const char *path; Device *expected; };
    // Lookup is case-sensitive, matches whole names only, accepts a trailing slash but not a
    // leading one, and takes the first child when names repeat.
    const Case cases[] = {
        {"", &root},
        {"XBUS", bus},
        {"XBUS/", bus},
        {"XBUS/CD-Drive", drive},
        {"XBUS/CD-Drive/", drive},
        {"XBUS/Missing", nullptr},
        {"Missing", nullptr},
        {"xbus", nullptr},
        {"XBU", nullptr},
        {"Twin", first},
        {"Twin/Inner", nullptr},   // the first "Twin" decides, and it has no children
        {"Machine", nullptr},      // the root's name is not part of a path
        {"/XBUS", nullptr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(root.findDevice(k.path), k.expected);
    }
    EXPECT_EQ(root.findDevice(bus->fullName()), bus);
    EXPECT_EQ(root.findDevice(drive->fullName()), drive);
    EXPECT_EQ(second->findDevice("Inner"), inner);

    // root has three children: XBUS and the two Twins. child() returns null for any index outside
    // 0..count-1.
    EXPECT_EQ(root.childCount(), 3);
    EXPECT_EQ(root.child(0), bus);
    EXPECT_EQ(root.child(2), second);
    EXPECT_EQ(root.child(3), nullptr);
    EXPECT_EQ(root.child(-1), nullptr);
}

TEST(DeviceTree, ResetCommandsAndEventsTravelTheTree)
{
    struct Root : Regs {
        using Regs::Regs;
        int64_t raiseEvent(Device *source, int code, int64_t value) override
        {
            lastSource = source;
            return code * 1000 + value;
        }
        Device *lastSource = nullptr;
    };
    Root root("root", nullptr);
    auto *mid = new Plain("mid", &root);
    auto *leaf = new Regs("leaf", mid);
    auto *leaf2 = new Regs("leaf2", mid);

    // mid is a Plain that overrides nothing, yet the reset and command called on the root still
    // reach both grandchildren, each exactly once.
    root.reset();
    root.command(3);
    EXPECT_EQ(root.resets, 1);
    EXPECT_EQ(leaf->resets, 1);
    EXPECT_EQ(leaf2->resets, 1);
    EXPECT_EQ(leaf->commands, std::vector<int>{3});

    // The event climbs from leaf through mid to the root, whose override returns code * 1000 +
    // value = 2 * 1000 + 7 = 2007 and records the original source.
    EXPECT_EQ(leaf->raiseEvent(leaf, 2, 7), 2007);
    EXPECT_EQ(root.lastSource, leaf);

    Plain orphan("orphan", nullptr);
    auto *child = new Plain("c", &orphan);
    // With no ancestor overriding raiseEvent, the request reaches a bare Device root, which
    // returns 0.
    EXPECT_EQ(child->raiseEvent(child, 1, 5), 0);
    MemoryWatch w;
    child->addRange(w, MemoryWatchHandler());   // nothing handles it: nothing happens
    EXPECT_EQ(w.handle, nullptr);
}

TEST(DeviceTree, RangeRequestsReachTheRoot)
{
    struct Root : Device {
        using Device::Device;
        // Only the root overrides the range calls, so each call made on leaf must climb two levels
        // to be counted.
        void addRange(MemoryWatch &w, const MemoryWatchHandler &) override { w.handle = this; ++calls; }
        void removeRange(MemoryWatch &) override { ++calls; }
        void touchRange(MemoryWatch &) override { ++calls; }
        void trimRanges() override { ++calls; }
        void findRanges(ATArray<MemoryWatch> &out, uint32_t address, int kind) override
        {
            MemoryWatch w;
            w.address = address;
            w.kind = kind;
            out.append(w);
        }
        void queryRanges(ATArray<MemoryWatch> &out, const ATSet<int> &) override { out.append(MemoryWatch()); }
        int calls = 0;
    };
    Root root("root", nullptr);
    auto *leaf = new Plain("leaf", new Plain("mid", &root));
    MemoryWatch w;
    leaf->addRange(w, MemoryWatchHandler());
    leaf->touchRange(w);
    leaf->removeRange(w);
    leaf->trimRanges();
    EXPECT_EQ(w.handle, &root);
    // add, touch, remove and trim each reach the root once; the two lookups below are not counted.
    EXPECT_EQ(root.calls, 4);
    ATArray<MemoryWatch> out;
    leaf->findRanges(out, 0x1234, -1);
    leaf->queryRanges(out, ATSet<int>());
    // findRanges and queryRanges each append one entry to the same output array, so it ends with
    // two.
    ASSERT_EQ(out.length(), 2);
    EXPECT_EQ(out.at(0).address, 0x1234u);
    EXPECT_EQ(out.at(0).kind, -1);
}

TEST(DeviceTree, DestructorDeletesListedChildrenOnly)
{
    // static so the local struct's constructor and destructor can use it without a capture.
    static int alive = 0;
    struct Counted : Device {
        Counted(const char *n, Device *p) : Device(n, p) { ++alive; }
        ~Counted() override { --alive; }
    };
    // A device that holds a child as a member unlists it first.
    struct Holder : Device {
        // member is constructed with this as its parent, so it is listed as a child although it
        // lives inside Holder; the heap child is listed too.
        Holder() : Device("holder", nullptr), member("member", this) { new Counted("heap", this); }
        ~Holder() override
        {
            // Keep the heap child, drop the member from the list.
            ATArray<Device *> keep;
            for (int i = 0; i < children.length(); ++i)
                if (children.at(i) != &member)
                    keep.append(children.at(i));
            // Device's destructor deletes every listed child, so member must leave the list first;
            // it is then destroyed as an ordinary field.
            children = keep;
        }
        Counted member;
    };
    {
        Holder h;
        new Counted("grandchild", h.findDevice("heap"));
        // member, heap and grandchild; the grandchild is freed when the Device destructor deletes
        // heap.
        EXPECT_EQ(alive, 3);
    }
    EXPECT_EQ(alive, 0);
}

TEST(DeviceBlocks, RegistrationAndProperties)
{
    Regs r("R", nullptr);
    const ATHash<AString, deviceBlock> &map = r.blocks();
    // blocks() keeps registration order, so A is at index 0 and C at index 2.
    ASSERT_EQ(map.count(), 3);
    EXPECT_EQ(str(map.keyAt(0)), "A");
    EXPECT_EQ(str(map.keyAt(2)), "C");
    const deviceBlock &a = map.valueAt(0);
    EXPECT_EQ(a.size, 4);
    EXPECT_EQ(a.data, r.a);
    // The type string is stored as the "type" property; "count" is present only for a block
    // registered with a count, as B shows.
    EXPECT_EQ(str(a.properties.valueAt(a.properties.indexOf("type")).toString()), "8@h");
    EXPECT_EQ(str(a.properties.valueAt(a.properties.indexOf("count")).toString()), "4");
    const deviceBlock &b = map.valueAt(1);
    EXPECT_LT(b.properties.indexOf("count"), 0);
}

TEST(DeviceBlocks, ByteAccessor)
{
    class Swizzled : public Device
    {
    public:
        Swizzled() : Device("S", nullptr)
        {
            for (int i = 0; i < 8; ++i)
                words[i] = uint8_t(0x10 + i);
            // With 3 here, each byte position is XORed with 3, reversing the bytes inside every
            // 4-byte word: index 0 reads words[3] = 0x13.
            addBlock("W", words, sizeof words, "32@h", 3);
            addBlock("Odd", odd, sizeof odd, "8@h", 3);
        }
        uint8_t words[8];
        uint8_t odd[2] = {0x55, 0x66};
    };
    Swizzled s;
    deviceBlockAccessor w = s.block("W");
    ASSERT_TRUE(w.isBound());
    // Op 0 returns the block size, 8 bytes.
    EXPECT_EQ(w.callWithData(0, 0, 0), 8);
    // Index 0 reads the fourth byte; each 32-bit word reads reversed.
    const int64_t expected[8] = {0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w.callWithData(1, uint64_t(i), 0), expected[i]) << i;
    // Op 2 writes: index 1 maps to words[2], only the low byte 0xAB of 0x1AB is stored, and the op
    // returns 0.
    EXPECT_EQ(w.callWithData(2, 1, 0x1AB), 0);
    EXPECT_EQ(s.words[2], 0xAB);
    // An op number beyond 2 returns 0.
    EXPECT_EQ(w.callWithData(7, 1, 0), 0);

    // A swizzled position outside the block reads 0 and writes nothing.
    deviceBlockAccessor odd = s.block("Odd");
    // Odd has 2 bytes, so index 0 maps to position 3, outside the block; index 1000 is outside
    // too.
    EXPECT_EQ(odd.callWithData(1, 0, 0), 0);
    EXPECT_EQ(odd.callWithData(2, 0, 0x77), 0);
    EXPECT_EQ(odd.callWithData(1, 1000, 0), 0);
    EXPECT_EQ(s.odd[0], 0x55);
    EXPECT_EQ(s.odd[1], 0x66);

    // An unknown name gives an unbound accessor and adds no block.
    deviceBlockAccessor none = s.block("Nope");
    EXPECT_FALSE(none.isBound());
    for (uint32_t op = 0; op < 3; ++op)
        EXPECT_EQ(none.callWithData(op, 0, 1), 0);
    EXPECT_EQ(s.blocks().count(), 2);
    // Called directly with a null user pointer, the accessor function returns 0.
    EXPECT_EQ(s.blockByteAccess(nullptr, 0, 0, 0), 0);
}

TEST(DeviceBlocks, AccessorWritesReachTheDeviceWhileAMapCopyIsHeld)
{
    Regs r("R", nullptr);
    const ATHash<AString, deviceBlock> held = r.blocks();   // shares the map
    // The accessor writes through the block's data pointer into r.b, so the bytes change in the
    // device even though a copy of the map is held.
    deviceBlockAccessor b = r.block("B");
    b.callWithData(2, 1, 0x42);
    EXPECT_EQ(r.b[1], 0x42);
    EXPECT_EQ(b.callWithData(1, 1, 0), 0x42);
}

}  // namespace
