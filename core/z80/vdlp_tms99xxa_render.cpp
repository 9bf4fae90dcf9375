// Drawing of one display line: sprites into spriteLine, the background of the
// current mode, priority, and the store into the frame buffer.
#include "vdlp_tms99xxa.h"

#include <cstring>

namespace {

// Lines a sprite covers, indexed by R1 & 3 (bit 1 size, bit 0 magnify): 8, 16 for a magnified
// small or an unmagnified large sprite, and 32 for both; spriteLists uses it to know how many line
// lists each sprite joins.
const int kSpriteHeight[4] = {8, 16, 16, 32};

} // namespace

void vdlpTMS99XXA::clearSpriteLine()
{
    // Left all -1 by the last clear unless sprites were stored since.
    if (lineHasSprites_) {
        // renderSprites clears lineHasSprites_ at its start, so this clear has to come before it;
        // otherwise pixels left from the previous line would stay in spriteLine with the flag
        // saying none.
        for (int32_t &s : spriteLine)
            s = -1;
        lineHasSprites_ = false;
    }
}

uint16_t vdlpTMS99XXA::paletteColor(int index) const
{
    // Colour RAM holds 32 entries; the index wraps so 32..63 reuse 0..31.
    index &= 31;
    if (gameGear) {
        // Game Gear entries are two bytes: red in the low nibble and green in the high nibble of
        // the first, blue in the low nibble of the second.
        const uint8_t lo = cram[2 * index], hi = cram[2 * index + 1];
        const int r = lo & 15, g = lo >> 4, b = hi & 15;
        // Four bits are widened by repeating their top bits: r = 15 gives r5 = 30 | 1 = 31 and g =
        // 15 gives g6 = 60 | 3 = 63, so full intensity stays full.
        const int r5 = (r << 1) | (r >> 3), g6 = (g << 2) | (g >> 2), b5 = (b << 1) | (b >> 3);
        return uint16_t(r5 << 11 | g6 << 5 | b5);
    }
    const uint8_t e = cram[index];
    // Master System entries pack two bits each of red, green and blue in one byte.
    const int r = e & 3, g = (e >> 2) & 3, b = (e >> 4) & 3;
    // Two bits spread over five: r = 3 gives 24 | 6 | 1 = 31, r = 2 gives 21, r = 1 gives 10;
    // green over six bits gives 63, 42, 21.
    const int r5 = (r << 3) | (r << 1) | (r >> 1);
    const int g6 = (g << 4) | (g << 2) | g;
    const int b5 = (b << 3) | (b << 1) | (b >> 1);
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

void vdlpTMS99XXA::putPixel(int displayLine, int x, uint16_t colour)
{
    if (displayLine < 0 || displayLine >= 240 || x < 0 || x >= 256)
        return;
    uint16_t *p;
    if (gameGear) {
        // The 144-line window is centred in the active height: top 24 for 192 lines, 40 for 224,
        // 48 for 240; columns 48..207 fill the 160-wide row.
        const int windowTop = (activeLines(regs[kR0], regs[kR1]) - 144) / 2;
        if (x < 48 || x >= 208 || displayLine < windowTop || displayLine > windowTop + 143)
            return;
        p = &frame[(displayLine - windowTop) * 160 + x - 48];
    } else {
        p = &frame[displayLine * 256 + x];
    }
    // frameChanged is raised only on a real change, so an identical redraw does not hand the frame
    // to the host again.
    if (*p != colour) {
        *p = colour;
        frameChanged = 1;
    }
}

void vdlpTMS99XXA::showLine(int displayLine, const uint16_t *pixels)
{
    // Only a pointer into this line's own cache entry can skip the store: its shown flag says the
    // frame row already holds exactly these pixels.
    if (uint32_t(displayLine) < 240u && pixels == lineCache_[displayLine].pixels) {
        CachedLine &c = lineCache_[displayLine];
        if (!c.shown) {
            // commitLine clears shown, so it is set only after the store.
            commitLine(displayLine, pixels);
            c.shown = true;
        }
        return;
    }
    commitLine(displayLine, pixels);
}

void vdlpTMS99XXA::commitLine(int displayLine, const uint16_t *pixels)
{
    if (displayLine < 0 || displayLine >= 240)
        return;
    // The row is being overwritten, possibly with other pixels; only showLine marks it shown
    // again.
    lineCache_[displayLine].shown = false;
    uint16_t *dst;
    const uint16_t *src;
    size_t bytes;
    if (gameGear) {
        const int windowTop = (activeLines(regs[kR0], regs[kR1]) - 144) / 2;
        if (displayLine < windowTop || displayLine > windowTop + 143)
            return;
        // The row may have shown another display line with another height.
        for (const int top : {24, 40, 48}) {
            const int other = displayLine - windowTop + top;
            if (other < 240)
                lineCache_[other].shown = false;
        }
        dst = &frame[(displayLine - windowTop) * 160];
        src = pixels + 48;
        bytes = 160 * sizeof(uint16_t);
    } else {
        dst = &frame[displayLine * 256];
        src = pixels;
        bytes = 256 * sizeof(uint16_t);
    }
    // Compare first so frameChanged tracks real pixel changes only.
    if (std::memcmp(dst, src, bytes) != 0) {
        std::memcpy(dst, src, bytes);
        frameChanged = 1;
    }
}

void vdlpTMS99XXA::renderBackground(int m, int displayLine, uint16_t mask)
{
    const uint16_t backdrop = backdropColor();
    // R1 bit 6 clear blanks the display: the whole line is the backdrop.
    if (!(regs[kR1] & 0x40)) {
        for (uint16_t &p : lineBuf_)
            p = backdrop;
        commitLine(displayLine, lineBuf_);
        // Outside text mode sprites are still walked on a blanked line; they draw nothing there
        // (the display bit is clear) but still count toward the per-line limit and can set the
        // overflow status.
        if (!(m & 1)) {
            clearSpriteLine();
            renderSprites(m, displayLine, mask, false);
        }
        return;
    }
    // Mode 11 also has bit 0 set but is a mode 4 height; the other odd modes draw text, which has
    // no sprites.
    if ((m & 1) && m != 11 && m != 14) {
        showLine(displayLine, drawTms(m, displayLine, mask, backdrop));
        return;
    }

    // Sprites come first: drawMode4 reads spriteLine and lineHasSprites_ for its priority merge.
    clearSpriteLine();
    renderSprites(m, displayLine, mask, false);
    if (m & 8) {
        showLine(displayLine, drawMode4(displayLine));
        return;
    }
    const uint16_t *pixels = drawTms(m, displayLine, mask, backdrop);
    if (lineHasSprites_) {
        // A cache hit returns the cache's own pixels; they are copied so the cached background
        // stays free of sprites.
        if (pixels != lineBuf_)
            std::memcpy(lineBuf_, pixels, sizeof lineBuf_);
        for (int x = 0; x < 256; ++x)
            if (spriteLine[x] >= 0)
                lineBuf_[x] = uint16_t(spriteLine[x]);
        pixels = lineBuf_;
    }
    showLine(displayLine, pixels);
}

// ---- caches ------------------------------------------------------------------------

bool vdlpTMS99XXA::blockRestored(const AString &name)
{
    // Any restored block may be VRAM, so the caches are dropped before the base class handles it.
    vramChanged();
    return Device::blockRestored(name);
}

void vdlpTMS99XXA::vramChanged()
{
    // Every block counts as written now: nothing drawn before stays valid.
    ++vramSeq_;
    // Each block's count becomes the new vramSeq_, larger than the seq any cached line or sprite
    // list recorded, so every freshness check fails once.
    for (uint64_t &b : blockSeq_)
        b = vramSeq_;
}

uint64_t vdlpTMS99XXA::regsKey() const
{
    uint64_t k;
    // Only compared for equality, so the byte order of the packing does not matter.
    std::memcpy(&k, regs, 8);   // R0..R7
    return k;
}

bool vdlpTMS99XXA::lineFresh(const CachedLine &c, uint64_t k0, uint64_t k1) const
{
    // A line is stale if it was drawn with other registers or mask, or never drawn.
    if (!c.valid || c.key[0] != k0 || c.key[1] != k1)
        return false;
    // m &= m - 1 clears the lowest set bit, and ctz gives the 256-byte block number (0..63); for
    // blocks = 0b1010 blocks 1 and 3 are checked against the line's write count.
    for (uint64_t m = c.blocks; m; m &= m - 1)
        if (blockSeq_[__builtin_ctzll(m)] > c.seq)
            return false;
    return true;
}

void vdlpTMS99XXA::keepLine(CachedLine &c, uint64_t k0, uint64_t k1, uint64_t used)
{
    c.key[0] = k0;
    c.key[1] = k1;
    c.blocks = used;
    c.seq = vramSeq_;
    c.valid = true;
    // The cached pixels are new and not yet in the frame.
    c.shown = false;
}

const uint16_t *vdlpTMS99XXA::drawTms(int m, int displayLine, uint16_t mask, uint16_t backdrop)
{
    // k1 holds the VRAM mask, bit 16 marking a TMS-mode entry (mode 4 entries set bit 18 instead)
    // and the Game Gear flag, so the two kinds of entry never match each other.
    const uint64_t k0 = regsKey(), k1 = uint64_t(mask) | 1ull << 16 | uint64_t(gameGear) << 17;
    // Lines outside 0..239 are drawn every time and never cached.
    CachedLine *c = uint32_t(displayLine) < 240u ? &lineCache_[displayLine] : nullptr;
    if (c && lineFresh(*c, k0, k1))
        return c->pixels;
    uint64_t used = 0;
    if ((m & 1) && m != 11 && m != 14)
        drawText(displayLine, mask, used);
    else if (m & 4)
        drawMulticolor(displayLine, mask, backdrop, used);
    else if (m & 2)
        drawGraphics2(displayLine, mask, backdrop, used);
    else
        drawGraphics1(displayLine, mask, backdrop, used);
    if (c) {
        // The fresh line is both kept and returned in lineBuf_, so callers may overlay sprites on
        // lineBuf_ without touching the cache.
        std::memcpy(c->pixels, lineBuf_, sizeof lineBuf_);
        keepLine(*c, k0, k1, used);
    }
    return lineBuf_;
}

const vdlpTMS99XXA::SpriteLists &vdlpTMS99XXA::spriteLists(bool mode4, uint16_t mask)
{
    const uint8_t r1 = regs[kR1];
    // Y = 0xD0 ends the table in TMS modes and in the 192-line mode 4 only; the taller mode 4
    // heights walk all 64 sprites.
    const bool endMarker = !mode4 || activeLines(regs[kR0], r1) == 192;
    // The lists depend only on the Y bytes, their table address, the sprite height, the mask and
    // whether the end marker counts; pattern and X bytes are read later by the drawers.
    const uint64_t key = uint64_t(mode4) | uint64_t(regs[kR5]) << 8 | uint64_t(r1 & 3) << 16 |
                         uint64_t(mask) << 24 | uint64_t(endMarker) << 40;
    if (key == spriteKey_) {
        bool fresh = true;
        // Reused only if no block the last walk read was written since.
        for (uint64_t m = spriteBlocks_; m; m &= m - 1)
            if (blockSeq_[__builtin_ctzll(m)] > spriteSeq_)
                fresh = false;
        if (fresh)
            return spriteLists_;
    }
    // The same walk as the drawing's: Y bytes in table order up to the end marker.
    SpriteLists &l = spriteLists_;
    // Every sprite that covers a line is listed regardless of the per-line limit; the drawers
    // apply the limit.
    std::memset(l.count, 0, sizeof l.count);
    uint64_t used = 0;
    const int height = kSpriteHeight[r1 & 3];
    if (mode4) {
        const int attributes = (regs[kR5] & 0x7E) << 7;
        for (int s = 0; s < 64; ++s) {
            // Mode 4 Y bytes are consecutive, 64 of them, and the address wraps at 16 KB.
            const int a = (attributes + s) & 0x3FFF;
            used |= 1ull << (a >> 8);
            const int y = vram[a];
            if (y == 0xD0 && endMarker)
                break;
            for (int r = 0; r < height; ++r) {
                const int n = (y + 1 + r) & 255;
                l.index[n][l.count[n]++] = uint8_t(s);
            }
        }
    } else {
        const int attributes = (regs[kR5] & 0x7F) << 7;
        for (int s = 0; s < 32; ++s) {
            const int a = (attributes + s * 4) & mask;
            used |= 1ull << (a >> 8);
            const int y = vram[a];
            if (y == 0xD0)
                break;
            // Y above 0xDF places the sprite partly above the screen: y = 0xF0 gives top -15.
            // Indices are offset by 32, so they run from -31 + 32 = 1 to 0xDF + 1 + 31 + 32 = 287,
            // inside the 288 lists.
            const int top = y > 0xDF ? y - 255 : y + 1;
            for (int r = 0; r < height; ++r) {
                const int n = top + r + 32;
                l.index[n][l.count[n]++] = uint8_t(s);
            }
        }
    }
    spriteKey_ = key;
    spriteBlocks_ = used;
    spriteSeq_ = vramSeq_;
    return l;
}

// ---- TMS modes -------------------------------------------------------------------

namespace {

// A pattern nibble as four 16-bit lanes, all ones where its pixel is set
// (the leftmost pixel, bit 3, in the lowest lane).
struct NibbleLanes {
    // lanes[n] holds four 16-bit lanes, lane k all ones when bit 3 - k of n is set: n = 8 gives
    // 0x000000000000FFFF.
    uint64_t lanes[16];
    NibbleLanes()
    {
        for (int n = 0; n < 16; ++n) {
            uint64_t v = 0;
            for (int k = 0; k < 4; ++k)
                if (n & (8 >> k))
                    v |= 0xFFFFull << (16 * k);
            lanes[n] = v;
        }
    }
};
const NibbleLanes kNibbles;

// Eight pixels of a pattern byte: `on` where a bit is set, `off` elsewhere.
inline void patternPixels(uint16_t *out, uint8_t pattern, uint16_t on, uint16_t off)
{
    // Multiplying by 0x0001000100010001 repeats a 16-bit colour into four lanes without carries.
    const uint64_t o = off * 0x0001000100010001ull;
    const uint64_t d = (on ^ off) * 0x0001000100010001ull;
    // Where a lane is all ones, off ^ (on ^ off) gives on; elsewhere off stays. Pattern 0xA0 gives
    // on, off, on, off, then four off.
    const uint64_t left = o ^ (d & kNibbles.lanes[pattern >> 4]);
    const uint64_t right = o ^ (d & kNibbles.lanes[pattern & 15]);
    // The lowest lane lands in out[0] on the little-endian layout the file asserts.
    std::memcpy(out, &left, 8);
    std::memcpy(out + 4, &right, 8);
}

} // namespace

void vdlpTMS99XXA::drawText(int displayLine, uint16_t mask, uint64_t &used)
{
    // Text mode has one foreground (R7 high nibble) and one background (R7 low nibble) for the
    // whole screen.
    const uint16_t fg = tmsPalette[regs[kR7] >> 4];
    const uint16_t bg = tmsPalette[regs[kR7] & 0x0F];
    const int nameBase = (regs[kR2] & 0x0F) << 10;
    const int patternBase = (regs[kR4] & 7) << 11;
    const int rowBase = nameBase + (displayLine >> 3) * 40;
    const int fine = displayLine & 7;
    for (int x = 0; x < 8; ++x) {
        // 40 columns of 6 pixels make 240; 8-pixel borders in the background colour fill the row
        // to 256.
        lineBuf_[x] = bg;
        lineBuf_[248 + x] = bg;
    }
    uint16_t *out = lineBuf_ + 8;
    for (int c = 0; c < 40; ++c) {
        const int na = (rowBase + c) & mask;
        const uint8_t name = vram[na];
        const int pa = (patternBase + name * 8 + fine) & mask;
        const uint8_t pattern = vram[pa];
        // Block numbers are address >> 8, one bit each in the 64-bit used mask.
        used |= 1ull << (na >> 8) | 1ull << (pa >> 8);
        // Only the top six pattern bits are shown.
        for (int k = 0; k < 6; ++k)
            *out++ = (pattern & (0x80 >> k)) ? fg : bg;
    }
}

void vdlpTMS99XXA::drawGraphics1(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used)
{
    uint16_t c16[16];
    std::memcpy(c16, tmsPalette, sizeof c16);
    // Each draw works on a copy, so the shared palette is never changed.
    c16[0] = backdrop;     // colour 0 is transparent
    const int nameBase = (regs[kR2] & 0x0F) << 10;
    const int patternBase = (regs[kR4] & 7) << 11;
    const int colourBase = regs[kR3] << 6;
    const int rowBase = nameBase + (displayLine >> 3) * 32;
    const int fine = displayLine & 7;
    uint16_t *out = lineBuf_;
    for (int col = 0; col < 32; ++col) {
        const int na = (rowBase + col) & mask;
        const uint8_t name = vram[na];
        const int pa = (patternBase + name * 8 + fine) & mask;
        // One colour byte serves eight consecutive names.
        const int ca = (colourBase + (name >> 3)) & mask;
        const uint8_t pattern = vram[pa];
        const uint8_t colour = vram[ca];
        used |= 1ull << (na >> 8) | 1ull << (pa >> 8) | 1ull << (ca >> 8);
        patternPixels(out, pattern, c16[colour >> 4], c16[colour & 15]);
        out += 8;
    }
}

void vdlpTMS99XXA::drawGraphics2(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used)
{
    uint16_t c16[16];
    std::memcpy(c16, tmsPalette, sizeof c16);
    c16[0] = backdrop;     // colour 0 is transparent
    const uint8_t r3 = regs[kR3], r4 = regs[kR4];
    const int nameBase = (regs[kR2] & 0x0F) << 10;
    // R4 bits 0-1 and R3 bits 0-6 mask the per-third offset, so with R4 & 3 = 0 all three thirds
    // share the first 2 KB of patterns; bit 2 of R4 and bit 7 of R3 pick the 8 KB half.
    const int patternMask = ((r4 & 3) << 11) | 0x7FF;
    const int patternBase = (r4 & 4) * 0x800;
    const int colourMask = ((r3 & 0x7F) << 6) | 0x3F;
    const int colourBase = (r3 & 0x80) * 0x40;
    const int fine = displayLine & 7;
    const int rowStart = (displayLine >> 3) * 32;
    uint16_t *out = lineBuf_;
    // With mask 0x3FFF the largest name address is 0x3C00 + 736 + 31 and the largest pattern or
    // colour address 0x2000 + 7 + 0x17F8, all below 0x4000.
    if (mask == 0x3FFF) {
        // 16 KB: every address below stays inside the VRAM unmasked.
        const uint8_t *names = vram + nameBase + rowStart;
        const uint8_t *patterns = vram + patternBase + fine;
        const uint8_t *colours = vram + colourBase + fine;
        const int third = (rowStart & 0x300) * 8;
        // The 32 names of a row start at a multiple of 32 from a 1 KB-aligned base, so they lie in
        // a single 256-byte block.
        used |= 1ull << ((nameBase + rowStart) >> 8);
        for (int col = 0; col < 32; ++col, out += 8) {
            const int k = third + names[col] * 8;
            const int pk = k & patternMask, ck = k & colourMask;
            const uint8_t colour = colours[ck];
            used |= 1ull << ((patternBase + fine + pk) >> 8) | 1ull << ((colourBase + fine + ck) >> 8);
            patternPixels(out, patterns[pk], c16[colour >> 4], c16[colour & 15]);
        }
        return;
    }
    for (int col = 0; col < 32; ++col) {
        const int n = rowStart + col;
        const int na = (nameBase + n) & mask;
        const uint8_t name = vram[na];
        const int k = ((n & 0x300) + name) * 8;
        const int pa = ((k & patternMask) + patternBase + fine) & mask;
        const int ca = ((k & colourMask) + colourBase + fine) & mask;
        const uint8_t pattern = vram[pa];
        const uint8_t colour = vram[ca];
        used |= 1ull << (na >> 8) | 1ull << (pa >> 8) | 1ull << (ca >> 8);
        patternPixels(out, pattern, c16[colour >> 4], c16[colour & 15]);
        out += 8;
    }
}

void vdlpTMS99XXA::drawMulticolor(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used)
{
    const int nameBase = (regs[kR2] & 0x0F) << 10;
    const int patternBase = (regs[kR4] & 7) << 11;
    const int rowBase = nameBase + (displayLine >> 3) * 32;
    const int block = (displayLine >> 2) & 7;
    uint16_t *out = lineBuf_;
    for (int col = 0; col < 32; ++col) {
        const int na = (rowBase + col) & mask;
        const uint8_t name = vram[na];
        const int pa = (patternBase + name * 8 + block) & mask;
        const uint8_t c = vram[pa];
        used |= 1ull << (na >> 8) | 1ull << (pa >> 8);
        // Each byte gives two 4-pixel blocks, left from the high nibble; colour 0 shows the
        // backdrop.
        const uint16_t left = (c >> 4) ? tmsPalette[c >> 4] : backdrop;
        const uint16_t right = (c & 15) ? tmsPalette[c & 15] : backdrop;
        for (int k = 0; k < 4; ++k)
            *out++ = left;
        for (int k = 0; k < 4; ++k)
            *out++ = right;
    }
}

// ---- mode 4 ------------------------------------------------------------------------

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "tile rows are stored as 64-bit words");

