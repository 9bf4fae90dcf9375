/*
 * Tests the codec container. Each of compressFast, compressPacked and compressBlock writes a block
 * that starts with a method byte, and decompress reads that byte to return either the stored
 * payload or the output of a chain of stages. The tests fix exact output bytes, round trips for
 * every writer, the size-hint cap, rejection of bad method bytes and robustness against damaged
 * input. The delta tests build a block with makeDelta and apply it in place with applyDelta, which
 * returns false on refusal. The local helpers default the hint to -1, which selects the general
 * cap instead of an expected size.
 */
#include <gtest/gtest.h>

#include <random>

#include "acodec.h"
#include "avarint.h"
#include "codec_bytes.h"

namespace {

using Compressor = AData (*)(const uint8_t *, int);

// Every failure of decompress shows here as an empty vector, so the tests check refusal with
// empty(); both overloads pass the hint through unchanged.
std::vector<uint8_t> undo(const AData &block, int hint = -1)
{
    return toVector(decompress(block.constData(), block.length(), hint));
}

std::vector<uint8_t> undo(const std::vector<uint8_t> &block, int hint = -1)
{
    return toVector(decompress(block.data(), int(block.size()), hint));
}

}  // namespace

TEST(CodecContainer, WorkedExamples)
{
    // Worked example: ten 0x61 bytes give method 04, then the tokens 00 61 (a one-byte literal
    // run, coded 2*(1-1)) and 11 00 (a match coded 2*(9-1)+1 = 17 at distance 0+1), making 1 + 9 =
    // 10 bytes. The abc input is a three-byte literal coded 04 and a 15-byte match coded 0x1D = 29
    // at distance 3.
    const struct {
        Compressor fn;
        const char *input;
        const char *block;
    } cases[] = {
        {compressFast, "", "04"},
        {compressPacked, "", "04"},
        {compressBlock, "", "00"},
        {compressPacked, "61", "00 61"},
        {compressPacked, "61 61 61 61 61 61 61 61 61 61", "04 00 61 11 00"},
        {compressPacked, "61 62 63 61 62 63 61 62 63 61 62 63 61 62 63 61 62 63", "04 04 61 62 63 1D 02"},
        {compressFast, "61 61 61 61", "04 00 61 05 00"},
    };
    for (const auto &c : cases) {
        const auto in = hexBytes(c.input);
        EXPECT_EQ(hexOf(c.fn(in.data(), int(in.size()))), c.block) << c.input;
    }
}

TEST(CodecContainer, DecompressMethodBytes)
{
    EXPECT_EQ(undo(hexBytes("00 01 02 03")), hexBytes("01 02 03"));
    // A stored block with no payload, a zero-length block and a bare LZ method byte all decode to
    // nothing rather than failing differently.
    EXPECT_TRUE(undo(hexBytes("00")).empty());
    EXPECT_TRUE(undo(std::vector<uint8_t>{}).empty());
    EXPECT_TRUE(undo(hexBytes("04")).empty());
    // Each of these method bytes is refused even though a well-formed literal token follows it.
    for (const char *bad : {"40 00 61", "08 00 61", "02 00 61", "20 00 61", "03 00 61", "C4 00 61"})
        EXPECT_TRUE(undo(hexBytes(bad)).empty()) << bad;
    // A block of the arithmetic stage with nothing after the method byte.
    EXPECT_TRUE(undo(hexBytes("10")).empty());
    EXPECT_TRUE(undo(hexBytes("14")).empty());
    // A structure header whose widths miss the stride.
    EXPECT_TRUE(undo(hexBytes("01 03 00 01 02 11 22 33")).empty());
    // Combinations the writers never make still decode: LZ + structure.
    AData lz;
    const auto t = hexBytes("01 00 01 01 0A 0A 00 00");
    lzCompress(lz, t.data(), int(t.size()), 4);
    // 0x05 sets the 0x04 bit seen on LZ blocks and the 0x01 bit of the structure header, so
    // decompress runs the LZ stage and then the structure inverse on its output.
    lz.prepend(uint8_t(0x05));
    EXPECT_EQ(undo(lz), hexBytes("05 05 05 05"));
}

// Callers hand in bytes as void or char pointers too; those forms give the
// same blocks as the byte forms.
TEST(CodecContainer, AnyBytePointer)
{
    const char text[] = "abcabcabcabcabcabc";
    const void *v = text;
    const auto *u = reinterpret_cast<const uint8_t *>(text);
    EXPECT_EQ(hexOf(compressFast(v, 18)), hexOf(compressFast(u, 18)));
    EXPECT_EQ(hexOf(compressPacked(text, 18)), "04 04 61 62 63 1D 02");
    EXPECT_EQ(hexOf(compressBlock(v, 18)), hexOf(compressBlock(u, 18)));
    const AData packed = compressPacked(v, 18);
    const void *pv = packed.constData();
    EXPECT_EQ(toVector(decompress(pv, packed.length(), -1)), std::vector<uint8_t>(u, u + 18));
    AData a, b;
    lzCompress(a, v, 18, 4);
    lzCompress(b, u, 18, 4);
    EXPECT_EQ(hexOf(a), hexOf(b));

    char x[6] = {0, 0, 0, 0, 0, 0}, y[6] = {0, 1, 0, 0, 0, 0};
    const AData delta = makeDelta(x, 6, y);
    EXPECT_TRUE(applyDelta(static_cast<const void *>(delta.constData()), delta.length(), x, 6));
    EXPECT_EQ(x[1], 1);

    AData out;
    // The return value is the number of bytes appended; 16512 takes three bytes here.
    EXPECT_EQ(appendVarint64(16512, 7, &out), 3);
    EXPECT_EQ(hexOf(out), "80 80 00");
    // With a null output pointer nothing is written and the count is 0.
    EXPECT_EQ(appendVarint64(1, 7, static_cast<AData *>(nullptr)), 0);
}

