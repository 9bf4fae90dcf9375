// Jerry: register file, timers, interrupt latch, controller ports and the
// EEPROM pins.
#include "dev_jerry.h"

#include <cstring>

namespace {
// Given as the time argument of every EEPROM pin call in this file.
constexpr uint32_t kAnyTime = 0xFFFFFFFF;
}  // namespace

devJerry::devJerry(const AString &name, Device *parent, int)
    : Device(name, parent), eeprom("EEPROM", this, 1)
{
    // Registers a state block over a member's bytes and drops the block's "type" property; the
    // sizes given must match the members, as the 2 for the 16-bit iLatch and JoyRegs does.
    auto add = [this](const char *blockName, void *data, int32_t size) {
        addBlock(blockName, data, size, AString()).properties.remove("type");
    };
    add("RegBank", RegBank, sizeof(RegBank));
    add("iLatch", &iLatch, 2);
    add("Pit1DC", Pit1DC, sizeof(Pit1DC));
    add("Pit2DC", Pit2DC, sizeof(Pit2DC));
    add("JoyRegs", &JoyRegs, 2);
    devJerry::reset();
}

devJerry::~devJerry()
{
    // The EEPROM is a member: it must not be deleted as a child.
    children.clear();
}

void devJerry::reset()
{
    std::memset(RegBank, 0, sizeof(RegBank));
    iLatch = 0;
    JoyRegs = 0;
    // With both counts at -1, the first tick with p = 3 and 10 clocks takes the prescaler count
    // through -11, -7, -3 to 1 and the divider to -4, so the timer fires at once and reloads.
    Pit1DC[0] = Pit1DC[1] = Pit2DC[0] = Pit2DC[1] = -1;
}

// ---- timers and interrupts -----------------------------------------------------

void devJerry::runTimer(int32_t *counts, uint32_t prescalerOffset, int n, int32_t clocks)
{
    const uint16_t p = reg(prescalerOffset);
    if (p == 0)
        return;
    // Each underflow of the prescaler count costs one divider step and adds back p + 1 clocks: p =
    // 3, counts {2, 5} and 10 clocks leave {0, 3}.
    counts[0] -= clocks;
    while (counts[0] < 0) {
        --counts[1];
        counts[0] += int32_t(p) + 1;
    }
    // However far the divider falls below zero in one call, it reloads from the register after the
    // prescaler and raises the source once, in Jerry's latch and at the DSP.
    if (counts[1] < 0) {
        counts[1] = reg(prescalerOffset + 2);
        raiseInterrupt(n);
        dspInterrupt(n);
    }
    // Read-backs sit 0x36 above the timer registers, 0x36/0x38 for timer 1 and 0x3A/0x3C for timer
    // 2; writeByte keeps guest writes out of them.
    reg(0x36 + prescalerOffset) = uint16_t(counts[0]);
    reg(0x38 + prescalerOffset) = uint16_t(counts[1]);
}

void devJerry::tick(int32_t clocks)
{
    runTimer(Pit1DC, 0x00, 2, clocks);
    runTimer(Pit2DC, 0x04, 3, clocks);
}

int devJerry::raiseInterrupt(int n)
{
    if (n < 0 || n > 15)
        return 0;
    const uint16_t before = iLatch;
    // Only the six low enable bits of register 0x20 can latch: n = 7, or a clear enable bit,
    // latches nothing and returns 0.
    const uint16_t bits = uint16_t(reg(0x20) & 0x3F & (1u << n));
    iLatch |= bits;
    // Tom hears only the step from an empty latch to a non-empty one; later sources stay silent
    // until the guest clears the latch.
    if (before == 0 && iLatch != 0 && tomInterrupt.isBound())
        tomInterrupt(4);
    return bits;
}

// Copies a timer register into its count and read-back.
void devJerry::loadTimer(uint32_t offset)
{
    // Offsets 0 and 2 belong to timer 1, 4 and 6 to timer 2; bit 1 picks the count, so offset 6
    // loads Pit2DC[1].
    int32_t *counts = offset < 4 ? Pit1DC : Pit2DC;
    const int which = (offset >> 1) & 1;   // 0 prescaler, 1 divider
    counts[which] = reg(offset);
    reg(0x36 + offset) = reg(offset);
}

// ---- bus -----------------------------------------------------------------------------

