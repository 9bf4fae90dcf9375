// Watched guest-memory ranges of the 3DO machine: registration geometry, the
// notifications of every writer, giving a range up, the LRU trim, look-ups
// and refused ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <ostream>
#include <tuple>
#include <vector>

#include "fake_frontend.h"
#include "platform_3do.h"

namespace {

// One notification as an owner saw it: the watch's address, write or removal, and the byte offset
// and count inside the watch.
struct Call
{
    uint32_t address;
    bool written;
    uint32_t offset;
    uint32_t count;
    bool operator==(const Call &o) const
    {
        return std::tie(address, written, offset, count) == std::tie(o.address, o.written, o.offset, o.count);
    }
};

// Lets gtest print mismatched calls: the address in hex, the offset and count in decimal.
std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << std::hex << "{0x" << c.address << ", " << c.written << ", " << std::dec << c.offset << ", "
              << c.count << "}";
}

// An owner of ranges: records every call, gives its ranges up on a write when asked.
struct Owner
{
    std::vector<Call> calls;
    bool giveUp = false;
    // Returning true asks the machine to drop the range; only write reports can do so, and removal
    // notices arrive with written false and 0, 0.
    bool told(const MemoryWatch *w, bool written, uint32_t offset, uint32_t count)
    {
        calls.push_back({w->address, written, offset, count});
        return written && giveUp;
    }
    // The handler keeps this Owner's address, so an Owner must not move while the machine can call
    // it.
    MemoryWatchHandler handler()
    {
        MemoryWatchHandler h;
        h.bind<&Owner::told>(this);
        return h;
    }
};

// The key is stored as the owner and becomes the registry entry's value (7 by default, checked in
// RegistrationGeometry).
MemoryWatch watch(uint32_t address, uint32_t size, int32_t kind, int32_t key = 7)
{
    MemoryWatch w;
    w.address = address;
    w.size = size;
    w.kind = kind;
    w.owner = key;
    return w;
}

class Watch : public ::testing::Test
{
protected:
    void SetUp() override { m.reset(new platform3DO()); }
    void TearDown() override { m.reset(); }
    // addRange fills in the handle, which is why the updated copy is returned.
    MemoryWatch add(uint32_t address, uint32_t size, int32_t kind, Owner &o)
    {
        MemoryWatch w = watch(address, size, kind);
        m->addRange(w, o.handler());
        return w;
    }

    // Owners outlive the machine, which tells them when their ranges leave.
    Owner &owner()
    {
        owners.emplace_back();
        return owners.back();
    }

    // A std::list, because emplace_back never moves existing owners whose addresses the handlers
    // hold; it is declared before m, so it is destroyed after the machine.
    std::list<Owner> owners;
    FakeFrontend fe;
    std::unique_ptr<platform3DO> m;
};

// A device of XBUS slot 1 that serves a few bytes through its data port.
class ByteSource : public xbusDevice
{
public:
    explicit ByteSource(std::vector<uint8_t> b) : xbusDevice("Source", nullptr), bytes(std::move(b)) {}
    // Reports 0x20 only while bytes remain, and readData returns 0 once they run out.
    uint8_t readPoll() override { return next < bytes.size() ? 0x20 : 0; }
    uint8_t readData() override { return next < bytes.size() ? bytes[next++] : 0; }
    std::vector<uint8_t> bytes;
    size_t next = 0;
};

}  // namespace

