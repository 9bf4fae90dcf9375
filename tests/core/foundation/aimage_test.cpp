/*
 * Tests for AImage: drawing with clipping, block sharing and copy-on-write, the packed byte form
 * and how it refuses malformed input, sampling, scaling, XOR of two images, and dimensions too
 * large to allocate. Pixels are 32-bit values stored layer after layer, then row after row, so
 * pixel (x, y) of layer l sits at index x + w * (y + h * l). Several cases check both that a bad
 * input gives the empty image and that good input beside it still works.
 */
#include <gtest/gtest.h>

#include "aimage.h"
#include "avarint.h"
#include "codec_bytes.h"

TEST(Image, DrawClipsAtNegativePositions)
{
    uint32_t src[16];
    for (int i = 0; i < 16; ++i)
        src[i] = 0x100u + uint32_t(i);
    const AImage s(4, 4, src);
    AImage t(8, 8);
    // With the source placed at (-2, -2), only its lower-right 2 x 2 quarter lands. Source pixel
    // (2, 2), index 10 with value 0x10A, goes to target (0, 0), and source index 15 goes to target
    // index 9.
    t.draw(s, -2, -2, 0);
    const uint32_t *p = t.constPixels();
    EXPECT_EQ(p[0], 0x10Au);
    EXPECT_EQ(p[1], 0x10Bu);
    EXPECT_EQ(p[8], 0x10Eu);
    EXPECT_EQ(p[9], 0x10Fu);
    int nonzero = 0;
    for (int i = 0; i < 64; ++i)
        nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 4);
    // Past the right and bottom edges and into a missing layer.
    AImage u(8, 8);
    // At (6, 7) only one row and two columns fit, holding source (0, 0) and (1, 0). The draw into
    // layer 1, which this one-layer target lacks, is expected to add no opaque pixel.
    u.draw(s, 6, 7, 0);
    u.draw(s, 0, 0, 1);
    EXPECT_EQ(u.constPixels()[7 * 8 + 6], 0x100u);
    EXPECT_EQ(u.constPixels()[7 * 8 + 7], 0x101u);
    EXPECT_EQ(u.countOpaque(), 0);
}

TEST(Image, SharingAndDetach)
{
    AImage a(2, 2);
    // The copy shares a's block until detach gives b its own, so the write through b leaves a at
    // zero.
    AImage b = a;
    EXPECT_EQ(a.block(), b.block());
    b.detach();
    EXPECT_NE(a.block(), b.block());
    b.pixels()[0] = 0xFF000000u;
    EXPECT_EQ(a.constPixels()[0], 0u);
    EXPECT_EQ(b.countOpaque(), 1);
    a = *&a;  // self-assignment
    EXPECT_FALSE(a.isEmpty());
    // A negative width gives the empty image.
    EXPECT_TRUE(AImage(-1, 5).isEmpty());
}

TEST(Image, PackUnpackRoundTrips)
{
    const uint32_t px[6] = {0x11223344u, 0x11223344u, 0xFF0000FFu, 0, 0xDEADBEEFu, 0x80808080u};
    const AImage img(3, 2, px);
    // Each of these pack arguments must round-trip the same pixels. The packed form starts with
    // width, height and layer count, here 3, 2 and 1.
    for (int window : {0, 4, 64, -1}) {
        const AData packed = img.pack(window);
        EXPECT_EQ(hexOf(packed).substr(0, 8), "03 02 01");
        const AImage back = AImage::unpack(packed);
        ASSERT_FALSE(back.isEmpty()) << window;
        EXPECT_EQ(back.width(), 3);
        EXPECT_EQ(back.height(), 2);
        EXPECT_EQ(back.layers(), 1);
        EXPECT_EQ(back.checksum(), img.checksum());
        EXPECT_EQ(std::vector<uint32_t>(back.constPixels(), back.constPixels() + 6),
                  std::vector<uint32_t>(px, px + 6));
    }
    // The alpha-only form never unpacks; the empty image packs to nothing.
    EXPECT_TRUE(AImage::unpack(img.pack(64, true)).isEmpty());
    EXPECT_TRUE(AImage().pack(64).isEmpty());
    EXPECT_EQ(AImage().checksum(), 0u);
}

