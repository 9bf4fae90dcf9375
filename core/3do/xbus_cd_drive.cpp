// CD-ROM drive: device.
#include "xbus_cd_drive.h"

xbusMeiCdDrive::xbusMeiCdDrive(const AString &name, Device *parent, int slot)
    : xbusDevice(name, parent), mediaSlot(slot), speedCycles(83333)
{
}
