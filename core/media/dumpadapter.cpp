/*
 * Implements the base image adapter. Its data view passes straight to the owned image file, and
 * its sector and file views answer empty values that derived adapters replace. hashDataView reads
 * the whole data view through the virtual size, seek and read in 65536-byte blocks, then puts the
 * image file's position back. computeSignature builds on it and caches its result in m_signature;
 * signature and setSignature fill that cache on first use. freeHandle and findPath serve derived
 * file views that keep open entries in openFiles, and dumpFile wraps one such handle as a
 * read-only file.
 */
#include "dumpadapter.h"

#include "adigest.h"
#include "afile.h"
#include "binarfile.h"

#include <sys/stat.h>

#include <vector>

namespace {
constexpr int HashBlock = 65536;
}

dumpSaveNameHook gDumpSaveNameHook = nullptr;

bool dumpSameFile(const AString &a, const AString &b)
{
    // Device and inode are compared, so two spellings of one file match, as does a link name and
    // the file it names. A path that cannot be stat'ed counts as a different file, as does a
    // target not yet created.
    struct stat sa, sb;
    if (::stat(a.constData(), &sa) != 0 || ::stat(b.constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

dumpAdapter::dumpAdapter(AFileProto *file) : file(file) {}

dumpAdapter::~dumpAdapter()
{
    // Open entries are dropped before the file they read from is closed and deleted.
    openFiles.clear();
    if (file) {
        file->close();
        delete file;
        file = nullptr;
    }
}

AString dumpAdapter::makeOptimazers(const AString &)
{
    return AString();
}

void dumpAdapter::refuse(const char *why)
{
    refuse(AString(why));
}

void dumpAdapter::refuse(const AString &why)
{
    // Only the first reason is kept, so a later, more general refusal does not hide the specific
    // one. The file is closed on every call, which makes isOpen false.
    if (m_refusal.isEmpty())
        m_refusal = why;
    file->close();
}

bool dumpAdapter::isOpen()
{
    return file->openMode() != 0;
}

AImage dumpAdapter::banner()
{
    return AImage();
}

bool dumpAdapter::CheckPlatformSign()
{
    return true;
}

bool dumpAdapter::hashDataView(ADigest *md5, ADigest *sha1)
{
    // The position is taken from the image file itself, not from the virtual pos, because the
    // restore at the end also goes straight to the file.
    const int64_t saved = file->pos();
    bool ok = seek(0);
    // seek and size are virtual, so a derived adapter is hashed as it shows its payload: a raw 3DO
    // image hashes only the 2048 user bytes of each sector.
    int64_t n = ok ? size() : 0;
    if (n < 0)
        ok = false;
    if (ok && n > 0) {
        // The buffer is never larger than the data. A 1000-byte view gets a 1000-byte buffer; a
        // 200000-byte view gets one of 65536 bytes, read in four passes (3 * 65536 + 3392).
        std::vector<unsigned char> buf(size_t(n < HashBlock ? n : HashBlock));
        while (n > 0) {
            const int want = n < HashBlock ? int(n) : HashBlock;
            const int got = read(buf.data(), want);
            // A short read fails the whole hash, so a partial digest is never handed back.
            if (got != want) {
                ok = false;
                break;
            }
            if (md5)
                md5->update(buf.data(), got);
            if (sha1)
                sha1->update(buf.data(), got);
            n -= want;
        }
    }
    // Restored on failure too.
    file->seek(saved);
    return ok;
}

AData dumpAdapter::fastMd5()
{
    if (!isOpen())
        return AData();
    ADigest md5(ADigest::MD5);
    if (!hashDataView(&md5, nullptr))
        return AData();
    return md5.result();
}

bool dumpAdapter::resize(int64_t newSize)
{
    // Only a plain AFile can be cut or grown; an archive or any other file kind answers false.
    AFile *f = dynamic_cast<AFile *>(file);
    return f && f->truncate(newSize);
}

int64_t dumpAdapter::size()
{
    return file->size();
}

bool dumpAdapter::seek(int64_t pos)
{
    return file->seek(pos);
}

int dumpAdapter::read(void *buf, int len)
{
    return file->read(buf, len);
}

int dumpAdapter::write(const void *buf, int len)
{
    // Tested here so that every adapter that calls the base write refuses an image opened without
    // the write bit.
    if (!(file->openMode() & AFileProto::Write))
        return -1;
    return file->write(buf, len);
}

int64_t dumpAdapter::pos()
{
    return file->pos();
}

int dumpAdapter::sectorSize()
{
    return 0;
}

bool dumpAdapter::seekSector(int64_t)
{
    return false;
}

bool dumpAdapter::readSector(void *)
{
    return false;
}

bool dumpAdapter::writeSector(const void *)
{
    return false;
}

int64_t dumpAdapter::sectorCount()
{
    return 0;
}

int64_t dumpAdapter::sectorPos()
{
    return 0;
}

dumpListing dumpAdapter::listDir(const dumpPath &)
{
    return dumpListing();
}

AVariant dumpAdapter::fileInfo(const dumpPath &)
{
    return AVariant();
}

int dumpAdapter::openEntry(const AVariant &)
{
    return -1;
}

int dumpAdapter::unsupportedFileOp()
{
    return -1;
}

int dumpAdapter::readFile(int, void *, int)
{
    return -1;
}

int dumpAdapter::writeFile(int, const void *, int)
{
    return -1;
}

bool dumpAdapter::seekFile(int, int64_t)
{
    return false;
}

int64_t dumpAdapter::filePos(int)
{
    return -1;
}

int64_t dumpAdapter::fileSize(int)
{
    return -1;
}

int dumpAdapter::openFile(const dumpPath &path)
{
    // A path that fileInfo cannot find gives the empty AVariant, which the base openEntry answers
    // with -1.
    return openEntry(fileInfo(path));
}

void dumpAdapter::closeFile(int handle)
{
    openFiles.remove(handle);
}

bool dumpAdapter::isBinar() const
{
    return dynamic_cast<const binArFile *>(file) != nullptr;
}

bool dumpAdapter::findPath(dumpPath &path)
{
    // Walks the path from the root, listing the part already resolved at each step, so a path of n
    // names costs n listDir calls. Example: {"DATA", "intro.bin"}, stored as "Data" and
    // "Intro.BIN", becomes {"Data", "Intro.BIN"}.
    const int32_t want = path.length();
    dumpPath resolved;
    while (resolved.length() < want) {
        const dumpListing listing = listDir(resolved);
        const int32_t at = resolved.length();
        const AString lowered = path.at(at).toLower();
        int32_t found = -1;
        for (int32_t i = 0; i < listing.count(); ++i) {
            if (listing.keyAt(i).toLower() == lowered) {
                found = i;
                break;
            }
        }
        if (found < 0)
            return false;
        const AString stored = listing.keyAt(found);
        // Written back before the next step, so a failure later on leaves the earlier parts in
        // their stored form.
        path[at] = stored;
        resolved.append(stored);
    }
    return true;
}

int dumpAdapter::freeHandle() const
{
    // Keys are not sorted (removal moves the last key into the hole): mark
    // the numbers below the table's length that are in use.  The answer is
    // at most the number of keys.
    const int32_t n = openFiles.count();
    // With n keys, at least one number in 0..n is free, so the loop below always stops inside the
    // vector. Example: keys 0, 1 and 3 (n = 3) mark used[0], used[1] and used[3], and h stops at
    // 2.
    std::vector<bool> used(size_t(n) + 1, false);
    for (int32_t i = 0; i < n; ++i) {
        const int k = openFiles.keyAt(i);
        if (k >= 0 && k <= n)
            used[size_t(k)] = true;
    }
    int h = 0;
    while (used[size_t(h)])
        ++h;
    return h;
}

dumpSignature dumpAdapter::computeSignature(bool raw)
{
    dumpSignature result;
    if (!isOpen())
        return result;
    if (!raw) {
        // An archive's head already holds the signature of the image it packs, so the data are
        // read only for a raw request.
        if (const binArFile *archive = dynamic_cast<const binArFile *>(file)) {
            result = archive->storedSignature();
            m_signature = result;
            return result;
        }
    }
    ADigest md5(ADigest::MD5);
    ADigest sha1(ADigest::SHA1);
    // The default signature has size 0, so after a failure signature() tries again on its next
    // call.
    if (!hashDataView(&md5, &sha1))
        return dumpSignature();
    result.sha1 = sha1.result();
    result.md5 = md5.result();
    result.size = size();
    // fastMd5 is virtual. In the base class it makes a second full pass, equal to the md5 above; a
    // 3DO disc answers the digest of its signatures file instead.
    result.fastMd5 = fastMd5();
    if (!raw)
        m_signature = result;
    return result;
}

void dumpAdapter::setSignature(const dumpSignature &known)
{
    // Size 0 marks an unknown signature, here and in signature().
    if (known.size != 0)
        m_signature = known;
    else
        computeSignature(false);
}

dumpSignature dumpAdapter::signature()
{
    if (m_signature.size == 0)
        computeSignature(false);
    return m_signature;
}

// dumpFile

dumpFile::dumpFile(dumpAdapter *adapter, const dumpPath &path)
    : m_handle(adapter->openFile(path)), m_adapter(adapter)
{
    // Set to read whatever openFile answered. A handle of -1 is passed on to the adapter, and its
    // file-view methods answer for it.
    m_mode = AFileProto::Read;
}

dumpFile::~dumpFile()
{
    // Only a handle the adapter actually gave out is released.
    if (m_handle >= 0)
        m_adapter->closeFile(m_handle);
    close();
}

int64_t dumpFile::size()
{
    return m_adapter->fileSize(m_handle);
}

bool dumpFile::seek(int64_t position)
{
    return m_adapter->seekFile(m_handle, position);
}

int64_t dumpFile::pos()
{
    return m_adapter->filePos(m_handle);
}

int32_t dumpFile::read(void *buffer, int32_t count)
{
    return m_adapter->readFile(m_handle, buffer, count);
}

int32_t dumpFile::write(const void *, int32_t)
{
    return -1;
}
