// MC68000 core: reset, exceptions, interrupts, bus conventions, cycle model
// and the instruction groups' corner cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cpu_68k.h"

namespace {

struct Access
{
    char kind;       // 'r' or 'w'
    int width;       // 8 or 16
    uint32_t address;
    uint32_t data;
    bool operator==(const Access &o) const
    {
        return kind == o.kind && width == o.width && address == o.address && data == o.data;
    }
};

std::ostream &operator<<(std::ostream &os, const Access &a)
{
    return os << a.kind << a.width << "@" << std::hex << a.address << "=" << a.data << std::dec;
}

// 1 MB of RAM mirrored over the address space, with an access log.
struct TestBus : ADelegateAllow
{
    std::vector<uint8_t> mem = std::vector<uint8_t>(1u << 20);
    std::vector<Access> log;
    int ackVector = -1;
    int ackLevel = 0;
    int resets = 0;

    uint8_t &at(uint32_t a) { return mem[a & 0xFFFFF]; }
    uint8_t read8(uint32_t a) { log.push_back({'r', 8, a, at(a)}); return at(a); }
    uint16_t read16(uint32_t a)
    {
        const uint16_t v = uint16_t((at(a) << 8) | at(a + 1));
        log.push_back({'r', 16, a, v});
        return v;
    }
    void write8(uint32_t a, uint8_t v) { log.push_back({'w', 8, a, v}); at(a) = v; }
    void write16(uint32_t a, uint16_t v)
    {
        log.push_back({'w', 16, a, v});
        at(a) = uint8_t(v >> 8);
        at(a + 1) = uint8_t(v);
    }
    int32_t ack(int32_t level) { ackLevel = level; return ackVector; }
    void resetDevices() { ++resets; }

    void word(uint32_t a, uint16_t v) { at(a) = uint8_t(v >> 8); at(a + 1) = uint8_t(v); }
    void lng(uint32_t a, uint32_t v) { word(a, uint16_t(v >> 16)); word(a + 2, uint16_t(v)); }
    uint16_t word(uint32_t a) { return uint16_t((at(a) << 8) | at(a + 1)); }
    uint32_t lng(uint32_t a) { return (uint32_t(word(a)) << 16) | word(a + 2); }
};

class Cpu68k : public ::testing::Test
{
protected:
    TestBus bus;
    cpu68K cpu{"M68000", nullptr};

