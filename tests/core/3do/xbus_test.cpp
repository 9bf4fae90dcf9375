// XBUS: slots and ports, the identification responder, the byte FIFO, and
// CLIO's XBUS DMA with a device of the test's own.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "dev_clio.h"
#include "dev_fifo.h"
#include "dev_xbus.h"
#include "fake_frontend.h"
#include "xbus_cd_drive.h"
#include "xbus_id.h"

using namespace chiprig;

namespace {

// Serves queued bytes through its data port; poll bit 5 while any are left.
struct PatternDevice : xbusDevice
{
    PatternDevice() : xbusDevice("Pattern", nullptr) {}
    std::deque<uint8_t> data;
    std::vector<std::string> log;
    uint8_t readPoll() override { return data.empty() ? 0x10 : 0x30; }
    uint8_t readData() override
    {
        if (data.empty())
            return 0;
        const uint8_t b = data.front();
        data.pop_front();
        return b;
    }
    void writePoll(uint32_t v) override { log.push_back("poll " + std::to_string(v)); }
    void writeCommand(uint8_t v) override { log.push_back("cmd " + std::to_string(v)); }
    void writeData(uint32_t v) override { log.push_back("data " + std::to_string(v)); }
    uint8_t readStatus() override { return 0x77; }
    uint32_t readOther() override { return 0x1234; }
    void push(int n, uint8_t first = 1)
    {
        for (int i = 0; i < n; ++i)
            data.push_back(uint8_t(first + i));
    }
};

struct IrqLog
{
    std::vector<std::pair<uint32_t, uint32_t>> calls;
    void irq(uint32_t a, uint32_t b) { calls.push_back({a, b}); }
};

}  // namespace

// The two IrqLog and RecordingRoot sinks show which path each event takes: interrupts reach
// deviceInterrupt, other event codes reach the root.
TEST(Xbus, SlotsSelectionAndPorts)
{
    FakeFrontend fe;
    RecordingRoot root;
    auto *xbus = new devXBUS("XBUS", &root, 0);
    IrqLog irq;
    xbus->deviceInterrupt.bind<&IrqLog::irq>(&irq);
    // After reset the bus has two children, the drive in slot 0 and the identification responder
    // in slot 15. The selection is 0.
    xbus->reset();
    ASSERT_EQ(xbus->childCount(), 2);
    EXPECT_EQ(text(xbus->child(0)->name), "CD-Drive");
    EXPECT_EQ(text(xbus->child(1)->name), "Identify");
    EXPECT_EQ(blockType(*xbus, "SelectedDevice"), "8@h");
    EXPECT_EQ(xbus->devices[0], xbus->drive);
    EXPECT_EQ(xbus->devices[15], xbus->identify);
    EXPECT_EQ(xbus->drive->speedCycles, 83333u);
    EXPECT_EQ(xbus->Sel, 0);
    EXPECT_EQ(xbus->selected(), xbus->drive);

    PatternDevice dev;
    // Slot 3 is borrowed for the test device; all other slots above 0 and below 15 stay empty.
    xbus->devices[3] = &dev;
    struct Case { uint32_t sel; const char *what; uint8_t poll; uint8_t status; uint32_t other; };
    // The responder's poll after a 0x83 reply is queued: 0x1F.
    for (int i = 0; i < 7; ++i)
        xbus->identify->writeCommand(i == 0 ? 0x83 : 0);
    // The cases run in order and share the responder's reply, which advances one byte per
    // readStatus. The narrowed 0x8F read gets 0x83 and the next one gets 0x01. Bit 7 of the
    // selection narrows poll to its low nibble (0x1F to 0x0F, 0x30 to 0x00). Only the low four
    // bits pick the slot, so 0x10 is slot 0.
    const Case cases[] = {
        {0x8F, "slot 15, poll narrowed", 0x0F, 0x83, 0},
        {0x0F, "slot 15", 0x1F, 0x01, 0},
        {0x10, "slot 0 (high bits ignored): the drive after reset", 0x0F, 0, 0},
        {0x05, "empty slot", 0x30, 0, 0},
        {0x85, "empty slot, narrowed", 0x00, 0, 0},
        {0x03, "test device", 0x10, 0x77, 0x1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xbus->select(c.sel);
        EXPECT_EQ(xbus->readPoll(), c.poll);
        EXPECT_EQ(xbus->readStatus(), c.status);
        EXPECT_EQ(xbus->readOther(), c.other);
        // Every case reads 0 as data, even the test device, whose queue is still empty here.
        EXPECT_EQ(xbus->readData(), 0);
    }
    // Writes to an empty slot do nothing; to a device they arrive.
    for (uint32_t sel : {5u, 3u}) {
        // Slot 5 is written first, so only the three writes to slot 3 may appear in the log.
        xbus->select(sel);
        xbus->writePoll(1);
        xbus->writeCommand(0x102);
        xbus->writeData(3);
    }
    // writeCommand takes a byte, so the 0x102 written through the bus arrives as 2.
    EXPECT_EQ(dev.log, (std::vector<std::string>{"poll 1", "cmd 2", "data 3"}));

    // The reply above raised the interrupt (reset enables all four bits);
    // event 2 from any device does the same; other codes go up.
    EXPECT_EQ(irq.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x4, 0}}));
    // Event code 2 is handled on the bus itself: it returns 1 and calls deviceInterrupt with (0x4,
    // 0) again.
    EXPECT_EQ(xbus->raiseEvent(&dev, 2, 0), 1);
    EXPECT_EQ(irq.calls, (std::vector<std::pair<uint32_t, uint32_t>>{{0x4, 0}, {0x4, 0}}));
    // Any other code goes to the root, and the root's answer comes back as raiseEvent's result.
    root.answer = 9;
    EXPECT_EQ(xbus->raiseEvent(&dev, 7, 0), 9);
    ASSERT_EQ(root.events.size(), 1u);
    EXPECT_EQ(root.events[0].code, 7);
    // Reset clears a selection left at any slot, not only one made through select().
    xbus->Sel = 9;
    xbus->reset();
    EXPECT_EQ(xbus->Sel, 0);
}

