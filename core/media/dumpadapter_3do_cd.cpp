/*
 * Reads a 3DO disc image, plain or raw. examine finds the volume header by its two marker words in
 * the first megabyte and takes the block count and block size from it. When a sector sync field
 * lies 16 bytes before that header, it also measures the raw sector stride. The data view then
 * shows only the 2048 user bytes of each block: mapView and viewOf translate view offsets to file
 * offsets and back, and readAt gathers runs of whole sectors per read. The file view walks
 * directories through the opera helpers and keeps each open file's descriptor, plus its position,
 * in openFiles. An image shorter than its header declares can be offered as a zero-padded ISO,
 * chosen by offerIso and written by writeIso.
 */
#include "dumpadapter_3do_cd.h"

#include "adigest.h"
#include "afile.h"
#include "asavefile.h"
#include "opera_records.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {
constexpr int UserBytes = 2048;
constexpr int64_t SearchLimit = 999999;     // the position after a read may not pass it
constexpr uint32_t FirstWord = 0x5A5A5A01;  // 01 5A 5A 5A, little-endian
constexpr uint32_t SecondWord = 0x00015A5A; // 5A 5A 01 00, little-endian
// Shortest raw sector stride tried: 2048 user bytes plus the 16 bytes that precede them. The
// search adds up to StrideWindow bytes to it.
constexpr int MinStride = 2064;
constexpr int StrideWindow = 500;
// Blocks per write group in writeIso and per digest record in CheckPlatformSign; 16 blocks are
// 32768 bytes.
constexpr int GroupBlocks = 16;
constexpr int GroupBytes = GroupBlocks * UserBytes;
// Most raw sectors fetched by one bulk read in readAt.
constexpr int BulkBlocks = 32;
// Blocks of the largest CD-ROM in use: 80 minutes of 75 sectors a second.
// No 3DO disc holds more, so a volume header that declares more is damaged
// and never decides how much the repair writes.
constexpr int64_t MaxCdBlocks = 80 * 60 * 75;

// Built from single bytes, so the result does not depend on the host's byte order.
uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads up to n bytes, going on after short reads; the count read.
int64_t readFully(AFileProto *f, unsigned char *out, int64_t n)
{
    int64_t done = 0;
    while (done < n) {
        // Read in chunks of at most 1 MiB, so each count fits the int that read takes.
        const int64_t want = std::min<int64_t>(n - done, 1 << 20);
        const int r = f->read(out + done, int(want));
        if (r <= 0)
            break;
        done += r;
    }
    return done;
}

uint32_t widen5(uint32_t c)
{
    // Spreads a 5-bit channel over 8 bits by repeating its top bits: 31 becomes 255, 16 becomes
    // 132, and 0 stays 0.
    return (c << 3) | (c >> 2);
}
} // namespace

const char *const dumpAdapter3DOcd::ConvertCaption = "Укажите файл в который будет сконвертирован образ";
const char *const dumpAdapter3DOcd::ConvertFilter = "Образ диска (*.iso)";

dumpAdapter3DOcd::dumpAdapter3DOcd(AFileProto *file, int mode) : dumpAdapter(file)
{
    examine(mode);
}

