/*
 * Gives a 3DO ROM slot a view of an image that starts where a search finds the slot's Opera volume
 * header. The constructor runs search once, which either sets romBase, labelOffset, blockSize and
 * blockCount or refuses the image. size, seek and pos shift the base adapter by romBase, and the
 * sector methods count volume blocks from labelOffset within that view. The file view reads
 * directories through opera_records.h with a read callback. It keeps each open file's avatar, size
 * and position as a hash in openFiles, keyed by handle.
 */
#include "dumpadapter_3do_rom.h"

#include "opera_records.h"

#include <algorithm>
#include <cstring>

namespace {
// Together with SecondBytes, the eight bytes a header candidate must start with, compared in two
// 4-byte reads.
const unsigned char FirstBytes[4] = {0x01, 0x5A, 0x5A, 0x5A};
const unsigned char SecondBytes[4] = {0x5A, 0x5A, 0x01, 0x00};
} // namespace

const char *dumpAdapter3DOrom::identifierOf(int kind)
{
    // An unknown kind gets an empty identifier, which search treats as never matching.
    switch (kind) {
    case Bios:
        return "rom";
    case Font:
        return "rom2";
    case Fmv:
        return "fmvrom";
    default:
        return "";
    }
}

dumpAdapter3DOrom::dumpAdapter3DOrom(AFileProto *file, int kind) : dumpAdapter(file)
{
    search(kind);
}

void dumpAdapter3DOrom::search(int kind)
{
    // A base adapter that is not open leaves every field at 0.
    if (!dumpAdapter::isOpen())
        return;
    dumpAdapter::seek(0);
    const int64_t n = dumpAdapter::size();
    // A size of 0 is an empty image; a negative size means the base could not report one.
    if (n <= 0) {
        refuse(n == 0 ? dumpRefusal::Empty : dumpRefusal::Unreadable);
        return;
    }
    // Whole megabytes, rounded down: a 2.5 MiB image gives m = 2 and two passes, and a 3 MiB one
    // gives m = 3 and is refused. Below 1 MiB m is 0, but one pass still runs.
    const int64_t m = n / Megabyte;
    if (m > 2) {
        refuse("слишком велик для ПЗУ 3DO (3 МБ и больше)");
        return;
    }
    const char *want = identifierOf(kind);
    const bool known = *want != 0;
    const int64_t passes = std::max<int64_t>(m, 1);
    bool atEnd = false;
    // The position is never reset between passes: reads run on sequentially, and pass only decides
    // romBase for a header found during it.
    for (int64_t pass = 0; pass < passes && !atEnd; ++pass) {
        for (int attempt = 0; attempt < AttemptsPerPass; ++attempt) {
            unsigned char w[4];
            // A short read of 1 to 3 bytes is no match and the next attempt reads on; only a read
            // of nothing ends the search.
            const int r = dumpAdapter::read(w, 4);
            // Past the end every further attempt reads nothing: no match
            // can follow, so the search stops instead of making them.
            if (r <= 0) {
                atEnd = true;
                break;
            }
            if (r != 4 || std::memcmp(w, FirstBytes, 4) != 0)
                continue;
            // A mismatch here skips both words, so the next attempt starts 8 bytes after the
            // first.
            if (dumpAdapter::read(w, 4) != 4 || std::memcmp(w, SecondBytes, 4) != 0)
                continue;
            const int64_t p = dumpAdapter::pos() - 8;
            unsigned char header[opera::HeaderSize];
            // Re-reads from the header's first byte; a rejected candidate leaves the position
            // after the header, where the next attempt continues.
            dumpAdapter::seek(p);
            // A candidate cut short by the end of the image is refused.
            if (dumpAdapter::read(header, opera::HeaderSize) != opera::HeaderSize || !known)
                continue;
            // The identifier is lowered before comparing, so "ROM2" matches the Font slot's
            // "rom2".
            if (opera::volumeIdentifier(header).toLower() != AString(want))
                continue;
            const opera::VolumeHeader h = opera::parseHeader(header);
            blockSize = int32_t(h.blockSize);
            blockCount = int32_t(h.blockCount);
            // Example: a header found during the second pass at image byte 0x100010 gives romBase
            // 0x100000 and labelOffset 0x10.
            romBase = int32_t(pass * Megabyte);
            labelOffset = int32_t(p - romBase);
            return;
        }
    }
    refuse(known ? AString("не ПЗУ 3DO этого слота: нет тома «") + AString(want) + AString("»")
                 : AString("не образ для этой платформы"));
}

