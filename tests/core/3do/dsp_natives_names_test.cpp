// The names of the natives' programs single out their words: among the
// encodings the interpreter runs alike (a pass as operation 0 or 8, the two
// inputs of a commutative operation swapped, an immediate short or long),
// only the rebuilt words carry the name's checksum.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dsp_native_programs.h"

using namespace dsprebuild;

namespace {

// Another encoding of word k that the interpreter runs alike.
struct Variant
{
    size_t word;
    uint16_t value;
};

// The alike encodings of an arithmetic word: at most one.
bool aluVariant(uint16_t w, uint16_t &alt)
{
    const unsigned op = (w >> 4) & 15, shift = w & 15;
    const unsigned muxA = (w >> 10) & 3, muxB = (w >> 8) & 3;
    if ((op == 0 || op == 8) && shift <= 8) {     // shift codes s and s + 16 agree
        alt = uint16_t(w ^ 0x80);
        return true;
    }
    const bool commutative = op == 2 || op >= 10;
    if (commutative && muxA != muxB) {
        alt = uint16_t((w & ~0x0F00) | (muxB << 10) | (muxA << 8));
        return true;
    }
    return false;
}

// An immediate operand word in the other length, when its value fits.
bool immediateVariant(uint16_t w, uint16_t &alt)
{
    if ((w & 0xE000) == 0xC000) {                 // short: 13 bits, sign-extended
        const uint16_t v = uint16_t((w & 0x1000) ? (w | 0xE000) : (w & 0x1FFF));
        if (v & 7)
            return false;
        alt = uint16_t(0xE000 | ((v >> 3) & 0x1FFF));
        return true;
    }
    if ((w & 0xE000) == 0xE000) {                 // long: 13 bits << 3
        const int16_t v = int16_t((w & 0x1FFF) << 3);
        if (v < -4096 || v > 4095)
            return false;
        alt = uint16_t(0xC000 | (uint16_t(v) & 0x1FFF));
        return true;
    }
    return false;
}

std::vector<Variant> variantsOf(const std::vector<uint16_t> &words)
{
    std::vector<Variant> out;
    const int n = int(words.size()) - 2;          // the tail is fixed
    dspCodeContext ctx;
    ctx.code = words.data();
    ctx.count = n;
    for (int pos = 0; pos < n;) {
        const int start = pos;
        dspDecodeInstruction(ctx, pos);            // moves pos past the instruction
        const bool alu = !(words[size_t(start)] & 0x8000);
        const bool move = (words[size_t(start)] & 0xF000) == 0x9000 &&
                          (words[size_t(start)] & 0x0C00) != 0x0400;
        uint16_t alt;
        if (alu && aluVariant(words[size_t(start)], alt))
            out.push_back({size_t(start), alt});
        if (alu || move)
            for (int k = start + 1; k < pos && k < n; ++k)
                if (immediateVariant(words[size_t(k)], alt))
                    out.push_back({size_t(k), alt});
    }
    return out;
}

uint32_t codeCrc(const std::vector<uint16_t> &words)
{
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return crc32(bytes.data(), int(bytes.size()));
}

// Rank over GF(2) of 32-bit vectors.
int rankOf(std::vector<uint32_t> v)
{
    int rank = 0;
    for (int bit = 31; bit >= 0; --bit) {
        size_t pivot = v.size();
        for (size_t i = size_t(rank); i < v.size(); ++i)
            if (v[i] >> bit & 1) {
                pivot = i;
                break;
            }
        if (pivot == v.size())
            continue;
        std::swap(v[size_t(rank)], v[pivot]);
        for (size_t i = 0; i < v.size(); ++i)
            if (i != size_t(rank) && (v[i] >> bit & 1))
                v[i] ^= v[size_t(rank)];
        ++rank;
    }
    return rank;
}

// Number of alike encodings whose checksum equals the rebuild's, found by
// the checksum's linearity: the change of each variant is a fixed vector,
// and a combination keeps the checksum only when its vectors cancel. With k
// variants of rank k, only the empty combination (the rebuild) does.
// Returns the number of choices checked; sets `unique`.
size_t alikeEncodings(const std::vector<uint16_t> &words, bool &unique)
{
    const std::vector<Variant> vars = variantsOf(words);
    const uint32_t base = codeCrc(words);
    std::vector<uint32_t> deltas;
    for (const Variant &v : vars) {
        std::vector<uint16_t> w = words;
        w[v.word] = v.value;
        deltas.push_back(codeCrc(w) ^ base);
    }
    // More alike words than the checksum has bits: a long program repeats its
    // blocks written alike, so each encoding choice (one word value written
    // the other way) is taken for all its words at once, and the combined
    // changes must be independent.
    if (deltas.size() > 32) {
        std::map<std::pair<uint16_t, uint16_t>, uint32_t> choices;
        for (size_t i = 0; i < vars.size(); ++i)
            choices[{words[vars[i].word], vars[i].value}] ^= deltas[i];
        deltas.clear();
        for (const auto &c : choices)
            deltas.push_back(c.second);
    }
    unique = rankOf(deltas) == int(deltas.size());
    return deltas.size();
}

}  // namespace

