// The Jaguar blitter: a block-transfer and line engine in Tom.
//
// Two address generators (A1, A2) walk windows of pixels of 1 to 32 bits
// (and two 64-bit codes); a 64-bit data path moves whole phrases or single
// pixels through source alignment, Gouraud intensity and Z interpolation,
// source shading, a logic function unit, data, bit and Z comparators and a
// masked write merge. It is a functional model without timing: a blit runs
// to completion (or to a collision stop) inside the bus write that starts it,
// unless the caller's allowance of inner steps runs out first; the blit then
// stays busy and a later run continues it.
//
// The machine passes guest byte accesses of the register page (0xF02200-
// 0xF022FF) to writeRegister/readRegister and calls run() after every write
// to the page; it binds the four memory operations in `bus` (called without
// a check) and `blitDone` (the GPU's interrupt 4). Nothing fails: writes
// during a blit, or to offsets above 0x3F while a blit is pending or stopped,
// are dropped (the collision register excepted while stopped, so a guest can
// resume or abort); unreadable offsets read -1; addresses wrap to 24 bits.
//
// Phrase mode with pixels below 8 bits and the size codes 6 and 7: a step
// consumes 2^stepShift - (x mod 2^stepShift) pixels, the rule of the 8-, 16-
// and 32-bit sizes, so every line ends.
//
// Files: gfx_blitter.cpp (registers, state, address generation, the run
// loop) and gfx_blitter_path.cpp (the data-path units, callable alone).
#pragma once

#include <climits>
#include <cstdint>

#include "adelegate.h"
#include "device.h"

// Memory operations of the blitter; phrases are big-endian (the byte at the
// lowest address is the top byte).
struct gfxBlitterBus
{
    ADelegate<void, uint32_t, uint64_t> write64;
    ADelegate<void, uint32_t, uint8_t> write8;
    ADelegate<uint64_t, uint32_t> read64;
    ADelegate<uint8_t, uint32_t> read8;
};

class gfxBlitter : public Device
{
public:
    // Register offsets (bytes into the page).
    enum : uint32_t {
        A1_BASE = 0x00, A1_FLAGS = 0x04, A1_WINDOW = 0x08, A1_PIXEL = 0x0C, A1_STEP = 0x10,
        A1_FSTEP = 0x14, A1_FPIXEL = 0x18, A1_INC = 0x1C, A1_FINC = 0x20, A2_BASE = 0x24,
        A2_FLAGS = 0x28, A2_MASK = 0x2C, A2_PIXEL = 0x30, A2_STEP = 0x34, B_CMD = 0x38,
        B_COUNT = 0x3C, B_SRCD = 0x40, B_DSTD = 0x48, B_DSTZ = 0x50, B_SRCZ1 = 0x58,
        B_SRCZ2 = 0x60, B_PATD = 0x68, B_IINC = 0x70, B_ZINC = 0x74, B_STOP = 0x78,
        B_I3 = 0x7C, B_Z3 = 0x8C,
    };
    // Command bits.
    enum : uint32_t {
        C_SRCEN = 1u << 0, C_SRCENZ = 1u << 1, C_SRCENX = 1u << 2, C_DSTEN = 1u << 3,
        C_DSTENZ = 1u << 4, C_DSTWRZ = 1u << 5, C_CLIP = 1u << 6, C_NOGO = 1u << 7,
        C_UPDA1F = 1u << 8, C_UPDA1 = 1u << 9, C_UPDA2 = 1u << 10, C_DSTA2 = 1u << 11,
        C_GOURD = 1u << 12, C_GOURZ = 1u << 13, C_TOPBEN = 1u << 14, C_TOPNEN = 1u << 15,
        C_PATDSEL = 1u << 16, C_ADDDSEL = 1u << 17, C_CMPDST = 1u << 25, C_BCOMPEN = 1u << 26,
        C_DCOMPEN = 1u << 27, C_BKGWREN = 1u << 28, C_SRCSHADE = 1u << 30,
    };
    // Status bits.
    enum : uint32_t { ST_IDLE = 1, ST_STOPPED = 2, ST_INNER = 4, ST_OUTER = 0x800 };

    gfxBlitter(const AString &name, Device *parent, int bigPix);

