// Audio DSP of the 3DO machine.
//
// A 16-bit fixed-point signal processor: 2048 words of instruction memory
// (words 0-0x3FF executable), the external input memory EI (written by the
// ARM), the internal data memory, the external output memory EO (read by the
// ARM), a 20-bit accumulator with a multiplier, and links to CLIO's audio
// DMA FIFOs through five bindings that the owner (CLIO) binds.
//
// CLIO's audio tick asks for one stereo sample per audio sample
// (pullSample). Inline, each call runs one batch of instructions; in
// "Multy Task DSP" mode a worker thread of the host runs batches ahead and
// hands the samples over through a lock-free ring. Every operation that
// changes the program or the run state first makes the worker idle
// (waitForIdle); EI writes, EO reads and the mailbox don't wait.
//
// Known DSP programs found in instruction memory are bound to native
// replacements (member operations of this class, generated from the guest
// programs). The generated code refers to the state under its own names
// (PC, nrc, RBSR, DSPPCNT, tmp_clock, eiram, flags.C, ...); these are
// aliases of the members below, declared as unions over the same storage.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "adelegate.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "device.h"

class dsp3DO;
class Frontend;

// A native replacement of one known DSP program: entered with the program's
// start word, returns extra clocks (always 0).
using dspNativeFn = int (dsp3DO::*)(uint32_t location);

// One known DSP program: `size` (word, mask) pairs, one per program word.
struct dsp_3do_static_table
{
    const uint32_t *pattern;
    const char *name;
    uint32_t clock_count;
    uint32_t size;
};

// The native of one table record and its entry list (first element a 0
// placeholder, then the word offsets where the native may take over).
struct dspInstrumentNative
{
    dspNativeFn native;
    const uint32_t *entries;
    uint32_t entryCount;       // elements of entries, the placeholder included
};

// A program table with its natives, record by record.
struct dspInstrumentSet
{
    const dsp_3do_static_table *records;
    const dspInstrumentNative *natives;
    int32_t count;
};

// The compiled-in table (empty until the generated natives are built in).
const dspInstrumentSet &dspBuiltinInstruments();

// Branch conditions: bit `code` of the mask at flag state
// C*16 + N*8 + V*4 + Z*2 + X is set when condition `code` holds.
extern const uint32_t dspConditionMasks[32];

// One node of the trie of masked program words.
struct dspTrieNode
{
    dspTrieNode();
    ~dspTrieNode();
    dspTrieNode(const dspTrieNode &) = delete;
    dspTrieNode &operator=(const dspTrieNode &) = delete;

    // The child for the key, or null.
    dspTrieNode *child(uint32_t key) const;
    // The child for the key, made when absent; program >= 0 is recorded
    // (in this node when the child existed, else in the new child).
    dspTrieNode *insert(uint32_t key, int program);

    ATArray<int> programs;
    ATHash<unsigned int, dspTrieNode *> branches;
};

// Binding record of one instruction word.
struct dspNativeSlot
{
    dspNativeFn native;
    uint16_t location;     // start word of the program the native was bound for
    uint16_t freeBits;     // bits that may change without dropping the bindings
};

// The operand fetch of one arithmetic instruction, decoded once by the batch
// loop: valid while the instruction word, the operand words and the decode
// context (OperandMask, RBASE, RMAP) are those it was made from. Only plain
// fetches are kept (no indirection, no special data address); for the others
// the record only remembers that the fetch must be interpreted.
struct dspOperandRecord
{
    uint64_t key;                 // OperandMask | RBASE << 16 | RMAP << 32 | word << 48
    uint16_t words[8];            // operand words examined
    const uint16_t *src[8];       // data word of each value
    uint16_t *const *dst;         // register of each value (fill order)
    uint16_t imm[8];              // immediate values (src points here)
    int32_t wbTarget;             // write-back address, -1 for none
    uint8_t wordCount;            // operand words examined (and consumed when plain)
    uint8_t valueCount;
    uint8_t plain;                // the fetch is kept
    uint8_t computeWait;
};

// One ALU flag seen as an assignable 0/1 value inside the flag word.
template <int Bit>
struct dspFlagBit
{
    uint32_t word;
    operator uint32_t() const { return (word >> Bit) & 1u; }
    dspFlagBit &operator=(uint32_t v)
    {
        word = (word & ~(1u << Bit)) | ((v & 1u) << Bit);
        return *this;
    }
    dspFlagBit &operator=(const dspFlagBit &o) { return *this = uint32_t(o); }
};

