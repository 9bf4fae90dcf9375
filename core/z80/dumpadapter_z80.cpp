/*
 * Checks each image once in its constructor and calls refuse() with a reason when it fails. The
 * ColecoVision adapter leaves the bytes untouched; the Master System adapter hides a copier header
 * by shifting size, seek and pos by headerSize.
 */
#include "dumpadapter_z80.h"

dumpAdapterCVrom::dumpAdapterCVrom(AFileProto *f, int slot) : dumpAdapter(f)
{
    const int64_t n = dumpAdapter::size();
    uint8_t b[2] = {0, 0};
    // If the seek fails, b stays zero, so the signature checks below reject the image.
    if (dumpAdapter::seek(0))
        dumpAdapter::read(b, 2);

    if (!file->openMode())
        return;
    const char *why = nullptr;
    if (n <= 0)
        why = n == 0 ? dumpRefusal::Empty : dumpRefusal::Unreadable;
    else if (slot == Bios && n != 8192)
        why = "BIOS ColecoVision занимает ровно 8192 байта";
    else if (slot == Bios && !(b[0] == 0x31 && b[1] == 0xB9))
        why = "не BIOS ColecoVision: нет байтов 31 B9 в начале";
    else if (slot == Cartridge && n > 32768)
        why = "слишком велик для картриджа ColecoVision (больше 32768 байт)";
    else if (slot == Cartridge &&
             !((b[0] == 0x55 && b[1] == 0xAA) || (b[0] == 0xAA && b[1] == 0x55)))
        why = "не картридж ColecoVision: нет метки 55 AA или AA 55 в начале";
    else if (slot != Bios && slot != Cartridge)
        why = "не образ для этой платформы";
    // Rewinds after the two-byte signature read so an accepted image is read from its start.
    if (why)
        refuse(why);
    else
        dumpAdapter::seek(0);
}

dumpAdapterCVrom::~dumpAdapterCVrom() = default;

dumpAdapterSMSrom::dumpAdapterSMSrom(AFileProto *f) : dumpAdapter(f)
{
    const int64_t n = dumpAdapter::size();
    dumpAdapter::seek(0);
    // Example: 33280 bytes is 33280 % 16384 = 512, so 512 bytes are hidden; 32768 bytes hides
    // none.
    headerSize = n > 0 && n % 16384 == kCopierHeader ? kCopierHeader : 0;
    if (!file->openMode())
        return;
    if (n <= 0)
        refuse(n == 0 ? dumpRefusal::Empty : dumpRefusal::Unreadable);
    else if (n > kMaxSize)
        refuse("слишком велик для картриджа (больше 4 МБ)");
}

dumpAdapterSMSrom::~dumpAdapterSMSrom() = default;

int64_t dumpAdapterSMSrom::size()
{
    const int64_t n = dumpAdapter::size();
    // A negative error result passes through unshifted.
    return n < 0 ? n : n - headerSize;
}

bool dumpAdapterSMSrom::seek(int64_t position)
{
    if (position < 0)
        return false;
    // Position 0 maps to file offset headerSize, the first ROM byte.
    return dumpAdapter::seek(position + headerSize);
}

int64_t dumpAdapterSMSrom::pos()
{
    const int64_t p = dumpAdapter::pos();
    return p < 0 ? p : p - headerSize;
}
