/*
 * Packs a dumpSignature into its stored byte form and back, compares two signatures and hashes one
 * for tables. pack writes a 12-byte head (size, then presence flags) and appends each full-length
 * digest. unpack checks the total length against the flags before it assigns anything, then takes
 * the digests out in the same fastMd5, md5, sha1 order.
 */
#include "dumpsignature.h"

#include <cstring>

namespace {

constexpr uint32_t FastMd5Bit = 1;
constexpr uint32_t Md5Bit = 2;
constexpr uint32_t Sha1Bit = 4;

// Writes the low n bytes of v, least significant first: n = 8 for the size, n = 4 for the flags.
void putLe(unsigned char *p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t getLe(const unsigned char *p, int n)
{
    // Walks from the last byte back to the first, so p[0] ends up least significant.
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

uint32_t evenBytesHash(const AData &d)
{
    uint32_t h = 0;
    const unsigned char *p = d.constData();
    // Only bytes at even indices feed the hash, so a 20-byte SHA-1 contributes ten of its bytes.
    for (int32_t i = 0; i < d.length(); i += 2) {
        h = (h >> 1) | (h << 31);
        h ^= p[i];
    }
    return h;
}

bool sameBytes(const AData &a, const AData &b)
{
    // Two empty arrays compare equal without memcmp, so no data pointer of an empty digest is
    // read.
    return a.length() == b.length()
           && (a.length() == 0 || std::memcmp(a.constData(), b.constData(), size_t(a.length())) == 0);
}

} // namespace

bool dumpSignature::operator==(const dumpSignature &other) const
{
    return size == other.size && sameBytes(fastMd5, other.fastMd5) && sameBytes(md5, other.md5)
           && sameBytes(sha1, other.sha1);
}

AData dumpSignature::pack() const
{
    uint32_t flags = 0;
    // A digest of any other length, empty included, is left out and its bit stays clear.
    if (fastMd5.length() == 16)
        flags |= FastMd5Bit;
    if (md5.length() == 16)
        flags |= Md5Bit;
    if (sha1.length() == 20)
        flags |= Sha1Bit;
    unsigned char head[12];
    putLe(head, static_cast<uint64_t>(size), 8);
    putLe(head + 8, flags, 4);
    AData out(head, 12);
    if (flags & FastMd5Bit)
        out += fastMd5;
    if (flags & Md5Bit)
        out += md5;
    if (flags & Sha1Bit)
        out += sha1;
    return out;
}

void dumpSignature::unpack(const AData &packed)
{
    const int32_t n = packed.length();
    if (n < 12)
        return;
    const unsigned char *p = packed.constData();
    const uint32_t flags = static_cast<uint32_t>(getLe(p + 8, 4));
    // Bits other than these three add nothing to the expected length; with all three set, 12 + 16
    // + 16 + 20 = 64.
    const int32_t expected = 12 + ((flags & FastMd5Bit) ? 16 : 0) + ((flags & Md5Bit) ? 16 : 0)
                             + ((flags & Sha1Bit) ? 20 : 0);
    if (n != expected)
        return;
    // Nothing is assigned before this point, so a rejected form leaves every field as it was.
    size = static_cast<int64_t>(getLe(p, 8));
    fastMd5 = AData();
    md5 = AData();
    sha1 = AData();
    int32_t at = 12;
    if (flags & FastMd5Bit) {
        fastMd5 = AData(p + at, 16);
        at += 16;
    }
    if (flags & Md5Bit) {
        md5 = AData(p + at, 16);
        at += 16;
    }
    if (flags & Sha1Bit)
        sha1 = AData(p + at, 20);
}

uint32_t dumpSignature::qHash() const
{
    const uint64_t s = static_cast<uint64_t>(size);
    // Folds the size's upper bits onto the lower 32 before truncating; an absent digest adds 0.
    uint32_t h = static_cast<uint32_t>(s ^ (s >> 31));
    return h ^ evenBytesHash(fastMd5) ^ evenBytesHash(md5) ^ evenBytesHash(sha1);
}