// The flags as the generated code names them.
struct dspFlags
{
    union {
        uint32_t word;
        dspFlagBit<0> X;
        dspFlagBit<1> Z;
        dspFlagBit<2> V;
        dspFlagBit<3> N;
        dspFlagBit<4> C;
    };
    uint16_t OP_MASK;
};

class dsp3DO : public Device
{
public:
    // Integer names of the generated code.
    typedef int8_t int8;
    typedef uint8_t uint8;
    typedef int16_t int16;
    typedef uint16_t uint16;
    typedef int32_t int32;
    typedef uint32_t uint32;

    enum : uint16_t { SleepWord = 0x8380 };
    enum : int { RingSize = 46, BatchLimit = 0x238 };

    // The table defaults to the compiled-in one; it must outlive the device.
    dsp3DO(const AString &name, Device *parent,
           const dspInstrumentSet &table = dspBuiltinInstruments());
    ~dsp3DO() override;

    void reset() override;
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;
    void command(int code) override;

    // ---- ARM side ---------------------------------------------------------
    // useBudget: the frame budget comes from EO word 0xEF, else 567.
    void restart(bool useBudget);
    void restartNoWait(bool useBudget);
    // Index 0-0xFF (0x80-0xFF alias 0x00-0x7F); larger indices are dropped.
    void writeEIRam(uint16_t index, uint16_t value);
    // Address 0x300 and up gives EO word address AND 0xFF, lower ones 0.
    uint16_t readEORam(uint16_t address);
    // Program store with the keep-or-drop rule of the native bindings.
    void writeProgramWord(uint16_t index, uint16_t value);
    void writeMailbox(uint16_t value);
    uint32_t readMailbox();
    // Run bit: the write keeps bit 0 only; the read adds 1 while not working.
    void writeRunControl(uint32_t value);
    uint32_t readRunControl();
    // Steps the noise generator as the DSP's own noise read does.
    uint16_t readNoise();

    // When threaded: request a wait and poll until the worker is idle.
    void waitForIdle();

    // ---- data memory --------------------------------------------------------
    uint16_t ireadh(uint16_t address)
    {
        if (address < 0xD0)
            return __atomic_load_n(&EIRam[address & 0x7F], __ATOMIC_RELAXED);
        if (uint16_t(address - 0x100) < 0x200)
            return IRam[address & 0xFF];
        return ireadSpecial(address);
    }
    void iwriteh(uint16_t address, uint16_t value)
    {
        if (uint16_t(address - 0x100) < 0x200)
            IRam[address & 0xFF] = value;
        else if (address >= 0x300)
            iwriteOutput(address, value);
    }
    uint16_t RegAddress(uint16_t reg) const
    {
        const unsigned r = reg & 15u;
        const unsigned map = RMAP > 7 ? 0u : RMAP;
        return uint16_t(((r & 7u) ^ RBASE) | (((regMapBits[map] >> r) & 1u) << 8));
    }

    // ---- interpreter ----------------------------------------------------------
    // One instruction for CLIO's cycle runner; returns its clocks.
    int step();
    int control();
    bool branchIf(uint16_t code) const
    {
        return (dspConditionMasks[AluFlags & 31u] >> (code & 31u)) & 1u;
    }
    int move();
    void decodeAlu();
    int fetchOperands();
    void executeAlu();
    // One batch (one output sample); returns the sample.
    uint32_t runBatch();
    uint32_t currentSample() const
    {
        return (uint32_t(__atomic_load_n(&EORam[0xFE], __ATOMIC_RELAXED)) << 16) |
               __atomic_load_n(&EORam[0xFF], __ATOMIC_RELAXED);
    }

    // ---- sample output and worker -------------------------------------------------
    uint32_t pullSample();
    // Worker body; returns -1 when a wait was requested.
    int threadLoop(void *data);

    // ---- program recognition and native binding -------------------------------------
    void buildInstrumentTable();
    // Number of the program matched at start word s, or -1.
    int matchProgram(uint32_t s) const;
    void bindPrograms();
    AString instrumentsText();

