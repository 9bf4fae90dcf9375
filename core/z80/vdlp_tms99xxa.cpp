// Registers, ports, line and dot timing, interrupts and frame output of the
// video chip. The drawing of a line is in vdlp_tms99xxa_render.cpp.
#include "vdlp_tms99xxa.h"

#include <cstring>

namespace {

// Describes one name per register byte, so this text covers 18 bytes and the TMS text 9, matching
// the sizes given to the "Regs" block.
const char *const kRegsTypeSms =
    "R0 8@h:/VL 1@u,HL 1@u,H8 1@u,IE1 1@u,S8 1@u,M4 1@f,M3 1@f,SY 1@f;"
    "R1 8@h:/K 1@b=0 4|1 16,BLK 1@f,IE 1@f,M1 1@f,M2 1@f,1,SP 1@b=0 8|1 16,2X 1@f;"
    "R2 R3 R4 R5 R6 8@h;R7 8@h:/C1 4@h,C0 4@h;STATUS 8@h:/F 1@f,O 1@f,C 1@f,N 5@u;"
    "XS YS LINE RB RC RD RE RF 8@h;ISTAT 8@h:/7,L 1@f";

const char *const kRegsTypeTms =
    "R0 8@h:/6,M3 1@f,EV 1@f;"
    "R1 8@h:/K 1@b=0 4|1 16,BLK 1@f,IE 1@f,M1 1@f,M2 1@f,1,SP 1@b=0 8|1 16,2X 1@f;"
    "R2 R3 R4 R5 R6 8@h;R7 8@h:/C1 4@h,C0 4@h;STATUS 8@h:/F 1@f,5S 1@f,C 1@f,N 5@u";

// Steps the 14-bit address and keeps the two access bits on top. For example, 0x7FFF becomes
// 0x4000.
inline uint16_t nextAddress(uint16_t a)
{
    return uint16_t((a & 0xC000) | ((a + 1) & 0x3FFF));
}

} // namespace

// Any variant other than 1 is treated as 0.
vdlpTMS99XXA::vdlpTMS99XXA(const AString &name, Device *parent, int screen, int variant_)
    : Device(name, parent), variant(variant_ == 1 ? 1 : 0), screenIndex(screen)
{
    std::memset(busRegs, 0, sizeof busRegs);
    std::memset(regs, 0, sizeof regs);
    std::memset(cram, 0, sizeof cram);
    for (int32_t &s : spriteLine)
        s = -1;
    std::memset(lineBuf_, 0, sizeof lineBuf_);
    computeTmsPalette(tmsPalette);

    screenMode.width = 256;
    screenMode.height = 192;
    screenMode.format = 0x565;
    screenMode.overscan = kOverscan;
    gFrontend->xSetScreenMode(screenIndex, screenMode);
    counterIndex = gFrontend->xAddCounter(AString("VDLP"), false);

    const bool sms = variant == 1;
    // Picture and memories carry no layout text.
    auto untyped = [this](const char *blockName, void *data, int32_t size) {
        // The block is added and its "type" property is removed.
        addBlock(AString(blockName), data, size, AString()).properties.remove(AString("type"));
    };
    untyped("Frame", frame, sms ? 256 * 240 * 2 : 256 * 192 * 2);
    addBlock("LineCoun", &line, 4, "32");
    addBlock("PixCoun", &dot, 4, "32");
    addBlock("Address", &address, 2, "16@h");
    addBlock("BusStage", &latchStage, 1, "8@h");
    addBlock("BusRegs", busRegs, 2, "BR@2 8@h");
    addBlock("Regs", regs, sms ? 18 : 9, sms ? kRegsTypeSms : kRegsTypeTms);
    if (sms) {
        untyped("CRAM", cram, 64);
        addBlock("DC", &lineCounter, 2, "16");
    }
    untyped("VRAM", vram, 16384);
    // The half-rate output shows frames of one parity of the count.
    addBlock("FrameCount", &frameCount, 4, "32");

    reset();
}

vdlpTMS99XXA::~vdlpTMS99XXA() = default;

// For variant 1, R0 = 0x36 and R1 = 0x80 give mode number 10, which shows 192 lines.
void vdlpTMS99XXA::reset()
{
    frameChanged = 1;
    line = 0;
    dot = 0;
    address = 0;
    latchStage = 0;
    busRegs[0] = busRegs[1] = 0;
    std::memset(frame, 0, sizeof frame);
    std::memset(vram, 0, sizeof vram);
    vramChanged();
    std::memset(regs, 0, sizeof regs);
    regs[kR10] = 0xFF;
    if (variant == 1) {
        regs[kR0] = 0x36;
        regs[kR1] = 0x80;
        regs[kR2] = regs[kR3] = regs[kR4] = regs[kR5] = 0xFF;
        regs[kR6] = 0xFB;
    }
    lineCounter = 0x00FF;
}

