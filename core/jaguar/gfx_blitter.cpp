// The blitter's registers, state, address generators and run loop.
#include "gfx_blitter.h"

#include <cstring>

gfxBlitter::gfxBlitter(const AString &name, Device *parent, int bp)
    : Device(name, parent), bigPix(uint8_t(bp ? 1 : 0))
{
    std::memset(regs, 0, sizeof(regs));
    addBlock("status", &status, 4, "32:C 16@h,ox 4@h,oI 1@f,ix 8@h,iI 1@f,S 1@f,I 1@f");
    addBlock("bigPix", &bigPix, 1, "8@u");
    addBlock("srcd2", &srcd2, 8, "64@h");
    addBlock("carryq", &carryq, 4, "32@h");
    addBlock("outer_loop", &outer_loop, 4, "32@h");
    addBlock("inner_loop", &inner_loop, 4, "32@h");
    addBlock("srcshift", &srcshift, 4, "32@h");
    addBlock("regs", regs, sizeof(regs),
             "a1_base 32@h;a1_flags 32:x 11@h,ys 1@u,xs 1@u,ya 1@u,xa 2@u,m 1@f,w 6@h,zo 3@u,ps 3@u,1,p 2@u;"
             "a1_window 32@h;a1_pixl 32@h;a1_step_int 32@h;a1_step_frac 32@h;a1_pixe_frac 32@h;"
             "a1_inc_int 32@h;a1_inc_frac 32@h;a2_base 32@h;"
             "a2_flags 32:x 11@h,ys 1@u,xs 1@u,ya 1@u,xa 2@u,m 1@u,w 6@h,zo 3@u,ps 3@u,1,p 2@u;"
             "a2_window 32@h;a2_pixel 32@h;a2_step_int 32@h;"
             "cmd 8:nogo 1@u,clip 1@u,dwrz 1@u,denz 1@u,den 1@u,senx 1@u,senz 1@u,sen 1@u;"
             "cmd 8:tnen 1@u,tben 1@u,gz 1@u,gd 1@u,dst2 1@u,u2 1@u,u1 1@u,u1f 1@u;"
             "cmd 16:1,shade 1@u,bushi 1@u,bwr 1@u,dcmp 1@u,bcmp 1@u,cmpd 1@u,lfu 4@h,zmode 3@u,add 1@u,pat 1@u;"
             "counters 32@h;src 64@h;dst 64@h;dst_z 64@h;src_z_int 64@h;src_z_frac 64@h;pattern 64@h;"
             "i_inc 32@h;z_inc 32@h;collision 32@h;i@4 32@h;z@4 32@h;unused@25 32@h");
    gfxBlitter::reset();
}

void gfxBlitter::reset()
{
    std::memset(regs, 0, sizeof(regs));
    // Idle with both the inner and outer done bits set, so run() does nothing until a command
    // starts a blit.
    status = ST_IDLE | ST_INNER | ST_OUTER;
    srcd2 = 0;
    carryq = 0;
    srcshift = 0;
}

// ---- registers ------------------------------------------------------------------

void gfxBlitter::writeRegister(uint8_t offset, uint8_t value)
{
    // Writes arriving while run() is working, such as from its own bus accesses, are dropped.
    if (running)
        return;
    // While a collision stop holds, the stop register's bytes stay writable so the guest can set
    // the resume or abort bits that run() reads.
    const bool collisionByte = offset >= B_STOP && offset < B_STOP + 4 && (status & ST_STOPPED);
    // A busy blitter accepts only writes at offsets up to 0x3F.
    if (!(status & ST_IDLE) && offset > 0x3F && !collisionByte)
        return;
    // With bigPix the byte within each long is mirrored, so h & 3 is the byte's significance in
    // the little-endian regs word. Example: guest offset 0x38 becomes 0x3B, the top byte of
    // regs[0x0E].
    const uint32_t h = bigPix ? uint32_t(offset) ^ 3 : offset;
    const uint32_t b = h & 3;
    // The four intensity longs also feed the data registers: bytes 0 and 1 of each go to its
    // 16-bit lane of SRCD, byte 2 to the low byte of that lane in PATD.
    if (h >= B_I3 && h < B_I3 + 16) {
        const uint32_t lane = (h - B_I3) >> 2;
        if (b < 2) {
            const uint32_t sh = 16 * lane + 8 * b;
            setReg64(B_SRCD, (reg64(B_SRCD) & ~(0xFFull << sh)) | (uint64_t(value) << sh));
        } else if (b == 2) {
            const uint32_t sh = 16 * lane;
            setReg64(B_PATD, (reg64(B_PATD) & ~(0xFFull << sh)) | (uint64_t(value) << sh));
        }
    } else if (h >= B_Z3 && h < B_Z3 + 16) {
        const uint32_t lane = (h - B_Z3) >> 2;
        // Each Z long is split: bytes 0 and 1 go to its lane of SRCZ2, bytes 2 and 3 to its lane
        // of SRCZ1.
        const uint32_t target = b < 2 ? B_SRCZ2 : B_SRCZ1;
        const uint32_t sh = 16 * lane + 8 * (b & 1);
        setReg64(target, (reg64(target) & ~(0xFFull << sh)) | (uint64_t(value) << sh));
    }
    // Every byte, whether copied into a data register or not, is also kept in its raw register.
    uint32_t &r = regs[h >> 2];
    r = (r & ~(0xFFu << (8 * b))) | (uint32_t(value) << (8 * b));
    // A command byte with bit 7 clear starts a blit: the stop register's resume and abort bits are
    // cleared, status drops idle, and both loop counters are zeroed.
    if (h == B_CMD && !(value & 0x80)) {
        regs[B_STOP >> 2] &= ~3u;
        status = 0;
        outer_loop = 0;
        inner_loop = 0;   // a fresh blit, not a paused one
    }
}

