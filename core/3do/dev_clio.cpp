// CLIO: device, blocks, reset, the register map and the DSP windows.
#include "dev_clio.h"

#include <algorithm>
#include <cstring>

#include "frontend.h"

// Binds the XBUS and DSP delegates to this device, registers the state blocks, and takes counters
// and a mutex from the frontend; that mutex guards the interrupt words while dspThreaded is set.
devCLIO::devCLIO(const AString &name, Device *parent, uint32_t *guestRam, int cdMediaSlot, bool isPal,
                 int fullSpaceIndex)
    : Device(name, parent),
      xbus("XBUS", this, cdMediaSlot),
      dsp("DSP", this),
      vdlp("VDLP", this, guestRam + 0x80000, isPal, 0),
      regs{}, DSPCalibration(0), TimersTickAccum(0), AudioTickAccum(0), VDLPTickAccum(0),
      pal(isPal), dspThreaded(false), vdlpCounter(-1), dspCounter(-1), mutexIndex(-1),
      ram(guestRam), fullSpace(fullSpaceIndex),
      dspWriteRing(new clioWrittenRange[RingEntries]()), ringRead(0), ringWrite(0), ringOpen{0, 0},
      ringOpenValid(false), fe(gFrontend)
{
    xbus.deviceInterrupt.bind<&devCLIO::raiseIrq>(this);
    dsp.fifoInStatus.bind<&devCLIO::dspInputReady>(this);
    dsp.fifoOutStatus.bind<&devCLIO::dspOutputReady>(this);
    dsp.fifoPop.bind<&devCLIO::dspInputRead>(this);
    dsp.fifoWrite.bind<&devCLIO::dspOutputWrite>(this);
    dsp.mailboxNotify.bind<&devCLIO::dspInterrupt>(this);

    // REGS goes straight into blockMap with the whole register array; the other fields use
    // addBlock with a format string.
    deviceBlock b;
    b.size = sizeof regs;
    b.data = reinterpret_cast<uint8_t *>(regs);
    blockMap.insert("REGS", b);
    addBlock("DSPCalibration", &DSPCalibration, sizeof DSPCalibration, "32@s");
    addBlock("TimersTickAccum", &TimersTickAccum, sizeof TimersTickAccum, "32@u");
    addBlock("AudioTickAccum", &AudioTickAccum, sizeof AudioTickAccum, "32@u");
    addBlock("VDLPTickAccum", &VDLPTickAccum, sizeof VDLPTickAccum, "32@u");

    vdlpCounter = fe->xAddCounter("VDLP", false);
    dspCounter = fe->xAddCounter("DSP", false);
    mutexIndex = fe->addMutex();
    raiseEvent(this, 1, 0);
}

devCLIO::~devCLIO()
{
    fe->removeMutex(mutexIndex);
    // VDLP, DSP and XBUS are members: destroyed in that order after this body.
    children.clear();
}

void devCLIO::reset()
{
    // All 64 KiB are cleared before the defaults; 0x400 = 0x80 routes 0x500-0x5FF to the XBUS.
    // Guest writes to 0x03C are ignored, so only reset sets its seed.
    for (uint32_t o = 0; o < 0x10000; o += 4)
        setReg(o, 0);
    setReg(0x028, 64);
    setReg(0x400, 0x80);
    DSPCalibration = 0;
    TimersTickAccum = 0;
    AudioTickAccum = 0;
    VDLPTickAccum = 0;
    setReg(0x03C, fe->xGetRandomSeed());
    Device::reset();
}

void devCLIO::raiseIrq(uint32_t word0, uint32_t word1)
{
    // The same flag decides locking in writeInterruptWord, so both sides lock or neither does.
    const bool locked = dspThreaded.load(std::memory_order_relaxed);
    if (locked)
        fe->lockMutex(mutexIndex);
    // Bit 31 of word 0 is set whenever 0x60 holds any bit.
    orReg(0x40, word0);
    orReg(0x60, word1);
    if (reg(0x60) != 0)
        orReg(0x40, 0x80000000u);
    if (locked)
        fe->unlockMutex(mutexIndex);
}

uint32_t devCLIO::pendingEnabled(int word) const
{
    return word == 0 ? (reg(0x40) & reg(0x48)) : (reg(0x60) & reg(0x68));
}

uint32_t devCLIO::armQuotaFromSlack() const
{
    // Half the timer period plus one, capped at 284: 100 gives 51, 1000 gives 284.
    return std::min<uint32_t>((timerPeriod() >> 1) + 1, 284);
}