// States saved without "FrameCount" start counting from 0. Line and dot are clamped after loading.
// The screen size is announced again when the loaded registers imply a different height.
bool vdlpTMS99XXA::restoreState(const ATHash<AString, AData> &saved, uint16_t version)
{
    frameChanged = 1;
    if (saved.indexOf(AString("FrameCount")) < 0)
        frameCount = 0;
    const bool ok = Device::restoreState(saved, version);
    vramChanged();
    // A damaged state must not leave the counters where the timing never
    // meets them again.
    const int lastLine = pal ? 313 : 262;
    if (line < 0 || line >= lastLine)
        line = 0;
    if (dot < 0 || dot >= dotsPerLine())
        dot = 0;
    if (ok && !gameGear) {
        const int h = activeLines(regs[kR0], regs[kR1]);
        if (screenMode.height != h)
            announce(256, h);
    }
    return ok;
}

void vdlpTMS99XXA::announce(int width, int height)
{
    screenMode.width = width;
    screenMode.height = height;
    screenMode.format = 0x565;
    screenMode.overscan = kOverscan;
    gFrontend->xSetScreenMode(screenIndex, screenMode);
}

void vdlpTMS99XXA::setGameGearMode()
{
    gameGear = 1;
    announce(160, 144);
}

int vdlpTMS99XXA::modeNumber() const
{
    // Bit 2 comes from M2 (R1 bit 3), bit 1 from M3 (R0 bit 1) and bit 0 from M1 (R1 bit 4).
    // Variant 1 adds M4 (R0 bit 2) as bit 3.
    int m = ((regs[kR1] >> 1) & 4) | (regs[kR0] & 2) | ((regs[kR1] >> 4) & 1);
    if (variant == 1)
        m |= (regs[kR0] & 4) << 1;
    return m;
}

int vdlpTMS99XXA::activeLines(uint8_t r0, uint8_t r1) const
{
    if (variant != 1)
        return 192;
    // Mode 11 (M4, M3, M1) shows 224 lines, and mode 14 (M4, M2, M3) shows 240.
    const int m = ((r0 & 4) << 1) | ((r1 >> 1) & 4) | (r0 & 2) | ((r1 >> 4) & 1);
    if (m == 11)
        return 224;
    if (m == 14)
        return 240;
    return 192;
}

int vdlpTMS99XXA::topLine() const
{
    const int base = pal ? 70 : 43;
    return base - (activeLines(regs[kR0], regs[kR1]) - 192) / 2;
}

uint16_t vdlpTMS99XXA::drawMask() const
{
    // Only variant 0 with R1 bit 7 clear limits drawing addresses to the low 4 KB.
    if (variant == 1 || (regs[kR1] & 0x80))
        return 0x3FFF;
    return 0x0FFF;
}

void vdlpTMS99XXA::raiseInterrupt()
{
    Device::raiseEvent(this, kInterruptEvent, 0);
}

// ---- ports ---------------------------------------------------------------------

void vdlpTMS99XXA::writeControl(uint8_t value)
{
    // The first byte sets the low address byte and is kept for the second. The second byte's top
    // two bits choose the action. Code 0 prefetches a VRAM byte, code 2 writes a register, and
    // codes 1 and 3 only set the address. For example, 0x05 then 0x81 stores 0x05 in register 1.
    if (latchStage == 0) {
        busRegs[0] = value;
        address = uint16_t((address & 0xFF00) | value);
        latchStage = 1;
        return;
    }
    address = uint16_t(value << 8 | busRegs[0]);
    switch (value >> 6) {
    case 0:
        busRegs[1] = vram[address & 0x3FFF];
        address = nextAddress(address);
        break;
    case 2: {
        const uint8_t data = busRegs[0];
        if (variant != 1) {
            const int n = value & 7;
            // Setting the interrupt enable while the frame flag is already set raises the
            // interrupt at once.
            if (n == 1 && !(regs[kR1] & 0x20) && (data & 0x20) && (regs[kStatus] & kStatusF))
                raiseInterrupt();
            regs[n] = data;
        } else {
            const int n = value & 0x0F;
            // Registers 8-14 are stored one slot higher, past the status byte in the layout;
            // register 15 is ignored.
            if (n >= 8) {
                if (n < 15)
                    regs[n + 1] = data;
            } else {
                // The new height is compared before the register is stored, so the old values are
                // still in regs.
                if (n <= 1 && !gameGear) {
                    const uint8_t r0 = n == 0 ? data : regs[kR0];
                    const uint8_t r1 = n == 1 ? data : regs[kR1];
                    const int h = activeLines(r0, r1);
                    if (h != activeLines(regs[kR0], regs[kR1]))
                        announce(screenMode.width, h);
                }
                regs[n] = data;
            }
        }
        break;
    }
    default:
        break;
    }
    latchStage = 0;
}

