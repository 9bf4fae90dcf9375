// XBUS: device table, selection and the port operations.
#include "dev_xbus.h"

#include "xbus_cd_drive.h"
#include "xbus_id.h"

// These are the defaults for a slot device that does not override a port: reads give 0, poll gives
// 0x30, and writes are ignored.
void xbusDevice::tick(uint32_t) {}
uint8_t xbusDevice::readStatus() { return 0; }
void xbusDevice::writeCommand(uint8_t) {}
uint8_t xbusDevice::readPoll() { return 0x30; }
void xbusDevice::writePoll(uint32_t) {}
uint8_t xbusDevice::readData() { return 0; }
void xbusDevice::writeData(uint32_t) {}
uint32_t xbusDevice::readOther() { return 0; }

// devices{} leaves slots 1-14 null, and every port method treats a null selection as an empty
// slot.
devXBUS::devXBUS(const AString &name, Device *parent, int mediaSlot)
    : Device(name, parent), devices{}, Sel(0), drive(nullptr), identify(nullptr)
{
    // Heap children in tree order; the base destructor deletes them.
    drive = new xbusMeiCdDrive("CD-Drive", this, mediaSlot);
    identify = new xbusId("Identify", this);
    devices[0] = drive;
    devices[15] = identify;
    addBlock("SelectedDevice", &Sel, sizeof Sel, "8@h");
}

devXBUS::~devXBUS()
{
    // The responder goes first, then the drive.
    delete identify;
    delete drive;
    // Clearing children after the explicit deletes keeps the base destructor from deleting the two
    // devices a second time.
    children.clear();
}

void devXBUS::reset()
{
    // Selection goes back to slot 0, the CD drive.
    Sel = 0;
    Device::reset();
}

int64_t devXBUS::raiseEvent(Device *source, int code, int64_t value)
{
    // Code 2 stops here and goes no further up the tree; every other code is passed on through
    // Device::raiseEvent.
    if (code == 2) {
        deviceInterrupt(0x4, 0);
        return 1;
    }
    return Device::raiseEvent(source, code, value);
}

uint32_t devXBUS::readOther()
{
    xbusDevice *d = selected();
    return d ? d->readOther() : 0;
}

uint8_t devXBUS::readPoll()
{
    xbusDevice *d = selected();
    const uint8_t v = d ? d->readPoll() : 0x30;
    // With Sel bit 7 set only the low nibble passes: a drive poll of 0x3C reads 0x0C, and an empty
    // slot's 0x30 reads 0.
    return (Sel & 0x80) ? (v & 0x0F) : v;
}

void devXBUS::writePoll(uint32_t value)
{
    if (xbusDevice *d = selected())
        d->writePoll(value);
}

uint8_t devXBUS::readStatus()
{
    xbusDevice *d = selected();
    return d ? d->readStatus() : 0;
}

void devXBUS::writeCommand(uint32_t value)
{
    // Only the low 8 bits of the written value reach the device.
    if (xbusDevice *d = selected())
        d->writeCommand(uint8_t(value));
}

uint8_t devXBUS::readData()
{
    xbusDevice *d = selected();
    return d ? d->readData() : 0;
}

void devXBUS::writeData(uint32_t value)
{
    if (xbusDevice *d = selected())
        d->writeData(value);
}
