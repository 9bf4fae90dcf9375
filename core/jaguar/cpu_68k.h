// Motorola MC68000 interpreter.
//
// One call of step() executes one instruction and returns its clock count,
// so the owner can interleave the other chips; run(clocks) executes a slice
// of instructions inside the core, with the same results as the steps. The
// test harness and the debugger step; a machine runs slices as long as it
// can prove the other chips need no turn in between. There is no prefetch
// queue, no bus or address error and no trace: every access goes through
// the bus bindings below, odd word addresses are silently made even, and a
// long is two word accesses (high word first). Every bus access costs 4
// clocks.
//
// Opcodes are dispatched through a 65536-entry handler table built once per
// process, the common groups specialised for their addressing modes;
// encodings a group does not accept go straight to the illegal instruction
// handler. Within a slice each handler fetches and dispatches the next
// instruction itself, so that every handler has a dispatch branch of its
// own (a jump where the compiler makes the tail call one).
//
// Plain memory can be mapped in 64 KB pages (mapPage): the core then reads
// (and, for writable pages, writes) those bytes itself instead of calling
// the bindings. The chip has 24 address lines, so the page is bits 16-23 of
// an address. Clocks are counted the same either way.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"

#define CPU68K_HAS_PAGE_MAP 1

// The access helpers are inlined into every instruction group: the mapped
// path is a few instructions, and a call per access costs more than it.
#define CPU68K_INLINE inline __attribute__((always_inline))

class cpu68K : public Device
{
public:
    // Status register bits.
    enum : uint16_t {
        SR_C = 0x0001, SR_V = 0x0002, SR_Z = 0x0004, SR_N = 0x0008, SR_X = 0x0010,
        SR_S = 0x2000, SR_T = 0x8000,
        SR_LOAD_MASK = 0xA71F,   // bits kept when a whole SR is loaded
    };
    // iFlags bits.
    enum : uint16_t { IF_STOPPED = 0x0001, IF_PRESENTED = 0x0004 };

    cpu68K(const AString &name, Device *parent);
    ~cpu68K() override;

    // Clears the registers, loads SSP from 0 and PC from 4, enters supervisor
    // mode with mask 7, then resets the children.
    void reset() override;
    // One instruction; its clocks. A stopped processor returns 4 at once.
    int32_t step();
    // Instructions, exactly as repeated step() calls, while fewer than
    // `clocks` clocks are spent (at least one); the clocks spent. The slice
    // ends early after an instruction that loads the whole SR (STOP, RTE,
    // MOVE/ANDI/EORI/ORI to SR: the interrupt mask may have dropped, so the
    // owner presents its interrupt again) and after the instruction during
    // which a bus binding called endRun(). Stopped, it spends the clocks in
    // 4-clock steps. Slices longer than 2^30 clocks are cut there.
    int32_t run(int32_t clocks);
    // For a bus binding called during run(): the clocks of the slice's
    // instructions completed before the current one.
    int32_t runClocks() const { return runSpent; }
    // For a bus binding called during run(): the slice ends after the
    // current instruction.
    void endRun() { breakRun(); }
    // Presents an interrupt of the given level; the extra clocks of an
    // accepted one (44), else 0.
    int32_t interrupt(int level);
    // Exception entry through vector, stacking pushedPC.
    void exception(int vector, uint32_t pushedPC);
    // Illegal-instruction exception for the opcode (line A 10, line F 11, else 4).
    void illegalInstruction(uint16_t opcode);

    // Loads a whole SR (masked), swapping A7 and SvcSP when S changes.
    void setStatus(uint16_t value);

    // ---- live state (the state blocks point here) ---------------------------
    uint32_t Data[8];
    uint32_t Addr[8];
    uint32_t PC;
    uint32_t SvcSP;       // inactive stack pointer
    uint16_t Status;
    uint16_t iFlags;

    // ---- bus bindings, installed by the owner ------------------------------
    ADelegate<void, uint32_t, uint16_t> write16;
    ADelegate<void, uint32_t, uint8_t> write8;
    ADelegate<uint16_t, uint32_t> read16;
    ADelegate<uint8_t, uint32_t> read8;
    ADelegate<int32_t, int32_t> interruptAck;   // unbound: autovector 24 + level
    ADelegate<void> resetDevices;               // unbound: RESET does nothing