// The guest's read-modify-write of the interrupt words races the DSP
// thread's raiseIrq: both hold CLIO's mutex in that mode.
void devCLIO::writeInterruptWord(uint32_t offset, uint32_t value)
{
    const bool locked = dspThreaded.load(std::memory_order_relaxed);
    if (locked)
        fe->lockMutex(mutexIndex);
    // 0x040 and 0x060 set, 0x044 and 0x064 clear; bit 31 of word 0 is set after any set that
    // leaves word 1 non-zero and cleared after a clear that leaves it zero.
    switch (offset) {
    case 0x040:
        orReg(0x40, value);
        if (reg(0x60) != 0)
            orReg(0x40, 0x80000000u);
        break;
    case 0x044:
        andReg(0x40, ~value);
        if (reg(0x60) == 0)
            andReg(0x40, 0x7FFFFFFFu);
        break;
    case 0x060:
        orReg(0x60, value);
        if (reg(0x60) != 0)
            orReg(0x40, 0x80000000u);
        break;
    case 0x064:
        andReg(0x60, ~value);
        if (reg(0x60) == 0)
            andReg(0x40, 0x7FFFFFFFu);
        break;
    }
    if (locked)
        fe->unlockMutex(mutexIndex);
}

uint32_t devCLIO::readReg(uint32_t address)
{
    // Only the low 16 bits count, so the map repeats every 64 KiB.
    const uint32_t o = address & 0xFFFC;
    if (o < 0x100) {
        switch (o) {
        case 0x000:
            return 0x2022000;
        case 0x030: {
            // Position within the current line, scaled from ticks to 0-1554 (NTSC) or 0-1567
            // (PAL): half a line into an NTSC line gives 777.
            const uint32_t A = VDLPTickAccum;
            return pal ? uint32_t(uint64_t(A % LinePeriodPal) * 1568 / LinePeriodPal)
                       : uint32_t(uint64_t(A % LinePeriodNtsc) * 1555 / LinePeriodNtsc);
        }
        // Clear addresses read back their word; 0x048 and 0x04C always show bit 31 set.
        case 0x044:
            return reg(0x040);
        case 0x048:
        case 0x04C:
            return reg(0x048) | 0x80000000u;
        case 0x054:
            return reg(0x050);
        case 0x064:
            return reg(0x060);
        case 0x06C:
            return reg(0x068);
        default:
            return reg(o);
        }
    }
    if (o < 0x180)
        return reg(o) & 0xFFFF;
    if (o == 0x204 || o == 0x20C)
        return reg(o - 4);
    if (o == 0x308)
        return reg(0x304);
    if (o == 0x414)
        return 0x4000;
    // With 0x400 bit 7 set the range is four 64-byte XBUS windows, each on its own call; clear, it
    // reads stored words.
    if (o >= 0x500 && o < 0x600) {
        if (!(reg(0x400) & 0x80))
            return reg(o);
        if (o < 0x540)
            return xbus.readOther();
        if (o < 0x580)
            return xbus.readPoll();
        if (o < 0x5C0)
            return xbus.readStatus();
        return xbus.readData();
    }
    if (o >= 0x17D0 && o < 0x1800) {
        switch (o) {
        case 0x17D0:
            return dsp.readMailbox();
        case 0x17F0:
            return dsp.readNoise();
        case 0x17F4:
            return dsp.PC;
        case 0x17F8:
            return dsp.Prefetch;
        case 0x17FC:
            return dsp.readRunControl();
        default:
            return reg(o);
        }
    }
    // EO words start at 0x300: 0x3804 gives word 0x302 in bits 31-16 and 0x303 below;
    // 0x3C00-0x3FFF holds one word each.
    if (o >= 0x3800 && o < 0x3C00) {
        const uint32_t k = (o >> 2) & 0x7F;
        return uint32_t(dsp.readEORam(uint16_t(0x300 + 2 * k))) << 16 | dsp.readEORam(uint16_t(0x300 + 2 * k + 1));
    }
    if (o >= 0x3C00 && o < 0x4000)
        return dsp.readEORam(uint16_t(0x300 + ((o - 0x3C00) >> 2)));
    return reg(o);
}

