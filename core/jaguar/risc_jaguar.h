// The Jaguar RISC core shared by the GPU (in Tom) and the DSP (in Jerry).
//
// A 32-bit processor with 64 general registers in two banks, 16-bit
// instruction words fetched through a two-long prefetch, one delay slot after
// each taken jump, a divide unit, a 16 x 16 multiply-accumulate path with a
// matrix multiply, and a page of control registers the 68000 uses to load,
// start and interrupt it. It is a functional model: each step takes a pending
// interrupt if it may, executes one instruction word and reports its clocks.
//
// The core is a template over a traits class that fixes the memory map (local
// RAM, register window, control page, interrupt vectors), the instructions
// the DSP changes, the accumulator width and the number of interrupt sources,
// so neither processor pays a run-time "which chip" test per instruction. The
// ALU takes its control word as a template argument: every opcode gets its
// own folded copy of the one routine.
//
// The owner binds the bus operations in `bus` before the first step (an
// unbound one reads 0 and drops writes), binds `cpuInterrupt` to its interrupt
// input, and routes its host-bus byte accesses to readFromBus/writeFromBus.
// No operation fails: every opcode is defined, unmapped window reads give
// 0xFFFFFFFF and unmapped window writes are dropped.
//
// The definitions live in risc_jaguar_exec.h (instructions and the ALU) and
// risc_jaguar_host.h (run loop, interrupts, control registers, host bus);
// each processor instantiates the template once in its own .cpp file.
#pragma once

#include <cstdint>
#include <type_traits>

#include "adelegate.h"
#include "device.h"

// The eight bus operations of a RISC processor, 24-bit addresses.
struct riscJaguarBus
{
    ADelegate<void, uint32_t, uint8_t> write8;
    ADelegate<void, uint32_t, uint16_t> write16;
    ADelegate<void, uint32_t, uint32_t> write32;
    ADelegate<void, uint32_t, uint64_t> write64;
    ADelegate<uint8_t, uint32_t> read8;
    ADelegate<uint16_t, uint32_t> read16;
    ADelegate<uint32_t, uint32_t> read32;
    ADelegate<uint64_t, uint32_t> read64;
};

// Register indexes of the control page (register i at control base + 4i).
enum : int {
    RISC_FLAGS = 0, RISC_MTXC = 1, RISC_MTXA = 2, RISC_END = 3, RISC_PC = 4,
    RISC_CTRL = 5, RISC_HIDATA = 6, RISC_DIVCTRL = 7,
};

// Flag and control bits.
enum : uint32_t {
    RISC_F_Z = 1, RISC_F_C = 2, RISC_F_N = 4, RISC_F_IMASK = 8, RISC_F_BANK = 0x4000,
    RISC_C_GO = 1, RISC_C_SINGLE = 8,
};

template <typename T>
class riscJaguar : public Device
{
public:
    static constexpr uint32_t kRamLongs = T::ramBytes / 4;

    riscJaguar(const AString &name, Device *parent, int lock, int bigEndian);

    // ---- risc_jaguar_host.h: lifecycle, run loop, interrupts, host access --
    // Clears RAM, registers and the control page; sets the end register (the
    // traits' value for a big-endian host order, else 0), the start PC and
    // version 2. Keeps "lock" and "prefetch".
    void reset() override;
    // One step: a pending interrupt when one may be taken, then one
    // instruction; the clocks spent. A stopped, locked or held processor
    // returns 1 and does nothing.
    int32_t run();
    // Steps while credit clocks remain, as repeated run() calls would; the
    // credit left (0 or below; 0 once the processor is not running).
    int32_t runFor(int32_t credit);
    // Latches interrupt n when it is enabled.
    void raiseInterrupt(int n);
    // Byte accesses of the host bus to the processor's window.
    uint32_t readFromBus(uint32_t address, bool latched);
    void writeFromBus(uint32_t address, uint8_t value, bool latched);
    // A host word write (the DSP's form; an odd address is two byte writes).
    void writeWordFromBus(uint32_t address, uint16_t value, bool latched);
    // The write rules of the control registers.
    void writeControl(uint8_t index, uint32_t value);
    // Writes register r of the current bank.
    void writeRegister(int r, uint32_t value) { regs[bankBase() + (r & 31)] = value; }
    // Re-derives the cached operand bank, flag bits 3-31 and word order from
    // the flags and the end register; whoever writes the flags above bit 2 or
    // the end register directly calls it.
    void syncCached()
    {
        bankOff = bankBase();
        flagsHigh = regBank[RISC_FLAGS] & ~7u;
        wordSel = (regBank[RISC_END] >> 2) & 1;
    }
    // A restored state re-derives the cached bank.
    bool blockRestored(const AString &name) override;

