// CEL engine: the pixel processor. Combines a decoded cel pixel with the
// frame-buffer pixel under one of the two pixel modes, the CCB flags and the
// cel control word; tells whether a cel can be processed once at decoding.
#include "gfx_cel_engine.h"

namespace {

// Bit 0 of v replaced by an LSB mode: 0 -> 0, 1 -> unchanged, 2 -> bit 4, 3 -> bit 5.
inline uint32_t withLsb(uint32_t v, int mode)
{
    // b becomes the new bit 0: mode 0 gives 0, 1 keeps bit 0, 2 copies bit 4 and 3 copies bit 5.
    // For v = 0x23, mode 2 gives 0x22 and mode 3 gives 0x23, because bit 4 of 0x23 is 0 and bit 5
    // is 1.
    uint32_t b = 0;
    switch (mode & 3) {
    case 1: b = v & 1; break;
    case 2: b = (v >> 4) & 1; break;
    case 3: b = (v >> 5) & 1; break;
    default: break;
    }
    return (v & ~1u) | b;
}

inline bool readsFrameBuffer(uint32_t mode)
{
    // True when mode bit 15 makes the frame-buffer pixel the first operand S1, or when bits 6-7
    // equal 2, which makes the frame-buffer channel the second operand. processPixel and
    // canPreProcess both rely on this test.
    return ((mode >> 15) & 1) || ((mode >> 6) & 3) == 2;
}

} // namespace

uint32_t gfxCELEngine::processPixel(uint32_t celPixel, uint32_t framePixel) const
{
    // Uses the engine's own cel state. The static overload takes the state explicitly, so the
    // rasteriser can pass any celState.
    return processPixel(cel, celPixel, framePixel);
}

