// The video memory's serial port (SPORT) of the 3DO: whole-page copies and
// flash fills of the upper megabyte of RAM under a 32-bit write mask.
//
// The machine's bus hands guest reads of 0x03200000-0x03201FFF to
// latchSource (the read returns the previous latch) and writes of the SPORT
// window to write. Before a page changes, event 0x10101 goes up the device
// tree with a sportEvent (the surfaces on the GPU copy the same page); after
// it, the page-written callback gets the page index.
//
// Bad input: a latch of a page past the megabyte (reads at 0x0800-0x1FFC)
// wraps to page AND 511 when it is copied; unknown operations are ignored.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"

// The record handed with event 0x10101 (the value is its address).
struct sportEvent
{
    uint8_t flash;        // 1 flash fill, 0 copy
    int32_t destination;  // byte offset in video memory (page * 2048)
    int32_t source;       // copy: source byte offset; flash: the colour
    int32_t mask;
};

class devSPORT : public Device
{
public:
    enum : int { EventCode = 0x10101, PageWords = 512, Pages = 512 };

    // vram: the guest megabyte 0x200000-0x2FFFFF as 262144 host-order words.
    devSPORT(const AString &name, Device *parent, uint32_t *vram, int memorySpace);

    void reset() override;
    // Returns the previous latch and latches page offset / 4.
    uint32_t latchSource(uint32_t offset);
    void write(uint32_t offset, uint32_t value);

    uint32_t color;          // "Color"
    uint32_t source;         // "Source": word index of the latched page
    uint32_t destination;    // "Destination": word index of the last copy's page
    ADelegate<void, int> onPageWritten;
    uint32_t *vram;
    int memorySpace;

private:
    void copyPage(uint32_t page, uint32_t mask);
    void flashPage(uint32_t page, uint32_t mask);
};