void dumpAdapter3DOcd::examine(int mode)
{
    // Zeroed first, so a refused image answers size 0 and isOpen false through blockCount.
    blockCount = blockSize = labelOffset = blockStride = 0;
    if (!dumpAdapter::isOpen())
        return;
    const int64_t imageSize = dumpAdapter::size();
    // Uses the base data view, because the derived one depends on the fields this method sets.
    if (imageSize <= 0 || !dumpAdapter::seek(0)) {
        refuse(imageSize == 0 ? dumpRefusal::Empty : dumpRefusal::Unreadable);
        return;
    }

    // The search, on the first megabyte read at once: words at multiples of
    // 4; a first word without its second drops both.
    std::vector<unsigned char> head(size_t(std::min<int64_t>(imageSize, SearchLimit + 1)));
    // Reads at most SearchLimit + 1 bytes; a shorter file gives a smaller got, and got bounds the
    // search.
    const int64_t got = readFully(file, head.data(), int64_t(head.size()));
    int64_t at = 0;
    int64_t found = -1;
    for (;;) {
        // Both limits apply: got stops the search in a short file, and SearchLimit stops it once a
        // word would end past 999999.
        if (at + 4 > got || at + 4 > SearchLimit)
            break;
        const uint32_t w = le32(&head[size_t(at)]);
        at += 4;
        if (w != FirstWord)
            continue;
        // A first word that ends the read data ends the search, since its second word cannot be
        // checked.
        if (at + 4 > got)
            break;
        const uint32_t w2 = le32(&head[size_t(at)]);
        at += 4;
        if (w2 != SecondWord)
            continue;
        found = at - 8;
        break;
    }
    // The megabyte buffer is freed before the rest of the examination.
    head.clear();
    head.shrink_to_fit();
    if (found < 0) {
        refuse("не образ диска 3DO: в первом мегабайте нет заголовка тома");
        return;
    }

    // The header's file offset. In a plain image this is the start of block 0.
    labelOffset = int32_t(found);
    unsigned char header[opera::HeaderSize];
    if (!dumpAdapter::seek(labelOffset)
        || readFully(file, header, opera::HeaderSize) != opera::HeaderSize) {
        labelOffset = 0;
        refuse("образ диска 3DO обрезан внутри заголовка тома");
        return;
    }
    // Header fields are big-endian: bytes 80 to 83 hold the block count, and bytes 76 to 79 the
    // block size.
    blockCount = int32_t(opera::be32(header + 80));
    blockSize = int32_t(opera::be32(header + 76));
    dumpAdapter::seek(labelOffset);
    blockStride = 0;

    int lead = 0;
    // A raw sector has a 12-byte sync field and 4 more bytes before its user data. A sync field 16
    // bytes before the header therefore marks a raw image, and lead records those 16 bytes.
    if (labelOffset >= 16 && isSyncAt(int64_t(labelOffset) - 16)) {
        // Tries every stride from 2064 to 2563, looking for the next sector's sync after the
        // header's block; the last match in the window wins. A 2352-byte sector matches at i =
        // 288, since its next sync lies 2048 + 288 bytes past the header.
        for (int i = 0; i < StrideWindow; ++i)
            if (isSyncAt(int64_t(labelOffset) + UserBytes + i))
                blockStride = MinStride + i;
        lead = 16;
    } else {
        // In a plain image the user blocks lie back to back.
        blockStride = UserBytes;
    }

    const char *why = nullptr;
    if (blockSize != UserBytes)
        why = "заголовок тома 3DO повреждён: размер блока не 2048";
    else if (blockCount <= 0)
        why = "заголовок тома 3DO повреждён: число блоков не больше 0";
    else if (blockStride == 0)
        why = "сырой образ диска 3DO без второго поля синхронизации сектора";
    if (why) {
        blockCount = 0;
        refuse(why);
        return;
    }
    // Bytes the file must hold: blockCount strides, counted from the first sector's start.
    // Example: a raw header at 16 with stride 2352 and 1000 blocks needs 1000 * 2352 + 16 - 16 =
    // 2352000 bytes.
    const int64_t required = int64_t(blockCount) * blockStride + labelOffset - lead;
    if (required <= imageSize)
        return;
    const int64_t declared = blockCount;
    blockCount = 0;
    // blockCount stays 0 on this path, so the adapter is not open either way. When the offer is
    // cancelled, nothing is refused: the file stays open and refusal stays empty, yet isOpen
    // answers false.
    if (mode == 1 && isoRepairable(declared, lead))
        offerIso(declared, lead);
    else if (m_refusal.isEmpty())
        refuse(AString("образ диска 3DO обрезан: заголовок тома объявляет ") + AString::number(declared) +
               AString(" блоков, в файле их ") + AString::number(presentBlocks(lead)));
}

int64_t dumpAdapter3DOcd::presentBlocks(int lead)
{
    // Counts the whole strides after the first sector's start. A partial last sector is not
    // counted, and a file that ends before the header gives 0.
    return std::max<int64_t>(0, (dumpAdapter::size() - labelOffset + lead) / blockStride);
}

