// The RISC processor seen from the host bus (control registers, local RAM,
// the register window, the latched mode), its memory rules, a real program
// checked against zlib, and save/restore of every state block.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "risc_rig.h"

namespace {

using riscasm::Program;
using riscasm::word;
namespace cc = riscasm;

TEST(RiscHost, ResetValuesAndBlocks)
{
    RiscRig rig;
    gpuJaguar &g = *rig.gpu;
    // The rig's processor comes up with END 7, PC 0xFF0008 and the version 0x2000 in CTRL, while
    // one built directly reads END as 0 and has lock set; reset() leaves both lock and the
    // prefetch longs alone.
    EXPECT_EQ(g.regBank[RISC_END], 7u);
    EXPECT_EQ(g.regBank[RISC_PC], 0xFF0008u);
    EXPECT_EQ(g.regBank[RISC_CTRL], 0x2000u);
    gpuJaguar little("GPU", nullptr, 1, 0);
    EXPECT_EQ(little.regBank[RISC_END], 0u);
    EXPECT_EQ(little.lock, 1);
    little.prefetch[0] = 0x1234;
    little.reset();
    EXPECT_EQ(little.lock, 1) << "reset keeps lock";
    EXPECT_EQ(little.prefetch[0], 0x1234u) << "reset keeps the prefetch";

    // The 11 blocks must appear in exactly this order with these byte sizes: RAM is 1024 longs,
    // RegBank and RISKRegs 64 longs each, and the last three are single bytes. None of them may
    // carry a "type" property.
    const char *names[] = {"RAM", "RegBank", "RISKRegs", "DivRem", "prefetch", "ALURes",
                           "wiodata", "riodata", "atomize", "lock", "singleStop"};
    const int sizes[] = {4096, 256, 256, 4, 8, 4, 4, 4, 1, 1, 1};
    const auto &blocks = g.blocks();
    ASSERT_EQ(blocks.count(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(blocks.keyAt(i), AString(names[i]));
        EXPECT_EQ(blocks.valueAt(i).size, sizes[i]) << names[i];
        EXPECT_FALSE(blocks.valueAt(i).properties.contains("type")) << names[i];
    }
}

TEST(RiscHost, LocalRamBytesAreBigEndianLongs)
{
    RiscRig rig;
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    // Bytes 0x10..0x13 of local RAM fall in ram[4], since 0x10 / 4 = 4, and the byte at the lowest
    // address becomes the most significant.
    for (int i = 0; i < 4; ++i)
        rig.bus.write8(0xF03010 + uint32_t(i), bytes[i]);
    EXPECT_EQ(rig.gpu->ram[4], 0x12345678u);
    EXPECT_EQ(rig.bus.read8(0xF03011), 0x34);
    EXPECT_EQ(rig.bus.read32(0xF03010), 0x12345678u);
    // 0xF0B011 is 0xF03011 with bit 15 set, so it must reach the same byte.
    EXPECT_EQ(rig.gpu->readFromBus(0xF0B011, false), 0x34u) << "address bit 15 is ignored";

    // LOAD in a program sees the same long.
    Program p;
    // The program runs from 0xF03100, well clear of ram[4], so its own code never overwrites the
    // long it loads.
    p.movei(0xF03010, 1).load(1, 2);
    stopGpu(p);
    rig.loadAndRun(0xF03100, p);
    EXPECT_EQ(rig.r(2), 0x12345678u);
}

TEST(RiscHost, LocalRamMovesWholeLongs)
{
    RiscRig rig;
    // ram[0x40..0x43] cover 0xF03100..0xF0310F (0x40 * 4 = 0x100); the program sits at 0xF03200 so
    // it cannot overlap them.
    rig.gpu->ram[0x40] = 0xAABBCCDD;
    rig.gpu->ram[0x41] = 0x11223344;
    rig.gpu->ram[0x42] = 0x55667788;
    rig.gpu->ram[0x43] = 0x99AABBCC;
    // HIDATA is preset so the test can tell whether a LOADP has written it.
    rig.gpu->regBank[RISC_HIDATA] = 0x0BADF00D;
    rig.bus.poke32(0x2000, 0xCAFE0001);
    rig.bus.poke32(0x2004, 0xCAFE0002);
    Program p;
    p.movei(0xF03101, 1).loadb(1, 2)            // whole long
        .movei(0xF03106, 3).loadw(3, 4)         // whole long
        .movei(0xF03108, 5).moveq(0x1F, 6).storeb(6, 5)
        .movei(0xF0310C, 7).movei(0xABCD1234, 8).storew(8, 7)
        .loadp(5, 9)                             // local: high data untouched
        .movei(0x2000, 10).loadp(10, 11)         // bus: high data = upper long
        .movei(0x2001, 12).loadb(12, 13);        // bus: one byte
    stopGpu(p);
    rig.loadAndRun(0xF03200, p);
    EXPECT_EQ(rig.r(2), 0xAABBCCDDu);
    EXPECT_EQ(rig.r(4), 0x11223344u);
    // STOREW of 0xABCD1234 keeps only 0x1234 in the whole long, and the bus LOADB at 0x2001 takes
    // byte 1 of CA FE 00 01, which is 0xFE.
    EXPECT_EQ(rig.gpu->ram[0x42], 0x1Fu) << "STOREB clears the other bytes";
    EXPECT_EQ(rig.gpu->ram[0x43], 0x1234u);
    EXPECT_EQ(rig.r(9), 0x1Fu);
    // A LOADP from main memory puts the long at 0x2004 in the register and the long at 0x2000 in
    // HIDATA.
    EXPECT_EQ(rig.r(11), 0xCAFE0002u);
    EXPECT_EQ(rig.gpu->regBank[RISC_HIDATA], 0xCAFE0001u);
    EXPECT_EQ(rig.r(13), 0xFEu);
}

TEST(RiscHost, ControlRegisterRules)
{
    struct Row { const char *what; std::function<void(RiscRig &)> act; std::function<bool(RiscRig &)> check; };
    const Row rows[] = {
        {"flags bit 3 cannot be set while the mask is clear",
         [](RiscRig &r) { r.bus.write32(0xF02100, 0x0000C1FF); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_FLAGS] == 0xC1F7u; }},
        {"flags keep only 0xC1FF",
         [](RiscRig &r) { r.gpu->regBank[RISC_FLAGS] = 8; r.bus.write32(0xF02100, 0xFFFFFFFF); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_FLAGS] == 0xC1FFu; }},
        {"flags bits 9-13 clear latches",
         [](RiscRig &r) { r.gpu->regBank[RISC_CTRL] |= 0x7C0; r.bus.write32(0xF02100, 0x1400); },
         [](RiscRig &r) { return ((r.gpu->regBank[RISC_CTRL] >> 6) & 0x1F) == 0x15u; }},
        {"matrix address keeps 0xFFC",
         [](RiscRig &r) { r.bus.write32(0xF02108, 0xFFFFFFFF); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_MTXA] == 0xFFCu; }},
        {"PC write ignored while GO",
         [](RiscRig &r) { r.start(0xF03000); r.bus.write32(0xF02110, 0x1234); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_PC] == 0xF03000u; }},
        {"PC write keeps 24 even bits",
         [](RiscRig &r) { r.bus.write32(0xF02110, 0xFFFFFFFF); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_PC] == 0xFFFFFEu; }},
        {"0xF0211C reads the remainder",
         [](RiscRig &r) { r.gpu->divRem = 0x01020304; r.bus.write32(0xF0211C, 1); },
         [](RiscRig &r) { return r.bus.read32(0xF0211C) == 0x01020304u && r.gpu->regBank[RISC_DIVCTRL] == 1; }},
        {"control bit 2 latches interrupt 0 only when enabled",
         [](RiscRig &r) { r.bus.write32(0xF02114, 4); },
         [](RiscRig &r) { return (r.gpu->regBank[RISC_CTRL] & 0x40) == 0; }},
        {"control bit 2 with enable 0",
         [](RiscRig &r) { r.bus.write32(0xF02100, 0x10); r.bus.write32(0xF02114, 4); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_CTRL] == 0x2040u; }},
        {"control keeps the version and latches, stores 0x809",
         [](RiscRig &r) { r.bus.write32(0xF02114, 0xFFFFF7F6); },
         [](RiscRig &r) { return r.gpu->regBank[RISC_CTRL] == 0x2000u; }},
        {"writing only the GO byte starts the processor and loads the prefetch",
         [](RiscRig &r) {
             // The GO byte write must fill the prefetch from ram[0] and ram[1], the two longs at
             // the new PC 0xF03000.
             r.gpu->ram[0] = 0x11111111;
             r.gpu->ram[1] = 0x22222222;
             r.bus.write32(0xF02110, 0xF03000);
             r.bus.write8(0xF02117, 1);
         },
         [](RiscRig &r) {
             return (r.gpu->regBank[RISC_CTRL] & 1) && r.gpu->prefetch[0] == 0x11111111u &&
                    r.gpu->prefetch[1] == 0x22222222u;
         }},
        {"unmapped window reads give 0xFFFFFFFF",
         [](RiscRig &) {},
         [](RiscRig &r) { return r.gpu->readFromBus(0xF02200, false) == 0xFFFFFFFFu && r.gpu->readFromBus(0xF02400, false) == 0xFFFFFFFFu; }},
        {"the register window is read-only; bank 1 from 0xF02080",
         [](RiscRig &r) {
             // Register 3 appears at window offset 0xC, and bank 1 register 1 (regs[33]) appears
             // at 0xF02084; the write of 0 must leave regs[3] unchanged.
             r.gpu->regs[3] = 0xA1B2C3D4;
             r.gpu->regs[32 + 1] = 0x55AA55AA;
             r.bus.write32(0xF0200C, 0);
         },
         [](RiscRig &r) {
             return r.bus.read32(0xF0200C) == 0xA1B2C3D4u && r.bus.read32(0xF02084) == 0x55AA55AAu &&
                    r.gpu->regs[3] == 0xA1B2C3D4u;
         }},
    };
    for (const Row &row : rows) {
        // Each row gets a fresh rig, so no row sees state left by an earlier one.
        RiscRig rig;
        row.act(rig);
        EXPECT_TRUE(row.check(rig)) << row.what;
    }
}