    uint32_t lastEA;      // address of the last memory operand located
    uint32_t instrPC;     // address of the current opcode
    int32_t cycles;       // clocks of the current instruction

    // ---- directly mapped memory ---------------------------------------------
    enum : uint32_t { kPageShift = 16, kPageCount = 256, kPageSize = 1u << kPageShift };
    // Maps the 64 KB page (0-255) to bytes in the bus's order (most
    // significant byte of a word first); null unmaps it. Read-only pages keep
    // writes on the bindings (ROM, or memory the owner watches).
    void mapPage(uint32_t page, uint8_t *bytes, bool writable)
    {
        if (page >= kPageCount)
            return;
        readPages[page] = bytes;
        writePages[page] = writable ? bytes : nullptr;
    }
    void unmapPages()
    {
        for (uint32_t i = 0; i < kPageCount; ++i)
            readPages[i] = writePages[i] = nullptr;
    }
    // The order of every mapped page: false (the default) the bus's order;
    // true host-order 16-bit words (bus byte a at byte a ^ 1).
    void setPageWords(bool hostWords)
    {
        pageWords = hostWords;
    }

    // ---- bus helpers (4 clocks per access; words at even addresses) --------
    CPU68K_INLINE uint8_t readByte(uint32_t a)
    {
        cycles += 4;
        if (const uint8_t *p = readPages[(a >> kPageShift) & (kPageCount - 1)])
            return p[(a & (kPageSize - 1)) ^ uint32_t(pageWords)];
        return busRead8(a);
    }
    CPU68K_INLINE uint16_t readWord(uint32_t a)
    {
        cycles += 4;
        a &= ~1u;
        if (const uint8_t *p = readPages[(a >> kPageShift) & (kPageCount - 1)])
            return pageWord(p + (a & (kPageSize - 1)));
        return busRead16(a);
    }
    CPU68K_INLINE uint32_t readLong(uint32_t a)
    {
        a &= ~1u;
        const uint8_t *p = readPages[(a >> kPageShift) & (kPageCount - 1)];
        if ((a & (kPageSize - 1)) > kPageSize - 4) {   // the long crosses pages
            const uint32_t hi = readWord(a);
            return (hi << 16) | readWord(a + 2);
        }
        if (p) {
            cycles += 8;
            return pageLong(p + (a & (kPageSize - 1)));
        }
        // The second word is looked up again: the bus call may map its page.
        cycles += 4;
        const uint32_t hi = busRead16(a);
        return (hi << 16) | readWord(a + 2);
    }
    CPU68K_INLINE void writeByte(uint32_t a, uint8_t v)
    {
        cycles += 4;
        if (uint8_t *p = writePages[(a >> kPageShift) & (kPageCount - 1)])
            p[(a & (kPageSize - 1)) ^ uint32_t(pageWords)] = v;
        else
            busWrite8(a, v);
    }
    CPU68K_INLINE void writeWord(uint32_t a, uint16_t v)
    {
        cycles += 4;
        a &= ~1u;
        if (uint8_t *p = writePages[(a >> kPageShift) & (kPageCount - 1)])
            putPageWord(p + (a & (kPageSize - 1)), v);
        else
            busWrite16(a, v);
    }
    CPU68K_INLINE void writeLong(uint32_t a, uint32_t v)
    {
        a &= ~1u;
        uint8_t *p = writePages[(a >> kPageShift) & (kPageCount - 1)];
        if ((a & (kPageSize - 1)) > kPageSize - 4) {   // the long crosses pages
            writeWord(a, uint16_t(v >> 16));
            writeWord(a + 2, uint16_t(v));
            return;
        }
        if (p) {
            cycles += 8;
            putPageLong(p + (a & (kPageSize - 1)), v);
            return;
        }
        cycles += 4;
        busWrite16(a, uint16_t(v >> 16));
        writeWord(a + 2, uint16_t(v));
    }
    CPU68K_INLINE uint16_t fetchWord()
    {
        const uint16_t w = readWord(PC);
        PC += 2;
        return w;
    }
    CPU68K_INLINE uint32_t fetchLong()
    {
        // Both words in one page: one look-up for the first.
        const uint32_t a = PC & ~1u;
        if ((a & (kPageSize - 1)) <= kPageSize - 4) {
            if (const uint8_t *p = readPages[(a >> kPageShift) & (kPageCount - 1)]) {
                cycles += 8;
                PC += 4;
                return pageLong(p + (a & (kPageSize - 1)));
            }
            cycles += 4;
            const uint32_t hi = busRead16(a);
            PC += 2;
            return (hi << 16) | fetchWord();
        }
        const uint32_t hi = fetchWord();
        return (hi << 16) | fetchWord();
    }

