/*
 * Decodes Opera volume headers and directory blocks into descriptors and listings, and resolves
 * paths through them. parseHeader and rootDescriptor give the root directory's descriptor.
 * dirRefOf turns any directory descriptor into a DirRef, which readDirectory walks block by block
 * through the caller's BlockReader, making one entryDescriptor per entry. walkDirs, listPath and
 * pathInfo step down a dumpPath by calling the caller's DirLister for each directory, so the
 * adapter decides how a listing is read or kept.
 */
#include "opera_records.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace opera {

bool isHeaderMark(const unsigned char *p)
{
    static const unsigned char mark[8] = {0x01, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x01, 0x00};
    return std::memcmp(p, mark, 8) == 0;
}

VolumeHeader parseHeader(const unsigned char *p)
{
    VolumeHeader h;
    h.blockSize = be32(p + 76);
    h.blockCount = be32(p + 80);
    h.rootBlockCount = be32(p + 88);
    h.rootBlockSize = be32(p + 92);
    h.rootLastAvatar = be32(p + 96);
    h.rootFirstBlock = be32(p + 100);
    return h;
}

namespace {
AString nameField(const unsigned char *p)
{
    // The 33rd byte is set to zero, so a field with no zero byte still ends after 32 characters.
    unsigned char text[33];
    std::memcpy(text, p, 32);
    text[32] = 0;
    return AString::fromCodePage(text);
}
} // namespace

AString volumeIdentifier(const unsigned char *header)
{
    return nameField(header + 40);
}

AVariant::HashType rootDescriptor(const VolumeHeader &h, KeySet keys)
{
    AVariant::HashType d;
    d.insert("type", AVariant("dir"));
    if (keys == DiscKeys) {
        // The header holds the last avatar's index, so the count is one more: 0 gives 1.
        d.insert("avatar-count", AVariant(int64_t(h.rootLastAvatar) + 1));
        d.insert("avatar", AVariant(int64_t(h.rootFirstBlock)));
        d.insert("subcount", AVariant(int64_t(h.rootBlockCount)));
        d.insert("subsize", AVariant(int64_t(h.rootBlockSize)));
    } else {
        d.insert("avatar", AVariant(int64_t(h.rootFirstBlock)));
        d.insert("subsize", AVariant(int64_t(h.rootBlockSize)));
        d.insert("subcount", AVariant(int64_t(h.rootBlockCount)));
    }
    return d;
}

AVariant::HashType entryDescriptor(const unsigned char *p, KeySet keys)
{
    // Keys made once per thread: a listing builds thousands of descriptors,
    // and each one shares these blocks, whose counts are not atomic.  The
    // library's jobs list discs on their own threads while the window's
    // thread lists others.
    static thread_local const AString type("type"), avatarCount("avatar-count"), avatar("avatar"),
        subsize("subsize"), subcount("subcount"), size("size"), flagsKey("flags"), name("name");
    static thread_local const AVariant dir("dir"), file("file");
    // Every offset read below lies within the first 72 bytes, inside the EntryFixedSize the caller
    // guarantees.
    const uint32_t flags = be32(p);
    AVariant::HashType d;
    // Distinct keys into a fresh hash: no look-up needed.
    d.insertMulty(type, (flags & FlagDirectory) ? dir : file);
    if (keys == DiscKeys)
        d.insertMulty(avatarCount, AVariant(int64_t(be32(p + 64)) + 1));
    d.insertMulty(avatar, AVariant(int64_t(be32(p + 68))));
    d.insertMulty(subsize, AVariant(int64_t(be32(p + 12))));
    d.insertMulty(subcount, AVariant(int64_t(be32(p + 20))));
    d.insertMulty(size, AVariant(int64_t(be32(p + 16))));
    d.insertMulty(flagsKey, AVariant(int64_t(flags)));
    // "name" goes in last; readDirectory takes the listing key from the descriptor's final value.
    d.insertMulty(name, AVariant(nameField(p + 32)));
    return d;
}

int64_t intKey(const AVariant::HashType &d, const AString &key)
{
    const int32_t i = d.indexOf(key);
    // dirRefOf on a descriptor without these keys gets zero fields; a block size of 0 then makes
    // readDirectory list nothing.
    return i < 0 ? 0 : d.valueAt(i).toInt();
}

int64_t intKey(const AVariant::HashType &d, const char *key)
{
    return intKey(d, AString(key));
}

bool isDirectory(const AVariant::HashType &d)
{
    const int32_t i = d.indexOf(AString("type"));
    return i >= 0 && d.valueAt(i).toString() == AString("dir");
}

