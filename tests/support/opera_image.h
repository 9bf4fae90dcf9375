#pragma once

// Builds Opera volumes (the file system of 3DO discs and ROMs) from files
// of our own, for the media, DSP-tool and CD-drive tests: multi-block
// directories, several avatars per entry, names of all 32 bytes, a
// "signatures" file of the blocks' MD5s and a "BannerScreen".  The volume
// comes out cooked (blocks back to back); rawImage() wraps it in CD-ROM
// sectors of any stride 2064..2563.  Every record's place is known
// (entryAt, dirBlock, fileBlock), so a test can overwrite any field.

#include "adigest.h"
#include "dumpadapter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace operatest {

inline void putBE32(std::string &s, size_t at, uint32_t v)
{
    s[at] = char(v >> 24);
    s[at + 1] = char(v >> 16);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}

inline void putBE16(std::string &s, size_t at, uint16_t v)
{
    s[at] = char(v >> 8);
    s[at + 1] = char(v);
}

inline uint32_t getBE32(const std::string &s, size_t at)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data() + at);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline std::string md5Of(const void *p, size_t n)
{
    ADigest d(ADigest::MD5);
    d.update(p, int(n));
    const AData r = d.result();
    return std::string(reinterpret_cast<const char *>(r.constData()), size_t(r.length()));
}

// A banner file: the marks, the data size, height, width, 8 unread bytes,
// then the pixels, two lines per 32-bit word.  pixels[y * width + x].
inline std::string bannerBytes(int width, int height, const std::vector<uint16_t> &pixels)
{
    const size_t bytes = size_t(width) * height * 2;
    std::string s(24 + bytes, '\0');
    std::memcpy(&s[0], "\x01" "APPSCRN", 8);
    putBE32(s, 8, uint32_t(bytes));
    putBE16(s, 12, uint16_t(height));
    putBE16(s, 14, uint16_t(width));
    // An odd count's last line has no word pair within the data.
    const int paired = height & ~1;
    for (int y = 0; y < paired; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = 24 + (size_t(y / 2) * width + x) * 4 + (y & 1) * 2;
            putBE16(s, at, pixels[size_t(y) * width + x]);
        }
    }
    return s;
}

class OperaImage
{
public:
    struct Node
    {
        std::string name;
        bool dir = false;
        std::string data;
        std::vector<int> children;
        int avatars = 1;
        // Filled by build():
        uint32_t firstBlock = 0;
        uint32_t blocks = 0;
        size_t entryAt = 0; // byte offset of the entry in the volume (0 for the root)
    };

    explicit OperaImage(uint32_t blockSize = 2048) : blockSize(blockSize)
    {
        nodes.push_back(Node());
        nodes[0].dir = true;
    }

    int addDir(int parent, const std::string &name, int avatars = 1)
    {
        Node n;
        n.name = name;
        n.dir = true;
        n.avatars = avatars;
        nodes.push_back(n);
        nodes[size_t(parent)].children.push_back(int(nodes.size() - 1));
        return int(nodes.size() - 1);
    }
    int addFile(int parent, const std::string &name, const std::string &data, int avatars = 1)
    {
        Node n;
        n.name = name;
        n.data = data;
        n.avatars = avatars;
        nodes.push_back(n);
        nodes[size_t(parent)].children.push_back(int(nodes.size() - 1));
        return int(nodes.size() - 1);
    }

    // Options.
    uint32_t blockSize;
    int maxEntriesPerBlock = 1000; // fewer forces multi-block directories
    bool signatures = false;       // a root "signatures" file of every 16 blocks' MD5
    std::string identifier = "CD-ROM";
    uint32_t fileAvatarBias = 0;   // added to files' avatars (ROMs with a header offset)
    uint32_t extraBlocks = 0;      // zero blocks after everything

    std::vector<Node> nodes;
    int signaturesNode = -1;
    uint32_t blockCount = 0;

