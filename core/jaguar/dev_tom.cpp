// Tom: register page, interrupt latch, interval timer and the half-line
// engine that builds the frame.
#include "dev_tom.h"

#include <algorithm>
#include <cstring>

namespace {

struct RegReset { uint32_t offset; uint16_t value; };
// Power-on values that reset writes over the zeroed bank, keyed by guest register offset; unlisted
// registers start at 0.
const RegReset kResetValues[] = {
    {0x00, 0x1861}, {0x02, 0x35CC}, {0x28, 0x06C1}, {0x2E, 844}, {0x30, 1713}, {0x32, 125},
    {0x34, 1741}, {0x36, 651}, {0x38, 203}, {0x3A, 203}, {0x3C, 1665}, {0x3E, 523}, {0x40, 500},
    {0x42, 24}, {0x44, 517}, {0x46, 38}, {0x48, 0xFFFF}, {0x4A, 511}, {0x4C, 6}, {0x4E, 505},
    {0x54, 782},
};

// The mask a write to a register's high byte keeps (0xFF: all of it).
uint8_t highMask(uint32_t offset)
{
    // High bytes of the listed registers keep only these bits, so writing 0xFF to the high byte of
    // 0x30 stores 0x07.
    switch (offset) {
    case 0x04: return 7;
    case 0x06: return 0xF;
    case 0x2E: case 0x36: case 0x54: return 3;
    case 0x30: case 0x32: case 0x34: case 0x38: case 0x3A: case 0x3C: case 0x3E: case 0x40:
    case 0x42: case 0x44: case 0x46: case 0x48: case 0x4A: case 0x4C: case 0x4E:
        return 7;
    default: return 0xFF;
    }
}

inline void setByte16(uint16_t *words, uint32_t hostByte, uint8_t v)
{
    uint16_t &w = words[hostByte >> 1];
    const uint32_t sh = (hostByte & 1) * 8;
    w = uint16_t((w & ~(0xFFu << sh)) | (uint32_t(v) << sh));
}
inline uint8_t getByte16(const uint16_t *words, uint32_t hostByte)
{
    return uint8_t(words[hostByte >> 1] >> ((hostByte & 1) * 8));
}

}  // namespace

devTom::devTom(const AString &name, Device *parent, int)
    : Device(name, parent)
{
    runGpuObject.setDefault(1);
    screenMode.width = kWidth;
    screenMode.height = kHeight;
    screenMode.format = 0x8888;
    screenMode.overscan = 0;
    gFrontend->xSetScreenMode(0, &screenMode);
    auto add = [this](const char *blockName, void *data, int32_t size) {
        addBlock(blockName, data, size, AString()).properties.remove("type");
    };
    add("RegBank", RegBank, sizeof(RegBank));
    add("iLatch", &iLatch, 2);
    add("q7", &q7, 1);
    add("currHL", &currHL, 1);
    add("objectPC", &objectPC, 4);
    add("CLUT", CLUT, sizeof(CLUT));
    add("LBUF", LBUF, sizeof(LBUF));
    add("Frame", Frame, sizeof(Frame));
    add("HLClkAcc", &HLClkAcc, 4);
    add("PitDC", PitDC, sizeof(PitDC));
    devTom::reset();
}

void devTom::reset()
{
    std::memset(CLUT, 0, sizeof(CLUT));
    std::memset(LBUF, 0, sizeof(LBUF));
    std::memset(RegBank, 0, sizeof(RegBank));
    std::memset(Frame, 0, sizeof(Frame));
    for (const RegReset &r : kResetValues)
        reg(r.offset) = r.value;
    iLatch = 0;
    q7 = 0;
    currHL = 0;
    objectPC = 0;
    // Cleared so the next object processor run starts from the list pointer.
    listRunning = 0;
    HLClkAcc = 0;
    PitDC[0] = PitDC[1] = -1;
}

bool devTom::blockRestored(const AString &name)
{
    // The saved blocks hold no running flag: a stored position other than 0,
    // or a GPU object still waiting, is a list stopped early.
    if (name == "objectPC" || name == "q7")
        listRunning = objectPC != 0 || q7 != 0;
    return true;
}

// ---- bus ---------------------------------------------------------------------------