DirRef dirRefOf(const AVariant::HashType &d)
{
    DirRef r;
    r.firstBlock = uint32_t(intKey(d, "avatar"));
    r.blockSize = uint32_t(intKey(d, "subsize"));
    r.blockCount = uint32_t(intKey(d, "subcount"));
    return r;
}

dumpListing readDirectory(const DirRef &ref, uint32_t volumeBlocks, KeySet keys,
                          const BlockReader &readBlock)
{
    dumpListing listing;
    const uint32_t bs = ref.blockSize;
    if (bs < MinDirBlockSize || bs > MaxDirBlockSize)
        return listing;
    // The first block is always read; never more blocks than the volume has.
    uint64_t limit = ref.blockCount < volumeBlocks ? ref.blockCount : volumeBlocks;
    if (limit < 1)
        limit = 1;
    std::vector<unsigned char> buf(bs);
    // Holds each next-block value read, 0 for the first block included, so a chain that returns to
    // any earlier block stops.
    std::unordered_set<int64_t> seen;
    int64_t next = 0;
    uint64_t blocksRead = 0;
    uint32_t lastFlags = 0;
    bool anyEntry = false;
    for (;;) {
        if (!readBlock(next, buf.data(), int(bs)))
            break;
        seen.insert(next);
        ++blocksRead;
        const unsigned char *b = buf.data();
        // At 16 in the block header, the first entry's offset; at 12, the end of its entries.
        uint64_t off = be32(b + 16);
        const uint64_t end = be32(b + 12);
        // In the first block this ends the listing; once entries were found, the block adds none
        // and the chain goes on to the next.
        if (off > end) {
            if (!anyEntry)
                break;
        } else {
            for (;;) {
                // The entry must lie wholly inside the block.
                if (off + EntryFixedSize > bs)
                    break;
                // Four more bytes for each avatar after the first: a last-avatar index of 2 at +64
                // gives 72 + 8 = 80 bytes. The stride is at least 72, so off always advances.
                const uint64_t stride = EntryFixedSize + 4ull * be32(b + off + 64);
                if (off + stride > bs)
                    break;
                const unsigned char *e = b + off;
                const AVariant::HashType d = entryDescriptor(e, keys);
                // insertMulty keeps a repeated name as a second entry instead of replacing the
                // first.
                listing.insertMulty(d.valueAt(d.count() - 1).toString(), AVariant(d));
                anyEntry = true;
                lastFlags = be32(e);
                off += stride;
                if (lastFlags & (FlagLastInBlock | FlagLastInDir))
                    break;
                if (off > end)
                    break;
            }
        }
        // The walk ends on the last-in-directory flag only when it is on the last entry read.
        if (anyEntry && (lastFlags & FlagLastInDir))
            break;
        // The block's first word is its signed next-block field; -1 ends the chain.
        const int32_t field = int32_t(be32(b));
        if (field == -1 || blocksRead >= limit)
            break;
        next = field;
        if (seen.count(next))
            break;
    }
    return listing;
}

bool walkDirs(AVariant::HashType &d, const dumpPath &path, int index, int count,
              const DirLister &list)
{
    for (int i = index; i < count; ++i) {
        // Each step lists its directory again through the lister; indexOf finds the first entry of
        // a repeated name.
        const dumpListing listing = list(d);
        const int32_t at = listing.indexOf(path.at(i));
        if (at < 0)
            return false;
        bool ok = false;
        const AVariant::HashType e = listing.valueAt(at).toHash(&ok);
        if (!ok || !isDirectory(e))
            return false;
        d = e;
    }
    return true;
}

dumpListing listPath(const AVariant::HashType &root, const dumpPath &path, const DirLister &list)
{
    AVariant::HashType d = root;
    // The empty path skips the walk and lists root itself.
    if (!path.isEmpty() && !walkDirs(d, path, 0, path.length(), list))
        return dumpListing();
    return list(d);
}

AVariant pathInfo(const AVariant::HashType &root, const dumpPath &path, const DirLister &list)
{
    if (path.isEmpty())
        return AVariant(root);
    AVariant::HashType d = root;
    // A one-name path is looked up in root's own listing; a longer one walks all but its last
    // name, which may name a file or a directory.
    if (path.length() >= 2 && !walkDirs(d, path, 0, path.length() - 1, list))
        return AVariant();
    const dumpListing listing = list(d);
    const int32_t at = listing.indexOf(path.at(path.length() - 1));
    return at >= 0 ? listing.valueAt(at) : AVariant();
}

} // namespace opera
