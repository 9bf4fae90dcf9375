#include "dumpadapter_z80.h"

dumpAdapterCVrom::dumpAdapterCVrom(AFileProto *f, int slot) : dumpAdapter(f)
{
    const int64_t n = dumpAdapter::size();
    uint8_t b[2] = {0, 0};
    if (dumpAdapter::seek(0))
        dumpAdapter::read(b, 2);

    bool fit = false;
    if (slot == Bios)
        fit = n == 8192 && b[0] == 0x31 && b[1] == 0xB9;
    else if (slot == Cartridge)
        fit = n >= 1 && n <= 32768 &&
              ((b[0] == 0x55 && b[1] == 0xAA) || (b[0] == 0xAA && b[1] == 0x55));
    if (fit)
        dumpAdapter::seek(0);
    else
        file->close();
}

dumpAdapterCVrom::~dumpAdapterCVrom() = default;

dumpAdapterSMSrom::dumpAdapterSMSrom(AFileProto *f) : dumpAdapter(f)
{
    const int64_t n = dumpAdapter::size();
    dumpAdapter::seek(0);
    headerSize = n > 0 && n % 16384 == kCopierHeader ? kCopierHeader : 0;
    if (n <= 0 || n > kMaxSize)
        file->close();
}

dumpAdapterSMSrom::~dumpAdapterSMSrom() = default;

int64_t dumpAdapterSMSrom::size()
{
    const int64_t n = dumpAdapter::size();
    return n < 0 ? n : n - headerSize;
}

bool dumpAdapterSMSrom::seek(int64_t position)
{
    if (position < 0)
        return false;
    return dumpAdapter::seek(position + headerSize);
}

int64_t dumpAdapterSMSrom::pos()
{
    const int64_t p = dumpAdapter::pos();
    return p < 0 ? p : p - headerSize;
}
