// The 3DO expansion bus (XBUS): sixteen device slots behind CLIO's port
// window 0x500-0x5FC.
//
// The guest selects a slot (`Sel` AND 0x0F) and talks to that device through
// four ports: other value / select, poll, status / command, data. CLIO routes
// the window here while its expansion-control bit 7 is set, and runs the XBUS
// DMA on the selected device's data port. Slot 0 holds the CD-ROM drive,
// slot 15 the identification responder; an empty slot reads 0 (poll 0x30)
// and ignores writes. A device's event 2 becomes CLIO interrupt word 0 bit 2
// through `deviceInterrupt`.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "device.h"

// Base of the XBUS devices: the eight port operations with their defaults.
class xbusDevice : public Device
{
public:
    xbusDevice(const AString &name, Device *parent) : Device(name, parent) {}

    virtual void tick(uint32_t cycles);
    virtual uint8_t readStatus();
    virtual void writeCommand(uint8_t command);
    virtual uint8_t readPoll();
    virtual void writePoll(uint32_t value);
    virtual uint8_t readData();
    virtual void writeData(uint32_t value);
    virtual uint32_t readOther();
};

class xbusMeiCdDrive;
class xbusId;

class devXBUS : public Device
{
public:
    devXBUS(const AString &name, Device *parent, int mediaSlot);
    ~devXBUS() override;

    void reset() override;
    // Code 2 (a device interrupt) raises CLIO word-0 bit 2 and answers 1.
    int64_t raiseEvent(Device *source, int code, int64_t value) override;

    xbusDevice *selected() const { return devices[Sel & 0x0F]; }
    void select(uint32_t value) { Sel = uint8_t(value); }
    uint32_t readOther();
    uint8_t readPoll();
    void writePoll(uint32_t value);
    uint8_t readStatus();
    void writeCommand(uint32_t value);
    uint8_t readData();
    void writeData(uint32_t value);

    xbusDevice *devices[16];      // not owning
    uint8_t Sel;                  // "SelectedDevice"
    ADelegate<void, uint32_t, uint32_t> deviceInterrupt;
    xbusMeiCdDrive *drive;        // slot 0
    xbusId *identify;             // slot 15
};
