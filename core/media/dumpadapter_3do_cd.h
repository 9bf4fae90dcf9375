// dumpAdapter3DOcd: a 3DO disc image as the machine's CD-ROM drive and the
// library see it.
//
// Whatever holds the image (a plain ISO, raw 2352-byte sectors, some
// container's own header in front), the adapter finds the Opera volume
// header within the first 999,999 bytes (at a multiple of 4), then tells
// cooked images (2048-byte blocks back to back) from raw ones (each block's
// user data behind a CD-ROM sync field, 2064..2563 bytes apart) by the sync
// fields around block 0.  From then on it shows one uniform view: the user
// data of blockCount blocks of 2048 bytes, block 0 holding the header.
//  - data view: size/seek/read/pos over the user data (write is the base's
//    and writes the image file at its raw position);
//  - sector view: 2048-byte sectors, read by the emulated drive;
//  - file view: the Opera file system (opera_records.h), read afresh on
//    every call; listDir, fileInfo and readFile put the image file's
//    position back, so the drive's next sector never moves under it;
//  - fastMd5: MD5 of the disc's "signatures" file; CheckPlatformSign: the
//    blocks against that file; banner: the "BannerScreen" picture.
//
// The owner constructs it with the opened image file and discards it when
// isOpen is false; refusal() says why.  Mode 1 (the repair command)
// additionally offers to turn an image shorter than its volume says into a
// complete ISO, asking for the target through gDumpSaveNameHook (no hook:
// nothing converts); the owner then runs writeIso, off the window's thread.
// A declared count beyond a CD, or more padding than the image holds data,
// is refused before anything is asked or written.
//
// A damaged or hostile image gives an invalid adapter (blockCount 0) or the
// empty answer of each call: directories are walked with the bounds of
// opera_records.h, a file or banner that claims more than the disc holds
// reads what is there, and the conversion never writes onto its source.
// Images with 2336-byte sectors (no sync field) are not supported: they
// are taken as cooked and only block 0 reads right.  Program files of the
// DSP tools are checked chunk by chunk before anything is written, and the
// names they carry become identifiers before they reach file names or code.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "adata.h"
#include "aimage.h"
#include "dumpadapter.h"

class dumpAdapter3DOcd : public dumpAdapter
{
public:
    dumpAdapter3DOcd(AFileProto *file, int mode);

    bool isOpen() override;
    AImage banner() override;
    bool CheckPlatformSign() override;
    AData fastMd5() override;

    int64_t size() override;
    bool seek(int64_t pos) override;
    int read(void *buf, int len) override;
    int64_t pos() override;

    int sectorSize() override;
    bool seekSector(int64_t sector) override;
    bool readSector(void *buf) override;
    int64_t sectorCount() override;
    int64_t sectorPos() override;

    dumpListing listDir(const dumpPath &path) override;
    AVariant fileInfo(const dumpPath &path) override;
    int openEntry(const AVariant &descriptor) override;
    int readFile(int handle, void *buf, int len) override;
    bool seekFile(int handle, int64_t pos) override;
    int64_t filePos(int handle) override;
    int64_t fileSize(int handle) override;

    // DSP developer tools (dumpadapter_3do_cd_dsp.cpp): the ".dasm" and
    // ".deco" texts of every program in System/Audio/dsp, joined into the
    // recognition table and natives sources, all written into dir, each as
    // a whole (ASaveFile).  The first file that could not be written, with
    // the reason in the user's words; empty when all were.
    AString makeOptimazers(const AString &dir) override;
    // One program file (an open file-view handle) into dir; label starts
    // every log line.  False, with a log line, when the file is refused or
    // an output file could not be written (failure, may be null, then takes
    // the file and the reason when it is still empty).
    bool makeDSPDasm(const AString &dir, const AString &label, int handle, AString *failure = nullptr);

    // Whether the 12 bytes at the image file's offset are a sector sync
    // field; the image file's position is kept.
    bool isSyncAt(int64_t offset);

    int32_t volumeBlockCount() const { return blockCount; }
    int32_t volumeLabelOffset() const { return labelOffset; }
    int32_t volumeBlockSize() const { return blockSize; }
    int32_t volumeBlockStride() const { return blockStride; }

    static const char *const ConvertCaption;
    static const char *const ConvertFilter;

    // Mode 1: the ISO file the user chose for a short image, empty when none
    // is to be written (complete image, refused, cancelled).
    const AString &isoTargetPath() const { return isoTarget; }
    int64_t isoBlockCount() const { return isoBlocks; }
    // Writes the complete ISO chosen in mode 1: the blocks the image holds,
    // then zero blocks up to the declared count, through a temporary file
    // renamed to the target when whole (ASaveFile: a link at the name is
    // replaced, never written through).  Polls abort (may be null) once per
    // 16 blocks and stores the percentage done in progress (may be null).
    // False when nothing complete was written; the target is then untouched
    // and writeError (may be null) the system's error number of the failed
    // write (0: nothing to write, or stopped).
    bool writeIso(const std::atomic<bool> *abort, std::atomic<int> *progress,
                  int *writeError = nullptr);

protected:
    bool rootDirRef(AVariant::HashType &d);
    dumpListing readDirectory(const AVariant::HashType &d);
    bool walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count);

private:
    void examine(int mode);
    // Whole blocks the image file holds from block 0's sector on.
    int64_t presentBlocks(int lead);
    // Whether a short image may be padded to the declared count: not beyond
    // a CD, and not more padding than data; refuses with the reason if not.
    bool isoRepairable(int64_t declared, int lead);
    void offerIso(int64_t declared, int lead);
    // Reads the "signatures" file of the root; false when there is none.
    bool openSignatures(int &handle);
    int64_t mapView(int64_t v) const;
    int64_t viewOf(int64_t p) const;
    int readAt(int64_t p, void *buf, int len);

    int32_t blockCount = 0;
    int32_t labelOffset = 0;
    int32_t blockSize = 0;
    int32_t blockStride = 0;
    std::vector<unsigned char> scratch;
    AString isoTarget;
    int64_t isoBlocks = 0;
    int isoLead = 0;
};

// Big-endian readers of the disc's records.
uint16_t read3doBE16(const void *p);
uint32_t read3doBE32(const void *p);

// Whether an ARM Image Format header lies at pos: -1 none, 1 with a NOP as
// its first word, 0 with anything else.
int probeAifHeader(AFileProto *f, int64_t pos);
// Loader stub for executables on the disc: always empty.
AData load3doExecutable(AFileProto *f, int64_t pos, int format);
int no3doExecutableFormat();
AImage no3doExecutableIcon();

// The banner picture: "\x01APP" "SCRN", big-endian data size, height at 12,
// width at 14, pixels from 24, two lines per 32-bit word, 0RRRRRGGGGGBBBBB.
bool isBannerHeader(AFileProto *f, int64_t pos);
AImage decodeBanner(AFileProto *f, int64_t pos);
// format -1: detect; 0: decode at once; anything else: empty.
AImage loadBanner(AFileProto *f, int64_t pos, int format);
int bannerFormatOf(AFileProto *f, int64_t pos);
