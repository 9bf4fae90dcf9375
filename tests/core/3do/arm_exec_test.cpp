// ARM60 instruction execution: the corner cases, one table per behaviour.
#include <gtest/gtest.h>

#include "arm_test_bus.h"

using namespace armtest;

namespace {

constexpr uint32_t A = 0x1000;  // address of the instruction under test
// Weights of N, Z, C and V in the 4-bit value that flags() returns and setFlags() takes.
constexpr uint32_t N = 8, Z = 4, C = 2, V = 1;

// The NZCV nibble is the top 4 bits of the CPSR.
uint32_t flags(const cpuARM& cpu) { return cpu.cpsr >> 28; }
// Replaces only the top nibble and keeps the mode and the interrupt bits.
void setFlags(cpuARM& cpu, uint32_t nzcv) { cpu.cpsr = (cpu.cpsr & 0x0FFFFFFF) | (nzcv << 28); }

// Reference for the 16 condition codes, from EQ (0) to AL (14); 15 (NV) never holds. Example: GT
// (12) with f = N|V = 9 gives z false and n == v, so it holds.
bool conditionHolds(uint32_t c, uint32_t f)
{
    const bool n = f & N, z = f & Z, cf = f & C, v = f & V;
    switch (c) {
    case 0: return z;
    case 1: return !z;
    case 2: return cf;
    case 3: return !cf;
    case 4: return n;
    case 5: return !n;
    case 6: return v;
    case 7: return !v;
    case 8: return cf && !z;
    case 9: return !cf || z;
    case 10: return n == v;
    case 11: return n != v;
    case 12: return !z && n == v;
    case 13: return z || n != v;
    case 14: return true;
    default: return false;
    }
}

}  // namespace

TEST(ArmExec, ConditionCodes)
{
    Rig rig;
    for (uint32_t c = 0; c < 16; ++c) {
        for (uint32_t f = 0; f < 16; ++f) {
            setFlags(rig.cpu, f);
            rig.cpu.gpr[0] = 0;
            // MOV R0,#0x55 under each condition; R0 shows whether it ran.
            const int cycles = rig.exec(cond(c, dpImm(MOV, false, 0, 0, 0x55)));
            const bool ran = rig.cpu.gpr[0] == 0x55;
            EXPECT_EQ(ran, conditionHolds(c, f)) << "cond " << c << " flags " << f;
            // R15 reads as the address of the next instruction, A + 4, whether or not the
            // instruction ran.
            EXPECT_EQ(rig.cpu.gpr[15], A + 4);
            if (!ran) {
                // A skipped instruction costs only its one fetch cycle and leaves the flags alone.
                EXPECT_EQ(cycles, 1);
                EXPECT_EQ(flags(rig.cpu), f);
            }
        }
    }
}

// A failed condition performs only the fetch, whatever the class.
TEST(ArmExec, FailedConditionTouchesNothing)
{
    // One word from each class: load with write-back, byte store, LDM and STM with R15, SWI, BL,
    // MCR, MULS, MSR CPSR,R1, SWP R0,R1,[R2] and MOVS PC.
    const uint32_t words[] = {
        xfer(true, false, 0, 1, 4, true, true), xfer(false, true, 0, 1, 0), block(true, 1, 1, 0x00FF, true),
        block(false, 1, 1, 0x8003, true),        swi(7),                     branch(5, true),
        0xEE010F10,                              mul(0, 1, 2, true),         0xE129F001,
        0xE1020091,                              dpImm(MOV, true, 15, 0, 0),
    };
    for (uint32_t w : words) {
        for (uint32_t c : {0xFu, 0x0u}) {  // NV, and EQ with Z clear
            Rig rig;
            rig.cpu.gpr[1] = 0x2000;
            rig.cpu.gpr[2] = 3;
            rig.cpu.gpr[14] = 0xEEEE;
            const uint32_t cpsr = rig.cpu.cpsr;
            const int writesBefore = rig.bus.wordWrites;
            EXPECT_EQ(rig.exec(cond(c, w)), 1) << std::hex << w;
            // The cycle counter runs down from 0, so a single fetch cycle leaves -1.
            EXPECT_EQ(rig.cpu.cycleAcc, -1);
            EXPECT_EQ(rig.cpu.gpr[15], A + 4) << std::hex << w;
            EXPECT_EQ(rig.cpu.gpr[0], 0u) << std::hex << w;
            EXPECT_EQ(rig.cpu.gpr[1], 0x2000u) << std::hex << w;
            EXPECT_EQ(rig.cpu.gpr[14], 0xEEEEu) << std::hex << w;
            EXPECT_EQ(rig.cpu.cpsr, cpsr) << std::hex << w;
            // The fetch does not appear in wordReads, so any data read would.
            EXPECT_EQ(rig.bus.wordReads, 0) << std::hex << w;
            EXPECT_EQ(rig.bus.wordWrites, writesBefore) << std::hex << w;
            EXPECT_EQ(rig.bus.blockCalls, 0) << std::hex << w;
            EXPECT_TRUE(rig.owner.swis.empty()) << std::hex << w;
        }
    }
}

// An operand R15 reads A + 8. When the shift amount comes from a register, the extra cycle makes
// R15 read A + 12. Example: ADD R0,R15,R1,LSL R2 gives A + 12 + (3 << 1). As the shift amount, R15
// supplies its low byte: (A + 8) & 0xFF = 8.
TEST(ArmExec, ProgramCounterAsOperand)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t expect;  // value of R0 afterwards
        int cycles;
    } cases[] = {
        {"ADD R0,R15,#0", dpImm(ADD, false, 0, 15, 0), A + 8, 1},
        {"ADD R0,R15,R15", dpReg(ADD, false, 0, 15, 15), 2 * (A + 8), 1},
        {"ADD R0,R15,R1,LSL R2", dpRegShift(ADD, false, 0, 15, 1, LSL, 2), A + 12 + 6, 2},
        {"MOV R0,R15,LSL R2", dpRegShift(MOV, false, 0, 0, 15, LSL, 2), (A + 12) << 1, 2},
        {"MOV R0,R1,LSL R15", dpRegShift(MOV, false, 0, 0, 1, LSL, 15), 3u << ((A + 8) & 0xFF), 2},
        {"LDR R0,[R15,#0]", xfer(true, false, 0, 15, 0), 0x600DF00D, 5},
        {"MLA R0,R1,R2,R15", mla(0, 1, 2, 15), 3 + A + 12, 2},
        {"MUL R0,R15,R2", mul(0, 15, 2), A + 8, 2},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[1] = 3;
        rig.cpu.gpr[2] = 1;
        // The word that LDR R0,[R15,#0] must find at A + 8.
        rig.bus.word(A + 8) = 0x600DF00D;
        EXPECT_EQ(rig.exec(k.word), k.cycles) << k.what;
        EXPECT_EQ(rig.cpu.gpr[0], k.expect) << k.what;
        // R0 is the destination in every case, so R15 only steps to A + 4.
        EXPECT_EQ(rig.cpu.gpr[15], A + 4) << k.what;
    }
}