// Planar to one byte a pixel: pixel k of a plane byte (bit 7 - k, or bit k
// when flipped) becomes bit 0 of byte k.
struct PlaneTables {
    uint64_t normal[256];
    uint64_t flipped[256];
    PlaneTables()
    {
        // normal moves bit 7 - k of b to bit 0 of byte k, flipped bit k; b = 0x80 gives 0x01 in
        // normal and 0x01 << 56 in flipped.
        for (int b = 0; b < 256; ++b) {
            uint64_t n = 0, f = 0;
            for (int k = 0; k < 8; ++k) {
                if (b & (0x80 >> k))
                    n |= 1ull << (8 * k);
                if (b & (1 << k))
                    f |= 1ull << (8 * k);
            }
            normal[b] = n;
            flipped[b] = f;
        }
    }
};
const PlaneTables kPlanes;

} // namespace

void vdlpTMS99XXA::refreshModeColours()
{
    // Rebuilt only when colour RAM or the Game Gear flag differs from the last build.
    if (gameGearSeen_ == int(gameGear) && std::memcmp(cramSeen_, cram, sizeof cram) == 0)
        return;
    // Both halves hold the same colours, so a tile byte with priority bit 5 set indexes the same
    // colour as without it.
    for (int i = 0; i < 32; ++i)
        modeColours_[i] = modeColours_[32 + i] = paletteColor(i);
    std::memcpy(cramSeen_, cram, sizeof cram);
    gameGearSeen_ = gameGear;
    // The generation goes into mode 4 cache keys, so a colour change makes every cached mode 4
    // line stale.
    ++colourGen_;
}