    // ---- gfx_blitter.cpp: registers, run loop, addressing -------------------
    void reset() override;
    void writeRegister(uint8_t offset, uint8_t value);
    int32_t readRegister(uint8_t offset);
    // Executes a pending blit; the inner steps run (0 when nothing pending).
    // After allowance inner steps the blit pauses, busy, inside its line;
    // the next run continues it.
    int32_t run(int32_t allowance = INT32_MAX);
    // A blit paused by its allowance (not stopped, not idle).
    bool paused() const { return !(status & (ST_IDLE | ST_STOPPED)) && inner_loop > 0; }

    // A 32-bit register by host offset, and the 64-bit ones (the long at the
    // lower offset holds bits 0-31).
    uint32_t &reg(uint32_t offset) { return regs[offset >> 2]; }
    uint64_t reg64(uint32_t offset) const
    {
        return uint64_t(regs[offset >> 2]) | (uint64_t(regs[(offset >> 2) + 1]) << 32);
    }
    void setReg64(uint32_t offset, uint64_t v)
    {
        regs[offset >> 2] = uint32_t(v);
        regs[(offset >> 2) + 1] = uint32_t(v >> 32);
    }

    // Address generation for generator g (0 = A1, 1 = A2): the byte address,
    // with the bit offset in its byte.
    uint32_t pixelAddress(int g, bool zAddress, uint32_t &bitOffset);
    // Bytes of an access (0 = a whole phrase), with start and end in bits.
    int phraseExtent(bool sourceSide, bool bcmp, uint32_t bitOffset, int32_t inner, bool last,
                     bool write, int &start, int &end);
    uint64_t readPhrase(uint32_t address, int bytes, bool aligned, int start);
    void writePhrase(uint32_t address, int bytes, bool aligned, int start, uint64_t value);
    uint32_t stepShift(int g);
    uint32_t alignShift(int g) { return xaOf(g) == 0 ? stepShift(g) : 0; }
    void selectStep(int g, const uint32_t *stepReg, uint32_t &x, uint32_t &y);
    static uint32_t addPointer(uint32_t pointer, uint32_t x, uint32_t y, uint32_t xCarryIn,
                               uint32_t yCarryIn, uint32_t alignExp, bool fractional,
                               uint32_t *xCarryOut, uint32_t *yCarryOut)
    {
        uint32_t nx = (pointer & 0xFFFF) + (x & 0xFFFF) + xCarryIn;
        const uint32_t ny = (pointer >> 16) + (y & 0xFFFF) + yCarryIn;
        if (fractional) {
            *xCarryOut = (nx >> 16) & 1;
            *yCarryOut = (ny >> 16) & 1;
        }
        nx &= 0xFFFF;
        if (alignExp >= 1 && alignExp <= 6)
            nx &= 0xFFFFu << alignExp;
        return ((ny & 0xFFFF) << 16) | nx;
    }
    void updatePointers(int g);

    // ---- gfx_blitter_path.cpp: the data-path units ---------------------------
    uint32_t sourceShift(bool phraseMode);
    uint64_t alignSource(uint64_t newer, uint64_t older, uint32_t shift) const;
    static uint16_t laneAdd(uint16_t a, uint16_t b, uint32_t carryIn, bool sat, bool eightbit,
                            bool hicinh, uint32_t &carryOut);
    uint64_t addLanes(uint64_t data, uint64_t increment, int mode);
    uint64_t logicFunction(uint64_t s, uint64_t d) const;
    uint8_t compareData(uint64_t destination, uint64_t pattern, uint64_t source) const;
    uint8_t compareZ(uint64_t sourceZ, uint64_t destinationZ) const;
    static uint64_t mergeWriteData(uint64_t newData, uint64_t oldData, bool bigPix, int start,
                                   int end, uint8_t byteEnables, bool phraseMode);
    // The 16-bit value in all four lanes.
    static uint64_t lanes(uint32_t v)
    {
        return 0x0001000100010001ull * (v & 0xFFFF);
    }

    // ---- fields ----------------------------------------------------------------
    ADelegate<void, int> blitDone;
    gfxBlitterBus bus;