TEST(Xbus, FifoCapacityResetAndRestore)
{
    // Asking for 15 entries gives a capacity of 16, with one slot held back: 15 pushes fit and the
    // 16th is refused.
    devFIFO<unsigned char> f("F", nullptr, 15);
    EXPECT_EQ(f.capacity, 16u);
    EXPECT_EQ(blockSize(f, "Buffer"), 16);
    EXPECT_EQ(blockType(f, "Buffer"), "");
    EXPECT_EQ(blockType(f, "Up"), "32");
    EXPECT_EQ(blockType(f, "Down"), "32");
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(f.push(uint8_t(0xA0 + i)));
    EXPECT_FALSE(f.push(0xFF));
    EXPECT_EQ(f.count(), 15u);
    // Taking 10 and pushing 5 moves the write index past the end of the buffer, so the saved state
    // below has wrapped indices and 10 entries.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(f.take(), 0xA0 + i);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(f.push(uint8_t(i)));   // wraps round
    EXPECT_EQ(f.count(), 10u);
    const ATHash<AString, AData> good = snapshot(f);
    f.reset();
    // After reset the FIFO is empty. take() on an empty FIFO returns 0 rather than a stale byte.
    EXPECT_EQ(f.count(), 0u);
    EXPECT_EQ(f.take(), 0);
    const ATHash<AString, AData> zeroed = snapshot(f);
    // Reset also clears the buffer's bytes, not only the indices, as the saved Buffer block shows.
    const AData buf = zeroed.valueAt(zeroed.indexOf("Buffer"));
    for (int i = 0; i < buf.length(); ++i)
        EXPECT_EQ(uint8_t(buf.constData()[i]), 0) << i;
    // Restoring the wrapped state gives back 10 entries, and the oldest is 0xAA, because
    // 0xA0..0xA9 were taken before the snapshot.
    ASSERT_TRUE(f.restoreState(good, f.version()));
    EXPECT_EQ(f.count(), 10u);
    EXPECT_EQ(f.take(), 0xAA);

    struct Bad { const char *block; uint32_t value; };
    // Each bad state puts Up or Down at or beyond the capacity. restoreState must refuse it and
    // leave both indices inside the buffer, which the push and take after it then use.
    for (Bad b : {Bad{"Up", 16}, Bad{"Down", 16}, Bad{"Up", 0xFFFFFFFF}}) {
        SCOPED_TRACE(b.block);
        ATHash<AString, AData> bad = good;
        bad[b.block] = AData(&b.value, 4);
        EXPECT_FALSE(f.restoreState(bad, f.version()));
        EXPECT_LT(f.up, f.capacity);
        EXPECT_LT(f.down, f.capacity);
        f.push(1);
        f.take();
    }
}