int64_t dumpAdapter3DOrom::size()
{
    return dumpAdapter::size() - romBase;
}

bool dumpAdapter3DOrom::seek(int64_t p)
{
    // View byte 0 is image byte romBase.
    return dumpAdapter::seek(p + romBase);
}

int64_t dumpAdapter3DOrom::pos()
{
    return dumpAdapter::pos() - romBase;
}

int dumpAdapter3DOrom::sectorSize()
{
    return blockSize;
}

bool dumpAdapter3DOrom::seekSector(int64_t s)
{
    // Sector 0 is the header's block: with blockSize 2048 and labelOffset 0x10, sector 3 is view
    // byte 0x1810.
    return seek(s * blockSize + labelOffset);
}

bool dumpAdapter3DOrom::readSector(void *buf)
{
    // A block size of 0 or less fails without reading.
    return blockSize > 0 && read(buf, blockSize) == blockSize;
}

int64_t dumpAdapter3DOrom::sectorCount()
{
    return blockCount;
}

int64_t dumpAdapter3DOrom::sectorPos()
{
    // A zero block size reports sector 0 instead of dividing by zero.
    return blockSize ? (pos() - labelOffset) / blockSize : 0;
}

// File view

bool dumpAdapter3DOrom::rootDirRef(AVariant::HashType &d)
{
    unsigned char header[opera::HeaderSize];
    // The header is read again on every call rather than kept.
    if (!seekSector(0) || read(header, opera::HeaderSize) != opera::HeaderSize)
        return false;
    d = opera::rootDescriptor(opera::parseHeader(header), opera::RomKeys);
    return true;
}

dumpListing dumpAdapter3DOrom::readDirectory(const AVariant::HashType &d)
{
    const opera::DirRef ref = opera::dirRefOf(d);
    // blockCount bounds the walk. Example: firstBlock 5, blockSize 2048, labelOffset 0x10,
    // directory block size 2048, next 2 gives view byte 0x3810; the 32-bit sum wraps rather than
    // passing 4 GiB.
    return opera::readDirectory(
        ref, uint32_t(blockCount), opera::RomKeys, [this, &ref](int64_t next, unsigned char *buf, int len) {
            // Directory blocks are addressed from the volume header; later
            // blocks in unsigned 32-bit arithmetic, as the guest computes.
            const bool at = next == 0
                ? seekSector(ref.firstBlock)
                : seek(uint32_t(uint32_t(blockSize) * ref.firstBlock + uint32_t(labelOffset)
                                + uint32_t(next) * ref.blockSize));
            return at && read(buf, len) == len;
        });
}

bool dumpAdapter3DOrom::walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count)
{
    return opera::walkDirs(d, path, index, count,
                           [this](const AVariant::HashType &dir) { return readDirectory(dir); });
}

dumpListing dumpAdapter3DOrom::listDir(const dumpPath &path)
{
    if (!isOpen())
        return dumpListing();
    // Saved and restored through the base adapter, so a caller reading the ROM keeps its place.
    const int64_t saved = dumpAdapter::pos();
    dumpListing result;
    AVariant::HashType d;
    if (rootDirRef(d))
        result = opera::listPath(d, path, [this](const AVariant::HashType &dir) { return readDirectory(dir); });
    dumpAdapter::seek(saved);
    return result;
}

