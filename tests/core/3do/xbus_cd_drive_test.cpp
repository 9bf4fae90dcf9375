// The CD-ROM drive of the 3DO: command table, lead-out, read positions,
// sector pacing, data reads, the XBUS DMA and states.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "chip_rig.h"
#include "fake_frontend.h"
#include "platform_3do.h"
#include "xbus_cd_drive.h"

using namespace chiprig;
using Bytes = std::vector<uint8_t>;

namespace {

// One sector period in cycles: 12,500,000 / 150 rounded down, the rate that RateAndBank expects.
constexpr uint32_t Period = 83333;
// Cycles per tick in these checks. 293 ticks make 83,212 cycles, short of Period, and 294 make
// 83,496, past it, so the checks wait 294 ticks for one sector.
constexpr uint32_t Slice = 284;

// A disc whose every sector starts with its own number (big-endian) and is
// then filled with (number + index) bytes; the 2352-byte form wraps each
// 2048 bytes in a sync pattern, a mode-1 header and zero EDC/ECC.
FakeFrontend::Bytes numberedDisc(int sectors, int sectorSize = 2048)
{
    FakeFrontend::Bytes d;
    for (int s = 0; s < sectors; ++s) {
        Bytes user(2048);
        for (int i = 0; i < 2048; ++i)
            user[size_t(i)] = uint8_t(s + i);
        // The first four user bytes are overwritten with the sector number, so byte i holds s + i
        // only from index 4 on.
        user[0] = uint8_t(s >> 24);
        user[1] = uint8_t(s >> 16);
        user[2] = uint8_t(s >> 8);
        user[3] = uint8_t(s);
        if (sectorSize == 2352) {
            const Bytes sync = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            d.insert(d.end(), sync.begin(), sync.end());
            // The header address runs 150 frames ahead of sector 0 and is written as minutes,
            // seconds and frames in BCD at 75 frames a second, so sector 0 is 0:02:00; 12 + 4 +
            // 2048 + 288 = 2352 bytes per raw sector.
            const int lba = s + 150;
            auto bcd = [](int v) { return uint8_t((v / 10) << 4 | (v % 10)); };
            d.push_back(bcd(lba / 4500));
            d.push_back(bcd(lba / 75 % 60));
            d.push_back(bcd(lba % 75));
            d.push_back(1);
            d.insert(d.end(), user.begin(), user.end());
            d.insert(d.end(), 288, 0);
        } else {
            d.insert(d.end(), user.begin(), user.end());
        }
    }
    return d;
}

// Reads back the big-endian number that numberedDisc puts at the head of each sector.
uint32_t sectorNumber(const Bytes &b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | b[2] << 8 | b[3]; }

// The front end is the first member, so it is built first and the medium is already set when the
// drive's reset computes the lead-out from it.
struct Drive
{
    FakeFrontend fe;
    RecordingRoot root;
    std::unique_ptr<xbusMeiCdDrive> d;

    explicit Drive(int sectors = -1, int sectorSize = 2048)
    {
        // A negative count leaves the drive with no medium at all.
        if (sectors >= 0)
            fe.setMedium(0, numberedDisc(sectors, sectorSize), sectorSize);
        d.reset(new xbusMeiCdDrive("CD-Drive", &root, 0));
        root.children.clear();                  // the drive is owned here
        d->reset();
    }
    void command(std::vector<uint8_t> c)
    {
        for (uint8_t b : c)
            d->writeCommand(b);
    }
    // Poll bit 0x10 stays set while status bytes wait, so this loop drains the whole reply.
    Bytes status()
    {
        Bytes out;
        while (d->readPoll() & 0x10)
            out.push_back(d->readStatus());
        return out;
    }
    // Counts only raised events with code 2, the ones that announce status or data.
    int events() const
    {
        int n = 0;
        for (const RaisedEvent &e : root.events)
            n += e.code == 2;
        return n;
    }
    // Command 0x10 takes the start as minutes, seconds and frames and the sector count as two
    // big-endian bytes.
    void read(uint8_t m, uint8_t s, uint8_t f, uint16_t count)
    {
        command({0x10, m, s, f, 0, uint8_t(count >> 8), uint8_t(count)});
    }
    // The bytes in the data FIFO now (reading them).
    Bytes drainOne()
    {
        Bytes out;
        const uint32_t n = d->dataFifo.count();
        for (uint32_t i = 0; i < n; ++i)
            out.push_back(d->readData());
        return out;
    }
    // With the default of Slice cycles per call, ticks(294) covers one Period.
    void ticks(int n, uint32_t cycles = Slice)
    {
        for (int i = 0; i < n; ++i)
            d->tick(cycles);
    }
};

}  // namespace