int32_t gfxBlitter::readRegister(uint8_t offset)
{
    const uint32_t h = bigPix ? uint32_t(offset) ^ 3 : offset;
    uint32_t v;
    // Only the A1 pixel, A1 fractional pixel, A2 pixel and status longs read back; any other
    // offset answers -1. The byte returned is byte h & 3 of the little-endian value.
    switch (h & 0x7C) {
    case 0x04: v = regs[A1_PIXEL >> 2]; break;
    case 0x18: v = regs[A1_FPIXEL >> 2]; break;
    case 0x2C: v = regs[A2_PIXEL >> 2]; break;
    case 0x38: v = status; break;
    default: return -1;
    }
    return int32_t((v >> (8 * (h & 3))) & 0xFF);
}

// ---- address generation -----------------------------------------------------------

gfxBlitter::Gen gfxBlitter::makeGen(int g) const
{
    const uint32_t flags = flagsOf(g);
    Gen gen;
    // The width field is a 4-bit exponent and a 2-bit mantissa: a row holds (4 + m) << (e - 2)
    // pixels. Example: w 0x15 gives e 5, m 1, 5 << 3 = 40 pixels; e below 2 shifts right instead,
    // and w of 48 or more drops the row term.
    const uint32_t w = (flags >> 9) & 0x3F, e = w >> 2;
    gen.rowTerm = w < 48;
    gen.rowMul = 4 + (w & 3);
    gen.rowShl = e < 2 ? 0 : e - 2;
    gen.rowShr = e < 2 ? 2 - e : 0;
    gen.ps = (flags >> 3) & 7;
    gen.pitch = flags & 3;
    gen.zo = (flags >> 6) & 3;
    // The base is kept as a phrase (8-byte) number, 21 bits of it.
    gen.base = (regs[(g ? A2_BASE : A1_BASE) >> 2] >> 3) & 0x1FFFFF;
    gen.xa = (flags >> 16) & 3;
    return gen;
}

inline uint32_t gfxBlitter::genAddress(const Gen &gen, uint32_t ptr, bool zAddress, uint32_t &bitOffset) const
{
    // ptr carries y in its upper half (12 bits used) and x in its lower 16.
    const uint32_t y = (ptr >> 16) & 0xFFF, x = ptr & 0xFFFF;
    const uint32_t row = gen.rowTerm ? ((y * gen.rowMul) << gen.rowShl) >> gen.rowShr : 0;
    const uint32_t rx = row + x;
    // o is the pixel's bit offset from the base: the linear pixel index shifted by the pixel-size
    // code.
    uint32_t o = rx << gen.ps;
    // Codes 6 and 7 keep o's top five bits and rebuild the rest from 23 or 22 bits of the index
    // shifted by 4 or 5.
    if (gen.ps >= 6) {
        o = gen.ps == 6 ? (o & 0xF8000000) | ((rx & 0x7FFFFF) << 4)
                        : (o & 0xF8000000) | ((rx & 0x3FFFFF) << 5);
    }
    o &= 0x7FFFFFF;
    // q counts 64-bit phrases; pitch codes 1, 2 and 3 spread them 2, 4 or about 3 phrases apart
    // (code 3 adds twice q's low 20 bits).
    uint32_t q = o >> 6;
    switch (gen.pitch) {
    case 1: q <<= 1; break;
    case 2: q <<= 2; break;
    case 3: q = q + 2 * (q & 0xFFFFF); break;
    default: break;
    }
    bitOffset = o & 7;
    // Example: ps 4, pitch 0, base phrase 0x100, x 5, y 0: o 80, q 1, byte 2, address 0x80A. A Z
    // address lands zo phrases further on.
    return ((gen.base + q + (zAddress ? gen.zo : 0)) * 8 + ((o >> 3) & 7)) & 0xFFFFFF;
}

