#ifndef ABITSTREAM_H
#define ABITSTREAM_H

// Bit-level readers and writers.
//
// ABitReader reads most-significant-bit-first items out of guest memory
// through a byte-read delegate (the cel engine walks packed pixel data with
// it).  ABitStream reads and writes least-significant-bit-first items in a
// byte buffer that it may own and grow (the codec's arithmetic stage).

#include <cstdint>

#include "../device/adelegate.h"

class ABitReader
{
public:
    ABitReader() = default;
    ABitReader(uint32_t base_, const ADelegate<uint8_t, uint32_t> &fetch_)
        : base(base_), fetch(fetch_) {}

    // The next item of the current width.
    uint32_t read();
    // Sets the width (w & 0xFF clamped to 1..32) and reads.
    uint32_t read(int w);
    // As read(), with byte offset r fetched from base + r mod n + 2n (r div n):
    // only every other line of n bytes is read (n = 0: no remapping).
    uint32_t readInterleaved(uint32_t n);

    void setWidth(int w);

    uint32_t base = 0;     // guest address of byte 0; 0 means no data
    uint32_t offset = 0;   // bytes consumed
    int bitPos = 0;        // bits consumed in the current byte, from its MSB
    int width = 1;         // item width, 1..32
    ADelegate<uint8_t, uint32_t> fetch;  // byte read; unbound: its default byte

private:
    uint32_t readWith(uint32_t interleave);
};

class ABitStream
{
public:
    ABitStream() = default;
    // A read-only view of bytes that the stream does not own.  A view of no
    // bytes has no buffer (every read gives 0): its limit of 0 would mean
    // "no limit".
    ABitStream(const uint8_t *data, int length)
        : buffer(length > 0 ? const_cast<uint8_t *>(data) : nullptr), limit(length > 0 ? length : -1) {}
    ~ABitStream();
    ABitStream(const ABitStream &) = delete;
    ABitStream &operator=(const ABitStream &) = delete;

    // Sets the item width: w & 0xFF clamped to 1..64 (0 becomes 1).
    void setWidth(int w);

    // The next item; 0 without moving when it would pass the limit.
    uint32_t read();
    uint32_t read(int w) { setWidth(w); return read(); }
    // Stores the low `width` bits of value without growing.
    void write(uint32_t value);
    void write(uint32_t value, int w) { setWidth(w); write(value); }
    // Grows when needed, then writes.
    void append(uint32_t value);
    void append(uint32_t value, int w) { setWidth(w); append(value); }
    // One bit, the arithmetic coder's path.
    void appendBit(uint32_t bit)
    {
        if (byteIndex + 1 >= capacity)
            grow(byteIndex + 1);
        const uint8_t m = uint8_t(1u << bitIndex);
        buffer[byteIndex] = uint8_t((buffer[byteIndex] & ~m) | ((bit & 1) << bitIndex));
        if (++bitIndex == 8) {
            bitIndex = 0;
            ++byteIndex;
        }
    }
    uint32_t readBit()
    {
        if (!buffer)
            return 0;
        if (limit > 0 && uint32_t(limit) < byteIndex + 1)
            return 0;
        const uint32_t b = (buffer[byteIndex] >> bitIndex) & 1;
        if (++bitIndex == 8) {
            bitIndex = 0;
            ++byteIndex;
        }
        return b;
    }

    // Clears the bits above bitIndex in the current byte.
    void finish();
    // Sets the capacity to (bits + 7) / 8 bytes.
    void reserve(uint32_t bits);
    // Moves to an absolute bit position, growing the buffer to reach it;
    // returns the new byteIndex.
    uint32_t seek(uint32_t bitPosition);
    // Moves a partial current byte to byte 0; byteIndex becomes 0.
    void keepTail();
    // Reverses the order of the last n items of the current width before the
    // position; the position does not move.
    void reverse(int n);

    // Whole bytes used, plus one for a partly written byte.
    uint32_t bytesUsed() const { return byteIndex + (bitIndex ? 1 : 0); }

    uint8_t *buffer = nullptr;
    uint32_t byteIndex = 0;
    uint8_t bitIndex = 0;
    uint8_t width = 1;
    int limit = -1;         // for reading: valid bytes; 0 or negative: no limit
    uint32_t capacity = 0;  // bytes owned; 0 for a view

private:
    void grow(uint32_t need);
    uint64_t peekBits(uint64_t bitPos, int w) const;
    void pokeBits(uint64_t bitPos, int w, uint32_t value);
};

#endif // ABITSTREAM_H