const uint16_t *vdlpTMS99XXA::drawMode4(int displayLine)
{
    refreshModeColours();
    const uint8_t r0 = regs[kR0], r2 = regs[kR2];
    const int hscroll = ((r0 & 0x40) && displayLine < 16) ? 0 : regs[kR15];
    // The line depends on R0-R7 (mode, height, tables, backdrop), the
    // scrolls, the colours and the name-table switch.
    const uint64_t k0 = regsKey();
    // Bit 18 marks mode 4 entries; colourGen_ in the upper 32 bits invalidates lines drawn with
    // old colours.
    const uint64_t k1 = uint64_t(regs[kR9]) | uint64_t(hscroll) << 8 | uint64_t(nameTableMask) << 16 |
                        uint64_t(gameGear) << 17 | 1ull << 18 | uint64_t(colourGen_) << 32;
    CachedLine *const scratch = &spareLine_;
    CachedLine *c = uint32_t(displayLine) < 240u ? &lineCache_[displayLine] : scratch;
    if (c == scratch || !lineFresh(*c, k0, k1)) {
        const uint16_t backdrop = backdropColor();
        const int height = activeLines(r0, regs[kR1]);
        // In 192-line mode R2 bits 1-3 give the name table; taller modes use bits 2-3 with 0x700
        // added.
        const int table = height == 192 ? (r2 & 0x0E) << 10 : ((r2 & 0x0C) << 10) | 0x700;
        const bool clearBit10 = nameTableMask && !(r2 & 1);
        const bool lockRight = (r0 & 0x80) != 0;

        // Whole tiles, one byte a pixel (colour index, bit 4 the palette
        // select, bit 5 the priority), starting at the tile under screen
        // x = 0; screen x is at position x + fine.
        const int start = (-hscroll) & 255;
        const int firstColumn = start >> 3;
        const int fine = start & 7;
        auto rowOf = [&](int vscroll) {
            const int row = displayLine + vscroll;
            if (height == 192)
                return row >= 224 ? row - 224 : row;
            return row & 255;
        };
        uint64_t used = 0;
        auto decode = [&](int row, int from, int to, uint8_t *out) {
            const int rowBase = table + (row >> 3) * 64;
            const int r = row & 7;
            for (int k = from; k < to; ++k) {
                // 33 tiles are decoded because a nonzero fine scroll shows part of a 33rd.
                int a = rowBase + ((firstColumn + k) & 31) * 2;
                if (clearBit10)
                    a &= ~0x400;
                const int entry = vram[a & 0x3FFF] | vram[(a + 1) & 0x3FFF] << 8;
                // Entry bits 0-8 are the tile (32 bytes, four a row), bit 10 flips vertically; the
                // largest p is 511 * 32 + 28, so p + 3 stays inside VRAM and in p's block.
                const int p = (entry & 0x1FF) * 32 + ((entry & 0x400) ? 7 - r : r) * 4;
                used |= 1ull << ((a & 0x3FFF) >> 8) | 1ull << (((a + 1) & 0x3FFF) >> 8) | 1ull << (p >> 8);
                const uint64_t *t = (entry & 0x200) ? kPlanes.flipped : kPlanes.normal;
                // Four planes shifted by 0..3 leave each byte holding its pixel's 4-bit colour
                // index.
                uint64_t v = t[vram[p]] | t[vram[p + 1]] << 1 | t[vram[p + 2]] << 2 | t[vram[p + 3]] << 3;
                // Entry bits 11-12 land in bits 4-5 of every pixel byte: palette select and
                // priority.
                v |= uint64_t((entry >> 11) & 3) * (0x0101010101010101ull << 4);
                std::memcpy(out + 8 * k, &v, 8);
            }
        };
        uint8_t *tiles = c->tiles;
        const int row = rowOf(regs[kR9]);
        decode(row, 0, 33, tiles);
        if (lockRight) {
            // Columns 24-31 ignore the vertical scroll.
            const int still = rowOf(0);
            if (still != row) {
                alignas(8) uint8_t right[33 * 8];
                decode(still, 24, 33, right);
                // Buffer positions from 192 + fine are screen x 192 and up, columns 24-31, which
                // take their rows from vertical scroll 0.
                std::memcpy(tiles + 192 + fine, right + 192 + fine, size_t(33 * 8 - 192 - fine));
            }
        }
        const uint8_t *src = tiles + fine;
        int x = 0;
        if (r0 & 0x20) {
            // Column 0 blanked: the backdrop, whatever the sprites.
            for (; x < 8; ++x)
                c->pixels[x] = backdrop;
        }
        for (; x < 256; ++x)
            c->pixels[x] = modeColours_[src[x]];
        // fine is kept so the sprite merge on a cache hit can find each screen pixel's tile byte.
        c->fine = fine;
        if (c != scratch)
            keepLine(*c, k0, k1, used);
    }

    if (!lineHasSprites_) {
        // Only cached lines hand out their own storage; the spare line is returned through
        // lineBuf_.
        if (c != scratch)
            return c->pixels;
        std::memcpy(lineBuf_, c->pixels, sizeof lineBuf_);
        return lineBuf_;
    }
    const uint8_t *src = c->tiles + c->fine;
    int x = 0;
    if (r0 & 0x20) {
        // The blanked column keeps the backdrop; sprites are not merged there.
        for (; x < 8; ++x)
            lineBuf_[x] = c->pixels[x];
    }
    for (; x < 256; ++x) {
        const int i = src[x];
        const int32_t s = spriteLine[x];
        // A sprite pixel wins unless the tile has priority bit 5 and a nonzero colour index: 0x21
        // hides the sprite, 0x20 does not.
        lineBuf_[x] = (s >= 0 && (!(i & 0x20) || (i & 15) == 0)) ? uint16_t(s) : c->pixels[x];
    }
    return lineBuf_;
}