TEST(RiscHost, ControlBitOneCallsTheInterruptOutput)
{
    struct Sink { std::vector<int> calls; int raise(int n) { calls.push_back(n); return 0; } } sink;
    RiscRig rig;
    // This first write happens before the sink is bound, so only the second write may be recorded.
    rig.bus.write32(0xF02114, 2);
    rig.gpu->cpuInterrupt.bind<&Sink::raise>(&sink);
    rig.bus.write32(0xF02114, 2);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], 1);
    EXPECT_EQ(rig.gpu->regBank[RISC_CTRL] & 2, 0u) << "bit 1 is not stored";
}

TEST(RiscHost, SingleStepBitShowsOnlyWhileHeld)
{
    RiscRig rig;
    rig.bus.write8(0xF02117, 0x08);
    EXPECT_EQ(rig.bus.read8(0xF02117), 0x00) << "mode set, not held";
    rig.gpu->singleStop = 1;
    EXPECT_EQ(rig.bus.read8(0xF02117), 0x08) << "held";
    // Writing the same mode again does not release the hold; only a change of mode or bit 4
    // releases it.
    rig.bus.write8(0xF02117, 0x08);   // same mode, no bit 4: still held
    EXPECT_EQ(rig.gpu->singleStop, 1);
    rig.bus.write8(0xF02117, 0x00);   // mode change releases
    EXPECT_EQ(rig.gpu->singleStop, 0);
}