uint32_t gfxBlitter::pixelAddress(int g, bool zAddress, uint32_t &bitOffset)
{
    // Built from the current registers each call, unlike run's cached generators.
    return genAddress(makeGen(g), pointerOf(g), zAddress, bitOffset);
}

namespace {

// Byte position of pixel x in its phrase (sizes below 8 bits and the 64-bit
// codes: 0).
inline uint32_t bytePos(uint32_t ps, uint32_t x)
{
    switch (ps) {
    // Example for ps 4: x 6 sits at byte 4 of its phrase.
    case 3: return x & 7;
    case 4: return (x & 3) * 2;
    case 5: return (x & 1) * 4;
    default: return 0;
    }
}

// Whether x and w lie in the same phrase.
inline bool samePhrase(uint32_t ps, uint32_t x, uint32_t w)
{
    switch (ps) {
    case 3: return ((x ^ w) & 0x7FF8) == 0;
    case 4: return ((x ^ w) & 0x7FFC) == 0;
    case 5: return ((x ^ w) & 0x7FFE) == 0;
    default: return false;
    }
}

}  // namespace

inline int gfxBlitter::extent(const Gen &dst, const Gen &access, uint32_t x, uint32_t windowWidth,
                              bool bcmp, uint32_t bitOffset, int32_t inner, bool last, bool write,
                              int &start, int &end)
{
    const uint32_t ps = dst.ps;
    // In phrase mode the span runs from x's byte to the phrase end, cut by the window's right edge
    // when it lies in this phrase and by the remaining count on the last step; end 0 means the
    // phrase end.
    if (dst.xa == 0) {
        start = int(8 * bytePos(ps, x));
        uint32_t windowEnd = samePhrase(ps, x, windowWidth) ? bytePos(ps, windowWidth) : 0;
        // On the last step inner is zero or negative and its low bits locate the end. Example: ps
        // 4, x 2, one pixel left: inner -1, byte 6, so start 32, end 48, two bytes written.
        uint32_t countEnd = last ? bytePos(ps, uint32_t(inner)) : 0;
        if (windowEnd == 0) windowEnd = 8;
        if (countEnd == 0) countEnd = 8;
        const uint32_t pos = countEnd < windowEnd ? countEnd : windowEnd;
        end = pos == 8 ? 0 : int(8 * pos);
    } else {
        // A pixel-mode destination spans one pixel from its bit offset, wrapping at 64.
        start = int(bitOffset);
        end = int((bitOffset + (1u << ps)) & 0x3F);
    }
    // A phrase-mode access reads whole phrases (8) and writes the bytes between start and end;
    // start and end both 0 is a whole phrase.
    if (access.xa == 0) {
        if (!write || (start == 0 && end == 0))
            return 8;
        return ((end / 8) - (start / 8)) & 7;
    }
    // A pixel-mode access moves one pixel: 1, 2 or 4 bytes, and 0 for the wider codes, which
    // readPhrase and writePhrase take as a whole phrase. Bit comparison always reads a single
    // byte.
    if (ps <= 3 || bcmp)
        return 1;
    if (ps == 4)
        return 2;
    if (ps == 5)
        return 4;
    return 0;
}

int gfxBlitter::phraseExtent(bool sourceSide, bool bcmp, uint32_t bitOffset, int32_t inner,
                             bool last, bool write, int &start, int &end)
{
    const int dg = (regs[B_CMD >> 2] & C_DSTA2) ? 1 : 0;
    // The destination generator follows the DSTA2 bit; the access side is the other generator when
    // sourceSide is set.
    const int g = sourceSide ? 1 - dg : dg;
    return extent(makeGen(dg), makeGen(g), pointerOf(dg) & 0xFFFF, regs[A1_WINDOW >> 2] & 0x7FFF, bcmp,
                  bitOffset, inner, last, write, start, end);
}

