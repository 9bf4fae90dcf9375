/*
 * Wires the 68000, blitter, GPU, DSP, Tom and Jerry to one 24-bit bus, loads the media, and drives
 * each frame. Every bus access decodes by address range; the three memories keep guest byte a at
 * host byte a ^ 1, so aligned accesses read and write whole host words. runFrame runs the 68000
 * either one instruction at a time or in slices sized by quietClocks. advance hands the other
 * chips twice the 68000's clocks and takes audio samples. Within a slice, the cpu bus calls go
 * through catchUp, which gives the other chips the clocks already spent; inSlice, sliceExtra and
 * sliceGiven are shared by runFrame and catchUp for this.
 */
#include "platform_jaguar.h"

#include <algorithm>
#include <cstring>

#include "frontend.h"
#include "jaguar_loader.h"

namespace {

// Offsets wrap within each area: 0x250000 & 0x1FFFFF = 0x050000, so DRAM repeats every 2 MB.
constexpr uint32_t kDramMask = 0x1FFFFF;
// The bus shows the cartridge from 0x800000 to 0xDFFFFF, so offsets run from 0 (0x800000 &
// 0x7FFFFF) to 0x5FFFFF; the rest of the 16 MB array is never addressed here.
constexpr uint32_t kCartMask = 0x7FFFFF;
constexpr uint32_t kBootMask = 0xFFFFF;

// memcpy reads the pair without alignment or aliasing rules; because each pair is stored swapped,
// the host-order word is the guest's word.
inline uint16_t hostWord(const uint8_t *m, uint32_t off)
{
    uint16_t v;
    std::memcpy(&v, m + off, 2);
    return v;
}
inline void putHostWord(uint8_t *m, uint32_t off, uint16_t v) { std::memcpy(m + off, &v, 2); }

// Pad bits of the 21 keys (by element position) for port 1 and port 2.
struct PadBit { int key; int bit0; int bit1; };
// Each entry gives an index into an input record's values and that key's bit in the port 1 and
// port 2 pad words; for example, Pause (key 7) sets bit 16 on port 1 and bit 22 on port 2.
constexpr PadBit kPadBits[21] = {
    {0, 0, 12},   {1, 1, 13},   {2, 2, 14},   {3, 3, 15},    // Up Down Left Right
    {19, 4, 8},   {16, 5, 9},   {13, 6, 10},  {10, 7, 11},   // * 7 4 1
    {9, 8, 4},    {17, 9, 5},   {14, 10, 6},  {11, 11, 7},   // 0 8 5 2
    {20, 12, 0},  {18, 13, 1},  {15, 14, 2},  {12, 15, 3},   // # 9 6 3
    {7, 16, 22},  {4, 17, 23},  {5, 19, 21},  {6, 21, 19},   // Pause A B C
    {8, 23, 17},                                             // Option
};

} // namespace