void devCLIO::writeReg(uint32_t address, uint32_t value)
{
    const uint32_t o = address & 0xFFFC;
    if (o < 0x100) {
        switch (o) {
        case 0x030: {
            // The read's inverse: the line start plus the position, clamped to the line and scaled
            // to ticks; writing 0 lands on the line start.
            uint64_t A = VDLPTickAccum;
            if (pal)
                A = uint64_t(LinePeriodPal) * ((A / LinePeriodPal) * 1568 + std::min<uint32_t>(value, 1568)) / 1568;
            else
                A = uint64_t(LinePeriodNtsc) * ((A / LinePeriodNtsc) * 1555 + std::min<uint32_t>(value, 1555)) / 1555;
            VDLPTickAccum = uint32_t(A);
            return;
        }
        case 0x03C:
            return;
        case 0x040:
        case 0x044:
        case 0x060:
        case 0x064:
            writeInterruptWord(o, value);
            return;
        case 0x048:
            orReg(0x048, value);
            return;
        // Clearing enable bits never clears bit 31, which is set again.
        case 0x04C:
            andReg(0x048, ~value);
            orReg(0x048, 0x80000000u);
            return;
        case 0x050:
            orReg(0x050, value);
            return;
        case 0x054:
            andReg(0x050, ~value);
            return;
        case 0x068:
            orReg(0x068, value);
            return;
        case 0x06C:
            andReg(0x068, ~value);
            return;
        case 0x084:
            setReg(o, value & 0xF);
            return;
        default:
            setReg(o, value);
            return;
        }
    }
    if (o < 0x180) {
        setReg(o, value & 0xFFFF);
        return;
    }
    switch (o) {
    case 0x200:
    case 0x208:
        orReg(o, value);
        return;
    case 0x204:
    case 0x20C:
        andReg(o - 4, ~value);
        return;
    case 0x220:
        setReg(o, value & 0x3FF);
        raiseEvent(this, 1, 0);
        return;
    case 0x300:
        dmaStop(value);
        return;
    case 0x304:
        orReg(0x304, value);
        return;
    case 0x308:
        andReg(0x304, ~value);
        return;
    case 0x400:
        // Bits 7 and 14 are dropped and bit 7 is set when bit 11 is clear: 0 stores 0x80, 0x800
        // stores 0x800.
        setReg(o, (value & 0xFFFFBF7Fu) | ((value & 0x800) ? 0 : 0x80));
        return;
    default:
        break;
    }
    if (o >= 0x500 && o < 0x600) {
        if (reg(0x400) & 0x80) {
            if (o < 0x540)
                xbus.select(value);
            else if (o < 0x580)
                xbus.writePoll(value);
            else if (o < 0x5C0)
                xbus.writeCommand(value);
            else
                xbus.writeData(value);
            return;
        }
        setReg(o, value);
        if (o < 0x540) {
            // A selection made while the port window is away waits for the DMA's end.
            setReg(0x500, value);
            orReg(0x400, 0x40);
        }
        return;
    }
    if (o >= 0x17D0 && o < 0x1800) {
        switch (o) {
        case 0x17D0:
            dsp.writeMailbox(uint16_t(value));
            return;
        case 0x17E4:
            dsp.restart(true);
            return;
        case 0x17E8:
            dsp.restart(false);
            return;
        case 0x17FC:
            dsp.writeRunControl(value);
            return;
        default:
            setReg(o, value);
            return;
        }
    }
    // Two program words per register, high half first; k ignores bit 10, so 0x1C04 writes words 2
    // and 3 like 0x1804.
    if (o >= 0x1800 && o < 0x2000) {
        const uint32_t k = (o & 0x3FC) >> 2;
        writeProgramWord(2 * k, value >> 16);
        writeProgramWord(2 * k + 1, value & 0xFFFF);
        return;
    }
    if (o >= 0x2000 && o < 0x3000) {
        // A 9-bit index, so 0x2800-0x2FFF repeats 0x2000-0x27FF.
        writeProgramWord((o >> 2) & 0x1FF, value & 0xFFFF);
        return;
    }
    if (o >= 0x3000 && o < 0x3400) {
        // EI pairs at 0x3000-0x33FF, one word per register at 0x3400-0x37FF.
        const uint32_t k = (o >> 2) & 0x7F;
        dsp.writeEIRam(uint16_t(2 * k), uint16_t(value >> 16));
        dsp.writeEIRam(uint16_t(2 * k + 1), uint16_t(value));
        return;
    }
    if (o >= 0x3400 && o < 0x3800) {
        dsp.writeEIRam(uint16_t((o - 0x3400) >> 2), uint16_t(value));
        return;
    }
    setReg(o, value);
}

// Only the low 16 bits of index and value reach the DSP.
void devCLIO::writeProgramWord(uint32_t index, uint32_t value)
{
    // The DSP keeps the masked-bits rule and waits for its thread itself.
    dsp.writeProgramWord(uint16_t(index), uint16_t(value));
}

void devCLIO::dmaStop(uint32_t value)
{
    // On a threaded DSP, command 3 is sent before the DMA words change.
    if (dspThreaded.load())
        command(3);
    andReg(0x304, ~value);
    // Bits 0-12 each zero four dmaRegWrite words from 0x400 + 16n, bits 16-19 from 0x500 + 16n:
    // 0x10001 zeroes 0x400-0x40C and 0x500-0x50C.
    for (uint32_t n = 0; n <= 12; ++n)
        if (value & (1u << n))
            for (uint32_t k = 0; k < 16; k += 4)
                dmaRegWrite(0x400 + 16 * n + k, 0);
    for (uint32_t n = 0; n < 4; ++n)
        if (value & (1u << (16 + n)))
            for (uint32_t k = 0; k < 16; k += 4)
                dmaRegWrite(0x500 + 16 * n + k, 0);
}
