// ARM60 registers, banks, status writes, reset and exception entry.
#include <gtest/gtest.h>

#include "arm_test_bus.h"

using namespace armtest;

namespace {

// Gives every current register a value tagged with the mode that owns it.
void tagRegisters(cpuARM& cpu, uint32_t tag)
{
    // Only R0 to R14 are tagged and R15 is untouched. For example, tag 0x11 gives R9 the value
    // 0x1109.
    for (int i = 0; i < 15; ++i)
        cpu.gpr[i] = tag << 8 | uint32_t(i);
}

// Every register word of every bank, in one list.
std::vector<uint32_t> registerFile(const cpuARM& cpu)
{
    // 16 current registers, then 7 user, 2 supervisor, 2 abort, 7 FIQ, 2 IRQ and 2 undefined
    // words: 38 in all.
    std::vector<uint32_t> v(cpu.gpr, cpu.gpr + 16);
    v.insert(v.end(), cpu.gprUser, cpu.gprUser + 7);
    v.insert(v.end(), cpu.gprSvc, cpu.gprSvc + 2);
    v.insert(v.end(), cpu.gprAbt, cpu.gprAbt + 2);
    v.insert(v.end(), cpu.gprFiq, cpu.gprFiq + 7);
    v.insert(v.end(), cpu.gprIrq, cpu.gprIrq + 2);
    v.insert(v.end(), cpu.gprUnd, cpu.gprUnd + 2);
    return v;
}

}  // namespace

TEST(ArmState, ResetGivesSupervisorModeAndNotifiesOnce)
{
    Rig rig;
    rig.cpu.gpr[3] = 7;
    rig.cpu.spsr[2] = 9;
    rig.cpu.gprFiq[0] = 5;
    rig.enterMode(cpuARM::ModeUser);
    rig.cpu.reset();
    EXPECT_EQ(rig.cpu.cpsr, 0xD3u);
    ASSERT_EQ(rig.owner.modes.size(), 1u);
    EXPECT_EQ(rig.owner.modes[0], 0xD3u);
    for (uint32_t r : rig.cpu.gpr) EXPECT_EQ(r, 0u);
    for (uint32_t r : rig.cpu.spsr) EXPECT_EQ(r, 0u);
    for (uint32_t r : rig.cpu.gprFiq) EXPECT_EQ(r, 0u);
    for (uint32_t r : rig.cpu.gprUser) EXPECT_EQ(r, 0u);
    EXPECT_EQ(rig.cpu.cycleAcc, 0);
}

TEST(ArmState, StatusWriteMasks)
{
    struct Case {
        uint32_t value;
        uint32_t cpsr;
    } cases[] = {
        {0x1F, 0x1F},              // no bank
        {0xFFFFFFFF, 0xF00000DF},  // unused bits and bit 5 cleared
        {0x03, 0x13},              // 26-bit mode number: bit 4 forced
        {0x000000D0, 0xD0},
        {0x0FFFFF00 | 0x12, 0x12},
    };
    // A fresh rig per case, so exactly one mode notification is expected, and it carries the
    // masked value.
    for (const Case& c : cases) {
        Rig rig;
        rig.cpu.setCPSR(c.value);
        EXPECT_EQ(rig.cpu.cpsr, c.cpsr) << std::hex << c.value;
        ASSERT_EQ(rig.owner.modes.size(), 1u);
        EXPECT_EQ(rig.owner.modes[0], c.cpsr);
    }
}

TEST(ArmState, StatusWriteOf26BitModeSwitchesToSupervisorBank)
{
    Rig rig;
    rig.enterMode(cpuARM::ModeUser);
    tagRegisters(rig.cpu, 0x10);
    rig.cpu.gprSvc[0] = 0x5D;
    rig.cpu.gprSvc[1] = 0x5E;
    // The 26-bit number 0x03 becomes 0x13 (supervisor). The user R13 and R14 are saved to
    // `gprUser[5]` and `gprUser[6]`, and the supervisor pair is loaded.
    rig.cpu.setCPSR(0x03);
    EXPECT_EQ(rig.cpu.gpr[13], 0x5Du);
    EXPECT_EQ(rig.cpu.gpr[14], 0x5Eu);
    EXPECT_EQ(rig.cpu.gprUser[5], 0x100Du);
    EXPECT_EQ(rig.cpu.gprUser[6], 0x100Eu);
}