void vdlpTMS99XXA::writeData(uint8_t value)
{
    latchStage = 0;
    busRegs[1] = value;
    // Addresses with both top bits set go to CRAM: 32 bytes, or 64 on Game Gear. The increment
    // keeps those top bits, so writes stay in CRAM.
    if ((address & 0xC000) == 0xC000) {
        cram[address & (gameGear ? 0x3F : 0x1F)] = value;
        address = uint16_t((address + 1) | 0xC000);
    } else {
        vram[address & 0x3FFF] = value;
        // Stamps the 256-byte block of VRAM that was written.
        blockSeq_[(address & 0x3FFF) >> 8] = ++vramSeq_;
        address = nextAddress(address);
    }
}

uint8_t vdlpTMS99XXA::readData()
{
    // Returns the byte fetched earlier and prefetches the next one, so each read answers one
    // access late.
    const uint8_t v = busRegs[1];
    latchStage = 0;
    busRegs[1] = vram[address & 0x3FFF];
    address = nextAddress(address);
    return v;
}

uint8_t vdlpTMS99XXA::readStatus()
{
    const uint8_t v = regs[kStatus];
    // Clears the top three flag bits and keeps the 5-bit sprite number; the line interrupt status
    // is cleared too.
    regs[kStatus] &= 0x1F;
    regs[kIstat] = 0;
    latchStage = 0;
    return v;
}

// ---- timing ----------------------------------------------------------------------

int vdlpTMS99XXA::vCounter() const
{
    const int L = line;
    const int h = activeLines(regs[kR0], regs[kR1]);
    if (!pal) {
        if (h == 224) {
            const int v = L > 26 ? L - 27 : L + 235;
            return v > 234 ? v - 6 : v;
        }
        if (h == 240)
            return L > 18 ? L - 19 : L + 243;
        return L - 43;
    }
    if (h == 224) {
        const int v = L > 53 ? L - 54 : L + 259;
        return v > 258 ? v - 57 : v;
    }
    if (h == 240) {
        const int v = L > 45 ? L - 46 : L + 267;
        return v > 266 ? v - 57 : v;
    }
    // 0x00-0xF2, then 0xBA-0xFF up to the next frame, as on the chip.
    return L > 69 ? L - 70 : L + 186;
}

void vdlpTMS99XXA::advanceLine()
{
    if (++line >= (pal ? 313 : 262))
        line = 0;
}

void vdlpTMS99XXA::drawLine()
{
    const int top = topLine();
    const int m = modeNumber();
    // Outside the picture, even modes still evaluate sprites for the vCounter() line.
    if (line >= top && line < top + activeLines(regs[kR0], regs[kR1])) {
        renderBackground(m, line - top, drawMask());
    } else if (!(m & 1)) {
        clearSpriteLine();
        renderSprites(m, vCounter(), drawMask(), true);
    }
}

void vdlpTMS99XXA::lineCounterStep()
{
    // The counter is decremented on every line from top through bottom inclusive, and reloaded
    // from R10 on all other lines. With R10 = 3 it underflows every fourth line.
    const int top = topLine();
    const int bottom = top + activeLines(regs[kR0], regs[kR1]);
    if (line >= top && line <= bottom) {
        if (--lineCounter < 0) {
            lineCounter = regs[kR10];
            // The interrupt fires only on the first underflow that is not yet acknowledged and
            // only when R0 bit 4 is set. The status bit is set either way.
            if ((regs[kR0] & 0x10) && !(regs[kIstat] & 1))
                raiseInterrupt();
            regs[kIstat] |= 1;
        }
    } else {
        lineCounter = regs[kR10];
    }
}