    void SetUp() override
    {
        cpu.read8.bind<&TestBus::read8>(&bus);
        cpu.read16.bind<&TestBus::read16>(&bus);
        cpu.write8.bind<&TestBus::write8>(&bus);
        cpu.write16.bind<&TestBus::write16>(&bus);
        bus.lng(0, 0x1000);
        bus.lng(4, 0x400);
        // Every exception vector points at its own handler address.
        for (uint32_t v = 2; v < 64; ++v)
            bus.lng(v * 4, 0x8000 + v * 0x10);
        cpu.reset();
        bus.log.clear();
    }
    // Places code at 0x400 and executes one instruction there.
    int run(std::initializer_list<uint16_t> code, uint32_t at = 0x400)
    {
        uint32_t a = at;
        for (uint16_t w : code) {
            bus.word(a, w);
            a += 2;
        }
        cpu.PC = at;
        bus.log.clear();
        return cpu.step();
    }
    static uint32_t handler(int vector) { return 0x8000 + uint32_t(vector) * 0x10; }
    uint16_t ccr() const { return cpu.Status & 0x1F; }
};

TEST_F(Cpu68k, ResetLoadsStackAndProgramCounter)
{
    for (int i = 0; i < 8; ++i) {
        cpu.Data[i] = 0x11111111u * uint32_t(i + 1);
        cpu.Addr[i] = 0x22222222u;
    }
    cpu.iFlags = 0x0F;
    cpu.Status = 0x0015;
    bus.log.clear();
    cpu.reset();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(cpu.Data[i], 0u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(cpu.Addr[i], 0u);
    EXPECT_EQ(cpu.Addr[7], 0x1000u);
    EXPECT_EQ(cpu.SvcSP, 0x1000u);
    EXPECT_EQ(cpu.PC, 0x400u);
    EXPECT_EQ(cpu.Status, 0x2700);
    EXPECT_EQ(cpu.iFlags, 0);
    const std::vector<Access> want = {
        {'r', 16, 0, 0}, {'r', 16, 2, 0x1000}, {'r', 16, 4, 0}, {'r', 16, 6, 0x400}};
    EXPECT_EQ(bus.log, want);
}

TEST_F(Cpu68k, StoppedStepTouchesNothing)
{
    EXPECT_EQ(run({0x4E72, 0x2000}), 8);
    EXPECT_EQ(cpu.iFlags & 1, 1);
    EXPECT_EQ(cpu.PC, 0x404u);
    bus.log.clear();
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(cpu.PC, 0x404u);
}

TEST_F(Cpu68k, IllegalOpcodesPushTheirOwnAddress)
{
    struct Case { uint16_t op; int vector; };
    const Case cases[] = {
        {0x4AFC, 4}, {0xA000, 10}, {0xAFFF, 10}, {0xF000, 11}, {0xFFFF, 11},
        {0x4E74, 4}, {0x4E7A, 4}, {0x42C0, 4}, {0x0E00, 4}, {0x7100, 4}, {0xC180, 4},
        {0x4C00, 4}, {0x4E00, 4}, {0x083C, 4},   // BTST #n,#imm
        {0x41C0, 4},   // LEA D0
        {0x4EC0, 4},   // JMP D0
        {0x4EDF, 4},   // JMP (A7)+
        {0x2E7D, 4},   // MOVEA.L with source mode 7/5
        {0x1048, 4},   // MOVEA.B
        {0x11C8, 4},   // MOVE.B A0,...
        {0x00C0, 4},   // size 11 in ORI
        {0xE8C0, 4},   // memory shift with bit 11 set
        {0x4880 | 0x08, 4},   // MOVEM to memory from An mode
        {0x4CE0, 4},   // MOVEM to registers with -(An)
    };
    for (const Case &c : cases) {
        SetUp();
        cpu.Addr[7] = 0x2000;
        const uint32_t at = 0x600;
        run({c.op, 0, 0, 0}, at);
        EXPECT_EQ(cpu.PC, handler(c.vector)) << std::hex << c.op;
        EXPECT_EQ(cpu.Addr[7], 0x1FFAu) << std::hex << c.op;
        EXPECT_EQ(bus.lng(0x1FFC), at) << std::hex << c.op;
        EXPECT_EQ(bus.word(0x1FFA), 0x2700) << std::hex << c.op;
    }
}

TEST_F(Cpu68k, TrapFrameOrderAndCycles)
{
    cpu.Addr[7] = 0x2000;
    cpu.Status = 0x2705;
    EXPECT_EQ(run({0x4E43}), 34);
    EXPECT_EQ(cpu.Addr[7], 0x1FFAu);
    EXPECT_EQ(bus.lng(0x1FFC), 0x402u);
    EXPECT_EQ(bus.word(0x1FFA), 0x2705);
    EXPECT_EQ(cpu.PC, handler(35));
    const std::vector<Access> want = {
        {'r', 16, 0x400, 0x4E43}, {'w', 16, 0x1FFC, 0}, {'w', 16, 0x1FFE, 0x402},
        {'w', 16, 0x1FFA, 0x2705}, {'r', 16, 0x8C, 0}, {'r', 16, 0x8E, uint32_t(handler(35))}};
    EXPECT_EQ(bus.log, want);
}

TEST_F(Cpu68k, ExceptionFromUserModeSwitchesStacks)
{
    cpu.Status = 0x8000 | 0x0003;   // user mode, trace on
    cpu.Addr[7] = 0x3000;           // user stack
    cpu.SvcSP = 0x2000;             // supervisor stack
    run({0x4E40});
    EXPECT_EQ(cpu.SvcSP, 0x3000u);
    EXPECT_EQ(cpu.Addr[7], 0x1FFAu);
    EXPECT_EQ(bus.word(0x1FFA), 0x8003);
    // Supervisor mode, trace cleared, condition codes kept.
    EXPECT_EQ(cpu.Status, 0x2003);

    // RTE returns to user mode with the stacks exchanged back.
    bus.word(handler(32), 0x4E73);
    cpu.PC = handler(32);
    cpu.step();
    EXPECT_EQ(cpu.PC, 0x402u);
    EXPECT_EQ(cpu.Status, 0x8003);
    EXPECT_EQ(cpu.Addr[7], 0x3000u);
    EXPECT_EQ(cpu.SvcSP, 0x2000u);
}

TEST_F(Cpu68k, InterruptMaskAndEntry)
{
    cpu.Status = 0x2200;
    cpu.iFlags = 0x000A;
    EXPECT_EQ(cpu.interrupt(2), 0);
    EXPECT_EQ(cpu.iFlags, 0x0004);
    EXPECT_EQ(cpu.Status, 0x2200);

    // A stopped processor with mask 0 wakes; autovector 26 at 0x68.
    run({0x4E72, 0x0000});   // STOP #0 leaves user mode
    cpu.SvcSP = 0x2000;
    const uint32_t resume = cpu.PC;
    EXPECT_EQ(cpu.interrupt(2), 44);
    EXPECT_EQ(cpu.iFlags & 1, 0);
    EXPECT_EQ(cpu.Status, 0x2200);
    EXPECT_EQ(cpu.PC, handler(26));
    EXPECT_EQ(cpu.Addr[7], 0x1FFAu);
    EXPECT_EQ(bus.lng(0x1FFC), resume);
    EXPECT_EQ(bus.word(0x1FFA), 0x0000);
}

TEST_F(Cpu68k, InterruptVectorSources)
{
    cpu.Status = 0x2000;
    bus.lng(0x68, 0);   // empty autovector: spurious through vector 15
    EXPECT_EQ(cpu.interrupt(2), 44);
    EXPECT_EQ(cpu.PC, handler(15));

    SetUp();
    cpu.Status = 0x2000;
    cpu.interruptAck.bind<&TestBus::ack>(&bus);
    bus.ackVector = 0x140 | 64;   // only the low 8 bits count
    bus.lng(64 * 4, 0x9000);
    EXPECT_EQ(cpu.interrupt(2), 44);
    EXPECT_EQ(bus.ackLevel, 2);
    EXPECT_EQ(cpu.PC, bus.lng(64 * 4));
}

TEST_F(Cpu68k, OddWordAddressesAreMadeEven)
{
    cpu.Addr[0] = 0x1001;
    bus.word(0x1000, 0xBEEF);
    run({0x3010});   // MOVE.W (A0),D0
    EXPECT_EQ(cpu.Data[0] & 0xFFFF, 0xBEEFu);
    EXPECT_EQ(bus.log[1].address, 0x1000u);

    cpu.Data[1] = 0x12345678;
    run({0x2081});   // MOVE.L D1,(A0)
    const std::vector<Access> want = {
        {'r', 16, 0x400, 0x2081}, {'w', 16, 0x1000, 0x1234}, {'w', 16, 0x1002, 0x5678}};
    EXPECT_EQ(bus.log, want);
}

TEST_F(Cpu68k, BusOrderOpcodeExtensionsOperands)
{
    // MOVE.L ($00012340).L,(8,A0)
    bus.lng(0x12340, 0xCAFEF00D);
    cpu.Addr[0] = 0x2000;
    const int cyc = run({0x2179, 0x0001, 0x2340, 0x0008});
    const std::vector<Access> want = {
        {'r', 16, 0x400, 0x2179}, {'r', 16, 0x402, 0x0001}, {'r', 16, 0x404, 0x2340},
        {'r', 16, 0x12340, 0xCAFE}, {'r', 16, 0x12342, 0xF00D}, {'r', 16, 0x406, 0x0008},
        {'w', 16, 0x2008, 0xCAFE}, {'w', 16, 0x200A, 0xF00D}};
    EXPECT_EQ(bus.log, want);
    EXPECT_EQ(cyc, 32);
    EXPECT_EQ(cpu.lastEA, 0x2008u);
}

TEST_F(Cpu68k, ByteStepsOfA7StayEven)
{
    cpu.Addr[7] = 0x1000;
    cpu.Data[0] = 0xAB;
    run({0x1F00});   // MOVE.B D0,-(A7)
    EXPECT_EQ(cpu.Addr[7], 0x0FFEu);
    EXPECT_EQ(bus.at(0x0FFE), 0xAB);
    run({0x101F});   // MOVE.B (A7)+,D0
    EXPECT_EQ(cpu.Addr[7], 0x1000u);
    run({0x1027});   // MOVE.B -(A7),D0
    EXPECT_EQ(cpu.Addr[7], 0x0FFEu);
}

TEST_F(Cpu68k, AddxMemoryStepsBySize)
{
    struct Case { uint16_t op; uint32_t step1, step7; };
    // ADDX.B/.W/.L -(A1),-(A2) and the same with A7 as destination.
    const Case cases[] = {{0xD509, 1, 2}, {0xD549, 2, 2}, {0xD589, 4, 4}};
    for (const Case &c : cases) {
        cpu.Addr[1] = 0x2000;
        cpu.Addr[2] = 0x3000;
        run({c.op});
        EXPECT_EQ(cpu.Addr[1], 0x2000 - c.step1) << std::hex << c.op;
        EXPECT_EQ(cpu.Addr[2], 0x3000 - c.step1) << std::hex << c.op;
        cpu.Addr[7] = 0x3000;
        run({uint16_t(c.op | 0x0E00)});   // ADDX -(A1),-(A7)
        EXPECT_EQ(cpu.Addr[7], 0x3000 - c.step7) << std::hex << c.op;
    }
}

TEST_F(Cpu68k, AddxSubxZeroFlagOnlyCleared)
{
    // ADDX.B D1,D0: 0x80 + 0x80 = 0 with carry; Z stays as it was.
    cpu.Data[0] = 0x80;
    cpu.Data[1] = 0x80;
    cpu.Status = 0x2700;
    run({0xD101});
    EXPECT_EQ(cpu.Data[0] & 0xFF, 0u);
    EXPECT_EQ(ccr(), 0x13);   // X C V
    cpu.Data[0] = 0;
    cpu.Data[1] = 0;
    cpu.Status = 0x2704;       // Z set, X clear
    run({0x9101});             // SUBX.B D1,D0
    EXPECT_EQ(ccr(), 0x04);
}

struct BcdCase { uint16_t op; uint32_t d0, d1; uint16_t ccrIn; uint32_t result; uint16_t ccrOut; };

TEST_F(Cpu68k, BcdArithmetic)
{
    const BcdCase cases[] = {
        // ABCD D0,D1
        {0xC300, 0x45, 0x38, 0x04, 0x83, 0x0A},   // V from the correction, N, Z cleared
        {0xC300, 0x01, 0x99, 0x04, 0x00, 0x15},   // carry, Z kept
        {0xC300, 0x01, 0x99, 0x00, 0x00, 0x11},   // carry, Z stays clear
        // SBCD D0,D1: 0x00 - 0x01
        {0x8300, 0x01, 0x00, 0x00, 0x99, 0x19},
        // NBCD D1
        {0x4801, 0x00, 0x00, 0x04, 0x00, 0x04},
        {0x4801, 0x00, 0x01, 0x00, 0x99, 0x19},
    };
    for (const BcdCase &c : cases) {
        cpu.Data[0] = c.d0;
        cpu.Data[1] = 0xFFFFFF00u | c.d1;
        cpu.Status = uint16_t(0x2700 | c.ccrIn);
        run({c.op});
        EXPECT_EQ(cpu.Data[1], 0xFFFFFF00u | c.result) << std::hex << c.op << " " << c.d0 << " " << c.d1;
        EXPECT_EQ(ccr(), c.ccrOut) << std::hex << c.op << " " << c.d0 << " " << c.d1;
    }
}

struct ShiftCase { const char *name; uint16_t op; uint32_t value; uint32_t count; uint16_t ccrIn; uint32_t result; uint16_t ccrOut; };

TEST_F(Cpu68k, ShiftsAndRotates)
{
    // Register counts come from D1; the shifted register is D0.
    const ShiftCase cases[] = {
        {"LSL.L D1 by 32", 0xE3A8, 0x00000001, 32, 0x00, 0, 0x15},
        {"LSL.L D1 by 33", 0xE3A8, 0xFFFFFFFF, 33, 0x10, 0, 0x04},
        {"LSL.L D1 by 0", 0xE3A8, 0x80000001, 0, 0x13, 0x80000001, 0x18},
        {"LSR.L D1 by 32", 0xE2A8, 0x80000000, 32, 0x00, 0, 0x15},
        {"LSR.L D1 by 63", 0xE2A8, 0xFFFFFFFF, 63, 0x00, 0, 0x04},
        {"ROXL.L D1 by 0", 0xE3B0, 0x12345678, 0, 0x10, 0x12345678, 0x11},
        {"ROXL.L D1 by 33", 0xE3B0, 0x12345678, 33, 0x10, 0x12345678, 0x11},
        {"ROXR.B D1 by 9", 0xE230, 0x000000A5, 9, 0x00, 0xA5, 0x08},
        {"ROXR.B D1 by 1", 0xE230, 0x00000001, 1, 0x10, 0x80, 0x19},
        {"ROL.B D1 by 8", 0xE338, 0x00000081, 8, 0x10, 0x81, 0x19},
        {"ROL.L D1 by 0", 0xE3B8, 0x80000000, 0, 0x11, 0x80000000, 0x18},
        {"ROR.L D1 by 36", 0xE2B8, 0x0000000F, 36, 0x00, 0xF0000000, 0x09},
        {"ASL.B #1 of 0x40", 0xE300, 0x40, 0, 0x00, 0x80, 0x0A},
        {"ASL.L D1 by 31", 0xE3A0, 0x00000001, 31, 0x00, 0x80000000, 0x0A},
        {"ASL.L D1 by 32", 0xE3A0, 0x00000001, 32, 0x00, 0, 0x17},
        {"ASL.W D1 by 40", 0xE360, 0x00008000, 40, 0x00, 0, 0x06},
        {"ASR.B D1 by 9 of 0x80", 0xE220, 0x80, 9, 0x00, 0xFF, 0x19},
        {"ASR.L D1 by 63", 0xE2A0, 0x80000000, 63, 0x00, 0xFFFFFFFF, 0x19},
        {"ASR.L D1 by 0", 0xE2A0, 0x80000000, 0, 0x13, 0x80000000, 0x18},
    };
    for (const ShiftCase &c : cases) {
        cpu.Data[0] = c.value;
        cpu.Data[1] = c.count;
        cpu.Status = uint16_t(0x2700 | c.ccrIn);
        run({c.op});
        const uint32_t mask = ((c.op >> 6) & 3) == 0 ? 0xFF : ((c.op >> 6) & 3) == 1 ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(cpu.Data[0] & mask, c.result) << c.name;
        EXPECT_EQ(ccr(), c.ccrOut) << c.name;
    }
}

TEST_F(Cpu68k, ShiftCycles)
{
    cpu.Data[1] = 20;
    EXPECT_EQ(run({0xE3A8}), 4 + 2 + 40 + 2);   // LSL.L D1,D0
    EXPECT_EQ(run({0xE148}), 4 + 2 + 16);       // LSL.W #8,D0
    cpu.Addr[0] = 0x2000;
    EXPECT_EQ(run({0xE1D0}), 4 + 8);            // ASL.W (A0)
}

struct DivCase { const char *name; uint16_t op; uint32_t dividend; uint16_t divisor; uint32_t result; uint16_t ccrOut; };

TEST_F(Cpu68k, Division)
{
    const DivCase cases[] = {
        // Overflow: V set, N and Z from the quotient's low word, register kept.
        {"DIVU overflow", 0x80C1, 0x00010000, 1, 0x00010000, 0x06},
        {"DIVS -7/2", 0x81C1, uint32_t(-7), 2, 0xFFFFFFFD, 0x08},
        {"DIVS 7/-2", 0x81C1, 7, uint16_t(-2), 0x0001FFFD, 0x08},
        {"DIVS min/-1", 0x81C1, 0x80000000, 0xFFFF, 0x80000000, 0x06},
        {"DIVU 100/7", 0x80C1, 100, 7, 0x0002000E, 0x00},
    };
    for (const DivCase &c : cases) {
        cpu.Data[0] = c.dividend;
        cpu.Data[1] = c.divisor;
        cpu.Status = 0x2701;   // C set: always cleared
        const int cyc = run({c.op});
        EXPECT_EQ(cpu.Data[0], c.result) << c.name;
        EXPECT_EQ(ccr() & 0x0F, c.ccrOut) << c.name;
        EXPECT_EQ(cyc, 4 + ((c.op & 0x100) ? 154 : 136)) << c.name;
    }
}

TEST_F(Cpu68k, DivideByZeroTrapsWithCarryCleared)
{
    cpu.Addr[7] = 0x2000;
    cpu.Data[0] = 1234;
    cpu.Data[1] = 0;
    cpu.Status = 0x271F;
    const int cyc = run({0x80C1});
    EXPECT_EQ(cpu.PC, handler(5));
    EXPECT_EQ(bus.lng(0x1FFC), 0x402u);
    EXPECT_EQ(bus.word(0x1FFA) & 0x1F, 0x1E);
    EXPECT_EQ(cpu.Data[0], 1234u);
    EXPECT_EQ(cyc, 34);
}

TEST_F(Cpu68k, MultiplyTiming)
{
    cpu.Data[0] = 3;
    cpu.Data[1] = 0xFFFF;
    EXPECT_EQ(run({0xC0C1}), 4 + 34 + 32);   // MULU D1,D0
    EXPECT_EQ(cpu.Data[0], 3u * 0xFFFF);
    cpu.Data[1] = 0;
    EXPECT_EQ(run({0xC1C1}), 4 + 34);        // MULS D1,D0
    EXPECT_EQ(ccr() & 0xF, 0x4);
    // MULS counts bit changes of the source with a 0 below bit 0: 0xFFFF has one.
    cpu.Data[0] = 5;
    cpu.Data[1] = 0xFFFF;
    EXPECT_EQ(run({0xC1C1}), 4 + 34 + 2);
    EXPECT_EQ(cpu.Data[0], uint32_t(-5));
    cpu.Data[1] = 0x5555;
    EXPECT_EQ(run({0xC1C1}), 4 + 34 + 32);
}

TEST_F(Cpu68k, BranchTiming)
{
    cpu.Status = 0x2704;   // Z set: BNE not taken
    EXPECT_EQ(run({0x6600, 0x0100}), 12);
    EXPECT_EQ(cpu.PC, 0x404u);
    ASSERT_EQ(bus.log.size(), 1u);   // the displacement word is not read

    EXPECT_EQ(run({0x6700, 0x0100}), 4 + 4 + 2);   // BEQ.W taken
    EXPECT_EQ(cpu.PC, 0x502u);
    EXPECT_EQ(run({0x6010}), 10);                  // BRA.B
    EXPECT_EQ(cpu.PC, 0x412u);
    EXPECT_EQ(run({0x60FE}), 10);                  // BRA.B to itself
    EXPECT_EQ(cpu.PC, 0x400u);
    EXPECT_EQ(run({0x6610}), 8);                   // BNE.B not taken

    cpu.Data[0] = 0;
    EXPECT_EQ(run({0x51C8, 0xFFFE}), 14);          // DBF D0 expires
    EXPECT_EQ(cpu.Data[0], 0xFFFFu);
    EXPECT_EQ(cpu.PC, 0x404u);
    EXPECT_EQ(run({0x51C8, 0xFFFE}), 10);          // and branches again
    EXPECT_EQ(cpu.PC, 0x400u);
    EXPECT_EQ(run({0x57C8, 0xFFFE}), 12);          // DBEQ: condition holds
}

TEST_F(Cpu68k, SubroutineCalls)
{
    cpu.Addr[7] = 0x2000;
    EXPECT_EQ(run({0x6100, 0x0100}), 4 + 4 + 8 + 2);   // BSR.W
    EXPECT_EQ(cpu.PC, 0x502u);
    EXPECT_EQ(cpu.Addr[7], 0x1FFCu);
    EXPECT_EQ(bus.lng(0x1FFC), 0x404u);
    EXPECT_EQ(run({0x4E75}, 0x502), 4 + 8 + 4);         // RTS
    EXPECT_EQ(cpu.PC, 0x404u);
    EXPECT_EQ(cpu.Addr[7], 0x2000u);

    cpu.Addr[0] = 0x3000;
    EXPECT_EQ(run({0x4E90}), 4 + 8);                     // JSR (A0)
    EXPECT_EQ(cpu.PC, 0x3000u);
    EXPECT_EQ(bus.lng(0x1FFC), 0x402u);
    EXPECT_EQ(run({0x4EF0, 0x0004}), 4 + 4 + 2 + 2);     // JMP (4,A0,D0.W)
    EXPECT_EQ(cpu.PC, 0x3004u + (cpu.Data[0] & 0xFFFF));

    bus.word(0x1FFC, 0xFF1F);
    bus.lng(0x1FFE, 0x1234);
    cpu.Status = 0x2700;
    run({0x4E77});                                       // RTR
    EXPECT_EQ(cpu.Status, 0x271F);
    EXPECT_EQ(cpu.PC, 0x1234u);
    EXPECT_EQ(cpu.Addr[7], 0x2002u);
}

TEST_F(Cpu68k, MovemPredecrementOrder)
{
    cpu.Addr[7] = 0x1000;
    cpu.Data[0] = 0xD0D0D0D0;
    cpu.Data[1] = 0xD1D1D1D1;
    cpu.Addr[6] = 0xA6A6A6A6;
    // MOVEM.L D0-D1/A6,-(A7): mask bit 0 = A7 ... bit 15 = D0.
    run({0x48E7, 0xC002});
    EXPECT_EQ(bus.lng(0x0FFC), 0xA6A6A6A6u);
    EXPECT_EQ(bus.lng(0x0FF8), 0xD1D1D1D1u);
    EXPECT_EQ(bus.lng(0x0FF4), 0xD0D0D0D0u);
    EXPECT_EQ(cpu.Addr[7], 0x0FF4u);

    // MOVEM.W (A7)+,D0/A0: words are sign-extended, even into data registers.
    bus.word(0x0FF4, 0x8001);
    bus.word(0x0FF6, 0x7FFF);
    run({0x4C9F, 0x0101});
    EXPECT_EQ(cpu.Data[0], 0xFFFF8001u);
    EXPECT_EQ(cpu.Addr[0], 0x00007FFFu);
    EXPECT_EQ(cpu.Addr[7], 0x0FF8u);

    // MOVEM.L A0,-(A0) stores A0 as it was before the instruction.
    cpu.Addr[0] = 0x3000;
    run({0x48E0, 0x0080});
    EXPECT_EQ(bus.lng(0x2FFC), 0x3000u);
    EXPECT_EQ(cpu.Addr[0], 0x2FFCu);
}

TEST_F(Cpu68k, StatusRegisterTransfers)
{
    // MOVE to SR dropping S exchanges the stack pointers.
    cpu.Addr[7] = 0x1000;
    cpu.SvcSP = 0x5000;
    cpu.Data[0] = 0xDFFF;
    run({0x46C0});
    EXPECT_EQ(cpu.Status, 0xDFFF & 0xA71F);
    EXPECT_EQ(cpu.Addr[7], 0x5000u);
    EXPECT_EQ(cpu.SvcSP, 0x1000u);

    // MOVE from SR works in user mode.
    cpu.Data[1] = 0xABCD0000;
    EXPECT_EQ(run({0x40C1}), 6);
    EXPECT_EQ(cpu.Data[1], 0xABCD0000u | cpu.Status);

    // MOVE to SR in user mode: privilege violation with the opcode's address.
    const uint16_t before = cpu.Status;
    run({0x46C0});
    EXPECT_EQ(cpu.PC, handler(8));
    EXPECT_EQ(bus.lng(cpu.Addr[7] + 2), 0x400u);
    EXPECT_EQ(bus.word(cpu.Addr[7]), before);

    // ANDI/ORI/EORI to CCR keep the system byte.
    cpu.Status = 0x2700;
    EXPECT_EQ(run({0x003C, 0x00FF}), 4 + 4 + 12);
    EXPECT_EQ(cpu.Status, 0x271F);
    run({0x023C, 0x0001});
    EXPECT_EQ(cpu.Status, 0x2701);
    run({0x0A3C, 0x0003});
    EXPECT_EQ(cpu.Status, 0x2702);
    run({0x007C, 0xFFFF});   // ORI to SR keeps only defined bits
    EXPECT_EQ(cpu.Status, 0xA71F);
}

TEST_F(Cpu68k, PrivilegedInstructionsInUserMode)
{
    const uint16_t ops[] = {0x4E70, 0x4E72, 0x4E73, 0x4E60, 0x4E68, 0x007C, 0x027C, 0x0A7C, 0x46C0};
    for (uint16_t op : ops) {
        SetUp();
        cpu.Status = 0x0000;
        cpu.Addr[7] = 0x3000;
        cpu.SvcSP = 0x2000;
        run({op, 0x2700});
        EXPECT_EQ(cpu.PC, handler(8)) << std::hex << op;
        EXPECT_EQ(bus.lng(0x1FFC), 0x400u) << std::hex << op;
        // Only the opcode was read before the exception.
        EXPECT_EQ(bus.log[1].kind, 'w') << std::hex << op;
    }
}

TEST_F(Cpu68k, ResetInstruction)
{
    EXPECT_EQ(run({0x4E70}), 4);
    cpu.resetDevices.bind<&TestBus::resetDevices>(&bus);
    EXPECT_EQ(run({0x4E70}), 4 + 128);
    EXPECT_EQ(bus.resets, 1);
}

TEST_F(Cpu68k, Movep)
{
    cpu.Addr[0] = 0x100;
    cpu.Data[0] = 0x12345678;
    EXPECT_EQ(run({0x0188, 0x0002}), 4 + 4 + 8);   // MOVEP.W D0,(2,A0)
    const std::vector<Access> want = {
        {'r', 16, 0x400, 0x0188}, {'r', 16, 0x402, 2}, {'w', 8, 0x102, 0x56}, {'w', 8, 0x104, 0x78}};
    EXPECT_EQ(bus.log, want);
    bus.at(0x200) = 0xAA; bus.at(0x202) = 0xBB; bus.at(0x204) = 0xCC; bus.at(0x206) = 0xDD;
    cpu.Addr[1] = 0x1FF;
    run({0x0349, 0x0001});   // MOVEP.L (1,A1),D1
    EXPECT_EQ(cpu.Data[1], 0xAABBCCDDu);
}

TEST_F(Cpu68k, BitTests)
{
    // BTST D1,#imm tests the immediate byte.
    cpu.Data[1] = 3;
    run({0x033C, 0x0008});
    EXPECT_EQ(ccr() & 4, 0);
    run({0x033C, 0x00F7});
    EXPECT_EQ(ccr() & 4, 4);
    // Bit numbers: modulo 32 in a register, modulo 8 in memory.
    cpu.Data[0] = 0;
    cpu.Data[1] = 33;
    EXPECT_EQ(run({0x03C0}), 4 + 4);   // BSET D1,D0
    EXPECT_EQ(cpu.Data[0], 2u);
    cpu.Addr[0] = 0x2000;
    bus.at(0x2000) = 0xFF;
    run({0x0390});                     // BCLR D1,(A0)
    EXPECT_EQ(bus.at(0x2000), 0xFD);
    EXPECT_EQ(ccr() & 4, 0);
}

TEST_F(Cpu68k, TestAndSet)
{
    cpu.Addr[0] = 0x2000;
    bus.at(0x2000) = 0;
    EXPECT_EQ(run({0x4AD0}), 14);
    EXPECT_EQ(bus.at(0x2000), 0x80);
    EXPECT_EQ(ccr() & 0xF, 0x4);
}

// TAS and TRAPV, which the public vectors leave out.
TEST_F(Cpu68k, TasAndTrapv)
{
    struct Case { uint32_t d0; uint16_t ccrIn; uint32_t result; uint16_t ccrOut; };
    const Case cases[] = {
        {0xFFFFFF00, 0x13, 0xFFFFFF80, 0x14},   // zero: Z, X kept, V C cleared
        {0x12345601, 0x00, 0x12345681, 0x00},
        {0x00000080, 0x0F, 0x00000080, 0x08},   // already set: N
    };
    for (const Case &c : cases) {
        cpu.Data[0] = c.d0;
        cpu.Status = uint16_t(0x2700 | c.ccrIn);
        EXPECT_EQ(run({0x4AC0}), 4);
        EXPECT_EQ(cpu.Data[0], c.result) << std::hex << c.d0;
        EXPECT_EQ(ccr(), c.ccrOut) << std::hex << c.d0;
    }
    // Memory form: one byte read, then the write-back, at the same address.
    cpu.Addr[1] = 0x2001;
    bus.at(0x2001) = 0x41;
    run({0x4AD1});
    const std::vector<Access> want = {{'r', 16, 0x400, 0x4AD1}, {'r', 8, 0x2001, 0x41}, {'w', 8, 0x2001, 0xC1}};
    EXPECT_EQ(bus.log, want);

    // TRAPV traps through vector 7 with the next instruction's address.
    cpu.Addr[7] = 0x2000;
    cpu.Status = 0x2702;
    EXPECT_EQ(run({0x4E76}), 34);
    EXPECT_EQ(cpu.PC, handler(7));
    EXPECT_EQ(bus.lng(0x1FFC), 0x402u);
    EXPECT_EQ(bus.word(0x1FFA), 0x2702);
    cpu.Status = 0x270D;   // every flag but V
    EXPECT_EQ(run({0x4E76}), 4);
    EXPECT_EQ(cpu.PC, 0x402u);
}

TEST_F(Cpu68k, StackFrameInstructions)
{
    // PEA (4,A7) forms the address before the push.
    cpu.Addr[7] = 0x1000;
    run({0x486F, 0x0004});
    EXPECT_EQ(cpu.Addr[7], 0x0FFCu);
    EXPECT_EQ(bus.lng(0x0FFC), 0x1004u);

    // LINK A6,#-8 / UNLK A6.
    cpu.Addr[7] = 0x1000;
    cpu.Addr[6] = 0xA6A6A6A6;
    run({0x4E56, 0xFFF8});
    EXPECT_EQ(bus.lng(0x0FFC), 0xA6A6A6A6u);
    EXPECT_EQ(cpu.Addr[6], 0x0FFCu);
    EXPECT_EQ(cpu.Addr[7], 0x0FF4u);
    run({0x4E5E});
    EXPECT_EQ(cpu.Addr[6], 0xA6A6A6A6u);
    EXPECT_EQ(cpu.Addr[7], 0x1000u);

    // LINK A7 pushes A7 from before the push; UNLK A7 keeps the loaded value.
    cpu.Addr[7] = 0x1000;
    run({0x4E57, 0x0010});
    EXPECT_EQ(bus.lng(0x0FFC), 0x1000u);
    EXPECT_EQ(cpu.Addr[7], 0x100Cu);
    bus.lng(0x2000, 0x4444);
    cpu.Addr[7] = 0x2000;
    run({0x4E5F});
    EXPECT_EQ(cpu.Addr[7], 0x4444u);
}

TEST_F(Cpu68k, CheckBounds)
{
    cpu.Addr[7] = 0x2000;
    cpu.Data[0] = 5;
    cpu.Data[1] = 10;
    EXPECT_EQ(run({0x4181}), 4 + 6);   // CHK D1,D0 in bounds
    EXPECT_EQ(cpu.PC, 0x402u);
    cpu.Data[0] = 11;
    run({0x4181});
    EXPECT_EQ(cpu.PC, handler(6));
    EXPECT_EQ(ccr() & 0x9, 0x1);
    EXPECT_EQ(bus.lng(cpu.Addr[7] + 2), 0x402u);
    cpu.Data[0] = 0x8000;
    run({0x4181});
    EXPECT_EQ(ccr() & 0x8, 0x8);
}

// CHK's flags, which the public vectors mask: Z from the value always; a
// negative value sets N and leaves V C; above the bound N V cleared, C set;
// in bounds V C cleared and N kept. X never changes.
TEST_F(Cpu68k, CheckFlags)
{
    struct Case { uint16_t value, bound, ccrIn, ccrOut; bool traps; };
    const Case cases[] = {
        {0x0000, 0x0005, 0x0F, 0x0C, false},
        {0x0003, 0x0005, 0x1F, 0x18, false},
        {0x0005, 0x0005, 0x00, 0x00, false},
        {0xFFFF, 0x0005, 0x03, 0x0B, true},
        {0x8000, 0xFFFF, 0x04, 0x08, true},
        {0x0006, 0x0005, 0x1A, 0x11, true},
        {0x0001, 0xFFFD, 0x00, 0x01, true},
        {0x0000, 0xFFFD, 0x08, 0x05, true},
    };
    for (const Case &c : cases) {
        cpu.Addr[7] = 0x2000;
        cpu.Data[0] = 0xABCD0000u | c.value;   // the upper word is ignored
        cpu.Data[1] = 0x12340000u | c.bound;
        cpu.Status = uint16_t(0x2700 | c.ccrIn);
        const int cyc = run({0x4181});
        EXPECT_EQ(ccr(), c.ccrOut) << std::hex << c.value << " " << c.bound;
        EXPECT_EQ(cpu.PC, c.traps ? handler(6) : 0x402u) << std::hex << c.value << " " << c.bound;
        EXPECT_EQ(cyc, c.traps ? 34 : 10) << std::hex << c.value << " " << c.bound;
    }
}

TEST_F(Cpu68k, QuickAndAddressArithmetic)
{
    cpu.Addr[0] = 0xFFFFFFFF;
    EXPECT_EQ(run({0x5248}), 4);   // ADDQ.W #1,A0: all 32 bits, no flags
    EXPECT_EQ(cpu.Addr[0], 0u);
    EXPECT_EQ(ccr(), 0);
    EXPECT_EQ(run({0x5188}), 8);   // SUBQ.L #8,A0
    EXPECT_EQ(cpu.Addr[0], 0xFFFFFFF8u);
    cpu.Data[0] = 0xFFFF;
    run({0x5240});                 // ADDQ.W #1,D0
    EXPECT_EQ(cpu.Data[0], 0u);
    EXPECT_EQ(ccr(), 0x15);
    cpu.Data[0] = 0x8000;
    cpu.Addr[1] = 0x10000;
    EXPECT_EQ(run({0xD2C0}), 8);   // ADDA.W D0,A1 sign-extends
    EXPECT_EQ(cpu.Addr[1], 0x8000u);
    cpu.Addr[1] = 0x10000;
    run({0xB2C0});                 // CMPA.W D0,A1
    EXPECT_EQ(ccr() & 0xF, 0x1);   // 0x10000 - 0xFFFF8000: borrow
}

TEST_F(Cpu68k, NegAndExtensions)
{
    cpu.Data[0] = 0x80;
    run({0x4400});   // NEG.B D0
    EXPECT_EQ(cpu.Data[0], 0x80u);
    EXPECT_EQ(ccr(), 0x1B);
    cpu.Data[0] = 0;
    cpu.Status = 0x2714;
    run({0x4080});   // NEGX.L D0 with X set
    EXPECT_EQ(cpu.Data[0], 0xFFFFFFFFu);
    EXPECT_EQ(ccr(), 0x19);
    cpu.Data[0] = 0x1234FF80;
    run({0x4880});   // EXT.W
    EXPECT_EQ(cpu.Data[0], 0x1234FF80u);
    run({0x48C0});   // EXT.L
    EXPECT_EQ(cpu.Data[0], 0xFFFFFF80u);
    run({0x4840});   // SWAP
    EXPECT_EQ(cpu.Data[0], 0xFF80FFFFu);
    cpu.Data[0] = 0xFFFFFFFF;
    EXPECT_EQ(run({0x4280}), 6);   // CLR.L D0
    EXPECT_EQ(cpu.Data[0], 0u);
    EXPECT_EQ(ccr() & 0xF, 0x4);
}

TEST_F(Cpu68k, SetOnConditionAndExchange)
{
    cpu.Status = 0x2704;
    cpu.Data[0] = 0x12345600;
    EXPECT_EQ(run({0x57C0}), 6);   // SEQ D0
    EXPECT_EQ(cpu.Data[0], 0x123456FFu);
    EXPECT_EQ(run({0x56C0}), 4);   // SNE D0
    EXPECT_EQ(cpu.Data[0], 0x12345600u);
    cpu.Addr[0] = 0x2000;
    run({0x57D0});                 // SEQ (A0): written without a read
    const std::vector<Access> want = {{'r', 16, 0x400, 0x57D0}, {'w', 8, 0x2000, 0xFF}};
    EXPECT_EQ(bus.log, want);

    cpu.Data[1] = 1;
    cpu.Addr[2] = 2;
    EXPECT_EQ(run({0xC38A}), 6);   // EXG D1,A2
    EXPECT_EQ(cpu.Data[1], 2u);
    EXPECT_EQ(cpu.Addr[2], 1u);
}

TEST_F(Cpu68k, ReadModifyWriteUsesOneAddress)
{
    // ADDI.W #1,(A0)+ reads and writes the same word, stepping A0 once.
    cpu.Addr[0] = 0x2000;
    bus.word(0x2000, 0x00FF);
    EXPECT_EQ(run({0x0658, 0x0001}), 4 + 4 + 4 + 4);
    EXPECT_EQ(bus.word(0x2000), 0x0100);
    EXPECT_EQ(cpu.Addr[0], 0x2002u);
    // NOT.L -(A1): address calculation costs 2.
    cpu.Addr[1] = 0x2004;
    EXPECT_EQ(run({0x46A1}), 4 + 2 + 8 + 8);
    EXPECT_EQ(bus.lng(0x2000), ~uint32_t(0x01000000) & 0xFFFFFFFFu);
}

// Clock counts: 4 per bus access, 2 per -(An) or index address calculation,
// plus each group's internal clocks. Registers are set so that every memory
// operand lands in RAM and every branch or condition is decided as noted.
TEST_F(Cpu68k, CycleModel)
{
    struct Case { const char *name; std::vector<uint16_t> code; int cycles; };
    const Case cases[] = {
        {"NOP", {0x4E71}, 4},
        {"MOVE.W D0,D1", {0x3200}, 4},
        {"MOVE.L (A0)+,D1", {0x2218}, 12},
        {"MOVE.W -(A0),D1", {0x3220}, 10},
        {"MOVE.W D1,-(A0)", {0x3101}, 8},
        {"MOVE.L D1,-(A0)", {0x2101}, 12},
        {"MOVE.W (8,A0,D1.W),D2", {0x3430, 0x1008}, 14},
        {"MOVE.W (8,PC,D1.W),D2", {0x343B, 0x1008}, 14},
        {"MOVE.W (16,PC),D2", {0x343A, 0x0010}, 12},
        {"MOVE.L #imm,D0", {0x203C, 0x1234, 0x5678}, 12},
        {"MOVE.W (xxx).L,D0", {0x3039, 0x0000, 0x2000}, 16},
        {"MOVE.B (xxx).W,(A1)", {0x12B8, 0x2000}, 16},
        {"MOVEA.W D0,A1", {0x3240}, 4},
        {"LEA (16,A0),A1", {0x43E8, 0x0010}, 8},
        {"LEA (8,A0,D1),A1", {0x43F0, 0x1008}, 12},
        {"LEA (8,PC,D1),A1", {0x43FB, 0x1008}, 12},
        {"PEA (A0)", {0x4850}, 12},
        {"PEA (8,A0,D1)", {0x4870, 0x1008}, 20},
        {"JMP (A0)", {0x4ED0}, 4},
        {"JMP (xxx).L", {0x4EF9, 0x0000, 0x0600}, 12},
        {"JMP (xxx).W", {0x4EF8, 0x0600}, 10},
        {"JMP (16,A0)", {0x4EE8, 0x0010}, 10},
        {"JMP (16,PC)", {0x4EFA, 0x0010}, 10},
        {"JMP (8,A0,D1)", {0x4EF0, 0x1008}, 12},
        {"JSR (A0)", {0x4E90}, 12},
        {"JSR (16,A0)", {0x4EA8, 0x0010}, 18},
        {"JSR (8,A0,D1)", {0x4EB0, 0x1008}, 20},
        {"MOVEM.L D0-D1,(A0)", {0x48D0, 0x0003}, 24},
        {"MOVEM.L D0-D1,-(A0)", {0x48E0, 0xC000}, 26},
        {"MOVEM.W (A0)+,D0-D1", {0x4C98, 0x0003}, 20},
        {"MOVEM.L (8,A0,D1),D0", {0x4CF0, 0x0001, 0x1008}, 4 + 4 + 4 + 2 + 8 + 4},
        {"ADD.L D0,D1", {0xD280}, 6},
        {"ADD.L (A0),D1", {0xD290}, 14},
        {"ADD.W D1,(A0)", {0xD350}, 12},
        {"SUB.L D1,-(A0)", {0x93A0}, 4 + 2 + 8 + 8},
        {"ADDA.W D0,A1", {0xD2C0}, 8},
        {"ADDA.L D0,A1", {0xD3C0}, 6},
        {"SUBA.L #imm,A1", {0x93FC, 0x0000, 0x0001}, 14},
        {"ADDX.W D0,D1", {0xD340}, 4},
        {"ADDX.L D0,D1", {0xD380}, 8},
        {"ADDX.W -(A0),-(A1)", {0xD348}, 18},
        {"SUBX.L -(A0),-(A1)", {0x9388}, 30},
        {"ADDQ.W #1,A0", {0x5248}, 4},
        {"ADDQ.L #1,A0", {0x5288}, 8},
        {"SUBQ.W #1,A0", {0x5348}, 8},
        {"ADDQ.L #1,D0", {0x5280}, 8},
        {"SUBQ.W #1,D0", {0x5340}, 4},
        {"ADDQ.W #1,(A0)", {0x5250}, 12},
        {"CMP.W D0,D1", {0xB240}, 4},
        {"CMP.L D0,D1", {0xB280}, 6},
        {"CMPA.W D0,A1", {0xB2C0}, 6},
        {"CMPA.L D0,A1", {0xB3C0}, 6},
        {"CMPM.W (A0)+,(A1)+", {0xB348}, 12},
        {"CMPM.L (A0)+,(A1)+", {0xB388}, 20},
        {"AND.L D0,D1", {0xC280}, 6},
        {"AND.W (A0),D1", {0xC250}, 8},
        {"OR.L D1,(A0)", {0x8390}, 20},
        {"EOR.L D1,D0", {0xB380}, 8},
        {"EOR.W D1,(A0)", {0xB350}, 12},
        {"NOT.L D0", {0x4680}, 6},
        {"NEG.B D0", {0x4400}, 4},
        {"NEGX.L D0", {0x4080}, 6},
        {"CLR.W (A0)", {0x4250}, 12},
        {"CLR.L D0", {0x4280}, 6},
        {"TST.L (A0)", {0x4A90}, 12},
        {"TAS D0", {0x4AC0}, 4},
        {"NBCD D0", {0x4800}, 6},
        {"NBCD (A0)", {0x4810}, 12},
        {"ABCD D0,D1", {0xC300}, 6},
        {"ABCD -(A0),-(A1)", {0xC308}, 18},
        {"SBCD -(A0),-(A1)", {0x8308}, 18},
        {"CHK D1,D3 in bounds", {0x4781}, 10},
        {"CHK D1,D0 above", {0x4181}, 34},
        {"LSL.W #1,D0", {0xE348}, 8},
        {"LSL.L #8,D0", {0xE188}, 24},
        {"ROR.B D5,D0 (count 0)", {0xEA38}, 6},
        {"ASR.L D2,D0 (count 63)", {0xE4A0}, 4 + 2 + 126 + 2},
        {"ASL.W (A0)", {0xE1D0}, 12},
        {"ROXR.W (8,A0,D1)", {0xE4F0, 0x1008}, 4 + 4 + 2 + 8},
        {"BTST #3,D0", {0x0800, 0x0003}, 10},
        {"BCHG #3,D0", {0x0840, 0x0003}, 12},
        {"BCLR D1,D0", {0x0380}, 10},
        {"BSET D1,D0", {0x03C0}, 8},
        {"BSET #1,(A0)", {0x08D0, 0x0001}, 16},
        {"BTST D1,(A0)", {0x0310}, 8},
        {"BTST D1,#imm", {0x033C, 0x00FF}, 8},
        {"MOVEP.W (2,A0),D0", {0x0108, 0x0002}, 16},
        {"MOVEP.L D0,(2,A0)", {0x01C8, 0x0002}, 24},
        {"MOVE SR,D0", {0x40C0}, 6},
        {"MOVE SR,(A0)", {0x40D0}, 8},
        {"MOVE SR,-(A0)", {0x40E0}, 10},
        {"MOVE D0,CCR", {0x44C0}, 12},
        {"MOVE #imm,SR", {0x46FC, 0x2700}, 16},
        {"ORI #imm,CCR", {0x003C, 0x0001}, 20},
        {"ANDI #imm,SR", {0x027C, 0xFFFF}, 20},
        {"EORI #imm,SR", {0x0A7C, 0x0000}, 20},
        {"ORI.L #imm,D0", {0x0080, 0x0000, 0x0001}, 16},
        {"ANDI.L #imm,D0", {0x0280, 0xFFFF, 0xFFFF}, 14},
        {"EORI.L #imm,D0", {0x0A80, 0x0000, 0x0001}, 16},
        {"SUBI.L #imm,D0", {0x0480, 0x0000, 0x0001}, 16},
        {"ADDI.L #imm,D0", {0x0680, 0x0000, 0x0001}, 16},
        {"CMPI.L #imm,D0", {0x0C80, 0x0000, 0x0001}, 14},
        {"ADDI.W #imm,(A0)", {0x0650, 0x0001}, 16},
        {"CMPI.W #imm,(A0)", {0x0C50, 0x0001}, 12},
        {"ST D0", {0x50C0}, 6},
        {"SF D0", {0x51C0}, 4},
        {"ST (A0)", {0x50D0}, 8},
        {"ST -(A0)", {0x50E0}, 10},
        {"BSR.B", {0x6102}, 18},
        {"RTS", {0x4E75}, 16},
        {"RTR", {0x4E77}, 20},
        {"RTE", {0x4E73}, 20},
        {"LINK A6,#-8", {0x4E56, 0xFFF8}, 16},
        {"UNLK A6", {0x4E5E}, 12},
        {"MOVE USP,A0", {0x4E68}, 4},
        {"MOVE A0,USP", {0x4E60}, 4},
        {"MOVEQ", {0x7001}, 4},
        {"SWAP", {0x4840}, 4},
        {"EXT.L", {0x48C0}, 4},
        {"EXG D0,A1", {0xC189}, 6},
        {"TRAPV, V clear", {0x4E76}, 4},
        {"TRAP #15", {0x4E4F}, 34},
        {"DIVU D4,D0 by zero", {0x80C4}, 34},
        {"DIVU D3,D0", {0x80C3}, 140},
        {"DIVS D3,D0", {0x81C3}, 158},
        {"DIVU (A0),D0 by zero", {0x80D0}, 38},
        {"MULU #$FFFF,D0", {0xC0FC, 0xFFFF}, 74},
        {"MULS #0,D0", {0xC1FC, 0x0000}, 42},
        {"MULS #$5555,D0", {0xC1FC, 0x5555}, 4 + 4 + 34 + 2 * 16},
        {"MULS #$FFFF,D0", {0xC1FC, 0xFFFF}, 4 + 4 + 34 + 2 * 1},
        {"ILLEGAL", {0x4AFC}, 34},
        {"line A", {0xA123, 0x0000}, 34},
        {"RESET unbound", {0x4E70}, 4},
    };
    for (const Case &c : cases) {
        SetUp();
        cpu.Status = 0x2700;
        cpu.Data[0] = 0x00000010;   // CHK: above a bound of 3
        cpu.Data[1] = 0x00000003;
        cpu.Data[2] = 63;
        cpu.Data[3] = 0x00000001;
        cpu.Data[4] = 0;
        cpu.Data[5] = 0;
        cpu.Addr[0] = 0x2010;
        cpu.Addr[1] = 0x2100;
        cpu.Addr[6] = 0x2200;
        cpu.Addr[7] = 0x3000;
        cpu.SvcSP = 0x3800;
        bus.lng(0x2000, 0x00010002);
        bus.lng(0x2010, 0x00000005);
        bus.lng(0x3000, 0x20000000);   // RTE/RTR frame: status, then PC
        bus.lng(0x3004, 0x06000000);
        bus.lng(0x2200, 0x00002300);
        uint32_t a = 0x400;
        for (uint16_t w : c.code) {
            bus.word(a, w);
            a += 2;
        }
        cpu.PC = 0x400;
        bus.log.clear();
        EXPECT_EQ(cpu.step(), c.cycles) << c.name;
        // Every access counted costs 4: the bus saw exactly the accesses paid for.
        EXPECT_LE(int(bus.log.size()) * 4, c.cycles) << c.name;
    }
}

// The order of bus accesses of the instructions with fixed operand modes,
// the stack instructions and the extension words.
TEST_F(Cpu68k, BusAccessOrder)
{
    struct Case { const char *name; std::vector<uint16_t> code; std::vector<Access> want; };
    const Case cases[] = {
        {"LINK A6,#-8: push, then the displacement", {0x4E56, 0xFFF8},
         {{'r', 16, 0x400, 0x4E56}, {'w', 16, 0x2FFC, 0x0000}, {'w', 16, 0x2FFE, 0x2200},
          {'r', 16, 0x402, 0xFFF8}}},
        {"UNLK A6", {0x4E5E},
         {{'r', 16, 0x400, 0x4E5E}, {'r', 16, 0x2200, 0x0000}, {'r', 16, 0x2202, 0x2300}}},
        {"RTE: status, then PC", {0x4E73},
         {{'r', 16, 0x400, 0x4E73}, {'r', 16, 0x3000, 0x2000}, {'r', 16, 0x3002, 0x0000},
          {'r', 16, 0x3004, 0x0600}}},
        {"JSR (16,A0): target, then PC high and low", {0x4EA8, 0x0010},
         {{'r', 16, 0x400, 0x4EA8}, {'r', 16, 0x402, 0x0010}, {'w', 16, 0x2FFC, 0x0000},
          {'w', 16, 0x2FFE, 0x0404}}},
        {"BSR.W: displacement before the push", {0x6100, 0x0010},
         {{'r', 16, 0x400, 0x6100}, {'r', 16, 0x402, 0x0010}, {'w', 16, 0x2FFC, 0x0000},
          {'w', 16, 0x2FFE, 0x0404}}},
        {"PEA (16,A0)", {0x4868, 0x0010},
         {{'r', 16, 0x400, 0x4868}, {'r', 16, 0x402, 0x0010}, {'w', 16, 0x2FFC, 0x0000},
          {'w', 16, 0x2FFE, 0x2020}}},
        {"ADDX.W -(A0),-(A1): source first", {0xD348},
         {{'r', 16, 0x400, 0xD348}, {'r', 16, 0x200E, 0x0000}, {'r', 16, 0x20FE, 0x0000},
          {'w', 16, 0x20FE, 0x0000}}},
        {"CMPM.L (A0)+,(A1)+: source first", {0xB388},
         {{'r', 16, 0x400, 0xB388}, {'r', 16, 0x2010, 0x0000}, {'r', 16, 0x2012, 0x0005},
          {'r', 16, 0x2100, 0x0000}, {'r', 16, 0x2102, 0x0000}}},
        {"ADDI.L #imm,(16,A0): immediate, then the destination", {0x06A8, 0x0000, 0x0001, 0x0000},
         {{'r', 16, 0x400, 0x06A8}, {'r', 16, 0x402, 0x0000}, {'r', 16, 0x404, 0x0001},
          {'r', 16, 0x406, 0x0000}, {'r', 16, 0x2010, 0x0000}, {'r', 16, 0x2012, 0x0005},
          {'w', 16, 0x2010, 0x0000}, {'w', 16, 0x2012, 0x0006}}},
        {"MOVEM.W (A0),D0/A1: mask, then rising addresses", {0x4C90, 0x0201},
         {{'r', 16, 0x400, 0x4C90}, {'r', 16, 0x402, 0x0201}, {'r', 16, 0x2010, 0x0000},
          {'r', 16, 0x2012, 0x0005}}},
        {"MOVEP.L D3,(1,A0)", {0x07C8, 0x0001},
         {{'r', 16, 0x400, 0x07C8}, {'r', 16, 0x402, 0x0001}, {'w', 8, 0x2011, 0x00},
          {'w', 8, 0x2013, 0x00}, {'w', 8, 0x2015, 0x00}, {'w', 8, 0x2017, 0x01}}},
        {"CLR.B (A0): read, then write", {0x4210},
         {{'r', 16, 0x400, 0x4210}, {'r', 8, 0x2010, 0x00}, {'w', 8, 0x2010, 0x00}}},
        {"MOVE SR,(A0): no read", {0x40D0},
         {{'r', 16, 0x400, 0x40D0}, {'w', 16, 0x2010, 0x2700}}},
        {"Bcc.W not taken: no displacement read", {0x6700, 0x0010},
         {{'r', 16, 0x400, 0x6700}}},
    };
    for (const Case &c : cases) {
        SetUp();
        cpu.Status = 0x2700;
        cpu.Data[3] = 0x00000001;
        cpu.Addr[0] = 0x2010;
        cpu.Addr[1] = 0x2100;
        cpu.Addr[6] = 0x2200;
        cpu.Addr[7] = 0x3000;
        bus.lng(0x2010, 0x00000005);
        bus.lng(0x2200, 0x00002300);
        bus.lng(0x3000, 0x20000000);
        bus.lng(0x3004, 0x06000000);
        uint32_t a = 0x400;
        for (uint16_t w : c.code) {
            bus.word(a, w);
            a += 2;
        }
        cpu.PC = 0x400;
        bus.log.clear();
        cpu.step();
        EXPECT_EQ(bus.log, c.want) << c.name;
    }
}

// Interrupt entry: the acknowledge, the frame in the order PC high, PC low,
// status, then the vector; nothing of it is charged to the next step.
TEST_F(Cpu68k, InterruptBusOrderAndCycles)
{
    cpu.interruptAck.bind<&TestBus::ack>(&bus);
    bus.ackVector = 64;
    bus.lng(64 * 4, 0x9000);
    bus.word(0x9000, 0x4E71);
    cpu.Status = 0x2015;        // supervisor, mask 0, X Z C
    cpu.Addr[7] = 0x2000;
    cpu.PC = 0x0001234A;
    cpu.iFlags = 0x0008;
    bus.log.clear();
    EXPECT_EQ(cpu.interrupt(2), 44);
    const std::vector<Access> want = {
        {'w', 16, 0x1FFC, 0x0001}, {'w', 16, 0x1FFE, 0x234A}, {'w', 16, 0x1FFA, 0x2015},
        {'r', 16, 0x100, 0x0000}, {'r', 16, 0x102, 0x9000}};
    EXPECT_EQ(bus.log, want);
    EXPECT_EQ(bus.ackLevel, 2);
    EXPECT_EQ(cpu.Status, 0x2215);
    EXPECT_EQ(cpu.iFlags, 0x0004);
    EXPECT_EQ(cpu.step(), 4);   // the handler's NOP alone

    // A level at or below the mask only marks the presentation.
    cpu.iFlags = 0x000B;   // stopped, bits 1 and 3 set
    bus.log.clear();
    EXPECT_EQ(cpu.interrupt(2), 0);
    EXPECT_EQ(cpu.iFlags, 0x0005);
    EXPECT_TRUE(bus.log.empty());
    EXPECT_EQ(cpu.step(), 4);   // still stopped
    EXPECT_TRUE(bus.log.empty());

    // Raising the level above the mask sets the mask to the new level; an
    // interrupt from user mode builds its frame on the supervisor stack.
    cpu.Status = 0x0204;
    cpu.Addr[7] = 0x5000;       // user stack
    cpu.SvcSP = 0x3000;
    cpu.interruptAck.unbind();
    bus.lng(29 * 4, 0x9100);
    EXPECT_EQ(cpu.interrupt(5), 44);
    EXPECT_EQ(cpu.Status, 0x2504);
    EXPECT_EQ(cpu.PC, 0x9100u);
    EXPECT_EQ(cpu.Addr[7], 0x2FFAu);
    EXPECT_EQ(cpu.SvcSP, 0x5000u);
    EXPECT_EQ(bus.word(0x2FFA), 0x0204);
    EXPECT_EQ(cpu.iFlags & 1, 0);
}

// STOP loads the whole status (A7 and the inactive pointer exchange when S
// drops) and holds the processor until an interrupt above the new mask.
TEST_F(Cpu68k, StopWaitsForAnInterruptAboveItsMask)
{
    cpu.Addr[7] = 0x3000;
    cpu.SvcSP = 0x5000;
    EXPECT_EQ(run({0x4E72, 0x0301}), 8);   // STOP #$0301: user mode, mask 3
    EXPECT_EQ(cpu.Status, 0x0301);
    EXPECT_EQ(cpu.Addr[7], 0x5000u);
    EXPECT_EQ(cpu.SvcSP, 0x3000u);
    EXPECT_EQ(cpu.iFlags, 1);
    EXPECT_EQ(cpu.interrupt(2), 0);
    EXPECT_EQ(cpu.interrupt(3), 0);
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_EQ(cpu.PC, 0x404u);
    EXPECT_EQ(cpu.interrupt(4), 44);
    EXPECT_EQ(cpu.iFlags, 0x0004);
    EXPECT_EQ(cpu.PC, handler(28));
    EXPECT_EQ(cpu.Addr[7], 0x2FFAu);
    EXPECT_EQ(bus.lng(0x2FFC), 0x404u);
    // reset wakes a stopped processor as well.
    run({0x4E72, 0x2700});
    EXPECT_EQ(cpu.iFlags & 1, 1);
    bus.word(0x400, 0x4E71);
    cpu.reset();
    EXPECT_EQ(cpu.iFlags, 0);
    EXPECT_EQ(cpu.step(), 4);
    EXPECT_FALSE(bus.log.empty());
}

// Every opcode executes or takes an exception without leaving the defined
// state space (the sanitizers watch the shifts, divisions and indexing).
TEST_F(Cpu68k, EveryOpcodeRuns)
{
    for (uint32_t op = 0; op < 65536; ++op) {
        for (int i = 0; i < 8; ++i) {
            cpu.Data[i] = 0x80000000u >> i | uint32_t(i * 9);
            cpu.Addr[i] = 0x4000 + uint32_t(i) * 0x100;
        }
        cpu.Data[1] = 0xFFFFFFFF;
        cpu.Data[2] = 63;
        cpu.Status = uint16_t(0x2700 | (op & 0x1F));
        cpu.iFlags = 0;
        cpu.SvcSP = 0x6000;
        const int cyc = run({uint16_t(op), 0x0001, 0x8000, 0x0002});
        ASSERT_GE(cyc, 4) << std::hex << op;
        ASSERT_LT(cyc, 400) << std::hex << op;
        ASSERT_EQ(cpu.Status & ~0xA71F, 0) << std::hex << op;
    }
}

}  // namespace

namespace {

// reset loads the vectors first, then resets the children through the
// device tree.
TEST(Cpu68kDevice, ResetLoadsVectorsBeforeResettingChildren)
{
    struct Child : Device
    {
        cpu68K *cpu;
        uint32_t seenPC = 0;
        int resets = 0;
        Child(cpu68K *owner) : Device("Child", owner), cpu(owner) {}
        void reset() override { ++resets; seenPC = cpu->PC; Device::reset(); }
    };
    TestBus bus;
    cpu68K cpu("M68000", nullptr);
    cpu.read8.bind<&TestBus::read8>(&bus);
    cpu.read16.bind<&TestBus::read16>(&bus);
    cpu.write8.bind<&TestBus::write8>(&bus);
    cpu.write16.bind<&TestBus::write16>(&bus);
    Child *child = new Child(&cpu);   // owned by the processor
    bus.lng(0, 0x1000);
    bus.lng(4, 0x400);
    cpu.reset();
    EXPECT_EQ(child->resets, 1);
    EXPECT_EQ(child->seenPC, 0x400u);
}

// The machine's acknowledge answers with a byte for an int level; it binds
// to the processor as it stands.
TEST(Cpu68kDevice, ByteAcknowledgeBinds)
{
    struct Machine : TestBus
    {
        uint8_t interruptVector(int level) { return uint8_t(level == 2 ? 64 : 24 + level); }
    };
    Machine bus;
    cpu68K cpu("M68000", nullptr);
    cpu.read8.bind<&TestBus::read8>(&bus);
    cpu.read16.bind<&TestBus::read16>(&bus);
    cpu.write8.bind<&TestBus::write8>(&bus);
    cpu.write16.bind<&TestBus::write16>(&bus);
    cpu.interruptAck.bind<&Machine::interruptVector>(&bus);
    bus.lng(64 * 4, 0x7000);
    cpu.Status = 0x2000;
    cpu.Addr[7] = 0x1000;
    EXPECT_EQ(cpu.interrupt(2), 44);
    EXPECT_EQ(cpu.PC, 0x7000u);
}

TEST(Cpu68kDevice, StateBlocksCoverTheLiveRegisters)
{
    Device machine("Machine", nullptr);
    cpu68K *cpu = new cpu68K("M68000", &machine);   // owned by the machine
    ASSERT_EQ(machine.childCount(), 1);
    EXPECT_EQ(machine.child(0), cpu);
    struct Want { const char *name; int32_t size; const void *data; const char *type; };
    const Want want[] = {
        {"Data", 32, cpu->Data, "R@8 32"},
        {"Addr", 32, cpu->Addr, "R@7 32;SP 32@h"},
        {"PC", 4, &cpu->PC, "32@h"},
        {"SvcSP", 4, &cpu->SvcSP, "32@h"},
        {"Status", 2, &cpu->Status, "16@h"},
        {"iFlags", 2, &cpu->iFlags, "16@h"},
    };
    const ATHash<AString, deviceBlock> &blocks = cpu->blocks();
    ASSERT_EQ(blocks.count(), 6);
    for (int i = 0; i < 6; ++i) {
        const Want &w = want[i];
        EXPECT_EQ(blocks.keyAt(i), AString(w.name));
        const deviceBlock &b = blocks.valueAt(i);
        EXPECT_EQ(b.size, w.size) << w.name;
        EXPECT_EQ(b.data, static_cast<const uint8_t *>(w.data)) << w.name;
        EXPECT_EQ(b.byteSwizzle, 0) << w.name;
        const int t = b.properties.indexOf(AString("type"));
        ASSERT_GE(t, 0) << w.name;
        EXPECT_EQ(b.properties.valueAt(t).toString(), AString(w.type)) << w.name;
    }
}

}  // namespace