bool dumpAdapter3DOcd::isoRepairable(int64_t declared, int lead)
{
    // MaxCdBlocks is 80 * 60 * 75 = 360000 blocks.
    if (declared > MaxCdBlocks) {
        refuse(AString("заголовок тома 3DO объявляет ") + AString::number(declared) +
               AString(" блоков: больше, чем вмещает CD (") + AString::number(MaxCdBlocks) +
               AString(")"));
        return false;
    }
    const int64_t present = presentBlocks(lead);
    // The zero padding may not exceed what is present. With 300 blocks present, 600 declared
    // passes (300 padded) but 601 does not.
    if (declared - present > present) {
        refuse(AString("заголовок тома 3DO объявляет ") + AString::number(declared) +
               AString(" блоков, а в файле их ") + AString::number(present) +
               AString(": дополнять нулями больше половины диска бессмысленно"));
        return false;
    }
    return true;
}

bool dumpAdapter3DOcd::isSyncAt(int64_t offset)
{
    // Goes through the base view and puts the file position back, so probing never moves the
    // derived view.
    const int64_t saved = dumpAdapter::pos();
    unsigned char b[12];
    bool ok = dumpAdapter::seek(offset) && dumpAdapter::read(b, 12) == 12;
    dumpAdapter::seek(saved);
    if (!ok)
        return false;
    // The field checked is 00, then ten FF bytes, then 00.
    if (b[0] != 0 || b[11] != 0)
        return false;
    for (int i = 1; i <= 10; ++i)
        if (b[i] != 0xFF)
            return false;
    return true;
}

void dumpAdapter3DOcd::offerIso(int64_t declared, int lead)
{
    if (!gDumpSaveNameHook)
        return;
    // Only a plain AFile has a path to suggest; for any other file the suggestion is just ".iso".
    const AFile *source = dynamic_cast<const AFile *>(file);
    const AString sourcePath = source ? source->path() : AString();
    const AString suggested = AString((sourcePath.toQString() + ".iso"));
    const AString target = gDumpSaveNameHook(AString(ConvertCaption), suggested, AString(ConvertFilter));
    if (target.isEmpty())
        return;
    // Writing onto the image itself would cut the user's disc short.
    if (source && (sourcePath == target || dumpSameFile(sourcePath, target))) {
        refuse("файл для исправленного образа совпадает с исходным; ничего не записано");
        return;
    }
    // Only the target and the sizes are kept here; nothing is written until writeIso.
    isoTarget = target;
    isoBlocks = declared;
    isoLead = lead;
}

bool dumpAdapter3DOcd::writeIso(const std::atomic<bool> *abort, std::atomic<int> *progress, int *writeError)
{
    if (writeError)
        *writeError = 0;
    // With no target, no declared blocks, or a file closed since the offer, no file is made and
    // writeError stays 0.
    if (isoTarget.isEmpty() || isoBlocks <= 0 || !file->openMode())
        return false;
    // Blocks past what the file holds are written as zeros; complete is also capped at the
    // declared count.
    const int64_t complete = std::min(presentBlocks(isoLead), isoBlocks);
    // A temporary file beside the target, renamed over it only when whole:
    // a failed or cancelled run leaves an existing target as it was.
    ASaveFile out(isoTarget);
    auto failed = [&] {
        if (writeError)
            *writeError = out.error();
        return false;
    };
    if (!out.open())
        return failed();
    std::vector<unsigned char> buf(static_cast<size_t>(GroupBytes));
    for (int64_t k = 0; k < isoBlocks;) {
        // An abort leaves writeError 0, and the temporary file is never committed.
        if (abort && abort->load(std::memory_order_relaxed))
            return false;
        // The last group may be shorter: 100 blocks are written as six groups of 16 and one of 4.
        const int64_t n = std::min<int64_t>(GroupBlocks, isoBlocks - k);
        // Each block from its own place: a short read leaves zeros in its
        // block and does not shift the ones after it.
        std::memset(buf.data(), 0, buf.size());
        for (int64_t i = 0; i < n; ++i) {
            if (k + i >= complete)
                break;
            // Reads through the base view at the block's raw place, because the derived view is
            // closed while blockCount is 0.
            if (dumpAdapter::seek(labelOffset + (k + i) * blockStride))
                dumpAdapter::read(buf.data() + i * UserBytes, UserBytes);
        }
        if (!out.write(buf.data(), n * UserBytes))
            return failed();
        k += n;
        // Progress reaches 100 only after the last group has been written.
        if (progress)
            progress->store(int(k * 100 / isoBlocks), std::memory_order_relaxed);
    }
    // commit renames the temporary file over the target; if it fails, writeError gets out.error().
    return out.commit() || failed();
}

