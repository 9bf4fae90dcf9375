// The ARM60 as a device: its state blocks and their restore.
#include <gtest/gtest.h>

#include <string>

#include "adata.h"
#include "arm_test_bus.h"

using namespace armtest;

namespace {

// The expected "type" layout text of a status word, used for CPSR and appended after the six SPSR
// names.
const char* const Status =
    "32:N 1@f,Z 1@f,C 1@f,V 1@f,20,I 1@f,F 1@f,1,M 5@b=16 USER|17 FIQ|18 IRQ|19 SVC|23 ABORT|27 UNDEF";

// Gathers each of the device's blocks under its name as AData, in the form that restoreState
// takes.
ATHash<AString, AData> saveBlocks(Device& dev)
{
    ATHash<AString, AData> saved;
    const ATHash<AString, deviceBlock>& map = dev.blocks();
    for (int32_t i = 0; i < map.count(); ++i) {
        const deviceBlock& b = map.valueAt(i);
        saved.insert(map.keyAt(i), AData(b.data, b.size));
    }
    return saved;
}

}  // namespace

// The processor lists nine blocks in a fixed order. Each block points straight at its register
// storage, with no byte swizzle. The sizes count 32-bit words: GPR holds 16 (64 bytes), GPR_USER
// and GPR_FIQ hold 7 (R8 to R14), each other bank holds SP and LR, and SPSR holds 6 words.
TEST(ArmDevice, BlocksInOrderWithLayouts)
{
    Rig rig;
    cpuARM& c = rig.cpu;
    struct Expect {
        const char* name;
        int32_t size;
        const void* data;
        std::string type;
    } expect[] = {
        {"CPSR", 4, &c.cpsr, Status},
        {"GPR", 64, c.gpr, "R@12 32;IP 32;SP LR PC 32@h"},
        {"GPR_USER", 28, c.gprUser, "R8 R9 R10 R11 IP 32;SP LR 32@h"},
        {"GPR_SVC", 8, c.gprSvc, "SP LR 32@h"},
        {"GPR_ABT", 8, c.gprAbt, "SP LR 32@h"},
        {"GPR_FIQ", 28, c.gprFiq, "R8 R9 R10 R11 IP 32;SP LR 32@h"},
        {"GPR_IRQ", 8, c.gprIrq, "SP LR 32@h"},
        {"GPR_UND", 8, c.gprUnd, "SP LR 32@h"},
        {"SPSR", 24, c.spsr, std::string("SPSR_user SPSR_fiq SPSR_irq SPSR_svc SPSR_abt SPSR_und ") + Status},
    };
    const ATHash<AString, deviceBlock>& map = c.blocks();
    ASSERT_EQ(map.count(), 9);
    // valueAt(i) and keyAt(i) follow the order in which the blocks were added, which is the order
    // of the table above.
    for (int32_t i = 0; i < 9; ++i) {
        const deviceBlock& b = map.valueAt(i);
        EXPECT_EQ(std::string(map.keyAt(i).c_str()), expect[i].name);
        EXPECT_EQ(b.size, expect[i].size) << expect[i].name;
        EXPECT_EQ(static_cast<const void*>(b.data), expect[i].data) << expect[i].name;
        EXPECT_EQ(b.byteSwizzle, 0) << expect[i].name;
        ATHash<AString, AVariant> props = b.properties;
        EXPECT_EQ(std::string(props["type"].toString().c_str()), expect[i].type) << expect[i].name;
    }
    EXPECT_EQ(c.name, AString("ARM"));
    // Version 0 is the one that restoreState accepts below.
    EXPECT_EQ(c.version(), 0);
}

// Saving, running on and restoring gives back the exact processor state
// (banks and current registers together, no bank switch on restore).
TEST(ArmDevice, RestoreBringsBackRegistersAndBanks)
{
    Rig rig;
    // Set while in supervisor mode, so entering FIQ banks this R13 into gprSvc[0].
    rig.cpu.gpr[13] = 0x5D;
    rig.enterMode(cpuARM::ModeFIQ);
    // In FIQ mode R8 to R14 here are the FIQ copies.
    for (int i = 0; i < 15; ++i) rig.cpu.gpr[i] = 0x100u + uint32_t(i);
    rig.cpu.spsr[cpuARM::BankFIQ] = 0x60000013;
    rig.cpu.gpr[15] = 0x2000;
    const ATHash<AString, AData> saved = saveBlocks(rig.cpu);

    rig.bus.word(0x2000) = swi(5);
    // The SWI changes the mode and moves the banks, so the saved and current states differ in
    // both.
    rig.cpu.step();  // SWI: supervisor mode, banks moved
    // Clobbers a register that is not banked, to show that the current registers are rewritten
    // too.
    rig.cpu.gpr[3] = 0;
    ASSERT_EQ(rig.cpu.cpsr & 0x1F, uint32_t(cpuARM::ModeSVC));

    // Each block is copied back as stored, with no bank switch: the CPSR says FIQ again, gpr holds
    // the FIQ values and gprSvc holds the supervisor SP.
    ASSERT_TRUE(rig.cpu.restoreState(saved, 0));
    EXPECT_EQ(rig.cpu.cpsr & 0x1F, uint32_t(cpuARM::ModeFIQ));
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rig.cpu.gpr[i], 0x100u + uint32_t(i));
    EXPECT_EQ(rig.cpu.gpr[15], 0x2000u);
    EXPECT_EQ(rig.cpu.gprSvc[0], 0x5Du);
    EXPECT_EQ(rig.cpu.spsr[cpuARM::BankFIQ], 0x60000013u);
    // Any version other than 0 is refused.
    EXPECT_FALSE(rig.cpu.restoreState(saved, 1));
}

TEST(ArmDevice, ResetAlsoResetsChildren)
{
    struct Child : Device {
        int resets = 0;
        Child(Device* p) : Device("C", p) {}
        void reset() override { ++resets; }
    };
    cpuARM cpu("ARM", nullptr);
    Child* child = new Child(&cpu);  // owned by the processor's child list
    cpu.reset();
    EXPECT_EQ(child->resets, 1);
    // Reset gives 0xD3: supervisor mode with IRQ and FIQ disabled.
    EXPECT_EQ(cpu.cpsr, 0xD3u);
}