TEST(DspNativeNames, NameSinglesOutTheRebuiltEncoding)
{
    for (const Rebuild &r : allPrograms()) {
        SCOPED_TRACE(r.fullName);
        ASSERT_EQ(fullNameOf(r.program, r.words), r.fullName);
        bool unique = false;
        const size_t k = alikeEncodings(r.words, unique);
        EXPECT_TRUE(unique) << k << " alike encodings";
    }
}

TEST(DspNativeNames, VariantsAreTheAlikeEncodings)
{
    struct Row { uint16_t word; bool has; uint16_t alt; };
    const Row alu[] = {
        {0x7C80, true, 0x7C00},     // pass, operation 8 or 0
        {0x208F, false, 0},         // logical right 1 is not arithmetic right 1
        {0x4620, true, 0x4920},     // A1 + A2 or A2 + A1
        {0x5C27, true, 0x5327},     // product + Y, clipped
        {0x4640, false, 0},         // a subtraction keeps its order
        {0x2470, false, 0},         // minus 0x1000
        {0x46A0, true, 0x49A0},     // AND
    };
    for (const Row &r : alu) {
        uint16_t alt = 0;
        EXPECT_EQ(aluVariant(r.word, alt), r.has) << std::hex << r.word;
        if (r.has) {
            EXPECT_EQ(alt, r.alt) << std::hex << r.word;
        }
    }
    const Row imm[] = {
        {0xC000, true, 0xE000},     // 0
        {0xC001, false, 0},         // 1 has no long form
        {0xC008, true, 0xE001},
        {0xDFF8, true, 0xFFFF},     // -8
        {0xE800, false, 0},         // 0x4000 has no short form
        {0xF000, false, 0},         // 0x8000 neither
        {0xE1FF, true, 0xCFF8},     // 0x0FF8
    };
    for (const Row &r : imm) {
        uint16_t alt = 0;
        EXPECT_EQ(immediateVariant(r.word, alt), r.has) << std::hex << r.word;
        if (r.has) {
            EXPECT_EQ(alt, r.alt) << std::hex << r.word;
        }
    }
}

// The heads' names prove their words only with the data words that name one
// resource chained: one gain for both sides, the countdown reloaded through
// the word it counts in, the expiry count sent with the interrupt.
TEST(DspNativeNames, HeadsNeedTheirSharedDataWords)
{
    for (const Rebuild &r : headPrograms()) {
        SCOPED_TRACE(r.fullName);
        EXPECT_EQ(fullNameOf(r.program, r.words), r.fullName);
        for (int word : {8, 21, 24}) {
            if ((r.words[size_t(word)] & 0x3FF) == 0)
                continue;
            std::vector<uint16_t> split = r.words;
            split[size_t(word)] &= 0xFC00;          // its own resource
            EXPECT_NE(fullNameOf(r.program, split), r.fullName) << word;
        }
    }
}