    // ---- operand helpers ----------------------------------------------------
    uint32_t readEAByte(int mode, int reg);
    uint32_t readEAWord(int mode, int reg);
    uint32_t readEALong(int mode, int reg);
    void writeEAByte(int mode, int reg, uint32_t value);
    void writeEAWord(int mode, int reg, uint32_t value);
    void writeEALong(int mode, int reg, uint32_t value);
    // Address of a control or alterable operand without reading it; (An)+ and
    // -(An) step by 4 unless keepRegister is set. 0 for register and
    // immediate modes (lastEA then keeps its value).
    uint32_t effectiveAddress(int mode, int reg, bool keepRegister);
    uint32_t addEAByte(uint16_t opcode, uint32_t value);
    uint32_t addEAWord(uint16_t opcode, uint32_t value);
    uint32_t addEALong(uint16_t opcode, uint32_t value);
    uint32_t subFlagsByte(uint32_t a, uint32_t b);
    uint32_t subFlagsWord(uint32_t a, uint32_t b);
    uint32_t subFlagsLong(uint32_t a, uint32_t b);

    // Condition test (0 T, 1 F, 2 HI ... 15 LE).
    bool condition(int cc) const { return (kConditionMask[cc] >> (Status & 0xF)) & 1; }

    // A table entry: the opcode, and the slice's clocks before it.
    using Handler = void (*)(cpu68K &, uint32_t, int32_t);

private:
    // The bindings, for everything not mapped.
    uint8_t busRead8(uint32_t a) { return read8(a); }
    uint16_t busRead16(uint32_t a) { return read16(a); }
    void busWrite8(uint32_t a, uint8_t v) { write8(a, v); }
    void busWrite16(uint32_t a, uint16_t v) { write16(a, v); }

    const Handler *handlers;

    // run(): the slice's clocks so far, and whether it must end.
    int32_t runSpent = 0;
    int32_t runLimit = 0;   // where the handlers stop; 0 once the slice must end
    // The most clocks the handlers run on from one to the next without
    // returning to run().
    static constexpr int32_t kChainClocks = 1024;
    bool runBreak = false;
    void breakRun()
    {
        runBreak = true;
        runLimit = 0;
    }

    CPU68K_INLINE uint16_t pageWord(const uint8_t *p) const
    {
        if (pageWords) {
            uint16_t w;
            __builtin_memcpy(&w, p, 2);
            return w;
        }
        return uint16_t((p[0] << 8) | p[1]);
    }
    // A long as two words, high word first, in the pages' order.
    CPU68K_INLINE uint32_t pageLong(const uint8_t *p) const
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return pageWords ? (v << 16 | v >> 16) : __builtin_bswap32(v);
#else
        return uint32_t(pageWord(p)) << 16 | pageWord(p + 2);
#endif
    }
    CPU68K_INLINE void putPageLong(uint8_t *p, uint32_t v)
    {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        v = pageWords ? (v << 16 | v >> 16) : __builtin_bswap32(v);
        __builtin_memcpy(p, &v, 4);
#else
        putPageWord(p, uint16_t(v >> 16));
        putPageWord(p + 2, uint16_t(v));
#endif
    }
    CPU68K_INLINE void putPageWord(uint8_t *p, uint16_t v)
    {
        if (pageWords) {
            __builtin_memcpy(p, &v, 2);
            return;
        }
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    }
    bool pageWords = false;
    const uint8_t *readPages[kPageCount] = {};
    uint8_t *writePages[kPageCount] = {};

    static const uint16_t kConditionMask[16];
    static const Handler *handlerTable();

    friend struct cpu68KOps;
};
