#include <gtest/gtest.h>

#include <random>

#include "acodec.h"
#include "avarint.h"
#include "codec_bytes.h"

namespace {

// The exhaustive search, candidate by candidate from the farthest, a tie
// going to the nearer one: the output every faster search must equal.
std::vector<uint8_t> referenceLz(const std::vector<uint8_t> &data, int window)
{
    std::vector<uint8_t> out;
    auto varint = [&](uint32_t v) {
        uint8_t buf[10];
        const int n = encodeVarint(v, buf);
        out.insert(out.end(), buf, buf + n);
    };
    const size_t n = data.size();
    size_t d = 0, p = 0;
    auto flush = [&]() {
        if (p < d) {
            varint(uint32_t(2 * (d - p - 1)));
            out.insert(out.end(), data.begin() + long(p), data.begin() + long(d));
        }
    };
    while (d < n) {
        size_t first = window < 0 ? 0 : (d > size_t(window) ? d - size_t(window) : 0);
        size_t best = 0, bestDist = 0;
        for (size_t i = first; i < d; ++i) {
            size_t len = 0;
            while (d + len < n && data[i + len] == data[d + len])
                ++len;
            if (len >= best && len > 0) {
                best = len;
                bestDist = d - i;
            }
        }
        if (best == 0) {
            ++d;
        } else if (best == 1) {
            if (p == d && data[d] >= bestDist - 1) {
                varint(1);
                varint(uint32_t(bestDist - 1));
                ++d;
                p = d;
            } else {
                ++d;
            }
        } else {
            flush();
            varint(uint32_t(2 * (best - 1) + 1));
            varint(uint32_t(bestDist - 1));
            d += best;
            p = d;
        }
    }
    flush();
    return out;
}

std::vector<uint8_t> lz(const std::vector<uint8_t> &data, int window)
{
    AData out;
    lzCompress(out, data.data(), int(data.size()), window);
    return toVector(out);
}

std::vector<uint8_t> unlz(const std::vector<uint8_t> &tokens, int hint = -1)
{
    AData out;
    lzDecompress(out, tokens.data(), int(tokens.size()), hint);
    return toVector(out);
}

}  // namespace

TEST(LzStage, WorkedExamples)
{
    const struct {
        const char *input;
        int window;
        const char *tokens;
    } cases[] = {
        {"61 61 61 61", 1, "00 61 05 00"},
        {"61 61 61 61", -1, "00 61 05 00"},
        {"01 02 03 04 05 01 02 03 04 05", 4, "12 01 02 03 04 05 01 02 03 04 05"},
        {"01 02 03 04 05 01 02 03 04 05", 5, "08 01 02 03 04 05 09 04"},
        {"41 42 41 42 42", 4, "02 41 42 03 01 01 00"},
        {"41 42 41 42 43 42", 4, "02 41 42 03 01 02 43 42"},
        {"05 03 05", 4, "04 05 03 05"},
        {"", 4, ""},
    };
    for (const auto &c : cases) {
        const auto in = hexBytes(c.input);
        EXPECT_EQ(hexOf(lz(in, c.window)), c.tokens) << c.input << " window " << c.window;
        EXPECT_EQ(unlz(hexBytes(c.tokens)), in) << c.tokens;
    }
    for (int window : {1, 4, 2048, -1}) {
        const std::vector<uint8_t> run(1000, 0x61);
        EXPECT_EQ(hexOf(lz(run, window)), "00 61 CD 0E 00") << window;
    }
}

