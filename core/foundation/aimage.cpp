/*
 * Implements AImage's shared pixel block. allocate makes blocks with a count of 1, copies share a
 * block by raising its count, release frees it at zero, and detach gives a writer its own copy
 * before a pixel word changes. Drawing, XOR, counting, checksums and cubic resampling all index
 * pixels as x + width * (y + height * layer). pack writes the three dimensions as varints, then
 * lzCompress output of the pixel bytes, least significant first. unpack checks that header against
 * kMaxPixels and needs the body to decode to exactly width * height * layers * 4 bytes before it
 * fills a new block.
 */
#include "aimage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "acodec.h"
#include "avarint.h"

// unpack passes the header's byte count as both reserve and cap, and still checks the decoded
// length itself.
bool lzDecodeCapped(AData &out, const uint8_t *data, int length, int64_t reserve, int64_t cap);

namespace {

// Largest pixel count of one image: its bytes must stay addressable by int.
constexpr int64_t kMaxPixels = (int64_t(1) << 29) - 16;

}  // namespace

// Null comes only from bad dimensions: a failed malloc throws bad_alloc instead. For example,
// 65536 x 65536 x 1 = 2^32 pixels is above kMaxPixels (2^29 - 16), so it gives null before
// anything is allocated.
AImage::Block *AImage::allocate(int width, int height, int layers, const uint32_t *pixels)
{
    if (width < 0 || height < 0 || layers < 0)
        return nullptr;
    // Three int factors can pass 64 bits: the product is taken in 128.
    const __int128 wide = (__int128)width * height * layers;
    if (wide > kMaxPixels)
        return nullptr;
    const int64_t count = int64_t(wide);
    // A zero-pixel image still gets one word, because Block declares pixels[1]. A 0 x 5 x 1 image
    // takes offsetof(Block, pixels) + 4 bytes.
    const size_t bytes = offsetof(Block, pixels) + size_t(std::max<int64_t>(count, 1)) * 4;
    Block *b = static_cast<Block *>(std::malloc(bytes));
    if (!b)
        throw std::bad_alloc();
    b->refcount = 1;
    b->width = width;
    b->height = height;
    b->layers = layers;
    if (count) {
        // memmove accepts a source that overlaps another image's pixels.
        if (pixels)
            std::memmove(b->pixels, pixels, size_t(count) * 4);
        else
            std::memset(b->pixels, 0, size_t(count) * 4);
    }
    return b;
}

AImage::AImage(const AImage &other) noexcept : d(other.d)
{
    if (d)
        ++d->refcount;
}

AImage::AImage(int width, int height, const uint32_t *pixels, int layers)
    : d(allocate(width, height, layers, pixels))
{
}

// When both images already share a block, it returns at once and no count changes. Otherwise
// other's count is raised before this image drops its own reference.
AImage &AImage::operator=(const AImage &other)
{
    if (d == other.d)
        return *this;
    Block *nb = other.d;
    if (nb)
        ++nb->refcount;
    release();
    d = nb;
    return *this;
}

