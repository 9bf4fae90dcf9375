// The records of the 3DO's Opera file system, as discs and ROM images carry
// them: the 132-byte volume header, directory blocks and directory entries,
// all numbers big-endian.  One parser for both adapters; the disc and the
// ROM differ only in how a directory block is addressed (the caller's block
// reader) and in the keys of an entry descriptor (the key set).
//
// Every field comes from outside input.  The walk over a directory's blocks
// is bounded: a directory block size outside 20..65,536 lists nothing, an
// entry that does not lie wholly inside its block (or whose successor would
// not lie further on) ends the block, at most min(block count of the
// directory, block count of the volume) blocks are read (the first one
// always) and a next-block field naming a block already read ends the walk.
// Offsets are 64-bit throughout, so no field can wrap one onto itself.
#pragma once

#include <cstdint>
#include <functional>

#include "astring.h"
#include "avariant.h"
#include "dumpadapter.h"

namespace opera {

constexpr int HeaderSize = 132;
constexpr int EntryFixedSize = 72;   // an entry with one avatar
constexpr int BlockHeaderSize = 20;
constexpr uint32_t MinDirBlockSize = 20;
constexpr uint32_t MaxDirBlockSize = 65536;

// Entry flags.
constexpr uint32_t FlagDirectory = 1u << 0;
constexpr uint32_t FlagLastInBlock = 1u << 30;
constexpr uint32_t FlagLastInDir = 1u << 31;

inline uint32_t be32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint16_t be16(const unsigned char *p)
{
    return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}

// Bytes 0..7 of a volume header: record type 1, five 0x5A, version 1,
// volume flags 0.
bool isHeaderMark(const unsigned char *p);

// The fields of a volume header that anything here reads.
struct VolumeHeader
{
    uint32_t blockSize = 0;      // at 76
    uint32_t blockCount = 0;     // at 80
    uint32_t rootBlockCount = 0; // at 88
    uint32_t rootBlockSize = 0;  // at 92
    uint32_t rootLastAvatar = 0; // at 96
    uint32_t rootFirstBlock = 0; // at 100
};
VolumeHeader parseHeader(const unsigned char *header);
// The 32-byte volume identifier at 40, up to its first zero byte.
AString volumeIdentifier(const unsigned char *header);

// Which keys a descriptor carries.  Disc: "avatar-count" after "type".
enum KeySet { DiscKeys, RomKeys };

// The root directory's descriptor: "type", ["avatar-count",] "avatar",
// then the disc's "subcount", "subsize" or the ROM's "subsize", "subcount".
AVariant::HashType rootDescriptor(const VolumeHeader &h, KeySet keys);

// The descriptor of the entry at p (at least EntryFixedSize bytes):
// "type", ["avatar-count",] "avatar", "subsize", "subcount", "size",
// "flags", "name".  Its keys and type value share string blocks with every
// descriptor the same thread made: a descriptor stays on the thread that
// made it (a job's adapter holds none when it changes hands).
AVariant::HashType entryDescriptor(const unsigned char *p, KeySet keys);

// A directory as a descriptor names it.
struct DirRef
{
    uint32_t firstBlock = 0; // "avatar"
    uint32_t blockSize = 0;  // "subsize"
    uint32_t blockCount = 0; // "subcount"
};
DirRef dirRefOf(const AVariant::HashType &d);

// Integer value of a descriptor key, 0 when absent.
int64_t intKey(const AVariant::HashType &d, const char *key);
int64_t intKey(const AVariant::HashType &d, const AString &key);
bool isDirectory(const AVariant::HashType &d);

// Reads one block of a directory: next is 0 for the first block, else the
// next-block field of the block before (signed); true when len bytes came.
using BlockReader = std::function<bool(int64_t next, unsigned char *buf, int len)>;

// The listing of the directory ref: name -> descriptor, in block order,
// names that occur twice kept twice (a look-up finds the first).
dumpListing readDirectory(const DirRef &ref, uint32_t volumeBlocks, KeySet keys,
                          const BlockReader &readBlock);

// Lists a directory by its descriptor.
using DirLister = std::function<dumpListing(const AVariant::HashType &dir)>;

// Follows path[index..count-1] down from the directory d, every name being
// a directory (exact names, the first listed); d becomes the last one's
// descriptor.  False on a missing name or a file on the way.
bool walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count,
              const DirLister &list);

// The listing of the directory a path names, below the root directory's
// descriptor root; empty when any step fails.
dumpListing listPath(const AVariant::HashType &root, const dumpPath &path, const DirLister &list);

// The descriptor a path names (the root's own for the empty path), or the
// empty value.
AVariant pathInfo(const AVariant::HashType &root, const dumpPath &path, const DirLister &list);

} // namespace opera
