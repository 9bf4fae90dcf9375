/*
 * ABitReader pulls most-significant-bit-first items of 1 to 32 bits from guest memory one byte at
 * a time through its fetch delegate, keeping a byte offset and a bit position inside that byte.
 * ABitStream packs least-significant-bit-first items into a byte buffer at the absolute bit
 * position byteIndex * 8 + bitIndex, using peekBits and pokeBits. That buffer is either a borrowed
 * read-only view bounded by limit, or a malloc'd buffer that the stream owns and resizes through
 * rebuffer. Ownership is marked only by capacity != 0, and the destructor and rebuffer free the
 * buffer only then. write assumes the bytes already exist, while append, appendBit and seek grow
 * the buffer first.
 */
#include "abitstream.h"

#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------- ABitReader

void ABitReader::setWidth(int w)
{
    // Only the low byte counts before clamping: 0x120 becomes 32, 0 becomes 1, and 300 becomes 44
    // and then 32.
    w &= 0xFF;
    width = w < 1 ? 1 : (w > 32 ? 32 : w);
}

uint32_t ABitReader::read()
{
    return readWith(0);
}

uint32_t ABitReader::read(int w)
{
    setWidth(w);
    return readWith(0);
}

uint32_t ABitReader::readInterleaved(uint32_t n)
{
    return readWith(n);
}

uint32_t ABitReader::readWith(uint32_t n)
{
    if (base == 0)
        return 0;
    auto byteAt = [&](uint32_t r) -> uint32_t {
        // With n = 4, offsets 0..3 map to base+0..3 and offsets 4..7 map to base+8..11, so each
        // run of n bytes skips the next n.
        const uint32_t addr = n ? base + (r % n) + 2 * n * (r / n) : base + r;
        return fetch(addr);
    };
    // The item lies strictly inside the unread bits of the current byte, so offset stays put. For
    // example, with bitPos 2 and width 3 the value is shifted down by 3 and masked with 7. An item
    // that ends exactly on the byte boundary takes the general path so that offset advances.
    if (width < 8 - bitPos) {
        const uint32_t b = byteAt(offset);
        const uint32_t v = (b >> (8 - bitPos - width)) & ((1u << width) - 1);
        bitPos += width;
        return v;
    }
    uint32_t result = 0;
    int remain = width;
    // The unread low bits of a partly consumed byte become the top of the result.
    if (bitPos != 0) {
        const int avail = 8 - bitPos;
        result = byteAt(offset) & ((1u << avail) - 1);
        ++offset;
        remain -= avail;
    }
    while (remain >= 8) {
        result = (result << 8) | byteAt(offset);
        ++offset;
        remain -= 8;
    }
    // The top remain bits of the next byte finish the item, and that byte stays current. For
    // example, bitPos 6 and width 12 takes 2 bits, then one whole byte, then 2 bits, leaving
    // bitPos at 2.
    if (remain > 0) {
        result = (result << remain) | (byteAt(offset) >> (8 - remain));
        bitPos = remain;
    } else {
        bitPos = 0;
    }
    return result;
}

// ---------------------------------------------------------------- ABitStream

ABitStream::~ABitStream()
{
    // A view has capacity 0 and its bytes belong to someone else.
    if (capacity != 0)
        std::free(buffer);
}

void ABitStream::setWidth(int w)
{
    w &= 0xFF;
    width = uint8_t(w < 1 ? 1 : (w > 64 ? 64 : w));
}

// Items are 32-bit values: widths above 32 move the position by the full
// width but carry only 32 bits of value.
uint64_t ABitStream::peekBits(uint64_t pos, int w) const
{
    uint64_t v = 0;
    // Bit i of the value comes from bit p & 7 of byte p >> 3, and at most 32 bits are gathered.
    for (int i = 0; i < w && i < 32; ++i) {
        const uint64_t p = pos + uint64_t(i);
        v |= uint64_t((buffer[p >> 3] >> (p & 7)) & 1) << i;
    }
    return v;
}

void ABitStream::pokeBits(uint64_t pos, int w, uint32_t value)
{
    // Fast path: the whole item inside the current byte.
    if ((pos & 7) + uint64_t(w) <= 8) {
        // This path is taken only when w <= 8, so the shift cannot overflow. For example, pos 13
        // and w 3 give the mask 0xE0 over byte 1.
        const uint32_t m = ((1u << w) - 1) << (pos & 7);
        uint8_t &b = buffer[pos >> 3];
        b = uint8_t((b & ~m) | ((value << (pos & 7)) & m));
        return;
    }
    // Bits past 32 are written as zeros, because value has no bits there.
    for (int i = 0; i < w; ++i) {
        const uint64_t p = pos + uint64_t(i);
        const uint32_t bit = i < 32 ? (value >> i) & 1 : 0;
        uint8_t &b = buffer[p >> 3];
        b = uint8_t((b & ~(1u << (p & 7))) | (bit << (p & 7)));
    }
}