TEST(ArmExec, StoringTheProgramCounterStoresAddressPlus12)
{
    Rig rig;
    rig.cpu.gpr[1] = 0x4000;
    // STR of R15 stores A + 12 and costs 6 cycles.
    EXPECT_EQ(rig.exec(xfer(false, false, 15, 1, 0)), 6);
    EXPECT_EQ(rig.bus.word(0x4000), A + 12);

    for (bool blocks : {true, false}) {
        Rig r2;
        // Runs the same STM with blocks on and off. Other tests show that blocks decides whether
        // blockCalls is used.
        r2.bus.blocks = blocks;
        r2.cpu.gpr[1] = 0x4000;
        r2.cpu.gpr[0] = 0x77;
        // STMIA R1,{R0,R15}: 5 plus 1 per register, and R15 again stored as A + 12.
        EXPECT_EQ(r2.exec(block(false, 1, 1, 0x8001)), 5 + 2);
        EXPECT_EQ(r2.bus.word(0x4000), 0x77u);
        EXPECT_EQ(r2.bus.word(0x4004), A + 12) << "blocks " << blocks;
    }
}

TEST(ArmExec, ResultIntoProgramCounter)
{
    // MOVS PC,LR in supervisor mode returns from the exception.
    {
        Rig rig;
        rig.cpu.spsr[cpuARM::BankSVC] = 0x60000010;
        // gprUser holds R8 to R14 of user mode, so index 5 is R13 and index 6 is R14.
        rig.cpu.gprUser[5] = 0x0DD;  // user R13
        rig.cpu.gpr[14] = 0x2000;
        // With S and Rd = R15 in supervisor mode, MOVS copies SPSR_svc into the CPSR and switches
        // to the user bank: R13 becomes the user value and the supervisor SP and LR go to gprSvc.
        // The owner hears of the mode change once.
        EXPECT_EQ(rig.exec(dpReg(MOV, true, 15, 0, 14)), 5);
        EXPECT_EQ(rig.cpu.gpr[15], 0x2000u);
        EXPECT_EQ(rig.cpu.cpsr, 0x60000010u);
        EXPECT_EQ(rig.cpu.gpr[13], 0x0DDu);
        EXPECT_EQ(rig.cpu.gprSvc[1], 0x2000u);
        ASSERT_EQ(rig.owner.modes.size(), 1u);
        EXPECT_EQ(rig.owner.modes[0], 0x60000010u);
    }
    // In user mode it only writes R15 (flags untouched).
    {
        Rig rig;
        rig.enterMode(cpuARM::ModeUser);
        rig.cpu.spsr[cpuARM::BankUser] = 0xF00000D3;
        rig.cpu.gpr[14] = 0x2000;
        EXPECT_EQ(rig.exec(dpReg(MOV, true, 15, 0, 14)), 5);
        EXPECT_EQ(rig.cpu.gpr[15], 0x2000u);
        // In user mode the S bit writes no CPSR, so the SPSR's 0xF00000D3 never shows.
        EXPECT_EQ(rig.cpu.cpsr, 0x10u);
        EXPECT_TRUE(rig.owner.modes.empty());
    }
    // In a mode without a bank it behaves as in user mode.
    {
        Rig rig;
        // 0x1F has no banked registers and no SPSR.
        rig.enterMode(0x1F);
        rig.cpu.gpr[14] = 0x2000;
        EXPECT_EQ(rig.exec(dpReg(MOV, true, 15, 0, 14)), 5);
        EXPECT_EQ(rig.cpu.cpsr & 0x1F, 0x1Fu);
    }
    // Comparisons never write R15 and cost 1; a register-shifted ADD into R15 costs 6.
    {
        Rig rig;
        EXPECT_EQ(rig.exec(dpReg(CMP, true, 15, 0, 0)), 1);
        EXPECT_EQ(rig.cpu.gpr[15], A + 4);
        rig.cpu.gpr[1] = 0x100;
        rig.cpu.gpr[2] = 4;
        // R1 + (R2 << R2) = 0x100 + (4 << 4) = 0x140 lands in R15. The register shift's extra
        // cycle adds to the 5 of a PC write.
        EXPECT_EQ(rig.exec(dpRegShift(ADD, false, 15, 1, 2, LSL, 2)), 6);
        EXPECT_EQ(rig.cpu.gpr[15], 0x100u + (4u << 4));
    }
}

// shift() takes the effective amount, with no encoding rules. At 32 or beyond: LSL gives 0 with
// carry bit 0 at exactly 32, and 0 beyond. LSR gives 0 with carry bit 31 at exactly 32. ASR fills
// with bit 31 and carries it. ROR reduces the amount modulo 32 and carries bit 31 of the result.
// Type 4 is RRX: 3 with C = 1 gives 0x80000001 and carry 1.
TEST(ArmExec, BarrelShifter)
{
    struct Case {
        uint32_t value;
        int amount;
        int type;
        uint32_t carryIn;
        uint32_t result;
        uint32_t carry;
    } cases[] = {
        {0x80000001, 0, LSL, 1, 0x80000001, 1},
        {0x80000001, 1, LSL, 0, 0x00000002, 1},
        {0x00000003, 31, LSL, 0, 0x80000000, 1},
        {0x80000001, 32, LSL, 0, 0, 1},
        {0x80000000, 32, LSL, 1, 0, 0},
        {0xFFFFFFFF, 33, LSL, 1, 0, 0},
        {0x80000001, 0, LSR, 0, 0x80000001, 0},
        {0x80000001, 1, LSR, 0, 0x40000000, 1},
        {0x80000000, 31, LSR, 0, 1, 0},
        {0x80000000, 32, LSR, 0, 0, 1},
        {0x7FFFFFFF, 32, LSR, 1, 0, 0},
        {0xFFFFFFFF, 33, LSR, 1, 0, 0},
        {0x80000000, 31, ASR, 0, 0xFFFFFFFF, 0},
        {0x80000000, 32, ASR, 0, 0xFFFFFFFF, 1},
        {0x7FFFFFFF, 32, ASR, 1, 0, 0},
        {0x80000000, 200, ASR, 0, 0xFFFFFFFF, 1},
        {0x00000011, 4, ROR, 0, 0x10000001, 0},
        {0x00000018, 4, ROR, 0, 0x80000001, 1},
        {0x80000001, 32, ROR, 0, 0x80000001, 1},
        {0x40000001, 64, ROR, 1, 0x40000001, 0},
        {0x00000003, 33, ROR, 0, 0x80000001, 1},
        {0x00000003, 0, ROR, 0, 0x00000003, 0},
        {0x00000003, 0, 4, 1, 0x80000001, 1},  // RRX
        {0x00000002, 0, 4, 0, 0x00000001, 0},
    };
    for (const Case& k : cases) {
        Rig rig;
        setFlags(rig.cpu, k.carryIn ? C : 0);
        // 7 is no valid carry, so every case must write shifterCarry, including the amount-0 cases
        // that pass the old C through.
        rig.cpu.shifterCarry = 7;
        EXPECT_EQ(rig.cpu.shift(k.value, k.amount, k.type), k.result)
            << std::hex << k.value << " type " << k.type << std::dec << " by " << k.amount;
        EXPECT_EQ(rig.cpu.shifterCarry, k.carry)
            << std::hex << k.value << " type " << k.type << std::dec << " by " << k.amount;
    }
}

