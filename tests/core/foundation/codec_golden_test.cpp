// Blocks that compressFast wrote before its search was replaced, kept as
// files: save states and their deltas on disk must still decode, and the
// writer must still make exactly these bytes, so that what it writes now is
// read by every earlier build as well.  The two Jaguar blocks are the state
// of the machine running our `video` cartridge for 20 frames (and a slice of
// it small enough for the fuzz targets), and the delta from there to 20
// frames later.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "acodec.h"
#include "adigest.h"
#include "codec_bytes.h"

namespace {

std::vector<uint8_t> golden(const std::string &name)
{
    std::ifstream f(std::string(MARLITH_SOURCE_DIR) + "/tests/core/foundation/fixtures/codec/" + name,
                    std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> sample(const std::string &name)
{
    for (const auto &s : codecSamples())
        if (s.name == name)
            return s.bytes;
    ADD_FAILURE() << "no sample " << name;
    return {};
}

std::vector<uint8_t> unpack(const std::vector<uint8_t> &block, int hint)
{
    return toVector(decompress(block.data(), int(block.size()), hint));
}

std::vector<uint8_t> fast(const std::vector<uint8_t> &bytes)
{
    return toVector(compressFast(bytes.data(), int(bytes.size())));
}

constexpr int kJaguarStateBytes = 2461801;

}  // namespace

TEST(CodecGolden, FastBlocksDecodeAndAreWrittenAgainByteForByte)
{
    const struct {
        const char *file;
        const char *sample;  // the input when it is one of the test families
        int length;
        uint32_t crc;        // of the input otherwise
    } cases[] = {
        {"state_like.fast", "state-like", 0, 0},
        {"records_32_le.fast", "records 32 LE", 0, 0},
        {"skewed.fast", "skewed 20000", 0, 0},
        {"jaguar_video_state.fast", nullptr, kJaguarStateBytes, 0xECAC8913u},
        {"jaguar_video_slice.fast", nullptr, 4000, 0x3088A68Fu},  // 4000 bytes at 0x14F53C
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto block = golden(c.file);
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block[0], 0x04);
        const auto bytes = unpack(block, -1);
        if (c.sample) {
            EXPECT_EQ(bytes, sample(c.sample));
        } else {
            ASSERT_EQ(int(bytes.size()), c.length);
            EXPECT_EQ(crc32(bytes.data(), int(bytes.size())), c.crc);
        }
        // With the expected size, as the state loader asks, and as raw tokens.
        EXPECT_EQ(unpack(block, int(bytes.size())), bytes);
        AData tokens;
        lzDecompress(tokens, block.data() + 1, int(block.size()) - 1, int(bytes.size()));
        EXPECT_EQ(toVector(tokens), bytes);
        // The writer's bytes, and the LZ stage's with the same window.
        EXPECT_EQ(fast(bytes), block);
        AData lz;
        lzCompress(lz, bytes.data(), int(bytes.size()), 4);
        EXPECT_EQ(toVector(lz), std::vector<uint8_t>(block.begin() + 1, block.end()));
    }
}

TEST(CodecGolden, JaguarDeltaTurnsOneStateIntoTheNext)
{
    const auto before = unpack(golden("jaguar_video_state.fast"), kJaguarStateBytes);
    ASSERT_EQ(int(before.size()), kJaguarStateBytes);
    const auto delta = golden("jaguar_video_delta.fast");
    ASSERT_FALSE(delta.empty());
    auto after = before;
    ASSERT_TRUE(applyDelta(delta.data(), int(delta.size()), after.data(), int(after.size())));
    EXPECT_EQ(crc32(after.data(), int(after.size())), 0xA5E0E949u);
    EXPECT_EQ(toVector(makeDelta(before.data(), int(before.size()), after.data())), delta);
}

// Cut short or with a bit flipped, a real state block is either refused or
// decodes within the expected size; a cut one never passes for the whole
// state.  Every position of the slice, a few of the whole state.  (Under the
// sanitizers this also checks that nothing is read or written outside the
// blocks.)
TEST(CodecGolden, DamagedStateBlocksAreRefused)
{
    const struct {
        const char *file;
        int length;
        size_t step;
    } cases[] = {
        {"jaguar_video_slice.fast", 4000, 1},
        {"jaguar_video_state.fast", kJaguarStateBytes, 2723},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto block = golden(c.file);
        ASSERT_FALSE(block.empty());
        for (size_t cut = 1; cut < block.size(); cut += c.step) {
            const std::vector<uint8_t> part(block.begin(), block.begin() + long(cut));
            EXPECT_LT(int(unpack(part, c.length).size()), c.length) << "cut at " << cut;
        }
        for (size_t at = 0; at < block.size(); at += c.step) {
            auto bad = block;
            bad[at] ^= uint8_t(0x10 << (at % 4));
            EXPECT_LE(int(unpack(bad, c.length).size()), c.length + 64) << "flip at " << at;
        }
    }
}
