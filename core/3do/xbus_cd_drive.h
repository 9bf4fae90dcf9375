// The CD-ROM drive in XBUS slot 0 of the 3DO.
//
// CLIO ticks the drive with the scaled ARM cycles of every slice, whatever
// device the XBUS has selected; the guest talks to it through the XBUS ports.
// This form answers every port with the base defaults (no disc, no data);
// `speedCycles` is the option "CD-ROM Speed" (cycles per sector).
#pragma once

#include <cstdint>

#include "dev_xbus.h"

class xbusMeiCdDrive : public xbusDevice
{
public:
    xbusMeiCdDrive(const AString &name, Device *parent, int mediaSlot);

    int mediaSlot;
    uint32_t speedCycles;
};