platformJaguar::platformJaguar()
    : Platform(AString("Jaguar")),
      M68000(AString("M68000"), this),
      Blitter(AString("Blitter"), this, 1),
      GPU(AString("GPU"), this, 1, 1),
      DSP(AString("DSP"), this, 1, 1),
      Tom(AString("Tom"), this, 1),
      Jerry(AString("Jerry"), this, 1)
{
    M68000.read8.bind<&platformJaguar::cpuRead8>(this, 0xFF);
    M68000.read16.bind<&platformJaguar::cpuRead16>(this, 0xFFFF);
    M68000.write8.bind<&platformJaguar::cpuWrite8>(this);
    M68000.write16.bind<&platformJaguar::cpuWrite16>(this);
    M68000.interruptAck.bind<&platformJaguar::interruptVector>(this, 0);
    // The 68000 reaches the memories itself: DRAM (mirrored up to 0x7FFFFF)
    // read and written, the cartridge's first 6 MB and the boot ROM read
    // only (their writes stay on the bus, which drops them). Tom's and
    // Jerry's areas and the unmapped rest keep the bus.
    M68000.setPageWords(true);
    // Each page is 64 KB (page << 16); page 0x25 maps to DRAM 0x050000, and DRAM is mapped
    // writable.
    for (uint32_t page = 0x00; page < 0x80; ++page)
        M68000.mapPage(page, Memory + ((page << 16) & kDramMask), true);
    // Page 0x80 maps to cartridge offset 0 and page 0xDF to offset 0x5F0000; the mapping is read
    // only.
    for (uint32_t page = 0x80; page < 0xE0; ++page)
        M68000.mapPage(page, cartridge + ((page << 16) & kCartMask), false);
    for (uint32_t page = 0xE0; page < 0xF0; ++page)
        M68000.mapPage(page, bootRom + ((page << 16) & kBootMask), false);

    Blitter.bus.read8.bind<&platformJaguar::read8>(this, 0xFF);
    Blitter.bus.read64.bind<&platformJaguar::read64>(this, ~uint64_t(0));
    Blitter.bus.write8.bind<&platformJaguar::write8>(this);
    Blitter.bus.write64.bind<&platformJaguar::write64>(this);
    // Each blit's completion is raised as a GPU interrupt, and the GPU's CPU interrupt (below)
    // goes to Tom.
    Blitter.blitDone.bind<&gpuJaguar::raiseInterrupt>(&GPU);

    GPU.bus.read8.bind<&platformJaguar::read8>(this, 0xFF);
    GPU.bus.read16.bind<&platformJaguar::read16>(this, 0xFFFF);
    GPU.bus.read32.bind<&platformJaguar::read32>(this, ~0u);
    GPU.bus.read64.bind<&platformJaguar::read64>(this, ~uint64_t(0));
    GPU.bus.write8.bind<&platformJaguar::write8>(this);
    GPU.bus.write16.bind<&platformJaguar::write16>(this);
    GPU.bus.write32.bind<&platformJaguar::write32>(this);
    GPU.bus.write64.bind<&platformJaguar::write64>(this);
    GPU.cpuInterrupt.bind<&devTom::raiseInterrupt>(&Tom);

    DSP.bus.read8.bind<&platformJaguar::read8>(this, 0xFF);
    DSP.bus.read16.bind<&platformJaguar::read16>(this, 0xFFFF);
    DSP.bus.read32.bind<&platformJaguar::read32>(this, ~0u);
    DSP.bus.write8.bind<&platformJaguar::write8>(this);
    DSP.bus.write16.bind<&platformJaguar::write16>(this);
    DSP.bus.write32.bind<&platformJaguar::write32>(this);
    DSP.cpuInterrupt.bind<&devJerry::raiseInterrupt>(&Jerry);
    // Their DRAM accesses as the bus makes them, without the calls.
    GPU.dram = Memory;
    DSP.dram = Memory;

    Tom.read64.bind<&platformJaguar::read64>(this, ~uint64_t(0));
    Tom.write64.bind<&platformJaguar::write64>(this);
    Tom.gpuInterrupt.bind<&gpuJaguar::raiseInterrupt>(&GPU);
    Tom.runGpuObject.bind<&platformJaguar::runGpuObject>(this, 1);

    Jerry.tomInterrupt.bind<&devTom::raiseInterrupt>(&Tom);
    Jerry.dspInterrupt.bind<&dspJaguar::raiseInterrupt>(&DSP);

    // The loader expects the areas in this state: DRAM zeroed, and the cartridge and boot ROM
    // filled with 0xFF where nothing was read.
    std::memset(Memory, 0, sizeof Memory);
    std::memset(cartridge, 0xFF, sizeof cartridge);
    std::memset(bootRom, 0xFF, sizeof bootRom);

    const jaguarLoader::Result loaded = jaguarLoader::load(cartridge, bootRom, Memory);
    // riscRunning treats a set lock as stopped, so clearing the locks is what lets a loaded
    // executable's GPU and DSP code run.
    if (loaded.unlockRisc) {
        GPU.lock = 0;
        DSP.lock = 0;
    }
    // The flag is kept so that every later reset() stops the 68000 again, not just this one.
    stop68k = loaded.stop68k;

    Frontend *fe = gFrontend;
    execCounter = fe->xAddCounter(AString("Exec"), false);
    m68kCounter = fe->xAddCounter(AString("M68K"), false);
    tomCounter = fe->xAddCounter(AString("TOM"), false);
    jerryCounter = fe->xAddCounter(AString("Jerry"), false);
    blitterCounter = fe->xAddCounter(AString("Blitter"), false);

    feAudioFormat format;
    format.isSigned = true;
    format.rate = 44100;
    format.bits = 16;
    format.channels = 2;
    fe->xOpenAudio(&format);

    addBlock(AString("Memory"), Memory, int32_t(sizeof Memory), AString()).properties.remove(AString("type"));
    addBlock(AString("SampleClkAcc"), &SampleClkAcc, 4, AString("32@h"));
    addBlock(AString("GpuClkAcc"), &GpuClkAcc, 4, AString("32@h"));

    fe->xLog(AString(">>>>>"));
    // reset() reads stop68k, so it has to run after the flag is set above.
    reset();
}

