#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "abitstream.h"
#include "acodec.h"

namespace {

uint64_t bitPos(const ABitStream &s)
{
    return uint64_t(s.byteIndex) * 8 + s.bitIndex;
}

// Stream bits [from, to) as '0'/'1' in stream order.
std::string bitsOf(const ABitStream &s, uint64_t from, uint64_t to)
{
    std::string out;
    for (uint64_t p = from; p < to; ++p)
        out += ((s.buffer[p >> 3] >> (p & 7)) & 1) ? '1' : '0';
    return out;
}

// Bytes holding the given bits in stream order (high bits of the last byte 0).
std::vector<uint8_t> bytesOfBits(const std::string &bits)
{
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            out[i >> 3] = uint8_t(out[i >> 3] | (1u << (i & 7)));
    return out;
}

std::string universalBits(uint32_t v, int b, int c, int shift)
{
    ABitStream s;
    writeUniversal(s, v, b, c, shift);
    return bitsOf(s, 0, bitPos(s));
}

std::string omegaBits(uint32_t v)
{
    ABitStream s;
    writeOmega(v, s);
    return bitsOf(s, 0, bitPos(s));
}

// Values at the edges of every group count for c-bit groups (T(n) - 1,
// T(n), T(n) + 1), small values, powers of two and the top of the range.
std::vector<uint32_t> edgeValues(int c)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < 40; ++i)
        v.push_back(i);
    uint64_t t = 0;
    for (int n = 1; n < 40; ++n) {
        t += uint64_t(1) << (uint64_t(c) * uint64_t(n) > 40 ? 40 : c * n);
        for (int64_t d = -1; d <= 1; ++d)
            if (int64_t(t) + d >= 0 && uint64_t(int64_t(t) + d) <= 0xFFFFFFFFu)
                v.push_back(uint32_t(int64_t(t) + d));
    }
    for (int k = 1; k <= 32; ++k) {
        const uint64_t p = uint64_t(1) << k;
        v.push_back(uint32_t(p - 1));
        if (p <= 0xFFFFFFFFu) {
            v.push_back(uint32_t(p));
            v.push_back(uint32_t(p - 2));
        }
    }
    v.push_back(0xFFFFFFFEu);
    v.push_back(0xFFFFFFFFu);
    return v;
}

std::vector<uint32_t> manyValues(int c, uint32_t seed)
{
    std::vector<uint32_t> v = edgeValues(c);
    for (uint32_t i = 40; i < 5000; ++i)
        v.push_back(i);
    std::mt19937 rng(seed);
    for (int i = 0; i < 3000; ++i)
        v.push_back(uint32_t(rng()) >> (rng() % 32));
    return v;
}

}  // namespace

TEST(UniversalCode, OneBitPrefixUnshiftedMatchesStageForm)
{
    // Every group width the stage form handles, over many values written
    // back to back: the same bytes and the same end position.
    for (int c = 1; c <= 31; ++c) {
        ABitStream a, b;
        for (uint32_t v : manyValues(c, uint32_t(c))) {
            writeUniversal(a, v, c);
            writeUniversal(b, v, 1, c, 0);
        }
        ASSERT_EQ(bitPos(a), bitPos(b)) << "c=" << c;
        a.finish();
        b.finish();
        ASSERT_EQ(0, std::memcmp(a.buffer, b.buffer, a.bytesUsed())) << "c=" << c;
    }
}