TEST_F(Watch, RegistrationGeometry)
{
    struct Row
    {
        uint32_t address, size;
        uint32_t wordStart, wordSize;
        bool page;
        uint32_t pageStart, pageSize;
    };
    // The word entry spans every word the bytes touch: 0x200002 plus 8 bytes ends at 0x200009, so
    // words 0x80000 to 0x80002 (3). 0x2007FE plus 4 crosses into page 1, giving 2 pages.
    const Row rows[] = {
        {0x00200002, 8, 0x80000, 3, true, 0, 1},
        {0x001FFFF0, 0x40, 0x7FFFC, 0x10, false, 0, 0},   // starts below video memory: no page entry
        {0x002007FE, 4, 0x801FF, 2, true, 0, 2},          // straddles two pages
        {0x00001001, 2, 0x400, 1, false, 0, 0},
        {0x002FFFFC, 4, 0xBFFFF, 1, true, 0x1FF, 1},       // the last word of RAM
    };
    // Each row gets a fresh owner, and reset clears the range, so each row sees exactly one entry.
    for (const Row &r : rows) {
        Owner &o = owner();
        MemoryWatch w = add(r.address, r.size, 0x10001, o);
        ASSERT_NE(w.handle, nullptr) << std::hex << r.address;
        ASSERT_EQ(m->wordRanges->countAt(r.wordStart), 1) << std::hex << r.address;
        const addressRange3DO e = m->wordRanges->entryAt(r.wordStart, 0);
        EXPECT_EQ(e.start, r.wordStart);
        EXPECT_EQ(e.size, r.wordSize);
        EXPECT_EQ(e.value, 7u);                       // the caller's key
        EXPECT_EQ(e.kind, 0x10001);
        ATArray<addressRange3DO> pages;
        m->pageRanges->rangesOfKinds(pages, ATSet<int>());
        ASSERT_EQ(pages.length(), r.page ? 1 : 0) << std::hex << r.address;
        if (r.page) {
            EXPECT_EQ(pages.at(0).start, r.pageStart);
            EXPECT_EQ(pages.at(0).size, r.pageSize);
        }
        EXPECT_EQ(m->cachedRangeCount(), 1);
        // Reset drops the range; without it the next row would count 2 cached ranges.
        m->reset();
    }
}

TEST_F(Watch, WritesAreReportedInBytesClippedToTheRange)
{
    // The watch at 0x00200002 of 8 bytes covers words 0x80000-0x80002.
    struct Row
    {
        const char *what;
        std::function<void(platform3DO &)> write;
        std::vector<Call> want;
    };
    // The watch covers bytes 0x200002 to 0x200009, and reports are byte offsets clipped to it: the
    // word at 0x200000 gives offset 0, count 2. A byte store at 0x20000B reports its whole word
    // clipped to 0x200008 and 0x200009, so offset 6, count 2.
    const Row rows[] = {
        {"word 0x80001", [](platform3DO &p) { p.write32(0x00200004, 1); }, {{0x00200002, true, 2, 4}}},
        {"word 0x80000", [](platform3DO &p) { p.write32(0x00200000, 1); }, {{0x00200002, true, 0, 2}}},
        {"word 0x80002", [](platform3DO &p) { p.write8(0x0020000B, 1); }, {{0x00200002, true, 6, 2}}},
        {"word past it", [](platform3DO &p) { p.write32(0x0020000C, 1); }, {}},
        {"SPORT page 0", [](platform3DO &p) { p.sport.write(0x4000, 0xFFFFFFFF); }, {{0x00200002, true, 0, 8}}},
        {"DMA over page 0", [](platform3DO &p) { p.onDmaWrite(0x00200000, 0x800); }, {{0x00200002, true, 0, 8}}},
        {"block store", [](platform3DO &p) { p.hostWritePointer(0x00200000, 8); },
         {{0x00200002, true, 0, 2}, {0x00200002, true, 2, 4}}},
    };
    for (const Row &r : rows) {
        Owner &o = owner();
        add(0x00200002, 8, 1, o);
        r.write(*m);
        EXPECT_EQ(o.calls, r.want) << r.what;
        m->reset();
    }
}

TEST_F(Watch, PageWritesInsideALongRange)
{
    Owner &o = owner();
    // Bytes 0x200802 to 0x201801 touch pages 1 to 3; kind 0x10002 marks a surface.
    add(0x00200802, 0x1000, 0x10002, o);              // pages 1-3
    m->sport.write(0x4000 | (2 << 2), 0xFFFFFFFF);    // flash page 2
    m->sport.write(0x4000 | (3 << 2), 0xFFFFFFFF);
    m->onSportPageWrite(1);
    // SPORT pages skip surfaces (kind 0x10002); a DMA of whole pages does not.
    EXPECT_TRUE(o.calls.empty());
    // Page 2 starts 2046 bytes into the watch and is covered in full (2048); page 3 holds its last
    // 2 bytes; page 1 holds the first 2046. Reports follow call order, not address.
    m->onDmaWrite(0x00201000, 0x800);
    m->onDmaWrite(0x00201800, 0x800);
    m->onDmaWrite(0x00200800, 0x800);
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x00200802, true, 2046, 2048},
                                          {0x00200802, true, 4094, 2},
                                          {0x00200802, true, 0, 2046}}));
}