platformJaguar::~platformJaguar()
{
    // The chips are members: the base must not delete them.
    children = ATArray<Device *>();
}

PlatformInfo platformJaguar::platformInfo()
{
    return platformInfoJaguar();
}

void platformJaguar::reset()
{
    // The accumulators restart at 0, so no clock credit or partial sample carries across a reset.
    SampleClkAcc = 0;
    GpuClkAcc = 0;
    Device::reset();
    // Stopped with interrupts masked (reset's level 7): nothing wakes it.
    if (stop68k)
        M68000.iFlags |= cpu68K::IF_STOPPED;
}

AString platformJaguar::statusText()
{
    return AString();
}

int32_t platformJaguar::interruptVector(int32_t level)
{
    // Level 2 uses vector 64; any other level uses its autovector, e.g. level 4 gives 28.
    return level == 2 ? 64 : 24 + level;
}

int32_t platformJaguar::runGpuObject(int32_t limit)
{
    // GpuClkAcc goes negative once the GPU has run past its credit: at -50 with limit 40, 50 > 40,
    // so the call returns 1 without running.
    if (-GpuClkAcc > limit)
        return 1;
    GpuClkAcc -= GPU.run();
    return 0;
}

// ---- bus -------------------------------------------------------------------------

void platformJaguar::runBlitter()
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(blitterCounter);
    // Blitter.run is given the steps left this frame, and the steps it reports are subtracted; at
    // 0, a blit must wait for runFrame's next allowance.
    blitStepsLeft -= Blitter.run(blitStepsLeft);
    fe->xStopCounter(blitterCounter);
}

uint8_t platformJaguar::read8(uint32_t address)
{
    // Address bits above 23 are ignored, so 0x01F00000 decodes as 0xF00000.
    const uint32_t a = address & 0xFFFFFF;
    if (a < 0x800000)
        return Memory[(a & kDramMask) ^ 1];
    if (a < 0xE00000)
        return cartridge[(a & kCartMask) ^ 1];
    if (a < 0xF00000)
        return bootRom[(a & kBootMask) ^ 1];
    if (a < 0xF10000) {
        // Clearing bit 15 makes 0xF0A200 decode as 0xF02200, the blitter's registers. The
        // blitter's range is tested before the GPU's, which contains it.
        const uint32_t b = address & 0xFF7FFF;
        if (b >= 0xF02200 && b <= 0xF022FF)
            return uint8_t(Blitter.readRegister(uint8_t(b)));
        if (b >= 0xF02000 && b <= 0xF03FFF)
            return uint8_t(GPU.readFromBus(b, false));
        return uint8_t(Tom.readByte(b));
    }
    if (a < 0xF20000) {
        if (a >= 0xF1A000 && a <= 0xF1DFFF)
            return uint8_t(DSP.readFromBus(a, false));
        return uint8_t(Jerry.readByte(a));
    }
    // The area from 0xF20000 upward is unmapped.
    return 0xFF;
}

uint16_t platformJaguar::read16(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    // Only even addresses in the memories, or at 0xF20000 and above, take a shortcut; device words
    // are built from two read8 calls, high byte first.
    if (!(a & 1)) {
        if (a < 0x800000)
            return hostWord(Memory, a & kDramMask);
        if (a < 0xE00000)
            return hostWord(cartridge, a & kCartMask);
        if (a < 0xF00000)
            return hostWord(bootRom, a & kBootMask);
        if (a >= 0xF20000)
            return 0xFFFF;
    }
    // Odd addresses, and the device areas (the pair stays in one device).
    return uint16_t(read8(address) << 8 | read8(address + 1));
}

