#ifndef ACODEC_H
#define ACODEC_H

// The system's compression codec.
//
// A block is one method byte followed by the output of up to three stages:
//   bits 0-1  stride transform of fixed-size records (structure stage)
//   bits 2-3  LZ tokens
//   bits 4-5  adaptive order-0 arithmetic coding
//   bits 6-7  reserved, 0
// Stages are applied in that order and undone in reverse.  Blocks are stored
// in save states, recordings, archives and annotations: the layouts are fixed.
//
// Every decoder refuses damaged input by its failure form (an empty result or
// false); none reads outside its input or grows its output without bound.

#include <cstdint>
#include <type_traits>

#include "abitstream.h"
#include "adata.h"
#include "atarray.h"

// ------------------------------------------------------------ container

// LZ tokens with a 4-byte window, method 0x04.
AData compressFast(const uint8_t *data, int length);
// The smaller of stored, LZ (2048-byte window), arithmetic and both.
AData compressPacked(const uint8_t *data, int length);
// The smallest of every candidate, with an unlimited LZ window and the
// structure search.  The slowest writer: background archive tasks only.
AData compressBlock(const uint8_t *data, int length);
// The uncompressed bytes, or an empty array on any failure.  A positive
// sizeHint is the expected size: the output is reserved for it and capped
// at sizeHint + 64 bytes.
AData decompress(const uint8_t *data, int length, int sizeHint);

// The same writers and reader over bytes of any type (void, char, ...).
// Templates: the byte forms stay the exact match, and a null pointer
// literal still picks them.
namespace acodec_detail {
template <typename T>
struct IsByte : std::integral_constant<bool, sizeof(T) == 1> {};
template <>
struct IsByte<void> : std::true_type {};
template <typename T>
using ByteLike = std::enable_if_t<IsByte<std::remove_cv_t<T>>::value, int>;
}
template <typename T, acodec_detail::ByteLike<T> = 0>
inline AData compressFast(const T *data, int length)
{
    return compressFast(static_cast<const uint8_t *>(static_cast<const void *>(data)), length);
}
template <typename T, acodec_detail::ByteLike<T> = 0>
inline AData compressPacked(const T *data, int length)
{
    return compressPacked(static_cast<const uint8_t *>(static_cast<const void *>(data)), length);
}
template <typename T, acodec_detail::ByteLike<T> = 0>
inline AData compressBlock(const T *data, int length)
{
    return compressBlock(static_cast<const uint8_t *>(static_cast<const void *>(data)), length);
}
template <typename T, acodec_detail::ByteLike<T> = 0>
inline AData decompress(const T *data, int length, int sizeHint)
{
    return decompress(static_cast<const uint8_t *>(static_cast<const void *>(data)), length, sizeHint);
}

// Largest output any decoder produces without a size from its caller.
constexpr int64_t kCodecMaxOutput = int64_t(1) << 30;

// ------------------------------------------------------------ LZ stage

// Token stream of data: varint t, even = literal run of t/2+1 bytes that
// follow, odd = match of t/2+1 bytes at distance (next varint)+1.  The search
// takes the longest match inside the window (1..window bytes back, negative =
// unlimited), the nearest among equally long ones.
void lzCompress(AData &out, const uint8_t *data, int length, int window);
template <typename T, acodec_detail::ByteLike<T> = 0>
inline void lzCompress(AData &out, const T *data, int length, int window)
{
    lzCompress(out, static_cast<const uint8_t *>(static_cast<const void *>(data)), length, window);
}
// Decodes a token stream; out is left empty on any error.  sizeHint reserves
// the output (negative: 2 x length) and, when positive, also caps it.
void lzDecompress(AData &out, const uint8_t *data, int length, int sizeHint);
// The length a token stream decodes to, or -1 when the stream is damaged or
// would pass limit bytes.  A tiny stream can claim a huge run: a reader
// measures it before making anything for it.
int64_t lzOutputLength(const uint8_t *data, int length, int64_t limit);

// ------------------------------------------------------------ arithmetic stage

class codecArith
{
public:
    codecArith() { setKind(0); }

    void beginEncode(ABitStream &s, uint32_t count);
    int encode(const uint8_t *data, int n, ABitStream &s);
    void finishEncode(ABitStream &s);

    // The symbol count from the header, or 0 (with done set) for a model
    // kind other than 0.
    uint32_t beginDecode(ABitStream &s);
    int decode(uint8_t *out, int n, ABitStream &s);

    // Order-0 adaptive model.
    bool setKind(int k);
    void update(int symbol);
    uint32_t total() const { return kind == 0 ? cumulative[256] : 0; }
    uint32_t cumBelow(int s) const { return kind == 0 ? cumulative[s] : 0; }
    uint32_t cumThrough(int s) const { return kind == 0 ? cumulative[s + 1] : 0; }
    int findSymbol(int32_t count) const;

