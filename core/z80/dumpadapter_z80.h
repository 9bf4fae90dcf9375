// The library's view of the Z80 consoles' cartridge and BIOS images.
//
// dumpAdapterCVrom checks a ColecoVision image once, when it is made: slot 0
// (BIOS) must be exactly 8192 bytes starting 31 B9 (ld sp,...), slot 1
// (cartridge) 1 to 32768 bytes starting 55 AA or AA 55. An accepted image is
// shown unchanged.
//
// dumpAdapterSMSrom shows an SG-1000 / Master System / Game Gear cartridge
// without the 512-byte header that copiers put in front of it (a file whose
// size modulo 16 KB is 512): size, seek and pos are shifted past it, reads
// continue from the file's position, so the machine and the quick digest see
// the bare ROM. Files of 0 bytes or above 4 MB (header included) are refused.
//
// A refused image has its file closed at once: isOpen() answers false and
// every read fails, as for an image that could not be opened; refusal()
// says why. The adapters show nothing themselves.
#pragma once

#include <cstdint>

#include "dumpadapter.h"

class dumpAdapterCVrom : public dumpAdapter
{
public:
    enum Slot : int { Bios = 0, Cartridge = 1 };

    dumpAdapterCVrom(AFileProto *file, int slot);
    ~dumpAdapterCVrom() override;
};

class dumpAdapterSMSrom : public dumpAdapter
{
public:
    static constexpr int64_t kMaxSize = 4194304;
    static constexpr int32_t kCopierHeader = 512;

    explicit dumpAdapterSMSrom(AFileProto *file);
    ~dumpAdapterSMSrom() override;

    int64_t size() override;
    bool seek(int64_t position) override;
    int64_t pos() override;

    int32_t headerSize = 0;    // 0 or 512 leading bytes hidden
};
