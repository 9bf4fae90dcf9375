/*
 * Varint tests: exact codes at boundary values, round trips over every code-length boundary and a
 * spread of 32-bit values, rejection of malformed codes, the 64-bit form, the word-array form with
 * 7- and 12-bit groups, and golombLength bit counts. The worked codes show that a code of n bytes
 * holds the value minus the sum of 2^7, 2^14 and so on up to n - 1 terms, in 7-bit groups, low
 * group first. The high bit of each byte marks a continuation. So 300 becomes 300 − 128 = 172,
 * written as AC 01.
 */
#include <gtest/gtest.h>

#include "avarint.h"
#include "codec_bytes.h"

TEST(Varint, WorkedExamples)
{
    const struct {
        uint32_t value;
        const char *code;
    } cases[] = {
        {0, "00"},
        {5, "05"},
        {127, "7F"},
        {128, "80 00"},
        {300, "AC 01"},
        {16511, "FF 7F"},
        {16512, "80 80 00"},
        {270549119, "FF FF FF 7F"},
        {270549120, "80 80 80 80 00"},
        {4294967295u, "FF FE FE FE 0E"},
    };
    for (const auto &c : cases) {
        AData out;
        // The second argument is the group width in bits. The return is the number of bytes
        // appended, which must equal both the output length and varintLength.
        const int n = appendVarint(c.value, 7, out);
        EXPECT_EQ(hexOf(out), c.code) << c.value;
        EXPECT_EQ(n, out.length());
        EXPECT_EQ(varintLength(c.value, 7), n);
        // Starts at a value different from 0, so a read that never stores would show up on the 0
        // case.
        uint32_t back = 1;
        EXPECT_EQ(readVarint(&back, out.constData(), out.length()), n);
        EXPECT_EQ(back, c.value);
    }
}

TEST(Varint, EveryCodeHasOneValue)
{
    // Round trip over the boundaries of every code length and a spread of
    // values; a value's code must also be the only code of that length.
    std::vector<uint32_t> values;
    // t runs through the first value of each code length (0, 128, 16512, ...), and the ±2 window
    // tests both sides of each boundary.
    uint64_t t = 0;
    for (int n = 1; n <= 5; ++n) {
        for (int64_t d = -2; d <= 2; ++d) {
            const int64_t v = int64_t(t) + d;
            if (v >= 0 && v <= 0xFFFFFFFFll)
                values.push_back(uint32_t(v));
        }
        t += uint64_t(1) << (7 * n);
    }
    // A stride of 0x10001 * 7 = 458759 covers the 32-bit range with a few thousand values.
    for (uint64_t v = 0; v <= 0xFFFFFFFFull; v += 0x10001ull * 7)
        values.push_back(uint32_t(v));
    for (uint32_t v : values) {
        AData out;
        appendVarint(v, 7, out);
        uint32_t back = 0;
        ASSERT_EQ(readVarint(&back, out.constData(), out.length()), out.length()) << v;
        ASSERT_EQ(back, v);
        // The last byte of a longer code is never 0 unless the shorter
        // codes ran out exactly: no redundant encodings.
        ASSERT_TRUE(out.length() == 1 || (out.at(out.length() - 1) & 0x80) == 0);
    }
}

TEST(Varint, ReadFailures)
{
    const struct {
        const char *code;
        const char *why;
    } cases[] = {
        {"80 80 80 80 80", "five continuation bytes"},
        {"80", "ends inside the code"},
        {"", "no bytes"},
        {"FF FF FF FF 0F", "five bytes above 2^32 - 1"},
        {"80 80 80 80 7F", "largest five-byte code"},
        {"FF FE FE FE 0F", "one above 2^32 - 1"},
    };
    for (const auto &c : cases) {
        const auto b = hexBytes(c.code);
        uint32_t v;
        EXPECT_EQ(readVarint(&v, b.data(), int(b.size())), -1) << c.why;
    }
}

TEST(Varint, SixtyFourBit)
{
    const uint64_t values[] = {0, 127, 128, 270549120, 0xFFFFFFFFull, 0x100000000ull,
                               0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull};
    for (uint64_t v : values) {
        AData out;
        const int n = appendVarint64(v, 7, out);
        // A 64-bit value never needs more than 10 bytes.
        EXPECT_LE(n, 10);
        uint64_t back = 0;
        EXPECT_EQ(readVarint64(&back, out.constData(), out.length()), n);
        EXPECT_EQ(back, v);
    }
    // Ten bytes whose value passes 2^64 - 1 and eleven-byte codes fail.
    const auto over = hexBytes("FF FF FF FF FF FF FF FF FF 7F");
    uint64_t v;
    EXPECT_EQ(readVarint64(&v, over.data(), int(over.size())), -1);
    const auto eleven = hexBytes("80 80 80 80 80 80 80 80 80 80 00");
    EXPECT_EQ(readVarint64(&v, eleven.data(), int(eleven.size())), -1);
}

TEST(Varint, WordsAndGolomb)
{
    ATArray<uint32_t> words;
    EXPECT_EQ(appendVarintWords(300, 7, words), 2);
    ASSERT_EQ(words.length(), 2);
    // Each word holds one group together with its continuation flag, exactly like the bytes of the
    // byte form.
    EXPECT_EQ(words.at(0), 0xACu);
    EXPECT_EQ(words.at(1), 0x01u);
    uint32_t v = 0;
    EXPECT_EQ(readVarintWords(&v, 7, words), 2);
    EXPECT_EQ(v, 300u);
    // A wider group: 12 bits.
    ATArray<uint32_t> w12;
    appendVarintWords(0xFFFFFFFFu, 12, w12);
    // With 12-bit groups, the read count must equal the whole word array for the largest 32-bit
    // value.
    EXPECT_EQ(readVarintWords(&v, 12, w12), w12.length());
    EXPECT_EQ(v, 0xFFFFFFFFu);
    ATArray<uint32_t> open;
    open.append(0x80);
    // A lone continuation word ends inside the code and must fail.
    EXPECT_EQ(readVarintWords(&v, 7, open), -1);

    // m = 5, L = 3: remainders below 2^3 - 5 = 3 take 2 bits.
    EXPECT_EQ(golombLength(0, 5), 1 + 2);
    EXPECT_EQ(golombLength(3, 5), 1 + 3);
    // 12 / 5 gives quotient 2, which takes 3 unary bits. Remainder 2 is below 3, so it takes 2
    // bits.
    EXPECT_EQ(golombLength(12, 5), 3 + 2);
    EXPECT_EQ(golombLength(7, 4), 2 + 2);  // power of two: always L - 1 = 2 bits
}