TEST(Image, UnpackEdgeCases)
{
    // A header of zero width, height and layers unpacks to a non-empty image with no pixels. An
    // empty input and the two bytes 05 80 both give the empty image.
    const AImage zero = AImage::unpack(AData(hexBytes("00 00 00").data(), 3));
    ASSERT_FALSE(zero.isEmpty());
    EXPECT_EQ(zero.width(), 0);
    EXPECT_TRUE(AImage::unpack(AData()).isEmpty());
    EXPECT_TRUE(AImage::unpack(AData(hexBytes("05 80").data(), 2)).isEmpty());

    // Dimensions whose product passes 32 bits, with a body of the size the
    // wrapped product would give: refused.
    AData big;
    // 65536 x 65536 is 2^32, which is 0 once cut to 32 bits.
    appendVarint(65536, 7, big);
    appendVarint(65536, 7, big);
    appendVarint(1, 7, big);
    big.append(uint8_t(0));
    big.append(uint8_t(0));
    EXPECT_TRUE(AImage::unpack(big).isEmpty());
    AData wide;
    // 0x40000000 x 4 is also 2^32, here with no body at all.
    appendVarint(0x40000000u, 7, wide);
    appendVarint(4, 7, wide);
    appendVarint(1, 7, wide);
    EXPECT_TRUE(AImage::unpack(wide).isEmpty());
    // A body shorter than the header says.
    AData shortBody;
    // A 2 x 2 one-layer header promises four pixels, which the two body bytes cannot supply.
    appendVarint(2, 7, shortBody);
    appendVarint(2, 7, shortBody);
    appendVarint(1, 7, shortBody);
    shortBody.append(uint8_t(0));
    shortBody.append(uint8_t(0x61));
    EXPECT_TRUE(AImage::unpack(shortBody).isEmpty());

    // A body that decodes to more bytes than the header's pixels: a 0-pixel
    // header before a 1 x 1 image's body, and a 1 x 1 header before a 2 x 1 one.
    const uint32_t two[2] = {0x11223344u, 0x55667788u};
    const AData one = AImage(1, 1, two).pack(64);
    const AData pair = AImage(2, 1, two).pack(64);
    // This checks that the width takes one byte, so that cutting the first three bytes leaves just
    // the body.
    ASSERT_EQ(one.at(0), 1);
    AData zeroHead(hexBytes("00 00 00").data(), 3);
    zeroHead.append(one.constData() + 3, one.length() - 3);
    EXPECT_TRUE(AImage::unpack(zeroHead).isEmpty());
    AData oneHead(hexBytes("01 01 01").data(), 3);
    oneHead.append(pair.constData() + 3, pair.length() - 3);
    EXPECT_TRUE(AImage::unpack(oneHead).isEmpty());
    // The unaltered 1 x 1 packing still unpacks, so the refusals above come from the swapped
    // headers.
    EXPECT_FALSE(AImage::unpack(one).isEmpty());
}