// The shifter as instructions see it: immediate amounts of 0 and the low byte of Rs.
TEST(ArmExec, ShiftOperandEncodings)
{
    // The immediate encodings LSR #0 and ASR #0 mean 32, and ROR #0 means RRX. A register amount
    // uses only the low byte of Rs: 0x101 acts as 1. A register amount of 0 keeps the value and
    // the carry. Without S, or with an arithmetic op, the shifter's carry never reaches C: ADDS
    // gives 0x80000000 + 0 with C from the add. ADC adds the old carry: 1 + 2 + 1 = 4.
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t r1, r2;
        uint32_t carryIn;
        uint32_t result;
        uint32_t nzcv;
    } cases[] = {
        {"MOVS R0,R1,LSR #0 (=32)", dpReg(MOV, true, 0, 0, 1, LSR, 0), 0x80000000, 0, 0, 0, Z | C},
        {"MOVS R0,R1,ASR #0 (=32)", dpReg(MOV, true, 0, 0, 1, ASR, 0), 0x80000000, 0, 0, 0xFFFFFFFF, N | C},
        {"MOVS R0,R1,ROR #0 (RRX)", dpReg(MOV, true, 0, 0, 1, ROR, 0), 0x00000001, 0, 1, 0x80000000, N | C},
        {"MOVS R0,R1,LSL #0", dpReg(MOV, true, 0, 0, 1, LSL, 0), 0x00000001, 0, 1, 0x00000001, C},
        {"MOVS R0,R1,LSL R2 (0)", dpRegShift(MOV, true, 0, 0, 1, LSL, 2), 0x80000000, 0, 1, 0x80000000, N | C},
        {"MOVS R0,R1,LSR R2 (0)", dpRegShift(MOV, true, 0, 0, 1, LSR, 2), 0x80000000, 0, 0, 0x80000000, N},
        {"MOVS R0,R1,LSL R2 (32)", dpRegShift(MOV, true, 0, 0, 1, LSL, 2), 0x00000001, 32, 0, 0, Z | C},
        {"MOVS R0,R1,LSL R2 (33)", dpRegShift(MOV, true, 0, 0, 1, LSL, 2), 0xFFFFFFFF, 33, 1, 0, Z},
        {"MOVS R0,R1,ROR R2 (32)", dpRegShift(MOV, true, 0, 0, 1, ROR, 2), 0x80000000, 32, 0, 0x80000000, N | C},
        {"MOVS R0,R1,LSL R2 (0x101)", dpRegShift(MOV, true, 0, 0, 1, LSL, 2), 0x40000000, 0x101, 0, 0x80000000, N},
        {"MOV R0,R1,LSR #0 keeps flags", dpReg(MOV, false, 0, 0, 1, LSR, 0), 0x80000000, 0, 1, 0, C},
        {"ADDS takes C from the add", dpReg(ADD, true, 0, 1, 1, LSR, 0), 0x80000000, 0, 0, 0x80000000, N},
        {"ADCS R0,R1,R2 uses the old C", dpReg(ADC, true, 0, 1, 2), 1, 2, 1, 4, 0},
        {"TST sets C from the shifter", dpReg(TST, true, 0, 1, 2, LSL, 1), 1, 0x80000000, 0, 0, Z | C},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[0] = 0;
        rig.cpu.gpr[1] = k.r1;
        rig.cpu.gpr[2] = k.r2;
        setFlags(rig.cpu, k.carryIn ? C : 0);
        // Only R0 and the flags are checked here, not the cycles.
        rig.exec(k.word);
        EXPECT_EQ(rig.cpu.gpr[0], k.result) << k.what;
        EXPECT_EQ(flags(rig.cpu), k.nzcv) << k.what;
    }
}

// The immediate is rotated right by the helper's last argument: 2 by 2 gives 0x80000000. A nonzero
// rotation makes a logical op with S take C from bit 31 of the immediate, so 0x40000000 clears a
// set C. Rotation 0 keeps the old C. ADD and SUB take C and V from the arithmetic: 0xFFFFFFFF +
// 0x80000000 gives 0x7FFFFFFF with C set and V set.
TEST(ArmExec, ImmediateCarryRule)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t carryIn;
        uint32_t result;
        uint32_t nzcv;
    } cases[] = {
        {"MOVS R0,#0x80000000", dpImm(MOV, true, 0, 0, 2, 2), 0, 0x80000000, N | C},
        {"MOVS R0,#0x40000000", dpImm(MOV, true, 0, 0, 1, 2), 1, 0x40000000, 0},
        {"MOVS R0,#1 (C=0)", dpImm(MOV, true, 0, 0, 1), 0, 1, 0},
        {"MOVS R0,#1 (C=1)", dpImm(MOV, true, 0, 0, 1), 1, 1, C},
        {"MOVS R0,#0 rot 0", dpImm(MOV, true, 0, 0, 0), 1, 0, Z | C},
        {"MOV R0,#0x80000000 (no S)", dpImm(MOV, false, 0, 0, 2, 2), 0, 0x80000000, 0},
        {"ANDS R0,R1,#0xFF000000", dpImm(AND, true, 0, 1, 0xFF, 8), 0, 0xFF000000, N | C},
        {"ADDS R0,R1,#0x80000000", dpImm(ADD, true, 0, 1, 2, 2), 0, 0x7FFFFFFF, C | V},
        {"SUBS R0,R1,#0x40000000", dpImm(SUB, true, 0, 1, 1, 2), 0, 0xBFFFFFFF, N | C},
    };
    for (const Case& k : cases) {
        Rig rig;
        // R1 = 0xFFFFFFFF, so ADDS overflows, while SUBS of 0x40000000 gives 0xBFFFFFFF with no
        // borrow, so C is set.
        rig.cpu.gpr[1] = 0x7FFFFFFF | 0x80000000;
        setFlags(rig.cpu, k.carryIn ? C : 0);
        EXPECT_EQ(rig.exec(k.word), 1) << k.what;
        EXPECT_EQ(rig.cpu.gpr[0], k.result) << k.what;
        EXPECT_EQ(flags(rig.cpu), k.nzcv) << k.what;
    }
}

// Arithmetic against 64-bit reference arithmetic over a grid of operands.
TEST(ArmExec, ArithmeticFlagsMatchWideArithmetic)
{
    const uint32_t values[] = {0, 1, 2, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF, 0x12345678};
    const uint32_t ops[] = {SUB, RSB, ADD, ADC, SBC, RSC, CMP, CMN};
    Rig rig;
    for (uint32_t opc : ops)
        for (uint32_t a : values)
            for (uint32_t b : values)
                for (uint32_t cin = 0; cin < 2; ++cin) {
                    // The carry defaults to 1, so SUB and CMP compute x + ~y + 1 = x − y. ADD and
                    // CMN zero it, and the carrying ops use the incoming C.
                    uint32_t x = a, y = b, carry = 1;
                    bool subtract = false;
                    switch (opc) {
                    case SUB: case CMP: subtract = true; break;
                    case RSB: subtract = true; x = b; y = a; break;
                    case ADD: case CMN: carry = 0; break;
                    case ADC: carry = cin; break;
                    case SBC: subtract = true; carry = cin; break;
                    case RSC: subtract = true; x = b; y = a; carry = cin; break;
                    }
                    // x - y - !carry == x + ~y + carry
                    const uint32_t yy = subtract ? ~y : y;
                    const uint64_t wide = uint64_t(x) + uint64_t(yy) + carry;
                    // V is set when the signed 64-bit sum differs from the 32-bit result read as
                    // signed. Example: SUB 0 − 1 gives 0 + 0xFFFFFFFE + 1 = 0xFFFFFFFF, with no
                    // bit 32, so C is clear and N is set.
                    const int64_t swide = int64_t(int32_t(x)) + int64_t(int32_t(yy)) + carry;
                    const uint32_t r = uint32_t(wide);
                    const uint32_t nzcv = (r >> 31 ? N : 0) | (r == 0 ? Z : 0) | (wide >> 32 ? C : 0) |
                                          (swide != int64_t(int32_t(r)) ? V : 0);

                    rig.cpu.gpr[0] = 0xDEAD;
                    rig.cpu.gpr[1] = a;
                    rig.cpu.gpr[2] = b;
                    // V is set together with C, so a V left over instead of computed would show.
                    setFlags(rig.cpu, cin ? C | V : 0);
                    rig.exec(dpReg(opc, true, 0, 1, 2));
                    EXPECT_EQ(flags(rig.cpu), nzcv) << "op " << opc << std::hex << " a " << a << " b " << b << " c " << cin;
                    // CMP and CMN set flags only; R0 keeps its marker.
                    if (opc != CMP && opc != CMN)
                        EXPECT_EQ(rig.cpu.gpr[0], r) << "op " << opc << std::hex << " a " << a << " b " << b;
                    else
                        EXPECT_EQ(rig.cpu.gpr[0], 0xDEADu);
                }
}

