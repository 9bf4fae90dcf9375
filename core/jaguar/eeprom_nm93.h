// A serial EEPROM of 16-bit words (the NM93C06 / NM93C46 kind) driven bit by
// bit through its pins: chip select, a clock edge carrying one data-in bit,
// and data out.
//
// The owner (Jerry) calls setCS, clockIn and readDO from guest register
// accesses, passing the time elapsed since its previous pin operation; a
// write or erase keeps the chip busy for 5,000,000 of those units. The words
// live only in the state blocks (nothing loads or saves a file). Bad input
// cannot hurt it: clocks beyond a command's length abandon the command and
// every address is masked to the organisation, so no access leaves the
// 64-word array.
#pragma once

#include <cstdint>

#include "device.h"

class eepromNM93 : public Device
{
public:
    // organisation: 0 = 16 words (4-bit address), 1 = 64 words, 2 = 64 words
    // whose writes can only clear bits.
    eepromNM93(const AString &name, Device *parent, int organisation);

    void reset() override;
    void setCS(bool level, uint32_t elapsed);
    void clockIn(bool di, uint32_t elapsed);
    // 0 or 1 when the chip drives DO, -1 when it does not.
    int32_t readDO(uint32_t elapsed);
    void elapse(uint32_t elapsed) { Timeout = elapsed >= Timeout ? 0 : Timeout - elapsed; }
    uint16_t *currentWord();

    // Whole commands through the pins (elapsed 0xFFFFFFFF on every call).
    void sendWriteEnable(bool disable);
    void sendWrite(uint32_t address, uint16_t data);
    void sendWriteAll(uint16_t data);
    void sendErase(uint32_t address);
    void sendEraseAll();
    uint16_t sendRead(uint32_t address);
    static bool selfTest();

    const int32_t organisation;

    // ---- state (the blocks point here) --------------------------------------
    uint32_t Instruction = 0;
    uint16_t DataReg = 0;
    uint16_t Memory[64];
    uint8_t BusState = 0;
    uint8_t CS = 0;
    uint8_t WriteEnable = 0;
    uint8_t JustWrite = 0;
    uint32_t Timeout = 0;

private:
    void abandon(bool di);
    void sendCommand(uint32_t op, uint32_t address);
    void finishWrite();
    uint32_t words() const { return organisation == 0 ? 16 : 64; }
};
