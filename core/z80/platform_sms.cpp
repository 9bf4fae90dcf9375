// Construction, ports, input, reset and the frame loop of the Sega machine.
#include "platform_sms.h"

#include <cstring>

#include "frontend.h"

namespace {

// Element positions of the pad.
enum Element : int { kUp = 0, kDown = 1, kLeft = 2, kRight = 3, kButton1 = 4, kButton2 = 5, kStart = 6 };

}  // namespace

platformSMS::platformSMS()
    : Platform(AString("SMS")),
      rom(new uint8_t[kRomBytes]),
      vdp(AString("TMS9918A"), this, 0, 1),
      psg(AString("SN76489"), this, 3572100, 44100),
      cpu(AString("Z80"), this, 0)
{
    cpu.portOutBinding.bind<&platformSMS::portOut>(this);
    cpu.portInBinding.bind<&platformSMS::portIn>(this, 0xFF);
    std::memset(ram, 0, sizeof ram);
    std::memset(cartRam, 0, sizeof cartRam);
    std::memset(regs, 0, sizeof regs);

    execCounter = gFrontend->xAddCounter(AString("Exec"), false);

    std::memset(rom.get(), 0, kRomBytes);
    const int n = gFrontend->xLoadMedia(0, rom.get(), kRomBytes);
    findRomHeader();

    if (n < 0) {
        // No cartridge: the standard mapper over zeros, no table.
        romSize = 0;
        pageMask = 0;
    } else {
        romSize = n > kRomBytes ? kRomBytes : n;
        pageMask = pageMaskFor(romSize);
        if (romSize <= 49152)
            mapperKind = 0;
        md5Text = gFrontend->xGetMediaDigest(0);
        if (smsGameGroupHas(kGroupA, md5Text))
            ramFillF0 = true;
        if (smsGameGroupHas(kGroupP, md5Text))
            vdp.pal = 1;
        if (smsGameGroupHas(kGroupM, md5Text))
            vdp.nameTableMask = 1;
        for (int k = 2; k <= 7; ++k)
            if (smsGameGroupHas(kGroupK2 + k - 2, md5Text))
                mapperKind = k;
    }
    cartRamAt8000_ = mapperKind == 0 && romSize <= 32768;
    bindMapper(mapperKind);
    if (smsGameGroupHas(kGroupH, md5Text))
        vdp.halfRateOutput = 1;

    // Game Gear from the header's region, unless the image is known not to
    // be one; or known to be one whatever its header says.
    if (smsGameGroupHas(kGroupN, md5Text))
        gameGear = false;
    if (smsGameGroupHas(kGroupG, md5Text))
        gameGear = true;
    if (gameGear)
        vdp.setGameGearMode();

    auto untyped = [this](const char *name, void *data, int32_t size) {
        addBlock(AString(name), data, size, AString()).properties.remove(AString("type"));
    };
    untyped("RAM", ram, int32_t(sizeof ram));
    untyped("NVRAM", cartRam, int32_t(sizeof cartRam));
    addBlock(AString("REGS"), regs, int32_t(sizeof regs), AString("R@16 8@h"));
    addBlock(AString("VDLPTicks"), &vdlpTicks, 4, AString("32@u"));
    addBlock(AString("SGTicks"), &sgTicks, 4, AString("32@u"));
    // Pause is an edge: a state taken while START is held must not pause again.
    addBlock(AString("StartButton"), &startButton, 1, AString("8@h"));

    reset();
}

platformSMS::~platformSMS()
{
    // The chips are members: the base must not delete them.
    children = ATArray<Device *>();
}

int32_t platformSMS::pageMaskFor(int64_t size)
{
    int64_t p = ((size + 0x3FFF) >> 14) - 1;
    if (p <= 0)
        return 0;
    for (int s = 1; s < 32; s <<= 1)
        p |= p >> s;
    return int32_t(p);
}

void platformSMS::findRomHeader()
{
    static const uint32_t offsets[3] = {0x7FF0, 0x3FF0, 0x1FF0};
    for (uint32_t at : offsets)
        if (std::memcmp(rom.get() + at, "TMR SEGA", 8) == 0) {
            const int code = rom[at + 15] >> 4;
            romHeader = 0x80000000u | uint32_t(code);
            if (code >= 5 && code <= 7)
                gameGear = true;
            return;
        }
}