TEST(RiscHost, LatchedModeCommitsOnTheLastByte)
{
    RiscRig rig;
    gpuJaguar &g = *rig.gpu;
    // In latched mode, byte writes are collected and committed only with the byte at offset 3, so
    // ram[8] (offset 0x20) stays 0 until the fourth write.
    g.writeFromBus(0xF03020, 0xDE, true);
    g.writeFromBus(0xF03021, 0xAD, true);
    g.writeFromBus(0xF03022, 0xBE, true);
    EXPECT_EQ(g.ram[8], 0u);
    g.writeFromBus(0xF03023, 0xEF, true);
    EXPECT_EQ(g.ram[8], 0xDEADBEEFu);
    // Control page through writeControl: the PC.
    const uint8_t pc[] = {0x00, 0xF0, 0x30, 0x41};
    // The PC bytes form 0x00F03041, and the odd bit is dropped, giving 0xF03040.
    for (int i = 0; i < 4; ++i)
        g.writeFromBus(0xF02110 + uint32_t(i), pc[i], true);
    EXPECT_EQ(g.regBank[RISC_PC], 0xF03040u);
    // Reads load the long at offset 0 and then serve its bytes.
    EXPECT_EQ(g.readFromBus(0xF03020, true), 0xDEu);
    // Clearing ram[8] proves that the later byte reads come from the long staged by the read at
    // offset 0, not from RAM.
    g.ram[8] = 0;
    EXPECT_EQ(g.readFromBus(0xF03023, true), 0xEFu) << "served from the staged long";
    g.divRem = 0x0A0B0C0D;
    EXPECT_EQ(g.readFromBus(0xF0211C, true), 0x0Au);
    EXPECT_EQ(g.readFromBus(0xF0211F, true), 0x0Du);
}

// ---- a real program -----------------------------------------------------------

