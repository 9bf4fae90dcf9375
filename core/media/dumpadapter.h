// dumpAdapter: how the system sees one game image (disc image, cartridge or
// BIOS ROM, NVRAM file, plain or packed as a BINAR-Z archive) through its
// platform's format.
//
// The adapter owns the opened image file and offers three views of it:
//  - the data view: the payload as a byte stream (size, seek, read, write,
//    pos);
//  - the sector view: the payload as numbered sectors of sectorSize bytes;
//  - the file view: directories and files inside the dump, addressed by
//    paths of names (ATArray<AString>, the empty array being the root) and
//    read through small integer handles.
// The base class answers the data view straight from the image file and the
// sector and file views as empty (0, false, -1, the empty listing, the empty
// AVariant).  Each platform adapter derives from it and overrides what its
// format needs; derived data views call the base seek/read/pos non-virtually
// (dumpAdapter::seek(...)), which always act on the image file itself, while
// fastMd5 and computeSignature go through the virtual ones and so hash
// exactly what the adapter shows.
//
// Whoever made the adapter owns and deletes it; the destructor closes and
// deletes the image file, open entries included.  No lock: one thread uses
// an adapter at a time.  Nothing here shows a message: failures answer
// -1, false, 0 or empty values, and a derived constructor that refuses an
// image keeps the reason as a text (refusal) for the one who shows it.
//
// dumpFile reads one file inside a dump through the plain file interface.
#pragma once

#include <cstdint>

#include "adata.h"
#include "afileproto.h"
#include "aimage.h"
#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "avariant.h"
#include "dumpsignature.h"

// Keys and values of an entry descriptor (an AVariant holding an
// ATHash<AString, AVariant>) that every adapter with a file view fills.
// Platforms add keys of their own after these.
namespace dumpEntry {
constexpr const char *Type = "type";  // "dir" or "file"; anything but "dir" is a file
constexpr const char *Name = "name";  // name as stored; absent for the root
constexpr const char *Size = "size";  // data bytes (integer)
constexpr const char *Dir = "dir";
constexpr const char *File = "file";
} // namespace dumpEntry

class ADigest;

using dumpPath = ATArray<AString>;

// Refusal texts shared by the adapters.
namespace dumpRefusal {
constexpr const char *Empty = "файл пуст";
constexpr const char *Unreadable = "файл не читается";
} // namespace dumpRefusal
using dumpListing = ATHash<AString, AVariant>;

// Asks the user where a converted image is to be written: the dialog's
// caption, the suggested path and the file-name filter in (shown as they
// stand), the chosen path out; empty means cancelled.  The application sets
// it to its save-file dialog; while it is unset every conversion counts as
// cancelled.  Adapters that offer a conversion call it; nothing else does.
using dumpSaveNameHook = AString (*)(const AString &caption, const AString &suggested,
                                     const AString &filter);
extern dumpSaveNameHook gDumpSaveNameHook;

// Whether two paths name one existing file (same device and inode), however
// they are spelled: a conversion never writes onto the image it reads.
bool dumpSameFile(const AString &a, const AString &b);

class dumpAdapter
{
public:
    // Takes ownership of the opened image file (never null).  Checks
    // nothing: derived constructors check the image and close the file when
    // it is unfit; the owner then deletes an adapter whose isOpen is false.
    explicit dumpAdapter(AFileProto *file);
    virtual ~dumpAdapter();

    dumpAdapter(const dumpAdapter &) = delete;
    dumpAdapter &operator=(const dumpAdapter &) = delete;

    // Developer tool of the 3DO disc adapter; nothing here.  The first file
    // that could not be written, with the reason; empty when none.
    virtual AString makeOptimazers(const AString &folder);
    // True while the image file's open mode is not 0.
    virtual bool isOpen();
    virtual AImage banner();
    // The platform's own integrity check; the base passes every dump.
    virtual bool CheckPlatformSign();
    // MD5 of the whole data view (read through the virtual data view); empty
    // when not open or a read falls short.  The image file's position is
    // kept.
    virtual AData fastMd5();
    // Sets the image file's length when it is a plain AFile; false else.
    virtual bool resize(int64_t newSize);

