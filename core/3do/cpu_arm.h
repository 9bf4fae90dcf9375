// ARM60 interpreter of the 3DO machine.
//
// 32-bit ARMv3 core: six modes with banked registers, CPSR and six saved
// status words, no Thumb, no coprocessor. The processor reaches memory only
// through its seven bus bindings and reports mode changes and software
// interrupts through two delegates; its owner binds all of them, resets it and
// calls step() once per instruction (entering FIQ itself between steps).
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"

class cpuARM : public Device {
public:
    // Mode numbers of the five mode bits.
    enum : uint32_t {
        ModeUser = 0x10,
        ModeFIQ = 0x11,
        ModeIRQ = 0x12,
        ModeSVC = 0x13,
        ModeABT = 0x17,
        ModeUND = 0x1B,
    };
    // Bank numbers (index of `spsr`); NoBank for modes that take no part in banking.
    enum : uint8_t { BankUser = 0, BankFIQ = 1, BankIRQ = 2, BankSVC = 3, BankABT = 4, BankUND = 5, NoBank = 255 };

    static const uint16_t conditionMasks[16];
    static const uint8_t modeBank[32];

    // Registers the state blocks; registers, delegates and bus are left for the owner.
    cpuARM(const AString& name, Device* parent);
    ~cpuARM() override;

    // Notifications to the owner.
    ADelegate<void, uint32_t> modeChanged;   // new CPSR after a mode change made by the processor
    ADelegate<bool, uint32_t> swiHandler;    // SWI comment field; true = handled, no exception

    // Bus, bound by the owner (normally to members of the parent device).
    // fetch32 reads without side effects; read32/write32 address the word that
    // holds the address (the processor rotates unaligned loads itself);
    // readBlock/writeBlock (start, byte count) give the block's words as
    // consecutive host words, or null to send the transfer word by word.
    // Unbound reads give the bound default (0), unbound block bindings null.
    ADelegate<void, uint32_t, uint32_t> write32;
    ADelegate<void, uint32_t, uint8_t> write8;
    ADelegate<uint32_t, uint32_t> read32;
    ADelegate<uint32_t, uint32_t> fetch32;
    ADelegate<uint8_t, uint32_t> read8;
    ADelegate<uint32_t*, uint32_t, int> readBlock;
    ADelegate<uint32_t*, uint32_t, int> writeBlock;

    uint32_t gpr[16];      // current registers; R15 = address of the next instruction
    uint32_t gprUser[7];   // user R8-R12 (while in FIQ mode) and R13-R14 (while in another banked mode)
    uint32_t gprSvc[2];
    uint32_t gprAbt[2];
    uint32_t gprFiq[7];
    uint32_t gprIrq[2];
    uint32_t gprUnd[2];
    uint32_t spsr[6];      // by bank number
    uint32_t cpsr;
    int32_t cycleAcc;      // negative cycle count of the running instruction
    uint32_t shifterCarry; // carry out of the last barrel-shifter operation

    void reset() override;
    int step();

    void setCPSR(uint32_t value);
    void switchBank(uint32_t newMode);
    void bankToUSER();
    void bankToFIQ();
    void bankToIRQ();
    void bankToSVC();
    void bankToABT();
    void bankToUND();

    uint32_t* regOfMode(int n, int m);
    uint32_t* psrOfMode(int m);
    uint32_t readUserReg(int n) const;
    void writeUserReg(int n, uint32_t value);

    // Exception entry: SPSR of the new mode's bank = CPSR, `bits` set in the
    // CPSR, bank switch, mode bits, modeChanged, R14, R15.
    void enterException(uint32_t mode, uint32_t bits, uint32_t r14, uint32_t vector);

    bool dataProcessing(uint32_t op, uint32_t op1, uint32_t op2, uint32_t* dest);
    uint32_t shift(uint32_t value, int amount, int type);
    int loadMultiple(uint32_t op, uint32_t base, int rn);
    int storeMultiple(uint32_t op, uint32_t base, int rn);

private:
    uint32_t* twoWordBank(unsigned bank);
    // Bank whose SPSR the current mode reads and writes (a mode without a bank uses the user word).
    unsigned spsrBank() const;
    inline uint32_t immShiftOperand(uint32_t op);
    inline uint32_t regShiftOperand(uint32_t op, uint32_t amount);
    inline bool aluOp(uint32_t op, uint32_t op1, uint32_t op2, uint32_t* dest);
    inline int dataTail(uint32_t op, uint32_t op1, uint32_t op2, uint32_t a, int cycles);
    int singleTransfer(uint32_t op, uint32_t a, uint32_t offset);
    int multiply(uint32_t op, uint32_t a);
    int swap(uint32_t op, uint32_t a);
};