TEST(Xbus, IdentificationResponder)
{
    FakeFrontend fe;
    RecordingRoot root;
    auto *xbus = new devXBUS("XBUS", &root, 0);
    IrqLog irq;
    xbus->deviceInterrupt.bind<&IrqLog::irq>(&irq);
    xbus->reset();
    xbusId &id = *xbus->identify;
    // Before any writePoll, the responder's poll reads 0x0F.
    EXPECT_EQ(blockType(id, "PollReg"), "8@h");
    EXPECT_EQ(id.readPoll(), 0x0F);

    // Six bytes queue without effect; the seventh runs the command.
    id.writePoll(0x00);
    for (int i = 0; i < 6; ++i)
        id.writeCommand(i == 0 ? 0x83 : 0x42);
    EXPECT_EQ(id.readStatus(), 0);
    EXPECT_EQ(id.commandFifo.count(), 6u);
    id.writeCommand(0x42);
    EXPECT_EQ(id.commandFifo.count(), 0u);
    // Bit 4 of poll stays set while reply bytes remain unread.
    EXPECT_EQ(id.readPoll() & 0x10, 0x10);
    std::vector<int> reply;
    // The reply is 12 bytes, 0x83 and then eleven 1s. Bit 4 is still set after 11 reads. The 13th
    // read is past the reply and returns 0, and then bit 4 is clear.
    for (int i = 0; i < 13; ++i) {
        reply.push_back(id.readStatus());
        if (i == 10) {
            EXPECT_EQ(id.readPoll() & 0x10, 0x10);
        }
    }
    EXPECT_EQ(reply, (std::vector<int>{0x83, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(id.readPoll() & 0x10, 0);
    // The enable written earlier was 0, so the reply raised nothing.
    EXPECT_TRUE(irq.calls.empty());

    // Another command is consumed without a reply.
    for (int i = 0; i < 7; ++i)
        id.writeCommand(0x11);
    // The poll now shows the 0x00 written above, not the 0x0F seen after reset.
    EXPECT_EQ(id.readStatus(), 0);
    EXPECT_EQ(id.readPoll(), 0x00);

    // Enable 0x01 before the command: the seventh byte interrupts.
    id.writePoll(0x01);
    EXPECT_TRUE(irq.calls.empty());
    for (int i = 0; i < 7; ++i)
        id.writeCommand(i == 0 ? 0x83 : 0);
    EXPECT_EQ(irq.calls.size(), 1u);
    // Enable written afterwards, reply unread: at once. Writes keep bit 4.
    id.writePoll(0xF2);
    EXPECT_EQ(id.readPoll(), 0x12);
    EXPECT_EQ(irq.calls.size(), 1u);
    // With the 12-byte reply still unread, enabling bit 0 interrupts at once with (0x4, 0).
    id.writePoll(0x01);
    EXPECT_EQ(irq.calls.size(), 2u);
    EXPECT_EQ(irq.calls.back(), std::make_pair(0x4u, 0u));
    // 0x22 pairs the enable bit 1 with bit 5, which the responder never sets.
    for (int i = 0; i < 12; ++i)
        id.readStatus();
    id.writePoll(0x02);
    EXPECT_EQ(irq.calls.size(), 2u);
}

// ---- CLIO: port window and XBUS DMA ---------------------------------------------------------

namespace {

// The fixture runs CLIO over GuestRam. It serves the DMA register reads and writes from the madam
// array and records every memoryWritten report, with the pattern device in XBUS slot 3.
class XbusDma : public ::testing::Test
{
protected:
    XbusDma()
    {
        clio = new devCLIO("CLIO", &root, ram.data(), 0, false, 1);
        clio->dmaRegWrite.bind<&XbusDma::regWrite>(this);
        clio->dmaRegRead.bind<&XbusDma::regRead>(this);
        clio->memoryWritten.bind<&XbusDma::wrote>(this);
        // Slot 3 gets the pattern device only after reset.
        clio->reset();
        clio->xbus.devices[3] = &dev;
        clio->writeReg(0x500, 3);   // port window open after reset: a selection
    }
    // dev is a member of the fixture, so the slot is emptied before CLIO could reach a destroyed
    // device.
    ~XbusDma() override { clio->xbus.devices[3] = nullptr; }
    // The register offset becomes a word index masked to 0..511, so 0x540 is madam[336] and 0x544
    // is madam[337].
    void regWrite(uint32_t o, uint32_t v) { madam[(o >> 2) & 511] = v; }
    uint32_t regRead(uint32_t o) { return madam[(o >> 2) & 511]; }
    void wrote(uint32_t a, uint32_t n) { written.push_back({a, n}); }
    // Puts the destination address and byte length where CLIO reads them. It sets bit 9 of 0x404
    // only when allowed, writes bit 11 to 0x400 and then sets bit 20 of 0x304. Nothing moves until
    // the next tick.
    void start(uint32_t address, int32_t length, bool allow = true)
    {
        madam[0x540 >> 2] = address;
        madam[0x544 >> 2] = uint32_t(length);
        clio->writeReg(0x404, allow ? 0x200 : 0);
        clio->writeReg(0x400, 0x800);
        clio->writeReg(0x304, 1u << 20);
    }
    // Completion shows as bit 29 of register 0x40.
    bool finished() const { return (clio->reg(0x40) & 0x20000000) != 0; }

    FakeFrontend fe;
    GuestRam ram;
    RecordingRoot root;
    devCLIO *clio;
    PatternDevice dev;
    uint32_t madam[512] = {};
    std::vector<std::pair<uint32_t, uint32_t>> written;
};

}  // namespace

TEST_F(XbusDma, PortWindowFollowsExpansionBit7)
{
    // The fixture's write to 0x500 selected slot 3 at once. Reads of 0x540, 0x580 and 0x504 then
    // reach that device's poll, status and other port.
    EXPECT_EQ(clio->xbus.Sel, 3);
    EXPECT_EQ(clio->readReg(0x540), 0x10u);
    EXPECT_EQ(clio->readReg(0x580), 0x77u);
    EXPECT_EQ(clio->readReg(0x504), 0x1234u);
    clio->writeReg(0x544, 5);
    clio->writeReg(0x588, 6);
    clio->writeReg(0x5C0, 7);
    EXPECT_EQ(dev.log, (std::vector<std::string>{"poll 5", "cmd 6", "data 7"}));
    // Port writes go only to the device; the register copy of 0x544 stays 0.
    EXPECT_EQ(clio->reg(0x544), 0u);   // not stored

    // With the window closed, 0x540 is plain storage, and the device log keeps its three entries.
    clio->writeReg(0x400, 0x800);      // bit 11 set: bit 7 clear
    EXPECT_EQ(clio->reg(0x400), 0x800u);
    clio->writeReg(0x540, 0x99);
    EXPECT_EQ(clio->readReg(0x540), 0x99u);
    EXPECT_EQ(dev.log.size(), 3u);
    // The new selection is stored in 0x500 and 0x508 and flagged by bit 6 of 0x400 (0x840). The
    // bus still selects slot 3.
    clio->writeReg(0x508, 0x6);        // a selection that waits
    EXPECT_EQ(clio->reg(0x500), 6u);
    EXPECT_EQ(clio->reg(0x508), 6u);
    EXPECT_EQ(clio->reg(0x400), 0x840u);
    EXPECT_EQ(clio->xbus.Sel, 3);
}

TEST_F(XbusDma, Transfers)
{
    // Length 0: one group, big-endian in the host word, finished with bit 29.
    dev.push(8, 0x11);
    start(0x2000, 0);
    clio->tick(0);
    EXPECT_EQ(ram.at(0x2000), 0x11121314u);
    EXPECT_EQ(ram.at(0x2004), 0u);
    EXPECT_EQ(madam[0x540 >> 2], 0x2004u);
    EXPECT_EQ(int32_t(madam[0x544 >> 2]), -4);
    EXPECT_TRUE(finished());
    // On finishing, bit 20 of 0x304 is cleared and 0x400 returns to 0x80, with bit 7 back and bit
    // 11 gone.
    EXPECT_EQ(clio->reg(0x304) & (1u << 20), 0u);
    EXPECT_EQ(clio->reg(0x400), 0x80u);
    // A single memoryWritten report covers the whole group.
    EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2000, 4}}));
}