uint64_t gfxBlitter::readPhrase(uint32_t address, int bytes, bool aligned, int start)
{
    address &= 0xFFFFFF;
    // A count of 0 or 8 and more is one 64-bit access, phrase-aligned when aligned is set.
    if (bytes <= 0 || bytes >= 8)
        return bus.read64(aligned ? address & ~7u : address);
    uint64_t v = 0;
    // Aligned partial reads put each byte in its lane of the phrase value (bits 56 - 8 pos under
    // bigPix); unaligned ones pack bytes at the low end, the first most significant under bigPix.
    if (aligned) {
        const uint32_t phrase = address & ~7u;
        for (int k = 0; k < bytes; ++k) {
            const int pos = start / 8 + k;
            const uint64_t b = bus.read8((phrase + uint32_t(pos)) & 0xFFFFFF);
            v |= bigPix ? b << (56 - 8 * pos) : b << (8 * pos);
        }
    } else if (bigPix && bytes == 2) {
        // The common 16-bit pixel.
        v = (uint64_t(bus.read8(address)) << 8) | bus.read8((address + 1) & 0xFFFFFF);
    } else {
        for (int k = 0; k < bytes; ++k) {
            const uint64_t b = bus.read8((address + uint32_t(k)) & 0xFFFFFF);
            v |= bigPix ? b << (8 * (bytes - 1 - k)) : b << (8 * k);
        }
    }
    return v;
}

void gfxBlitter::writePhrase(uint32_t address, int bytes, bool aligned, int start, uint64_t value)
{
    address &= 0xFFFFFF;
    if (bytes <= 0 || bytes >= 8) {
        bus.write64(aligned ? address & ~7u : address, value);
        return;
    }
    if (aligned) {
        const uint32_t phrase = address & ~7u;
        for (int k = 0; k < bytes; ++k) {
            const int pos = start / 8 + k;
            const uint8_t b = uint8_t(bigPix ? value >> (56 - 8 * pos) : value >> (8 * pos));
            bus.write8((phrase + uint32_t(pos)) & 0xFFFFFF, b);
        }
    } else if (bigPix && bytes == 2) {
        bus.write8(address, uint8_t(value >> 8));
        bus.write8((address + 1) & 0xFFFFFF, uint8_t(value));
    } else {
        for (int k = 0; k < bytes; ++k) {
            const uint8_t b = uint8_t(bigPix ? value >> (8 * (bytes - 1 - k)) : value >> (8 * k));
            bus.write8((address + uint32_t(k)) & 0xFFFFFF, b);
        }
    }
}

// ---- pointers ------------------------------------------------------------------------

uint32_t gfxBlitter::stepShift(int g)
{
    const uint32_t xa = xaOf(g), ps = psOf(g);
    // Phrase mode steps one phrase of pixels (6 - ps: 4 pixels at 16 bits); pixel mode 1 steps one
    // pixel; the 7 for the other modes becomes 0 under selectStep's 7-bit mask, a zero x step.
    if (xa == 0)
        return ps <= 5 ? 6 - ps : (ps == 6 ? 0 : 1);
    return xa == 1 ? 0 : 7;
}

void gfxBlitter::selectStep(int g, const uint32_t *stepReg, uint32_t &x, uint32_t &y)
{
    if (stepReg) {
        x = *stepReg & 0xFFFF;
        y = *stepReg >> 16;
    } else {
        x = (1u << stepExp_[g]) & 0x7F;
        y = (flagsOf(g) >> 18) & 1;
    }
    // Subtraction inverts the step; the same flags are passed on to addPointer.
    if (xSub_[g])
        x = ~x & 0xFFFF;
    if (ySub_[g])
        y = ~y & 0xFFFF;
}

void gfxBlitter::updatePointers(int g)
{
    uint32_t x, y;
    if (g == 0) {
        uint32_t &p = regs[A1_PIXEL >> 2];
        // A1's increment mode adds the fractional increment first; its x and y carries are XORed
        // into the integer add's subtract arguments.
        if (xaOf(0) == 3) {
            uint32_t cx = 0, cy = 0;
            selectStep(0, &regs[A1_FINC >> 2], x, y);
            uint32_t &f = regs[A1_FPIXEL >> 2];
            f = addPointer(f, x, y, xSub_[0], ySub_[0], 0, true, &cx, &cy);
            selectStep(0, &regs[A1_INC >> 2], x, y);
            p = addPointer(p, x, y, xSub_[0] ^ cx, ySub_[0] ^ cy, alignExp_[0], false, nullptr, nullptr);
        } else {
            selectStep(0, nullptr, x, y);
            p = addPointer(p, x, y, xSub_[0], ySub_[0], alignExp_[0], false, nullptr, nullptr);
        }
        return;
    }
    // A2 has no fractional pixel, so its step is a single add.
    selectStep(1, xaOf(1) == 3 ? &regs[A1_STEP >> 2] : nullptr, x, y);
    regs[A2_PIXEL >> 2] = addPointer(pointerOf(1), x, y, xSub_[1], ySub_[1], alignExp_[1], false,
                                     nullptr, nullptr);
}