TEST(LzStage, DecoderRefusesBadTokens)
{
    const struct {
        const char *tokens;
        const char *why;
    } cases[] = {
        {"04 61", "literal run past the input"},
        {"80", "truncated varint"},
        {"00 61 05", "match without its distance"},
        {"00 61 05 01", "distance beyond the bytes produced"},
        {"01 00", "match before any byte"},
        {"FF FF FF FF 0F", "token varint above 32 bits"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(unlz(hexBytes(c.tokens)).empty()) << c.why;
    }
}

// Long streams of one-byte tokens take the decoder's unchecked path: a
// distance before the first byte is refused there too, wherever it stands.
TEST(LzStage, DecoderRefusesBadDistanceInLongStreams)
{
    for (int at : {0, 1, 40, 63, 200}) {
        std::vector<uint8_t> tokens;
        for (int i = 0; i < 300; ++i) {
            if (i == at) {
                tokens.push_back(0x05);             // 3 bytes
                tokens.push_back(uint8_t(i + 4));   // at distance i + 5 > i produced
            }
            tokens.push_back(0x00);
            tokens.push_back(uint8_t(i));
        }
        EXPECT_TRUE(unlz(tokens).empty()) << at;
        EXPECT_TRUE(unlz(tokens, 1000).empty()) << at;
    }
}

// The measure agrees with the decoder: the length it makes, -1 where it
// refuses, and -1 past the limit.
TEST(LzStage, OutputLengthWithoutDecoding)
{
    const struct {
        const char *tokens;
        int64_t limit;
        int64_t length;
    } cases[] = {
        {"", 10, 0},
        {"00 61 05 00", 10, 4},
        {"00 61 CD 0E 00", 1000, 1000},
        {"00 61 CD 0E 00", 999, -1},
        {"04 61", 10, -1},
        {"80", 10, -1},
        {"00 61 05", 10, -1},
        {"00 61 05 01", 10, -1},
        {"01 00", 10, -1},
        {"FF FF FF FF 0F", 10, -1},
    };
    for (const auto &c : cases) {
        const auto t = hexBytes(c.tokens);
        EXPECT_EQ(lzOutputLength(t.data(), int(t.size()), c.limit), c.length) << c.tokens;
        if (c.length >= 0) {
            EXPECT_EQ(int64_t(unlz(t).size()), c.length) << c.tokens;
        }
    }
    for (const auto &s : codecSamples()) {
        const auto t = lz(s.bytes, 4);
        EXPECT_EQ(lzOutputLength(t.data(), int(t.size()), int64_t(1) << 30), int64_t(s.bytes.size())) << s.name;
    }
}

TEST(LzStage, DecoderOutputIsCapped)
{
    // One literal, then a match of 2^31 bytes: refused at the cap instead of
    // growing the output (lengths are taken in 64 bits).
    AData tokens;
    tokens.append(uint8_t(0));
    tokens.append(uint8_t(0x61));
    appendVarint(0xFFFFFFFFu, 7, tokens);
    appendVarint(0, 7, tokens);
    AData out;
    lzDecompress(out, tokens.constData(), tokens.length(), 1000);
    EXPECT_TRUE(out.isEmpty());
    // Without a hint the cap is the general one; this request passes it.
    lzDecompress(out, tokens.constData(), tokens.length(), -1);
    EXPECT_TRUE(out.isEmpty());
    // Within the hint the same kind of match decodes.
    AData small;
    small.append(uint8_t(0));
    small.append(uint8_t(0x61));
    appendVarint(2 * 99 + 1, 7, small);
    appendVarint(0, 7, small);
    lzDecompress(out, small.constData(), small.length(), 101);
    EXPECT_EQ(out.length(), 101);
    lzDecompress(out, small.constData(), small.length(), 100);
    EXPECT_TRUE(out.isEmpty());
    lzDecompress(out, small.constData(), small.length(), 0);
    EXPECT_EQ(out.length(), 101);
}

// The hash-chain search must pick exactly the match of the exhaustive one.
TEST(LzStage, SearchEqualsExhaustiveReference)
{
    std::mt19937 rng(99);
    std::vector<std::vector<uint8_t>> inputs;
    for (const auto &s : codecSamples())
        if (s.bytes.size() <= 6000)
            inputs.push_back(s.bytes);
    for (int k = 0; k < 60; ++k) {
        // Small alphabets, runs of several bytes and repeated chunks stress the
        // tie rule, the run shortcut and the short-match tables.
        const int alphabet = 1 + int(rng() % 4);
        std::vector<uint8_t> v;
        const size_t len = 1 + rng() % 1500;
        while (v.size() < len) {
            const int kind = int(rng() % 4);
            if (kind == 0) {
                v.insert(v.end(), 1 + rng() % 40, uint8_t(rng() % alphabet));
            } else if (kind == 1 && v.size() > 8) {
                const size_t from = rng() % v.size();
                const size_t n = std::min<size_t>(1 + rng() % 30, v.size() - from);
                const std::vector<uint8_t> chunk(v.begin() + long(from), v.begin() + long(from + n));
                v.insert(v.end(), chunk.begin(), chunk.end());
            } else {
                v.push_back(uint8_t(rng() % alphabet));
            }
        }
        inputs.push_back(v);
    }
    for (size_t t = 0; t < inputs.size(); ++t) {
        const auto &in = inputs[t];
        for (int window : {1, 3, 4, 16, 17, 64, 300, 2048, -1}) {
            const auto got = lz(in, window);
            ASSERT_EQ(hexOf(got), hexOf(referenceLz(in, window)))
                << "input " << t << " size " << in.size() << " window " << window;
            ASSERT_EQ(unlz(got), in);
        }
    }
}

// Inputs whose chains grow past the walk budget: the unlimited search then
// answers from its suffix array, which must agree with the reference too.
TEST(LzStage, LongChainsEqualExhaustiveReference)
{
    std::mt19937 rng(17);
    std::vector<std::vector<uint8_t>> inputs;
    {
        std::vector<uint8_t> v;  // machine-code-like words, two variants
        while (v.size() < 9000) {
            const uint32_t w = rng() % 9 == 0 ? rng() : 0xE59F0000u | (rng() % 2);
            for (int k = 0; k < 4; ++k)
                v.push_back(uint8_t(w >> (8 * k)));
        }
        inputs.push_back(v);
    }
    {
        std::vector<uint8_t> v;  // period 3 with sparse changes and zero runs
        for (int i = 0; i < 9000; ++i)
            v.push_back(rng() % 50 == 0 ? uint8_t(rng()) : uint8_t("abc"[i % 3]));
        v.insert(v.begin() + 4000, 700, 0);
        inputs.push_back(v);
    }
    {
        std::vector<uint8_t> v(8000);  // two symbols
        for (auto &b : v)
            b = uint8_t(rng() % 2);
        inputs.push_back(v);
    }
    for (size_t t = 0; t < inputs.size(); ++t) {
        const auto got = lz(inputs[t], -1);
        ASSERT_EQ(hexOf(got), hexOf(referenceLz(inputs[t], -1))) << "input " << t;
        ASSERT_EQ(unlz(got), inputs[t]);
    }
}

// Token streams made to reach every path of the decoder: literal and match
// pairs, literals after literals, matches after matches, short periods after
// literals shorter than the period, long runs of one byte and long codes,
// decoded with and without the exact size as hint.  The output must equal a
// byte-by-byte decoding; one byte less of room must be refused.
TEST(LzStage, DecoderEqualsByteByByteDecoding)
{
    std::mt19937 rng(4242);
    for (int stream = 0; stream < 24; ++stream) {
        AData tokens;
        std::vector<uint8_t> want;
        auto literal = [&](size_t n) {
            appendVarint(uint32_t(2 * (n - 1)), 7, tokens);
            for (size_t i = 0; i < n; ++i) {
                const uint8_t b = uint8_t(rng() % 4 ? rng() % 8 : rng());
                tokens.append(b);
                want.push_back(b);
            }
        };
        auto match = [&](size_t n, size_t dist) {
            appendVarint(uint32_t(2 * (n - 1) + 1), 7, tokens);
            appendVarint(uint32_t(dist - 1), 7, tokens);
            for (size_t i = 0; i < n; ++i)
                want.push_back(want[want.size() - dist]);
        };
        literal(1 + rng() % 200);
        const int count = 500 + int(rng() % 3000);
        for (int i = 0; i < count; ++i) {
            const unsigned kind = rng() % 16;
            if (kind < 7)
                literal(1 + (rng() % 8 ? rng() % 8 : rng() % (rng() % 8 ? 64 : 300)));
            const size_t dist = 1 + std::min<size_t>(want.size() - 1, rng() % 4 ? rng() % 8 : rng() % 300);
            if (kind == 15)
                match(65 + rng() % (rng() % 2 ? 300 : 20000), rng() % 2 ? 1 : dist);
            else
                match(1 + (rng() % 4 ? rng() % 8 : rng() % 64), dist);
        }
        if (rng() % 2)
            literal(1 + rng() % 100);
        const int size = int(want.size());
        AData out;
        lzDecompress(out, tokens.constData(), tokens.length(), -1);
        ASSERT_EQ(toVector(out), want) << stream;
        lzDecompress(out, tokens.constData(), tokens.length(), size);
        ASSERT_EQ(toVector(out), want) << stream;
        lzDecompress(out, tokens.constData(), tokens.length(), size - 1);
        EXPECT_TRUE(out.isEmpty()) << stream;
        AData packed;
        packed.append(uint8_t(0x04));
        packed += tokens;
        EXPECT_EQ(toVector(decompress(packed.constData(), packed.length(), size)), want) << stream;
    }
}

TEST(LzStage, InputInsideTheOutputArray)
{
    const auto text = hexBytes("61 62 63 61 62 63 61 62 63 00 61");
    AData buf(text.data(), int(text.size()));
    lzCompress(buf, buf.constData(), buf.length(), -1);
    EXPECT_EQ(toVector(buf), lz(text, -1));
    lzDecompress(buf, buf.constData(), buf.length(), -1);
    EXPECT_EQ(toVector(buf), text);
}

TEST(LzStage, RoundTripsEveryFamily)
{
    for (const auto &s : codecSamples()) {
        for (int window : {0, 4, 64, 2048, -1}) {
            const auto tokens = lz(s.bytes, window);
            EXPECT_EQ(unlz(tokens), s.bytes) << s.name << " window " << window;
        }
    }
}