void vdlpTMS99XXA::runLine()
{
    // Does a whole line in one call: latch, advance, draw, line counter, then the frame-end check.
    regs[kR15] = regs[kR8];
    advanceLine();
    drawLine();
    if (variant == 1)
        lineCounterStep();
    if (line == topLine() + activeLines(regs[kR0], regs[kR1]) + 1)
        frameEnd();
}

void vdlpTMS99XXA::clockEvent(int d)
{
    // These are the dot positions where clockDots() stops inside a line.
    switch (d) {
    case 21:
        regs[kR15] = regs[kR8];
        break;
    case 39:
        advanceLine();
        if (line == topLine() + activeLines(regs[kR0], regs[kR1]) + 1)
            frameEnd();
        break;
    case 41:
        if (variant == 1)
            lineCounterStep();
        break;
    case 43:
        drawLine();
        break;
    default:
        break;
    }
}

void vdlpTMS99XXA::clockDots(int n)
{
    // Jumps from event dot to event dot instead of stepping single dots. From dot 30 with n = 15,
    // it runs events 39, 41 and 43 and stops at dot 45. A dot at or beyond the line length wraps
    // to 0 after one step.
    const int perLine = dotsPerLine();
    while (n > 0) {
        const int d = dot;
        const int next = d < 21 ? 21 : d < 39 ? 39 : d < 41 ? 41 : d < 43 ? 43 : perLine;
        const int steps = next > d ? next - d : 1;
        if (n < steps) {
            dot = d + n;
            return;
        }
        n -= steps;
        if (next >= perLine || next <= d) {
            dot = 0;
        } else {
            dot = next;
            clockEvent(next);
        }
    }
}

int vdlpTMS99XXA::dotsToLineEvent() const
{
    const int perLine = dotsPerLine();
    const int lastLine = pal ? 313 : 262;
    const int d = dot;
    // clock() calls until dot `target` of the next line that has it (the
    // current line's when it is still ahead).
    auto until = [d, perLine](int target) { return target > d ? target - d : (d < perLine ? perLine - d : 1) + target; };
    // The frame ends at the dot 39 that makes line = bottom + 1; each dot 39
    // advances the line by one.
    const int height = activeLines(regs[kR0], regs[kR1]);
    const int endLine = (pal ? 70 : 43) - (height - 192) / 2 + height + 1;
    // Counts the whole lines still to pass before the dot 39 that ends the frame.
    int ahead = endLine - line - 1;
    if (ahead < 0)
        ahead += lastLine;
    // The unsigned compare also catches a negative line.
    if (uint32_t(line) >= uint32_t(lastLine))
        ahead = 0;      // set from outside: plan again once the line wraps
    int n = until(39) + ahead * perLine;
    // When the line interrupt is enabled, it also stops at the next dot 41, so a caller running n
    // dots misses neither event.
    if (regs[kR0] & 0x10) {
        const int counter = until(41);
        if (counter < n)
            n = counter;
    }
    return n;
}

uint16_t vdlpTMS99XXA::backdropColor() const
{
    // In mode 4, the backdrop uses the second half of CRAM; Game Gear gives 0 there.
    if (variant == 1 && (regs[kR0] & 4))
        return gameGear ? 0 : paletteColor(16 + (regs[kR7] & 0x0F));
    return tmsPalette[regs[kR7] & 0x0F];
}

void vdlpTMS99XXA::frameEnd()
{
    // The interrupt fires only as the frame flag goes from clear to set.
    if ((regs[kR1] & 0x20) && !(regs[kStatus] & kStatusF))
        raiseInterrupt();
    regs[kStatus] |= kStatusF;
    gFrontend->xStartCounter(counterIndex);

    const uint16_t c = backdropColor();
    // Widens 5-6-5 to 8 bits per channel by repeating the low bits; for example, r5 = 31 gives
    // 255.
    const int r5 = c >> 11, g6 = (c >> 5) & 0x3F, b5 = c & 0x1F;
    gFrontend->xSetBackColor(screenIndex, (r5 << 3) | (r5 & 7), (g6 << 2) | (g6 & 3), (b5 << 3) | (b5 & 7));

    // With half-rate output, only odd counts are shown. frameChanged stays set, so a skipped
    // change appears on the next odd frame.
    if (frameChanged && (!halfRateOutput || (frameCount & 1))) {
        gFrontend->xShowFrame(screenIndex, frame);
        frameChanged = 0;
    }
    // The increment is done in unsigned arithmetic, so the count wraps instead of overflowing as a
    // signed value.
    frameCount = int32_t(uint32_t(frameCount) + 1);
    gFrontend->xStopCounter(counterIndex);
}