uint32_t platformJaguar::read32(uint32_t address)
{
    // The test uses the unmasked address, so one with bits above 23 set takes the read16 path,
    // which masks it. Because the address is 4-aligned and each area's size is a multiple of 4,
    // off + 2 stays inside the area.
    if (!(address & 3) && address < 0xF00000) {
        const uint8_t *m;
        uint32_t off;
        if (address < 0x800000) {
            m = Memory;
            off = address & kDramMask;
        } else if (address < 0xE00000) {
            m = cartridge;
            off = address & kCartMask;
        } else {
            m = bootRom;
            off = address & kBootMask;
        }
        // The guest's first word supplies the high half.
        return uint32_t(hostWord(m, off)) << 16 | hostWord(m, off + 2);
    }
    return uint32_t(read16(address)) << 16 | read16(address + 2);
}

uint64_t platformJaguar::read64(uint32_t address)
{
    // The same rules as read32 apply with 8-byte alignment; anything else becomes two read32
    // calls.
    if (!(address & 7) && address < 0xF00000) {
        const uint8_t *m;
        uint32_t off;
        if (address < 0x800000) {
            m = Memory;
            off = address & kDramMask;
        } else if (address < 0xE00000) {
            m = cartridge;
            off = address & kCartMask;
        } else {
            m = bootRom;
            off = address & kBootMask;
        }
        return uint64_t(hostWord(m, off)) << 48 | uint64_t(hostWord(m, off + 2)) << 32 |
               uint64_t(hostWord(m, off + 4)) << 16 | hostWord(m, off + 6);
    }
    return uint64_t(read32(address)) << 32 | read32(address + 4);
}

void platformJaguar::write8(uint32_t address, uint8_t value)
{
    const uint32_t a = address & 0xFFFFFF;
    if (a < 0x800000) {
        Memory[(a & kDramMask) ^ 1] = value;
        return;
    }
    // Writes to the cartridge and boot ROM are dropped.
    if (a < 0xF00000)
        return;  // cartridge and boot ROM
    if (a < 0xF10000) {
        const uint32_t b = address & 0xFF7FFF;
        if (b >= 0xF02200 && b <= 0xF022FF) {
            Blitter.writeRegister(uint8_t(b), value);
            // The blitter gets a chance to run after every register write, so a blit started here
            // is done (up to the frame's allowance) before the bus call returns.
            runBlitter();
        } else if (b >= 0xF02000 && b <= 0xF03FFF) {
            GPU.writeFromBus(b, value, false);
        } else {
            Tom.writeByte(b, value);
        }
        return;
    }
    // Writes at 0xF20000 and above fall through every test and are dropped.
    if (a < 0xF20000) {
        if (a >= 0xF1A000 && a <= 0xF1DFFF)
            DSP.writeFromBus(a, value, false);
        else
            Jerry.writeByte(a, value);
    }
}

void platformJaguar::write16(uint32_t address, uint16_t value)
{
    const uint32_t a = address & 0xFFFFFF;
    // An odd word write is split into two byte writes, which are decoded separately.
    if (a & 1) {
        write8(address, uint8_t(value >> 8));
        write8(address + 1, uint8_t(value));
        return;
    }
    if (a < 0x800000) {
        putHostWord(Memory, a & kDramMask, value);
        return;
    }
    if (a < 0xF00000)
        return;
    if (a < 0xF10000) {
        const uint32_t b = address & 0xFF7FFF;
        // Both bytes reach the blitter before it runs, so it never starts with half of a word
        // written.
        if (b >= 0xF02200 && b <= 0xF022FF) {
            Blitter.writeRegister(uint8_t(b), uint8_t(value >> 8));
            Blitter.writeRegister(uint8_t(b + 1), uint8_t(value));
            runBlitter();
        } else if (b >= 0xF02000 && b <= 0xF03FFF) {
            GPU.writeFromBus(b, uint8_t(value >> 8), false);
            GPU.writeFromBus(b + 1, uint8_t(value), false);
        } else {
            Tom.writeByte(b, uint8_t(value >> 8));
            Tom.writeByte(b + 1, uint8_t(value));
        }
        return;
    }
    if (a < 0xF20000) {
        if (a >= 0xF1A000 && a <= 0xF1DFFF) {
            // The DSP takes the word whole, while the GPU and Tom get byte pairs.
            DSP.writeWordFromBus(a, value, false);
        } else {
            Jerry.writeByte(a, uint8_t(value >> 8));
            Jerry.writeByte(a + 1, uint8_t(value));
        }
    }
}

