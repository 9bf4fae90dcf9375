// SPORT page copies and flash fills.
#include "dev_sport.h"

devSPORT::devSPORT(const AString &name, Device *parent, uint32_t *videoMemory, int space)
    : Device(name, parent), color(0), source(0), destination(0), vram(videoMemory), memorySpace(space)
{
    addBlock("Color", &color, sizeof color, "32@h");
    addBlock("Source", &source, sizeof source, "32@h");
    // Destination goes into blockMap by hand, so unlike Color and Source it is saved without a
    // layout text.
    deviceBlock b;
    b.size = sizeof destination;
    b.data = reinterpret_cast<uint8_t *>(&destination);
    blockMap.insert("Destination", b);
}

void devSPORT::reset()
{
    color = 0;
    source = 0;
    destination = 0;
    Device::reset();
}

// The read offset is a byte offset in the window, so offset / 4 is the page: offset 0x0008 latches
// page 2, which makes Source 1024. The returned value is the previous word index, not a page
// number.
uint32_t devSPORT::latchSource(uint32_t offset)
{
    const uint32_t previous = source;
    source = (offset >> 2) * PageWords;
    return previous;
}

void devSPORT::write(uint32_t offset, uint32_t value)
{
    // Bits 2-10 give the page and bits 13-15 the operation: a write at 0x4010 flashes page 4, and
    // offsets 0x6000 and above do nothing.
    const uint32_t page = (offset & 0x7FC) >> 2;
    switch (offset & 0xE000) {
    case 0x0000:
        copyPage(page, value);
        break;
    case 0x2000:
        color = value;
        break;
    case 0x4000:
        flashPage(page, value);
        break;
    default:
        break;
    }
}

void devSPORT::copyPage(uint32_t page, uint32_t mask)
{
    destination = page * PageWords;
    // A latch past the megabyte copies the page it wraps to.
    const uint32_t srcPage = (source / PageWords) & (Pages - 1);
    // The event goes out before any word changes and points at a record on the stack, so a
    // listener sees the old page and may use the record only during the call.
    sportEvent ev{0, int32_t(page * 2048), int32_t(srcPage * 2048), int32_t(mask)};
    raiseEvent(this, EventCode, int64_t(reinterpret_cast<intptr_t>(&ev)));
    uint32_t *dst = vram + page * PageWords;
    const uint32_t *src = vram + srcPage * PageWords;
    if (mask == 0xFFFFFFFF) {
        if (dst != src)
            for (int i = 0; i < PageWords; ++i)
                dst[i] = src[i];
    } else {
        // A set mask bit keeps the destination's bit and a clear one takes the source's; flashPage
        // takes the colour's bit the same way.
        for (int i = 0; i < PageWords; ++i)
            dst[i] = (dst[i] & mask) | (src[i] & ~mask);
    }
    onPageWritten(int(page));
}

void devSPORT::flashPage(uint32_t page, uint32_t mask)
{
    sportEvent ev{1, int32_t(page * 2048), int32_t(color), int32_t(mask)};
    raiseEvent(this, EventCode, int64_t(reinterpret_cast<intptr_t>(&ev)));
    uint32_t *dst = vram + page * PageWords;
    if (mask == 0xFFFFFFFF) {
        for (int i = 0; i < PageWords; ++i)
            dst[i] = color;
    } else {
        for (int i = 0; i < PageWords; ++i)
            dst[i] = (dst[i] & mask) | (color & ~mask);
    }
    onPageWritten(int(page));
}