TEST(ArmExec, LogicalOperations)
{
    struct Case {
        uint32_t opc;
        uint32_t result;
    } cases[] = {
        {AND, 0xF0F00000 & 0xFF00FF00}, {EOR, 0xF0F00000 ^ 0xFF00FF00}, {ORR, 0xF0F00000 | 0xFF00FF00},
        {BIC, 0xF0F00000 & ~0xFF00FF00u}, {MOV, 0xFF00FF00}, {MVN, ~0xFF00FF00u},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[1] = 0xF0F00000;
        rig.cpu.gpr[2] = 0xFF00FF00;
        setFlags(rig.cpu, V);
        rig.exec(dpReg(k.opc, true, 0, 1, 2));
        EXPECT_EQ(rig.cpu.gpr[0], k.result) << k.opc;
        // The logical ops set N and Z from the result. C comes from the unshifted register
        // operand's shifter, which keeps C at 0 here. The preset V survives.
        EXPECT_EQ(flags(rig.cpu), (k.result >> 31 ? N : 0) | (k.result ? 0 : Z) | V) << k.opc;
    }
}

TEST(ArmExec, StatusTransfers)
{
    // MRS CPSR / SPSR, MSR CPSR / SPSR (whole word and flags only), by mode.
    struct Case {
        const char* what;
        uint32_t mode;
        uint32_t word;
        uint32_t r1;
        uint32_t cpsr;      // expected CPSR
        uint32_t spsrBank;  // SPSR word checked
        uint32_t spsr;
        uint32_t r0;
    } cases[] = {
        {"MRS R0,CPSR", 0xD3, 0xE10F0000, 0, 0x200000D3, 3, 0x11, 0x200000D3},
        {"MRS R0,SPSR (svc)", 0xD3, 0xE14F0000, 0, 0x200000D3, 3, 0x11, 0x11},
        {"MRS R0,SPSR (user)", 0x10, 0xE14F0000, 0, 0x20000010, 0, 0x22, 0x22},
        {"MRS R0,SPSR (no bank)", 0x1F, 0xE14F0000, 0, 0x2000001F, 0, 0x22, 0x22},
        {"MSR CPSR,R1 (svc)", 0xD3, 0xE129F001, 0x900000D1, 0x900000D1, 3, 0x11, 0},
        {"MSR CPSR_f,R1 (svc)", 0xD3, 0xE128F001, 0x900000D1, 0x900000D3, 3, 0x11, 0},
        {"MSR CPSR,R1 (user)", 0x10, 0xE129F001, 0x900000D3, 0x90000010, 0, 0x22, 0},
        {"MSR CPSR,R1 (no bank)", 0x1F, 0xE129F001, 0x40000013, 0x40000013, 0, 0x22, 0},
        {"MSR SPSR,R1 (svc)", 0xD3, 0xE169F003, 0, 0x200000D3, 3, 0xF00000C3, 0},
        {"MSR SPSR_f,R1 (svc)", 0xD3, 0xE168F003, 0, 0x200000D3, 3, 0xF0000011, 0},
        {"MSR SPSR,R1 (user)", 0x10, 0xE169F003, 0, 0x20000010, 0, 0xF0000022, 0},
        {"MSR SPSR,R1 (no bank)", 0x1F, 0xE169F003, 0, 0x2000001F, 0, 0xF0000022, 0},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.enterMode(k.mode);
        // Sets C, so that MRS shows flags next to the mode bits.
        rig.cpu.cpsr |= 0x20000000;
        // Every SPSR starts at 0x22 and the supervisor one at 0x11, so the test can see which slot
        // an instruction reads or writes.
        for (uint32_t& s : rig.cpu.spsr) s = 0x22;
        rig.cpu.spsr[cpuARM::BankSVC] = 0x11;
        rig.cpu.gpr[0] = 0;
        rig.cpu.gpr[1] = k.r1;
        // Source of the MSR SPSR cases. In supervisor mode the whole-word write keeps only bits 31
        // to 28, 7 to 6 and 4 to 0: 0xFFFFFFE3 becomes 0xF00000C3. The _f form takes only the
        // flags: 0xF0000011. In user mode and in 0x1F, either form writes only the flags of slot
        // 0.
        rig.cpu.gpr[3] = 0xFFFFFFE3;
        EXPECT_EQ(rig.exec(k.word), 1) << k.what;
        EXPECT_EQ(rig.cpu.cpsr, k.cpsr) << k.what;
        EXPECT_EQ(rig.cpu.spsr[k.spsrBank], k.spsr) << k.what;
        EXPECT_EQ(rig.cpu.gpr[0], k.r0) << k.what;
        // All other SPSR slots must keep 0x22.
        for (uint32_t b = 0; b < 6; ++b)
            if (b != k.spsrBank && b != cpuARM::BankSVC) {
                EXPECT_EQ(rig.cpu.spsr[b], 0x22u) << k.what;
            }
    }
}

TEST(ArmExec, MsrModeChangeSwitchesBankAndNotifies)
{
    Rig rig;
    rig.cpu.gpr[13] = 0x5000;  // supervisor stack
    rig.cpu.gpr[1] = 0x10;
    // Moving from supervisor to user banks out the supervisor R13 and tells the owner the new CPSR
    // once.
    rig.exec(0xE129F001);  // MSR CPSR,R1
    EXPECT_EQ(rig.cpu.cpsr, 0x10u);
    EXPECT_EQ(rig.cpu.gprSvc[0], 0x5000u);
    ASSERT_EQ(rig.owner.modes.size(), 1u);
    EXPECT_EQ(rig.owner.modes[0], 0x10u);
    // Back from user mode only the flags change.
    rig.cpu.gpr[1] = 0xF00000D3;
    // In user mode MSR can change only the flags: 0xF00000D3 yields 0xF0000010, and no new
    // notification.
    rig.exec(0xE129F001);
    EXPECT_EQ(rig.cpu.cpsr, 0xF0000010u);
    EXPECT_EQ(rig.owner.modes.size(), 1u);
}

// An unaligned LDR rotates the aligned word right by 8 times the low address bits: 0x44332211 read
// at 0x2001 gives 0x11443322. LDRB picks the addressed byte, little-endian, so 0x2001 gives 0x22.
TEST(ArmExec, LoadRotationAndBytes)
{
    struct Case {
        uint32_t addr;
        bool byte;
        uint32_t result;
    } cases[] = {
        {0x2000, false, 0x44332211}, {0x2001, false, 0x11443322}, {0x2002, false, 0x22114433},
        {0x2003, false, 0x33221144}, {0x2000, true, 0x11},         {0x2001, true, 0x22},
        {0x2003, true, 0x44},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.bus.word(0x2000) = 0x44332211;
        rig.cpu.gpr[1] = k.addr;
        EXPECT_EQ(rig.exec(xfer(true, k.byte, 0, 1, 0)), 5);
        EXPECT_EQ(rig.cpu.gpr[0], k.result) << std::hex << k.addr << " byte " << k.byte;
    }
}