bool dumpAdapter3DOcd::isOpen()
{
    // blockCount is set only for an image that examine accepted in full, so a refused or short
    // image is closed here even while its file is open.
    return blockCount > 0 && dumpAdapter::isOpen();
}

int64_t dumpAdapter3DOcd::size()
{
    return isOpen() ? int64_t(blockCount) * blockSize : 0;
}

// Turns a view offset into a file offset for either layout. At the end, with 10 raw blocks of
// stride 2352 and the header at 16, view 20480 maps to 16 + 9 * 2352 + 2048 = 23232, not to the
// next sector's place at 23536.
int64_t dumpAdapter3DOcd::mapView(int64_t v) const
{
    // The end of a raw image is the end of the last block's user data: the
    // next sector's place may lie beyond the file.
    if (v == int64_t(blockCount) * blockSize && v > 0)
        return labelOffset + (v / blockSize - 1) * blockStride + blockSize;
    // Example with stride 2352 and the header at 16: view 5000 is block 2, offset 904, so its file
    // offset is 16 + 2 * 2352 + 904 = 5624.
    return labelOffset + (v / blockSize) * blockStride + v % blockSize;
}

int64_t dumpAdapter3DOcd::viewOf(int64_t p) const
{
    // The inverse of mapView. File offset 5624 gives q = 5608, which is block 2 with remainder
    // 904, so view 5000. A position before the header gives a negative view, which readAt refuses.
    const int64_t q = p - labelOffset;
    if (blockSize == UserBytes && blockStride != UserBytes)
        return (q / blockStride) * UserBytes + q % blockStride;
    return q;
}

bool dumpAdapter3DOcd::seek(int64_t v)
{
    // The view's end is itself a valid place, and a read there answers 0.
    if (!isOpen() || v < 0 || v > int64_t(blockCount) * blockSize)
        return false;
    return dumpAdapter::seek(mapView(v));
}

int64_t dumpAdapter3DOcd::pos()
{
    if (!isOpen())
        return 0;
    return viewOf(dumpAdapter::pos());
}

int dumpAdapter3DOcd::read(void *buf, int len)
{
    if (!isOpen() || len < 0)
        return -1;
    // Starts from the file's real position, which read and seek keep on the mapped place.
    return readAt(dumpAdapter::pos(), buf, len);
}