// Bitwise CRC-32 of 256 longs at DATA, the result stored at RESULT.
Program crcProgram()
{
    Program p;
    // r14 is the base for LOAD (R14+Rn), r2 counts 256 longs, r6 is the byte offset, r3 starts at
    // ~0 as the CRC, and r4 holds the reflected polynomial. The long loop jumps back through the
    // address MOVE PC saves in r12. Each long's top byte is XORed in first, which matches memory
    // order because longs are big-endian. In each of 8 bit steps, the bit shifted out by SHRQ
    // decides whether the polynomial is XORed in. The ADDQT in the JUMP's delay slot advances r6
    // on both paths, and the final NOT gives the value zlib's crc32(0, ...) returns.
    p.movei(0x10000, 14)
        .movei(256, 2)
        .moveq(0, 6)
        .moveq(0, 3)
        .not_(3)
        .movei(0xEDB88320, 4)
        .label("long")
        .movepc(12)
        .load14r(6, 5)
        .moveq(4, 7)
        .label("byte")
        .move(5, 8)
        .shrq(24, 8)
        .xor_(8, 3)
        .moveq(8, 9)
        .label("bit")
        .shrq(1, 3)
        .jr(cc::CC, "nox")
        .nop()
        .xor_(4, 3)
        .label("nox")
        .subq(1, 9)
        .jr(cc::NE, "bit")
        .nop()
        .shlq(8, 5)
        .subq(1, 7)
        .jr(cc::NE, "byte")
        .nop()
        .subq(1, 2)
        .jump(cc::NE, 12)
        .addqt(4, 6)
        .not_(3)
        .movei(0x30000, 11)
        .store(3, 11);
    stopGpu(p);
    return p;
}

TEST(RiscProgram, Crc32FromLocalRamAndFromMainMemory)
{
    std::vector<uint8_t> data(1024);
    // A fixed seed keeps the 1024 input bytes the same on every run.
    std::mt19937 rng(42);
    for (auto &b : data)
        b = uint8_t(rng());
    const uint32_t want = uint32_t(crc32(0, data.data(), uInt(data.size())));
    // The same program is checked from local RAM and from main memory.
    for (uint32_t origin : {0xF03000u, 0x40000u}) {
        RiscRig rig;
        std::memcpy(&rig.bus.mem[0x10000], data.data(), data.size());
        const int64_t clocks = rig.loadAndRun(origin, crcProgram());
        EXPECT_EQ(rig.bus.peek32(0x30000), want) << std::hex << origin;
        // 1024 bytes times 8 bit steps at six clocks or more each sets the lower bound.
        EXPECT_GT(clocks, 1024 * 8 * 6);
    }
}

// ---- state -------------------------------------------------------------------------

std::vector<uint8_t> snapshot(gpuJaguar &g)
{
    // Block bytes are joined in block order, so two snapshots compare equal only if every block
    // matches.
    std::vector<uint8_t> out;
    const auto &blocks = g.blocks();
    for (int i = 0; i < blocks.count(); ++i) {
        const deviceBlock &b = blocks.valueAt(i);
        out.insert(out.end(), b.data, b.data + b.size);
    }
    return out;
}

TEST(RiscState, RestoredBlocksResumeExactly)
{
    std::vector<uint8_t> data(1024);
    // The data is made deterministic, so the final CRC can be checked after the restore.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + 3);
    RiscRig rig;
    std::memcpy(&rig.bus.mem[0x10000], data.data(), data.size());
    rig.load(0x40000, crcProgram());
    rig.start(0x40000);
    // 777 steps stop somewhere in the middle of the CRC loops.
    for (int i = 0; i < 777; ++i)
        rig.gpu->run();

    ATHash<AString, AData> saved;
    const auto &blocks = rig.gpu->blocks();
    for (int i = 0; i < blocks.count(); ++i)
        saved.insert(blocks.keyAt(i), AData(blocks.valueAt(i).data, blocks.valueAt(i).size));
    // Main memory is saved with the blocks, because the program runs from 0x40000 and reads its
    // data from there.
    const std::vector<uint8_t> memory = rig.bus.mem;

    for (int i = 0; i < 500; ++i)
        rig.gpu->run();
    const std::vector<uint8_t> first = snapshot(*rig.gpu);

    rig.gpu->reset();
    // reset() keeps the prefetch, so it is zeroed here; the restored blocks must supply it, or the
    // resumed run would diverge.
    rig.gpu->prefetch[0] = rig.gpu->prefetch[1] = 0;
    ASSERT_TRUE(rig.gpu->restoreState(saved, rig.gpu->version()));
    rig.bus.mem = memory;
    for (int i = 0; i < 500; ++i)
        rig.gpu->run();
    EXPECT_EQ(snapshot(*rig.gpu), first);
    rig.runToStop();
    EXPECT_EQ(rig.bus.peek32(0x30000), uint32_t(crc32(0, data.data(), 1024)));
}

}  // namespace
