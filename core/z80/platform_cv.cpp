#include "platform_cv.h"

#include <cstring>

#include "frontend.h"

namespace {

// 4 KB pages as one-hot masks of (address >> 12).
constexpr uint32_t kCartridgePages = 0xFF00;
constexpr uint32_t kRamPages = 0x00C0;
constexpr uint32_t kBiosPages = 0x0003;

// 1 KB of unmapped space for the processor's direct pages.
struct OpenBus {
    uint8_t bytes[1024];
    OpenBus() { std::memset(bytes, 0xFF, sizeof bytes); }
};
const OpenBus kOpenBus;

// Keypad codes by element position ("0".."9", "*", "#", none).
constexpr uint8_t kKeyCode[13] = {0x0A, 0x0D, 0x07, 0x0C, 0x02, 0x03, 0x0E,
                                  0x05, 0x01, 0x0B, 0x09, 0x06, 0x0F};

// Element positions in the controller description.
enum Element : int { kUp = 0, kDown = 1, kLeft = 2, kRight = 3, kFireR = 4, kFireL = 5, kKey0 = 6 };

}  // namespace

platformCV::platformCV()
    : Platform(AString("ColecoVision")),
      vdp(AString("TMS9918A"), this, 0, 0),
      psg(AString("SN76489"), this, 3572100, 44100),
      cpu(AString("Z80"), this, 0)
{
    cpu.write8Binding.bind<&platformCV::memWrite>(this);
    cpu.read8Binding.bind<&platformCV::memRead>(this, 0xFF);
    cpu.portOutBinding.bind<&platformCV::portOut>(this);
    cpu.portInBinding.bind<&platformCV::portIn>(this, 0xFF);
    // The whole map is plain memory: the processor reads it directly and
    // writes the RAM directly; the bindings keep the other writes (ignored).
    for (int p = 0; p < cpuZ80::kPageCount; ++p) {
        const uint32_t a = uint32_t(p) << cpuZ80::kPageShift;
        const uint32_t page = 1u << (a >> 12);
        if (page & kCartridgePages) {
            cpu.readPages[p] = cartridge + (a & 0x7FFF);
        } else if (page & kRamPages) {
            cpu.readPages[p] = ram + (a & 0x3FF);
            cpu.writePages[p] = ram + (a & 0x3FF);
        } else if (page & kBiosPages) {
            cpu.readPages[p] = bios + a;
        } else {
            cpu.readPages[p] = kOpenBus.bytes;
        }
    }

    execCounter = gFrontend->xAddCounter(AString("Exec"), false);

    // Without the BIOS image the window reads as unmapped space.
    std::memset(bios, 0xFF, sizeof bios);
    if (gFrontend->xLoadMedia(0, bios, int(sizeof bios)) <= 0)
        gFrontend->xLog(AString("Warning::> ColecoVision - no BIOS image"));
    std::memset(cartridge, 0xFF, sizeof cartridge);
    gFrontend->xLoadMedia(1, cartridge, int(sizeof cartridge));

    std::memset(ram, 0, sizeof ram);
    addBlock(AString("RAM"), ram, int32_t(sizeof ram), AString()).properties.remove(AString("type"));
    addBlock(AString("VDLPTicks"), &vdlpTicks, 4, AString("32@u"));
    addBlock(AString("SGTicks"), &sgTicks, 4, AString("32@u"));
    addBlock(AString("InputSelector"), &inputSelector, 1, AString("8@h"));

    reset();
}

platformCV::~platformCV()
{
    // The chips are members: the base must not delete them.
    children = ATArray<Device *>();
}

void platformCV::reset()
{
    std::memset(ram, 0, sizeof ram);
    nmiPending = false;
    inputSelector = 1;
    sgTicks = 0;
    vdlpTicks = 0;
    Device::reset();
}

int64_t platformCV::raiseEvent(Device *, int code, int64_t)
{
    if (code != vdlpTMS99XXA::kInterruptEvent)
        return 0;
    nmiPending = true;
    cpu.stopRun();      // taken after the instruction that asked
    return 1;
}

void platformCV::setOption(int index, int value)
{
    if (index == 0)
        vdp.unlimitedSprites = value == 0 ? 1 : 0;
}

PlatformInfo platformCV::platformInfo()
{
    return platformInfoColecoVision();
}

void platformCV::redraw(bool)
{
    gFrontend->xShowFrame(vdp.screenIndex, vdp.frame);
}

// ---- bus -----------------------------------------------------------------------

int platformCV::memRead(uint16_t address)
{
    const uint32_t page = 1u << (address >> 12);
    if (page & kCartridgePages)
        return cartridge[address & 0x7FFF];
    if (page & kRamPages)
        return ram[address & 0x3FF];
    if (page & kBiosPages)
        return bios[address];
    return 0xFF;
}