// The image file is at p.  Raw blocks are read a run of whole sectors at a
// time; the image position ends where block-wise reading would leave it
// (past the rest of a sector whose user data were read to their end).
int dumpAdapter3DOcd::readAt(int64_t p, void *buf, int len)
{
    // The view ends with the last block: what the file holds behind it
    // (a container's trailer, the last sector's error correction) is not
    // user data.
    const int64_t v = viewOf(p);
    const int64_t end = int64_t(blockCount) * blockSize;
    if (v < 0 || v > end)
        return -1;
    // Clipping to the view's end keeps any trailer out: 100 bytes asked for 40 bytes before the
    // end give 40.
    len = int(std::min<int64_t>(len, end - v));
    // A plain layout is contiguous in the file and is read in one call.
    if (blockSize != UserBytes || blockStride == UserBytes)
        return dumpAdapter::read(buf, len);

    unsigned char *out = static_cast<unsigned char *>(buf);
    // skip is the gap from one block's user data to the next's: the rest of the sector plus the
    // next sector's 16 leading bytes, 304 for a stride of 2352.
    const int skip = blockStride - UserBytes;
    int done = 0;
    const int inBlock = int(v % UserBytes);
    // A read that starts inside a block first finishes that block, then jumps the gap if the block
    // was read to its end.
    if (inBlock != 0) {
        const int rest = UserBytes - inBlock;
        const int n = std::min(rest, len);
        const int r = dumpAdapter::read(out, n);
        if (r > 0)
            p += r;
        if (r == rest && dumpAdapter::seek(p + skip))
            p += skip;
        // Stops on a short read, or when the whole request fitted inside this block.
        if (r != n || n == len)
            return r;
        done = r;
    }
    while (done < len) {
        const int remaining = len - done;
        // With two or more blocks left, up to 32 whole sectors are read at once and their user
        // data copied out. Any part of a block left over goes on block by block.
        if (remaining >= 2 * UserBytes) {
            const int blocks = std::min(remaining / UserBytes, BulkBlocks);
            const int want = blocks * blockStride;
            // least leaves out the last sector's gap, so a file that ends right after the last
            // block's user data still counts as a full run.
            const int least = want - skip;
            if (scratch.size() < size_t(want))
                scratch.resize(size_t(want));
            const int r = dumpAdapter::read(scratch.data(), want);
            if (r >= least) {
                for (int i = 0; i < blocks; ++i)
                    std::memcpy(out + done + i * UserBytes, scratch.data() + size_t(i) * blockStride, UserBytes);
                done += blocks * UserBytes;
                // Where the file ends inside the last sector's rest, the
                // position stays at the end of its user data.
                if (r == want || dumpAdapter::seek(p + want))
                    p += want;
                else if (dumpAdapter::seek(p + least))
                    p += least;
                else
                    p += r;
                continue;
            }
            // The file ends inside the run: block by block from its start.
            dumpAdapter::seek(p);
        }
        // One block, or the tail of one, per pass.
        const int n = std::min(UserBytes, remaining);
        const int r = dumpAdapter::read(out + done, n);
        if (r > 0)
            p += r;
        if (r == UserBytes && dumpAdapter::seek(p + skip))
            p += skip;
        // A failed read answers what was gathered before it.
        if (r < 0)
            return done;
        if (r != n || done + r == len)
            return done + r;
        done += r;
    }
    return done;
}

int dumpAdapter3DOcd::sectorSize()
{
    return blockSize;
}

bool dumpAdapter3DOcd::seekSector(int64_t s)
{
    // Sector numbers are view blocks, so on a raw image this seeks to the sector's user data.
    return seek(s * blockSize);
}

bool dumpAdapter3DOcd::readSector(void *buf)
{
    return read(buf, blockSize) == blockSize;
}

int64_t dumpAdapter3DOcd::sectorCount()
{
    return blockCount;
}

int64_t dumpAdapter3DOcd::sectorPos()
{
    return blockSize ? pos() / blockSize : 0;
}

// File view

bool dumpAdapter3DOcd::rootDirRef(AVariant::HashType &d)
{
    // Sector 0 of the view begins with the volume header, and the root directory reference is
    // parsed from it.
    unsigned char header[opera::HeaderSize];
    if (!seekSector(0) || read(header, opera::HeaderSize) != opera::HeaderSize)
        return false;
    d = opera::rootDescriptor(opera::parseHeader(header), opera::DiscKeys);
    return true;
}

dumpListing dumpAdapter3DOcd::readDirectory(const AVariant::HashType &d)
{
    const opera::DirRef ref = opera::dirRefOf(d);
    // The reader callback takes the directory's block index next. Index 0 seeks the directory's
    // first block; any other index seeks next times the directory's own block size past it.
    return opera::readDirectory(ref, uint32_t(blockCount), opera::DiscKeys,
                                [this, &ref](int64_t next, unsigned char *buf, int len) {
                                    const bool at = next == 0
                                        ? seekSector(ref.firstBlock)
                                        : seek(int64_t(ref.firstBlock) * blockSize + next * int64_t(ref.blockSize));
                                    return at && read(buf, len) == len;
                                });
}