TEST_F(Watch, RealWritersReachTheWatch)
{
    Owner &o = owner();
    add(0x3000, 8, 1, o);
    add(0x00201800, 0x10, 0x10001, o);

    // ARM stores through the bus.
    m->write8(0x3005, 0x12);
    m->write32(0x3000, 1);
    // The byte store at 0x3005 reports its whole word: offset 4, count 4.
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x3000, true, 4, 4}, {0x3000, true, 0, 4}}));
    o.calls.clear();

    // The controller-port transfer of MADAM: 8 bytes at 0x3000.
    m->madam.setReg(0x008, 0x8000);
    m->madam.setReg(0x570, 0x3000);
    m->madam.setReg(0x574, 8);
    m->madam.pbusTransfer();
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x3000, true, 0, 4}, {0x3000, true, 4, 4}}));
    o.calls.clear();

    // A SPORT copy onto page 3.
    m->sport.write(0x0000 | (3 << 2), 0xFFFFFFFF);
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x00201800, true, 0, 16}}));
    o.calls.clear();

    // CLIO's XBUS DMA from a device in slot 1: 8 bytes at 0x3000.
    ByteSource src({1, 2, 3, 4, 5, 6, 7, 8});
    m->clio.xbus.devices[1] = &src;
    m->clio.xbus.select(1);
    m->clio.setReg(0x304, 1u << 20);
    m->clio.setReg(0x400, 0x800);
    m->clio.setReg(0x404, 0x200);
    m->madam.setReg(0x540, 0x3000);
    m->madam.setReg(0x544, 0x100);
    m->clio.xbusDma();
    // The slot is emptied before src, a local of this test, is gone; the machine outlives the test
    // body until TearDown.
    m->clio.xbus.devices[1] = nullptr;
    // The device bytes land big-endian, so the first word reads 0x01020304.
    EXPECT_EQ(m->read32(0x3000), 0x01020304u);
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x3000, true, 0, 4}, {0x3000, true, 4, 4}}));
}

TEST_F(Watch, GivingUpARangeTellsTheOwnerAndFreesItsSlot)
{
    Owner &keeper = owner();
    Owner &quitter = owner();
    quitter.giveUp = true;
    MemoryWatch a = add(0x00200002, 8, 0x10001, quitter);
    add(0x00300000 - 0x100, 0x10, 0x10003, keeper);
    // The LRU slot is read before the range is given up, to check that it is reused later.
    const int slotOfA = m->records.at(uint64_t(uintptr_t(a.handle)))->lruSlot;
    m->write32(0x00200004, 5);
    // The write report comes first; because the owner returned true, a removal notice (false, 0,
    // 0) follows at once.
    EXPECT_EQ(quitter.calls, (std::vector<Call>{{0x00200002, true, 2, 4}, {0x00200002, false, 0, 0}}));
    EXPECT_EQ(m->wordRanges->countAt(0x80000), 0);
    EXPECT_EQ(m->pageRanges->countAt(0), 0);
    // Only the keeper's range (kind 0x10003) remains, both cached and live.
    EXPECT_EQ(m->cachedRangeCount(), 1);
    EXPECT_EQ(m->liveRangeCount(), 1);
    // The stale handle names nothing any more.
    m->removeRange(a);
    // Removing or touching a handle that was already given up makes no call.
    m->touchRange(a);
    EXPECT_EQ(quitter.calls.size(), 2u);
    // The freed LRU slot is taken again.
    MemoryWatch c = add(0x5000, 4, 0x10001, keeper);
    // The new range takes the freed slot, so the LRU node list stays at 2 entries.
    EXPECT_EQ(m->records.at(uint64_t(uintptr_t(c.handle)))->lruSlot, slotOfA);
    EXPECT_EQ(m->lru.nodes.length(), 2);
}

TEST_F(Watch, RemovalResetAndDestructionTellEveryOwnerOnce)
{
    Owner &o = owner();
    MemoryWatch a = add(0x00200000, 0x20, 0x10002, o);
    add(0x1000, 4, 1, o);
    m->removeRange(a);
    // The second removal finds nothing and sends no second notice.
    m->removeRange(a);                        // a double removal is harmless
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x00200000, false, 0, 0}}));
    EXPECT_EQ(m->pageRanges->countAt(0), 0);
    MemoryWatch none;
    m->removeRange(none);                     // null handle
    m->touchRange(none);
    o.calls.clear();
    // Reset gives up every remaining range and tells each owner once.
    m->reset();
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x1000, false, 0, 0}}));
    add(0x2000, 4, 0x10001, o);
    o.calls.clear();
    // Destroying the machine tells the owner of the range added after the reset.
    m.reset();
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x2000, false, 0, 0}}));
}