TEST(ArmExec, StoresAndUnalignedWordStore)
{
    Rig rig;
    rig.bus.word(0x2000) = 0xAAAAAAAA;
    rig.cpu.gpr[0] = 0x11223344;
    rig.cpu.gpr[1] = 0x2002;
    // STRB writes the low byte 0x44 into byte 2 of the word at 0x2000.
    EXPECT_EQ(rig.exec(xfer(false, true, 0, 1, 0)), 6);
    EXPECT_EQ(rig.bus.word(0x2000), 0xAA44AAAAu);
    EXPECT_EQ(rig.exec(xfer(false, false, 0, 1, 0)), 6);
    EXPECT_EQ(rig.bus.word(0x2000), 0x11223344u) << "word store ignores the low address bits";
}

// Each word holds its own address minus 0x1F00, so the loaded value shows the transfer address.
// Example: [R1,-R2,LSL #3]! goes to 0x2000 − 24 = 0x1FE8 and loads 0xE8. In the last case the
// loaded value beats the write-back, so R0 keeps 0xFEED.
TEST(ArmExec, SingleTransferAddressing)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t r0;   // loaded value
        uint32_t r1;   // base afterwards
    } cases[] = {
        {"LDR R0,[R1,#8]", xfer(true, false, 0, 1, 8), 0x108, 0x2000},
        {"LDR R0,[R1,#-8]", xfer(true, false, 0, 1, -8), 0x0F8, 0x2000},
        {"LDR R0,[R1,#8]!", xfer(true, false, 0, 1, 8, true, true), 0x108, 0x2008},
        {"LDR R0,[R1],#8", xfer(true, false, 0, 1, 8, false), 0x100, 0x2008},
        {"LDR R0,[R1],#-8", xfer(true, false, 0, 1, -8, false), 0x100, 0x1FF8},
        {"LDR R0,[R1,R2,LSL #2]", 0xE7910102, 0x10C, 0x2000},
        {"LDR R0,[R1,-R2,LSL #3]!", 0xE7310182, 0x0E8, 0x1FE8},
        {"LDR R0,[R1],R2", 0xE6910002, 0x100, 0x2003},
        {"LDR R1,[R1,#4]! (loaded base wins)", xfer(true, false, 1, 1, 4, true, true), 0xFEED, 0x104},
    };
    for (const Case& k : cases) {
        Rig rig;
        for (uint32_t a = 0x1F00; a < 0x2100; a += 4) rig.bus.word(a) = a - 0x1F00;
        rig.cpu.gpr[0] = 0xFEED;
        rig.cpu.gpr[1] = 0x2000;
        rig.cpu.gpr[2] = 3;
        EXPECT_EQ(rig.exec(k.word), 5) << k.what;
        EXPECT_EQ(rig.cpu.gpr[0], k.r0) << k.what;
        EXPECT_EQ(rig.cpu.gpr[1], k.r1) << k.what;
    }
}

TEST(ArmExec, LoadIntoProgramCounterIsUnmasked)
{
    Rig rig;
    rig.bus.word(0x2000) = 0xFC000003;
    rig.cpu.gpr[1] = 0x2000;
    // The whole word goes into R15, with no low or high bits masked. A load into R15 costs 4
    // cycles more than the 5 of an LDR.
    EXPECT_EQ(rig.exec(xfer(true, false, 15, 1, 0)), 9);
    EXPECT_EQ(rig.cpu.gpr[15], 0xFC000003u);
}

// Post-indexed transfers with the translate bit use the user-bank Rd even in supervisor mode,
// while the base write-back uses the current registers.
TEST(ArmExec, TranslatedTransfersUseUserRegisters)
{
    Rig rig;  // supervisor mode
    rig.cpu.gprUser[5] = 0x0505;  // user R13
    rig.cpu.gpr[13] = 0x5353;
    rig.cpu.gpr[1] = 0x2000;
    // STRT R13,[R1],#4 stores the user R13
    EXPECT_EQ(rig.exec(xfer(false, false, 13, 1, 4, false, true)), 6);
    EXPECT_EQ(rig.bus.word(0x2000), 0x0505u);
    EXPECT_EQ(rig.cpu.gpr[1], 0x2004u);
    // LDRT R14,[R1],#-4 loads the user R14
    rig.bus.word(0x2004) = 0xABCD;
    rig.cpu.gpr[14] = 0x1414;
    EXPECT_EQ(rig.exec(xfer(true, false, 14, 1, -4, false, true)), 5);
    // LDRT writes user R14 (gprUser[6]) and leaves the supervisor R14 alone.
    EXPECT_EQ(rig.cpu.gprUser[6], 0xABCDu);
    EXPECT_EQ(rig.cpu.gpr[14], 0x1414u);
    EXPECT_EQ(rig.cpu.gpr[1], 0x2000u);
}

// The cycles are 1 + max(1, ceil(b / 2)), where b is the count of significant bits in Rs, so Rs =
// 0xFF (8 bits) costs 5 and any top bit costs 17. MLA costs the same, and both products wrap to 32
// bits.
TEST(ArmExec, MultiplyCyclesAndResults)
{
    struct Case {
        uint32_t rs;
        int cycles;
    } cases[] = {
        {0, 2},          {1, 2},           {2, 2},          {3, 2},          {4, 3},
        {0xF, 3},        {0x10, 4},        {0xFF, 5},       {0x100, 6},      {0xFFFF, 9},
        {0x10000, 10},   {0x3FFFFFFF, 16}, {0x40000000, 17}, {0x7FFFFFFF, 17}, {0x80000000, 17},
        {0xFFFFFFFF, 17},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[1] = 0x12345679;
        rig.cpu.gpr[2] = k.rs;
        rig.cpu.gpr[3] = 0x1000;
        EXPECT_EQ(rig.exec(mul(0, 1, 2)), k.cycles) << std::hex << k.rs;
        EXPECT_EQ(rig.cpu.gpr[0], 0x12345679u * k.rs);
        EXPECT_EQ(rig.exec(mla(0, 1, 2, 3)), k.cycles) << std::hex << k.rs;
        EXPECT_EQ(rig.cpu.gpr[0], 0x12345679u * k.rs + 0x1000);
    }
}

// With S, N and Z follow the result while the preset C and V stay. When Rd equals Rm the product
// reads as 0: MULS R0,R0,R2 gives 0, and MLAS R0,R0,R2,R3 gives just R3 = 0x80000000.
TEST(ArmExec, MultiplyFlagsAndSameRegisterQuirk)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t r0;
        uint32_t nzcv;
    } cases[] = {
        {"MULS R0,R0,R2 (Rd = Rm)", mul(0, 0, 2, true), 0, Z | C | V},
        {"MLAS R0,R0,R2,R3 (Rd = Rm)", mla(0, 0, 2, 3, true), 0x80000000, N | C | V},
        {"MULS R0,R1,R2", mul(0, 1, 2, true), 0xFFFFFFFE, N | C | V},
        {"MUL R0,R1,R2 keeps flags", mul(0, 1, 2), 0xFFFFFFFE, C | V},
        {"MLAS R0,R1,R2,R3", mla(0, 1, 2, 3, true), 0x7FFFFFFE, C | V},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[0] = 5;
        rig.cpu.gpr[1] = 0xFFFFFFFF;
        rig.cpu.gpr[2] = 2;
        rig.cpu.gpr[3] = 0x80000000;
        setFlags(rig.cpu, C | V);
        rig.exec(k.word);
        EXPECT_EQ(rig.cpu.gpr[0], k.r0) << k.what;
        EXPECT_EQ(flags(rig.cpu), k.nzcv) << k.what;
    }
}