TEST(UniversalCode, OneBitPrefixUnshiftedReadsLikeStageForm)
{
    // Arbitrary bit strings, some dense in 1 bits so that long codes and
    // values past 32 bits come up: both readers agree on success and value.
    std::mt19937 rng(11);
    for (int c = 1; c <= 31; ++c) {
        for (int trial = 0; trial < 200; ++trial) {
            std::vector<uint8_t> bytes(24);
            const bool dense = trial & 1;
            for (auto &x : bytes) {
                x = uint8_t(rng());
                if (dense)
                    x |= uint8_t(rng()) | uint8_t(rng());
            }
            ABitStream ra(bytes.data(), int(bytes.size()));
            ABitStream rb(bytes.data(), int(bytes.size()));
            for (int k = 0; k < 8; ++k) {
                uint32_t va = 1, vb = 2;
                const bool oka = readUniversal(ra, c, &va);
                const bool okb = readUniversal(rb, 1, c, 0, &vb);
                ASSERT_EQ(oka, okb) << "c=" << c << " trial=" << trial << " code " << k;
                ASSERT_EQ(va, vb) << "c=" << c << " trial=" << trial << " code " << k;
                if (!oka)
                    break;
                ASSERT_EQ(bitPos(ra), bitPos(rb));
            }
        }
    }
}

TEST(UniversalCode, LayoutsWorkedByHand)
{
    const struct {
        uint32_t value;
        int b, c, shift;
        const char *bits;  // stream order; prefixes and groups LSB first
    } cases[] = {
        {0, 2, 3, 0, "00" "000"},
        // 8 = T(2): groups 0, 0; prefix 1 = two groups ending the code.
        {8, 2, 3, 0, "10" "000" "000"},
        // 1-bit groups: 6 = T(3) fills a run of 3 groups, still prefix 2.
        {6, 2, 1, 0, "01" "0" "0" "0"},
        // 14 = T(4): prefix 3 (three groups, more follow), then prefix 0.
        {14, 2, 1, 0, "11" "0" "0" "0" "00" "0"},
        {15, 2, 1, 0, "11" "1" "0" "0" "00" "0"},
        // Positive shift: the first group is 4 - 2 = 2 bits wide.
        {3, 1, 4, 2, "0" "11"},
        {4, 1, 4, 2, "1" "00" "0" "0000"},
        {5, 1, 4, 2, "1" "10" "0" "0000"},
        // Negative shift -2: below 3 directly, else 11 and the code of v - 3.
        {2, 1, 3, -2, "01"},
        {3, 1, 3, -2, "11" "0" "000"},
        {4, 1, 3, -2, "11" "0" "100"},
        {12, 1, 3, -2, "11" "1" "100" "0" "000"},
        // A shift past the group width is clamped to a 1-bit first group.
        {1, 1, 3, 9, "0" "1"},
        {2, 1, 3, 9, "1" "0" "0" "000"},
    };
    for (const auto &t : cases) {
        const std::string got = universalBits(t.value, t.b, t.c, t.shift);
        EXPECT_EQ(got, t.bits) << t.value << " b=" << t.b << " c=" << t.c << " s=" << t.shift;
        EXPECT_EQ(universalLength(t.value, t.b, t.c, t.shift), int(got.size())) << t.value;
    }
    // The widest direct field: 2^32 - 2 is written as it stands, 2^32 - 1
    // escapes to the code of 0.
    EXPECT_EQ(universalBits(0xFFFFFFFEu, 1, 3, -32), "0" + std::string(31, '1'));
    EXPECT_EQ(universalBits(0xFFFFFFFFu, 1, 3, -32), std::string(32, '1') + "0000");
}