    // The cooked volume: blockCount blocks of blockSize bytes.
    std::string build()
    {
        if (signatures && signaturesNode < 0)
            signaturesNode = addFile(0, "signatures", std::string());
        // Fixed point: the signatures file's size depends on the total.
        for (int pass = 0; pass < 4; ++pass) {
            layout();
            if (signaturesNode < 0)
                break;
            const size_t want = size_t((blockCount + 15) / 16) * 16;
            if (nodes[size_t(signaturesNode)].data.size() == want)
                break;
            nodes[size_t(signaturesNode)].data.assign(want, '\0');
        }
        std::string v(size_t(blockCount) * blockSize, '\0');
        // Volume header.
        v[0] = 1;
        std::memset(&v[1], 0x5A, 5);
        v[6] = 1;
        v[7] = 0;
        std::memcpy(&v[40], identifier.data(), std::min<size_t>(identifier.size(), 32));
        putBE32(v, 76, blockSize);
        putBE32(v, 80, blockCount);
        putBE32(v, 88, nodes[0].blocks);
        putBE32(v, 92, blockSize);
        putBE32(v, 96, uint32_t(nodes[0].avatars - 1));
        for (int a = 0; a < 8 && a < nodes[0].avatars; ++a)
            putBE32(v, 100 + 4 * size_t(a), nodes[0].firstBlock);
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].dir)
                writeDir(v, int(i));
        for (size_t i = 0; i < nodes.size(); ++i)
            if (!nodes[i].dir && !nodes[i].data.empty())
                std::memcpy(&v[size_t(nodes[i].firstBlock) * blockSize], nodes[i].data.data(),
                            nodes[i].data.size());
        if (signaturesNode >= 0)
            writeSignatures(v);
        return v;
    }

    // Sign the groups again after a test changed the volume (the groups
    // holding the signatures file itself stay unchecked).
    void writeSignatures(std::string &v) const
    {
        const Node &s = nodes[size_t(signaturesNode)];
        const size_t at = size_t(s.firstBlock) * blockSize;
        const uint32_t sFirst = s.firstBlock, sLast = s.firstBlock + (s.blocks ? s.blocks - 1 : 0);
        for (uint32_t g = 0; g * 16 < blockCount; ++g) {
            std::string group(16 * 2048, '\0');
            const size_t from = size_t(g) * 16 * blockSize;
            std::memcpy(&group[0], v.data() + from, std::min<size_t>(group.size(), v.size() - from));
            const bool self = !(g * 16 + 15 < sFirst || g * 16 > sLast);
            const std::string d = self ? std::string(16, '\0') : md5Of(group.data(), group.size());
            std::memcpy(&v[at + g * 16], d.data(), 16);
        }
    }

    size_t entryAt(int node) const { return nodes[size_t(node)].entryAt; }
    uint32_t dirBlock(int node) const { return nodes[size_t(node)].firstBlock; }
    uint32_t fileBlock(int node) const { return nodes[size_t(node)].firstBlock; }

private:
    uint32_t entryBytes(const Node &n) const { return 72 + 4 * uint32_t(n.avatars - 1); }

    // Splits a directory's children into its blocks.
    std::vector<std::vector<int>> chunks(const Node &d) const
    {
        std::vector<std::vector<int>> out(1);
        uint32_t used = 20;
        for (int c : d.children) {
            const uint32_t e = entryBytes(nodes[size_t(c)]);
            if (int(out.back().size()) >= maxEntriesPerBlock || used + e > blockSize) {
                out.emplace_back();
                used = 20;
            }
            out.back().push_back(c);
            used += e;
        }
        return out;
    }

    void layout()
    {
        uint32_t next = 1;
        for (auto &n : nodes) {
            if (n.dir) {
                n.firstBlock = next;
                n.blocks = uint32_t(chunks(n).size());
                next += n.blocks;
            }
        }
        for (auto &n : nodes) {
            if (!n.dir) {
                n.firstBlock = next;
                n.blocks = uint32_t((n.data.size() + blockSize - 1) / blockSize);
                next += n.blocks;
            }
        }
        blockCount = next + extraBlocks;
    }

    void writeDir(std::string &v, int di)
    {
        const Node &d = nodes[size_t(di)];
        const auto parts = chunks(d);
        for (size_t b = 0; b < parts.size(); ++b) {
            const size_t base = (size_t(d.firstBlock) + b) * blockSize;
            putBE32(v, base, b + 1 < parts.size() ? uint32_t(b + 1) : 0xFFFFFFFFu);
            size_t off = 20;
            for (size_t k = 0; k < parts[b].size(); ++k) {
                Node &e = nodes[size_t(parts[b][k])];
                const size_t at = base + off;
                e.entryAt = at;
                uint32_t flags = e.dir ? 1u : 2u;
                const bool lastInBlock = k + 1 == parts[b].size();
                if (lastInBlock)
                    flags |= b + 1 == parts.size() ? 0x80000000u : 0x40000000u;
                putBE32(v, at, flags);
                putBE32(v, at + 12, blockSize);
                putBE32(v, at + 16, e.dir ? uint32_t(e.blocks) * blockSize : uint32_t(e.data.size()));
                putBE32(v, at + 20, e.blocks);
                std::memcpy(&v[at + 32], e.name.data(), std::min<size_t>(e.name.size(), 32));
                putBE32(v, at + 64, uint32_t(e.avatars - 1));
                const uint32_t avatar = e.dir ? e.firstBlock : e.firstBlock + fileAvatarBias;
                for (int a = 0; a < e.avatars; ++a)
                    putBE32(v, at + 68 + 4 * size_t(a), avatar);
                off += entryBytes(e);
            }
            putBE32(v, base + 12, uint32_t(off));
            putBE32(v, base + 16, 20);
        }
    }
};

