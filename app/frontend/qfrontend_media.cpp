// Media slots: each operation forwards to the adapter the library attached
// to the slot; an empty slot gives the "nothing attached" result.
#include "qfrontend.h"

#include "atranslation.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "prompt.h"
#include "work_folder.h"

#include <QTimer>

namespace {

// A block of an archive that does not decode is never served silently: the
// first failed read of each archive is told, between frames (not from inside
// the machine's read).
QString archiveFault(dumpAdapter *a)
{
    auto *archive = a ? dynamic_cast<binArFile *>(a->imageFile()) : nullptr;
    if (!archive || !archive->takeDamageReport())
        return QString();
    return translate(AString("Архив образа повреждён: блок %1 не распаковывается, машина его не получает."))
        .toQString()
        .arg(archive->damagedBlock());
}

} // namespace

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

void QFrontend::tellArchiveFault(dumpAdapter *a)
{
    const QString fault = archiveFault(a);
    if (fault.isEmpty())
        return;
    QTimer::singleShot(0, this, [this, fault] {
        prompt::warning(window(), translate(AString("Образ")).toQString(), fault);
    });
}

int QFrontend::xReadMediaSector(int slot, uint8_t *buffer)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    if (a && a->readSector(buffer))
        return a->sectorSize();
    tellArchiveFault(a);
    return 0;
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
    const int got = a->read(buffer, size);
    if (got < 0)
        tellArchiveFault(a);
    return got;
}

bool QFrontend::xStoreMedia(int slot, const void *buffer, int size)
{
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    // The working folder and its NVRAM files are not this copy's to write.
    if (!a || !workFolderWritable())
        return false;
    a->seek(0);
    return a->write(buffer, size) == size;
}
