// The Jaguar machine without programs: construction, wiring, the bus map and
// its traps, the frame's clocks and samples, the pads, and start-up from
// each kind of medium.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_frontend.h"
#include "jaguar_images.h"
#include "platform_jaguar.h"
#include "risc_asm.h"

namespace {

using jagimg::Bytes;

std::unique_ptr<platformJaguar> machine() { return std::make_unique<platformJaguar>(); }

// A cartridge whose bytes are known: guest byte at cartridge offset o is
// uint8_t(o * 7 + (o >> 8)), entry at 0x404 = 0x802000.
Bytes knownCart(size_t n)
{
    Bytes b(n);
    for (size_t o = 0; o < n; ++o)
        b[o] = uint8_t(o * 7 + (o >> 8));
    jagimg::putCartridgeHeader(b, 0x802000);
    return b;
}

TEST(JaguarMachine, ConstructionTalksToTheHost)
{
    FakeFrontend fe;
    auto m = machine();
    ASSERT_EQ(fe.counters.size(), 5u);
    const char *names[] = {"Exec", "M68K", "TOM", "Jerry", "Blitter"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(fe.counters[size_t(i)].name, names[i]);
    EXPECT_EQ(m->execCounter, 0);
    EXPECT_EQ(m->m68kCounter, 1);
    EXPECT_EQ(m->tomCounter, 2);
    EXPECT_EQ(m->jerryCounter, 3);
    EXPECT_EQ(m->blitterCounter, 4);
    ASSERT_EQ(fe.audioFormats.size(), 1u);
    EXPECT_TRUE(fe.audioFormats[0].isSigned);
    EXPECT_EQ(fe.audioFormats[0].rate, 44100);
    EXPECT_EQ(fe.audioFormats[0].bits, 16);
    EXPECT_EQ(fe.audioFormats[0].channels, 2);
    ASSERT_FALSE(fe.logLines.empty());
    EXPECT_EQ(fe.logLines.back(), ">>>>>");
    EXPECT_TRUE(m->statusText().isEmpty());
    EXPECT_EQ(m->childCount(), 6);
    EXPECT_TRUE(m->blockMap.contains(AString("Memory")));
    EXPECT_TRUE(m->blockMap.contains(AString("SampleClkAcc")));
    EXPECT_TRUE(m->blockMap.contains(AString("GpuClkAcc")));
    const PlatformInfo info = platformJaguar::platformInfo();
    ASSERT_EQ(info.media.length(), 2);
}

TEST(JaguarMachine, WiringReachesEachChip)
{
    FakeFrontend fe;
    auto m = machine();
    struct Row { const char *what; void *object; void *expected; };
    const std::vector<Row> rows = {
        {"68000 read8", m->M68000.read8.object(), m.get()},
        {"68000 read16", m->M68000.read16.object(), m.get()},
        {"68000 write8", m->M68000.write8.object(), m.get()},
        {"68000 write16", m->M68000.write16.object(), m.get()},
        {"68000 interruptAck", m->M68000.interruptAck.object(), m.get()},
        {"68000 resetDevices", m->M68000.resetDevices.object(), nullptr},
        {"blitter read64", m->Blitter.bus.read64.object(), m.get()},
        {"blitter write8", m->Blitter.bus.write8.object(), m.get()},
        {"blitter done", m->Blitter.blitDone.object(), &m->GPU},
        {"GPU read64", m->GPU.bus.read64.object(), m.get()},
        {"GPU write32", m->GPU.bus.write32.object(), m.get()},
        {"GPU interrupt", m->GPU.cpuInterrupt.object(), &m->Tom},
        {"DSP read32", m->DSP.bus.read32.object(), m.get()},
        {"DSP read64 (none)", m->DSP.bus.read64.object(), nullptr},
        {"DSP interrupt", m->DSP.cpuInterrupt.object(), &m->Jerry},
        {"Tom read64", m->Tom.read64.object(), m.get()},
        {"Tom GPU interrupt", m->Tom.gpuInterrupt.object(), &m->GPU},
        {"Tom GPU object", m->Tom.runGpuObject.object(), m.get()},
        {"Jerry to Tom", m->Jerry.tomInterrupt.object(), &m->Tom},
        {"Jerry DSP interrupt", m->Jerry.dspInterrupt.object(), &m->DSP},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.object, r.expected) << r.what;

    // The interrupt paths arrive: the GPU's interrupt output latches Tom's
    // source 1 once Tom enables it.
    m->write16(0xF000E0, 0x0002);  // INT1: enable the GPU source
    m->GPU.cpuInterrupt(1);
    EXPECT_NE(m->Tom.iLatch & 2, 0);
    EXPECT_EQ(m->interruptVector(2), 64);
    EXPECT_EQ(m->interruptVector(5), 29);
    EXPECT_EQ(m->interruptVector(7), 31);
}

TEST(JaguarMachine, BusMapAndTraps)
{
    FakeFrontend fe;
    fe.setMedium(0, knownCart(0x10000));
    Bytes boot = jagimg::pattern(0x1000, 5);
    fe.setMedium(1, boot);
    auto m = machine();
    auto cartByte = [](uint32_t o) { return uint8_t(o * 7 + (o >> 8)); };

    m->write8(0x1001, 0x5A);
    m->write16(0x2000, 0x1234);
    m->write32(0x3000, 0xA1B2C3D4);
    EXPECT_EQ(m->read8(0x201001), 0x5A);                  // mirror
    EXPECT_EQ(m->read8(0x7FF001 & ~0x1FE000u), 0x5A);
    EXPECT_EQ(m->read16(0x602000), 0x1234);
    EXPECT_EQ(m->read8(0xFF201001), 0x5A);                // upper bits ignored
    EXPECT_EQ(m->read32(0x3002), uint32_t(m->read16(0x3002)) << 16 | m->read16(0x3004));
    EXPECT_EQ(m->read32(0x3000), 0xA1B2C3D4u);
    EXPECT_EQ(m->read32(0x2FFF), 0x00A1B2C3u);  // odd: bytes 2FFF-3002
    EXPECT_EQ(m->read64(0x3000), 0xA1B2C3D400000000ull);
    EXPECT_EQ(m->read64(0x2FFC), 0x00000000A1B2C3D4ull);

    // Cartridge: odd word from two bytes; 6 MB visible; writes ignored.
    EXPECT_EQ(m->read16(0x800001), uint16_t(cartByte(1) << 8 | cartByte(2)));
    EXPECT_EQ(m->read8(0x800405), 0x80);
    EXPECT_EQ(m->read32(0x800404), 0x00802000u);
    m->write8(0x800000, 0x00);
    m->write16(0x800100, 0x0000);
    m->write32(0x800200, 0);
    m->write64(0x800300, 0);
    EXPECT_EQ(m->read8(0x800000), cartByte(0));
    EXPECT_EQ(m->read16(0x800100), uint16_t(cartByte(0x100) << 8 | cartByte(0x101)));
    EXPECT_EQ(m->read64(0x800300) >> 56, cartByte(0x300));
    EXPECT_EQ(m->read8(0xA00000), 0xFF);                  // beyond the image
    EXPECT_EQ(m->read8(0xDFFFFF), 0xFF);
    // Boot ROM.
    EXPECT_EQ(m->read32(0xE00010), jagimg::be32(boot, 0x10));
    m->write16(0xE00010, 0);
    EXPECT_EQ(m->read32(0xE00010), jagimg::be32(boot, 0x10));
    EXPECT_EQ(m->read8(0xE00FFF), boot[0xFFF]);

    // Unmapped: all ones, writes dropped.
    EXPECT_EQ(m->read8(0xF20000), 0xFF);
    EXPECT_EQ(m->read16(0xF20000), 0xFFFF);
    EXPECT_EQ(m->read32(0xFF0000), 0xFFFFFFFFu);
    EXPECT_EQ(m->read64(0xFF0000), ~uint64_t(0));
    m->write32(0xFF0000, 0);
    EXPECT_EQ(m->read32(0xFF0000), 0xFFFFFFFFu);

    // Direct phrase write only up to 0x7FFFFF; split writes land the same.
    m->write64(0x4000, 0x0102030405060708ull);
    m->write64(0x5002, 0x1112131415161718ull);
    EXPECT_EQ(m->read64(0x4000), 0x0102030405060708ull);
    EXPECT_EQ(m->read64(0x5002), 0x1112131415161718ull);
    EXPECT_EQ(m->read8(0x5002), 0x11);

    // Tom's area ignores bit 15; Jerry's has no mirror.
    m->write32(0xF03000, 0xCAFEBABE);
    EXPECT_EQ(m->read8(0xF0B000), 0xCA);
    EXPECT_EQ(m->read32(0xF0B000), 0xCAFEBABEu);
    m->write32(0xF1B000, 0x12345678);
    EXPECT_EQ(m->read32(0xF1B000), 0x12345678u);
    m->write16(0xF1B010, 0xBEEF);                         // one word write
    EXPECT_EQ(m->read16(0xF1B010), 0xBEEF);
    EXPECT_NE(m->read32(0xF13000), 0x12345678u);
}

// The 68000 reads and writes the memories without the bus calls; what it sees
// is the bus map: the DRAM mirror, the cartridge and boot ROM read-only, a
// long across a 64 KB page, and Tom's registers still through the bus.
TEST(JaguarMachine, The68000SeesTheBusMap)
{
    FakeFrontend fe;
    fe.setMedium(0, knownCart(0x10000));
    Bytes boot = jagimg::pattern(0x1000, 5);
    jagimg::putBE32(boot, 4, 0x00E00100);   // a start inside it: the 68000 runs
    fe.setMedium(1, boot);
    auto m = machine();
    const uint16_t program[] = {
        0x33FC, 0x1234, 0x0060, 0x2000,           // move.w #$1234,$602000
        0x33FC, 0x5555, 0x0080, 0x0100,           // move.w #$5555,$800100
        0x3039, 0x0080, 0x0404,                   // move.w $800404,d0
        0x2239, 0x00E0, 0x0000,                   // move.l $E00000,d1
        0x13FC, 0x005A, 0x00F0, 0x004F,           // move.b #$5A,$F0004F
        0x23FC, 0xCAFE, 0xBABE, 0x0001, 0xFFFE,   // move.l #$CAFEBABE,$1FFFE
        0x1439, 0x0001, 0xFFFF,                   // move.b $1FFFF,d2
        0x2639, 0x0001, 0xFFFE,                   // move.l $1FFFE,d3
    };
    uint32_t at = 0x4000;
    for (uint16_t w : program) {
        m->write16(at, w);
        at += 2;
    }
    const uint16_t cartWord = m->read16(0x800100);
    m->M68000.PC = 0x4000;
    for (int i = 0; i < 8; ++i)
        m->M68000.step();
    EXPECT_EQ(m->M68000.PC, at);
    EXPECT_EQ(m->read16(0x2000), 0x1234);
    EXPECT_EQ(m->read16(0x800100), cartWord) << "the cartridge ignores writes";
    EXPECT_EQ(m->M68000.Data[0] & 0xFFFF, 0x0080u);
    EXPECT_EQ(m->M68000.Data[1], uint32_t(boot[0] << 24 | boot[1] << 16 | boot[2] << 8 | boot[3]));
    EXPECT_EQ(m->Tom.reg(0x4E) & 0xFF, 0x5A);
    EXPECT_EQ(m->read32(0x1FFFE), 0xCAFEBABEu);
    EXPECT_EQ(m->M68000.Data[2] & 0xFF, 0xFEu);
    EXPECT_EQ(m->M68000.Data[3], 0xCAFEBABEu);
}

// The GPU's loads and stores reach DRAM as the bus map gives them: the mirror,
// an odd word as two bytes, bytes, longs; the cartridge through the bus.
TEST(JaguarMachine, TheGpuSeesTheBusMap)
{
    FakeFrontend fe;
    fe.setMedium(0, knownCart(0x10000));
    auto m = machine();
    riscasm::Program p;
    p.movei(0x602001, 1).movei(0xABCD, 2).storew(2, 1);           // odd word, mirrored
    p.movei(0x603000, 3).movei(0x11223344, 4).store(4, 3);        // long
    p.movei(0x3005, 5).storeb(4, 5);                              // byte
    p.movei(0x3010, 12).movei(0x5566, 13).storew(13, 12);         // even word
    p.load(3, 6).movei(0x3002, 7).loadw(7, 8).loadb(5, 9);
    p.movei(0x2001, 14).loadw(14, 15);                            // odd word read
    p.movei(0x800404, 10).loadw(10, 11);                          // the cartridge
    p.movei(0xF02114, 29).moveq(0, 28).store(28, 29).nop().nop();
    const std::vector<uint32_t> longs = p.longs();
    for (size_t i = 0; i < longs.size(); ++i)
        m->write32(0xF03000 + uint32_t(4 * i), longs[i]);
    m->write32(0xF02110, 0xF03000);
    m->write32(0xF02114, 1);
    m->GPU.runFor(2000);
    EXPECT_EQ(m->read8(0x2001), 0xAB);
    EXPECT_EQ(m->read8(0x2002), 0xCD);
    EXPECT_EQ(m->read32(0x3000), 0x11223344u);
    EXPECT_EQ(m->read8(0x3005), 0x44);
    EXPECT_EQ(m->read16(0x3010), 0x5566);
    EXPECT_EQ(m->GPU.regs[6], 0x11223344u);
    EXPECT_EQ(m->GPU.regs[8], 0x3344u);
    EXPECT_EQ(m->GPU.regs[9], 0x44u);
    EXPECT_EQ(m->GPU.regs[15], 0xABCDu);
    EXPECT_EQ(m->GPU.regs[11], 0x0080u) << "the entry's high word";
}

TEST(JaguarMachine, BlitterPageWritesRunOnce)
{
    FakeFrontend fe;
    auto m = machine();
    const int blit = m->blitterCounter;
    // One pixel per blit, so that each command is short.
    m->write32(0xF0223C, 0x00010001);
    struct Case { const char *what; int bytes; uint32_t address; int runs; };
    const std::vector<Case> cases = {
        {"byte", 1, 0xF02238, 1},
        {"word", 2, 0xF02238, 1},
        {"odd word", 2, 0xF02239, 2},
        {"long", 4, 0xF02238, 2},
        {"byte through the bit-15 mirror", 1, 0xF0A238, 1},
        {"GPU byte", 1, 0xF02100, 0},
    };
    for (const Case &c : cases) {
        const int before = fe.counters[size_t(blit)].starts;
        if (c.bytes == 1)
            m->write8(c.address, 0);
        else if (c.bytes == 2)
            m->write16(c.address, 0);
        else
            m->write32(c.address, 0);
        EXPECT_EQ(fe.counters[size_t(blit)].starts - before, c.runs) << c.what;
        EXPECT_EQ(fe.counters[size_t(blit)].starts, fe.counters[size_t(blit)].stops) << c.what;
    }
    // Both register bytes of a word write arrive.
    m->write16(0xF02204, 0x1234);  // A1_FLAGS
    EXPECT_EQ(m->Blitter.reg(0x04) >> 16, 0x1234u) << std::hex << m->Blitter.reg(0x04);
}

TEST(JaguarMachine, GpuObjectCredit)
{
    FakeFrontend fe;
    auto m = machine();
    m->GpuClkAcc = -11;
    EXPECT_EQ(m->runGpuObject(10), 1);
    EXPECT_EQ(m->GpuClkAcc, -11);
    m->GpuClkAcc = -10;
    EXPECT_EQ(m->runGpuObject(10), 0);
    EXPECT_EQ(m->GpuClkAcc, -11);  // an idle GPU step costs 1
}

// The GPU's credit run against the plain steps it stands for, on a program
// that runs from local RAM and from DRAM, reaches DRAM and the bus, raises
// its own interrupt through its control register, multiplies with the
// accumulator, divides, switches its register bank, and rewrites its next
// words while they sit in the prefetch; interrupt 3 also arrives from
// outside between runs.
int32_t steppedFor(gpuJaguar &g, int32_t credit)
{
    while (credit > 0) {
        const uint32_t ctl = g.regBank[RISC_CTRL];
        if (!(ctl & RISC_C_GO) || g.lock || ((ctl & RISC_C_SINGLE) && g.singleStop)) {
            g.run();   // does nothing
            return 0;
        }
        credit -= g.run();
    }
    return credit;
}

void loadGpuTestProgram(platformJaguar &m)
{
    namespace cc = riscasm;
    auto put = [&m](uint32_t at, const riscasm::Program &p) {
        const std::vector<uint32_t> longs = p.longs();
        for (size_t i = 0; i < longs.size(); ++i)
            m.write32(at + uint32_t(4 * i), longs[i]);
    };
    // Interrupts 0 and 3: count in r25 and r4, clear the latch and the mask, return.
    for (int n : {0, 3}) {
        riscasm::Program v;
        v.movei(0xF03200 + 0x40 * uint32_t(n), 20).jump(cc::T, 20).nop();
        put(0xF03000 + 16 * uint32_t(n), v);
        riscasm::Program h;
        h.addq(1, n ? 4 : 25);
        riscasm::returnFromInterrupt(h, n);
        put(0xF03200 + 0x40 * uint32_t(n), h);
    }
    // Code in DRAM: a few steps, then back through r9.
    riscasm::Program d;
    d.addq(3, 26).movei(0x12345678, 27).add(27, 26).jump(cc::T, 9).rorq(5, 26);
    put(0x5000, d);

    riscasm::Program p;
    p.movei(0xF03F00, 31)
        .movei(0xF02100, 20)
        .movei(0x90, 21)                 // interrupts 0 and 3 enabled
        .store(21, 20)
        .movei(0xF02104, 2)
        .moveq(3, 3)
        .store(3, 2)                     // MTXC: 3 wide
        .movei(0xF03E00, 3)
        .move(3, 14)
        .movei(0xF02108, 2)
        .store(3, 2)                     // MTXA
        .moveta(20, 20)                  // bank 1: the flags' address and 0x90
        .moveta(21, 21)
        .moveq(30, 11)
        .movepc(10)
        .addq(4, 10)
        .label("loop")
        .movei(0x4000, 1)
        .store(11, 1)
        .storew(11, 1)
        .addq(3, 1)
        .storeb(11, 1)
        .load(14, 5)
        .loadw(1, 6)
        .loadb(1, 7)
        .load14n(8, 8)
        .addq(1, 5)
        .store14n(5, 4)
        .imultn(5, 6)
        .imacn(7, 8)
        .resmac(12)
        .moveq(7, 13)
        .div(13, 12)
        .moveta(12, 1)
        .moveta(11, 2)
        .mmult(1, 15)
        .movei(0x4090, 3)
        .store(3, 20)                    // bank 1 for three steps
        .moveq(5, 6)
        .add(6, 7)
        .store(21, 20)
        .movei(0xF02114, 16)
        .moveq(5, 17)                    // GO and the interrupt-0 request
        .store(17, 16)
        .movei(0x5000, 18)
        .movepc(9)
        .addq(8, 9)
        .jump(cc::T, 18)
        .nop()
        .moveq(3, 24)
        .label("inner")
        .subq(1, 24)
        .jr(cc::NE, "inner")
        .addq(1, 26);
    // The store rewrites the long after its own, already in the prefetch.
    while ((p.size() + 6) % 4)
        p.nop();
    p.movei(0x08310833, 19)              // addq 1, r17; addq 1, r19
        .movepc(23)
        .addq(8, 23)
        .store(19, 23)
        .nop()
        .nop()
        .nop()
        .subq(1, 11)
        .jump(cc::NE, 10)
        .nop();
    p.movei(0xF02114, 29).moveq(0, 28).store(28, 29).nop().nop();
    put(0xF03400, p);
    m.write32(0xF02110, 0xF03400);
    m.write32(0xF02114, 1);
}

TEST(JaguarMachine, GpuCreditRunIsThePlainSteps)
{
    FakeFrontend fe;
    fe.setMedium(0, knownCart(0x10000));
    auto stepped = machine();
    auto credited = machine();
    loadGpuTestProgram(*stepped);
    loadGpuTestProgram(*credited);
    gpuJaguar &a = stepped->GPU;
    gpuJaguar &b = credited->GPU;
    const int32_t chunks[] = {1, 2, 3, 5, 17, 64, 250, 9};
    int runs = 0;
    for (; runs < 4000 && (a.regBank[RISC_CTRL] & RISC_C_GO); ++runs) {
        if (runs % 7 == 3) {
            a.raiseInterrupt(3);
            b.raiseInterrupt(3);
        }
        const int32_t credit = chunks[runs % 8];
        ASSERT_EQ(b.runFor(credit), steppedFor(a, credit)) << "run " << runs;
        ASSERT_EQ(0, std::memcmp(a.regs, b.regs, sizeof a.regs)) << "run " << runs;
        ASSERT_EQ(0, std::memcmp(a.regBank, b.regBank, sizeof a.regBank)) << "run " << runs;
        ASSERT_EQ(0, std::memcmp(a.ram, b.ram, sizeof a.ram)) << "run " << runs;
        ASSERT_EQ(a.prefetch[0], b.prefetch[0]) << "run " << runs;
        ASSERT_EQ(a.prefetch[1], b.prefetch[1]) << "run " << runs;
        ASSERT_EQ(a.cycles, b.cycles) << "run " << runs;
        ASSERT_EQ(a.atomize, b.atomize) << "run " << runs;
        ASSERT_EQ(a.aluRes, b.aluRes) << "run " << runs;
        ASSERT_EQ(a.divRem, b.divRem) << "run " << runs;
    }
    EXPECT_FALSE(b.regBank[RISC_CTRL] & RISC_C_GO) << "the program ran to its end";
    EXPECT_EQ(0, std::memcmp(stepped->Memory, credited->Memory, sizeof stepped->Memory));
    EXPECT_EQ(b.regs[25], 30u) << "interrupt 0 once a pass";
    EXPECT_GT(b.regs[4], 0u) << "interrupt 3 taken";
    EXPECT_EQ(b.regs[11], 0u);
    EXPECT_EQ(b.regs[32 + 7], 5u * 30) << "bank 1 once a pass";
    EXPECT_EQ(b.regs[17], 6u) << "the rewritten words ran";
}

TEST(JaguarMachine, Pads)
{
    // Element positions by identifier.
    const char *ids[21] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Pause", "Option", "0", "1", "2",
                           "3", "4", "5", "6", "7", "8", "9", "star", "pound"};
    const PlatformInfo info = platformJaguar::platformInfo();
    ASSERT_EQ(info.controllers[0].elements.length(), 21);
    for (int k = 0; k < 21; ++k)
        ASSERT_EQ(std::string(info.controllers[0].elements[k].id.constData()), ids[k]) << k;

    struct Bit { int key; int bit0; int bit1; };
    const std::vector<Bit> bits = {
        {0, 0, 12}, {1, 1, 13}, {2, 2, 14}, {3, 3, 15}, {19, 4, 8}, {16, 5, 9}, {13, 6, 10}, {10, 7, 11},
        {9, 8, 4}, {17, 9, 5}, {14, 10, 6}, {11, 11, 7}, {20, 12, 0}, {18, 13, 1}, {15, 14, 2}, {12, 15, 3},
        {7, 16, 22}, {4, 17, 23}, {5, 19, 21}, {6, 21, 19}, {8, 23, 17}};
    FakeFrontend fe;
    auto m = machine();
    for (const Bit &b : bits) {
        for (int port = 0; port < 2; ++port) {
            fe.inputs = ATArray<feInputData>();
            fe.setInput(port, b.key, 1);
            m->readPads();
            EXPECT_EQ(m->Jerry.padWords[port], 1u << (port ? b.bit1 : b.bit0)) << ids[b.key] << " port " << port;
            EXPECT_EQ(m->Jerry.padWords[1 - port], 0u);
        }
    }
    // No records; a third record ignored; a momentary press seen once.
    fe.inputs = ATArray<feInputData>();
    m->readPads();
    EXPECT_EQ(m->Jerry.padWords[0] | m->Jerry.padWords[1], 0u);
    fe.setInput(2, 0, 1);
    m->readPads();
    EXPECT_EQ(m->Jerry.padWords[0] | m->Jerry.padWords[1], 0u);
    fe.setInput(0, 20, 1, true);
    m->readPads();
    EXPECT_EQ(m->Jerry.padWords[0], 1u << 12);
    m->readPads();
    EXPECT_EQ(m->Jerry.padWords[0], 0u);
}

TEST(JaguarMachine, StartsFromEachMedium)
{
    Bytes boot(0x1000, 0x4E);
    jagimg::putBE32(boot, 0, 0x001FF000);
    jagimg::putBE32(boot, 4, 0x00E00100);
    const Bytes prog(64, 0x4E);
    struct Case { const char *what; Bytes medium; bool withBoot; uint32_t pc, sp; bool unlocked; };
    const std::vector<Case> cases = {
        {"cartridge", knownCart(0x4000), false, 0x802000, 0x200000, true},
        {"cartridge with boot ROM", knownCart(0x4000), true, 0xE00100, 0x1FF000, false},
        {"JAGR", jagimg::jagr(3, 0x4000, 0x4010, prog), true, 0x4010, 0x200000, true},
        {"COFF", jagimg::coff({{".text", 0x6000, prog}}), false, 0x6000, 0x200000, true},
        {"nothing", {}, false, 0xFFFFFFFF, 0x200000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrontend fe;
        if (!c.medium.empty())
            fe.setMedium(0, c.medium);
        if (c.withBoot)
            fe.setMedium(1, boot);
        auto m = machine();
        EXPECT_EQ(m->M68000.PC & 0xFFFFFF, c.pc & 0xFFFFFF);
        EXPECT_EQ(m->M68000.Addr[7], c.sp);
        EXPECT_EQ(m->GPU.lock == 0, c.unlocked);
        EXPECT_EQ(m->DSP.lock == 0, c.unlocked);
        EXPECT_TRUE(std::find(fe.logLines.begin(), fe.logLines.end(), std::string(">>>>>")) != fe.logLines.end());
        // With nothing to run the 68000 stays stopped, and the log says so.
        const bool empty = c.medium.empty() && !c.withBoot;
        EXPECT_EQ(fe.logLines.size(), empty ? 2u : 1u);
        EXPECT_EQ((m->M68000.iFlags & cpu68K::IF_STOPPED) != 0, empty);
    }
}

// A program whose start holds nothing that was loaded (a COFF placed at
// 0xFFFFFF00, seen by the 68000 at 0xFFFF00 where there is no memory, while
// its bytes land in DRAM at 0x1FFF00; a "JAGR" file of its header alone)
// leaves the 68000 stopped, after reset too: it pushes nothing down its
// stack into the chips' registers, and every frame still ends with one
// picture and its samples.
TEST(JaguarMachine, NothingLoadedAtTheStartStopsThe68000)
{
    Bytes text(256);
    for (size_t i = 0; i < text.size(); i += 2) {
        text[i] = 0x4E;   // nop
        text[i + 1] = 0x71;
    }
    Bytes jagrHead = jagimg::jagr(2, 0x4000, 0, {});
    jagrHead.resize(0x20);
    const struct
    {
        const char *what;
        Bytes medium;
        const char *log;
    } cases[] = {
        {"COFF at 0xFFFFFF00", jagimg::coff({{".text", 0xFFFFFF00, text}, {".bss", 0, {}, 0x100}}),
         "Warning::> Jaguar: the program starts at 0xFFFFFF00, where none of its bytes were loaded; "
         "the 68000 is stopped"},
        {"JAGR header only", jagimg::jagr(3, 0x4000, 0x4000, {}),
         "Warning::> Jaguar: the program starts at 0x00004000, where none of its bytes were loaded; "
         "the 68000 is stopped"},
        {"JAGR cut in its header", jagrHead,
         "Warning::> Jaguar: the program starts at 0xFFFFFFFF, where none of its bytes were loaded; "
         "the 68000 is stopped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeFrontend fe;
        fe.setMedium(0, c.medium);
        auto m = machine();
        ASSERT_EQ(fe.logLines.size(), 2u);
        EXPECT_EQ(fe.logLines[0], c.log);
        const Bytes dram(m->Memory, m->Memory + sizeof m->Memory);
        for (int round = 0; round < 2; ++round) {
            const uint32_t pc = m->M68000.PC;
            for (int f = 0; f < 3; ++f)
                m->runFrame();
            EXPECT_NE(m->M68000.iFlags & cpu68K::IF_STOPPED, 0);
            EXPECT_EQ(m->M68000.PC, pc);
            EXPECT_EQ(m->M68000.Addr[7], 0x200000u) << "nothing pushed";
            // Past the vectors (where Tom's object processor, its list
            // pointer still 0, writes its bitmap object back) DRAM stays.
            EXPECT_TRUE(std::equal(dram.begin() + 0x100, dram.end(), m->Memory + 0x100));
            m->reset();
        }
        EXPECT_EQ(fe.frames.size(), 6u);
        EXPECT_EQ(fe.audioSyncs, 6);
    }
}

TEST(JaguarMachine, EmptyMachineFrames)
{
    FakeFrontend fe;
    auto m = machine();
    const uint32_t t0 = m->tickCounter;
    size_t samples = 0;
    for (int f = 0; f < 10; ++f) {
        const size_t before = fe.audioFrames.size();
        m->runFrame();
        const size_t n = fe.audioFrames.size() - before;
        EXPECT_GE(n, 734u);
        EXPECT_LE(n, 736u);
        samples += n;
    }
    const uint64_t ticks = m->tickCounter - t0;
    EXPECT_NEAR(double(samples), double(2 * ticks / 603), 1.0);
    EXPECT_EQ(fe.audioSyncs, 10);
    for (const auto &s : fe.audioFrames)
        ASSERT_EQ(s, Bytes(4, 0));
    EXPECT_EQ(fe.frames.size(), 10u);
    for (const auto &f : fe.frames)
        for (uint8_t p : f.pixels)
            ASSERT_EQ(p, 0);
    for (const auto &c : fe.counters)
        EXPECT_EQ(c.starts, c.stops) << c.name;
    EXPECT_EQ(fe.counters[size_t(m->execCounter)].starts, 10);
}

} // namespace

namespace {

// A cartridge that loops on NOPs at 0x802000: every step is 4 or 10 cycles.
Bytes nopCart()
{
    Bytes prog;
    for (int i = 0; i < 64; ++i) {
        prog.push_back(0x4E);
        prog.push_back(0x71);
    }
    prog.push_back(0x60);                       // bra.s back to the start
    prog.push_back(uint8_t(-(64 * 2 + 2)));
    return jagimg::cartridge(prog);
}

TEST(JaguarMachine, FrameClocksAndSampleThreshold)
{
    for (int32_t acc0 : {0, 594, 595, 602}) {
        SCOPED_TRACE(acc0);
        FakeFrontend fe;
        fe.setMedium(0, nopCart());
        auto m = std::make_unique<platformJaguar>();
        m->SampleClkAcc = acc0;
        const uint32_t t0 = m->tickCounter;
        m->runFrame();
        const uint32_t cycles = m->tickCounter - t0;
        EXPECT_GE(cycles, uint32_t(platformJaguar::kFrameCycles));
        EXPECT_LT(cycles, uint32_t(platformJaguar::kFrameCycles + 10)) << "the budget ends the frame";
        const int64_t total = acc0 + 2 * int64_t(cycles);
        EXPECT_EQ(int64_t(fe.audioFrames.size()), total / 603) << "one sample each time the count passes 602";
        EXPECT_EQ(m->SampleClkAcc, total % 603) << "the remainder is carried";
        EXPECT_LE(m->GpuClkAcc, 0) << "the GPU caught up";
        // The next frame starts a fresh budget: the overshoot is not carried.
        const uint32_t t1 = m->tickCounter;
        m->runFrame();
        EXPECT_GE(m->tickCounter - t1, uint32_t(platformJaguar::kFrameCycles));
        EXPECT_LT(m->tickCounter - t1, uint32_t(platformJaguar::kFrameCycles + 10));
    }
}

} // namespace