TEST(CodecContainer, RoundTripsEveryFamily)
{
    const std::pair<const char *, Compressor> writers[] = {
        {"fast", compressFast}, {"packed", compressPacked}, {"block", compressBlock}};
    for (const auto &s : codecSamples()) {
        for (const auto &w : writers) {
            const AData block = w.second(s.bytes.data(), int(s.bytes.size()));
            const uint8_t m = block.at(0);
            if (std::string(w.first) != "fast") {
                // The non-fast writers stay at most one method byte over the input; only
                // compressFast is exempt from this bound.
                EXPECT_LE(block.length(), int(s.bytes.size()) + 1) << s.name << " " << w.first;
            }
            EXPECT_TRUE(m == 0x00 || m == 0x04 || m == 0x10 || m == 0x11 || m == 0x14);
            // An empty input only has its method byte checked, since an empty decode would also
            // look like a refusal.
            if (s.bytes.empty())
                continue;
            EXPECT_EQ(undo(block), s.bytes) << s.name << " " << w.first;
            // Passing the exact size as the hint must give the same bytes as the general cap.
            EXPECT_EQ(undo(block, int(s.bytes.size())), s.bytes) << s.name << " " << w.first;
        }
    }
}

TEST(CodecContainer, BlockWriterUsesStructure)
{
    std::vector<uint8_t> v;
    uint32_t x = 0;
    std::mt19937 rng(8);
    // Each record is a counter that rises by 1000 to 1006, written as three little-endian bytes:
    // 60000 bytes in all, which compressBlock must store with method 0x11 in fewer than 20000.
    for (int i = 0; i < 20000; ++i) {
        x += 1000 + rng() % 7;
        for (int k = 0; k < 3; ++k)
            v.push_back(uint8_t(x >> (8 * k)));
    }
    const AData b = compressBlock(v.data(), int(v.size()));
    EXPECT_EQ(b.at(0), 0x11);
    EXPECT_LT(b.length(), int(v.size()) / 3);
    EXPECT_EQ(undo(b), v);
}

TEST(CodecContainer, SizeHintCapsOutput)
{
    const std::vector<uint8_t> v(100000, 0);
    const AData b = compressFast(v.data(), int(v.size()));
    EXPECT_EQ(undo(b, 100000), v);
    EXPECT_EQ(undo(b, 99937), v);  // hint + 64 still covers it
    // 50000 + 64 = 50064 is below the 100000 bytes of the block, so decompress refuses it outright
    // instead of returning a truncated prefix.
    EXPECT_TRUE(undo(b, 50000).empty());
}

TEST(DeltaCoding, Tokens)
{
    const struct {
        const char *a;
        const char *b;
        const char *tokens;
    } cases[] = {
        {"00 00 00 00 00 00", "00 01 00 00 00 00", "03 00 01 08"},
        {"00 00 00 00 00", "00 01 00 00 00", "09 00 01 00 00 00"},
        {"01 02 03 04 05 06 07 08", "01 02 00 04 05 00 00 08", "0F 00 00 03 00 00 06 07 00"},
    };
    for (const auto &c : cases) {
        const auto a = hexBytes(c.a), b = hexBytes(c.b);
        const AData d = makeDelta(a.data(), int(a.size()), b.data());
        EXPECT_EQ(hexOf(undo(d)), c.tokens);
        auto t = a;
        EXPECT_TRUE(applyDelta(d.constData(), d.length(), t.data(), int(t.size())));
        EXPECT_EQ(t, b);
        // The second call applies the delta to b, which must give back a.
        EXPECT_TRUE(applyDelta(d.constData(), d.length(), t.data(), int(t.size())));
        EXPECT_EQ(t, a);  // the same delta turns b back into a
    }
    const std::vector<uint8_t> same(100, 0x33);
    const AData d = makeDelta(same.data(), 100, same.data());
    // Two identical 100-byte inputs reduce to a two-byte token stream, and applying it leaves the
    // target unchanged.
    EXPECT_EQ(hexOf(undo(d)), "C8 00");
    auto t = same;
    EXPECT_TRUE(applyDelta(d.constData(), d.length(), t.data(), 100));
    EXPECT_EQ(t, same);
}