// ---- sprites -------------------------------------------------------------------------

void vdlpTMS99XXA::renderSprites(int m, int lineNumber, uint16_t mask, bool suppressReport)
{
    // The caller must have cleared spriteLine before this.
    lineHasSprites_ = false;
    if (m & 8)
        spritesMode4(lineNumber, suppressReport);
    else
        spritesTms(lineNumber, mask, suppressReport);
}

void vdlpTMS99XXA::spritesTms(int lineNumber, uint16_t mask, bool suppressReport)
{
    const uint8_t r1 = regs[kR1];
    const int attributes = (regs[kR5] & 0x7F) << 7;
    const int patterns = (regs[kR6] & 7) << 11;
    const int size = r1 & 3;
    const bool display = (r1 & 0x40) != 0;
    // Four sprites a line are drawn unless unlimitedSprites is set; counting continues either way,
    // for the status.
    const int limit = 4;
    int count = 0;

    // The covering sprites in table order (the walk stops at the end marker).
    if (lineNumber < -32 || lineNumber >= 256)
        return;
    const SpriteLists &lists = spriteLists(false, mask);
    const int covering = lists.count[lineNumber + 32];
    const uint8_t *list = lists.index[lineNumber + 32];
    for (int k = 0; k < covering; ++k) {
        const int s = list[k];
        const int base = attributes + s * 4;
        const int y = vram[base & mask];
        const int top = y > 0xDF ? y - 255 : y + 1;
        const int colour = vram[(base + 3) & mask] & 15;
        // Colour 0 draws nothing but the sprite still counts toward the limit.
        if ((count < limit || unlimitedSprites) && colour && display) {
            const uint8_t attr = vram[(base + 3) & mask];
            const int name = vram[(base + 2) & mask];
            int x = vram[(base + 1) & mask];
            // Attribute bit 7 moves the sprite 32 pixels left.
            if (attr & 0x80)
                x -= 32;
            const int32_t c = tmsPalette[colour];
            const int row = lineNumber - top;
            const bool magnified = (size & 1) != 0;
            const int r = magnified ? row >> 1 : row;
            // Up to two pattern bytes side by side, each bit 1 or 2 pixels wide.
            const int halves = (size & 2) ? 2 : 1;
            const int scale = magnified ? 2 : 1;
            for (int h = 0; h < halves; ++h) {
                const uint8_t pattern = vram[(patterns + name * 8 + h * 16 + r) & mask];
                if (!pattern)
                    continue;
                for (int b = 0; b < 8; ++b) {
                    if (!(pattern & (0x80 >> b)))
                        continue;
                    for (int k = 0; k < scale; ++k) {
                        const int px = x + (h * 8 + b) * scale + k;
                        if (px < 0 || px >= 256)
                            continue;
                        // The first sprite in table order keeps a pixel; a later one landing on it
                        // sets the collision flag, but only while count is below the limit.
                        if (spriteLine[px] < 0) {
                            spriteLine[px] = c;
                            lineHasSprites_ = true;
                        } else if (count < limit) {
                            regs[kStatus] |= kStatusC;
                        }
                    }
                }
            }
        }
        ++count;
        // The fifth sprite sets O with its number in bits 0-4, keeping bits 5-7, unless F or O is
        // already set or the report is suppressed: sprite 9 gives low bits 9.
        if (count > limit && !(regs[kStatus] & (kStatusF | kStatusO)) && !suppressReport)
            regs[kStatus] = uint8_t((regs[kStatus] & 0xE0) | kStatusO | (s & 0x1F));
    }
}