// The per-step pointer update with the blit's fixed steps.
inline void gfxBlitter::stepPointer(int g)
{
    // Reuses the steps fixed when the blit started; only the increment mode re-reads its step
    // registers.
    const Gen &gen = gen_[g];
    if (gen.xa == 3) {
        updatePointers(g);
        return;
    }
    const uint32_t p = addPointer(pointerOf(g), gen.stepX, gen.stepY, xSub_[g], ySub_[g], alignExp_[g],
                                  false, nullptr, nullptr);
    regs[(g ? A2_PIXEL : A1_PIXEL) >> 2] = p;
}

// End-of-line pointer steps: plain additions, no alignment, no subtraction.
void gfxBlitter::lineStep(uint32_t cmd)
{
    uint32_t cx = 0, cy = 0;
    // The fractional step's carries feed the A1 integer step, which runs when either A1 update bit
    // is set.
    if (cmd & C_UPDA1F) {
        const uint32_t s = regs[A1_FSTEP >> 2];
        regs[A1_FPIXEL >> 2] = addPointer(regs[A1_FPIXEL >> 2], s & 0xFFFF, s >> 16, 0, 0, 0, true, &cx, &cy);
    }
    if (cmd & (C_UPDA1F | C_UPDA1)) {
        const uint32_t s = regs[A1_STEP >> 2];
        regs[A1_PIXEL >> 2] = addPointer(regs[A1_PIXEL >> 2], s & 0xFFFF, s >> 16, cx, cy, 0, false, nullptr, nullptr);
    }
    if (cmd & C_UPDA2) {
        const uint32_t s = regs[A2_STEP >> 2];
        regs[A2_PIXEL >> 2] = addPointer(pointerOf(1), s & 0xFFFF, s >> 16, 0, 0, 0, false, nullptr, nullptr);
    }
}

// ---- the run loop ----------------------------------------------------------------------