TEST(DeltaCoding, Failures)
{
    const AData empty = makeDelta(nullptr, 0, nullptr);
    uint8_t buf[100] = {};
    // A delta made from zero bytes is refused against a 100-byte target.
    EXPECT_FALSE(applyDelta(empty.constData(), empty.length(), buf, 100));

    std::vector<uint8_t> a(100, 1), b(100, 1);
    b[70] = 9;
    const AData d = makeDelta(a.data(), 100, b.data());
    auto t = a;
    // The delta covers 100 bytes and changes offset 70, so a 50-byte target is refused.
    EXPECT_FALSE(applyDelta(d.constData(), d.length(), t.data(), 50));
    // Runs leaving the target, damaged tokens and damaged blocks.
    for (const char *tokens : {"C9 01 00", "81", "05 00 01"}) {
        const auto tk = hexBytes(tokens);
        // The tokens are wrapped by compressFast, so the block decodes and the refusal comes from
        // the token checks against a 10-byte target.
        const AData blk = compressFast(tk.data(), int(tk.size()));
        EXPECT_FALSE(applyDelta(blk.constData(), blk.length(), t.data(), 10)) << tokens;
    }
    EXPECT_FALSE(applyDelta(hexBytes("17").data(), 1, t.data(), 10));

    // A few bytes that expand to 512 MiB of zero tokens: refused by the
    // target's bound before anything that large is made.
    AData huge;
    huge.append(uint8_t(0x04));
    huge.append(uint8_t(0x00));
    huge.append(uint8_t(0x00));
    // After the literal 00, the varint 2^30 - 1 is a match of 2^29 bytes at distance 1, so the
    // block claims 2^29 + 1 zero bytes against a 100-byte target.
    appendVarint(2 * (1u << 29) - 1, 7, huge);
    huge.append(uint8_t(0x00));
    EXPECT_FALSE(applyDelta(huge.constData(), huge.length(), t.data(), 100));
}

TEST(DeltaCoding, RandomPairsRoundTrip)
{
    std::mt19937 rng(21);
    for (int k = 0; k < 50; ++k) {
        const size_t n = 1 + rng() % 5000;
        std::vector<uint8_t> a(n), b;
        for (auto &x : a)
            x = uint8_t(rng() % 4);
        b = a;
        const int edits = int(rng() % 40);
        for (int e = 0; e < edits; ++e)
            b[rng() % n] ^= uint8_t(1 + rng() % 255);
        const AData d = makeDelta(a.data(), int(n), b.data());
        auto t = a;
        ASSERT_TRUE(applyDelta(d.constData(), d.length(), t.data(), int(n)));
        ASSERT_EQ(t, b);
    }
}

// Decoders given random and damaged input must fail cleanly (under the
// sanitizers this also checks memory safety) and never run away.
TEST(CodecRobustness, RandomAndTruncatedInput)
{
    std::mt19937 rng(777);
    std::vector<std::vector<uint8_t>> valid;
    for (const auto &s : codecSamples()) {
        if (s.bytes.empty() || s.bytes.size() > 3000)
            continue;
        // Only samples of 1 to 3000 bytes are used, compressed by all three writers, which keeps
        // the damage loops below small.
        for (Compressor fn : {Compressor(compressFast), Compressor(compressPacked), Compressor(compressBlock)})
            valid.push_back(toVector(fn(s.bytes.data(), int(s.bytes.size()))));
    }
    // Positive hints keep each case small; without one a damaged block may
    // legitimately ask for up to the general cap, which is slow to fill.
    auto check = [&](const std::vector<uint8_t> &in) {
        for (int hint : {100, 5000}) {
            const AData out = decompress(in.data(), int(in.size()), hint);
            // A stored block is its payload; everything else stays in the cap.
            ASSERT_LE(out.length(), std::max<int>(hint + 64, int(in.size())));
        }
        AData lz;
        lzDecompress(lz, in.data(), int(in.size()), 5000);
        // The raw stage decoders are called on the same bytes without their method byte, and their
        // results are ignored: they only have to return.
        arithmeticDecode(in.data(), int(in.size()), 1);
        AData s(in.data(), int(in.size()));
        structureInverse(s, 1);
    };
    for (const auto &v : valid) {
        // The step 1 + size/8 gives about nine positions per block. At each one the test checks
        // the prefix cut there and a copy with one random bit flipped at that offset.
        for (size_t cut = 0; cut < v.size(); cut += 1 + v.size() / 8) {
            check(std::vector<uint8_t>(v.begin(), v.begin() + long(cut)));
            auto flipped = v;
            flipped[cut] ^= uint8_t(1 << (rng() % 8));
            check(flipped);
        }
    }
    for (int k = 0; k < 3000; ++k) {
        // 3000 random inputs of 0 to 199 bytes; the mask keeps the first byte in 0 to 63.
        std::vector<uint8_t> r(rng() % 200);
        for (auto &b : r)
            b = uint8_t(rng());
        if (!r.empty())
            r[0] &= 0x3F;  // mostly valid method bytes
        check(r);
    }
}
