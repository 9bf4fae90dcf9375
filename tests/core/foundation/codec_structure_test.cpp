/*
 * Checks the structure stage end to end. One helper builds 16-bit ramps. Another mimics the block
 * writer: it searches the first eighth of a buffer, writes structureHeader, then transforms the
 * whole buffer after that header. The tests check exact header and leading output bytes, the
 * minimum amount of data the search needs, that structureInverse empties blocks with inconsistent
 * headers and restores consistent ones, and that every predictor kind of strideTransform is undone
 * by strideInverse.
 */
#include <gtest/gtest.h>

#include <random>

#include "acodec.h"
#include "codec_bytes.h"

namespace {

// Writes count values of i * step truncated to 16 bits, two bytes each in the chosen order. With
// step 300, little-endian starts 00 00 2C 01.
std::vector<uint8_t> values16(int count, int step, bool bigEndian)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i) {
        const uint16_t x = uint16_t(i * step);
        if (bigEndian) {
            v.push_back(uint8_t(x >> 8));
            v.push_back(uint8_t(x));
        } else {
            v.push_back(uint8_t(x));
            v.push_back(uint8_t(x >> 8));
        }
    }
    return v;
}

// Search over the first eighth and the transform, as the block writer does.
AData transformed(const std::vector<uint8_t> &data)
{
    // Only size / 8 bytes are analysed. With k = 4 that needs at least 12, so a buffer needs 96
    // bytes.
    const codecStructure s = structureSearch(data.data(), int(data.size()) / 8, 0, 4);
    if (s.stride == 0)
        return AData();
    AData t = structureHeader(s);
    const int h = t.length();
    t.append(data.data(), int(data.size()));
    // h skips the header, so the transform covers exactly the original bytes.
    strideTransform(t.data() + h, int(data.size()), s, 0);
    return t;
}

}  // namespace

TEST(StructureStage, WorkedExamples)
{
    const struct {
        std::vector<uint8_t> data;
        const char *header;
        const char *start;  // first transformed bytes
    } cases[] = {
        {std::vector<uint8_t>(200, 0x05), "01 00 01 01", "0A 0A 00 00 00 00"},
        {values16(100, 300, false), "02 00 01 02", "00 00 58 02 B0 04 58 02 00 00 00 00"},
        {values16(100, 300, true), "02 01 01 02", ""},
        {values16(100, 1, false), "02 00 02 01 01", ""},
    };
    for (const auto &c : cases) {
        const AData t = transformed(c.data);
        const std::string hex = hexOf(t);
        const std::string header = c.header;
        ASSERT_EQ(hex.substr(0, header.size()), header);
        // An empty start string skips the check on the output bytes.
        if (*c.start) {
            // The + 1 skips the space between the header's last byte and the first data byte in
            // the hex text.
            EXPECT_EQ(hex.substr(header.size() + 1, std::string(c.start).size()), c.start);
        }
        AData back = t;
        structureInverse(back, 1);
        EXPECT_EQ(toVector(back), c.data) << header;
    }
}

TEST(StructureStage, SearchNeedsEnoughData)
{
    // Fewer than 3k bytes analysed: no structure; a block below 96 bytes
    // therefore never gets one from the block writer.
    const auto v = values16(47, 300, false);
    // 94 bytes / 8 = 11 analysed bytes, one short of 3k.
    EXPECT_EQ(structureSearch(v.data(), int(v.size()) / 8, 0, 4).stride, 0);
    EXPECT_EQ(structureSearch(v.data(), 11, 0, 4).stride, 0);
    // Enough bytes: found from 3k on.
    const auto ramp = values16(100, 300, false);
    // Exactly 12 bytes, 3k, are enough to find the 2-byte ramp.
    EXPECT_EQ(structureSearch(ramp.data(), 12, 0, 4).stride, 2);
}

TEST(StructureStage, InverseRefusesBadHeaders)
{
    const struct {
        const char *block;
        const char *why;
    } cases[] = {
        {"03 00 01 02 11 22 33", "widths 2 do not cover stride 3"},
        {"02 06 01 02 11 22", "mode byte above 5"},
        {"02 00 01 02", "no data after the header"},
        {"01 00 01", "shorter than four bytes"},
        {"05 00 01 05 11 22 33 44 55", "field wider than four bytes"},
    };
    for (const auto &c : cases) {
        AData b(hexBytes(c.block).data(), int(hexBytes(c.block).size()));
        structureInverse(b, 1);
        EXPECT_TRUE(b.isEmpty()) << c.why;
    }
    // The same block that the next test restores to 05 05 05 with argument 1 is emptied when the
    // argument is 2.
    AData ok(hexBytes("01 00 01 01 0A 0A 00").data(), 7);
    structureInverse(ok, 2);
    EXPECT_TRUE(ok.isEmpty());
}

// Headers whose widths add up to the stride are taken, even an empty field
// list of stride 0: the bytes after it come back unchanged.
TEST(StructureStage, InverseTakesConsistentHeaders)
{
    const struct {
        const char *block;
        const char *data;
    } cases[] = {
        {"00 00 00 11 22", "11 22"},
        {"00 05 00 33", "33"},
        {"02 00 02 00 00 11 22 33", "11 22 33"},
        {"01 00 01 01 0A 0A 00", "05 05 05"},
    };
    for (const auto &c : cases) {
        const auto block = hexBytes(c.block);
        AData b(block.data(), int(block.size()));
        structureInverse(b, 1);
        EXPECT_EQ(hexOf(b), c.data) << c.block;
    }
}

// Records are 7 bytes: a 16-bit little-endian counter rising by 3 to 7, a random byte, and a
// 32-bit value that roughly triples. Widths {2, 0, 4} cover all 7 bytes.
TEST(StructureStage, EveryPredictorKindInverts)
{
    std::mt19937 rng(5);
    std::vector<uint8_t> data;
    uint32_t a = 1, b = 100000;
    for (int i = 0; i < 997; ++i) {  // a partial last record stays untouched
        a += 3 + rng() % 5;
        // Adds a noise term from -1500 to -501 with wrapping uint32 arithmetic.
        b = b * 3 + uint32_t(rng() % 1000) - 500 * 3;
        data.push_back(uint8_t(a));
        data.push_back(uint8_t(a >> 8));
        data.push_back(uint8_t(rng()));
        for (int k = 0; k < 4; ++k)
            data.push_back(uint8_t(b >> (8 * k)));
    }
    // Gives 997 * 7 + 1 bytes. The single byte after the last full record cannot hold the 2-byte
    // field, so it must survive every transform.
    data.push_back(0x77);  // too short for the first field
    for (uint8_t mode : {0, 1}) {
        codecStructure s;
        s.stride = 7;
        s.mode = mode;
        for (int w : {2, 0, 4})
            s.widths.append(w);
        for (int kind : {0, 1, 2}) {
            std::vector<uint8_t> t = data;
            strideTransform(t.data(), int(t.size()), s, kind);
            EXPECT_NE(t, data);
            EXPECT_EQ(t[t.size() - 1], 0x77);
            strideInverse(t.data(), int(t.size()), s, kind);
            EXPECT_EQ(t, data) << "mode " << int(mode) << " kind " << kind;
        }
    }
}