uint32_t gfxCELEngine::processPixel(const celState &s, uint32_t c, uint32_t f)
{
    const uint32_t flags = s.flags;
    int which;
    // With flag 0x100 set, flag 0x80 fixes one mode for the whole cel. Otherwise bit 15 of each
    // decoded cel pixel picks the mode pixel by pixel.
    if (flags & 0x100)
        which = (flags & 0x80) ? 1 : 0;
    else
        which = (c >> 15) & 1;
    const uint32_t pm = which ? (s.pixelModes >> 16) & 0xFFFF : s.pixelModes & 0xFFFF;
    const uint32_t ctl = s.control;
    // The frame-buffer pixel supplies bits 15 and 0 only when control bit 24 is set and the chosen
    // mode actually reads the frame buffer. Otherwise those bits come from the pSource choice.
    const bool fbBits = (ctl & (1u << 24)) && readsFrameBuffer(pm);
    const uint32_t posX15 = (uint32_t(s.posX) >> 15) & 1, posY15 = (uint32_t(s.posY) >> 15) & 1;

    // Result bit 15.
    uint32_t bit15 = 0;
    // Control bits 30-31 set bit 15: 0 forces it to 0, 1 forces it to 1, and 2 or 3 copy it from
    // the frame buffer or the pSource source. For bit 0 below, pSource 2 and 0 swap posX and posY.
    switch ((ctl >> 30) & 3) {
    case 0: bit15 = 0; break;
    case 1: bit15 = 1; break;
    default:
        if (fbBits) {
            bit15 = (f >> 15) & 1;
        } else {
            switch (s.pSource & 3) {
            case 1: bit15 = (c >> 15) & 1; break;
            case 2: bit15 = posX15; break;
            case 0: bit15 = posY15; break;
            default: bit15 = c & 1; break;
            }
        }
        break;
    }
    // Bit-0 candidate.
    const uint32_t bit0Sel = (ctl >> 28) & 3;
    uint32_t bit0 = 0;
    // Selector 1 forces bit 0 to 1 and 3 copies it from a source. Selectors 0 and 2 leave bit0 at
    // 0. Bit0 is ORed into the result later, so with 2 the blue result's own bit 0 survives, and
    // only 0 clears it (see the end).
    if (bit0Sel == 1) {
        bit0 = 1;
    } else if (bit0Sel == 3) {
        if (fbBits) {
            bit0 = f & 1;
        } else {
            switch (s.pSource & 3) {
            case 1: bit0 = c & 1; break;
            case 2: bit0 = posY15; break;
            case 0: bit0 = posX15; break;
            default: bit0 = (c >> 15) & 1; break;
            }
        }
    }

    // Operands.
    const uint32_t B = withLsb(f & 0xFFFF, int((ctl >> 22) & 3));
    const uint32_t A = withLsb(c, s.lsbMode);
    const uint32_t S1 = ((pm >> 15) & 1) ? B : A;
    const uint32_t mulSel = (pm >> 13) & 3;
    const int constMul = int((pm >> 10) & 7) + 1;
    // constMul is 1..8. The divide field maps 0 to shift 4 and n to shift n otherwise: field 0
    // gives ((0-1)&3)+1 = 4, and field 2 gives 2.
    const int divShift = int((((pm >> 8) & 3) - 1) & 3) + 1;
    const uint32_t s2Sel = (pm >> 6) & 3;
    const int konst = int((pm >> 1) & 31);
    const bool halve = (pm & 1) != 0;
    const bool useAv = (flags & USEAV) != 0;
    const bool pxor = (flags & PXOR) != 0;

    uint32_t packed = 0;
    for (int ch = 0; ch < 3; ++ch) {          // 0 blue, 1 green, 2 red
        const int sh = ch * 5;
        const int a = int((A >> sh) & 31);
        const int s1 = int((S1 >> sh) & 31);
        int m, d;
        switch (mulSel) {
        case 0: m = constMul; d = divShift; break;
        case 1: m = int((A >> (16 + 3 * ch)) & 7) + 1; d = divShift; break;
        // The multiplier and the shift both come from the channel's own value a. For a = 13, m =
        // (13>>2)+1 = 4 and d = ((13&3)-1)&3 +1 = 1, so s1 = 20 gives p = 80>>1 = 40.
        case 2: m = (a >> 2) + 1; d = (((a & 3) - 1) & 3) + 1; break;
        default: m = (a >> 2) + 1; d = divShift; break;
        }
        const int p = (s1 * m) >> d;
        int t = 0;
        switch (s2Sel) {
        case 1: t = konst; break;
        case 2: t = int((B >> sh) & 31); break;
        case 3: t = a; break;
        default: break;
        }
        int r;
        // With no second operand, the clamp to 31 is skipped when USEAV and mode bit 3 are both
        // set. A larger r then wraps through r & 31.
        if (s2Sel == 0) {
            r = p;
            if (halve)
                r >>= 1;
            if (!(useAv && (pm & 8)) && r > 31)
                r = 31;
        } else if (!useAv) {
            r = pxor ? (p ^ t) : (p + t);
            if (halve)
                r >>= 1;
            if (r > 31)
                r = 31;
        } else {
            // On the USEAV path, mode bits 4-5 shift the second operand right; value 3 takes the
            // shift from a's low two bits. Bit 2 then reads it as a signed 5-bit number, so t = 24
            // becomes -8. Bit 1 subtracts instead of adding.
            int tsh = int((pm >> 4) & 3);
            if (tsh == 3)
                tsh = a & 3;
            t >>= tsh;
            if (pm & 4)
                t = (t & 0x10) ? t - 32 : t;
            if (pxor)
                r = p ^ t;
            else if (pm & 2)
                r = p - t;
            else
                r = p + t;
            if (halve)
                r >>= 1;                     // arithmetic on negatives
            // Mode bit 3 turns clamping off and lets r & 31 wrap. A negative r can only come from
            // bit 1 or bit 2, which is why only those bits clamp at 0.
            if (!(pm & 8)) {
                if ((pm & 6) && r < 0)
                    r = 0;
                if (r > 31)
                    r = 31;
            }
        }
        packed |= uint32_t(r & 31) << sh;
    }

    uint32_t out = packed | bit15 << 15 | bit0;
    if (bit0Sel == 0)
        out &= ~1u;
    // Unless NOBLK is set, a result whose bits 0-14 are all zero gets 0x0400. The output colour is
    // then never entirely zero.
    if (!(flags & NOBLK) && (out & 0x7FFF) == 0)
        out |= 0x0400;
    return out;
}

bool gfxCELEngine::canPreProcess() const
{
    return canPreProcess(cel);
}

bool gfxCELEngine::canPreProcess(const celState &s)
{
    // With a fixed mode, only that mode must avoid frame-buffer reads. With per-pixel selection,
    // either mode can occur, so both are checked.
    const uint32_t m0 = s.pixelModes & 0xFFFF, m1 = s.pixelModes >> 16;
    if (s.flags & 0x100)
        return !readsFrameBuffer((s.flags & 0x80) ? m1 : m0);
    return !readsFrameBuffer(m0) && !readsFrameBuffer(m1);
}
