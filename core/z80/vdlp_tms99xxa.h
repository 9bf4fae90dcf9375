// Video display processor of the Z80 machines: a TMS9918A (variant 0) or,
// in Master System mode (variant 1), the Sega derivative with mode 4, colour
// RAM, 224/240-line heights, a line interrupt and the Game Gear window.
//
// The machine drives it either a scan line at a time (runLine) or a dot at a
// time (clock), and performs the port accesses on it. Each finished frame is
// drawn into a persistent RGB565 buffer that is handed to the host only when
// a pixel changed.
//
// Drawing keeps two caches, both exact: each display line's decoded
// background, valid until a VRAM block it was read from is written or a
// register it depends on changes; and the sprites on each line, rebuilt when
// the sprite table's block is written or the sprite size or table moves.
// Data-port writes keep track by themselves; VRAM or the frame changed in
// place (the debugger's block edits, a restored state, a test) is announced
// with vramChanged(). A cached line already in the frame is not stored again.
#pragma once

#include <cstdint>

#include "adata.h"
#include "astring.h"
#include "athash.h"
#include "device.h"
#include "frontend.h"

class vdlpTMS99XXA : public Device
{
public:
    // Indices into regs: R0..R7, STATUS, R8..R15, ISTAT.
    enum RegIndex : int {
        kR0 = 0, kR1 = 1, kR2 = 2, kR3 = 3, kR4 = 4, kR5 = 5, kR6 = 6, kR7 = 7,
        kStatus = 8,
        kR8 = 9, kR9 = 10, kR10 = 11, kR11 = 12, kR12 = 13, kR13 = 14, kR14 = 15, kR15 = 16,
        kIstat = 17
    };
    // STATUS bits.
    enum StatusBit : uint8_t { kStatusF = 0x80, kStatusO = 0x40, kStatusC = 0x20 };
    // The event code of an interrupt request (sent to the parent).
    static constexpr int kInterruptEvent = 2;
    static constexpr int kOverscan = 3276;

    // variant 1: Master System mode; 0: TMS9918A. Announces the 256 x 192
    // screen, registers the "VDLP" counter and the state blocks, resets.
    vdlpTMS99XXA(const AString &name, Device *parent, int screenIndex, int variant);
    ~vdlpTMS99XXA() override;

    void reset() override;
    // Re-announces the screen height when the restored registers change it.
    // A state without "FrameCount" (saved before the block existed) restarts
    // the count at 0, as at power-on.
    bool restoreState(const ATHash<AString, AData> &saved, uint16_t version) override;

    // A restored or edited VRAM block drops the caches.
    bool blockRestored(const AString &name) override;
    // VRAM or the frame was changed other than through the data port and the
    // drawing: the caches start over.
    void vramChanged();

    // Ports.
    void writeControl(uint8_t value);
    void writeData(uint8_t value);
    uint8_t readData();
    uint8_t readStatus();

    // One scan line (ColecoVision pacing).
    void runLine();
    // One dot (Master System pacing): only dots 21, 39, 41 and 43 do work.
    void clock()
    {
        const int32_t d = ++dot;
        if (d >= dotsPerLine()) {
            dot = 0;
            return;
        }
        if (uint32_t(d - 21) <= 22u)
            clockEvent(d);
    }

    // n dots at once, exactly as n calls of clock(): only the dots that do
    // work are visited.
    void clockDots(int n);
    // clock() calls until the next dot at which the interrupt line can turn
    // on by itself: the frame end, or the line counter's step while R0.IE1 is
    // set (at least 1). Valid until the registers are written.
    int dotsToLineEvent() const;

    // Counters for the Master System's ports (the machine keeps the low byte).
    int vCounter() const;
    int hCounter() const { return (dot >> 1) - (pal ? 22 : 23); }

    // Switches to the Game Gear's 160 x 144 window and announces it.
    void setGameGearMode();

    // Display height for the given R0 and R1: 192, or 224 / 240 for
    // Master System modes 11 / 14.
    int activeLines(uint8_t r0, uint8_t r1) const;
    // Mode number M4*8 + M2*4 + M3*2 + M1 (M4 only in Master System mode).
    int modeNumber() const;
    // The Master System's interrupt line: (STATUS.F and R1.IE) or (ISTAT.L and R0.IE1).
    bool interruptLine() const
    {
        return ((regs[kStatus] & kStatusF) && (regs[kR1] & 0x20)) ||
               ((regs[kIstat] & 1) && (regs[kR0] & 0x10));
    }

    // Line drawing.
    void renderBackground(int m, int displayLine, uint16_t mask);
    void renderSprites(int m, int lineNumber, uint16_t mask, bool suppressReport);
    // RGB565 of colour-RAM entry index (16..31: the sprite half).
    uint16_t paletteColor(int index) const;
    // Stores one pixel of a display line (through the Game Gear window when set).
    void putPixel(int line, int x, uint16_t colour);
    // The backdrop colour of the current mode.
    uint16_t backdropColor() const;

    // The 16 fixed TMS9918A colours in RGB565 (computed from the Y/R-Y/B-Y table).
    static void computeTmsPalette(uint16_t out[16]);