    // ---- helpers of the generated natives ----------------------------------------------
    static int16_t dspExSign12(uint32_t field)
    {
        return int16_t(uint16_t(((field & 0x1FFFu) ^ 0x1000u) - 0x1000u));
    }
    static uint32_t dspClipValue(uint32_t r, uint32_t v, uint32_t n)
    {
        return v ? (n ? 0x7FFFF000u : 0x80000000u) : (r & 0xFFFFF000u);
    }
    // Barrel shift by code 0-31; clip reads V and N, rotate reads and sets C
    // (flag bits as in AluFlags).
    static uint32_t shiftValue(uint32_t r, uint32_t code, uint32_t &flagWord);
    static int32_t dspCLIP(int32_t x, uint32_t v, uint32_t n)
    {
        return int32_t(dspClipValue(uint32_t(x), v, n));
    }
    static int32_t dspRRX(int32_t x, dspFlagBit<4> &c)
    {
        const uint32_t r = uint32_t(x);
        const uint32_t out = ((r << 1) & 0xFFFE0000u) | (uint32_t(c) << 16) | (r & 0xF000u);
        c = r >> 31;
        return int32_t(out);
    }
    static int32_t dspBShift(int32_t x, uint32_t code, dspFlagBit<2> &v, dspFlagBit<4> &c,
                             dspFlagBit<3> &n)
    {
        uint32_t f = (uint32_t(v) << 2) | (uint32_t(n) << 3) | (uint32_t(c) << 4);
        const int32_t r = int32_t(shiftValue(uint32_t(x), code & 31u, f));
        c = f >> 4;
        return r;
    }
    static uint32_t ADDCFLAG(int32_t a, int32_t b, int32_t r)
    {
        const uint32_t A = uint32_t(a), B = uint32_t(b), R = uint32_t(r);
        return ((A & B) | ((A | B) & ~R)) >> 31;
    }
    static uint32_t ADDVFLAG(int32_t a, int32_t b, int32_t r)
    {
        const uint32_t A = uint32_t(a), B = uint32_t(b), R = uint32_t(r);
        return ((A & B & ~R) | (~A & ~B & R)) >> 31;
    }
    static uint32_t SUBCFLAG(int32_t a, int32_t b, int32_t r)
    {
        const uint32_t A = uint32_t(a), B = uint32_t(b), R = uint32_t(r);
        return ((A & ~B) | (A & ~R) | (~B & ~R)) >> 31;
    }
    static uint32_t SUBVFLAG(int32_t a, int32_t b, int32_t r)
    {
        const uint32_t A = uint32_t(a), B = uint32_t(b), R = uint32_t(r);
        return ((A & ~B & ~R) | (~A & B & R)) >> 31;
    }
    uint16_t EInFIFOStore(uint32_t fifo, uint32_t eiWord);
    uint16_t EInFIFOStat(uint32_t fifo) { return fifoInStatus(int(fifo)); }
    uint16_t EOutFIFOStat(uint32_t fifo) { return fifoOutStatus(int(fifo)); }
    void EOutFIFO(uint32_t fifo, uint16_t value) { fifoWrite(int(fifo), value); }
    uint16_t fastrand();
    uint16_t AudioOutStatus() const { return __atomic_load_n(&EORam[0xEB], __ATOMIC_RELAXED); }
    uint16_t Sema4Status() const { return __atomic_load_n(&EORam[0xEC], __ATOMIC_RELAXED); }
    uint16_t Sema4Data() const { return __atomic_load_n(&EORam[0xED], __ATOMIC_RELAXED); }
    void GenerateInterrupt() { mailboxNotify(0x3EE, EORam[0xEE]); }
    static constexpr const uint32_t *brunch_rom = dspConditionMasks;

    // ---- bus bindings on the parent (bound by CLIO) ----------------------------------
    ADelegate<uint16_t, int> fifoInStatus;     // input FIFO n: status
    ADelegate<uint16_t, int> fifoOutStatus;    // output FIFO n: status
    ADelegate<uint16_t, int> fifoPop;          // input FIFO n: next sample
    ADelegate<void, int, uint16_t> fifoWrite;  // output FIFO n: append value
    ADelegate<void, uint16_t, uint16_t> mailboxNotify;  // address, value