bool dumpAdapter3DOcd::walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count)
{
    return opera::walkDirs(d, path, index, count,
                           [this](const AVariant::HashType &dir) { return readDirectory(dir); });
}

dumpListing dumpAdapter3DOcd::listDir(const dumpPath &path)
{
    if (!isOpen())
        return dumpListing();
    // Listing moves the image position, so it is put back and a data-view read in between goes on
    // where it was.
    const int64_t saved = dumpAdapter::pos();
    dumpListing result;
    AVariant::HashType d;
    if (rootDirRef(d))
        result = opera::listPath(d, path, [this](const AVariant::HashType &dir) { return readDirectory(dir); });
    dumpAdapter::seek(saved);
    return result;
}

AVariant dumpAdapter3DOcd::fileInfo(const dumpPath &path)
{
    if (!isOpen())
        return AVariant();
    const int64_t saved = dumpAdapter::pos();
    AVariant result;
    AVariant::HashType d;
    if (rootDirRef(d))
        result = opera::pathInfo(d, path, [this](const AVariant::HashType &dir) { return readDirectory(dir); });
    dumpAdapter::seek(saved);
    return result;
}

int dumpAdapter3DOcd::openEntry(const AVariant &descriptor)
{
    if (!isOpen())
        return -1;
    bool ok = false;
    // ok tells whether the descriptor holds a hash; anything else cannot be opened.
    AVariant::HashType h = descriptor.toHash(&ok);
    if (!ok)
        return -1;
    const int32_t t = h.indexOf(AString("type"));
    if (t < 0 || h.valueAt(t).toString() != AString("file"))
        return -1;
    // The open state is the descriptor itself plus a pos key, so avatar and size travel with the
    // handle.
    h.insert("pos", AVariant(int64_t(0)));
    const int handle = freeHandle();
    if (handle >= 0)
        openFiles.insert(handle, AVariant(h));
    return handle;
}

int dumpAdapter3DOcd::readFile(int handle, void *buf, int len)
{
    if (!isOpen())
        return -1;
    const int32_t at = openFiles.indexOf(handle);
    if (at < 0)
        return -1;
    static const AString avatarKey("avatar"), posKey("pos"), sizeKey("size");
    AVariant::HashType h = openFiles.valueAt(at).toHash();
    const int64_t avatar = opera::intKey(h, avatarKey);
    const int64_t fpos = opera::intKey(h, posKey);
    const int64_t fsize = opera::intKey(h, sizeKey);
    const int64_t saved = dumpAdapter::pos();
    // A file's data start at block avatar of the view, so its byte fpos lies at avatar * blockSize
    // + fpos; avatar 10 and pos 100 give view 20580.
    const int64_t v = avatar * blockSize + fpos;
    if (!seek(v)) {
        dumpAdapter::seek(saved);
        return -1;
    }
    const int32_t left = int32_t(uint32_t(fsize - fpos));
    // len clipped to the bytes left in the file: size 5000, pos 4000 and len 65536 give 1000.
    const int32_t want = std::min<int32_t>(len, left);
    // readAt is given the mapped file offset that seek has just put the file at.
    const int r = want < 0 ? -1 : readAt(mapView(v), buf, want);
    if (r >= 0) {
        // The table lets go of the record first, so the update is made in
        // place rather than on a copy.
        openFiles.insert(handle, AVariant());
        h.insert(posKey, AVariant(fpos + r));
        openFiles.insert(handle, AVariant(h));
    }
    // The data view's position is restored, so reading a file does not disturb it.
    dumpAdapter::seek(saved);
    return r;
}

bool dumpAdapter3DOcd::seekFile(int handle, int64_t p)
{
    const int32_t at = openFiles.indexOf(handle);
    if (at < 0)
        return false;
    AVariant::HashType h = openFiles.valueAt(at).toHash();
    // Seeking to size itself is allowed; a read there answers 0.
    if (p < 0 || p > opera::intKey(h, "size"))
        return false;
    h.insert("pos", AVariant(p));
    openFiles.insert(handle, AVariant(h));
    return true;
}

