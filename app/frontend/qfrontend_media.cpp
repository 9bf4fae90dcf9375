// Media slots: each operation forwards to the adapter the library attached
// to the slot; an empty slot gives the "nothing attached" result.  An image
// file written back (NVRAM at power-off) is written whole beside itself and
// renamed over its name, so a crash or a full disk leaves the old image as
// it was.  Only a regular file opened for writing, with no link at its name,
// is written in place instead: where no file can be made beside it, and
// where the disk or the quota has no room for one but the image is already
// as long as what is written (so it does not grow).  A symbolic link at an
// NVRAM file's name is read through but never written: the write-back puts
// a regular file in its place, the link's target as it was.
// NVRAM that is not written back is never dropped without a word: a failed
// write, a slot without a usable file, an image the machine could not read
// at its start (kept as it is: the machine's preset would replace the saves
// in it) are told with the file and the reason, through the notice queue
// (one box at a time, once the event loop comes round, or before a quit
// lets the window go).
#include "qfrontend.h"

#include "afile.h"
#include "asavefile.h"
#include "atranslation.h"
#include "binarfile.h"
#include "dumpadapter.h"
#include "work_folder.h"

#include <QDebug>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writes size bytes over the start of an image that is no disk file: 0, or
// the system's error number (-1 when a failed write gave none).  A short
// write is followed by another, which gives the reason.
int writeInPlace(dumpAdapter *a, const void *buffer, int size)
{
    a->seek(0);
    const char *bytes = static_cast<const char *>(buffer);
    int left = size;
    while (left > 0) {
        errno = 0;
        const int n = a->write(bytes, left);
        if (n < 0)
            return errno ? errno : -1;
        if (n == 0)
            return EIO;
        bytes += std::min(n, left);
        left -= std::min(n, left);
    }
    return 0;
}

// Puts a new regular file at the image's name holding size bytes and then
// what the image has beyond them (a file longer than what the machine
// writes keeps its tail); the file read so far (a link's target) is never
// written.  The adapter is then on the new file, which later reads and
// writes take.  0, or the system's error number (the name then as it was);
// noFileBeside tells that no new file could be made beside it.
int replaceImage(dumpAdapter *a, AFile *disk, const void *buffer, int size, bool &noFileBeside)
{
    ASaveFile out(disk->path());
    noFileBeside = !out.open();
    if (noFileBeside || !out.write(buffer, size))
        return out.error();
    const int64_t total = a->size();
    if (total > size) {
        if (!a->seek(size))
            return EIO;
        std::vector<char> block(65536);
        for (int64_t left = total - size; left > 0;) {
            errno = 0;
            const int n = a->read(block.data(), int(std::min<int64_t>(left, int64_t(block.size()))));
            if (n <= 0)
                return n < 0 && errno ? errno : EIO;
            if (!out.write(block.data(), n))
                return out.error();
            left -= n;
        }
    }
    if (!out.commit())
        return out.error();
    disk->close();
    if (!disk->open(AFileProto::Read | AFileProto::Write | AFileProto::NoFollow))
        disk->open(AFileProto::Read);
    return 0;
}

