/*
 * Implements the copy-on-write byte array: each handle points at a counted block, and each mutator
 * either writes in place when its block is private and roomy enough, or builds a new block, copies
 * the bytes and releases the old one. allocBlock sizes blocks through grownCapacity and starts
 * their count at 1. release moves the handle to the shared empty block before dropping its
 * reference. Mutators that may read from their own storage (append, prepend, operator+=) keep that
 * source alive or copy it aside until it has been read. The hex and C++ array texts only read the
 * block.
 */
#include "adata.h"

#include "amove.h"
#include "astring.h"

#include "acharcode.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

// Length 0, capacity 0; never written, so every thread may point at it.
const AData::Block AData::s_empty = {0, 0, 0};

// Byte arrays grow by the string rule.
int32_t AData::grownCapacity(int64_t n)
{
    // Delegates, so a byte array and a string of equal length get equal capacity; any exception
    // for an oversized n comes from AString::grownCapacity.
    return AString::grownCapacity(n);
}

// Header and bytes come from one allocation; len is set to n but no byte is written, so every
// caller must fill the first n bytes itself. Example: n = 10 gives capacity max(10 + 5 + 1, 32) =
// 32.
AData::Block *AData::allocBlock(int64_t n)
{
    const int32_t cap = grownCapacity(n);
    Block *b = static_cast<Block *>(::operator new(sizeof(Block) + static_cast<size_t>(cap)));
    b->len = static_cast<int32_t>(n);
    b->capacity = cap;
    b->refcount = 1;
    return b;
}

// Starts on the shared empty block, so a null pointer or a non-positive n allocates nothing.
AData::AData(const void *p, int32_t n) : d(emptyBlock())
{
    if (p && n > 0) {
        d = allocBlock(n);
        std::memcpy(bytesOf(d), p, static_cast<size_t>(n));
    }
}

void AData::release() noexcept
{
    Block *b = d;
    // Switching to the empty block before the count drops leaves the object a valid empty array,
    // so a later release or the destructor finds nothing to free.
    d = emptyBlock();
    // The shared empty block is skipped because its count is never raised and it must never be
    // written.
    if (b != &s_empty && --b->refcount <= 0)
        ::operator delete(b);
}

void AData::detach()
{
    // A block with count 1 is already private. The empty block always falls through and gets a
    // fresh block of capacity 32 even at length 0, so data() on an empty array returns writable
    // storage.
    if (d != &s_empty && d->refcount <= 1)
        return;
    // Bytes are copied before release, while the old block is still alive; release drops only this
    // handle's reference, and the other sharers keep the old block.
    Block *b = allocBlock(d->len);
    moveElements(bytesOf(b), bytesOf(d), d->len);
    release();
    d = b;
}

AData &AData::operator=(const AData &other)
{
    // Self-assignment, or two handles already on one block, needs no work.
    if (d == other.d)
        return *this;
    // A private block that is big enough takes a copy of the other bytes instead of sharing, so it
    // stays unshared and keeps its capacity.
    if (d != &s_empty && d->refcount <= 1 && d->capacity >= other.d->len) {
        moveElements(bytesOf(d), bytesOf(other.d), other.d->len);
        d->len = other.d->len;
        return *this;
    }
    // Otherwise the two handles share: the other block's count rises, and this handle lets go of
    // its old block.
    Block *b = other.d;
    if (b != &s_empty)
        ++b->refcount;
    release();
    d = b;
    return *this;
}

AData &AData::operator=(AData &&other) noexcept
{
    // other is left on the empty block, so its destructor frees nothing; a self-move does nothing.
    if (this != &other) {
        release();
        d = other.d;
        other.d = emptyBlock();
    }
    return *this;
}

AData &AData::resize(int32_t n)
{
    // A negative size is ignored, and an unchanged length returns without detaching, so sharing is
    // kept.
    if (n < 0 || n == d->len)
        return *this;
    // Growth past capacity copies only the old length into a new block with growth room.
    if (n > d->capacity) {
        Block *b = allocBlock(n);
        moveElements(bytesOf(b), bytesOf(d), d->len);
        release();
        d = b;
        return *this;
    }
    // The size fits the capacity but the block is shared: a private block is made for max(old, n)
    // and only min(old, n) bytes are copied. Example: shared length 40 and resize(10) allocates
    // for 40 (capacity 61) and copies 10 bytes.
    if (d == &s_empty || d->refcount > 1) {
        // Private copy sized for the larger of the two lengths.
        const int32_t old = d->len;
        Block *b = allocBlock(old > n ? old : n);
        moveElements(bytesOf(b), bytesOf(d), n < old ? n : old);
        release();
        d = b;
    }
    // On a private block only len changes; the capacity and the bytes past n stay.
    d->len = n;
    return *this;
}