AImage &AImage::operator=(AImage &&other) noexcept
{
    if (this != &other) {
        release();
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

void AImage::release()
{
    if (d && --d->refcount <= 0)
        std::free(d);
    d = nullptr;
}

// A sole owner writes in place; only a shared block is copied. allocate runs before the old count
// is lowered, so a bad_alloc leaves the image unchanged. The old block keeps its other owners, so
// it is never freed here.
void AImage::detach()
{
    if (d && d->refcount > 1) {
        Block *nb = allocate(d->width, d->height, d->layers, d->pixels);
        --d->refcount;
        d = nb;
    }
}

// Target layer, row and column are taken in 64 bits. Source indices that land before 0 are
// skipped, and each loop stops at the first index past the target's edge. For example, x = -2 with
// a 5-wide source into a 4-wide target copies source columns 2..4 to target columns 0..2.
void AImage::draw(const AImage &src, int x, int y, int layer)
{
    if (!d || !src.d)
        return;
    const Block *s = src.d;
    for (int i = 0; i < s->layers; ++i) {
        const int64_t tl = int64_t(layer) + i;
        if (tl < 0)
            continue;
        if (tl >= d->layers)
            break;
        for (int k = 0; k < s->height; ++k) {
            const int64_t ty = int64_t(y) + k;
            if (ty < 0)
                continue;
            if (ty >= d->height)
                break;
            const uint32_t *srow = s->pixels + int64_t(s->width) * (k + int64_t(s->height) * i);
            uint32_t *trow = d->pixels + int64_t(d->width) * (ty + int64_t(d->height) * tl);
            for (int m = 0; m < s->width; ++m) {
                const int64_t tx = int64_t(x) + m;
                if (tx < 0)
                    continue;
                if (tx >= d->width)
                    break;
                trow[tx] = srow[m];
            }
        }
    }
}

// Each of width, height and layers is the smaller of the two images', and each source is read with
// its own strides. A 3x2 and a 2x4 image give a 2x2 result.
AImage AImage::xorWith(const AImage &a, const AImage &b)
{
    if (!a.d || !b.d)
        return AImage();
    const int w = std::min(a.d->width, b.d->width);
    const int h = std::min(a.d->height, b.d->height);
    const int l = std::min(a.d->layers, b.d->layers);
    AImage r(allocate(w, h, l, nullptr));
    for (int64_t z = 0; z < l; ++z)
        for (int64_t y = 0; y < h; ++y)
            for (int64_t x = 0; x < w; ++x)
                r.d->pixels[x + w * (y + h * z)] =
                    a.d->pixels[x + a.d->width * (y + a.d->height * z)] ^
                    b.d->pixels[x + b.d->width * (y + b.d->height * z)];
    return r;
}

// pixelCount is 0 for the empty image, so d is never read then.
int64_t AImage::countOpaque() const
{
    int64_t n = 0;
    const int64_t count = pixelCount();
    for (int64_t i = 0; i < count; ++i)
        n += (d->pixels[i] >> 24) != 0;
    return n;
}

// The dimensions are folded in with the pixels. A 2 x 3 x 1 image of zero pixels gives 2 ^ 3 ^ 1 =
// 0, the same value as the empty image.
uint32_t AImage::checksum() const
{
    if (!d)
        return 0;
    uint32_t c = uint32_t(d->width) ^ uint32_t(d->height) ^ uint32_t(d->layers);
    const int64_t count = pixelCount();
    for (int64_t i = 0; i < count; ++i)
        c ^= d->pixels[i];
    return c;
}

uint32_t AImage::pixel(int x, int y, int layer) const
{
    if (!d || x < 0 || y < 0 || layer < 0 || x >= d->width || y >= d->height || layer >= d->layers)
        return 0;
    return d->pixels[x + int64_t(d->width) * (y + int64_t(d->height) * layer)];
}

// The bounds test runs before detach, so an out-of-range write never copies a shared block.
void AImage::setPixel(int x, int y, uint32_t value, int layer)
{
    if (!d || x < 0 || y < 0 || layer < 0 || x >= d->width || y >= d->height || layer >= d->layers)
        return;
    detach();
    d->pixels[x + int64_t(d->width) * (y + int64_t(d->height) * layer)] = value;
}

// Only x and y are clamped. The flat byte index (layer * width * height + y * width + x) * 4 +
// channel is range-checked instead, and anything outside the block reads 0. Byte 4k + c is bits
// 8c..8c+7 of word k.
float AImage::sample(int layer, int y, int x, int channel) const
{
    if (!d)
        return 0;
    if (x > d->width - 1)
        x = d->width - 1;
    if (y > d->height - 1)
        y = d->height - 1;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    const int64_t index =
        (int64_t(layer) * d->width * d->height + int64_t(y) * d->width + x) * 4 + channel;
    if (index < 0 || index >= pixelCount() * 4)
        return 0;
    return float((d->pixels[index >> 2] >> (8 * (index & 3))) & 0xFF);
}

namespace {

// This cubic passes through all four samples: t = -1, 0, 1 and 2 give pm, p0, p1 and p2. Between
// them it can overshoot their range.
inline float cubic(float pm, float p0, float p1, float p2, float t)
{
    const float a = pm - p0;
    const float b = p1 - p0;
    const float c = (p2 - p0) * 0.16666667f;
    return p0 + t * (b - a * 0.33333334f - c) + t * t * (a * 0.5f + b * 0.5f) +
           t * t * t * (-a * 0.16666667f - b * 0.5f + c);
}

}  // namespace

// Target pixel (j, i) maps to source point (j * sx, i * sy). Halving a 4-wide image gives sx = 2,
// so target column 1 reads around source column 2 with tx = 0. Each channel is interpolated along
// x in four rows, then along y across those rows.
AImage AImage::scaled(int width, int height) const
{
    if (!d)
        return AImage();
    AImage r(allocate(width, height, d->layers, nullptr));
    if (!r.d)
        return AImage();
    const double sx = double(d->width) / width;
    const double sy = double(d->height) / height;
    for (int z = 0; z < d->layers; ++z) {
        for (int i = 0; i < height; ++i) {
            const double u = i * sy;
            const int iy = int(u);
            const float ty = float(u - iy);
            for (int j = 0; j < width; ++j) {
                const double v = j * sx;
                const int ix = int(v);
                const float tx = float(v - ix);
                uint32_t px = 0;
                for (int ch = 0; ch < 4; ++ch) {
                    float rows[4];
                    for (int k = 0; k < 4; ++k) {
                        const int yy = iy - 1 + k;
                        rows[k] = cubic(sample(z, yy, ix - 1, ch), sample(z, yy, ix, ch),
                                        sample(z, yy, ix + 1, ch), sample(z, yy, ix + 2, ch), tx);
                    }
                    const float val = cubic(rows[0], rows[1], rows[2], rows[3], ty);
                    // NaN becomes 0. Clamping to -1..256 while still a float keeps the conversion
                    // to int defined, and the next line then limits the value to a byte.
                    int iv = std::isnan(val) ? 0 : int(std::max(-1.0f, std::min(val, 256.0f)));
                    iv = std::max(0, std::min(iv, 255));
                    px |= uint32_t(iv) << (8 * ch);
                }
                r.d->pixels[j + int64_t(width) * (i + int64_t(height) * z)] = px;
            }
        }
    }
    return r;
}

// allocate caps pixels at kMaxPixels, so count * 4 stays below 2^31 and the int32_t casts do not
// wrap. With alphaOnly, only byte 3 of each pixel is compressed, one byte per pixel.
AData AImage::pack(int window, bool alphaOnly) const
{
    AData out;
    if (!d)
        return out;
    appendVarint(uint32_t(d->width), 7, out);
    appendVarint(uint32_t(d->height), 7, out);
    appendVarint(uint32_t(d->layers), 7, out);
    const int64_t count = pixelCount();
    AData body;
    if (alphaOnly) {
        AData alpha;
        alpha.resize(int32_t(count));
        uint8_t *p = count ? alpha.data() : nullptr;
        for (int64_t i = 0; i < count; ++i)
            p[i] = uint8_t(d->pixels[i] >> 24);
        lzCompress(body, alpha.constData(), alpha.length(), window);
    } else {
        AData bytes;
        bytes.resize(int32_t(count * 4));
        uint8_t *p = count ? bytes.data() : nullptr;
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t v = d->pixels[i];
            p[4 * i] = uint8_t(v);
            p[4 * i + 1] = uint8_t(v >> 8);
            p[4 * i + 2] = uint8_t(v >> 16);
            p[4 * i + 3] = uint8_t(v >> 24);
        }
        lzCompress(body, bytes.constData(), bytes.length(), window);
    }
    out += body;
    return out;
}

// Each dimension must parse as a varint and fit a non-negative int. For example, 1000 x 1000 x
// 1000 = 10^9 pixels passes that test but exceeds kMaxPixels (about 5.4 * 10^8), so it is refused.
AImage AImage::unpack(const AData &packed)
{
    const uint8_t *p = packed.constData();
    const int n = packed.length();
    uint32_t dims[3];
    int pos = 0;
    for (uint32_t &v : dims) {
        const int k = readVarint(&v, p + pos, n - pos);
        if (k < 0)
            return AImage();
        pos += k;
    }
    // Computed in 64 bits: the product of three 32-bit fields can pass any
    // int, and such a header must not be taken for a small image.
    if (dims[0] > 0x7FFFFFFFu || dims[1] > 0x7FFFFFFFu || dims[2] > 0x7FFFFFFFu)
        return AImage();
    const unsigned __int128 count = (unsigned __int128)dims[0] * dims[1] * dims[2];
    if (count > (unsigned __int128)kMaxPixels)
        return AImage();
    const int64_t bytes = int64_t(count) * 4;
    AData body;
    // The body must decode, to exactly the header's size: a 0-pixel header
    // followed by data that decodes to bytes is no image either.
    if (!lzDecodeCapped(body, p + pos, n - pos, bytes, bytes) || body.length() != bytes)
        return AImage();
    AImage img(allocate(int(dims[0]), int(dims[1]), int(dims[2]), nullptr));
    if (!img.d)
        return AImage();
    // The body's bytes form each word least significant first, the order pack writes them.
    const uint8_t *b = body.constData();
    for (int64_t i = 0; i < int64_t(count); ++i)
        img.d->pixels[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 |
                           uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
    return img;
}
