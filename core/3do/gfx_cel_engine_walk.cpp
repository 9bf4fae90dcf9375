// CEL engine: the walk of one cel control block, pixel decoding and the
// texture key.
#include "gfx_cel_engine.h"

namespace {

// Indexed by the three-bit code in PRE0 & 7; walkBlock only tests whether the entry is 16, which
// is true for codes 6 and 7.
const int depthOf[8] = {1, 1, 2, 4, 6, 8, 16, 16};

}  // namespace

// Only the first plutCount entries are compared, capped at the 32-entry array, so unused palette
// slots never make two keys differ; keys with different plutCount already fail above.
bool celTextureKey::operator==(const celTextureKey &o) const
{
    if (format != o.format || ccbBits != o.ccbBits || pixelModes != o.pixelModes || controlBits != o.controlBits ||
        extra != o.extra || plutCount != o.plutCount)
        return false;
    for (int i = 0; i < plutCount && i < 32; ++i)
        if (plut[i] != o.plut[i])
            return false;
    return true;
}

// Loads one control block at address a into the registers and cel state, then returns 0 when it
// will not be drawn, or else the byte count for 16-bit LR-form data or whatever the packed or
// unpacked prepare step returns; drawn is set true only on those drawing paths.
uint32_t gfxCELEngine::walkBlock(uint32_t a, bool &drawn)
{
    drawn = false;
    setDmaWord(0, a);
    const uint32_t flags = word(a);
    CCBFLAGS = flags;

    // A relative pointer counts from the end of its own field. For example, a = 0x1000 and an
    // offset of 0x20 give 0x1028. The sum wraps at 24 bits, and any result past 0x2FFFFF is
    // replaced by 0.
    uint32_t next = word(a + 4) & ~3u;
    if (!(flags & NPABS))
        next = (next + a + 8) & 0xFFFFFF;
    if (next > 0x2FFFFF)
        next = 0;
    setDmaWord(1, next);

    // Same rule as the next pointer, with the relative base a + 12.
    uint32_t source = word(a + 8) & ~3u;
    if (!(flags & SPABS))
        source = (source + a + 12) & 0xFFFFFF;
    if (source > 0x2FFFFF)
        source = 0;
    setDmaWord(3, source);

    // The palette pointer is read only with LDPLUT and is relative to a + 16; its entries are
    // loaded further down, once PRE0 gives their count.
    uint32_t plut = 0;
    if (flags & LDPLUT) {
        plut = word(a + 12) & ~3u;
        if (!(flags & PPABS))
            plut = (plut + a + 16) & 0xFFFFFF;
        setDmaWord(2, plut);
    }
    // The position words are fixed fields at a + 16 and a + 20, but they are only loaded for a
    // block that has YOXY set and SKIP clear.
    if ((flags & YOXY) && !(flags & SKIP)) {
        regs[RegPosX] = word(a + 16);
        regs[RegPosY] = word(a + 20);
    }
    // The optional fields follow a + 24 in a fixed order: sizes (16 bytes), PRS (8), PIXC (4),
    // then the preamble. pos advances only past the fields that are present.
    uint32_t pos = a + 24;
    setDmaWord(0, pos);
    if (flags & LAST)
        setDmaWord(1, 0);

    if (flags & LDSIZE) {
        regs[RegPixStepX] = word(pos);
        regs[RegPixStepY] = word(pos + 4);
        regs[RegRowStepX] = word(pos + 8);
        regs[RegRowStepY] = word(pos + 12);
        pos += 16;
    }
    if (flags & LDPRS) {
        regs[RegStepDeltaX] = word(pos);
        regs[RegStepDeltaY] = word(pos + 4);
        pos += 8;
    }
    if (flags & LDPIXC) {
        regs[RegPixelModes] = word(pos);
        pos += 4;
    }
    // Without CCBPRE the preamble sits at the head of the source data, so source is moved past it
    // and cel.source then points at the pixels. Packed cels carry only PRE0.
    if (flags & CCBPRE) {
        PRE0 = word(pos);
        pos += 4;
        if (!(flags & PACKED)) {
            PRE1 = word(pos);
            pos += 4;
        }
    } else {
        PRE0 = word(source);
        source += 4;
        if (!(flags & PACKED)) {
            PRE1 = word(source);
            source += 4;
        }
    }
    setDmaWord(0, pos);

    // The entry count depends on PRE0, which is why this runs after the preamble: codes 0 to 2
    // load 8 entries, code 3 loads 16 and the rest load 32. The 16-bit entries lie at plut + 2i.
    if (flags & LDPLUT) {
        const uint32_t code = PRE0 & 7;
        const int n = code < 3 ? 8 : code == 3 ? 16 : 32;
        for (int i = 0; i < n; ++i)
            regs[RegPlut + i] = half(plut + 2 * uint32_t(i));
    }

    // This is set before fillState, which leaves source alone but resets texture.
    cel.source = source;
    fillState();

    if ((flags & SKIP) || !(flags & (ACW | ACCW)))
        return 0;
    drawn = true;
    const int depth = depthOf[PRE0 & 7];
    const bool lrform = (PRE1 & 0x800) != 0;
    if (flags & PACKED)
        return preparePacked();
    // The row count is doubled. For example, PRE0 bits 6 to 15 equal to 9 and PRE1 low bits equal
    // to 319 give 20 rows of 320 pixels, and 320 * 20 * 2 = 12800 bytes are returned with no
    // texture.
    if (lrform && depth == 16) {
        cel.texture = nullptr;
        cel.texX = cel.texY = 0;
        cel.rows = int(((PRE0 >> 6) & 0x3FF) + 1) * 2;
        cel.width = int((PRE1 & 0x7FF) + 1);
        return uint32_t(cel.width) * uint32_t(cel.rows) * 2;
    }
    return prepareUnpacked();
}