void platformCV::memWrite(uint16_t address, uint8_t value)
{
    if ((1u << (address >> 12)) & kRamPages)
        ram[address & 0x3FF] = value;
}

int platformCV::portIn(uint16_t port)
{
    switch (port & 0xE3) {
    case 0xA0: case 0xA2:
        return vdp.readData();
    case 0xA1: case 0xA3:
        return vdp.readStatus();
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: {
        const int n = (port >> 1) & 1;
        return inputSelector ? keypad[n] : joystick[n];
    }
    default:
        return 0xFF;
    }
}

void platformCV::portOut(uint16_t port, uint8_t value)
{
    switch (port & 0xE1) {
    case 0x80: case 0x81:
        inputSelector = 1;
        break;
    case 0xA0:
        vdp.writeData(value);
        break;
    case 0xA1:
        vdp.writeControl(value);
        break;
    case 0xC0: case 0xC1:
        inputSelector = 0;
        break;
    case 0xE0: case 0xE1:
        if (cpu.running()) {
            // Written once the slice's samples before this instruction are made.
            psgPending_ = true;
            psgValue_ = value;
            cpu.stopRun();
        } else {
            psg.write(value);
        }
        break;
    default:
        break;
    }
}

// ---- input ---------------------------------------------------------------------

void platformCV::updateInput()
{
    keypad[0] = joystick[0] = keypad[1] = joystick[1] = 0xFF;
    ATArray<feInputData> *in = gFrontend->xGetInputData();
    if (!in)
        return;
    const int ports = in->length() < 2 ? in->length() : 2;
    for (int n = 0; n < ports; ++n) {
        // Reads may consume pulsed presses: work on a private copy.
        feInputData &d = (*in)[n];

        int key = 12;
        for (int e = 0; e < 12; ++e)
            if (d.read(kKey0 + e)) {
                key = e;
                break;
            }
        keypad[n] = uint8_t(kKeyCode[key] | (d.read(kFireR) ? 0x30 : 0x70));

        uint8_t j = 0x7F;
        if (d.read(kUp))
            j &= uint8_t(~0x01);
        if (d.read(kRight))
            j &= uint8_t(~0x02);
        if (d.read(kDown))
            j &= uint8_t(~0x04);
        if (d.read(kLeft))
            j &= uint8_t(~0x08);
        if (d.read(kFireL))
            j &= uint8_t(~0x40);
        joystick[n] = j;
    }
}

// ---- frame ---------------------------------------------------------------------

void platformCV::makeSamples()
{
    if (sgTicks > kSampleCycles - 1) {
        const int32_t n = (sgTicks - kSampleCycles) / kSampleCycles + 1;
        sgTicks -= n * kSampleCycles;
        psg.generateSamples(n);
    }
}

void platformCV::runFrame()
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(execCounter);
    updateInput();

    // The counters move after each instruction by the cycles of the one
    // before it: an instruction's samples and lines are made after the next
    // one. A slice ends with the first instruction that starts where a line
    // is owed, at the budget, or when a port asks for attention; the ones
    // before it owe nothing but samples, made in bulk.
    int32_t budget = kFrameCycles;
    while (budget > 0) {
        // (in 64 bits: a damaged state may hold any counter)
        const int64_t toLine = int64_t(kLineCycles) - vdlpTicks;
        const int32_t d = cpu.run(toLine < budget ? int32_t(toLine) : budget);
        int32_t c = cpu.cycles;     // of the last instruction
        const int32_t start = d - c;
        int32_t at = 0;             // sgTicks holds the cycles before this point
        if (psgPending_) {
            // Sound written by the last instruction: the samples made before
            // it go out with the old setting.
            psgPending_ = false;
            const int32_t before = cpu.runBeforeLast();
            if (before >= 0) {
                sgTicks += before;
                at = before;
                makeSamples();
            }
            psg.write(psgValue_);
        }
        if (nmiPending) {
            nmiPending = false;
            c += cpu.nmi();
        }
        sgTicks += start - at;
        makeSamples();
        vdlpTicks += start;
        while (vdlpTicks > kLineCycles - 1) {
            vdlpTicks -= kLineCycles;
            vdp.runLine();
            if (nmiPending) {
                nmiPending = false;
                c += cpu.nmi();
            }
        }
        sgTicks += c;
        vdlpTicks += c;
        tickCounter += uint32_t(start + c);
        budget -= start + c;
    }

    fe->xSyncAudio();
    fe->xStopCounter(execCounter);
}