int32_t gfxBlitter::run(int32_t allowance)
{
    // Answers the inner steps taken; 0 when already running or idle.
    if (running || (status & ST_IDLE))
        return 0;
    const bool wasPaused = paused();
    bool resume = wasPaused;
    uint32_t &coll = regs[B_STOP >> 2];
    // Stop register bit 0 resumes a collision stop; bit 1 aborts it, marking the blit idle and
    // done without blitDone and answering 1.
    if (status & ST_STOPPED) {
        if (coll & 1) {
            coll &= ~1u;
            status &= ~ST_STOPPED;
            resume = true;
        }
        if (coll & 2) {
            coll &= ~2u;
            status = (status | ST_OUTER | ST_IDLE | ST_INNER) & ~ST_STOPPED;
            return 1;
        }
    }
    running = true;
    const uint32_t cmd = regs[B_CMD >> 2];
    const int dg = (cmd & C_DSTA2) ? 1 : 0, sg = 1 - dg;
    const bool phraseMode = xaOf(dg) == 0;
    const uint32_t counts = regs[B_COUNT >> 2];
    // A zero count means 65536.
    const int32_t outer = (counts >> 16) ? int32_t(counts >> 16) : 65536;
    const int32_t inner = (counts & 0xFFFF) ? int32_t(counts & 0xFFFF) : 65536;
    for (int g = 0; g < 2; ++g) {
        const uint32_t f = flagsOf(g);
        stepExp_[g] = stepShift(g);
        alignExp_[g] = alignShift(g);
        // x is subtracted only in pixel mode 1 with bit 19; y only with bit 20 and the y step bit
        // 18 set.
        xSub_[g] = ((f >> 19) & 1) && ((f >> 16) & 3) == 1;
        ySub_[g] = ((f >> 20) & 1) && ((f >> 18) & 1);
        gen_[g] = makeGen(g);
        selectStep(g, nullptr, gen_[g].stepX, gen_[g].stepY);
    }
    dg_ = dg;
    windowWidth_ = regs[A1_WINDOW >> 2] & 0x7FFF;
    // A resumed blit keeps its remaining line count.
    if (!resume)
        outer_loop = outer;
    // A pause or a collision stop inside a line continues that line, skipping the line setup.
    bool midLine = wasPaused || (resume && !(status & ST_INNER));
    int32_t steps = 0;
    for (;;) {
        if (!midLine) {
            if (outer_loop == 0)
                break;
            --outer_loop;
            // ST_OUTER is raised while the last line runs.
            status = (status & ~ST_OUTER) | (outer_loop == 0 ? uint32_t(ST_OUTER) : 0u);
            srcshift = sourceShift(phraseMode);
            if (cmd & C_SRCENX) {
                // One extra source read for the line, with its full count.
                uint32_t bit;
                int start, end;
                const bool bcmp = (cmd & C_BCOMPEN) != 0;
                const uint32_t a = genAddress(gen_[sg], pointerOf(sg), false, bit);
                const int n = extent(gen_[dg], gen_[sg], pointerOf(dg) & 0xFFFF, windowWidth_, bcmp, bit, inner,
                                     false, false, start, end);
                // The previous SRCD goes to srcd2 so alignSource can join two phrases by srcshift.
                srcd2 = reg64(B_SRCD);
                setReg64(B_SRCD, readPhrase(a, n, phraseMode && !bcmp, start));
                if (cmd & C_SRCENZ) {
                    const uint32_t za = genAddress(gen_[sg], pointerOf(sg), true, bit);
                    const int zn = extent(gen_[dg], gen_[sg], pointerOf(dg) & 0xFFFF, windowWidth_, false, bit,
                                          inner, false, false, start, end);
                    setReg64(B_SRCZ2, reg64(B_SRCZ1));
                    setReg64(B_SRCZ1, readPhrase(za, zn, phraseMode, start));
                }
                stepPointer(sg);
            }
            inner_loop = inner;
        }
        midLine = false;
        while (inner_loop > 0) {
            // The check comes before each step, so one call runs at most allowance steps and keeps
            // inner_loop for the next.
            if (steps >= allowance) {
                // Paused inside the line; the next run goes on from here.
                running = false;
                return steps;
            }
            if (!innerStep(cmd, phraseMode, dg, sg, steps))
                break;
        }
        // End-of-line pointer steps run only between lines, never after the last line or when a
        // stop left the line unfinished.
        if (outer_loop != 0 && (status & ST_INNER))
            lineStep(cmd);
        if (status & ST_STOPPED)
            break;
    }
    // running is cleared before blitDone so its handler can write registers and start another
    // blit.
    if (outer_loop == 0 && !(status & ST_STOPPED)) {
        status |= ST_IDLE;
        running = false;
        blitDone(4);
        return steps;
    }
    // A collision stop leaves the blit not idle, waiting for the stop register.
    running = false;
    return steps;
}