int64_t dumpAdapter3DOcd::filePos(int handle)
{
    const int32_t at = openFiles.indexOf(handle);
    // An unknown handle answers 0 here, where the base answers -1.
    return at < 0 ? 0 : opera::intKey(openFiles.valueAt(at).toHash(), "pos");
}

int64_t dumpAdapter3DOcd::fileSize(int handle)
{
    const int32_t at = openFiles.indexOf(handle);
    return at < 0 ? 0 : opera::intKey(openFiles.valueAt(at).toHash(), "size");
}

// Signatures

bool dumpAdapter3DOcd::openSignatures(int &handle)
{
    dumpPath path;
    path.append(AString("signatures"));
    // findPath matches the name case-insensitively at the root. Without that file, fastMd5 is
    // empty and CheckPlatformSign fails.
    if (!findPath(path))
        return false;
    // The handle is -1 when the entry is not a file, and later reads on it answer -1.
    handle = openEntry(fileInfo(path));
    return true;
}

// Hashes the signatures file's contents rather than the data view, so its cost depends on that
// file, not on the disc's size.
AData dumpAdapter3DOcd::fastMd5()
{
    int h = -1;
    if (!openSignatures(h))
        return AData();
    ADigest md5(ADigest::MD5);
    int64_t n = fileSize(h);
    std::vector<unsigned char> buf(65536);
    while (n > 0) {
        const int r = readFile(h, buf.data(), int(std::min<int64_t>(n, int64_t(buf.size()))));
        if (r <= 0)
            break;
        md5.update(buf.data(), r);
        n -= r;
    }
    closeFile(h);
    return md5.result();
}

bool dumpAdapter3DOcd::CheckPlatformSign()
{
    int h = -1;
    if (!openSignatures(h))
        return false;
    const int64_t n = fileSize(h);
    // Fewer than 16 bytes of records leave nothing to check, and the disc passes.
    if (blockCount <= 0 || n < 16) {
        closeFile(h);
        return true;
    }
    // Each 16-byte record is the MD5 of one 16-block group. k counts blocks in steps of 16, so the
    // record for group k / 16 lies at file offset k.
    const int64_t records = n / 16;
    std::vector<unsigned char> group(GroupBytes);
    bool ok = true;
    for (int64_t k = 0;; k += GroupBlocks) {
        // Zeroed first, so a group that reaches past the image's end is hashed with zeros in place
        // of the missing blocks.
        std::memset(group.data(), 0, group.size());
        if (seekSector(k))
            read(group.data(), GroupBytes);
        ADigest md5(ADigest::MD5);
        md5.update(group.data(), GroupBytes);
        const AData digest = md5.result();
        unsigned char expected[16];
        const bool have = seekFile(h, k) && readFile(h, expected, 16) == 16;
        bool zero = have;
        for (int i = 0; have && i < 16; ++i)
            zero = zero && expected[i] == 0;
        // An all-zero record skips its group; a record that cannot be read counts as a mismatch.
        if (!zero && (!have || digest != AData(expected, 16))) {
            qDebug() << QString("16 sectors from #%1 is corrupted").arg(qlonglong(k), 0, 16);
            ok = false;
        }
        // Stops at the disc's last group or the last record, whichever comes first.
        if (k + GroupBlocks >= blockCount || k / GroupBlocks >= records - 1)
            break;
    }
    closeFile(h);
    return ok;
}

// Banner

AImage dumpAdapter3DOcd::banner()
{
    dumpPath path;
    path.append(AString("BannerScreen"));
    if (!findPath(path))
        return AImage();
    // A picture that claims more than the disc holds is not decoded.
    bool ok = false;
    const AVariant::HashType d = fileInfo(path).toHash(&ok);
    // avatar * blockSize is the picture's start in the view.
    if (!ok || opera::intKey(d, "avatar") * blockSize + opera::intKey(d, "size") > size())
        return AImage();
    dumpFile f(this, path);
    // Format -1 makes loadBanner test the header before decoding.
    return loadBanner(&f, 0, -1);
}