void platformSMS::reset()
{
    const uint8_t fill = ramFillF0 ? 0xF0 : 0x00;
    std::memset(ram, fill, sizeof ram);
    std::memset(cartRam, fill, sizeof cartRam);
    std::memset(regs, 0, sizeof regs);
    switch (mapperKind) {
    case 4: case 6: case 7:
        regs[2] = 2;
        regs[3] = 3;
        regs[4] = 4;
        regs[5] = 5;
        break;
    case 3:
        break;
    case 2:
        regs[2] = 1;
        break;
    default:
        regs[2] = 1;
        regs[3] = 2;
        break;
    }
    regs[13] = 0x7F;
    sgTicks = 0;
    vdlpTicks = 0;
    mapPages();
    Device::reset();
    cpu.setBootState();
}

int64_t platformSMS::raiseEvent(Device *, int code, int64_t)
{
    return code == vdlpTMS99XXA::kInterruptEvent ? 1 : 0;
}

bool platformSMS::restoreState(const ATHash<AString, AData> &saved, uint16_t version)
{
    if (saved.indexOf(AString("StartButton")) < 0)
        startButton = 0xFF;
    return Device::restoreState(saved, version);
}

void platformSMS::setOption(int index, int value)
{
    if (index == 0)
        vdp.unlimitedSprites = value == 0 ? 1 : 0;
}

void platformSMS::command(int code)
{
    if (code == 2)
        gFrontend->xSaveData(AString("vdlram.bin"), vdp.vram, int(sizeof vdp.vram), 1);
    Device::command(code);
}

void platformSMS::redraw(bool)
{
    gFrontend->xShowFrame(vdp.screenIndex, vdp.frame);
}

PlatformInfo platformSMS::platformInfo()
{
    return platformInfoSMS();
}

// ---- ports ---------------------------------------------------------------------

void platformSMS::makeSamples()
{
    if (sgTicks > 80) {
        const int32_t n = (sgTicks - 81) / 81 + 1;
        sgTicks -= n * 81;
        psg.generateSamples(n);
    }
}

void platformSMS::catchUp()
{
    const int32_t d = cpu.runCycles() - caught_;
    if (d > 0) {
        caught_ += d;
        sgTicks += d;
        vdlpTicks += 15 * d;
        makeSamples();
    }
    cpu.stopRun();      // the plan may change: end the slice after this instruction
}

int platformSMS::portIn(uint16_t port)
{
    catchUp();
    // Counters and status reflect the dot being read.
    syncVdp();
    vdlpTicks -= 10;
    vdpStop_ -= 10;
    vdp.clock();
    if (vdpStop_ < 5)
        scheduleVdp();      // this dot was the planned one

    const int p = port & 0xFF;
    switch (p & 0xF1) {
    case 0x00: case 0x01: case 0x10: case 0x11: case 0x20: case 0x21: case 0x30: case 0x31:
        if (!gameGear)
            return 0xFF;
        switch (p) {
        case 0x00: {
            const int r = region();
            return (startButton & 0x80) | (r == 3 || r == 5 ? 0 : 0x40);
        }
        case 0x01:
            return regs[13];
        case 0x03:
            return 0;
        case 0x05:
            return regs[12];
        default:
            return 0xFF;
        }
    case 0x40: case 0x50: case 0x60: case 0x70:
        return vdp.vCounter() & 0xFF;
    case 0x41: case 0x51: case 0x61: case 0x71:
        return regs[15];
    case 0x80: case 0x90: case 0xA0: case 0xB0:
        return vdp.readData();
    case 0x81: case 0x91: case 0xA1: case 0xB1:
        return vdp.readStatus();
    case 0xC0: case 0xD0: case 0xE0: case 0xF0:
        return padA;
    default: {  // 0xC1-0xF1: port B
        const int r = region();
        uint8_t b = uint8_t((regs[14] & 0x80) | ((regs[14] << 1) & 0x40) | padB);
        if (r == 3 || r == 5)
            b ^= 0xC0;
        return b;
    }
    }
}