TEST(UniversalCode, RoundTripsAndLengthsOverParameters)
{
    const struct {
        int b, c, shift;
    } params[] = {
        {1, 1, 0}, {1, 3, 0}, {1, 7, 0}, {2, 1, 0}, {2, 3, 0}, {3, 2, 0}, {5, 1, 0},
        {1, 8, 3}, {2, 5, 4}, {3, 4, 1}, {1, 32, 0}, {4, 32, 31}, {1, 2, -1},
        {2, 3, -4}, {1, 7, -8}, {3, 1, -31}, {1, 5, -32}, {32, 1, 0}, {32, 7, -3},
        // Out of range, clamped.
        {0, 0, 0}, {-5, 3, 0}, {40, 40, -40}, {1, 3, 10}, {2, 100, -100},
    };
    for (const auto &p : params) {
        const std::vector<uint32_t> values = manyValues(p.c < 1 ? 1 : (p.c > 32 ? 32 : p.c), 7);
        ABitStream s;
        std::vector<uint64_t> ends;
        for (uint32_t v : values) {
            const uint64_t before = bitPos(s);
            writeUniversal(s, v, p.b, p.c, p.shift);
            ASSERT_EQ(bitPos(s) - before, uint64_t(universalLength(v, p.b, p.c, p.shift)))
                << v << " b=" << p.b << " c=" << p.c << " s=" << p.shift;
            ends.push_back(bitPos(s));
        }
        s.finish();
        ABitStream r(s.buffer, int(s.bytesUsed()));
        for (size_t i = 0; i < values.size(); ++i) {
            uint32_t v = 0;
            ASSERT_TRUE(readUniversal(r, p.b, p.c, p.shift, &v))
                << values[i] << " b=" << p.b << " c=" << p.c << " s=" << p.shift;
            ASSERT_EQ(v, values[i]) << "b=" << p.b << " c=" << p.c << " s=" << p.shift;
            ASSERT_EQ(bitPos(r), ends[i]);
        }
    }
}