uint32_t devJerry::joystickValue(uint32_t address)
{
    const bool buttons = address >= 0xF14002;
    if (!(JoyRegs & 0x8000))
        return buttons ? 0xFFFFFF7F : 0xFFFFFFFE;
    // A select nibble with exactly one clear bit picks that row; any other pattern reads no keys
    // for that port.
    auto rowOf = [](uint32_t sel) -> int {
        switch (sel & 15) {
        case 0xE: return 0;
        case 0xD: return 1;
        case 0xB: return 2;
        case 0x7: return 3;
        default: return -1;
        }
    };
    const int rows[2] = {rowOf(JoyRegs), rowOf(JoyRegs >> 4)};
    if (!buttons) {
        // Bits 1-7 echo JoyRegs and bit 0 stays clear for the EEPROM's data output; pressed keys
        // clear bits of the high byte.
        uint32_t v = (JoyRegs & 0x00FE) | 0xFF00;
        for (int port = 0; port < 2; ++port) {
            if (rows[port] < 0)
                continue;
            // Row r's four keys sit at bits 4r to 4r + 3 of the pad word and land on bits 8-11 for
            // port 0 or 12-15 for port 1: row 1 with pad word 0x30 clears bits 8 and 9.
            const uint32_t keys = (padWords[port] >> (4 * rows[port])) & 15;
            v &= ~(keys << (8 + 4 * port));
        }
        return v;
    }
    uint32_t v = 0xFFFFFF7F;
    for (int port = 0; port < 2; ++port) {
        if (rows[port] < 0)
            continue;
        const uint32_t keys = (padWords[port] >> (16 + 2 * rows[port])) & 3;
        v &= ~(keys << (2 * port));
    }
    return v;
}

uint32_t devJerry::readByte(uint32_t address)
{
    const uint32_t a = address & 0xFFFFFF;
    if (a >= 0xF10000 && a <= 0xF100FF) {
        if (a == 0xF10021)
            return iLatch & 0xFF;
        // Flipping bit 0 maps the guest byte onto the host word: 0xF10020 reads the high half of
        // register 0x20.
        const uint32_t h = (a ^ 1) & 0xFF;
        return (RegBank[h >> 1] >> ((h & 1) * 8)) & 0xFF;
    }
    switch (a) {
    case 0xF14000: return (joystickValue(a) >> 8) & 0xFF;
    case 0xF14001: {
        // Each read of this byte clocks the EEPROM once and puts its data output in bit 0, which
        // both joystick paths leave clear.
        eeprom.clockIn(true, kAnyTime);
        const int32_t d = eeprom.readDO(kAnyTime);
        return (uint32_t(d) & 1) | (joystickValue(a) & 0xFF);
    }
    case 0xF14002: return (joystickValue(a) >> 8) & 0xFF;
    case 0xF14003: return joystickValue(a) & 0xFF;
    case 0xF15001:
        eeprom.setCS(false, kAnyTime);
        eeprom.setCS(true, kAnyTime);
        return 0;
    default: return 0xFFFFFFFF;
    }
}

void devJerry::writeByte(uint32_t address, uint8_t value)
{
    const uint32_t a = address & 0xFFFFFF;
    if (a >= 0xF10000 && a <= 0xF100FF) {
        const uint32_t offset = a & 0xFE;
        if (offset >= 0x36 && offset <= 0x3C)
            return;
        const uint32_t h = (a ^ 1) & 0xFF;
        // For register 0x20 the odd guest byte stores the six enable bits, while the even byte
        // clears each latch bit set in the value and stores 0.
        if (offset == 0x20) {
            if (a & 1) {
                value &= 0x3F;
            } else {
                iLatch &= uint16_t(~(value & 0x3F));
                value = 0;
            }
        }
        uint16_t &w = RegBank[h >> 1];
        const uint32_t sh = (h & 1) * 8;
        w = uint16_t((w & ~(0xFFu << sh)) | (uint32_t(value) << sh));
        // Each byte of a two-byte timer write reloads the count, the second time with the whole
        // word.
        if (offset <= 0x06)
            loadTimer(offset);
        return;
    }
    switch (a) {
    case 0xF14000: JoyRegs = uint16_t((JoyRegs & 0x00FF) | (value << 8)); break;
    case 0xF14001: JoyRegs = uint16_t((JoyRegs & 0xFF00) | value); break;
    case 0xF14801: eeprom.clockIn(value & 1, kAnyTime); break;
    case 0xF15001:
        eeprom.setCS(false, kAnyTime);
        eeprom.setCS(true, kAnyTime);
        break;
    default: break;
    }
}