void devTom::writeByte(uint32_t address, uint8_t value)
{
    const uint32_t h = (address & 0xFFFFFF) ^ 1;
    if (h >= 0xF00400 && h < 0xF00800) {
        // The 1 KB window is twice the table, so h & 0x1FF makes both halves reach the same 256
        // entries.
        setByte16(CLUT, h & 0x1FF, value);
        return;
    }
    if (h >= 0xF00800 && h < 0xF01800) {
        setByte16(LBUF, h - 0xF00800, value);
        return;
    }
    if (h >= 0xF01800 && h < 0xF02000) {
        // This 2 KB window reaches one buffer chosen by bit 0 of the vertical count: buffer 0 on
        // odd half lines, buffer 1 on even ones.
        setByte16(LBUF, (reg(0x06) & 1) ? h - 0xF01800 : h - 0xF01000, value);
        return;
    }
    if (h < 0xF00000 || h > 0xF000FF)
        return;
    const uint32_t hb = h & 0xFF;
    const uint32_t offset = hb & 0xFE;
    const bool high = (hb & 1) != 0;   // the guest's even byte
    // These offsets ignore guest writes; 0x10-0x17 hold the object processor's copy of the current
    // object's first phrase.
    if (offset == 0x08 || offset == 0x0A || (offset >= 0x10 && offset <= 0x16))
        return;
    // The enable mask has five bits; a write to the even guest byte clears the latch bits set in
    // the value and stores 0.
    if (offset == 0xE0) {
        if (high) {
            iLatch &= uint16_t(~(value & 0x1F));
            setByte16(RegBank, hb, 0);
        } else {
            setByte16(RegBank, hb, value & 0x1F);
        }
        return;
    }
    if (high)
        value &= highMask(offset);
    setByte16(RegBank, hb, value);
    // Writing 0x26 clears q7, which ends waitForGpu's loop so the object list can go on; 0x50 and
    // 0x52 reload the timer counts.
    if (offset == 0x26)
        q7 = 0;
    else if (offset == 0x50)
        PitDC[0] = reg(0x50);
    else if (offset == 0x52)
        PitDC[1] = reg(0x52);
}

int32_t devTom::readByte(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    const uint32_t h = a ^ 1;
    if (h >= 0xF00400 && h < 0xF00800)
        return getByte16(CLUT, h & 0x1FF);
    if (h >= 0xF00800 && h < 0xF01800)
        return getByte16(LBUF, h - 0xF00800);
    if (h >= 0xF01800 && h < 0xF02000)
        return getByte16(LBUF, (reg(0x06) & 1) ? h - 0xF01800 : h - 0xF01000);
    if (h < 0xF00000 || h > 0xF000FF)
        return -1;
    if (a == 0xF000E1)
        return iLatch & 0xFF;
    // Reading register 0x04 refreshes its low 10 bits from the half-line clock count, keeping bit
    // 10, the odd-count bit runHalfLine sets.
    if (a == 0xF00004 || a == 0xF00005)
        reg(0x04) = uint16_t((reg(0x04) & 0x400) | (HLClkAcc & 0x3FF));
    return getByte16(RegBank, h & 0xFF);
}

// ---- interrupts and time ------------------------------------------------------------

int devTom::raiseInterrupt(int n)
{
    if (n < 0 || n > 15)
        return 0;
    // Nothing is signalled here; the machine reads a nonzero iLatch as the level-2 request.
    const uint16_t bits = uint16_t(reg(0xE0) & 0x1F & (1u << n));
    iLatch |= bits;
    return bits;
}

void devTom::tick(int clocks)
{
    HLClkAcc += clocks;
    // At most one half line per call: with 0x2E at 844, an accumulator of 840 plus 10 clocks runs
    // one and leaves 5.
    if (HLClkAcc > int32_t(reg(0x2E))) {
        HLClkAcc -= int32_t(reg(0x2E)) + 1;
        runHalfLine();
    }
    const uint16_t prescaler = reg(0x50);
    if (prescaler == 0)
        return;
    PitDC[0] -= clocks;
    while (PitDC[0] < 0) {
        PitDC[0] += int32_t(prescaler) + 1;
        --PitDC[1];
    }
    if (PitDC[1] < 0) {
        PitDC[1] = reg(0x52);
        // Bit 3 is source 3, latched only when enabled; the GPU is signalled with 2 either way.
        iLatch |= uint16_t(reg(0xE0) & 8);
        gpuInterrupt(2);
    }
}