TEST(Image, SampleXorAndScale)
{
    const uint32_t px[4] = {0x04030201u, 0x08070605u, 0x0C0B0A09u, 0x100F0E0Du};
    const AImage img(2, 2, px);
    // Channel c is byte c counted from the low end. Pixel (1, 1) is 0x100F0E0D, whose top byte is
    // 16 and low byte 13. Coordinates are clamped, so (-3, -1) reads (0, 0), where channel 1 gives
    // 2.
    EXPECT_EQ(img.sample(0, 1, 1, 3), 16.0f);  // last channel of the last pixel
    EXPECT_EQ(img.sample(0, 5, 5, 0), 13.0f);  // clamped to (1, 1)
    EXPECT_EQ(img.sample(0, -3, -1, 1), 2.0f);
    EXPECT_EQ(img.sample(1, 0, 0, 0), 0.0f);   // no layer 1

    const uint32_t row[2] = {0x00000000u, 0x000000FFu};
    // Widening 2 pixels to 4 puts the second new pixel halfway between the sources, at 127, and
    // the last two at the right source's 255.
    const AImage s = AImage(2, 1, row).scaled(4, 1);
    ASSERT_EQ(s.width(), 4);
    const uint32_t want[4] = {0, 127, 255, 255};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(s.constPixels()[i] & 0xFF, want[i]) << i;

    const uint32_t other[6] = {0xFFFFFFFFu, 0, 0, 0, 0, 0};
    // The result covers only the overlap of 2 x 2 and 3 x 1, which is 2 x 1. Pixel 0 is XORed with
    // all ones and pixel 1 with zero.
    const AImage x = AImage::xorWith(img, AImage(3, 1, other));
    ASSERT_EQ(x.width(), 2);
    ASSERT_EQ(x.height(), 1);
    EXPECT_EQ(x.constPixels()[0], ~0x04030201u);
    EXPECT_EQ(x.constPixels()[1], 0x08070605u);
    // XOR with the empty image gives the empty image.
    EXPECT_TRUE(AImage::xorWith(img, AImage()).isEmpty());
}

// Dimensions whose product passes 64 bits, or the size limit, give the empty
// image instead of a small block.
TEST(Image, OversizedDimensionsGiveEmpty)
{
    const struct {
        int w, h, l;
    } cases[] = {
        {1 << 30, 1 << 30, 1 << 30},
        {0x7FFFFFFF, 0x7FFFFFFF, 4},
        {1 << 20, 1 << 20, 1},
        {-1, 4, 1},
        {4, 4, -2},
    };
    // Each case either overflows the product of width, height and layers or is too large, as 2^20
    // x 2^20 is 2^40 pixels. A negative width or layer count is refused too, and allocate returns
    // null for every case.
    for (const auto &c : cases) {
        EXPECT_TRUE(AImage(c.w, c.h, nullptr, c.l).isEmpty()) << c.w << "x" << c.h << "x" << c.l;
        EXPECT_EQ(AImage::allocate(c.w, c.h, c.l, nullptr), nullptr);
    }
    // Scaling to 2^30 x 2^30 is refused the same way.
    EXPECT_TRUE(AImage(2, 2).scaled(1 << 30, 1 << 30).isEmpty());
    const AImage none(0x7FFFFFFF, 0, nullptr, 3);  // no pixels at all
    ASSERT_FALSE(none.isEmpty());
    EXPECT_EQ(none.pixelCount(), 0);
}

TEST(Image, PixelAccessDetaches)
{
    AImage a(3, 2, nullptr, 2);
    const AImage shared = a;
    // setPixel on a copy detaches first. The value lands at 2 + 3 * (1 + 2 * 1), which is index
    // 11.
    a.setPixel(2, 1, 0xAABBCCDDu, 1);
    EXPECT_EQ(a.pixel(2, 1, 1), 0xAABBCCDDu);
    EXPECT_EQ(a.constPixels()[2 + 3 * (1 + 2 * 1)], 0xAABBCCDDu);
    EXPECT_EQ(shared.pixel(2, 1, 1), 0u);
    // Coordinates off the 3 x 2 grid are ignored by setPixel and read back as zero.
    for (auto xy : {std::make_pair(-1, 0), std::make_pair(3, 0), std::make_pair(0, 2)}) {
        a.setPixel(xy.first, xy.second, 1);
        EXPECT_EQ(a.pixel(xy.first, xy.second), 0u);
    }
    // The expected value XORs 3, 2 and 2, the width, height and layer count, with the one nonzero
    // pixel, so the ignored writes must have left nothing behind.
    EXPECT_EQ(a.checksum(), 3u ^ 2u ^ 2u ^ 0xAABBCCDDu);
}