uint32_t ABitStream::read()
{
    if (!buffer)
        return 0;
    // The item needs bytes up to byteIndex + ceil((bitIndex + width) / 8). For example, with limit
    // 4, byteIndex 3, bitIndex 4 and width 8 it needs 5 bytes, so the read returns 0 and the
    // position does not move.
    if (limit > 0 && uint64_t(limit) < uint64_t(byteIndex) + (bitIndex + width + 7) / 8)
        return 0;
    const uint64_t pos = uint64_t(byteIndex) * 8 + bitIndex;
    const uint32_t v = uint32_t(peekBits(pos, width));
    const uint64_t np = pos + width;
    // The position moves by the full width even when the value kept only 32 bits.
    byteIndex = uint32_t(np >> 3);
    bitIndex = uint8_t(np & 7);
    return v;
}

void ABitStream::write(uint32_t value)
{
    if (!buffer)
        return;
    // The bytes up to pos + width must already exist, through reserve, seek or append.
    const uint64_t pos = uint64_t(byteIndex) * 8 + bitIndex;
    pokeBits(pos, width, value);
    const uint64_t np = pos + width;
    byteIndex = uint32_t(np >> 3);
    bitIndex = uint8_t(np & 7);
}

namespace {

// Moves the stream to a buffer of cap bytes (none for 0) that starts with
// as much of the old one as fits; the old one is freed when the stream owns
// it (capacity != 0).  New bytes start clear, so partial bytes never hold
// stale bits.
void rebuffer(uint8_t *&buffer, uint32_t &capacity, uint32_t cap)
{
    uint8_t *nb = nullptr;
    if (cap) {
        nb = static_cast<uint8_t *>(std::malloc(cap));
        if (!nb)
            throw std::bad_alloc();
        // Only an owned buffer contributes old bytes. A view (capacity 0) adds none and is not
        // freed, and a smaller cap truncates the old bytes.
        const uint32_t keep = buffer && capacity ? (capacity < cap ? capacity : cap) : 0;
        if (keep)
            std::memcpy(nb, buffer, keep);
        std::memset(nb + keep, 0, cap - keep);
    }
    if (capacity)
        std::free(buffer);
    buffer = nb;
    capacity = cap;
}

} // namespace

void ABitStream::grow(uint32_t need)
{
    // The 32 spare bytes keep successive appends from reallocating every time. For example, a need
    // of 10 gives a capacity of 42.
    rebuffer(buffer, capacity, need + 32);
}

void ABitStream::append(uint32_t value)
{
    const uint32_t need = byteIndex + (bitIndex + width + 7) / 8;
    // With capacity 42, byteIndex 40, bitIndex 3 and width 8, the need is 42, so the buffer grows
    // to 74.
    if (need >= capacity)
        grow(need);
    write(value);
}

void ABitStream::finish()
{
    if (bitIndex != 0 && buffer)
        buffer[byteIndex] &= uint8_t((1u << bitIndex) - 1);
}

void ABitStream::reserve(uint32_t bits)
{
    // The sum is taken in 64 bits so that a bit count near 2^32 does not wrap. A smaller result
    // shrinks the buffer, and 0 frees it.
    const uint32_t cap = uint32_t((uint64_t(bits) + 7) / 8);
    if (cap != capacity)
        rebuffer(buffer, capacity, cap);
}

uint32_t ABitStream::seek(uint32_t bitPosition)
{
    const uint32_t need = uint32_t((uint64_t(bitPosition) + 7) / 8);
    const bool view = capacity == 0 && buffer && limit > 0;
    if (view && need <= uint32_t(limit)) {
        // Inside a view: nothing to grow.
    } else if (view) {
        // Past the end of a view: the stream takes over a copy of its bytes.
        uint8_t *nb = static_cast<uint8_t *>(std::malloc(need));
        if (!nb)
            throw std::bad_alloc();
        // The view's own bytes are not freed, and from here on capacity marks the copy as owned.
        std::memcpy(nb, buffer, uint32_t(limit));
        std::memset(nb + limit, 0, need - uint32_t(limit));
        buffer = nb;
        capacity = need;
    } else if (need > capacity) {
        rebuffer(buffer, capacity, need);
    }
    byteIndex = bitPosition >> 3;
    bitIndex = uint8_t(bitPosition & 7);
    return byteIndex;
}

void ABitStream::keepTail()
{
    if (bitIndex != 0 && buffer)
        buffer[0] = buffer[byteIndex];
    byteIndex = 0;
}

void ABitStream::reverse(int n)
{
    if (!buffer || n < 2)
        return;
    const uint64_t pos = uint64_t(byteIndex) * 8 + bitIndex;
    // peekBits carries only 32 bits, so items are swapped at no more than 32 bits. For example,
    // with pos 20, w 4 and n 3, start is 8, the items at 8 and 16 trade places, and the item at 12
    // stays.
    const uint64_t w = width > 32 ? 32 : width;
    if (uint64_t(n) * w > pos)
        return;
    const uint64_t start = pos - uint64_t(n) * w;
    for (int i = 0; i < n / 2; ++i) {
        const uint64_t a = start + uint64_t(i) * w;
        const uint64_t b = start + uint64_t(n - 1 - i) * w;
        const uint32_t va = uint32_t(peekBits(a, int(w)));
        const uint32_t vb = uint32_t(peekBits(b, int(w)));
        pokeBits(a, int(w), vb);
        pokeBits(b, int(w), va);
    }
}