TEST_F(XbusDma, RefusedWithoutBit9)
{
    dev.push(8);
    // Without bit 9 of 0x404, no byte leaves the device and the address stays put. The length
    // still ends at -4 and the finished bit is set.
    start(0x2000, 64, false);
    clio->tick(0);
    EXPECT_EQ(ram.at(0x2000), 0u);
    EXPECT_EQ(dev.data.size(), 8u);
    EXPECT_EQ(madam[0x540 >> 2], 0x2000u);
    EXPECT_EQ(int32_t(madam[0x544 >> 2]), -4);
    EXPECT_TRUE(finished());
    EXPECT_TRUE(written.empty());
}

TEST_F(XbusDma, NoDataWaitsThenRunsDryThenFinishesWithTheLatchedSelection)
{
    // The length counts down by 4 per group and the DMA ends when it goes below 0, so 16 bytes
    // need five groups: 16, 12, 8, 4, 0.
    start(0x3000, 16);
    clio->tick(0);                      // nothing waiting: no change
    EXPECT_EQ(clio->reg(0x400), 0x800u);
    EXPECT_EQ(madam[0x544 >> 2], 16u);
    dev.push(8, 0xA0);
    clio->tick(0);                      // runs dry after two groups
    EXPECT_EQ(ram.at(0x3000), 0xA0A1A2A3u);
    EXPECT_EQ(ram.at(0x3004), 0xA4A5A6A7u);
    EXPECT_EQ(madam[0x540 >> 2], 0x3008u);
    // Two groups took the length from 16 to 8. Three more are needed to reach -4.
    EXPECT_EQ(madam[0x544 >> 2], 8u);
    EXPECT_FALSE(finished());
    EXPECT_EQ(clio->reg(0x400), 0xC00u);   // bit 7 lost, bit 10 running
    // A selection written while the DMA runs is held back, and it is applied only when the DMA
    // finishes.
    clio->writeReg(0x500, 15);          // selection during the DMA
    EXPECT_EQ(clio->xbus.Sel, 3);
    dev.push(9, 0xB0);                  // a partial last group pads with 0
    clio->tick(0);
    EXPECT_EQ(ram.at(0x3008), 0xB0B1B2B3u);
    EXPECT_EQ(ram.at(0x300C), 0xB4B5B6B7u);
    // The ninth byte, 0xB8, is the top byte of the last word, and the missing bytes are 0.
    EXPECT_EQ(ram.at(0x3010), 0xB8000000u);
    EXPECT_EQ(int32_t(madam[0x544 >> 2]), -4);
    EXPECT_TRUE(finished());
    EXPECT_EQ(clio->xbus.Sel, 15);
    EXPECT_EQ(clio->reg(0x400), 0x80u);
    // One report per tick, giving the start address and byte count of what that tick wrote.
    EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint32_t>>{{0x3000, 8}, {0x3008, 12}}));
}

TEST_F(XbusDma, BytesPastRamDropped)
{
    dev.push(8, 1);
    // A length of 4 means two groups. The second one falls past the end of GuestRam and is not
    // stored. The address still advances to 0x300004, and the report counts all 8 bytes.
    start(0x2FFFFC, 4);
    clio->tick(0);
    EXPECT_EQ(ram.at(0x2FFFFC), 0x01020304u);
    EXPECT_EQ(madam[0x540 >> 2], 0x300004u);
    EXPECT_TRUE(finished());
    EXPECT_EQ(written, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2FFFFC, 8}}));
}