    uint32_t regs[64];            // "regs", host order
    uint32_t status = 0;          // "status"
    uint64_t srcd2 = 0;           // "srcd2"
    uint32_t carryq = 0;          // "carryq"
    int32_t outer_loop = 0;       // "outer_loop"
    int32_t inner_loop = 0;       // "inner_loop"
    uint32_t srcshift = 0;        // "srcshift"
    uint8_t bigPix;               // "bigPix"
    bool running = false;

private:
    uint32_t flagsOf(int g) const { return regs[(g ? A2_FLAGS : A1_FLAGS) >> 2]; }
    uint32_t xaOf(int g) const { return (flagsOf(g) >> 16) & 3; }
    uint32_t psOf(int g) const { return (flagsOf(g) >> 3) & 7; }
    uint32_t pointerOf(int g) const
    {
        if (!g)
            return regs[A1_PIXEL >> 2];
        const uint32_t p = regs[A2_PIXEL >> 2];
        return (flagsOf(1) & 0x8000) ? p & regs[A2_MASK >> 2] : p;
    }
    void lineStep(uint32_t cmd);
    bool innerStep(uint32_t cmd, bool phraseMode, int dg, int sg, int32_t &steps);

    // Per-blit working values: per generator its address terms and its
    // pointer step, fixed for the whole blit.
    struct Gen
    {
        uint32_t base = 0, ps = 0, pitch = 0, zo = 0, rowMul = 0, rowShl = 0, rowShr = 0;
        uint32_t stepX = 0, stepY = 0, xa = 0;
        bool rowTerm = false;
    };
    Gen gen_[2];
    uint32_t windowWidth_ = 0;
    Gen makeGen(int g) const;
    uint32_t genAddress(const Gen &gen, uint32_t pointer, bool zAddress, uint32_t &bitOffset) const;
    static int extent(const Gen &dst, const Gen &access, uint32_t dstX, uint32_t windowWidth, bool bcmp,
                      uint32_t bitOffset, int32_t inner, bool last, bool write, int &start, int &end);
    int dg_ = 0;
    void stepPointer(int g);
    uint32_t stepExp_[2] = {0, 0};
    uint32_t alignExp_[2] = {0, 0};
    uint32_t xSub_[2] = {0, 0};
    uint32_t ySub_[2] = {0, 0};
};

// The write merge: inline, it runs for every written pixel.
inline uint64_t gfxBlitter::mergeWriteData(uint64_t newData, uint64_t oldData, bool bigPix, int start,
                                           int end, uint8_t byteEnables, bool phraseMode)
{
    // The mask in address order: byte j in bits 8j to 8j + 7.
    const int s = start < 8 ? start : 8;
    const int e = (end >= 1 && end <= 7 && end >= s) ? end : 8;
    uint32_t first = ((1u << e) - 1) & ~((1u << s) - 1) & 0xFF;
    const int from = start / 8 > 1 ? start / 8 : 1;
    const int to = (end == 0 || end / 8 < start / 8) ? 8 : end / 8;
    uint64_t whole = 0;
    if (from < to)
        whole = (to >= 8 ? 0 : (1ull << (8 * to))) - (1ull << (8 * from));
    uint64_t mask;
    if (bigPix && phraseMode) {
        if (first & 1)
            first = 0xFF;
        mask = __builtin_bswap64(whole | first);
    } else {
        if (bigPix && first != 0xFF) {
            // Bit order reversed within the byte.
            first = uint32_t(((first * 0x0202020202ull) & 0x010884422010ull) % 1023) & 0xFF;
        }
        mask = whole | first;
    }
    if (byteEnables != 0xFF) {
        uint64_t x = byteEnables;   // bit j to byte j
        x = (x | (x << 28)) & 0x0000000F0000000Full;
        x = (x | (x << 14)) & 0x0003000300030003ull;
        x = (x | (x << 7)) & 0x0101010101010101ull;
        mask &= x * 0xFF;
    }
    return (newData & mask) | (oldData & ~mask);
}

// The logic function unit: inline, it runs for every pixel.
inline uint64_t gfxBlitter::logicFunction(uint64_t s, uint64_t d) const
{
    const uint32_t lfu = (regs[B_CMD >> 2] >> 21) & 15;
    uint64_t r = 0;
    if (lfu & 1) r |= ~s & ~d;
    if (lfu & 2) r |= ~s & d;
    if (lfu & 4) r |= s & ~d;
    if (lfu & 8) r |= s & d;
    return r;
}