bool AData::operator==(const AData &other) const
{
    // Arrays of different lengths are unequal. Equal lengths that are zero, or that share one
    // block, are equal without reading any byte.
    if (d->len != other.d->len)
        return false;
    if (d->len == 0 || d == other.d)
        return true;
    return std::memcmp(bytesOf(d), bytesOf(other.d), static_cast<size_t>(d->len)) == 0;
}

AData &AData::appendSlow(unsigned char b)
{
    // Reached when the inline append finds the block shared or full. The byte is passed by address
    // to the general append.
    return append(&b, 1);
}

AData &AData::append(const void *p, int32_t n)
{
    // A non-positive count or a null pointer leaves the array untouched, without detaching.
    if (n <= 0 || !p)
        return *this;
    const int64_t len = d->len;
    // The sum is formed in 64 bits, so len + n cannot overflow before allocBlock and grownCapacity
    // see it.
    const int64_t m = len + n;
    const unsigned char *src = static_cast<const unsigned char *>(p);
    // The empty block has count 0 and capacity 0. With n > 0, m is at least 1, so the empty block
    // always takes the allocating path.
    if (d->refcount <= 1 && m <= d->capacity) {
        // In place: the new bytes go past the old length, so a source inside
        // this block's first len bytes is not overwritten before it is read.
        std::memmove(bytesOf(d) + len, src, static_cast<size_t>(n));
        d->len = static_cast<int32_t>(m);
        return *this;
    }
    Block *b = allocBlock(m);
    moveElements(bytesOf(b), bytesOf(d), d->len);
    // The old block stays alive until the new bytes are copied, in case the
    // source lies inside it.
    std::memcpy(bytesOf(b) + len, src, static_cast<size_t>(n));
    release();
    d = b;
    return *this;
}

AData &AData::operator+=(const AData &other)
{
    // Appending an empty array returns early and does not detach a shared block.
    if (other.d->len == 0)
        return *this;
    // Keep the other block alive: it may be this very block.
    const AData keep(other);
    return append(bytesOf(keep.d), keep.d->len);
}

AData operator+(const AData &a, const AData &b)
{
    // When one side is empty, the other is returned as a shared handle and no byte is copied.
    if (b.d->len == 0)
        return a;
    if (a.d->len == 0)
        return b;
    AData r;
    // r starts on the empty block, so replacing r.d leaks nothing. The sum is formed in 64 bits
    // before grownCapacity checks it.
    r.d = AData::allocBlock(int64_t(a.d->len) + b.d->len);
    std::memcpy(AData::bytesOf(r.d), AData::bytesOf(a.d), static_cast<size_t>(a.d->len));
    std::memcpy(AData::bytesOf(r.d) + a.d->len, AData::bytesOf(b.d), static_cast<size_t>(b.d->len));
    return r;
}

AData &AData::prepend(unsigned char b)
{
    return prepend(&b, 1);
}

AData &AData::prepend(const void *p, int32_t n)
{
    if (n <= 0 || !p)
        return *this;
    const int64_t len = d->len;
    const int64_t m = len + n;
    const unsigned char *src = static_cast<const unsigned char *>(p);
    // Unlike append, this test names the empty block explicitly, besides checking the count and
    // capacity.
    if (d != &s_empty && d->refcount <= 1 && m <= d->capacity) {
        unsigned char *base = bytesOf(d);
        const uintptr_t s = reinterpret_cast<uintptr_t>(src);
        const uintptr_t lo = reinterpret_cast<uintptr_t>(base);
        const uintptr_t hi = lo + static_cast<uintptr_t>(d->capacity);
        // The test spans the whole capacity, not just len, so a source in the block's spare tail
        // is also copied aside.
        if (s < hi && s + static_cast<uintptr_t>(n) > lo) {
            // The source lies in this block and moves with the shift: copy
            // it aside first.
            const AData tmp(src, n);
            moveElements(base + n, base, d->len);
            std::memcpy(base, bytesOf(tmp.d), static_cast<size_t>(n));
        } else {
            moveElements(base + n, base, d->len);
            std::memcpy(base, src, static_cast<size_t>(n));
        }
        d->len = static_cast<int32_t>(m);
        return *this;
    }
    // The source goes first and the old bytes after it. The old block is released only after both
    // copies, so a source inside it is still readable.
    Block *nb = allocBlock(m);
    std::memcpy(bytesOf(nb), src, static_cast<size_t>(n));
    moveElements(bytesOf(nb) + n, bytesOf(d), d->len);
    release();
    d = nb;
    return *this;
}

