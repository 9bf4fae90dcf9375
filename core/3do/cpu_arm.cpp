// ARM60: registers, banks, status writes, reset and exception entry.
#include "cpu_arm.h"

#include <cstring>

// Maps a 5-bit mode to its register bank. Only modes 16, 17, 18, 19, 23 and 27 have a bank.
const uint8_t cpuARM::modeBank[32] = {
    NoBank, NoBank, NoBank, NoBank, NoBank, NoBank, NoBank, NoBank,
    NoBank, NoBank, NoBank, NoBank, NoBank, NoBank, NoBank, NoBank,
    BankUser, BankFIQ, BankIRQ, BankSVC, NoBank, NoBank, NoBank, BankABT,
    NoBank, NoBank, NoBank, BankUND, NoBank, NoBank, NoBank, NoBank,
};

namespace {

const char* const StatusLayout =
    "32:N 1@f,Z 1@f,C 1@f,V 1@f,20,I 1@f,F 1@f,1,M 5@b=16 USER|17 FIQ|18 IRQ|19 SVC|23 ABORT|27 UNDEF";
const char* const SpsrLayout =
    "SPSR_user SPSR_fiq SPSR_irq SPSR_svc SPSR_abt SPSR_und "
    "32:N 1@f,Z 1@f,C 1@f,V 1@f,20,I 1@f,F 1@f,1,M 5@b=16 USER|17 FIQ|18 IRQ|19 SVC|23 ABORT|27 UNDEF";

}  // namespace

cpuARM::cpuARM(const AString& name, Device* parent)
    : Device(name, parent),
      gpr{}, gprUser{}, gprSvc{}, gprAbt{}, gprFiq{}, gprIrq{}, gprUnd{}, spsr{},
      cpsr(0), cycleAcc(0), shifterCarry(0)
{
    swiHandler.setDefault(false);
    addBlock("CPSR", &cpsr, sizeof cpsr, StatusLayout);
    addBlock("GPR", gpr, sizeof gpr, "R@12 32;IP 32;SP LR PC 32@h");
    addBlock("GPR_USER", gprUser, sizeof gprUser, "R8 R9 R10 R11 IP 32;SP LR 32@h");
    addBlock("GPR_SVC", gprSvc, sizeof gprSvc, "SP LR 32@h");
    addBlock("GPR_ABT", gprAbt, sizeof gprAbt, "SP LR 32@h");
    addBlock("GPR_FIQ", gprFiq, sizeof gprFiq, "R8 R9 R10 R11 IP 32;SP LR 32@h");
    addBlock("GPR_IRQ", gprIrq, sizeof gprIrq, "SP LR 32@h");
    addBlock("GPR_UND", gprUnd, sizeof gprUnd, "SP LR 32@h");
    addBlock("SPSR", spsr, sizeof spsr, SpsrLayout);
}

cpuARM::~cpuARM() = default;

uint32_t* cpuARM::twoWordBank(unsigned bank)
{
    switch (bank) {
    // The user store keeps R8-R12 in words 0-4 and R13-R14 in words 5-6, so its two-word view
    // starts at word 5.
    case BankUser: return gprUser + 5;
    case BankIRQ: return gprIrq;
    case BankSVC: return gprSvc;
    case BankABT: return gprAbt;
    case BankUND: return gprUnd;
    default: return nullptr;
    }
}

unsigned cpuARM::spsrBank() const
{
    const unsigned b = modeBank[cpsr & 0x1F];
    // Modes without a bank use the user SPSR slot.
    return b == NoBank ? unsigned(BankUser) : b;
}

void cpuARM::switchBank(uint32_t newMode)
{
    const uint32_t oldMode = cpsr & 0x1F;
    newMode &= 0x1F;
    const unsigned ob = modeBank[oldMode];
    const unsigned nb = modeBank[newMode];
    // Switches between the same bank, or involving an unbanked mode, leave the registers alone.
    if (ob == NoBank || nb == NoBank || ob == nb)
        return;

    // Leaving FIQ saves R8-R14. Otherwise R13-R14 go to the old bank, and R8-R12 go to the user
    // store when FIQ is about to overwrite them.
    if (ob == BankFIQ) {
        std::memcpy(gprFiq, gpr + 8, 7 * sizeof(uint32_t));
    } else {
        uint32_t* b = twoWordBank(ob);
        b[0] = gpr[13];
        b[1] = gpr[14];
        if (nb == BankFIQ)
            std::memcpy(gprUser, gpr + 8, 5 * sizeof(uint32_t));
    }

    // Going SVC to FIQ: R13-R14 went to gprSvc and R8-R12 to gprUser, and now gprFiq loads R8-R14.
    // Coming back out of FIQ, R8-R12 are restored from gprUser.
    if (nb == BankFIQ) {
        std::memcpy(gpr + 8, gprFiq, 7 * sizeof(uint32_t));
    } else {
        const uint32_t* b = twoWordBank(nb);
        gpr[13] = b[0];
        gpr[14] = b[1];
        if (ob == BankFIQ)
            std::memcpy(gpr + 8, gprUser, 5 * sizeof(uint32_t));
    }
}