    // ---- state, in this order ------------------------------------------------
    feScreenMode screenMode;
    int32_t frameCount = 0;         // block "FrameCount"
    uint8_t halfRateOutput = 0;     // present only frames with an odd frameCount
    int32_t dot = 0;                // block "PixCoun"
    int32_t variant = 0;            // 1: Master System mode
    uint8_t unlimitedSprites = 1;   // 1: no per-line drawing limit
    uint8_t pal = 0;                // 1: 313-line 50 Hz timing
    uint8_t nameTableMask = 0;      // mode 4: R2 bit 0 masks name-table address bit 10
    uint8_t gameGear = 0;
    uint8_t frameChanged = 1;
    int32_t screenIndex = 0;
    int32_t counterIndex = -1;
    uint16_t tmsPalette[16];
    uint16_t frame[256 * 240];      // RGB565, 256 a row (160 in Game Gear mode)
    int32_t line = 0;               // block "LineCoun"
    uint16_t address = 0;           // VRAM address bits 13-0, access code bits 15-14
    uint8_t latchStage = 0;         // block "BusStage"
    uint8_t busRegs[2];             // first control byte, read buffer
    uint8_t regs[18];
    int16_t lineCounter = 0;        // block "DC"
    uint8_t vram[16384];
    uint8_t cram[64];
    int32_t spriteLine[256];        // sprite colours of the line, -1 none; not saved

private:
    int dotsPerLine() const { return pal ? 340 : 342; }
    void clockEvent(int d);
    void advanceLine();
    void drawLine();
    void lineCounterStep();
    void frameEnd();
    void raiseInterrupt();
    int topLine() const;
    uint16_t drawMask() const;
    void announce(int width, int height);
    // Stores a whole display line (lineBuf_, or a cached line).
    void commitLine(int displayLine, const uint16_t *pixels);
    // commitLine, skipped for a cached line already stored.
    void showLine(int displayLine, const uint16_t *pixels);

    // Each draw adds the 256-byte VRAM blocks it read to `used`.
    void drawText(int displayLine, uint16_t mask, uint64_t &used);
    void drawGraphics1(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used);
    void drawGraphics2(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used);
    void drawMulticolor(int displayLine, uint16_t mask, uint16_t backdrop, uint64_t &used);
    // A TMS-mode background, from the cache when still valid: the line's
    // pixels (cached, or in lineBuf_).
    const uint16_t *drawTms(int m, int displayLine, uint16_t mask, uint16_t backdrop);
    // The mode 4 line with its sprites: the pixels (cached, or in lineBuf_).
    const uint16_t *drawMode4(int displayLine);
    void spritesTms(int lineNumber, uint16_t mask, bool suppressReport);
    void spritesMode4(int lineNumber, bool suppressReport);

    // The 32 colour-RAM colours for mode 4, twice (index bit 5 is a tile's
    // priority); rebuilt only when the colour RAM differs from cramSeen_.
    void refreshModeColours();
    // spriteLine back to -1 everywhere (nothing to do when no sprite pixel
    // was stored since the last time).
    void clearSpriteLine();

    uint16_t lineBuf_[256];
    bool lineHasSprites_ = false;   // renderSprites stored a pixel on this line

    // ---- caches (vdlp_tms99xxa_render.cpp) --------------------------------------
    // The data-port write count, and the count at each 256-byte block's last write.
    uint64_t vramSeq_ = 1;
    uint64_t blockSeq_[64] = {};
    // A display line's background as last drawn: the registers and mask it
    // was drawn with (key), the blocks it read and the write count then; the
    // pixels without sprites and, in mode 4, the tile bytes (colour index,
    // palette bit 4, priority bit 5) from the tile under screen x = 0.
    struct CachedLine
    {
        uint64_t key[2];
        uint64_t blocks;
        uint64_t seq;
        bool valid;
        bool shown;                 // the frame's row holds pixels
        int fine;
        alignas(8) uint8_t tiles[33 * 8];
        uint16_t pixels[256];
    };
    CachedLine lineCache_[240] = {};
    CachedLine spareLine_ = {};     // a line outside the cache's range, never kept
    uint32_t colourGen_ = 0;        // counts the rebuilds of modeColours_
    bool lineFresh(const CachedLine &c, uint64_t k0, uint64_t k1) const;
    void keepLine(CachedLine &c, uint64_t k0, uint64_t k1, uint64_t used);
    uint64_t regsKey() const;

    // The sprites covering each line number (0-255), in table order, as the
    // list scan finds them; rebuilt when the key or the table's blocks change.
    // TMS modes index by line number + 32 (-32..255), mode 4 by its low byte.
    struct SpriteLists
    {
        uint8_t count[288];
        uint8_t index[288][64];
    };
    SpriteLists spriteLists_;
    uint64_t spriteKey_ = ~0ull;
    uint64_t spriteSeq_ = 0;
    uint64_t spriteBlocks_ = 0;
    // The lists for the current registers, rebuilt when stale.
    const SpriteLists &spriteLists(bool mode4, uint16_t mask);
    uint16_t modeColours_[64];
    uint8_t cramSeen_[64];
    int gameGearSeen_ = -1;         // -1: modeColours_ not built yet
};