    // ---- risc_jaguar_exec.h: instructions ----------------------------------
    // Executes one instruction word at PC (with the advance that follows it).
    void execute(uint16_t word);
    // Advances PC by one word, refilling the prefetch on entering a new long.
    void fetch();
    // A long access by the processor: local RAM or the bus.
    uint32_t read32(uint32_t address);
    void write32(uint32_t address, uint32_t value);

    // The rows of the immediate table by use.
    enum ImmRow : int {
        IMM_PLAIN = 0, IMM_QUICK = 1, IMM_INDEX = 2, IMM_SHLQ = 3, IMM_SIGNED = 4,
        IMM_ONES = 5, IMM_BIT = 6, IMM_NOTBIT = 8, IMM_ZERO = 9,
    };

    // ---- tables (built by the constructor, not saved) ----------------------
    uint8_t condTable[32];
    uint32_t immTable[16][32];

    ADelegate<int, int> cpuInterrupt;
    riscJaguarBus bus;
    // The owner's DRAM in host-order 16-bit words (guest byte a at a ^ 1),
    // seen 4 times up to 0x7FFFFF, or null. Aligned word and long accesses
    // there, and bytes, skip `bus` with the same effect.
    uint8_t *dram = nullptr;
    static constexpr uint32_t kDramMask = 0x1FFFFF;
    bool bigEndian;
    int32_t cycles = 0;
    uint32_t bankOff = 0;   // bankBase() as of the last flags change (not saved)
    uint32_t flagsHigh = 0; // flags without Z, C, N: the ALU stores flagsHigh | ZCN
    uint32_t wordSel = 0;   // 1 when the word at the lower address is a long's upper half

    // ---- state (the blocks point here) ------------------------------------
    uint32_t ram[kRamLongs];        // "RAM", host order: long i at ramBase + 4i
    uint32_t regBank[64];           // "RegBank", the control page
    uint32_t regs[64];              // "RISKRegs", bank 0 then bank 1
    uint32_t divRem = 0;            // "DivRem"
    uint32_t prefetch[2] = {0, 0};  // "prefetch"
    uint32_t aluRes = 0;            // "ALURes"
    uint32_t wiodata = 0;           // "wiodata"
    uint32_t riodata = 0;           // "riodata"
    uint8_t atomize = 0;            // "atomize"
    uint8_t lock = 0;               // "lock"
    uint8_t singleStop = 0;         // "singleStop"
    int32_t i2sDC = -1;             // "i2sDC": the serial clock's count (DSP only)
    int32_t clkAcc = 0;             // "ClkAcc": the clock budget (DSP only)

    // Register bank of the instruction operands: bank 1 only while selected
    // and the interrupt mask is clear.
    uint32_t bankBase() const
    {
        const uint32_t f = regBank[RISC_FLAGS];
        return ((f >> 14) & ~(f >> 3) & 1u) << 5;
    }
    // The word at PC in prefetch[0] by the end register's word order.
    uint16_t currentWord() const { return wordIn(prefetch[0], regBank[RISC_PC]); }
    uint16_t wordIn(uint32_t longValue, uint32_t address) const
    {
        const uint32_t sh = (((address >> 1) ^ wordSel) & 1u) << 4;
        return uint16_t(longValue >> sh);
    }

    // The shifter's decision per (kind, count shape); see the ALU.
    enum ShiftAction : uint8_t {
        SH_PASS, SH_RIGHT, SH_LEFT, SH_ZERO, SH_ROTATE, SH_ARITH, SH_FILL,
    };
    // Index: kind << 4 | sign << 3 | bits 5-30 all zero << 2 | all one << 1 |
    // low five bits zero. One table per processor class, filled by the
    // constructor.
    static uint8_t shiftDecode[64];