// SWP costs 8 cycles. The old value is read like LDR, rotated when unaligned, and the word store
// ignores the low bits. The byte form at 0x2002 returns 0x33 and writes 0xD4 into byte 2.
TEST(ArmExec, Swap)
{
    struct Case {
        uint32_t addr;
        bool byte;
        uint32_t old;
        uint32_t memory;
    } cases[] = {
        {0x2000, false, 0x44332211, 0xA1B2C3D4},
        {0x2002, false, 0x22114433, 0xA1B2C3D4},
        {0x2002, true, 0x33, 0x44D42211},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.bus.word(0x2000) = 0x44332211;
        rig.cpu.gpr[1] = 0xA1B2C3D4;
        rig.cpu.gpr[2] = k.addr;
        const uint32_t word = 0xE1000091 | (k.byte ? 1u << 22 : 0) | (2u << 16);  // SWP R0,R1,[R2]
        EXPECT_EQ(rig.exec(word), 8);
        EXPECT_EQ(rig.cpu.gpr[0], k.old) << std::hex << k.addr;
        EXPECT_EQ(rig.bus.word(0x2000), k.memory) << std::hex << k.addr;
    }
}

// Encodings of halfword transfers and long multiplies are data processing here.
TEST(ArmExec, LaterEncodingsExecuteAsDataProcessing)
{
    Rig rig;
    rig.cpu.gpr[1] = 0x100;
    rig.cpu.gpr[2] = 3;
    rig.cpu.gpr[3] = 4;
    // UMULL R0,R1,R2,R3 = ADD R0,R1,R2,LSL R3
    EXPECT_EQ(rig.exec(0xE0810392), 2);
    // 0x100 + (3 << 4) = 0x130, with 2 cycles for the register shift. R1, the high half of a long
    // multiply, stays untouched.
    EXPECT_EQ(rig.cpu.gpr[0], 0x100u + (3u << 4));
    EXPECT_EQ(rig.cpu.gpr[1], 0x100u);
    // LDRH R0,[R1] = BICS R0,R1,R0,LSR R0
    rig.cpu.gpr[0] = 1;
    rig.cpu.gpr[1] = 0x103;
    rig.exec(0xE1D100B0);
    // R0 LSR R0 = 1 >> 1 = 0, so R0 = 0x103.
    EXPECT_EQ(rig.cpu.gpr[0], 0x103u & ~(1u >> 1));
}

// pu puts pre-indexing in bit 1 and up in bit 0. With the list {R2,R3,R4}, the lowest register
// always takes the lowest address: DA starts at 0x2000 − 12 + 4 = 0x1FF8 and DB at 0x1FF4. Both
// paths must agree, and blockCalls is used exactly when blocks is on.
TEST(ArmExec, BlockAddressingModes)
{
    struct Case {
        const char* what;
        uint32_t pu;
        uint32_t first;  // address of the lowest register
        uint32_t final;
    } cases[] = {
        {"IA", 1, 0x2000, 0x200C},
        {"IB", 3, 0x2004, 0x200C},
        {"DA", 0, 0x1FF8, 0x1FF4},
        {"DB", 2, 0x1FF4, 0x1FF4},
    };
    for (bool blocks : {true, false})
        for (const Case& k : cases) {
            Rig rig;
            rig.bus.blocks = blocks;
            rig.cpu.gpr[1] = 0x2000;
            rig.cpu.gpr[2] = 0x22;
            rig.cpu.gpr[3] = 0x33;
            rig.cpu.gpr[4] = 0x44;
            // STM costs 5 plus 1 per register, LDM 4 plus 1 per register.
            EXPECT_EQ(rig.exec(block(false, k.pu, 1, 0x1C, true)), 5 + 3) << k.what;
            EXPECT_EQ(rig.cpu.gpr[1], k.final) << k.what;
            EXPECT_EQ(rig.bus.word(k.first), 0x22u) << k.what;
            EXPECT_EQ(rig.bus.word(k.first + 4), 0x33u) << k.what;
            EXPECT_EQ(rig.bus.word(k.first + 8), 0x44u) << k.what;

            rig.cpu.gpr[1] = 0x2000;
            rig.cpu.gpr[2] = rig.cpu.gpr[3] = rig.cpu.gpr[4] = 0;
            EXPECT_EQ(rig.exec(block(true, k.pu, 1, 0x1C, true)), 4 + 3) << k.what;
            EXPECT_EQ(rig.cpu.gpr[1], k.final) << k.what;
            EXPECT_EQ(rig.cpu.gpr[2], 0x22u) << k.what;
            EXPECT_EQ(rig.cpu.gpr[3], 0x33u) << k.what;
            EXPECT_EQ(rig.cpu.gpr[4], 0x44u) << k.what;
            EXPECT_EQ(rig.bus.blockCalls > 0, blocks) << k.what;
        }
}

// A stored base is the original value when it is the lowest listed register, and the written-back
// value otherwise. For LDM the loaded word beats the write-back.
TEST(ArmExec, BlockTransferWithBaseInList)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t storedBase;  // word stored for R1 (stores)
        uint32_t r1;          // R1 afterwards
    } cases[] = {
        {"STMIA R1!,{R1,R2}: base lowest", block(false, 1, 1, 0x06, true), 0x2000, 0x2008},
        {"STMIA R1!,{R0,R1}: base not lowest", block(false, 1, 1, 0x03, true), 0x2008, 0x2008},
        {"STMDB R1!,{R0,R1}", block(false, 2, 1, 0x03, true), 0x1FF8, 0x1FF8},
        {"STMIA R1,{R0,R1} no write-back", block(false, 1, 1, 0x03), 0x2000, 0x2000},
        {"LDMIA R1!,{R0,R1}: loaded value wins", block(true, 1, 1, 0x03, true), 0, 0xBBBB},
        {"LDMIA R1!,{R1,R2}", block(true, 1, 1, 0x06, true), 0, 0xAAAA},
    };
    for (bool blocks : {true, false})
        for (const Case& k : cases) {
            Rig rig;
            rig.bus.blocks = blocks;
            rig.bus.word(0x2000) = 0xAAAA;
            rig.bus.word(0x2004) = 0xBBBB;
            rig.cpu.gpr[0] = 0x1234;
            rig.cpu.gpr[1] = 0x2000;
            rig.cpu.gpr[2] = 0x2222;
            rig.exec(k.word);
            EXPECT_EQ(rig.cpu.gpr[1], k.r1) << k.what << " blocks " << blocks;
            // Checked for stores only. R1 is the second register when R0 is listed (bit 0), so it
            // lands at 0x2004 going up (bit 23) or at 0x1FFC going down; otherwise it lands at
            // 0x2000.
            if (!(k.word & (1u << 20))) {
                const uint32_t slot = (k.word & 1) ? (k.word & (1u << 23) ? 0x2004 : 0x1FFC)
                                                   : 0x2000;
                EXPECT_EQ(rig.bus.word(slot), k.storedBase) << k.what << " blocks " << blocks;
            }
        }
}