void platformJaguar::write32(uint32_t address, uint32_t value)
{
    // Only aligned DRAM writes use the shortcut; cartridge and boot ROM addresses go through
    // write16, which drops them.
    if (!(address & 3) && address <= 0x7FFFFF) {
        const uint32_t off = address & kDramMask;
        putHostWord(Memory, off, uint16_t(value >> 16));
        putHostWord(Memory, off + 2, uint16_t(value));
        return;
    }
    write16(address, uint16_t(value >> 16));
    write16(address + 2, uint16_t(value));
}

void platformJaguar::write64(uint32_t address, uint64_t value)
{
    // Aligned DRAM writes store four host words; anything else splits into two write32 calls.
    if (!(address & 7) && address <= 0x7FFFFF) {
        const uint32_t off = address & kDramMask;
        putHostWord(Memory, off, uint16_t(value >> 48));
        putHostWord(Memory, off + 2, uint16_t(value >> 32));
        putHostWord(Memory, off + 4, uint16_t(value >> 16));
        putHostWord(Memory, off + 6, uint16_t(value));
        return;
    }
    write32(address, uint32_t(value >> 32));
    write32(address + 4, uint32_t(value));
}

// ---- input and frame ------------------------------------------------------------

void platformJaguar::readPads()
{
    uint32_t words[2] = {0, 0};
    ATArray<feInputData> *in = gFrontend->xGetInputData();
    // At most two records are read; a null list or a list with fewer records leaves the missing
    // ports' words at 0.
    const int ports = in ? (in->length() < 2 ? in->length() : 2) : 0;
    for (int n = 0; n < ports; ++n) {
        feInputData &d = (*in)[n];
        for (const PadBit &k : kPadBits) {
            feInputValue &v = d.values[k.key];
            if (!v.state)
                continue;
            // A momentary key is cleared as it is read, so it counts in one frame only.
            if (v.momentary)
                v.state = 0;
            // On port 2 (n = 1), A (key 4) sets bit 23.
            words[n] |= 1u << (n == 0 ? k.bit0 : k.bit1);
        }
    }
    Jerry.padWords[0] = words[0];
    Jerry.padWords[1] = words[1];
}

// ---- the 68000's slices ----------------------------------------------------------

namespace {

// Ticks a prescaled timer can take before its divider passes below 0 (it
// fires in the tick that goes past them); -1 while its counts are unsettled.
int64_t timerQuiet(const int32_t *counts, uint16_t prescaler)
{
    if (counts[0] < 0 || counts[1] < 0)
        return -1;
    // With counts {3, 2} and prescaler 4, the result is 3 + 5 * 2 = 13 ticks.
    return counts[0] + (int64_t(prescaler) + 1) * counts[1];
}

template <typename R> bool riscRunning(const R &r)
{
    // A processor counts as running when GO is set, it is not locked, and it is not halted in
    // single-step mode.
    const uint32_t ctl = r.regBank[RISC_CTRL];
    return (ctl & RISC_C_GO) && !r.lock && !((ctl & RISC_C_SINGLE) && r.singleStop);
}

} // namespace

int32_t platformJaguar::quietClocks()
{
    // While either RISC processor runs, or bit 0 of the DSP's SMODE is set, the other chips need a
    // turn after every instruction.
    if (riscRunning(GPU) || riscRunning(DSP) || (DSP.regBank[dspJaguar::DSP_SMODE] & 1))
        return 1;
    // System ticks that can pass with nothing falling due: the half line,
    // the next audio sample, Tom's timer and Jerry's two.
    int64_t q = std::min<int64_t>(int64_t(Tom.reg(0x2E)) - Tom.HLClkAcc, kSampleTicks - 1 - SampleClkAcc);
    // A timer whose prescaler register reads 0 is left out of the minimum.
    if (const uint16_t p = Tom.reg(0x50))
        q = std::min(q, timerQuiet(Tom.PitDC, p));
    if (const uint16_t p = Jerry.reg(0x00))
        q = std::min(q, timerQuiet(Jerry.Pit1DC, p));
    if (const uint16_t p = Jerry.reg(0x04))
        q = std::min(q, timerQuiet(Jerry.Pit2DC, p));
    if (q < 0)
        return 1;
    // Every instruction but the slice's last ends within them; what falls
    // due in the last one happens after it, as after a step.
    return int32_t(std::min<int64_t>(q / 2 + 1, m68kSliceLimit));
}