    // Data view.
    virtual int64_t size();
    virtual bool seek(int64_t pos);
    virtual int read(void *buf, int len);
    // Only when the image file was opened with the write bit; else -1.
    virtual int write(const void *buf, int len);
    virtual int64_t pos();

    // Sector view.
    virtual int sectorSize();
    virtual bool seekSector(int64_t sector);
    // One sector of sectorSize bytes at the current sector, then advance.
    virtual bool readSector(void *buf);
    virtual bool writeSector(const void *buf);
    virtual int64_t sectorCount();
    virtual int64_t sectorPos();

    // File view.  listDir: name -> entry descriptor, in the directory's
    // order.  fileInfo: the entry's descriptor (the root's for the empty
    // path), or the empty value.
    virtual dumpListing listDir(const dumpPath &path);
    virtual AVariant fileInfo(const dumpPath &path);
    // Opens the entry a descriptor describes: its new handle, or -1.
    virtual int openEntry(const AVariant &descriptor);
    virtual int unsupportedFileOp();
    virtual int readFile(int handle, void *buf, int len);
    virtual int writeFile(int handle, const void *buf, int len);
    virtual bool seekFile(int handle, int64_t pos);
    virtual int64_t filePos(int handle);
    virtual int64_t fileSize(int handle);
    // openEntry of fileInfo(path).
    virtual int openFile(const dumpPath &path);
    // Drops the handle's entry; an unknown handle changes nothing.
    virtual void closeFile(int handle);

    // Whether the image file is a BINAR-Z archive (by its dynamic type).
    bool isBinar() const;
    // Why the image was refused, in a player's words (untranslated; the one
    // who shows it translates); empty for an image that was taken.
    const AString &refusal() const { return m_refusal; }
    // Resolves path case-insensitively, rewriting each part in place to the
    // name as the dump stores it (the first listed wins).  False when a part
    // is not found; the parts before it stay rewritten.
    bool findPath(dumpPath &path);
    // The lowest handle >= 0 that the open-file table does not use.
    int freeHandle() const;

    // The dump's signature read from the data view (unless raw, an archive
    // answers the one in its head without reading).  Unless raw it also
    // becomes the adapter's signature.  A short read gives the default
    // signature and leaves the adapter's as it was.
    dumpSignature computeSignature(bool raw);
    // A known signature (non-zero size) is taken as it is; else computed.
    void setSignature(const dumpSignature &known);
    // The adapter's signature, computed first while its size is 0.
    dumpSignature signature();

    // The image file (owned by the adapter).
    AFileProto *imageFile() const { return file; }
    // The open-file table: handle -> the platform adapter's state of one
    // open entry.
    const ATHash<int, AVariant> &openFileTable() const { return openFiles; }

protected:
    // Reads size() bytes of the data view from 0 in 65536-byte blocks into
    // the digests given (either may be null), restoring the image file's
    // position.  False on a short read.
    bool hashDataView(ADigest *md5, ADigest *sha1);
    // Closes the image file and keeps the reason (the first one given).
    void refuse(const char *why);
    void refuse(const AString &why);

    dumpSignature m_signature;
    AString m_refusal;
    AFileProto *file;
    ATHash<int, AVariant> openFiles;
};

// One file inside a dump as a read-only AFileProto.  The adapter is not
// owned and must outlive the dumpFile.  Open mode is 1 even when the
// adapter could not open the path (handle -1); the operations then answer
// what the adapter answers for a handle that is not open.
class dumpFile : public AFileProto
{
public:
    dumpFile(dumpAdapter *adapter, const dumpPath &path);
    // Closes the entry in the adapter (when one was opened).
    ~dumpFile() override;

    dumpFile(const dumpFile &) = delete;
    dumpFile &operator=(const dumpFile &) = delete;

    int64_t size() override;
    bool seek(int64_t position) override;
    int64_t pos() override;
    int32_t read(void *buffer, int32_t count) override;
    // Always -1.
    int32_t write(const void *buffer, int32_t count) override;

    int handle() const { return m_handle; }

protected:
    int m_handle;
    dumpAdapter *m_adapter;
};