// LDM costs 4 plus 1 per register plus 4 more when R15 is loaded: {R0,R15} gives 4 + 2 + 4 = 10.
// STM costs 5 plus 1 per register, so 16 registers give 21.
TEST(ArmExec, BlockTransferCycles)
{
    struct Case {
        uint32_t word;
        int cycles;
    } cases[] = {
        {block(true, 1, 1, 0x0001), 5},  {block(true, 1, 1, 0x00FF), 12}, {block(true, 1, 1, 0x8001), 10},
        {block(false, 1, 1, 0x0001), 6}, {block(false, 1, 1, 0xFFFF), 21}, {block(false, 1, 1, 0x8000), 6},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[1] = 0x2000;
        // A loaded R15 picks up 0x3000.
        rig.bus.word(0x2000) = 0x3000;
        rig.bus.word(0x2004) = 0x3000;
        EXPECT_EQ(rig.exec(k.word), k.cycles) << std::hex << k.word;
    }
}

TEST(ArmExec, BlockTransferUserBankAndReturn)
{
    // STMIA R0,{R13,R14}^ in supervisor mode stores the user registers.
    {
        Rig rig;
        rig.cpu.gprUser[5] = 0x0D0D;
        rig.cpu.gprUser[6] = 0x0E0E;
        rig.cpu.gpr[13] = 0x5D;
        rig.cpu.gpr[0] = 0x2000;
        // With ^ in supervisor mode, STM stores the user R13 and R14, not the supervisor ones.
        rig.exec(block(false, 1, 0, 0x6000, false, true));
        EXPECT_EQ(rig.bus.word(0x2000), 0x0D0Du);
        EXPECT_EQ(rig.bus.word(0x2004), 0x0E0Eu);
    }
    // LDMIA R0,{R8,R13}^ in FIQ mode loads the user registers.
    {
        Rig rig;
        rig.enterMode(cpuARM::ModeFIQ);
        rig.cpu.gpr[8] = 0xF8;
        rig.cpu.gpr[13] = 0xFD;
        rig.cpu.gpr[0] = 0x2000;
        rig.bus.word(0x2000) = 0x88;
        rig.bus.word(0x2004) = 0xDD;
        // With ^ and no R15, LDM in FIQ mode writes user R8 and R13 (gprUser[0] and [5]) and
        // leaves the FIQ copies. It costs 4 + 2.
        EXPECT_EQ(rig.exec(block(true, 1, 0, 0x2100, false, true)), 6);
        EXPECT_EQ(rig.cpu.gprUser[0], 0x88u);
        EXPECT_EQ(rig.cpu.gprUser[5], 0xDDu);
        EXPECT_EQ(rig.cpu.gpr[8], 0xF8u);
        EXPECT_EQ(rig.cpu.gpr[13], 0xFDu);
    }
    // LDMFD SP!,{R0,PC}^ in supervisor mode restores the CPSR after the loads.
    {
        Rig rig;
        rig.cpu.spsr[cpuARM::BankSVC] = 0x80000010;
        rig.cpu.gpr[13] = 0x2000;
        rig.cpu.gprUser[5] = 0x7000;  // user SP
        rig.bus.word(0x2000) = 0x1111;
        rig.bus.word(0x2004) = 0x3000;
        // The loads and the write-back of SP to 0x2008 happen in supervisor mode; only then does
        // SPSR_svc become the CPSR. So 0x2008 ends in gprSvc[0], and R13 shows the user SP.
        EXPECT_EQ(rig.exec(block(true, 1, 13, 0x8001, true, true)), 10);
        EXPECT_EQ(rig.cpu.gpr[0], 0x1111u);
        EXPECT_EQ(rig.cpu.gpr[15], 0x3000u);
        EXPECT_EQ(rig.cpu.cpsr, 0x80000010u);
        EXPECT_EQ(rig.cpu.gpr[13], 0x7000u);
        EXPECT_EQ(rig.cpu.gprSvc[0], 0x2008u);
        ASSERT_EQ(rig.owner.modes.size(), 1u);
    }
}

// The target is A + 8 plus 4 times the signed offset: -2 returns to A. The most negative offset is
// added without any wrap into a smaller address range. BL also sets R14 = A + 4. Each branch costs
// 5 cycles.
TEST(ArmExec, Branches)
{
    struct Case {
        uint32_t word;
        uint32_t pc;
        bool link;
    } cases[] = {
        {branch(0), A + 8, false},
        {branch(-2), A, false},
        {branch(0x100), A + 8 + 0x400, false},
        {branch(-0x800000), A + 8 - 0x2000000, false},
        {branch(3, true), A + 8 + 12, true},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.cpu.gpr[14] = 0xEEEE;
        EXPECT_EQ(rig.exec(k.word), 5);
        EXPECT_EQ(rig.cpu.gpr[15], k.pc);
        EXPECT_EQ(rig.cpu.gpr[14], k.link ? A + 4 : 0xEEEEu);
    }
}

TEST(ArmExec, SoftwareInterrupt)
{
    for (bool handled : {false, true}) {
        Rig rig;
        rig.enterMode(cpuARM::ModeUser);
        rig.cpu.cpsr |= 0x40000000;
        rig.cpu.gpr[14] = 0x1414;
        rig.owner.handleSwi = handled;
        // The owner sees the 24-bit comment field. If it returns true, execution simply goes on at
        // A + 4 in the same mode.
        EXPECT_EQ(rig.exec(swi(0xABCDEF)), 5);
        ASSERT_EQ(rig.owner.swis.size(), 1u);
        EXPECT_EQ(rig.owner.swis[0], 0xABCDEFu);
        if (handled) {
            EXPECT_EQ(rig.cpu.gpr[15], A + 4);
            EXPECT_EQ(rig.cpu.cpsr, 0x40000010u);
            EXPECT_TRUE(rig.owner.modes.empty());
        } else {
            EXPECT_EQ(rig.cpu.gpr[15], 0x08u);
            EXPECT_EQ(rig.cpu.gpr[14], A + 4);
            // An SWI that is not handled enters supervisor mode with IRQ disabled and keeps the
            // flags. SPSR_svc receives the old CPSR, user R14 is banked into gprUser[6], and the
            // owner is told once.
            EXPECT_EQ(rig.cpu.cpsr, 0x40000093u);
            EXPECT_EQ(rig.cpu.spsr[cpuARM::BankSVC], 0x40000010u);
            EXPECT_EQ(rig.cpu.gprUser[6], 0x1414u);
            ASSERT_EQ(rig.owner.modes.size(), 1u);
            EXPECT_EQ(rig.owner.modes[0], 0x40000093u);
        }
    }
    // Unbound handler: the exception is taken.
    Rig rig;
    // With no handler bound, every SWI takes the exception at 0x08.
    rig.cpu.swiHandler.unbind();
    rig.exec(swi(1));
    EXPECT_EQ(rig.cpu.gpr[15], 0x08u);
}

TEST(ArmExec, UndefinedAndCoprocessorInstructions)
{
    const uint32_t words[] = {
        0xEE010F10,  // MCR
        0xEE000100,  // CDP
        0xEC900100,  // LDC
        0xED800100,  // STC
        0xE6000010,  // register-offset transfer with bit 4 set
        0xE7F000F0,
    };
    for (uint32_t w : words) {
        Rig rig;
        rig.enterMode(cpuARM::ModeUser);
        // Each word enters undefined mode (0x9B, IRQ disabled) at vector 0x04, with LR = A + 4 and
        // the old user CPSR in SPSR_und, at 5 cycles.
        EXPECT_EQ(rig.exec(w), 5) << std::hex << w;
        EXPECT_EQ(rig.cpu.gpr[15], 0x04u) << std::hex << w;
        EXPECT_EQ(rig.cpu.gpr[14], A + 4) << std::hex << w;
        EXPECT_EQ(rig.cpu.cpsr, 0x9Bu) << std::hex << w;
        EXPECT_EQ(rig.cpu.spsr[cpuARM::BankUND], 0x10u) << std::hex << w;
    }
}