void gfxCELEngine::fillState()
{
    celState &c = cel;
    c.texture = nullptr;
    c.flags = CCBFLAGS;
    c.pre0 = PRE0;
    c.pre1 = PRE1;
    c.stepDeltaX = int32_t(regs[RegStepDeltaX]);
    c.stepDeltaY = int32_t(regs[RegStepDeltaY]);
    c.pixStepX = int32_t(regs[RegPixStepX]);
    c.pixStepY = int32_t(regs[RegPixStepY]);
    c.stepDeltaX16 = c.stepDeltaX >> 4;
    c.stepDeltaY16 = c.stepDeltaY >> 4;
    c.pixStepX16 = c.pixStepX >> 4;
    c.pixStepY16 = c.pixStepY >> 4;
    c.rowStepX = int32_t(regs[RegRowStepX]);
    c.rowStepY = int32_t(regs[RegRowStepY]);
    c.posX = int32_t(regs[RegPosX]);
    c.posY = int32_t(regs[RegPosY]);
    // These are 2^-20 and 2^-16: the pixel steps and deltas are scaled by 20 fraction bits, the
    // row steps and position by 16. The >> 4 copies above drop four bits to reach the 16-bit
    // scale.
    const double f20 = 9.5367431640625e-07, f16 = 1.52587890625e-05;
    c.dStepDeltaX = c.stepDeltaX * f20;
    c.dStepDeltaY = c.stepDeltaY * f20;
    c.dPixStepX = c.pixStepX * f20;
    c.dPixStepY = c.pixStepY * f20;
    c.dRowStepX = c.rowStepX * f16;
    c.dRowStepY = c.rowStepY * f16;
    c.dPosX = c.posX * f16;
    c.dPosY = c.posY * f16;
    const bool packed = (CCBFLAGS & PACKED) != 0;
    c.control = regs[RegControl];
    // This pair of expressions is repeated in makeTextureKey and the two must stay in step.
    // pSource bit 0 comes from PLUTPOS; bit 1 needs control bit 27 together with either a packed
    // cel or a clear PRE1 bit 14.
    c.lsbMode = packed ? int((c.control >> 20) & 3) : int((PRE1 >> 12) & 3);
    c.pSource = ((CCBFLAGS & PLUTPOS) ? 1 : 0) |
                (((c.control & (1u << 27)) && (packed || !(PRE1 & (1u << 14)))) ? 2 : 0);
    for (int i = 0; i < 32; ++i)
        c.plut[i] = uint16_t(regs[RegPlut + i]);
    c.pixelModes = regs[RegPixelModes];
    c.writeBase = regs[RegWriteBase];
    c.readBase = regs[RegReadBase];
    // X is taken from the low 10 bits and Y from bits 16 to 25.
    c.clipX = int(regs[RegClip] & 0x3FF);
    c.clipY = int((regs[RegClip] >> 16) & 0x3FF);
    c.rmod = RMOD;
    c.wmod = WMOD;
}

// Turns a raw pixel v into a 16-bit colour with extra bits above. The palette index comes from v
// and p, the low four CCB flag bits, and the lambda wraps it to 32. For p = 5: codes 0 and 1 read
// entry 10 + v, code 2 reads 8 + v and code 3 reads 0 + v.
uint32_t gfxCELEngine::decodePixel(uint32_t v) const
{
    const uint32_t code = PRE0 & 7;
    const bool uncoded = (PRE0 & 0x10) != 0;
    const uint32_t p = CCBFLAGS & 0xF;
    auto plut = [this](uint32_t i) { return regs[RegPlut + (i & 31)] & 0xFFFF; };
    uint32_t out;
    switch (code) {
    case 0:
    case 1:
        out = plut(2 * p + v);
        break;
    case 2:
        out = plut(4 * (p / 2) + v);
        break;
    case 3:
        out = plut(16 * (p / 8) + v);
        break;
    case 4:
        // Bit 5 of v replaces bit 15 of the palette colour.
        out = (plut(v & 31) & 0x7FFF) | (((v >> 5) & 1) << 15);
        break;
    case 5:
        // Widens the 3-3-2 channels to 5 bits. With PRE0 bit 3 clear the low bits are filled from
        // the high ones, so v = 0xFF gives r = g = b = 31. CCB flag bit 7 supplies bit 15.
        if (uncoded) {
            const bool rep8 = (PRE0 & 8) != 0;
            uint32_t r = ((v >> 5) & 7) << 2, g = ((v >> 2) & 7) << 2, b = (v & 3) << 3;
            if (!rep8) {
                r |= (v >> 6) & 3;
                g |= (v >> 3) & 3;
                b |= ((v >> 1) & 1) << 2 | (v & 1) << 1 | ((v >> 1) & 1);
            }
            out = r << 10 | g << 5 | b | ((CCBFLAGS & 0x80) ? 0x8000u : 0u);
        } else {
            // The top three bits of v are copied into each of bits 16-18, 19-21 and 22-24.
            const uint32_t m = (v >> 5) & 7;
            out = plut(v & 31) | m << 16 | m << 19 | m << 22;
        }
        break;
    default:
        if (uncoded)
            out = v & 0xFFFF;
        else
            out = (v & 0x8000) | ((v >> 5) & 0x1FF) << 16 | (plut(v & 31) & 0x7FFF);
        break;
    }
    // With BGND clear, a colour whose low 15 bits are zero is marked with bit 31, whatever its bit
    // 15.
    if (!(CCBFLAGS & BGND) && (out & 0x7FFF) == 0)
        out |= 0x80000000u;
    return out;
}