void vdlpTMS99XXA::spritesMode4(int lineNumber, bool suppressReport)
{
    refreshModeColours();
    const uint8_t r0 = regs[kR0], r1 = regs[kR1];
    const int attributes = (regs[kR5] & 0x7E) << 7;
    // R6 bit 2 selects sprite patterns at 0x2000.
    const int patterns = (regs[kR6] & 4) ? 0x2000 : 0;
    const bool magnified = (r1 & 1) != 0;
    const bool tall = (r1 & 2) != 0;
    const bool display = (r1 & 0x40) != 0;
    const int limit = 8;
    int count = 0;

    // The covering sprites in table order (the walk stops at the end marker,
    // which only the 192-line mode has).
    const SpriteLists &lists = spriteLists(true, 0x3FFF);
    const int covering = lists.count[lineNumber & 255];
    const uint8_t *list = lists.index[lineNumber & 255];
    for (int k = 0; k < covering; ++k) {
        const int s = list[k];
        // X and tile bytes follow the 64 Y bytes, two per sprite, from attributes + 0x80.
        const int y = vram[(attributes + s) & 0x3FFF];
        // The Y position wraps: a sprite at 0xFF starts on line 0.
        const int row0 = (lineNumber - (y + 1)) & 255;
        if ((count < limit || unlimitedSprites) && display) {
            int x = vram[(attributes + 0x80 + 2 * s) & 0x3FFF];
            int tile = vram[(attributes + 0x81 + 2 * s) & 0x3FFF];
            // Tall sprites start on an even tile; rows 8-15 run into the next tile, 32 bytes on.
            if (tall)
                tile &= 0xFE;
            // R0 bit 3 moves every sprite 8 pixels left.
            if (r0 & 8)
                x -= 8;
            const int row = magnified ? row0 >> 1 : row0;
            const int p = patterns + tile * 32 + row * 4;
            const uint64_t *t = kPlanes.normal;
            const uint64_t pixels = t[vram[p & 0x3FFF]] | t[vram[(p + 1) & 0x3FFF]] << 1 |
                                    t[vram[(p + 2) & 0x3FFF]] << 2 | t[vram[(p + 3) & 0x3FFF]] << 3;
            if (pixels) {
                const int scale = magnified ? 2 : 1;
                for (int b = 0; b < 8; ++b) {
                    const int i = int(pixels >> (8 * b)) & 15;
                    if (!i)
                        continue;
                    for (int k = 0; k < scale; ++k) {
                        const int px = x + b * scale + k;
                        if (px < 0 || px >= 256)
                            continue;
                        if (spriteLine[px] < 0) {
                            // Sprites use the upper 16 colours of the 32; index 0 is transparent
                            // and skipped.
                            spriteLine[px] = modeColours_[16 + i];
                            lineHasSprites_ = true;
                        } else if (count < limit) {
                            regs[kStatus] |= kStatusC;
                        }
                    }
                }
            }
        }
        ++count;
        // As in TMS modes, overflow is reported once per frame flag state, here on the ninth
        // sprite.
        if (count > limit && !(regs[kStatus] & (kStatusF | kStatusO)) && !suppressReport)
            regs[kStatus] = uint8_t((regs[kStatus] & 0xE0) | kStatusO | (s & 0x1F));
    }
}
