// Media slots: each operation forwards to the adapter the library attached
// to the slot; an empty slot gives the "nothing attached" result.  An image
// that cannot be written back (NVRAM at power-off) is told with its file
// and the reason, in a message after the current frame.
#include "qfrontend.h"

#include "afile.h"
#include "atranslation.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "prompt.h"
#include "work_folder.h"

#include <QDebug>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <cerrno>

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
    const char *bytes = static_cast<const char *>(buffer);
    int left = size;
    int error = 0;
    // A short write is followed by another, which gives the system's reason.
    while (left > 0) {
        errno = 0;
        const int n = a->write(bytes, left);
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        bytes += std::min(n, left);
        left -= std::min(n, left);
    }
    if (left == 0)
        return true;
    const auto *disk = dynamic_cast<const AFile *>(a->imageFile());
    const QString file = disk ? QDir::toNativeSeparators(disk->path().toQString()) : QString();
    const QString reason = fileErrorText(error).toQString();
    const QString text = file.isEmpty()
                             ? translate(AString("NVRAM не записан: %1.")).toQString().arg(reason)
                             : translate(AString("Файл NVRAM %1 не записан: %2.")).toQString().arg(file, reason);
    qWarning().noquote() << "Warning::>" << text;
    QTimer::singleShot(0, this, [this, text] {
        prompt::warning(window(), translate(AString("NVRAM")).toQString(), text);
    });
    return false;
}