void platformSMS::portOut(uint16_t port, uint8_t value)
{
    catchUp();
    const int p = port & 0xFF;
    switch (p & 0xC0) {
    case 0x00:
        if (!(p & 1))
            return;     // no memory control register
        if (gameGear && p <= 0x06) {
            if (p == 0x01) {
                regs[13] = value;
            } else if (p == 0x05) {
                const uint8_t v = value & 0x38;
                regs[12] = v ? uint8_t(v | 4) : 0;
            }
            return;
        }
        // I/O control: a rising TH line on either pad port latches H.
        if (value & ~regs[14] & 0xA0) {
            syncVdp();
            regs[15] = uint8_t(vdp.hCounter());
        }
        regs[14] = value;
        return;
    case 0x40:
        psg.write(value);
        return;
    case 0x80:
        syncVdp();
        if (p & 1) {
            vdp.writeControl(value);
            scheduleVdp();
        } else {
            vdp.writeData(value);
        }
        return;
    default:
        return;
    }
}

// ---- input ---------------------------------------------------------------------

int platformSMS::updateInput()
{
    padA = 0xFF;
    padB = 0x3F;
    ATArray<feInputData> *in = gFrontend->xGetInputData();
    if (!in || in->length() == 0)
        return 0;

    bool start = false;
    {
        feInputData &d = (*in)[0];
        static const int bits[6] = {kUp, kDown, kLeft, kRight, kButton1, kButton2};
        for (int i = 0; i < 6; ++i)
            if (d.read(bits[i]))
                padA &= uint8_t(~(1 << i));
        if (d.read(kStart))
            start = true;
    }
    if (in->length() >= 2) {
        feInputData &d = (*in)[1];
        if (d.read(kUp))
            padA &= uint8_t(~0x40);
        if (d.read(kDown))
            padA &= uint8_t(~0x80);
        if (d.read(kLeft))
            padB &= uint8_t(~0x01);
        if (d.read(kRight))
            padB &= uint8_t(~0x02);
        if (d.read(kButton1))
            padB &= uint8_t(~0x04);
        if (d.read(kButton2))
            padB &= uint8_t(~0x08);
        if (d.read(kStart))
            start = true;
    }

    int cycles = 0;
    if (start && (startButton & 0x80) && !gameGear)
        cycles = cpu.nmi();
    startButton = start ? 0 : 0x80;
    return cycles;
}

// ---- frame ---------------------------------------------------------------------

void platformSMS::runFrame()
{
    Frontend *fe = gFrontend;
    fe->xStartCounter(execCounter);
    // The mapper registers may have been changed since the last frame (a
    // restored state, the debugger): map what they hold now.
    mapPages();

    const int n = updateInput();
    int32_t budget = kFrameCycles - n;
    sgTicks += n;
    tickCounter += uint32_t(n);
    // The Pause interrupt's dots, and any owed by a restored state, are not
    // clocked before the first instruction's port accesses: they join its dots.
    int32_t carry = 15 * n;
    if (vdlpTicks > 4) {
        carry += vdlpTicks - 4;
        vdlpTicks = 4;
    }

    // The chip may have been changed since the last frame (a restored state,
    // the debugger): plan from what it holds now.
    scheduleVdp();
    while (budget > 0) {
        // A slice ends at the instruction after which the owed dots reach the
        // planned point, at the budget, at a port access, or (while the line
        // is on) when the Z80 enables interrupts. The first instruction of a
        // frame with dots carried, and any with the line on and interrupts
        // enabled, runs alone.
        int32_t limit = 0;
        const bool line = vdp.interruptLine();
        if (!carry && !(line && cpu.iff1)) {
            // (in 64 bits: a damaged state may hold any counter)
            const int64_t toStop = (int64_t(vdpStop_) - vdlpTicks + 14) / 15;
            limit = toStop < budget ? int32_t(toStop) : budget;
        }
        cpu.stopOnInterruptEnable = line;
        caught_ = 0;
        int32_t c = cpu.run(limit);
        const int32_t rest = c - caught_;
        caught_ = 0;
        sgTicks += rest;
        vdlpTicks += 15 * rest + carry;
        carry = 0;
        makeSamples();
        // Until the owed dots reach a point where the line can turn on, it
        // only matters when it is on already and the CPU may take it.
        if (vdlpTicks >= vdpStop_ || (cpu.iff1 && vdp.interruptLine())) {
            syncVdp();
            if (vdp.interruptLine()) {
                const int k = cpu.irq(0);
                if (k) {
                    c += k;
                    sgTicks += k;
                    vdlpTicks += 15 * k;
                    syncVdp();
                }
            }
            scheduleVdp();
        }
        tickCounter += uint32_t(c);
        budget -= c;
    }
    cpu.stopOnInterruptEnable = false;
    syncVdp();

    fe->xSyncAudio();
    fe->xStopCounter(execCounter);
}