    int kind = 0;
    // Cumulative frequencies; the total stays below 0x3FFF, so 16 bits hold
    // every entry.
    alignas(16) uint16_t cumulative[257];
    uint16_t low = 0, high = 0xFFFF;
    int pending = 0;
    uint16_t code = 0;
    uint32_t remaining = 0;
    bool done = false;
};

// Universal code with a 1-bit prefix and c-bit groups (bijective grouping).
void writeUniversal(ABitStream &s, uint32_t value, int groupBits);
// Reads it back; false when the value would pass 32 bits.
bool readUniversal(ABitStream &s, int groupBits, uint32_t *value);

// The general universal code.  The value is split into groups by the same
// bijective rule, least significant first; every run of groups is preceded
// by a prefix of prefixBits bits: its maximum 2^b - 1 announces that many
// groups with more to follow, a smaller p announces the last p + 1 groups.
// A positive shift makes the first group shift bits narrower; a negative
// shift -k writes values below 2^k - 1 directly in k bits and larger ones as
// k one-bits followed by the unshifted code of value - (2^k - 1).
// Parameters are clamped: prefixBits and groupBits to 1..32, shift to
// -32..groupBits - 1.  With prefixBits 1 and shift 0 the bits are those of
// the 1-bit form above.
void writeUniversal(ABitStream &s, uint32_t value, int prefixBits, int groupBits, int shift);
// Reads it back; false (value 0) when the value would pass 32 bits.
bool readUniversal(ABitStream &s, int prefixBits, int groupBits, int shift, uint32_t *value);
// Bits writeUniversal writes for the value with those parameters.
int universalLength(uint32_t value, int prefixBits, int groupBits, int shift);

// Elias codes of value + 1 (so that 0 has a code).  Lengths in bits.
int gammaLength(uint32_t value);   // 2 L - 1, L = bit length of value + 1
int deltaLength(uint32_t value);   // L + 2 floor(log2 L)
int omegaLength(uint32_t value);
// The omega code in stream order: each group most significant bit first,
// the last group being value + 1 itself (33 bits for 2^32 - 1), then a 0.
void writeOmega(uint32_t value, ABitStream &s);
// Reads it back; false (value 0) when the code stands for more than 32 bits.
// A truncated stream reads as 0 bits, which end the code.
bool readOmega(ABitStream &s, uint32_t *value);

// The arithmetic stage of a byte string (header, coder bits, closing bits).
AData arithmeticEncode(const uint8_t *data, int length);
// Stage decoder; mode must be 1.  Empty on failure, including an empty
// payload and a symbol count larger than the input can carry.
AData arithmeticDecode(const uint8_t *data, int length, int mode);

// ------------------------------------------------------------ structure stage

struct codecScore
{
    codecScore() : count(0), score(0) {}
    int count;
    double score;
};

struct codecStructure
{
    int stride = 0;      // record size in bytes; 0 = no structure
    uint8_t mode = 0;    // bit 0: big-endian fields; bits 1-2: predictor kind
    ATArray<int> widths; // 0 = byte left alone, 1..4 = predicted field
};

// Estimates stride, byte order and field layout from the first n bytes.
// orderMode 0 tries both orders, > 0 little-endian only, < 0 big-endian only;
// strides 1 .. k-1 are considered.
codecStructure structureSearch(const uint8_t *data, int n, int orderMode, int k);
// Replaces every field by its zigzag-coded prediction residual, in place.
void strideTransform(uint8_t *data, int length, const codecStructure &s, int kind);
void strideInverse(uint8_t *data, int length, const codecStructure &s, int kind);
// Checks the header, undoes the transform and drops the header; leaves the
// block empty when the header is invalid or mode is not 1.
void structureInverse(AData &block, int mode);
// The header bytes of a structure.
AData structureHeader(const codecStructure &s);

// ------------------------------------------------------------ delta coding

// Equal runs and XOR runs between a and b (length bytes each), compressed
// with compressFast.
AData makeDelta(const uint8_t *a, int length, const uint8_t *b);
// XORs the runs of a delta into target; false for a damaged delta or a run
// that leaves the target (the runs before it are already applied).
bool applyDelta(const uint8_t *delta, int deltaLength, uint8_t *target, int targetLength);
template <typename T, acodec_detail::ByteLike<T> = 0>
inline AData makeDelta(const T *a, int length, const T *b)
{
    return makeDelta(static_cast<const uint8_t *>(static_cast<const void *>(a)), length,
                     static_cast<const uint8_t *>(static_cast<const void *>(b)));
}
template <typename D, typename T, acodec_detail::ByteLike<D> = 0, acodec_detail::ByteLike<T> = 0>
inline bool applyDelta(const D *delta, int deltaLength, T *target, int targetLength)
{
    return applyDelta(static_cast<const uint8_t *>(static_cast<const void *>(delta)), deltaLength,
                      static_cast<uint8_t *>(static_cast<void *>(target)), targetLength);
}

#endif // ACODEC_H