// One inner step; false when a collision stop leaves the line.
bool gfxBlitter::innerStep(uint32_t cmd, bool phraseMode, int dg, int sg, int32_t &steps)
{
    ++steps;
    const uint32_t ps = gen_[dg].ps;
    const bool bcmp = (cmd & C_BCOMPEN) != 0;
    uint32_t bit;
    int start, end;

    // a. clip against the A1 window
    bool outside = false;
    // Clipping only suppresses the writes; source reads and pointer steps still happen.
    if (cmd & C_CLIP) {
        const uint32_t p = regs[A1_PIXEL >> 2], w = regs[A1_WINDOW >> 2];
        // y is tested against the window's upper half, x against its lower 15 bits.
        outside = (p >> 16) >= ((w >> 16) & 0x7FFF) || (p & 0xFFFF) >= (w & 0x7FFF);
    }
    // b. source
    if (cmd & C_SRCEN) {
        const uint32_t a = genAddress(gen_[sg], pointerOf(sg), false, bit);
        const int n = extent(gen_[dg], gen_[sg], pointerOf(dg) & 0xFFFF, windowWidth_, bcmp, bit, inner_loop,
                             false, false, start, end);
        srcd2 = reg64(B_SRCD);
        setReg64(B_SRCD, readPhrase(a, n, phraseMode && !bcmp, start));
        if (cmd & C_SRCENZ) {
            const uint32_t za = genAddress(gen_[sg], pointerOf(sg), true, bit);
            const int zn = extent(gen_[dg], gen_[sg], pointerOf(dg) & 0xFFFF, windowWidth_, false, bit,
                                  inner_loop, false, false, start, end);
            setReg64(B_SRCZ2, reg64(B_SRCZ1));
            setReg64(B_SRCZ1, readPhrase(za, zn, phraseMode, start));
        }
        stepPointer(sg);
    }
    // c. destination
    if (cmd & C_DSTEN) {
        const uint32_t a = genAddress(gen_[dg], pointerOf(dg), false, bit);
        const int n = extent(gen_[dg], gen_[dg], pointerOf(dg) & 0xFFFF, windowWidth_, false, bit, inner_loop,
                             false, false, start, end);
        setReg64(B_DSTD, readPhrase(a, n, phraseMode, start));
    }
    if (cmd & C_DSTENZ) {
        const uint32_t a = genAddress(gen_[dg], pointerOf(dg), true, bit);
        const int n = extent(gen_[dg], gen_[dg], pointerOf(dg) & 0xFFFF, windowWidth_, false, bit, inner_loop,
                             false, false, start, end);
        setReg64(B_DSTZ, readPhrase(a, n, phraseMode, start));
    }
    // d. count down the pixels of this step
    const int32_t before = inner_loop;
    if (phraseMode) {
        const uint32_t span = 1u << stepExp_[dg];
        // Phrase mode counts the pixels from x to the phrase end. Example at ps 4: span 4, x 6, so
        // 2 pixels.
        inner_loop -= int32_t(span - ((pointerOf(dg) & 0xFFFF) & (span - 1)));
    } else {
        inner_loop -= 1;
    }
    const bool last = inner_loop <= 0;
    // e. aligned source data and Z
    uint64_t srcData = srcshift ? alignSource(reg64(B_SRCD), srcd2, srcshift) : reg64(B_SRCD);
    uint64_t srcZ;
    {
        // Bits 4-5 of srcshift shift the Z pair by 16-bit lanes, the vacated top lanes filled from
        // SRCZ2.
        const uint32_t lane = (srcshift >> 4) & 3;
        const uint64_t zi = reg64(B_SRCZ1), zf = reg64(B_SRCZ2);
        srcZ = lane ? (zi >> (16 * lane)) | (zf << (64 - 16 * lane)) : zi;
    }
    // f. destination extent
    const uint32_t dPtr = pointerOf(dg);
    const uint32_t da = genAddress(gen_[dg], dPtr, false, bit);
    const int dn = extent(gen_[dg], gen_[dg], dPtr & 0xFFFF, windowWidth_, false, bit, inner_loop, last, true,
                          start, end);
    // g. shading
    const uint64_t oldPattern = reg64(B_PATD);
    // topMode is 1 when TOPBEN and TOPNEN are both set or both clear, plus 2 when TOPBEN is clear:
    // 0, 1, 2 or 3.
    const uint32_t topMode = ((((cmd & C_TOPBEN) != 0) == ((cmd & C_TOPNEN) != 0)) ? 1 : 0) +
                             ((cmd & C_TOPBEN) ? 0 : 2);
    const uint32_t iinc = regs[B_IINC >> 2];
    const bool shade = (cmd & C_SRCSHADE) != 0;
    // Gouraud adds the intensity increment to SRCD (its high half with source shading, all of it
    // otherwise) and realigns the source; the pattern steps by the high half.
    if (cmd & C_GOURD) {
        if (shade)
            setReg64(B_SRCD, addLanes(srcData, lanes(iinc >> 16), int(4 + topMode)));
        else
            setReg64(B_SRCD, addLanes(srcData, lanes(iinc), 0));
        srcData = srcshift ? alignSource(reg64(B_SRCD), srcd2, srcshift) : reg64(B_SRCD);
        setReg64(B_PATD, addLanes(oldPattern, lanes(iinc >> 16), int(topMode + (shade ? 4 : 0))));
    } else if (shade && (cmd & (C_DSTEN | C_GOURZ))) {
        setReg64(B_SRCD, addLanes(srcData, lanes(iinc >> 16), int(4 + topMode)));
        srcData = srcshift ? alignSource(reg64(B_SRCD), srcd2, srcshift) : reg64(B_SRCD);
    }
    // h. new data
    const uint64_t dst = reg64(B_DSTD);
    uint64_t data;
    if (cmd & C_ADDDSEL) {
        const bool any = (cmd & (C_GOURD | C_GOURZ | C_SRCSHADE)) != 0;
        // The adder takes the source when any shading bit is set, else the destination; with
        // source shading its second input is the increment.
        const uint64_t first = any ? srcData : dst;
        const uint64_t second = shade ? lanes(iinc >> 16) : srcData;
        const int mode = (!shade && (cmd & (C_GOURD | C_GOURZ))) ? 0 : int(4 + topMode);
        data = addLanes(first, second, mode);
    } else if (cmd & C_PATDSEL) {
        // The pattern as it was before this step's shading.
        data = oldPattern;
    } else {
        data = logicFunction(srcData, dst);
    }
    // i. comparators
    // (A comparator whose result nothing reads is not run.)
    const bool dcmp = (cmd & C_DCOMPEN) != 0;
    const uint8_t dcomp = dcmp ? compareData(dst, oldPattern, srcData) : 0;
    // The Z comparator runs only when a Z mode bit (18-20) is set.
    const uint8_t zcomp = (cmd & (7u << 18)) ? compareZ(srcZ, reg64(B_DSTZ)) : 0;
    // j. inhibit (pixel mode)
    bool inhibit = false;
    if (!phraseMode) {
        if (bcmp) {
            // The bit compare tests one source bit picked by the count before this step. Example:
            // not bigPix, before 10, bit 5.
            const uint32_t b = bigPix ? uint32_t(before) & 7 : 7 - (uint32_t(before) & 7);
            if (!((srcData >> b) & 1))
                inhibit = true;
        }
        if (ps == 4 && (zcomp & 1))
            inhibit = true;
        if (dcmp && ps == 3 && (dcomp & 1))
            inhibit = true;
        if (dcmp && ps == 4 && (dcomp & 3) == 3)
            inhibit = true;
    }
    // k. byte enables
    uint8_t enables = 0xFF;
    if (!phraseMode) {
        enables = inhibit ? 0xF0 : 0xFF;
    } else if (bcmp || ((ps == 4 || ps == 5) && (zcomp || (dcmp && dcomp)))) {
        const bool wide = ps == 4 || ps == 5;
        // Each byte is switched off by its source bit under bit comparison, by its 16-bit pixel's
        // Z result (bit j >> 1) or by its data-compare bit.
        for (int j = 0; j < 8; ++j) {
            bool off = false;
            if (bcmp && !((srcData >> j) & 1))
                off = true;
            if (wide && ((zcomp >> (j >> 1)) & 1))
                off = true;
            if (wide && dcmp && ((dcomp >> j) & 1))
                off = true;
            if (off)
                enables &= uint8_t(~(1u << j));
        }
    }
    // l. data write
    const bool skip = outside || (inhibit && !(cmd & C_BKGWREN));
    if (!skip) {
        // A whole enabled phrase needs no merge.
        const bool whole = phraseMode && start == 0 && end == 0 && enables == 0xFF;
        writePhrase(da, dn, phraseMode, start,
                    whole ? data : mergeWriteData(data, dst, bigPix != 0, start, end, enables, phraseMode));
    }
    // m. Z write and interpolation
    if (cmd & C_DSTWRZ) {
        int zs, ze;
        const uint32_t za = genAddress(gen_[dg], dPtr, true, bit);
        const int zn = extent(gen_[dg], gen_[dg], dPtr & 0xFFFF, windowWidth_, false, bit, inner_loop, last, true,
                              zs, ze);
        // Z is written under the same skip and byte enables as the data.
        if (!skip)
            writePhrase(za, zn, phraseMode, zs,
                        mergeWriteData(srcZ, reg64(B_DSTZ), bigPix != 0, zs, ze, enables, phraseMode));
        // Z interpolates every step with Z writes enabled, even on a skipped pixel.
        if (cmd & C_GOURZ) {
            const uint32_t zinc = regs[B_ZINC >> 2];
            setReg64(B_SRCZ2, addLanes(reg64(B_SRCZ2), lanes(zinc), 0));
            setReg64(B_SRCZ1, addLanes(reg64(B_SRCZ1), lanes(zinc >> 16), 1));
        }
    }
    // n. destination pointer
    stepPointer(dg);
    // o. status
    status = (status & 0xFFFFu & ~ST_INNER) | (uint32_t(inner_loop) << 16) |
             (inner_loop <= 0 ? uint32_t(ST_INNER) : 0u);
    // A skipped inhibited pixel stops the blit when stop register bit 2 is set; the remaining
    // count stays in status's upper half.
    if (skip && inhibit && (regs[B_STOP >> 2] & 4)) {
        status |= ST_STOPPED;
        return false;
    }
    return true;
}
