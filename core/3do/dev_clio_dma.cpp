// CLIO's DSP DMA channels and the ranges of guest memory the DSP wrote.
//
// Each channel is a MADAM group of four words (current address, current
// length, next address, next length). A sample moves 16 bits; the half-word
// phase sits in bit 1 of the length (-6 when set, else +2), and a negative
// length reloads the group from its next words and raises the channel's
// interrupt. Output writes are merged into (start, end) ranges and reported
// through `memoryWritten`: inline after every sample from a list, threaded
// through a single-producer ring that the tick drains.
#include <algorithm>
#include <cstring>

#include "dev_clio.h"
#include "frontend.h"

uint16_t devCLIO::guestHalf(uint32_t address) const
{
    const uint32_t a = address & ~1u;
    if (a > 0x2FFFFE)
        return 0;
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(ram) + (a ^ 2), 2);
    return v;
}

void devCLIO::setGuestHalf(uint32_t address, uint16_t value)
{
    const uint32_t a = address & ~1u;
    if (a > 0x2FFFFE)
        return;
    std::memcpy(reinterpret_cast<uint8_t *>(ram) + (a ^ 2), &value, 2);
}

void devCLIO::dspInterrupt(uint16_t, uint16_t)
{
    raiseIrq(0x800, 0);
}

uint16_t devCLIO::dspInputReady(int n)
{
    const uint32_t g = 0x400 + 16 * uint32_t(n);
    return (dmaRegRead(g) != 0 && (reg(0x304) & (1u << n))) ? 2 : 0;
}

uint16_t devCLIO::dspOutputReady(int n)
{
    const uint32_t g = 0x500 + 16 * uint32_t(n);
    return (dmaRegRead(g) != 0 && (reg(0x304) & (1u << (16 + n)))) ? 1 : 0;
}

namespace {

inline int32_t nextLength(int32_t length)
{
    return int32_t((length & 2) ? uint32_t(length) - 6 : uint32_t(length) + 2);
}

}  // namespace

uint16_t devCLIO::dspInputRead(int n)
{
    if (n < 0 || n > 12)
        return 0;
    const uint32_t g = 0x400 + 16 * uint32_t(n);
    const uint32_t address = dmaRegRead(g);
    if (address == 0 || !(reg(0x304) & (1u << n)))
        return 0;
    const int32_t length = int32_t(dmaRegRead(g + 4));
    uint16_t sample = 0;
    if (length >= 0) {
        sample = guestHalf(address);
        dmaRegWrite(g, address + 2);
        const int32_t len = nextLength(length);
        dmaRegWrite(g + 4, uint32_t(len));
        if (len >= 0)
            return sample;
    }
    const uint32_t next = dmaRegRead(g + 8);
    dmaRegWrite(g, next);
    dmaRegWrite(g + 4, dmaRegRead(g + 12));
    raiseIrq(1u << (16 + n), 0);
    if (!dspThreaded.load(std::memory_order_relaxed) && next == 0)
        andReg(0x304, ~(1u << n));
    return sample;
}

void devCLIO::dspOutputWrite(int n, uint16_t value)
{
    if (n < 0 || n > 3)
        return;
    const uint32_t g = 0x500 + 16 * uint32_t(n);
    const uint32_t address = dmaRegRead(g);
    if (address == 0 || !(reg(0x304) & (1u << (16 + n))))
        return;
    const int32_t length = int32_t(dmaRegRead(g + 4));
    if (length >= 0) {
        recordWrite(address);
        setGuestHalf(address, value);
        dmaRegWrite(g, address + 2);
        const int32_t len = nextLength(length);
        dmaRegWrite(g + 4, uint32_t(len));
        if (len >= 0)
            return;
    }
    const uint32_t next = dmaRegRead(g + 8);
    dmaRegWrite(g, next);
    dmaRegWrite(g + 4, dmaRegRead(g + 12));
    raiseIrq(1u << (12 + n), 0);
    if (!dspThreaded.load(std::memory_order_relaxed) && next == 0)
        andReg(0x304, ~(1u << (16 + n)));
}

void devCLIO::recordWrite(uint32_t address)
{
    if (!dspThreaded.load(std::memory_order_relaxed)) {
        const int32_t len = dspWrittenRanges.length();
        if (len >= 2) {
            const uint32_t start = dspWrittenRanges.at(len - 2);
            const uint32_t end = dspWrittenRanges.at(len - 1);
            if (start <= address && address <= end)
                return;
            if (address == end + 2) {
                dspWrittenRanges[len - 1] = address;
                return;
            }
        }
        dspWrittenRanges.append(address);
        dspWrittenRanges.append(address);
        return;
    }
    // DSP thread: merge into the open entry; publish it when a new range begins.
    if (ringOpenValid) {
        if (ringOpen.start <= address && address <= ringOpen.end)
            return;
        if (address == ringOpen.end + 2) {
            ringOpen.end = address;
            return;
        }
        const uint32_t w = ringWrite.load(std::memory_order_relaxed);
        const uint32_t next = (w + 1) % RingEntries;
        if (next == ringRead.load(std::memory_order_acquire)) {
            // Full: widen the open entry rather than lose a write.
            ringOpen.start = std::min(ringOpen.start, address);
            ringOpen.end = std::max(ringOpen.end, address);
            return;
        }
        dspWriteRing[w] = ringOpen;
        ringWrite.store(next, std::memory_order_release);
    }
    ringOpen = clioWrittenRange{address, address};
    ringOpenValid = true;
}

void devCLIO::publishOpenRange()
{
    if (!ringOpenValid)
        return;
    const uint32_t w = ringWrite.load(std::memory_order_relaxed);
    const uint32_t next = (w + 1) % RingEntries;
    if (next == ringRead.load(std::memory_order_acquire))
        drainRing();
    dspWriteRing[w] = ringOpen;
    ringWrite.store(next, std::memory_order_release);
    ringOpenValid = false;
}

void devCLIO::drainRing()
{
    uint32_t r = ringRead.load(std::memory_order_relaxed);
    const uint32_t w = ringWrite.load(std::memory_order_acquire);
    while (r != w) {
        const clioWrittenRange e = dspWriteRing[r];
        r = (r + 1) % RingEntries;
        ringRead.store(r, std::memory_order_release);
        memoryWritten(e.start, e.end - e.start + 2);
    }
}

void devCLIO::drainList()
{
    while (!dspWrittenRanges.isEmpty()) {
        const uint32_t end = dspWrittenRanges.takeLast();
        const uint32_t start = dspWrittenRanges.isEmpty() ? 0 : dspWrittenRanges.takeLast();
        memoryWritten(start, end - start + 2);
    }
}

void devCLIO::reportWrittenRanges()
{
    if (dspThreaded.load(std::memory_order_relaxed))
        drainRing();
    else
        drainList();
}

void devCLIO::runDsp(uint32_t cycles)
{
    fe->xStartCounter(dspCounter);
    int64_t budget = int64_t(cycles) + DSPCalibration;
    while (budget > 0) {
        const int clocks = dsp.step();
        budget -= clocks > 0 ? clocks : 1;
        drainList();
    }
    DSPCalibration = int32_t(budget);
    fe->xStopCounter(dspCounter);
}

void devCLIO::setDspThreaded(bool on)
{
    command(3);
    dsp.threaded.store(on);
    dspThreaded.store(on);
}