bool isBannerHeader(AFileProto *f, int64_t pos)
{
    unsigned char h[24];
    if (!f->seek(pos) || f->read(h, 24) != 24)
        return false;
    if (std::memcmp(h, "\x01" "APP" "SCRN", 8) != 0)
        return false;
    // Big-endian fields after the 8-byte tag: the byte count at 8, the height at 12 and the width
    // at 14.
    const uint64_t bytes = opera::be32(h + 8);
    const uint64_t height = opera::be16(h + 12);
    const uint64_t width = opera::be16(h + 14);
    // Two bytes per pixel; the products are 64-bit, so large sizes cannot wrap. The file must also
    // hold the pixels after the 24-byte header.
    if (width * height * 2 != bytes)
        return false;
    return f->size() - pos >= int64_t(bytes) + 24;
}

AImage decodeBanner(AFileProto *f, int64_t pos)
{
    if (!isBannerHeader(f, pos))
        return AImage();
    unsigned char h[24];
    // The header is read again after the check, which leaves the file at the pixel data.
    if (!f->seek(pos) || f->read(h, 24) != 24)
        return AImage();
    const int height = opera::be16(h + 12);
    const int width = opera::be16(h + 14);
    const int64_t bytes = int64_t(width) * height * 2;
    std::vector<unsigned char> data(static_cast<size_t>(bytes));
    // A short read leaves the rest of the buffer zero, which is drawn as opaque black.
    readFully(f, data.data(), bytes);
    AImage img(width, height);
    uint32_t *px = img.pixels();
    if (!px)
        return AImage();
    for (int y = 0; y < height; ++y) {
        uint32_t *line = px + int64_t(y) * width;
        if ((height & 1) && y == height - 1) {
            // The last line of an odd count has no word pair of its own.
            std::fill(line, line + width, 0xFF000000u);
            continue;
        }
        const unsigned char *src = data.data() + int64_t(y / 2) * width * 4 + (y & 1) * 2;
        for (int x = 0; x < width; ++x, src += 4) {
            // Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; each is widened to 8
            // bits, and alpha is full.
            const uint32_t p = opera::be16(src);
            line[x] = 0xFF000000u | widen5((p >> 10) & 31) << 16 | widen5((p >> 5) & 31) << 8
                | widen5(p & 31);
        }
    }
    return img;
}

AImage loadBanner(AFileProto *f, int64_t pos, int format)
{
    // -1 tests the header first, 0 decodes directly (decodeBanner checks the header itself), and
    // any other format gives an empty image.
    if (format == -1)
        return isBannerHeader(f, pos) ? decodeBanner(f, pos) : AImage();
    if (format == 0)
        return decodeBanner(f, pos);
    return AImage();
}

int bannerFormatOf(AFileProto *f, int64_t pos)
{
    return isBannerHeader(f, pos) ? 0 : -1;
}

// Toolkit

uint16_t read3doBE16(const void *p)
{
    return opera::be16(static_cast<const unsigned char *>(p));
}

uint32_t read3doBE32(const void *p)
{
    return opera::be32(static_cast<const unsigned char *>(p));
}

int probeAifHeader(AFileProto *f, int64_t pos)
{
    // Zero-filled, so bytes a short read leaves out compare as 0.
    unsigned char h[64] = {};
    f->seek(pos);
    f->read(h, 64);
    // Answers -1 unless the bytes at 4, 8 and 12 and the word at 16 match; otherwise the first
    // word chooses between 1 and 0.
    if (h[4] != 0xEB || h[8] != 0xEB || h[12] != 0xEB || opera::be32(h + 16) != 0xEF000011u)
        return -1;
    return opera::be32(h) == 0xE1A00000u ? 1 : 0;
}

AData load3doExecutable(AFileProto *f, int64_t pos, int format)
{
    if (format == -1)
        (void)probeAifHeader(f, pos);
    return AData();
}

int no3doExecutableFormat()
{
    return 0;
}

AImage no3doExecutableIcon()
{
    return AImage();
}
