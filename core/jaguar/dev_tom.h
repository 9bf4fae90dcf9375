// Tom without its GPU and blitter: video timing, the object processor and
// its two line buffers, the colour look-up table, the interval timer and the
// interrupt latch behind the 68000's level 2.
//
// The machine maps guest bytes of 0xF00000-0xF0FFFF (outside the GPU and
// blitter ranges) to readByte/writeByte, calls tick() with Tom's clocks
// after every 68000 instruction, binds `gpuInterrupt` (the GPU's interrupt
// input), the phrase read/write and the GPU-object run, and treats a nonzero
// `iLatch` as a level-2 request. Once per half line the object processor
// walks the guest's list into a line buffer; every odd half line inside the
// display window turns a buffer into a row of the 360 x 240 frame, which is
// presented through Frontend once per field.
//
// Nothing fails: unmapped reads give -1, stray writes are dropped, pixels
// outside the frame are not drawn. Odd object lists are logged through
// Frontend::xLog ("OB overexecute!", "OB->GPU out of limits!", "OB abnormal
// instruction!") and emulation goes on. A GPU-object binding that neither
// releases the list nor refuses is given at most kGpuObjectCalls calls per
// attempt, so a half line always ends.
//
// Files: dev_tom.cpp (registers, interrupts, timer, half lines),
// dev_tom_pixel.cpp (pixel formats and the CRY tables) and
// dev_tom_object.cpp (the object processor).
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"
#include "frontend.h"

class devTom : public Device
{
public:
    static constexpr int kWidth = 360, kHeight = 240;
    static constexpr int kGpuObjectCalls = 65536;

    devTom(const AString &name, Device *parent, int unused);

    // ---- dev_tom.cpp --------------------------------------------------------
    void reset() override;
    void writeByte(uint32_t address, uint8_t value);
    int32_t readByte(uint32_t address);
    // Latches source n when enabled; the bits latched.
    int raiseInterrupt(int n);
    void tick(int clocks);
    void runHalfLine();

    // A 16-bit register by guest offset.
    uint16_t &reg(uint32_t offset) { return RegBank[(offset & 0xFF) >> 1]; }

    // ---- dev_tom_pixel.cpp ---------------------------------------------------
    // One line-buffer pixel to red | green << 8 | blue << 16.
    static uint32_t pixelToRgb(uint32_t word, bool mixed, int mode, bool high);
    static const uint8_t kCryRed[256], kCryGreen[256], kCryBlue[256];

    // ---- dev_tom_object.cpp ---------------------------------------------------
    void runObjectProcessor(int buffer);
    // A restored objectPC or q7 brings back whether a list was running.
    bool blockRestored(const AString &name) override;

    // ---- bindings --------------------------------------------------------------
    ADelegate<void, int> gpuInterrupt;
    feScreenMode screenMode;
    ADelegate<void, uint32_t, uint64_t> write64;
    ADelegate<uint64_t, uint32_t> read64;
    // Runs the GPU for a GPU object with a clock limit; nonzero: refused.
    ADelegate<int32_t, int32_t> runGpuObject;

    // ---- state (the blocks point here) ----------------------------------------------
    uint16_t RegBank[128];
    uint16_t iLatch = 0;
    uint8_t q7 = 0;
    uint8_t currHL = 0;
    uint32_t objectPC = 0;
    // 1 while a list is being walked (an address of 0 is a valid list
    // position); 0 makes the next run start at the list pointer.
    uint8_t listRunning = 0;
    uint16_t CLUT[256];
    uint16_t LBUF[2048];                  // two buffers of 1024 entries
    uint32_t Frame[kWidth * kHeight];
    int32_t HLClkAcc = 0;
    int32_t PitDC[2] = {-1, -1};          // prescaler, divider

private:
    uint64_t phrase1_ = 0, phrase2_ = 0;  // scratch: the object's second and third phrases

    void fillSegment(int buffer, int row, uint32_t startClock, uint32_t endClock, uint32_t b1,
                     int &column, uint32_t &stopClock);
    void drawLine(int buffer, uint64_t p0, uint64_t p1, bool scaled, uint32_t hscale);
    void storePixel(int buffer, int x, uint32_t value, uint32_t depth, bool rmw, uint32_t bits, uint32_t index,
                    bool transparent);
    bool waitForGpu();
};

// Runs for every pixel of every line, so it is inline.
inline uint32_t devTom::pixelToRgb(uint32_t word, bool mixed, int mode, bool high)
{
    if (mode == 1)
        return word & 0xFFFFFF;
    uint32_t v = high ? word >> 16 : word & 0xFFFF;
    bool rgb = mode == 3;
    if (mixed) {
        rgb = (v & 1) != 0;
        v &= ~1u;
    }
    if (rgb) {
        const uint32_t r = (v >> 11) << 3, g = (v & 0x3F) << 2, b = ((v >> 6) & 0x1F) << 3;
        return r | (g << 8) | (b << 16);
    }
    const uint32_t c = v >> 8, y = v & 0xFF;
    const uint32_t r = kCryRed[c] * y >> 8, g = kCryGreen[c] * y >> 8, b = kCryBlue[c] * y >> 8;
    return r | (g << 8) | (b << 16);
}