inline __attribute__((always_inline)) void platformJaguar::advance(int32_t c)
{
    Frontend *fe = gFrontend;
    tickCounter += uint32_t(c);
    frameBudget -= c;
    // The other chips run at two ticks per 68000 clock.
    const int32_t t = 2 * c;
    GpuClkAcc += t;
    SampleClkAcc += t;

    fe->xStartCounter(tomCounter);
    // The GPU runs only on positive credit; runFor returns the remainder, which may be negative
    // after an overshoot.
    if (GpuClkAcc > 0)
        GpuClkAcc = GPU.runFor(GpuClkAcc);
    Tom.tick(t);
    fe->xStopCounter(tomCounter);

    fe->xStartCounter(jerryCounter);
    DSP.run(t);
    if (SampleClkAcc > kSampleTicks - 1) {
        // Subtracting 603 rather than zeroing keeps the excess ticks for the next sample.
        SampleClkAcc -= kSampleTicks;
        const uint32_t left = DSP.regBank[dspJaguar::DSP_LTXD];
        const uint32_t right = DSP.regBank[dspJaguar::DSP_RTXD];
        const uint32_t word = (right << 16) | (left & 0xFFFF);
        // Left 0x1234 and right 0xABCD give word 0xABCD1234 and bytes 34 12 CD AB: signed 16-bit
        // stereo, left first, low byte first, matching the format opened in the constructor.
        const uint8_t frame[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        fe->xPushAudioSample(frame, 4);
    }
    Jerry.tick(t);
    fe->xStopCounter(jerryCounter);
}

// The slice's instructions before the current one were quiet for the other
// chips: they get those clocks now, so the access meets them as after steps.
void platformJaguar::catchUp()
{
    // Outside a slice, step() is used and advance follows each instruction, so there is nothing to
    // catch up.
    if (!inSlice)
        return;
    M68000.endRun();
    const int32_t done = M68000.runClocks();
    if (done == 0)
        return;   // the slice's first instruction (with its interrupt entry)
    // With extra 0, done 40 and sliceGiven 0, the other chips get 40 clocks; a later access at the
    // same count gives them nothing more.
    const int32_t due = sliceExtra + done;
    if (due > sliceGiven) {
        advance(due - sliceGiven);
        sliceGiven = due;
    }
}

uint8_t platformJaguar::cpuRead8(uint32_t address)
{
    catchUp();
    return read8(address);
}

uint16_t platformJaguar::cpuRead16(uint32_t address)
{
    catchUp();
    return read16(address);
}

void platformJaguar::cpuWrite8(uint32_t address, uint8_t value)
{
    catchUp();
    write8(address, value);
}

void platformJaguar::cpuWrite16(uint32_t address, uint16_t value)
{
    catchUp();
    write16(address, value);
}

void platformJaguar::runFrame()
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(execCounter);
    readPads();

    // A blit longer than a frame's allowance goes on frame by frame, busy,
    // so the host always gets its frame back.
    blitStepsLeft = blitStepsPerFrame;
    // A blit paused at the end of the last frame's allowance continues here, before the 68000
    // runs.
    if (Blitter.paused())
        runBlitter();

    frameBudget = kFrameCycles;
    while (frameBudget > 0) {
        fe->xStartCounter(m68kCounter);
        // The interrupt is presented before a slice; the slice ends wherever
        // it could be taken anew (a bus call, a new SR).
        const int32_t extra = Tom.iLatch ? M68000.interrupt(2) : 0;
        const int32_t limit = std::min(quietClocks(), frameBudget);
        // When the limit is too small for more than one instruction, the single step is taken.
        if (limit <= extra + 1) {
            // One instruction (a RISC processor runs, or an event is due):
            // the step, which run() would repeat exactly, costs less.
            const int32_t c = M68000.step() + extra;
            fe->xStopCounter(m68kCounter);
            advance(c);
            continue;
        }
        sliceExtra = extra;
        sliceGiven = 0;
        inSlice = true;
        const int32_t spent = M68000.run(limit - extra);
        inSlice = false;
        fe->xStopCounter(m68kCounter);
        // The chips already got sliceGiven clocks in catchUp; this gives the rest, so they receive
        // extra + spent in all. For example, extra 44, spent 120 and sliceGiven 100 give
        // advance(64).
        advance(extra + spent - sliceGiven);
    }
    fe->xSyncAudio(0);
    fe->xStopCounter(execCounter);
}