    // ---- memories -------------------------------------------------------------------------
    uint16_t NMem[2048];
    union { uint16_t EIRam[128]; uint16_t eiram[128]; };
    union { uint16_t IRam[256]; uint16_t iram[256]; };
    union { uint16_t EORam[256]; uint16_t eoram[256]; };

    // ---- registers (each a saved block) ---------------------------------------------------------
    uint16_t PC;
    union { uint32_t LR; uint32_t RBSR; };
    union { uint16_t RBASE; uint16_t RBASEx4; };
    union { uint16_t RMAP; uint16_t REGi; };
    union { int16_t M1; int16_t _M1; };
    union { int16_t M2; int16_t _M2; };
    union { int16_t A1; int16_t _A1; };
    union { int16_t A2; int16_t _A2; };
    union { uint32_t Y; int32_t _Y; };
    union {
        dspFlags flags;
        struct { uint32_t AluFlags; uint16_t OperandMask; };
    };
    union { uint8_t JustBrunch; uint8_t just_branch; };
    uint8_t Work;
    union { int16_t CountDown; int16_t DSPPCNT; };
    uint32_t RunControl;
    int32_t ComputeWait;
    union { uint16_t Prefetch; uint16_t nrc; };
    uint32_t RndSeed;

    // ---- interpreter working state (not saved) ------------------------------------------------
    bool wbPending;
    bool needM1, needM2, needA1, needA2, needBS;
    uint16_t wbAddress;
    union { uint16_t shiftCode; uint16_t _BS; };
    union { int16_t batchStart; int16_t tmp_clock; };

    // ---- worker -----------------------------------------------------------------------------
    std::atomic<bool> threaded;
    std::atomic<bool> waitRequested;
    int mutexIndex;
    int threadIndex;
    uint32_t ring[RingSize];
    int ringSize;
    std::atomic<int> ringWrite;   // written by the worker only
    std::atomic<int> ringRead;    // written by the consumer only

    // ---- recognition and binding ----------------------------------------------------------------
    bool codeChanged;
    uint16_t commonMask[1024];
    dspTrieNode patternTrie;
    ATHash<AString, dspNativeFn> instruments;
    ATHash<AString, unsigned int> instruments_entries;
    ATArray<AString> boundPrograms;
    dspNativeSlot nativeSlots[2048];
    int32_t boundCount;           // programs bound by the last rescan

    // Natives generated from the known programs declare themselves here.
#if defined(__has_include)
#if __has_include("dsp_3do_natives.inc")
#include "dsp_3do_natives.inc"
#endif
#endif

private:
    static const uint16_t regMapBits[8];

    uint16_t ireadSpecial(uint16_t address);
    void iwriteOutput(uint16_t address, uint16_t value);
    uint16_t stepNoise();
    void frameRestart();
    void fetchNext();
    void branchTo(uint16_t target);
    int refill();
    int executeOne();
    int collectOperands(uint32_t need, uint16_t &pcAfter);
    void aluResult();
    int arithmetic();
    void batchLoop();
    void decodeOperands(dspOperandRecord &rec, unsigned pc, unsigned op, uint64_t key);
    int plainArithmetic();
    void batchWriteSpecial(unsigned a, uint16_t value, unsigned pc, unsigned pf, int16_t cd);
    bool checkProgram(int program, uint32_t s) const;
    // The ALU step for each combination of M2SEL, MUXA, MUXB and operation.
    template <unsigned Sel>
    static void aluKernel(dsp3DO &d);
    static const std::array<void (*)(dsp3DO &), 512> aluKernels;

public:
    // Entries of aluKernels (reachable by the table's initializer).
    template <std::size_t Sel>
    static void aluKernelAt(dsp3DO &d) { aluKernel<unsigned(Sel)>(d); }

private:

    Frontend *fe;                 // the host that owns the worker and the lock
    const dspInstrumentSet *table;
    uint16_t *operandSlot[5];     // by need bit: shift code, A2, A1, M2, M1
    // By need bits: the register of each value in fetch order; values past
    // the needed registers go to fillScratch.
    uint16_t *fillSlots[32][8];
    uint16_t fillScratch;
    // Decoded operand fetches by the word address of their first operand word.
    std::unique_ptr<dspOperandRecord[]> operandRecords;
    uint64_t operandContext;      // OperandMask | RBASE << 16 | RMAP << 32 of the batch loop
};
