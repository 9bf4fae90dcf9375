// dumpAdapter3DOrom: a 3DO ROM image for the machine's "BIOS" (kind 0),
// "FONT-ROM" (kind 1) or "FMV-ROM" (kind 2) slot.
//
// An image may hold more than the ROM the slot wants: the constructor
// searches it, a megabyte per pass (at most two passes, images of 3 MiB or
// more are refused unread), for an Opera volume header whose identifier is
// "rom", "rom2" or "fmvrom" (any letter case), one 4-byte read per attempt.
// The data view then starts at the megabyte of the pass that found it
// (romBase); the sector view counts blocks of the volume's own size from the
// header; the file view reads the ROM's Opera file system (opera_records.h)
// with the ROM's addressing: directory blocks from the header, file data
// from the start of the view.  Nothing is cached, and listDir, fileInfo and
// readFile put the image file's position back.
//
// The owner (the library's factory, or the machine's media table) reads the
// ROM from view position 0 and discards the adapter when isOpen is false:
// no matching header closes the image file.  Hostile images give empty
// answers: the directory walk is the bounded one of opera_records.h, and a
// block size of 0 or less gives no sectors.
#pragma once

#include <cstdint>

#include "dumpadapter.h"

class dumpAdapter3DOrom : public dumpAdapter
{
public:
    enum Kind { Bios = 0, Font = 1, Fmv = 2 };

    dumpAdapter3DOrom(AFileProto *file, int kind);

    int64_t size() override;
    bool seek(int64_t pos) override;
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

    int32_t base() const { return romBase; }
    int32_t volumeLabelOffset() const { return labelOffset; }
    int32_t volumeBlockSize() const { return blockSize; }
    int32_t volumeBlockCount() const { return blockCount; }

    // The volume identifier a kind wants ("" for an unknown kind).
    static const char *identifierOf(int kind);

    static constexpr int64_t Megabyte = 1 << 20;
    static constexpr int AttemptsPerPass = 0x3FFFF;

protected:
    bool rootDirRef(AVariant::HashType &d);
    dumpListing readDirectory(const AVariant::HashType &d);
    bool walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count);

private:
    void search(int kind);

    int32_t romBase = 0;
    int32_t blockCount = 0;
    int32_t labelOffset = 0;
    int32_t blockSize = 0;
};