// Each banked mode keeps its own R13-R14 (FIQ also R8-R12) across a round of
// switches through every mode; the shared registers stay shared.
TEST(ArmState, BanksSurviveRoundTripThroughEveryMode)
{
    const uint32_t modes[] = {cpuARM::ModeSVC, cpuARM::ModeUser, cpuARM::ModeFIQ, cpuARM::ModeIRQ,
                              cpuARM::ModeABT, cpuARM::ModeUND};
    Rig rig;
    for (uint32_t m : modes) {
        rig.enterMode(m);
        // FIQ gets tagged R8 to R14 and every other mode gets only R13 and R14. Each tag is `mode
        // << 8 | register`.
        for (int i = 8; i < 15; ++i)
            if (m == cpuARM::ModeFIQ || i >= 13) rig.cpu.gpr[i] = m << 8 | uint32_t(i);
    }
    rig.enterMode(cpuARM::ModeUser);
    // R8 to R12 set in user mode are the copies shared by all non-FIQ modes.
    for (int i = 8; i < 13; ++i) rig.cpu.gpr[i] = 0x1000u | uint32_t(i);

    // FIQ appears three times, between different modes, so each return to it must bring back its
    // own R8 to R14.
    const uint32_t order[] = {cpuARM::ModeUND, cpuARM::ModeFIQ, cpuARM::ModeSVC, cpuARM::ModeFIQ,
                              cpuARM::ModeABT, cpuARM::ModeIRQ, cpuARM::ModeUser, cpuARM::ModeFIQ};
    for (uint32_t m : order) {
        rig.enterMode(m);
        for (int i = 8; i < 15; ++i) {
            uint32_t expect;
            if (m == cpuARM::ModeFIQ || i >= 13)
                expect = m << 8 | uint32_t(i);
            else
                expect = 0x1000u | uint32_t(i);
            EXPECT_EQ(rig.cpu.gpr[i], expect) << "mode " << std::hex << m << " r" << std::dec << i;
        }
    }
}

TEST(ArmState, FiqToSupervisorMovesTheRightRegisters)
{
    Rig rig;
    rig.enterMode(cpuARM::ModeFIQ);
    tagRegisters(rig.cpu, 0x11);
    for (int i = 0; i < 7; ++i) rig.cpu.gprUser[i] = 0x1000u + uint32_t(i);
    rig.cpu.gprSvc[0] = 0x13D;
    rig.cpu.gprSvc[1] = 0x13E;
    // The FIQ registers R8 to R14 (0x1108 to 0x110E) move to `gprFiq`. User R8 to R12 return from
    // `gprUser[0..4]`, and the supervisor R13 and R14 come from `gprSvc`.
    rig.cpu.switchBank(cpuARM::ModeSVC);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rig.cpu.gprFiq[i], 0x1100u + uint32_t(8 + i));
    for (int i = 8; i < 13; ++i) EXPECT_EQ(rig.cpu.gpr[i], 0x1000u + uint32_t(i - 8));
    EXPECT_EQ(rig.cpu.gpr[13], 0x13Du);
    EXPECT_EQ(rig.cpu.gpr[14], 0x13Eu);
    EXPECT_EQ(rig.cpu.cpsr & 0x1F, uint32_t(cpuARM::ModeFIQ)) << "switchBank leaves the CPSR alone";
}

TEST(ArmState, SwitchesThatMoveNothing)
{
    // Same mode, the unbanked mode 0x1F and two unused mode numbers: each switch must leave all 38
    // register words as they were.
    const uint32_t pairs[][2] = {
        {cpuARM::ModeSVC, cpuARM::ModeSVC},
        {cpuARM::ModeSVC, 0x1F},
        {cpuARM::ModeFIQ, 0x14},
        {cpuARM::ModeUser, 0x03},
    };
    for (const auto& p : pairs) {
        Rig rig;
        rig.cpu.cpsr = p[0];  // raw: no bank switch on the way
        tagRegisters(rig.cpu, 1);
        const std::vector<uint32_t> before = registerFile(rig.cpu);
        rig.cpu.switchBank(p[1]);
        EXPECT_EQ(registerFile(rig.cpu), before) << std::hex << p[0] << " -> " << p[1];
    }
}