TEST(CdDrive, ConstructionBlocksAndReset)
{
    FakeFrontend fe;
    fe.setMedium(0, numberedDisc(1000));
    RecordingRoot root;
    xbusMeiCdDrive *d = new xbusMeiCdDrive("CD-Drive", &root, 0);
    // Construction does not ask the host.
    EXPECT_EQ(Bytes(d->leadOut, d->leadOut + 3), (Bytes{0, 4, 0}));
    EXPECT_EQ(d->speedCycles, Period);
    ASSERT_EQ(d->childCount(), 3);
    EXPECT_EQ(text(d->child(0)->name), "StatusFIFO");
    EXPECT_EQ(text(d->child(1)->name), "CommandFIFO");
    EXPECT_EQ(text(d->child(2)->name), "DataFIFO");
    EXPECT_EQ(d->statusFifo.capacity, 64u);
    EXPECT_EQ(d->commandFifo.capacity, 16u);
    EXPECT_EQ(d->dataFifo.capacity, 4096u);
    const char *names[] = {"PollReg", "StatusReg", "CurrSector", "LastError", "BlockCount",
                           "FirstTrack", "LastTrack", "Id", "TOC", "TimeOutCount"};
    // The ten blocks keep the order of the names array, which is checked index by index.
    const ATHash<AString, deviceBlock> &b = d->blocks();
    ASSERT_EQ(b.count(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(text(b.keyAt(i)), names[i]);
    EXPECT_EQ(blockType(*d, "TOC"), "C T 8@h;M S F 8@u");
    EXPECT_EQ(blockCount(*d, "TOC"), "100");
    EXPECT_EQ(blockSize(*d, "TOC"), 500);
    EXPECT_EQ(blockType(*d, "TimeOutCount"), "64@r");
    EXPECT_EQ(blockSize(*d, "TimeOutCount"), 4);
    EXPECT_EQ(blockType(*d, "PollReg"), "8@h");
    EXPECT_EQ(blockType(*d, "CurrSector"), "32");
    EXPECT_EQ(blockType(*d, "FirstTrack"), "8@u");
    const std::string err = blockType(*d, "LastError");
    // rfind at position 0 checks a prefix, and the final 29 characters are the last entry with no
    // trailing bar.
    EXPECT_EQ(err.rfind("32:32@u=0 No error|1 Soft read error after retry|", 0), 0u);
    EXPECT_NE(err.find("|15 End of user encountered on this track ?|"), std::string::npos);
    EXPECT_NE(err.find("|18 Power-on or reset occured|"), std::string::npos);
    EXPECT_EQ(err.substr(err.size() - 29), "|23 Illegal request from host");
    // Construction registers one counter, named "CD-ROM", with its flag set.
    ASSERT_EQ(fe.counters.size(), 1u);
    EXPECT_EQ(fe.counters[0].name, "CD-ROM");
    EXPECT_TRUE(fe.counters[0].flag);

    // Reset recomputes the lead-out from the medium and clears CurrSector but keeps BlockCount;
    // 1300 frames are 17 seconds and 25 frames.
    d->BlockCount = 5;
    d->CurrSector = 9;
    d->reset();
    EXPECT_EQ(Bytes(d->leadOut, d->leadOut + 3), (Bytes{0, 17, 25}));   // 1000 + 300 frames
    EXPECT_EQ(d->StatusReg, 0xE1);
    EXPECT_EQ(d->PollReg, 0x0F);
    EXPECT_EQ(d->CurrSector, 0u);
    EXPECT_EQ(d->BlockCount, 5);                       // reset leaves it
    EXPECT_EQ(Bytes(d->TOC[1], d->TOC[1] + 5), (Bytes{4, 1, 0, 2, 0}));
    EXPECT_EQ(d->FirstTrack, 1);
    EXPECT_EQ(d->LastTrack, 1);
    // The drive was built with root as its parent, so the children list is emptied before the
    // drive is deleted here.
    root.children.clear();
    delete d;
}

// Each command runs in three prepared states: after reset alone, after command 0x03 and after
// 0x06. Each outcome gives the reply left in the status FIFO, the status register, LastError, and
// whether poll bit 0x10 and a code-2 event announced the reply. Commands 0x08 and 0x0B queue 33
// bytes unannounced, a read queues its reply unannounced after reset alone, and 0x50 and 0x94
// queue nothing and only clear status bit 0.
TEST(CdDrive, CommandTable)
{
    struct Outcome
    {
        Bytes reply;
        uint8_t status;
        uint32_t error;
        bool announced;
    };
    struct Row
    {
        std::vector<uint8_t> command;
        Outcome afterReset, afterSpinDown, afterStop;   // prepared by nothing, 0x03, 0x06
    };
    // Zero runs used to build the long replies.
    const Bytes z31(31, 0), z10(10, 0);
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes &p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Row rows[] = {
        {{0x02, 0, 0, 0, 0, 0, 0}, {{0x02, 0xE1}, 0xE1, 0, true}, {{0x02, 0xE1}, 0xE1, 0, true}, {{0x02, 0x10}, 0x10, 2, true}},
        {{0x03, 0, 0, 0, 0, 0, 0}, {{0x03, 0xC1}, 0xC1, 0, true}, {{0x03, 0xC1}, 0xC1, 0, true}, {{0x03, 0x11}, 0x11, 2, true}},
        {{0x06, 0, 0, 0, 0, 0, 0}, {{0x06, 0x01}, 0x01, 0, true}, {{0x06, 0x01}, 0x01, 0, true}, {{0x06, 0x01}, 0x01, 0, true}},
        {{0x08}, {cat({{0x08}, z31, {0xE0}}), 0xE1, 0, false}, {cat({{0x08}, z31, {0xC0}}), 0xC1, 0, false},
         {cat({{0x08}, z31, {0x00}}), 0x01, 0, false}},
        {{0x09, 0, 0, 0, 0, 0, 0}, {{0x09, 0xE1}, 0xE1, 0, true}, {{0x09, 0xC1}, 0xC1, 0, true}, {{0x09, 0x01}, 0x01, 0, true}},
        {{0x0B, 0, 0, 0, 0, 0, 0}, {cat({{0x0B}, z31, {0xE1}}), 0xE1, 0, false}, {cat({{0x0B}, z31, {0xC1}}), 0xC1, 0, false},
         {cat({{0x0B}, z31, {0x01}}), 0x01, 0, false}},
        {{0x10, 0, 2, 0, 0, 0, 1}, {{0x10, 0xE1}, 0xE1, 0, false}, {{0x10, 0xD0}, 0xD0, 2, true}, {{0x10, 0x10}, 0x10, 2, true}},
        {{0x80, 0, 0, 0, 0, 0, 0}, {{0x80, 0xAA, 0x55, 0xE1}, 0xE1, 0, true}, {{0x80, 0xAA, 0x55, 0xC1}, 0xC1, 0, true},
         {{0x80, 0xAA, 0x55, 0x01}, 0x01, 0, true}},
        {{0x82, 0, 0, 0, 0, 0, 0}, {cat({{0x82}, Bytes(8, 0), {0xE1}}), 0xE1, 0, true},
         {cat({{0x82}, Bytes(8, 0), {0xC1}}), 0xC1, 0, true}, {cat({{0x82}, Bytes(8, 0), {0x01}}), 0x01, 0, true}},
        {{0x83, 0, 0, 0, 0, 0, 0}, {{0x83, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0xE1}, 0xE1, 0, true},
         {{0x83, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0xC1}, 0xC1, 0, true},
         {{0x83, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0x01}, 0x01, 0, true}},
        {{0x84, 0, 0, 0, 0, 0, 0}, {{0, 0, 0, 0xE1}, 0xE1, 0, true}, {{0, 0, 0, 0xC1}, 0xC1, 0, true}, {{0, 0, 0, 0x10}, 0x10, 0, true}},
        {{0x85, 0, 0, 0, 0, 0, 0}, {{0x85, 0, 0, 4, 0, 0, 0, 0xE1}, 0xE1, 0, true}, {{0x85, 0xD0}, 0xD0, 2, true},
         {{0x85, 0x10}, 0x10, 2, true}},
        {{0x87, 0, 0, 0, 0, 0, 0}, {cat({{0x87}, z10, {0xE1}}), 0xE1, 0, true}, {{0x85, 0xD0}, 0xD0, 2, true}, {{0x85, 0x10}, 0x10, 2, true}},
        {{0x8A, 0, 0, 0, 0, 0, 0}, {cat({{0x8A}, z10, {0xE1}}), 0xE1, 0, true}, {{0x85, 0xD0}, 0xD0, 2, true}, {{0x85, 0x10}, 0x10, 2, true}},
        {{0x8B, 0, 0, 0, 0, 0, 0}, {{0x8B, 0, 1, 1, 0, 4, 0, 0xE1}, 0xE1, 0, true}, {{0x8B, 0, 1, 1, 0, 4, 0, 0xC1}, 0xC1, 0, true},
         {{0x8B, 0x10}, 0x10, 2, true}},
        {{0x8C, 0, 1, 0, 0, 0, 0}, {{0x8C, 0, 4, 1, 0, 0, 2, 0, 0, 0xE1}, 0xE1, 0, true}, {{0x8C, 0, 4, 1, 0, 0, 2, 0, 0, 0xC1}, 0xC1, 0, true},
         {{0x8C, 0x10}, 0x10, 2, true}},
        {{0x8C, 0, 100, 0, 0, 0, 0}, {{0x8C, 0xF0}, 0xF0, 4, true}, {{0x8C, 0xD0}, 0xD0, 4, true}, {{0x8C, 0x10}, 0x10, 4, true}},
        {{0x8D, 0, 0, 0, 0, 0, 0}, {{0x8D, 0, 0, 2, 0, 0, 0, 0xE1}, 0xE1, 0, true}, {{0x8D, 0, 0, 2, 0, 0, 0, 0xC1}, 0xC1, 0, true},
         {{0x8D, 0x10}, 0x10, 2, true}},
        {{0x93, 0, 0, 0, 0, 0, 0}, {{0, 0, 0, 0xE1}, 0xE1, 0, true}, {{0, 0, 0, 0xC1}, 0xC1, 0, true}, {{0, 0, 0, 0x11}, 0x11, 0, true}},
        {{0x50, 0, 0, 0, 0, 0, 0}, {{}, 0xE0, 0, false}, {{}, 0xC0, 0, false}, {{}, 0x00, 0, false}},
        {{0x94, 0, 0, 0, 0, 0, 0}, {{}, 0xE0, 0, false}, {{}, 0xC0, 0, false}, {{}, 0x00, 0, false}},
    };
    for (const Row &r : rows) {
        for (int state = 0; state < 3; ++state) {
            Drive t;
            if (state == 1)
                t.command({0x03, 0, 0, 0, 0, 0, 0});
            if (state == 2)
                t.command({0x06, 0, 0, 0, 0, 0, 0});
            t.status();
            // Events from the preparing command are dropped, so only this command's announcements
            // count.
            t.root.events.clear();
            // Leave a stale byte in the status FIFO: every command empties it first.
            t.d->statusFifo.push(0x5A);
            // Both poll bits are set beforehand to show that a command clears 0x20 and leaves 0x10
            // set only when it announces.
            t.d->PollReg |= 0x30;
            t.command(r.command);
            const Outcome &want = state == 0 ? r.afterReset : state == 1 ? r.afterSpinDown : r.afterStop;
            const std::string where = "command 0x" + std::to_string(r.command[0]) + " state " + std::to_string(state);
            EXPECT_EQ(t.d->StatusReg, want.status) << where;
            EXPECT_EQ(t.d->LastError, want.error) << where;
            EXPECT_EQ(bool(t.d->PollReg & 0x10), want.announced) << where;
            EXPECT_FALSE(t.d->PollReg & 0x20) << where;
            EXPECT_EQ(t.events() > 0, want.announced) << where;
            Bytes reply;
            // Reading until the FIFO is empty must clear poll bit 0x10, and one more read then
            // returns 0.
            while (!t.d->statusFifo.isEmpty())
                reply.push_back(t.d->readStatus());
            EXPECT_EQ(reply, want.reply) << where;
            EXPECT_FALSE(t.d->PollReg & 0x10) << where;   // the empty FIFO clears it
            EXPECT_EQ(t.d->readStatus(), 0) << where;
        }
    }
}

TEST(CdDrive, CommandIntakeAndErrorEcho)
{
    Drive t;
    // Six bytes of a command do nothing until the seventh.
    t.command({0x80, 1, 2, 3, 4, 5});
    EXPECT_TRUE(t.d->statusFifo.isEmpty());
    EXPECT_EQ(t.d->StatusReg, 0xE1);
    t.command({6});
    // The reply to 0x80 is the fixed bytes 0xAA and 0x55 followed by the status.
    EXPECT_EQ(t.status(), (Bytes{0x80, 0xAA, 0x55, 0xE1}));
    EXPECT_EQ(t.d->commandFifo.count(), 0u);

    // 0x82 repeats the low byte of the last error.
    t.command({0x06, 0, 0, 0, 0, 0, 0});
    t.command({0x02, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t.d->LastError, 2u);
    t.command({0x82, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t.status(), (Bytes{0x82, 2, 2, 2, 2, 2, 2, 2, 2, 0x01}));
    EXPECT_EQ(t.d->LastError, 2u);

    // 0x06 clears poll bit 6 and keeps the enables.
    t.d->PollReg = 0x6F;
    t.command({0x06, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(t.d->PollReg, 0x1F);

    // A poll write keeps the high nibble; with a status waiting it interrupts.
    Drive u;
    u.command({0x80, 0, 0, 0, 0, 0, 0});
    u.d->writePoll(0x00);
    u.root.events.clear();
    u.d->writePoll(0xF3);
    EXPECT_EQ(u.d->PollReg, 0x13);
    EXPECT_EQ(u.events(), 1);
    u.d->writePoll(0x02);
    EXPECT_EQ(u.events(), 1);
}

// Each row pairs a sector count with its lead-out, the count plus 300 frames: 1000 gives 1300 =
// 0:17:25 and 4200 gives 4500 = 1:00:00. No medium and an empty one both give 0:04:00, and command
// 0x85 reports the lead-out in its reply.
TEST(CdDrive, LeadOut)
{
    const std::pair<int, Bytes> rows[] = {{1000, {0, 17, 25}}, {-1, {0, 4, 0}}, {0, {0, 4, 0}}, {4200, {1, 0, 0}}};
    for (const auto &r : rows) {
        Drive t(r.first);
        EXPECT_EQ(Bytes(t.d->leadOut, t.d->leadOut + 3), r.second) << r.first;
        t.command({0x85, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(t.status(), (Bytes{0x85, 0, r.second[0], r.second[1], r.second[2], 0, 0, 0xE1}));
    }
    // A restore with another medium attached recomputes it.
    Drive t(1000);
    const ATHash<AString, AData> saved = snapshot(*t.d);
    // 75 × 60 − 300 = 4200 sectors, so the recomputed lead-out is 4500 frames, 1:00:00, not the
    // saved 0:17:25.
    t.fe.setMedium(0, numberedDisc(75 * 60 - 300));
    EXPECT_TRUE(t.d->restoreState(saved, t.d->version()));
    EXPECT_EQ(Bytes(t.d->leadOut, t.d->leadOut + 3), (Bytes{1, 0, 0}));
}

// The sector is the start minus 150 frames, clamped at zero. 0:03:00 is 225 − 150 = 75, and
// 1:00:00 is 4500 − 150 = 4350. Both 0:00:00 and 0:01:74, which is frame 149, clamp to 0.
TEST(CdDrive, ReadPositions)
{
    struct Row
    {
        uint8_t m, s, f;
        uint32_t sector;
    };
    const Row rows[] = {{0, 2, 0, 0}, {0, 0, 0, 0}, {0, 2, 16, 16}, {0, 3, 0, 75}, {1, 0, 0, 4350}, {0, 1, 74, 0}};
    for (const Row &r : rows) {
        Drive t(4400);
        t.read(r.m, r.s, r.f, 1);
        EXPECT_EQ(t.d->CurrSector, r.sector);
        EXPECT_EQ(t.d->BlockCount, -1);
        // 300 ticks pass one Period, enough for the single sector.
        t.ticks(300);
        const Bytes got = t.drainOne();
        ASSERT_EQ(got.size(), 2048u);
        EXPECT_EQ(sectorNumber(got), r.sector);
    }
    // A read of no sectors queues its reply, never announces it, delivers nothing.
    Drive t(10);
    t.root.events.clear();
    t.read(0, 2, 0, 0);
    // The queued reply is the command byte and the status, two bytes.
    EXPECT_EQ(t.d->statusFifo.count(), 2u);
    t.ticks(1000);
    EXPECT_FALSE(t.d->PollReg & 0x30);
    EXPECT_TRUE(t.d->dataFifo.isEmpty());
    EXPECT_EQ(t.events(), 0);
}

TEST(CdDrive, PacingAndAnnouncement)
{
    Drive t(400);
    // The start 0:02:05 is sector 5, and the 294th tick carries the total past Period.
    t.read(0, 2, 5, 2);
    t.root.events.clear();
    // The first sector (and the status) one period after the read.
    t.ticks(293);                                      // 83,212 cycles
    EXPECT_TRUE(t.d->dataFifo.isEmpty());
    EXPECT_FALSE(t.d->PollReg & 0x10);
    t.ticks(1);
    EXPECT_EQ(t.d->dataFifo.count(), 2048u);
    EXPECT_EQ(t.d->PollReg & 0x30, 0x30);
    EXPECT_EQ(t.d->BlockCount, 1);
    EXPECT_EQ(t.events(), 2);                          // the status, then the data
    EXPECT_EQ(t.status(), (Bytes{0x10, 0xE1}));
    EXPECT_EQ(sectorNumber(t.drainOne()), 5u);
    EXPECT_FALSE(t.d->PollReg & 0x20);

    // A continuation can follow at once when a period is banked.
    t.ticks(600);
    EXPECT_EQ(sectorNumber(t.drainOne()), 6u);
    // After the second of two sectors BlockCount reaches 0.
    EXPECT_EQ(t.d->BlockCount, 0);
    t.read(0, 2, 7, 1);                                // the next sector: at once
    t.ticks(1);
    EXPECT_EQ(sectorNumber(t.drainOne()), 7u);
    t.ticks(600);
    t.read(0, 2, 50, 1);                               // elsewhere: one full period
    t.ticks(293);
    EXPECT_TRUE(t.d->dataFifo.isEmpty());
    t.ticks(1);
    EXPECT_EQ(sectorNumber(t.drainOne()), 50u);
}

TEST(CdDrive, RateAndBank)
{
    // 150 sectors per 12,500,000 cycles, however fast the guest drains.
    Drive t(400);
    t.read(0, 2, 0, 300);
    int sectors = 0;
    uint32_t expect = 0;
    // The FIFO is drained after every slice, so only the pacing limits the count: 12,500,000 /
    // 83,333 gives 150.
    for (uint32_t c = 0; c < 12500000; c += Slice) {
        t.d->tick(Slice);
        while (!t.d->dataFifo.isEmpty()) {
            const uint32_t n = t.d->dataFifo.count();
            Bytes b;
            for (uint32_t i = 0; i < n; ++i)
                b.push_back(t.d->readData());
            // Sectors arrive in disc order, starting at 0.
            EXPECT_EQ(sectorNumber(b), expect++);
            ++sectors;
        }
    }
    EXPECT_EQ(sectors, 150);

    // A long idle banks no more than 16 periods: 1 waiting sector + 16 at once.
    Drive u(400);
    u.read(0, 2, 0, 100);
    // 100,000 slices are far more than 17 periods, so the bank is full.
    u.ticks(100000);
    int burst = 0;
    // Poll bit 0x20 marks data waiting, and each drained sector lets the next banked one in at
    // once.
    while (u.d->readPoll() & 0x20) {
        u.drainOne();
        ++burst;
    }
    EXPECT_EQ(burst, 17);
    // With the burst spent, readData on the empty FIFO returns 0.
    EXPECT_EQ(u.d->readData(), 0);

    // Unpaced: a sector whenever the FIFO empties.
    Drive v(400);
    // speedCycles 0 turns pacing off. tick(0) then loads the first sector, and each drain of a
    // whole sector refills the FIFO.
    v.d->speedCycles = 0;
    v.read(0, 2, 0, 5);
    v.d->tick(0);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(sectorNumber(v.drainOne()), k);
    EXPECT_FALSE(v.d->PollReg & 0x20);
    EXPECT_EQ(v.d->BlockCount, 0);
}

// Option 6 of the machine sets the drive's pace. Drained each slice over 1,250,000 cycles, options
// 0 and 2 give the 15 sectors of the default Period and option 1 gives 7. Option 7 gives 480, and
// option 8 gives one sector in each of the ceil(1,250,000 / 284) = 4402 slices.
TEST(CdDrive, SpeedOptionThroughTheMachine)
{
    FakeFrontend fe;
    fe.setMedium(0, numberedDisc(4500));
    platform3DO m;
    struct Row
    {
        int option;
        int sectors;    // in 1,250,000 cycles, drained every slice
    };
    const Row rows[] = {{1, 7}, {2, 15}, {0, 15}, {7, 480}, {8, 4402}};
    for (const Row &r : rows) {
        m.setOption(6, r.option);
        xbusMeiCdDrive *d = m.clio.xbus.drive;
        d->reset();
        d->CurrSector = 1;                             // not a continuation
        // The count bytes 0x12 0x00 ask for 4608 sectors, more than the run can take, so the read
        // never ends inside the loop.
        for (uint8_t b : {0x10, 0, 2, 0, 0, 0x12, 0x00})   // 4608 sectors
            d->writeCommand(b);
        int sectors = 0;
        for (uint32_t c = 0; c < 1250000; c += Slice) {
            d->tick(Slice);
            if (!d->dataFifo.isEmpty()) {
                const uint32_t n = d->dataFifo.count();
                for (uint32_t i = 0; i + 1 < n; ++i)
                    d->readData();
                // The last byte refills only from the bank: at most one per slice here.
                d->dataFifo.clear();
                d->PollReg &= 0xDF;
                ++sectors;
            }
        }
        EXPECT_EQ(sectors, r.sectors) << r.option;
    }
}

// A read of three sectors from sector 3 of a four-sector disc delivers sector 3. It then spends a
// period on each missing sector: BlockCount drops, nothing arrives, no error is set and CurrSector
// stays 4.
TEST(CdDrive, PastTheLastSector)
{
    Drive t(4);
    t.read(0, 2, 3, 3);
    t.ticks(294);
    EXPECT_EQ(sectorNumber(t.drainOne()), 3u);
    EXPECT_FALSE(t.d->PollReg & 0x20);
    t.d->PollReg |= 0x20;                              // to see that a failed seek leaves it
    t.ticks(294);
    EXPECT_EQ(t.d->BlockCount, 1);
    EXPECT_TRUE(t.d->dataFifo.isEmpty());
    EXPECT_TRUE(t.d->PollReg & 0x20);
    EXPECT_LT(t.d->TimeOutCount, Period);              // the period was used
    t.ticks(294);
    EXPECT_EQ(t.d->BlockCount, 0);
    EXPECT_EQ(t.d->LastError, 0u);
    EXPECT_EQ(t.d->CurrSector, 4u);
    // No medium at all: the same.
    Drive u;
    u.read(0, 2, 0, 2);
    u.ticks(600);
    EXPECT_EQ(u.d->BlockCount, 0);
    EXPECT_TRUE(u.d->dataFifo.isEmpty());
}

// Unpaced, both sector sizes come through byte for byte in disc order, the 2352-byte form with its
// sync and header. Reading a sector's last byte loads the next sector.
TEST(CdDrive, DataBytesInOrder)
{
    for (int size : {2048, 2352}) {
        Drive t(3, size);
        t.d->speedCycles = 0;
        const FakeFrontend::Bytes disc = numberedDisc(3, size);
        t.read(0, 2, 0, 3);
        EXPECT_EQ(t.d->readData(), 0);                 // empty before the first tick
        t.d->tick(0);
        Bytes all;
        for (int i = 0; i < 3 * size; ++i)
            all.push_back(t.d->readData());            // refilled at each last byte
        EXPECT_TRUE(all == Bytes(disc.begin(), disc.end())) << size;
        // After the third sector the FIFO stays empty, reads return 0 and the data-waiting bit is
        // clear.
        EXPECT_EQ(t.d->readData(), 0);
        EXPECT_FALSE(t.d->PollReg & 0x20);
    }
}

// A 4096-byte sector size delivers nothing, and the data-waiting bit set beforehand is cleared.
TEST(CdDrive, OversizedSectorsAreNoData)
{
    Drive t;
    t.fe.setMedium(0, FakeFrontend::Bytes(4096 * 2, 0x11), 4096);
    t.d->speedCycles = 0;
    t.read(0, 2, 0, 1);
    t.d->PollReg |= 0x20;
    t.d->tick(0);
    EXPECT_TRUE(t.d->dataFifo.isEmpty());
    EXPECT_FALSE(t.d->PollReg & 0x20);
    EXPECT_EQ(t.d->readData(), 0);
}

// The drive and its three FIFOs are saved after the first of six sectors, with 1000 of its bytes
// read. Running 5000 slices, restoring and running them again must give the same bytes: 2048 −
// 1000 = 1048 left of sector 10, plus five whole sectors.
TEST(CdDrive, StateRoundTripMidRead)
{
    Drive t(50);
    t.read(0, 2, 10, 6);
    t.ticks(294);
    for (int i = 0; i < 1000; ++i)
        t.d->readData();
    const ATHash<AString, AData> mine = snapshot(*t.d);
    std::vector<ATHash<AString, AData>> fifos;
    for (int i = 0; i < 3; ++i)
        fifos.push_back(snapshot(*t.d->child(i)));
    auto rest = [&]() {
        Bytes out;
        for (int k = 0; k < 5000; ++k) {
            t.d->tick(Slice);
            while (!t.d->dataFifo.isEmpty())
                out.push_back(t.d->readData());
        }
        return out;
    };
    const Bytes first = rest();
    // The three FIFOs are restored before the drive itself.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(t.d->child(i)->restoreState(fifos[size_t(i)], t.d->child(i)->version()));
    ASSERT_TRUE(t.d->restoreState(mine, t.d->version()));
    const Bytes second = rest();
    EXPECT_EQ(first.size(), 1048u + 5 * 2048u);
    EXPECT_TRUE(first == second);

    // A data FIFO whose write index lies outside its buffer is refused.
    ATHash<AString, AData> bad = fifos[2];
    // 5000 lies past the data FIFO's 4096-byte buffer.
    const uint32_t up = 5000;
    bad.insert("Up", AData(reinterpret_cast<const uint8_t *>(&up), 4));
    EXPECT_FALSE(t.d->dataFifo.restoreState(bad, t.d->dataFifo.version()));
    EXPECT_EQ(t.d->readData(), 0);
}

// ---- through CLIO's XBUS DMA -------------------------------------------------------------

namespace {

// Collects the address and length of every memoryWritten report from CLIO.
struct Written
{
    std::vector<std::pair<uint32_t, uint32_t>> spans;
    void written(uint32_t a, uint32_t n) { spans.push_back({a, n}); }
};

// Selects drive 0 on the XBUS and sets MADAM registers 0x540 and 0x544 to the address and to the
// length less 4. It then sets bit 20 of CLIO register 0x304, which the three-sector check expects
// clear again at the end.
void startDma(platform3DO &m, uint32_t address, uint32_t bytes)
{
    m.clio.xbus.select(0);
    m.clio.writeReg(0x03400400, 0x800);                // DMA mode: the port window leaves the XBUS
    m.clio.setReg(0x404, 0x200);
    m.madam.setReg(0x540, address);
    m.madam.setReg(0x544, bytes - 4);
    m.clio.writeReg(0x03400304, 1u << 20);
}

}  // namespace

// Sectors 7 to 9 reach RAM from 0x10000 through the DMA, with one 2048-byte memoryWritten report
// per sector; 3 × 300 + 10 slices cover three periods of 294 slices each.
TEST(CdDriveDma, ThreeSectorsIntoRam)
{
    FakeFrontend fe;
    fe.setMedium(0, numberedDisc(20));
    platform3DO m;
    xbusMeiCdDrive *d = m.clio.xbus.drive;
    Written w;
    m.clio.memoryWritten.bind<&Written::written>(&w);
    d->reset();
    for (uint8_t b : {0x10, 0, 2, 7, 0, 0, 3})
        d->writeCommand(b);
    startDma(m, 0x10000, 3 * 2048);
    for (int i = 0; i < 3 * 300 + 10; ++i)
        m.clio.tick(Slice);
    // Guest byte a sits at host byte a ^ 3 of the word array, as the byte comparison and the
    // read32 results of 7, 8 and 9 together require.
    const uint8_t *ram = reinterpret_cast<const uint8_t *>(m.ramWords.get());
    const FakeFrontend::Bytes disc = numberedDisc(20);
    bool same = true;
    for (uint32_t i = 0; i < 3 * 2048; ++i)
        same &= ram[(0x10000 + i) ^ 3] == disc[7 * 2048 + i];
    EXPECT_TRUE(same);
    EXPECT_EQ(m.read32(0x10000), 7u);
    EXPECT_EQ(m.read32(0x10800), 8u);
    EXPECT_EQ(m.read32(0x11000), 9u);
    EXPECT_EQ(w.spans, (std::vector<std::pair<uint32_t, uint32_t>>{{0x10000, 2048}, {0x10800, 2048}, {0x11000, 2048}}));
    // Once the DMA completes, bit 29 of CLIO register 0x40 is set and bit 20 of 0x304 is clear.
    EXPECT_TRUE(m.clio.reg(0x40) & (1u << 29));
    EXPECT_FALSE(m.clio.reg(0x304) & (1u << 20));
}

#ifdef CD_TEST_ISO
TEST(CdDriveDma, IsoVolumeDescriptor)
{
    std::ifstream f(CD_TEST_ISO, std::ios::binary);
    FakeFrontend::Bytes iso((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(iso.size(), 17u * 2048);
    FakeFrontend fe;
    fe.setMedium(0, iso);
    platform3DO m;
    xbusMeiCdDrive *d = m.clio.xbus.drive;
    d->reset();
    // The start 0:02:16 is sector 16 of the image; its first byte is the type 1, followed by
    // "CD001".
    for (uint8_t b : {0x10, 0, 2, 16, 0, 0, 1})
        d->writeCommand(b);
    startDma(m, 0x20000, 2048);
    for (int i = 0; i < 300; ++i)
        m.clio.tick(Slice);
    // readGuestString starts at 0x20001, just past the type byte.
    EXPECT_EQ(text(m.readGuestString(0x20001)).substr(0, 5), "CD001");
    EXPECT_EQ(m.read8(0x20000), 1);                    // primary volume descriptor
}
#endif

#if defined(CD_TEST_ISO) && defined(BOOT_PROGRAMS_DIR)
namespace {

// Records the machine's cycle count when a watched word is written.
struct Stamp
{
    platform3DO *m = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> hits;   // (address, tickCounter)
    // Records only writes, stamping the machine's tickCounter, and returns false in every case.
    bool told(const MemoryWatch *w, bool written, uint32_t, uint32_t)
    {
        if (written)
            hits.push_back({w->address, m->tickCounter});
        return false;
    }
};

}  // namespace

// The image is medium 0 and the boot program medium 1. Watches on the words at 0x1FFC and 0x2000
// stamp the tick counter when written, so their difference measures the time up to the data's
// arrival.
TEST(CdDriveBoot, GuestReadsTheVolumeDescriptorByDma)
{
    std::ifstream f(CD_TEST_ISO, std::ios::binary);
    FakeFrontend::Bytes iso((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::ifstream p(std::string(BOOT_PROGRAMS_DIR) + "/boot_cd.bin", std::ios::binary);
    FakeFrontend::Bytes bios((std::istreambuf_iterator<char>(p)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bios.empty());
    FakeFrontend fe;
    fe.setMedium(0, iso);
    fe.setMedium(1, bios);
    platform3DO m;
    Stamp stamp;
    stamp.m = &m;
    MemoryWatchHandler h;
    h.bind<&Stamp::told>(&stamp);
    for (uint32_t a : {0x1FFCu, 0x2000u}) {
        MemoryWatch w;
        w.address = a;
        w.size = 4;
        w.kind = 1;
        m.addRange(w, h);
    }
    for (int i = 0; i < 3; ++i)
        m.runFrame();
    const uint8_t *ram = reinterpret_cast<const uint8_t *>(m.ramWords.get());
    auto bytes = [&](uint32_t a, size_t n) {
        Bytes out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(ram[(a + i) ^ 3]);
        return out;
    };
    // The word 0x600D600D must be at 0x0FFC before anything else is checked.
    ASSERT_EQ(m.read32(0x0FFC), 0x600D600Du);
    // The guest stored the 0x83 reply at 0x1100 and the read reply at 0x1110, each followed by a
    // zero byte.
    EXPECT_EQ(bytes(0x1100, 13), (Bytes{0x83, 0, 0x10, 0, 1, 0, 0, 0, 0, 0, 0, 0xE1, 0}));
    EXPECT_EQ(bytes(0x1110, 3), (Bytes{0x10, 0xE1, 0}));
    EXPECT_EQ(m.read32(0x1200), 1u);                  // one FIQ
    EXPECT_EQ(bytes(0x2000, 6), (Bytes{1, 'C', 'D', '0', '0', '1'}));
    EXPECT_TRUE(bytes(0x2000, 2048) == Bytes(iso.begin() + 16 * 2048, iso.begin() + 17 * 2048));
    EXPECT_TRUE(m.clio.reg(0x40) & (1u << 29));       // the DMA finished
    // The data came one sector period after the command, within a slice.
    ASSERT_EQ(stamp.hits.size(), 2u);
    EXPECT_EQ(stamp.hits[0].first, 0x1FFCu);
    EXPECT_EQ(stamp.hits[1].first, 0x2000u);
    // The gap must be at least Period and at most two 284-cycle slices more.
    const uint32_t took = stamp.hits[1].second - stamp.hits[0].second;
    EXPECT_GE(took, Period);
    EXPECT_LE(took, Period + 2 * 284);
}
#endif