// The owner's hooks run inside an instruction: the cycle count is already
// negative there (never the previous instruction's count, nor 0 after reset),
// and the SWI hook sees R15 as the address of the next instruction.
TEST(ArmExec, HooksSeeTheRunningInstruction)
{
    struct Watcher : ADelegateAllow {
        cpuARM* cpu = nullptr;
        int32_t cycleAcc = 0;
        uint32_t r15 = 0;
        bool swi(uint32_t)
        {
            cycleAcc = cpu->cycleAcc;
            r15 = cpu->gpr[15];
            return true;
        }
    };
    for (bool afterMultiply : {false, true}) {
        Rig rig;
        Watcher w;
        w.cpu = &rig.cpu;
        rig.cpu.swiHandler.bind<&Watcher::swi>(&w, false);
        if (afterMultiply) {
            rig.cpu.gpr[2] = 0xFFFFFFFF;
            ASSERT_EQ(rig.exec(mul(0, 1, 2), 0x800), 17);
            ASSERT_EQ(rig.cpu.cycleAcc, -17);
        } else {
            // Fresh after reset, the counter is 0.
            ASSERT_EQ(rig.cpu.cycleAcc, 0);
        }
        EXPECT_EQ(rig.exec(swi(3)), 5);
        // Inside the hook only the SWI's fetch cycle has been counted, whatever the previous
        // instruction cost.
        EXPECT_EQ(w.cycleAcc, -1) << "after multiply " << afterMultiply;
        EXPECT_EQ(w.r15, A + 4);
        // After the hook returns, the SWI's full 5 cycles are counted.
        EXPECT_EQ(rig.cpu.cycleAcc, -5);
    }
}

// Register offsets of single transfers take the immediate-shift rules of data
// processing (LSR/ASR #0 mean 32, ROR #0 is RRX), R15 as base or offset reads
// A + 8, and the offset's shifter carry never reaches the flags.
TEST(ArmExec, RegisterOffsetShiftsAndProgramCounter)
{
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t r2;
        uint32_t addr;  // transfer address
        uint32_t r1;    // base afterwards
    } cases[] = {
        {"LDR R0,[R1,R2,LSR #32]", 0xE7910022, 0xFFFFFFFF, 0x2000, 0x2000},
        {"LDR R0,[R1,-R2,ASR #32]", 0xE7110042, 0x80000000, 0x2001, 0x2000},
        {"LDR R0,[R1,R2,RRX]", 0xE7910062, 4, 0x80002002, 0x2000},
        {"LDR R0,[R1],R2,ASR #32", 0xE6910042, 0x80000000, 0x2000, 0x1FFF},
        {"LDR R0,[R15,R2]", 0xE79F0002, 4, A + 12, 0x2000},
        {"LDR R0,[R1,R15]", 0xE791000F, 0, 0x2000 + A + 8, 0x2000},
        {"LDRB R0,[R1,R2,LSL #31]!", 0xE7F10F82, 3, 0x80002000, 0x80002000},
    };
    for (const Case& k : cases) {
        Rig rig;
        // Gives each word a different value, so a wrong address shows up in R0.
        for (uint32_t a = 0x1000; a < 0x4000; a += 4) rig.bus.word(a) = a * 0x00010001u ^ 0x5A5A0000u;
        setFlags(rig.cpu, C);
        rig.cpu.gpr[1] = 0x2000;
        rig.cpu.gpr[2] = k.r2;
        EXPECT_EQ(rig.exec(k.word), 5) << k.what;
        // The expected value for a byte load is the byte at the masked address; for a word load it
        // is the aligned word rotated right by 8 times the low address bits.
        const uint32_t expect = (k.word & (1u << 22))
                                    ? rig.bus.bytes()[k.addr & rig.bus.mask]
                                    : [&] {
                                          const uint32_t w = rig.bus.word(k.addr);
                                          const unsigned r = (k.addr & 3) * 8;
                                          return r ? (w >> r) | (w << (32 - r)) : w;
                                      }();
        EXPECT_EQ(rig.cpu.gpr[0], expect) << k.what;
        EXPECT_EQ(rig.cpu.gpr[1], k.r1) << k.what;
        // The offset's shifter carry must not change the preset C.
        EXPECT_EQ(flags(rig.cpu), C) << k.what;
    }
}

// User-bank block transfers (^ without R15 loaded) with write-back: the final
// base goes to the user-mode view of Rn, the current mode's Rn keeps its value.
TEST(ArmExec, UserBankBlockTransferWriteBack)
{
    // Both block paths of the bus must give the same user-bank results.
    for (bool blocks : {true, false}) {
        // STMDB R13!,{R0,R13}^ in supervisor mode: write-back first (R0 is below
        // R13), so the user R13 is stored as the final base.
        {
            Rig rig;
            rig.bus.blocks = blocks;
            rig.cpu.gpr[0] = 0x1234;
            rig.cpu.gpr[13] = 0x2000;
            rig.cpu.gprUser[5] = 0x7000;
            // 7 cycles is 5 plus 2 registers. The user R13 and the memory word both get 0x1FF8,
            // while the supervisor R13 keeps 0x2000.
            EXPECT_EQ(rig.exec(block(false, 2, 13, 0x2001, true, true)), 7);
            EXPECT_EQ(rig.bus.word(0x1FF8), 0x1234u);
            EXPECT_EQ(rig.bus.word(0x1FFC), 0x1FF8u);
            EXPECT_EQ(rig.cpu.gprUser[5], 0x1FF8u);
            EXPECT_EQ(rig.cpu.gpr[13], 0x2000u);
        }
        // LDMIA R8!,{R8,R9}^ in FIQ mode: the user R8 takes the final base, then
        // the loaded word; the FIQ R8 is untouched.
        {
            Rig rig;
            rig.bus.blocks = blocks;
            rig.enterMode(cpuARM::ModeFIQ);
            rig.cpu.gpr[8] = 0x2000;
            rig.cpu.gpr[9] = 0xF9;
            rig.bus.word(0x2000) = 0xAAAA;
            rig.bus.word(0x2004) = 0xBBBB;
            // 6 cycles is 4 plus 2 registers. The base comes from the FIQ R8, but both the
            // write-back and the loads go to user R8 and R9.
            EXPECT_EQ(rig.exec(block(true, 1, 8, 0x0300, true, true)), 6);
            EXPECT_EQ(rig.cpu.gprUser[0], 0xAAAAu);
            EXPECT_EQ(rig.cpu.gprUser[1], 0xBBBBu);
            EXPECT_EQ(rig.cpu.gpr[8], 0x2000u);
            EXPECT_EQ(rig.cpu.gpr[9], 0xF9u);
        }
        // LDMIA R8!,{R9}^ in FIQ mode: only the write-back reaches the user R8.
        {
            Rig rig;
            rig.bus.blocks = blocks;
            rig.enterMode(cpuARM::ModeFIQ);
            rig.cpu.gpr[8] = 0x2000;
            rig.cpu.gprUser[0] = 0x88;
            rig.bus.word(0x2000) = 0xAAAA;
            EXPECT_EQ(rig.exec(block(true, 1, 8, 0x0200, true, true)), 5);
            // The user R8 drops its 0x88 for the final base 0x2000 + 4.
            EXPECT_EQ(rig.cpu.gprUser[0], 0x2004u);
            EXPECT_EQ(rig.cpu.gprUser[1], 0xAAAAu);
            EXPECT_EQ(rig.cpu.gpr[8], 0x2000u);
        }
    }
}
