// Media slots: each operation forwards to the adapter the library attached
// to the slot; an empty slot gives the "nothing attached" result.
#include "qfrontend.h"

#include "dumpadapter.h"

AString QFrontend::xGetMediaDigest(int slot)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    return a ? a->fastMd5().toHex() : AString();
}

bool QFrontend::xSeekMediaSector(int slot, int sector)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    return a && a->seekSector(sector);
}

int QFrontend::xReadMediaSector(int slot, uint8_t *buffer)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    return a && a->readSector(buffer) ? a->sectorSize() : 0;
}

int QFrontend::xGetMediaSectorCount(int slot)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    return a ? static_cast<int>(static_cast<uint32_t>(a->sectorCount())) : 0;
}

int QFrontend::xLoadMedia(int slot, void *buffer, int size)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    if (!a)
        return -1;
    a->seek(0);
    return a->read(buffer, size);
}

bool QFrontend::xStoreMedia(int slot, const void *buffer, int size)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    if (!a)
        return false;
    a->seek(0);
    return a->write(buffer, size) == size;
}