AVariant dumpAdapter3DOrom::fileInfo(const dumpPath &path)
{
    if (!isOpen())
        return AVariant();
    // As in listDir, the position is put back even when the root or the path is not found.
    const int64_t saved = dumpAdapter::pos();
    AVariant result;
    AVariant::HashType d;
    if (rootDirRef(d))
        result = opera::pathInfo(d, path, [this](const AVariant::HashType &dir) { return readDirectory(dir); });
    dumpAdapter::seek(saved);
    return result;
}

int dumpAdapter3DOrom::openEntry(const AVariant &descriptor)
{
    if (!isOpen())
        return -1;
    bool ok = false;
    const AVariant::HashType h = descriptor.toHash(&ok);
    // A descriptor that is not a hash, or whose type is not "file", gets -1 and no handle.
    if (!ok)
        return -1;
    const int32_t t = h.indexOf(AString("type"));
    if (t < 0 || h.valueAt(t).toString() != AString("file"))
        return -1;
    AVariant::HashType record;
    // Only the numbers the reads need are copied, and pos starts at 0; a negative handle from
    // freeHandle stores nothing and is returned as is.
    record.insert("avatar", AVariant(opera::intKey(h, "avatar")));
    record.insert("subsize", AVariant(opera::intKey(h, "subsize")));
    record.insert("subcount", AVariant(opera::intKey(h, "subcount")));
    record.insert("size", AVariant(opera::intKey(h, "size")));
    record.insert("pos", AVariant(int64_t(0)));
    const int handle = freeHandle();
    if (handle >= 0)
        openFiles.insert(handle, AVariant(record));
    return handle;
}

int dumpAdapter3DOrom::readFile(int handle, void *buf, int len)
{
    if (!isOpen())
        return -1;
    const int32_t at = openFiles.indexOf(handle);
    if (at < 0)
        return -1;
    AVariant::HashType h = openFiles.valueAt(at).toHash();
    const int64_t avatar = opera::intKey(h, "avatar");
    const int64_t fpos = opera::intKey(h, "pos");
    const int64_t fsize = opera::intKey(h, "size");
    const int64_t saved = dumpAdapter::pos();
    // File data are addressed from the start of the view.
    if (!seek(avatar * blockSize + fpos)) {
        dumpAdapter::seek(saved);
        return -1;
    }
    // The bytes left, fsize - fpos, are cut to 32 bits: with size 5000 and pos 5000 the read asks
    // for 0 bytes, and a negative result gives -1.
    const int32_t want = std::min<int32_t>(len, int32_t(uint32_t(fsize - fpos)));
    const int r = want < 0 ? -1 : read(buf, want);
    if (r >= 0) {
        openFiles.insert(handle, AVariant()); // update the record in place, not a copy
        // Advances by the bytes actually read, so the next readFile continues after a short read.
        h.insert("pos", AVariant(fpos + r));
        openFiles.insert(handle, AVariant(h));
    }
    dumpAdapter::seek(saved);
    return r;
}

bool dumpAdapter3DOrom::seekFile(int handle, int64_t p)
{
    const int32_t at = openFiles.indexOf(handle);
    if (at < 0)
        return false;
    AVariant::HashType h = openFiles.valueAt(at).toHash();
    // Seeking to exactly the size is allowed; the next read then asks for 0 bytes.
    if (p < 0 || p > opera::intKey(h, "size"))
        return false;
    h.insert("pos", AVariant(p));
    openFiles.insert(handle, AVariant(h));
    return true;
}

int64_t dumpAdapter3DOrom::filePos(int handle)
{
    const int32_t at = openFiles.indexOf(handle);
    // An unknown handle reports 0, like an open file at its start; fileSize does the same for
    // size.
    return at < 0 ? 0 : opera::intKey(openFiles.valueAt(at).toHash(), "pos");
}

int64_t dumpAdapter3DOrom::fileSize(int handle)
{
    const int32_t at = openFiles.indexOf(handle);
    return at < 0 ? 0 : opera::intKey(openFiles.valueAt(at).toHash(), "size");
}