TEST(UniversalCode, ReaderRefusesValuesPast32Bits)
{
    const struct {
        std::string bits;
        int b, c, shift;
        const char *why;
    } cases[] = {
        // Two 32-bit groups: at least 2^32.
        {"1" + std::string(32, '0') + "0" + std::string(32, '0'), 1, 32, 0, "second 32-bit group"},
        // 2^32 - 1 escape plus the code of 1.
        {std::string(32, '1') + "0100", 1, 3, -32, "escape plus one"},
        // 15 + the rest 2^32 - 15, the first value past the top.
        {"1111" "0" "10001111" + std::string(24, '1'), 1, 32, -4, "escape plus 2^32 - 15"},
        // 1-bit groups, 33 of them: T(33) > 2^32.
        {std::string(64, '1'), 1, 1, 0, "33 groups"},
        // A 32-bit prefix announcing 2^32 - 1 groups.
        {std::string(96, '1'), 32, 3, 0, "huge run"},
        {std::string(96, '1'), 3, 2, 1, "all ones, shifted"},
    };
    for (const auto &t : cases) {
        const std::vector<uint8_t> bytes = bytesOfBits(t.bits);
        ABitStream r(bytes.data(), int(bytes.size()));
        uint32_t v = 77;
        EXPECT_FALSE(readUniversal(r, t.b, t.c, t.shift, &v)) << t.why;
        EXPECT_EQ(v, 0u) << t.why;
    }
    // The largest value itself reads back.
    const std::string top = universalBits(0xFFFFFFFFu, 1, 32, -4);
    const std::vector<uint8_t> bytes = bytesOfBits(top);
    ABitStream r(bytes.data(), int(bytes.size()));
    uint32_t v = 0;
    ASSERT_TRUE(readUniversal(r, 1, 32, -4, &v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

TEST(UniversalCode, TruncatedStreamsEndWithoutHanging)
{
    // Missing bits read as 0, which end every run: a code cut anywhere ends
    // inside its bytes.
    const std::string full = universalBits(0xFFFFFFFFu, 1, 1, 0);
    for (size_t cut = 0; cut < full.size(); cut += 3) {
        const std::vector<uint8_t> bytes = bytesOfBits(full.substr(0, cut));
        ABitStream r(bytes.data(), int(bytes.size()));
        uint32_t v = 0;
        readUniversal(r, 1, 1, 0, &v);
        EXPECT_LE(bitPos(r), uint64_t(bytes.size()) * 8) << cut;
    }
    ABitStream empty;
    uint32_t v = 5;
    EXPECT_TRUE(readUniversal(empty, 2, 3, -3, &v));
    EXPECT_EQ(v, 0u);
}

TEST(EliasCodes, Lengths)
{
    const struct {
        uint32_t v;
        int gamma, delta, omega;
    } cases[] = {
        {0, 1, 1, 1},      // code of 1
        {1, 3, 4, 3},      // 2
        {2, 3, 4, 3},      // 3
        {3, 5, 5, 6},      // 4
        {6, 5, 5, 6},      // 7
        {7, 7, 8, 7},      // 8
        {15, 9, 9, 11},    // 16
        {99, 13, 11, 13},  // 100
        {0x7FFFFFFFu, 63, 42, 43},  // 2^31
        {0xFFFFFFFEu, 63, 42, 43},
        {0xFFFFFFFFu, 65, 43, 45},  // 2^32: a 33-bit last group
    };
    for (const auto &t : cases) {
        EXPECT_EQ(gammaLength(t.v), t.gamma) << t.v;
        EXPECT_EQ(deltaLength(t.v), t.delta) << t.v;
        EXPECT_EQ(omegaLength(t.v), t.omega) << t.v;
    }
}

TEST(EliasCodes, OmegaLayout)
{
    const struct {
        uint32_t v;
        std::string bits;  // stream order, each group most significant bit first
    } cases[] = {
        {0, "0"},
        {1, "10" "0"},
        {2, "11" "0"},
        {3, "10" "100" "0"},
        {6, "10" "111" "0"},
        {7, "11" "1000" "0"},
        {15, "10" "100" "10000" "0"},
        {99, "10" "110" "1100100" "0"},
        {0xFFFFFFFFu, "10" "101" "100000" "1" + std::string(32, '0') + "0"},
    };
    for (const auto &t : cases)
        EXPECT_EQ(omegaBits(t.v), t.bits) << t.v;
}

TEST(EliasCodes, OmegaRoundTripsAndLengths)
{
    std::vector<uint32_t> values = manyValues(1, 5);
    ABitStream s;
    s.append(5, 3);  // codes that start inside a byte
    std::vector<uint64_t> ends;
    for (uint32_t v : values) {
        const uint64_t before = bitPos(s);
        writeOmega(v, s);
        ASSERT_EQ(bitPos(s) - before, uint64_t(omegaLength(v))) << v;
        ends.push_back(bitPos(s));
    }
    s.finish();
    ABitStream r(s.buffer, int(s.bytesUsed()));
    EXPECT_EQ(r.read(3), 5u);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t v = 0;
        ASSERT_TRUE(readOmega(r, &v)) << values[i];
        ASSERT_EQ(v, values[i]);
        ASSERT_EQ(bitPos(r), ends[i]);
    }
}

TEST(EliasCodes, OmegaReaderRefusesAndEnds)
{
    const struct {
        std::string bits;
        const char *why;
    } refused[] = {
        {"10" "101" "100000" "1" + std::string(31, '0') + "1" "0", "code of 2^32 + 1, one past the top"},
        {"10" "101" "100001" "1" + std::string(33, '0') + "0", "a 34-bit group"},
        {"10" "101" "100000" "1" + std::string(32, '0') + "1" + std::string(40, '0'), "a group after 2^32"},
        {std::string(80, '1'), "all ones"},
    };
    for (const auto &t : refused) {
        const std::vector<uint8_t> bytes = bytesOfBits(t.bits);
        ABitStream r(bytes.data(), int(bytes.size()));
        uint32_t v = 9;
        EXPECT_FALSE(readOmega(r, &v)) << t.why;
        EXPECT_EQ(v, 0u) << t.why;
    }
    // Cut codes read missing bits as 0 and end.
    const std::string full = omegaBits(0xFFFFFFFFu);
    for (size_t cut = 0; cut < full.size(); ++cut) {
        const std::vector<uint8_t> bytes = bytesOfBits(full.substr(0, cut));
        ABitStream r(bytes.data(), int(bytes.size()));
        uint32_t v = 0;
        readOmega(r, &v);
        EXPECT_LE(bitPos(r), uint64_t(bytes.size()) * 8) << cut;
    }
}
