/*
 * Tests the arithmetic coding stage and the bit-level helpers it uses. arithmeticEncode and
 * arithmeticDecode are checked against fixed byte examples, round trips over the shared codec
 * samples, a skewed stream, and headers the decoder refuses. Further tests pin the universal
 * code's bit layout and the codecArith model after many updates. ABitStream is checked for
 * LSB-first append, read limits, seek, keepTail and reverse, and ABitReader for MSB-first reads
 * through a bound fetch delegate.
 */
#include <gtest/gtest.h>

#include <random>

#include "abitstream.h"
#include "acodec.h"
#include "codec_bytes.h"

namespace {

std::vector<uint8_t> arith(const std::vector<uint8_t> &data)
{
    return toVector(arithmeticEncode(data.data(), int(data.size())));
}

std::vector<uint8_t> unarith(const std::vector<uint8_t> &stage)
{
    // Decodes in mode 1; RefusedStages shows that modes 0 and 2 give an empty result.
    return toVector(arithmeticDecode(stage.data(), int(stage.size()), 1));
}

}  // namespace

TEST(ArithmeticStage, WorkedExamples)
{
    const struct {
        const char *input;
        const char *stage;
    } cases[] = {
        {"", "20"},
        {"61", "00 60 28"},
        {"61 62 63", "40 60 68 0C 08"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(hexOf(arith(hexBytes(c.input))), c.stage) << c.input;
    }
    EXPECT_EQ(unarith(hexBytes("00 60 28")), hexBytes("61"));
    EXPECT_EQ(unarith(hexBytes("40 60 68 0C 08")), hexBytes("61 62 63"));
}

TEST(ArithmeticStage, RoundTripsEveryFamily)
{
    for (const auto &s : codecSamples()) {
        if (s.bytes.empty())
            continue;
        EXPECT_EQ(unarith(arith(s.bytes)), s.bytes) << s.name;
    }
}

TEST(ArithmeticStage, SkewedStreamPassesRescale)
{
    std::mt19937 rng(3);
    // Mostly 0x41, with a random byte every 1 to 100 positions. One symbol's count grows far past
    // the model's limit, so rescaling must happen, and the output must still be under a quarter of
    // the input.
    std::vector<uint8_t> v(20000, 0x41);
    for (size_t i = 0; i < v.size(); i += 1 + rng() % 100)
        v[i] = uint8_t(rng());
    const auto stage = arith(v);
    EXPECT_LT(stage.size(), v.size() / 4);
    EXPECT_EQ(unarith(stage), v);
}

TEST(ArithmeticStage, RefusedStages)
{
    const struct {
        std::vector<uint8_t> stage;
        int mode;
        const char *why;
    } cases[] = {
        {hexBytes("02 00 00"), 1, "model kind 1 (flag 0, group 001)"},
        {{}, 1, "empty payload"},
        {hexBytes("00 60 28"), 0, "mode 0"},
        {hexBytes("00 60 28"), 2, "mode 2"},
        // count - 1 = 2^32 - 1 would make the count 0.
        {hexBytes("F0 FF FF FF FF 07"), 1, "count wraps to 0"},
        // A count of ~2^31 from three header bytes: more than they can carry.
        {hexBytes("F0 FF FF FF 7F 00"), 1, "count beyond what the input can code"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(toVector(arithmeticDecode(c.stage.data(), int(c.stage.size()), c.mode)).empty())
            << c.why;
    }
}

TEST(ArithmeticStage, UniversalCodeLayout)
{
    // count - 1 = 200 is the pairs (1, 72), (0, 0) after the kind bits.
    ABitStream s;
    // Value 0 with 3-bit groups takes prefix 0 and group 000. Value 200 with 7-bit groups takes
    // prefix 1, group 72 (1001000 written LSB first), then prefix 0 and group 0000000. That is 20
    // bits, or 3 bytes: 0x10, 0x09, 0x00.
    writeUniversal(s, 0, 3);
    writeUniversal(s, 200, 7);
    s.finish();
    ASSERT_EQ(s.bytesUsed(), 3u);
    // Bits from bit 0: 0 000 | 1, 72 LSB first | 0 0000000
    EXPECT_EQ(hexOf(s.buffer, 3), "10 09 00");
    ABitStream r(s.buffer, 3);
    // Starting from 9 shows that readUniversal really stores the 0.
    uint32_t v = 9;
    ASSERT_TRUE(readUniversal(r, 3, &v));
    EXPECT_EQ(v, 0u);
    ASSERT_TRUE(readUniversal(r, 7, &v));
    EXPECT_EQ(v, 200u);
}

TEST(ArithmeticModel, RescaleKeepsEveryByteCodable)
{
    codecArith m;
    // A fresh model starts at a total of 256, one count per byte value.
    EXPECT_EQ(m.total(), 256u);
    for (int i = 0; i < 40000; ++i)
        m.update(7);
    // After 40000 updates the total is still below 0x3FFF, so rescaling ran, yet every symbol
    // keeps a nonempty range and both of its ends map back to it.
    EXPECT_LT(m.total(), 0x3FFFu);
    for (int s = 0; s < 256; ++s) {
        ASSERT_LT(m.cumBelow(s), m.cumThrough(s)) << s;
        for (uint32_t x : {m.cumBelow(s), m.cumThrough(s) - 1})
            ASSERT_EQ(m.findSymbol(int32_t(x)), s);
    }
    EXPECT_FALSE(m.setKind(1));
    EXPECT_EQ(m.total(), 0u);
}

TEST(BitStream, AppendReadAndLimit)
{
    ABitStream s;
    s.append(5, 3);
    // LSB first, 5 in 3 bits then 0x41 in 7 bits gives byte 0 = 0x0D and bit 1 of byte 1 set
    // (0x02), ending at byte 1, bit 2.
    s.append(0x41, 7);
    EXPECT_EQ(s.byteIndex, 1u);
    EXPECT_EQ(s.bitIndex, 2);
    EXPECT_EQ(hexOf(s.buffer, 2), "0D 02");
    s.finish();
    // finish clears the unused high bits of the last byte.
    EXPECT_EQ(s.buffer[1] & 0xFC, 0);

    const uint8_t bytes[2] = {0x0D, 0x02};
    ABitStream r(bytes, 2);
    EXPECT_EQ(r.read(3), 5u);
    EXPECT_EQ(r.read(7), 0x41u);
    // Passing the limit reads 0 and does not move.
    EXPECT_EQ(r.read(7), 0u);
    EXPECT_EQ(r.byteIndex, 1u);
    EXPECT_EQ(r.bitIndex, 2);
    EXPECT_EQ(r.read(6), 0u);  // the 6 remaining bits, all 0
    EXPECT_EQ(r.byteIndex, 2u);
    // Widths: 0 becomes 1, above 64 clamps.
    r.setWidth(0);
    EXPECT_EQ(r.width, 1);
    r.setWidth(0x1FF);
    EXPECT_EQ(r.width, 64);
}

TEST(BitStream, FinishSeekKeepTailReverse)
{
    ABitStream s;
    s.append(0xFFFF, 16);
    // Seeking back to bit 10 and finishing leaves only bits 8 and 9 in byte 1: 0x03.
    s.seek(10);
    s.finish();
    EXPECT_EQ(s.buffer[1], 0x03);

    ABitStream g;
    g.append(0xAB, 8);
    g.append(0xCD, 8);
    EXPECT_EQ(g.seek(20), 2u);
    EXPECT_GE(g.capacity, 3u);
    EXPECT_EQ(g.bitIndex, 4);

    ABitStream t;
    t.append(0x1234, 12);
    // keepTail moves the partial byte (bits 8 to 11 of 0x1234, here 0x2) to the front and keeps
    // the bit position inside it.
    t.keepTail();
    EXPECT_EQ(t.byteIndex, 0u);
    EXPECT_EQ(t.bitIndex, 4);
    EXPECT_EQ(t.buffer[0] & 0x0F, 0x2);

    // Seeking a view keeps its bytes: inside it nothing moves, past its end
    // the stream takes over a copy and the caller's bytes stay untouched.
    const uint8_t viewBytes[2] = {0x34, 0x12};
    ABitStream in(viewBytes, 2);
    in.seek(8);
    EXPECT_EQ(in.buffer, viewBytes);
    EXPECT_EQ(in.read(8), 0x12u);
    in.seek(4);
    // From bit 4, 8 bits take the high nibble of 0x34 and the low nibble of 0x12: 0x23.
    EXPECT_EQ(in.read(8), 0x23u);
    ABitStream past(viewBytes, 2);
    past.seek(24);
    ASSERT_NE(past.buffer, viewBytes);
    EXPECT_GE(past.capacity, 3u);
    EXPECT_EQ(hexOf(past.buffer, 3), "34 12 00");
    EXPECT_EQ(viewBytes[0], 0x34);

    ABitStream v;
    for (uint32_t i = 1; i <= 5; ++i)
        v.append(i, 4);
    // reverse(5) flips the order of the five 4-bit fields, so they read back as 5 down to 1.
    v.reverse(5);
    ABitStream rd(v.buffer, int(v.bytesUsed()));
    for (uint32_t i = 5; i >= 1; --i)
        EXPECT_EQ(rd.read(4), i);
}

namespace {

struct FakeMemory : ADelegateAllow
{
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> touched;
    // Records every address asked for, so tests can check the fetch order. Addresses outside
    // [0x1000, 0x1000 + size) read as 0.
    uint8_t read(uint32_t addr)
    {
        touched.push_back(addr);
        return addr >= 0x1000 && addr - 0x1000 < bytes.size() ? bytes[addr - 0x1000] : 0;
    }
};

}  // namespace

TEST(BitReader, ReadsMostSignificantFirst)
{
    FakeMemory mem;
    mem.bytes = {0xB5, 0x12, 0x34, 0x56, 0x78, 0x9A};
    ABitReader r;
    r.base = 0x1000;
    r.fetch.bind<&FakeMemory::read>(&mem);
    // 0xB5 is 10110101, read from the top: 3 bits give 101 = 5, the next 5 give 10101 = 0x15.
    EXPECT_EQ(r.read(3), 5u);
    EXPECT_EQ(r.read(5), 0x15u);
    EXPECT_EQ(r.read(12), 0x123u);
    EXPECT_EQ(r.read(0), 0u);   // one bit of 0x4
    // 32 bits: the last three of 0x34, then 56 78 9A and five bits past
    // the end of memory (0).
    EXPECT_EQ(r.read(40), 0x8ACF1340u);
}

TEST(BitReader, InterleavedAndUnbound)
{
    FakeMemory mem;
    mem.bytes.resize(64);
    ABitReader r;
    r.base = 0x1000;
    r.fetch.bind<&FakeMemory::read>(&mem);
    r.setWidth(8);
    // With width 8, readInterleaved(4) fetches four consecutive addresses, then skips four, as the
    // expected list shows.
    for (int i = 0; i < 9; ++i)
        r.readInterleaved(4);
    const std::vector<uint32_t> want = {0x1000, 0x1001, 0x1002, 0x1003, 0x1008,
                                        0x1009, 0x100A, 0x100B, 0x1010};
    EXPECT_EQ(mem.touched, want);

    ABitReader u;
    u.base = 0x2000;
    // An unbound fetch returns the default byte 0xA5, while a reader left at base 0 reads 0
    // regardless of the default.
    u.fetch.setDefault(0xA5);
    EXPECT_EQ(u.read(8), 0xA5u);
    ABitReader none;
    none.fetch.setDefault(0xFF);
    EXPECT_EQ(none.read(8), 0u);  // base 0: no data
}