// The volume as raw CD-ROM sectors: each block behind a sync field and a
// 4-byte header, stride bytes apart, after prefix.
inline std::string rawImage(const std::string &cooked, int stride = 2352,
                            const std::string &prefix = std::string())
{
    const size_t blocks = cooked.size() / 2048;
    std::string s = prefix;
    s.reserve(prefix.size() + blocks * size_t(stride));
    static const char sync[12] = {0, char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF),
                                  char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(0xFF), 0};
    for (size_t b = 0; b < blocks; ++b) {
        s.append(sync, 12);
        const uint32_t lba = uint32_t(b) + 150;
        s += char(lba / 4500);
        s += char(lba / 75 % 60);
        s += char(lba % 75);
        s += char(1);
        s.append(cooked, b * 2048, 2048);
        s.append(size_t(stride - 2064), char(0x55));
    }
    return s;
}

// Everything a library or a machine may ask of an adapter with a file view:
// the listing of every directory down to depth 16, every file read to its
// end in odd-sized pieces, the banner, the quick digest and the check.
// Answers how many entries were seen (a bound keeps a looping tree finite).
inline int exercise(dumpAdapter &a, int maxEntries = 20000)
{
    int seen = 0;
    std::vector<char> buf(70000);
    std::vector<dumpPath> todo(1);
    std::vector<int> depth(1, 0);
    while (!todo.empty() && seen < maxEntries) {
        const dumpPath path = todo.back();
        const int d = depth.back();
        todo.pop_back();
        depth.pop_back();
        const dumpListing l = a.listDir(path);
        for (int32_t i = 0; i < l.count() && seen < maxEntries; ++i, ++seen) {
            dumpPath child = path;
            child.append(l.keyAt(i));
            const AVariant info = a.fileInfo(child);
            bool ok = false;
            const AVariant::HashType h = l.valueAt(i).toHash(&ok);
            const bool isDir = ok && h.indexOf(AString("type")) >= 0
                && h.valueAt(h.indexOf(AString("type"))).toString() == AString("dir");
            if (isDir) {
                if (d < 16) {
                    todo.push_back(child);
                    depth.push_back(d + 1);
                }
                continue;
            }
            const int fh = a.openEntry(info);
            if (fh < 0)
                continue;
            int64_t total = 0;
            for (int k = 0; total < (8 << 20); ++k) {
                const int r = a.readFile(fh, buf.data(), 1 + (k * 7919) % 65000);
                if (r <= 0)
                    break;
                total += r;
            }
            a.seekFile(fh, a.fileSize(fh) + 1);
            a.closeFile(fh);
        }
    }
    (void)a.banner();
    (void)a.fastMd5();
    (void)a.CheckPlatformSign();
    return seen;
}

} // namespace operatest