TEST_F(Watch, RefusedRangesKeepNoRecord)
{
    // Refused: running past the end of RAM, size 0, outside RAM, starting at 0x300000, and a size
    // that wraps.
    const std::pair<uint32_t, uint32_t> refused[] = {
        {0x002FFFF0, 0x20}, {0x1000, 0}, {0xFFFFFFF0, 0x40}, {0x00300000, 4}, {0, 0xFFFFFFFF}};
    for (const auto &r : refused) {
        Owner &o = owner();
        MemoryWatch w = watch(r.first, r.second, 0x10001);
        // A non-null handle proves that addRange clears it on refusal.
        w.handle = reinterpret_cast<void *>(uintptr_t(0x1234));   // overwritten with null
        m->addRange(w, o.handler());
        EXPECT_EQ(w.handle, nullptr) << std::hex << r.first;
        m->removeRange(w);
        EXPECT_TRUE(o.calls.empty());
    }
    EXPECT_EQ(m->liveRangeCount(), 0);
    EXPECT_EQ(m->cachedRangeCount(), 0);
}

TEST_F(Watch, TrimDropsTheOldestCachedRangesBeyondTheLimit)
{
    Owner &o = owner();
    Owner &surfaces = owner();
    // Kind 0x10002 is not counted among cached ranges and is never trimmed.
    add(0x00200000, 0x10, 0x10002, surfaces);          // not cached: never trimmed
    std::vector<MemoryWatch> w;
    for (uint32_t i = 0; i < 1025; ++i)
        w.push_back(add(0x10000 + 16 * i, 8, i % 2 ? 0x10003 : 0x10001, o));
    EXPECT_EQ(m->cachedRangeCount(), 1025);

    m->cel->maxCelsPerRun = 2000;
    m->trimRanges();
    // With maxCelsPerRun at 2000 all 1025 stay; with 100 the trim cuts back to 1024.
    EXPECT_EQ(m->cachedRangeCount(), 1025);
    EXPECT_TRUE(o.calls.empty());

    m->cel->maxCelsPerRun = 100;
    // After the touch, w[1] at 0x10010 is the oldest, so it is dropped instead of w[0].
    m->touchRange(w[0]);                               // the oldest becomes the newest
    m->trimRanges();
    EXPECT_EQ(m->cachedRangeCount(), 1024);
    EXPECT_EQ(o.calls, (std::vector<Call>{{0x10010, false, 0, 0}}));
    // A second trim at the limit removes nothing.
    m->trimRanges();
    EXPECT_EQ(m->cachedRangeCount(), 1024);
    EXPECT_TRUE(surfaces.calls.empty());
}

TEST_F(Watch, FindAndQuery)
{
    Owner &o = owner();
    add(0x00200000, 0x100, 0x10002, o);
    add(0x00200010, 0x10, 0x10001, o);
    // Same kind as the first range but ends at 0x20012F, so it does not cover 0x200010.
    add(0x002000F0, 0x40, 0x10002, o);                 // same group, does not cover 0x200010
    add(0x00280000, 0x10, 0x10002, o);

    struct Row
    {
        uint32_t address;
        int kind;
        std::vector<uint32_t> want;
    };
    // Kind -1 matches any kind; a given kind keeps only covering ranges of that kind.
    const Row rows[] = {
        {0x00200010, 0x10002, {0x00200000}},
        {0x00200013, -1, {0x00200000, 0x00200010}},
        {0x002000F4, 0x10002, {0x00200000, 0x002000F0}},
        {0x00200120, -1, {0x002000F0}},
        {0x00200200, -1, {}},
        {0xFFFFFFFC, -1, {}},
    };
    for (const Row &r : rows) {
        ATArray<MemoryWatch> out;
        m->findRanges(out, r.address, r.kind);
        std::vector<uint32_t> got;
        for (const MemoryWatch &x : out) {
            got.push_back(x.address);
            EXPECT_NE(x.handle, nullptr);
        }
        // Sorted because findRanges gives no order that the test relies on.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, r.want) << std::hex << r.address;
    }

    ATArray<MemoryWatch> all, surfaces;
    // An empty kind set returns every range, surfaces included.
    m->queryRanges(all, ATSet<int>());
    EXPECT_EQ(all.length(), 4);
    ATSet<int> kinds;
    kinds.insert(0x10002);
    m->queryRanges(surfaces, kinds);
    ASSERT_EQ(surfaces.length(), 3);
    for (const MemoryWatch &x : surfaces)
        EXPECT_EQ(x.kind, 0x10002);
}