AData &AData::remove(int32_t pos, int32_t count)
{
    // A bad start or a non-positive count does nothing, and count is clipped to the tail. Example:
    // length 10 and remove(7, 5) removes 3 bytes, leaving 7.
    if (count <= 0 || pos < 0 || pos >= d->len)
        return *this;
    if (count > d->len - pos)
        count = d->len - pos;
    // Detaching comes after the checks, so a removal that does nothing keeps the block shared.
    detach();
    unsigned char *base = bytesOf(d);
    moveElements(base + pos, base + pos + count, d->len - pos - count);
    d->len -= count;
    return *this;
}

AString AData::toHex(bool upper, bool spaced) const
{
    const int64_t len = d->len;
    if (len == 0)
        return AString();
    // Spaces go between bytes, not after the last one. Example: 3 bytes give 8 characters when
    // spaced, 6 when not.
    const int64_t total = spaced ? 3 * len - 1 : 2 * len;
    // A text too long for a 32-bit AString length is reported as an allocation failure.
    if (total > INT32_MAX)
        throw std::bad_alloc();
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(static_cast<size_t>(total));
    const unsigned char *p = bytesOf(d);
    for (int64_t i = 0; i < len; ++i) {
        if (spaced && i)
            out.push_back(' ');
        // The high nibble comes first, so byte 0x1f gives "1f".
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return AString(out.data(), static_cast<int32_t>(total));
}

AData AData::fromHex(const char *text, int32_t n)
{
    if (!text)
        return AData();
    // A negative n means a zero-terminated text, measured up to INT32_MAX characters.
    if (n < 0)
        n = static_cast<int32_t>(strnlen(text, INT32_MAX));
    if (n == 0)
        return AData();
    // The byte count is rounded up: 5 digits make 3 bytes.
    const int32_t count = static_cast<int32_t>((int64_t(n) + 1) / 2);
    AData r;
    r.d = allocBlock(count);
    unsigned char *out = bytesOf(r.d);
    // Pairs from the end: the last digit is the low half of the last byte;
    // with an odd count the first digit alone makes the first byte.
    int32_t k = count - 1;
    bool low = true;
    // Example: "abc" gives count 2. 'c' sets out[1] = 0x0c; 'b' makes out[1] 0xbc and moves k to
    // 0; 'a' sets out[0] = 0x0a. The result is 0a bc.
    for (int32_t i = n - 1; i >= 0; --i) {
        const int v = hexDigitValue(text[i]);
        if (low) {
            out[k] = static_cast<unsigned char>(v);
        } else {
            out[k] = static_cast<unsigned char>(out[k] | (v << 4));
            --k;
        }
        low = !low;
    }
    return r;
}

AString AData::toCppArray(const AString &name, bool upper) const
{
    // Writes a declaration with CRLF line ends, sixteen values to a line, each line starting with
    // a tab, and commas between values but not after the last. Example: bytes 1 and 255 named t
    // give the lines "static const uint8 t[] =", "{", a tab and "0x01,0xff", then "};".
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out = "static const uint8 ";
    out.append(name.constData(), static_cast<size_t>(name.length()));
    out += "[] =\r\n{";
    const unsigned char *p = bytesOf(d);
    const int32_t len = d->len;
    // Six characters a byte covers "0x", two digits and a comma; the extra 16 is headroom for the
    // line breaks.
    out.reserve(out.size() + static_cast<size_t>(len) * 6 + 16);
    for (int32_t i = 0; i < len; ++i) {
        if (i % 16 == 0)
            out += "\r\n\t";
        out += "0x";
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
        if (i + 1 < len)
            out.push_back(',');
    }
    out += "\r\n};\r\n";
    // A text longer than an AString length can hold is reported as an allocation failure.
    if (out.size() > static_cast<size_t>(INT32_MAX))
        throw std::bad_alloc();
    return AString(out.data(), static_cast<int32_t>(out.size()));
}

AString AData::toCppArray(const AData &bytes, const AString &name, bool upper)
{
    // The static form only forwards to the member on bytes.
    return bytes.toCppArray(name, upper);
}