// Gathers every input that decodePixel and, when canPreProcess holds, the extra processing depend
// on: format, selected CCB bits, modes, position bits and the palette window.
celTextureKey gfxCELEngine::makeTextureKey() const
{
    celTextureKey k;
    const uint32_t code = PRE0 & 7;
    const bool uncoded = (PRE0 & 0x10) != 0;
    const bool pre = canPreProcess();
    const uint32_t control = regs[RegControl];
    // The format codes follow decodePixel's branches: uncoded 8-bit is split by the PRE0 bit 3
    // choice into 0x1D or 0x15, and uncoded 16-bit becomes code | 0x10.
    if (uncoded && code == 5)
        k.format = (PRE0 & 8) ? 0x1D : 0x15;
    else if (uncoded && code >= 6)
        k.format = int(code | 0x10);
    else
        k.format = int(code);

    k.ccbBits = int(CCBFLAGS & BGND);
    if (uncoded && code == 5)
        k.ccbBits |= int(CCBFLAGS & 0x80);
    if (pre) {
        k.ccbBits |= int(CCBFLAGS & (PXOR | USEAV | NOBLK));
        if (CCBFLAGS & 0x100)
            k.ccbBits |= int(CCBFLAGS & 0x180);
        const uint32_t modes = regs[RegPixelModes];
        // With CCB bit 8 set, only one 16-bit half of the modes enters the key, chosen by CCB bit
        // 7.
        k.pixelModes = (CCBFLAGS & 0x100) ? int((CCBFLAGS & 0x80) ? modes >> 16 : modes & 0xFFFF) : int(modes);
        k.controlBits = int(control >> 28);
    }
    const bool packed = (CCBFLAGS & PACKED) != 0;
    const int lsb = packed ? int((control >> 20) & 3) : int((PRE1 >> 12) & 3);
    const int pSource = ((CCBFLAGS & PLUTPOS) ? 1 : 0) |
                        (((control & (1u << 27)) && (packed || !(PRE1 & (1u << 14)))) ? 2 : 0);
    const uint32_t posX = regs[RegPosX], posY = regs[RegPosY];
    if (PRE1 & 0x800)
        k.extra |= 0x800;
    // extra packs lsb with position bit 15s. For example, lsb = 2, control bit 31 set, pSource = 2
    // and posX bit 15 set add 1 + 16 + 4 + 0x8000.
    if (pre) {
        k.extra += 1 + lsb * 8;
        if (control & (1u << 31)) {
            k.extra += pSource * 2;
            if (pSource == 0)
                k.extra += int(posY & 0x8000);
            else if (pSource == 2)
                k.extra += int(posX & 0x8000);
        }
        if (((control >> 28) & 3) == 3) {
            k.extra += pSource * 2;
            if (pSource == 0)
                k.extra += int((posX & 0x8000) << 1);
            else if (pSource == 2)
                k.extra += int((posY & 0x8000) << 1);
        }
    }

    // This is the same window decodePixel reads. For p = 5 and code 2 it covers entries 8 to 11.
    // Uncoded 8-bit and 16-bit pixels read no palette, so their count is 0.
    const uint32_t p = CCBFLAGS & 0xF;
    uint32_t first = 0;
    switch (code) {
    case 0:
    case 1:
        k.plutCount = 2;
        first = 2 * p;
        break;
    case 2:
        k.plutCount = 4;
        first = 4 * (p / 2);
        break;
    case 3:
        k.plutCount = 16;
        first = 16 * (p / 8);
        break;
    default:
        k.plutCount = uncoded && code >= 5 ? 0 : 32;
        break;
    }
    for (int i = 0; i < k.plutCount; ++i)
        k.plut[i] = uint16_t(regs[RegPlut + ((first + uint32_t(i)) & 31)]);
    return k;
}