// Turns pixels of one line buffer into frame columns: pixel i covers clocks
// start + i p to start + (i + 1) p, columns are 4 clocks wide from b1.
void devTom::fillSegment(int buffer, int row, uint32_t start, uint32_t segEnd, uint32_t b1, int &column,
                         uint32_t &stopClock)
{
    const uint16_t vmode = reg(0x28);
    // Clocks per pixel come from bits 9-11 (1 to 8), the pixel format from bits 1-2, and bit 8
    // selects the mixed format.
    const uint32_t p = ((vmode >> 9) & 7) + 1;
    const int mode = (vmode >> 1) & 3;
    const bool mixed = (vmode & 0x100) != 0;
    const uint16_t *lb = LBUF + 1024 * buffer;
    uint32_t *out = Frame + row * kWidth;
    uint32_t n = 0;
    int col = column;
    uint32_t clock = start;   // start + n p
    // One loop per pixel format, the format's tests out of the loop.
    auto fill = [&](auto rgbOf) {
        while (clock < segEnd) {
            const uint32_t rgb = rgbOf(n);
            clock += p;
            // A column is written by the pixel whose end clock passes it: with p = 2 and start at
            // b1, pixel 0 ends at clock 2 and writes nothing, pixel 1 ends at 4 and writes column
            // 0.
            const int endCol = int(std::min<uint32_t>((clock - b1) >> 2, kWidth));
            while (col < endCol)
                out[col++] = rgb;
            ++n;
        }
    };
    // Joins two 16-bit entries into one word; format 1 takes one word per pixel, the others two
    // pixels per word with k & 1 picking the half, and & 511 keeps reads inside the buffer.
    auto pair = [lb](uint32_t w) { return uint32_t(lb[2 * w]) | (uint32_t(lb[2 * w + 1]) << 16); };
    if (mode == 1)
        fill([&](uint32_t k) { return pixelToRgb(pair(k & 511), mixed, 1, false); });
    else if (mode == 3 && !mixed)
        fill([&](uint32_t k) { return pixelToRgb(pair((k >> 1) & 511), false, 3, (k & 1) != 0); });
    else
        fill([&](uint32_t k) { return pixelToRgb(pair((k >> 1) & 511), mixed, mode, (k & 1) != 0); });
    // Handing back the column and clock lets the second segment carry on where this one stopped.
    column = col;
    stopClock = clock;
    // With bit 7 set, the words just shown are cleared to the background colour of register 0x58,
    // never past the buffer's 512 words.
    if (vmode & 0x80) {
        const uint32_t words = mode == 1 ? n + 1 : (n + 1) / 2;
        const uint16_t bg = reg(0x58);
        uint16_t *w = LBUF + 1024 * buffer;
        for (uint32_t i = 0; i < words && i < 512; ++i)
            w[2 * i] = w[2 * i + 1] = bg;
    }
}

void devTom::runHalfLine()
{
    const uint16_t vc = reg(0x06);
    const uint32_t hl = vc & 0x7FF;
    const bool odd = (vc & 1) != 0;
    const uint32_t r38 = reg(0x38), r3A = reg(0x3A), r3C = reg(0x3C), r3E = reg(0x3E);
    const uint32_t r46 = reg(0x46), r48 = reg(0x48);

    // 1. the object processor
    if ((hl >= r46 && hl < r48) || r3E < r48) {
        // On odd half lines with 0x38 equal to 0x3A, only a list already running goes on, into the
        // other buffer.
        if (!odd)
            runObjectProcessor(currHL);
        else if (r38 != r3A)
            runObjectProcessor(currHL);
        else if (listRunning)
            runObjectProcessor(currHL ^ 1);
    }
    // 2. swap the line buffers
    const int old = currHL;
    currHL ^= 1;
    // 3. the display window
    const uint32_t first = std::max({r46, uint32_t(reg(0x42)), 48u});
    const uint32_t end = std::min({r48, r3E, uint32_t(reg(0x40)), first + 480});
    // 4. a frame row
    if (odd && hl >= first && hl < end) {
        const int row = int((hl - first) / 2);
        if (row < kHeight) {
            int column = 0;
            uint32_t stop = r38;
            // The row starts from the buffer just swapped in, up to 0x3A (or 0x3C when 0x38 equals
            // 0x3A), and finishes from the other buffer up to 0x3C.
            fillSegment(currHL, row, r38, r38 == r3A ? r3C : r3A, r38, column, stop);
            if (r38 != r3A)
                fillSegment(old, row, stop, r3C, r38, column, stop);
        }
    }
    // 5. present the field
    if (hl == end) {
        // Width is in 4-clock columns, capped at kWidth: at reset (844 + (1665 & 0x3FF) - 203) >>
        // 2 = (844 + 641 - 203) >> 2 = 320.
        const int width = std::min((int(reg(0x2E)) + int(std::min<uint32_t>(reg(0x30), r3C) & 0x3FF) - int(r38)) >> 2,
                                   kWidth);
        gFrontend->xSetVisibleRect(0, 0, 0, width, int(hl - first) / 2);
        gFrontend->xShowFrame(0, Frame);
    }
    // 6. the vertical count
    uint16_t nv;
    if (hl == r3E)
        nv = uint16_t((vc & 0xF000) | (~vc & 0x800));
    else
        nv = uint16_t(vc + 1);
    reg(0x06) = nv;
    // Register 0x04 restarts with only the odd-count bit at bit 10; readByte fills its low bits
    // from HLClkAcc.
    reg(0x04) = uint16_t((nv & 1) << 10);
    // 7. the vertical interrupt
    const uint32_t r4E = reg(0x4E);
    if (((r3C >> 10) & 1) == (r4E & 1) && hl == ((r4E + 1) & 0x7FF))
        iLatch |= uint16_t(reg(0xE0) & 1);
}