// The write-back over the image where it stands, after the file beside it
// failed with error: only the regular file at the image's name (no link
// followed) and only an image the library opened for writing.  Where the
// folder takes no new file, any such file; where the disk or the quota has
// no room, only one already at least size bytes long, so the file does not
// grow (a shorter one surely needs room).  Its blocks may need room all the
// same (a hole in a sparse file, an extent shared with a copy where the file
// system copies on write): a write cut short there leaves the image part
// new, and is told as not written.  The bytes go in one write and are
// synced, so such a file system, or a network one, tells of no room before
// the write is taken as done.  0, or the error to report (the first one
// where the file is not written).
int writeOverImage(AFile *disk, const void *buffer, int size, int error, bool noFileBeside)
{
    const bool noRoom = error == ENOSPC || error == EDQUOT;
    if (!(disk->openMode() & AFileProto::Write) || !(noRoom || noFileBeside))
        return error;
    int fd;
    do {
        fd = ::open(disk->path().constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return error;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (noRoom && st.st_size < size)) {
        ::close(fd);
        return error;
    }
    const char *bytes = static_cast<const char *>(buffer);
    int result = 0;
    for (off_t at = 0; at < size;) {
        const ssize_t n = ::pwrite(fd, bytes + at, size_t(size - at), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            result = n < 0 ? errno : EIO;
            break;
        }
        at += n;
    }
    if (!result && ::fsync(fd) != 0)
        result = errno;
    if (::close(fd) != 0 && !result)
        result = errno;
    return result;
}

QString tr8(const char *text)
{
    return translate(AString(text)).toQString();
}

// "NVRAM not written: reason." naming the file when there is one, and what
// that costs the player.
QString nvramNotWritten(const QString &file, const QString &reason)
{
    return (file.isEmpty() ? tr8("NVRAM не записан: %1.").arg(reason)
                           : tr8("Файл NVRAM %1 не записан: %2.").arg(file, reason)) +
           QLatin1Char(' ') + tr8("Сохранения игры за этот сеанс потеряны.");
}

// The file of an image, empty for one that is no disk file.
AString imagePath(dumpAdapter *a)
{
    auto *disk = a ? dynamic_cast<AFile *>(a->imageFile()) : nullptr;
    return disk ? disk->path() : AString();
}

// The image whose read failed, with the reason.
QFrontend::UnreadImage unreadImage(dumpAdapter *a, int error)
{
    QFrontend::UnreadImage unread;
    unread.path = imagePath(a);
    unread.error = error;
    if (auto *disk = dynamic_cast<AFile *>(a->imageFile()))
        unread.identified = disk->identity(unread.device, unread.inode);
    return unread;
}

// Whether a serves the image whose read failed: the same disk file however
// its path is spelled now (a state load may open it as an absolute path, or
// through a link); an image that is no disk file by its (empty) path.
bool isUnread(const QFrontend::UnreadImage &unread, dumpAdapter *a)
{
    if (!unread.identified)
        return unread.path == imagePath(a);
    auto *disk = dynamic_cast<AFile *>(a->imageFile());
    uint64_t device = 0, inode = 0;
    return disk && disk->identity(device, inode) && device == unread.device && inode == unread.inode;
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
    if (!fault.isEmpty())
        tellLater(tr8("Образ"), fault);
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
    unreadMedia.remove(slot);
    if (!a)
        return -1;
    // Read to size or the image's end, as the library's power-on check
    // reads it: a read that meets a bad block gives the bytes before it and
    // the next one fails. A failed load serves nothing (the machine keeps
    // its preset) and its image is never written over.
    std::vector<char> bytes(size_t(std::max(size, 0)));
    a->seek(0);
    int got = 0;
    while (got < size) {
        errno = 0;
        const int n = a->read(bytes.data() + got, size - got);
        if (n < 0) {
            unreadMedia.insert(slot, unreadImage(a, errno));
            tellArchiveFault(a);
            return -1;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > 0)
        std::memcpy(buffer, bytes.data(), size_t(got));
    return got;
}

void QFrontend::tellNvramFault(const QString &text)
{
    qWarning().noquote() << "Warning::>" << text;
    tellLater(tr8("NVRAM"), text);
}

bool QFrontend::xStoreMedia(int slot, const void *buffer, int size)
{
    // The working folder and its NVRAM files are not this copy's to write
    // (the copy said so at its start).
    if (!workFolderWritable())
        return false;
    dumpAdapter *a = mediaAdapters.value(slot, nullptr);
    if (!a) {
        // The library found no file it could use for the slot.
        tellNvramFault(tr8("NVRAM не записан: его файл не удалось открыть.") + QLatin1Char(' ') +
                       tr8("Сохранения игры за этот сеанс потеряны."));
        return false;
    }
    auto *disk = dynamic_cast<AFile *>(a->imageFile());
    const QString file = disk ? QDir::toNativeSeparators(disk->path().toQString()) : QString();
    // A failed read belongs to the image read: a state load or a replay that
    // has put another file in the slot since does not carry it.
    if (unreadMedia.contains(slot) && !isUnread(unreadMedia.value(slot), a))
        unreadMedia.remove(slot);
    if (unreadMedia.contains(slot)) {
        // Read and failed at power-on: what the image holds stays as it is.
        const UnreadImage unread = unreadMedia.value(slot);
        const QString why = fileErrorText(unread.error, unread.path, FileUse::Read).toQString();
        tellNvramFault(nvramNotWritten(
            file, tr8("при включении он не прочитался (%1), а запись поверх него стёрла бы сохранения в нём")
                      .arg(why)));
        return false;
    }
    bool noFileBeside = false;
    int error = disk ? replaceImage(a, disk, buffer, size, noFileBeside) : writeInPlace(a, buffer, size);
    if (error && disk)
        error = writeOverImage(disk, buffer, size, error, noFileBeside);
    if (!error)
        return true;
    tellNvramFault(nvramNotWritten(file, fileErrorText(error, disk ? disk->path() : AString()).toQString()));
    return false;
}
