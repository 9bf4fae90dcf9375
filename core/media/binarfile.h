// binArFile: a BINAR-Z archive read back as the plain, read-only image it
// packs.  binArWrite: packs an adapter's image into such an archive: its
// data view in 2048-byte blocks, or its sectors when it has a sector view.
//
// An archive is one image cut into blocks (2048 bytes, or one sector of an
// adapter with a sector view), each packed on its own with the codec, behind
// a 104-byte head (magic "BINAR-Z\0", flags, platform and slot name offsets,
// the image's SHA-1, MD5 and fast MD5, image size, table offset, block
// count, block size, tail size), the UTF-16 platform and slot names, and a
// packed table of block offsets at the end.  A repeated sector is stored once
// and its table entry repeats the earlier offset.  The head's image size is
// the data view's even when the sectors begin later in it (a ROM whose
// volume label is not at 0): reads end with the last block.
//
// The reader checks the head and the table when it is constructed and keeps
// the offsets, the sizes and one decoded block; reads decode a block only on
// entering another one.  Archives are outside input: a head or table that
// does not hold together (the names too: both non-empty, the platform's
// then the slot's, at even offsets between the head and the first block)
// is refused with
// one "BinAr: ..." debug-log line and leaves a closed reader (size 0, no
// names, default stored signature, reads -1, error() the reason in the
// user's words); a block that does not decode to its length makes read
// answer -1 and is logged once.  The digests in the head are checked by
// whoever adds the archive (the library decodes it in full).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "adata.h"
#include "afile.h"
#include "afileproto.h"
#include "astring.h"
#include "atarray.h"
#include "dumpsignature.h"

class dumpAdapter;

// The head: the archive's first 104 bytes, every integer little-endian in
// the file whatever the host's order.
struct binArHeader
{
    static constexpr int Size = 104;

    char magic[8] = {};          // "BINAR-Z" and a zero byte
    uint32_t flags = 0;          // 0
    uint32_t context = 0;        // 0
    uint16_t platformOffset = 0; // of the platform name; the writer stores 104
    uint16_t slotOffset = 0;     // of the slot name
    uint8_t sha1[20] = {};
    uint8_t md5[16] = {};
    uint8_t fastMd5[16] = {};
    uint64_t imageSize = 0;
    uint64_t tableOffset = 0;    // of the packed block table
    uint32_t blockCount = 0;     // full blocks
    uint32_t blockSize = 0;
    uint32_t tailSize = 0;       // of a last, partial block; 0 when none
    uint32_t reserved = 0;       // 0

    // The head in its stored bytes, and back.
    static binArHeader fromBytes(const unsigned char *bytes);
    void toBytes(unsigned char *bytes) const;
};

class binArFile : public AFileProto
{
public:
    // Opens and checks the archive at path (UTF-8).
    explicit binArFile(const AString &path);
    ~binArFile() override;

    binArFile(const binArFile &) = delete;
    binArFile &operator=(const binArFile &) = delete;

    void close() override;
    // The image size while open, else 0.
    int64_t size() override;
    // 0 <= position <= size while open; else false, the position kept.
    bool seek(int64_t position) override;
    int64_t pos() override;
    // Bytes copied, 0 at the end, -1 when closed or a block is damaged.
    int32_t read(void *buffer, int32_t count) override;
    // Always -1: archives are read-only.
    int32_t write(const void *buffer, int32_t count) override;

    // The signature in the head while open; else the default one.
    dumpSignature storedSignature() const;
    // The names in the head (UTF-8) while open; else empty.
    AString platformName() const;
    AString slotName() const;

    // The decoded bytes of block i (empty when it cannot be read).
    AData loadBlock(int32_t i);

    // Why the archive was refused, in the user's words as the translation
    // table's source text (the GUI thread translates it); empty for an open
    // one or a file that could not be opened at all.
    const AString &error() const { return m_error; }
    // The first block that did not decode on a read (logged once), or -1.
    int64_t damagedBlock() const { return m_damagedBlock; }
    // True once, after a block failed to decode: the one who reads for a
    // machine tells the user a single time.
    bool takeDamageReport()
    {
        if (m_damagedBlock < 0 || m_damageReported)
            return false;
        m_damageReported = true;
        return true;
    }

    // Number of block decodes so far (for tests and benchmarks).
    int64_t decodeCount() const { return m_decodes; }

protected:
    // Fields the head fills.
    dumpSignature m_stored;
    AString m_platform;
    AString m_slot;

private:
    bool openArchive(const AString &path);
    // Logs line and keeps reason as error().
    void fail(const char *line, const char *reason);

    AFile m_archive;
    binArHeader m_head;
    ATArray<uint64_t> m_offsets;
    ATArray<uint32_t> m_sizes;
    int64_t m_imageSize = 0;
    int64_t m_pos = 0;
    int32_t m_cached = -1;
    AData m_cache;
    std::vector<uint8_t> m_packed; // stored bytes of the block being decoded
    int64_t m_decodes = 0;
    AString m_error;
    int64_t m_damagedBlock = -1;
    bool m_damageReported = false;
};

// Packs the adapter's image into a new archive at target, named by
// platform and slot (UTF-16).  The signature comes from the adapter's
// signature(); nothing is written when its size is 0 or differs from the
// adapter's size, or when a name is empty or longer than 2047 units.
// Writes a temporary file beside target and renames it over target only
// when complete (ASaveFile: a link at the name is replaced, never written
// through), so a failed or aborted run leaves an existing target as it was.
// abort (may be null) is polled once per block; progress (may be null) gets
// i * 100 / blockCount.  True when the archive was made; else writeError
// (may be null) is the system's error number of the failed write, or 0 when
// the image or an abort stopped the run.
bool binArWrite(dumpAdapter *adapter, const AString &target, const std::u16string &platform,
                const std::u16string &slot, const std::atomic<bool> *abort,
                std::atomic<int> *progress, int *writeError = nullptr);

// The block table's entry coding, shared by the writer and the reader: the
// adaptive difference predictor (orders 0-3), zigzag and 7-bit varints.
// binArDecodeTable answers false when a varint cannot be read or more than
// maxEntries entries come.
AData binArEncodeTable(const ATArray<uint64_t> &entries);
bool binArDecodeTable(const AData &bytes, ATArray<uint64_t> &entries, int64_t maxEntries);