// `regOfMode(n, m)` gives where register `n` of mode `m` lives now. That is the current `gpr` when
// mode `m` shares it or is current, otherwise its banked slot. In `gprUser`, R8 to R14 sit at
// index n - 8.
TEST(ArmState, RegisterOfMode)
{
    Rig rig;
    rig.enterMode(cpuARM::ModeUser);
    cpuARM& c = rig.cpu;
    struct Case {
        int n, m;
        const uint32_t* where;
    } cases[] = {
        {13, 0x13, &c.gprSvc[0]},
        {14, 0x17, &c.gprAbt[1]},
        {13, 0x12, &c.gprIrq[0]},
        {14, 0x1B, &c.gprUnd[1]},
        {9, 0x11, &c.gprFiq[1]},
        {14, 0x11, &c.gprFiq[6]},
        {9, 0x13, &c.gpr[9]},   // shared with user mode
        {13, -1, &c.gpr[13]},
        {13, 0x10, &c.gpr[13]}, // the current mode
        {15, 0x13, &c.gpr[15]},
        {5, 0x11, &c.gpr[5]},
        {13, 0x1F, &c.gpr[13]}, // no bank
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.regOfMode(k.n, k.m), k.where) << "r" << k.n << " mode " << std::hex << k.m;

    // In FIQ, the user copy of R9 is in `gprUser[1]`. Supervisor shares R8 to R12 with user, so
    // its R9 is there too.
    rig.enterMode(cpuARM::ModeFIQ);
    EXPECT_EQ(c.regOfMode(9, 0x10), &c.gprUser[1]);
    EXPECT_EQ(c.regOfMode(13, 0x10), &c.gprUser[5]);
    EXPECT_EQ(c.regOfMode(9, 0x13), &c.gprUser[1]);
    EXPECT_EQ(c.regOfMode(13, 0x13), &c.gprSvc[0]);
    // Both -1 and the current mode resolve to the CPSR itself.
    EXPECT_EQ(c.psrOfMode(-1), &c.cpsr);
    EXPECT_EQ(c.psrOfMode(0x11), &c.cpsr);
}

// User-register access from FIQ maps R8 to R14 to `gprUser[n - 8]`. Other privileged modes, and
// 0x1F, map only R13 and R14, to `gprUser[5]` and `gprUser[6]`. Everything else goes to the
// current register.
TEST(ArmState, UserViewOfRegisters)
{
    struct Case {
        uint32_t mode;
        int n;
        bool inUserBank;  // false: the current register
        int word;
    } cases[] = {
        {cpuARM::ModeUser, 13, false, 0}, {cpuARM::ModeUser, 9, false, 0},
        {cpuARM::ModeFIQ, 8, true, 0},    {cpuARM::ModeFIQ, 14, true, 6},
        {cpuARM::ModeFIQ, 7, false, 0},   {cpuARM::ModeFIQ, 15, false, 0},
        {cpuARM::ModeSVC, 12, false, 0},  {cpuARM::ModeSVC, 13, true, 5},
        {cpuARM::ModeIRQ, 14, true, 6},   {0x1F, 13, true, 5},
    };
    for (const Case& k : cases) {
        Rig rig;
        // The mode is set raw, so no bank swap happens before the write.
        rig.cpu.cpsr = k.mode;
        rig.cpu.writeUserReg(k.n, 0xCAFE0000u | uint32_t(k.n));
        const uint32_t& slot = k.inUserBank ? rig.cpu.gprUser[k.word] : rig.cpu.gpr[k.n];
        EXPECT_EQ(slot, 0xCAFE0000u | uint32_t(k.n)) << std::hex << k.mode << std::dec << " r" << k.n;
        EXPECT_EQ(rig.cpu.readUserReg(k.n), 0xCAFE0000u | uint32_t(k.n));
    }
}

TEST(ArmState, FiqEntrySequence)
{
    Rig rig;
    rig.enterMode(cpuARM::ModeUser);
    // Sets the C flag (bit 29) so the test can check that flags survive entry.
    rig.cpu.cpsr |= 0x20000000;
    rig.cpu.gpr[15] = 0x2000;
    const uint32_t before = rig.cpu.cpsr;
    rig.cpu.enterException(cpuARM::ModeFIQ, 0xC0, rig.cpu.gpr[15] + 4, 0x1C);
    EXPECT_EQ(rig.cpu.spsr[cpuARM::BankFIQ], before);
    EXPECT_EQ(rig.cpu.cpsr, 0x200000D1u);
    EXPECT_EQ(rig.cpu.gpr[14], 0x2004u);
    EXPECT_EQ(rig.cpu.gpr[15], 0x1Cu);
    ASSERT_EQ(rig.owner.modes.size(), 1u);
    EXPECT_EQ(rig.owner.modes[0], 0x200000D1u);
}