    // The ALU with its control word folded in; writes "ALURes" and, with bit
    // 5, the flags. Public so tests can drive one control word directly.
    template <uint32_t CW> uint32_t alu(uint32_t a, uint32_t b);

protected:
    // Where an instruction finds the PC, the prefetch and its step's clocks:
    // the members themselves (HotRef), or copies runFor keeps in locals
    // (HotCopy). A copy goes back to the members around every call out to
    // the bus, so whatever the bus reaches sees the core exactly as a plain
    // step leaves it, and it marks that the run has called out.
    struct HotRef
    {
        uint32_t &pc;
        uint32_t &p0;
        uint32_t &p1;
        int32_t &cyc;
        uint32_t *regsOf(riscJaguar &c) const { return c.regs + c.bankOff; }
        template <typename F> auto out(riscJaguar &, F f) { return f(); }
    };
    struct HotCopy
    {
        uint32_t pc;
        uint32_t p0;
        uint32_t p1;
        int32_t cyc;
        bool left;
        uint32_t *bank;   // the operand bank (only a call out can switch it)
        explicit HotCopy(riscJaguar &c)
            : pc(c.regBank[RISC_PC]), p0(c.prefetch[0]), p1(c.prefetch[1]), cyc(c.cycles), left(false),
              bank(c.regs + c.bankOff)
        {
        }
        uint32_t *regsOf(riscJaguar &) const { return bank; }
        void put(riscJaguar &c) const
        {
            c.regBank[RISC_PC] = pc;
            c.prefetch[0] = p0;
            c.prefetch[1] = p1;
            c.cycles = cyc;
        }
        void get(riscJaguar &c)
        {
            pc = c.regBank[RISC_PC];
            p0 = c.prefetch[0];
            p1 = c.prefetch[1];
            cyc = c.cycles;
            bank = c.regs + c.bankOff;
        }
        template <typename F> auto out(riscJaguar &c, F f)
        {
            put(c);
            left = true;
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                get(c);
            } else {
                const auto v = f();
                get(c);
                return v;
            }
        }
    };
    HotRef hot() { return HotRef{regBank[RISC_PC], prefetch[0], prefetch[1], cycles}; }

    // Executes a word; a nested (delay-slot) word does no advance of its own.
    template <bool Nested> void exec(uint16_t word) { HotRef h = hot(); exec<Nested>(h, word); }
    template <bool Nested, typename H> void exec(H &h, uint16_t word);
    template <bool Nested, typename H> void takeJump(H &h, uint32_t target);
    template <typename H> void fetch(H &h);
    template <typename H> uint32_t read32(H &h, uint32_t address);
    template <typename H> void write32(H &h, uint32_t address, uint32_t value);
    void takeInterrupt();
    void loadPrefetch(uint32_t pc);
    void divide(uint32_t &rd, uint32_t rs);
    // The clocks it adds to the step.
    int32_t matrixMultiply(uint32_t n, uint32_t &rd);
    uint32_t ctrlReadLong(uint32_t p) const;
    void buildTables();
};

// Per-processor traits.
struct gpuTraits
{
    static constexpr bool dsp = false;
    static constexpr uint32_t ramBase = 0xF03000;
    static constexpr uint32_t ramBytes = 4096;
    static constexpr uint32_t windowBase = 0xF02000;   // register window, then control page
    static constexpr uint32_t flagsMask = 0xC1FF;
    static constexpr uint32_t hostMask = 0xFF7FFF;     // Tom ignores address bit 15
    static constexpr int interrupts = 5;
    static constexpr uint32_t resetEnd = 7;
    static constexpr uint32_t resetPC = 0xFF0008;
    static constexpr uint32_t latchBits = 0x7C0;       // control bits of the pending latches
    static bool isLocal(uint32_t a) { return ((a & 0xFFFFFF) >> 12) == 0xF03; }
    static uint32_t localIndex(uint32_t a) { return (a & 0xFFC) >> 2; }
    static bool isWave(uint32_t) { return false; }
    static const uint32_t *waveTable() { return nullptr; }
};

// The DSP's memory map: 8 KB of local RAM at 0xF1B000 and the read-only
// waveform table at 0xF1D000.
struct dspTraits
{
    static constexpr bool dsp = true;
    static constexpr uint32_t ramBase = 0xF1B000;
    static constexpr uint32_t ramBytes = 8192;
    static constexpr uint32_t windowBase = 0xF1A000;
    static constexpr uint32_t flagsMask = 0x1C1FF;
    static constexpr uint32_t hostMask = 0xFFFFFF;
    static constexpr int interrupts = 6;
    static constexpr uint32_t resetEnd = 5;
    static constexpr uint32_t resetPC = 0xFF0008;
    static constexpr uint32_t latchBits = 0x107C0;
    static bool isLocal(uint32_t a)
    {
        a &= 0xFFFFFF;
        return a >= 0xF1B000 && a < 0xF1D000;
    }
    static uint32_t localIndex(uint32_t a) { return ((a & 0xFFFFFF) - 0xF1B000) >> 2; }
    static bool isWave(uint32_t a) { return ((a & 0xFFFFFF) >> 12) == 0xF1D; }
    static const uint32_t *waveTable();
};