void cpuARM::bankToUSER() { switchBank(ModeUser); }
void cpuARM::bankToFIQ() { switchBank(ModeFIQ); }
void cpuARM::bankToIRQ() { switchBank(ModeIRQ); }
void cpuARM::bankToSVC() { switchBank(ModeSVC); }
void cpuARM::bankToABT() { switchBank(ModeABT); }
void cpuARM::bankToUND() { switchBank(ModeUND); }

void cpuARM::setCPSR(uint32_t value)
{
    // Banks switch while cpsr still holds the old mode, because switchBank reads it there. Bit 4
    // of the mode is forced, and only bits 28-31, 6-7 and 0-4 of value are kept.
    switchBank(value | 0x10);
    cpsr = (value & 0xF00000DF) | 0x10;
    modeChanged(cpsr);
}

uint32_t* cpuARM::regOfMode(int n, int m)
{
    n &= 15;
    const uint32_t cur = cpsr & 0x1F;
    // A negative m, the current mode, R0-R7 and R15 all resolve to the live register.
    if (m < 0 || uint32_t(m) == cur || n < 8 || n == 15)
        return &gpr[n];
    const unsigned mb = modeBank[m & 0x1F];
    if (m > 0x1F || mb == NoBank)
        return &gpr[n];
    if (mb == BankFIQ)
        return &gprFiq[n - 8];
    if (n >= 13 && mb != BankUser)
        return &twoWordBank(mb)[n - 13];
    // User view of R8-R14 (also R8-R12 of IRQ, SVC, ABT, UND).
    if (n >= 13 || modeBank[cur] == BankFIQ)
        return &gprUser[n - 8];
    return &gpr[n];
}

uint32_t* cpuARM::psrOfMode(int m)
{
    if (m < 0 || m > 0x1F || uint32_t(m) == (cpsr & 0x1F) || modeBank[m] == NoBank)
        return &cpsr;
    return &spsr[modeBank[m]];
}

uint32_t cpuARM::readUserReg(int n) const
{
    n &= 15;
    if (n < 8 || n == 15)
        return gpr[n];
    const unsigned b = modeBank[cpsr & 0x1F];
    if (b == BankUser)
        return gpr[n];
    // The same rule as regOfMode's user view: FIQ banks out R8-R14, and other banked modes bank
    // out only R13-R14.
    if (b == BankFIQ || n >= 13)
        return gprUser[n - 8];
    return gpr[n];
}

void cpuARM::writeUserReg(int n, uint32_t value)
{
    n &= 15;
    const unsigned b = modeBank[cpsr & 0x1F];
    // Writes go to the live register unless the current mode has banked that user register out.
    if (n < 8 || n == 15 || b == BankUser || (b != BankFIQ && n < 13))
        gpr[n] = value;
    else
        gprUser[n - 8] = value;
}

void cpuARM::enterException(uint32_t mode, uint32_t bits, uint32_t r14, uint32_t vector)
{
    // The order matters: the old cpsr is saved into the target SPSR first, then banks switch while
    // cpsr still shows the old mode, and only after that do the mode, R14 and PC change.
    const unsigned b = modeBank[mode & 0x1F];
    spsr[b == NoBank ? unsigned(BankUser) : b] = cpsr;
    cpsr |= bits;
    switchBank(mode);
    cpsr = (cpsr & ~0x1Fu) | (mode & 0x1F);
    modeChanged(cpsr);
    gpr[14] = r14;
    gpr[15] = vector;
}

void cpuARM::reset()
{
    cycleAcc = 0;
    std::memset(gpr, 0, sizeof gpr);
    std::memset(gprUser, 0, sizeof gprUser);
    std::memset(gprSvc, 0, sizeof gprSvc);
    std::memset(gprAbt, 0, sizeof gprAbt);
    std::memset(gprFiq, 0, sizeof gprFiq);
    std::memset(gprIrq, 0, sizeof gprIrq);
    std::memset(gprUnd, 0, sizeof gprUnd);
    std::memset(spsr, 0, sizeof spsr);
    // Banks switch to mode 0x13 from whatever mode was current before cpsr is overwritten. The
    // cpsr then also has bits 6 and 7 set.
    switchBank(0xD3);
    cpsr = 0xD3;
    modeChanged(cpsr);
    Device::reset();
}
