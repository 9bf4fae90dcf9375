#ifndef AIMAGE_H
#define AIMAGE_H

// AImage: width x height x layers 32-bit pixels in one shared, reference-
// counted block with copy-on-write.  Pixel (x, y, layer) is at
// x + width * (y + height * layer); byte 3 of a pixel is its alpha.
// Reference counts are plain integers: an image and its copies belong to
// one thread at a time.

#include <cstdint>

#include "adata.h"

class AImage
{
public:
    struct Block
    {
        int32_t refcount;
        int32_t width;
        int32_t height;
        int32_t layers;
        uint32_t pixels[1];  // width * height * layers words
    };

    AImage() noexcept : d(nullptr) {}
    AImage(const AImage &other) noexcept;
    AImage(AImage &&other) noexcept : d(other.d) { other.d = nullptr; }
    // A new image; pixels copied from the source (which may overlap another
    // image) or all 0 when it is null.  Negative or oversized dimensions
    // give the empty image.
    AImage(int width, int height, const uint32_t *pixels = nullptr, int layers = 1);
    ~AImage() { release(); }

    AImage &operator=(const AImage &other);
    AImage &operator=(AImage &&other) noexcept;

    // A block of refcount 1 (null for negative or oversized dimensions).
    static Block *allocate(int width, int height, int layers, const uint32_t *pixels);

    void release();
    void detach();

    bool isEmpty() const { return d == nullptr; }
    int width() const { return d ? d->width : 0; }
    int height() const { return d ? d->height : 0; }
    int layers() const { return d ? d->layers : 0; }
    int64_t pixelCount() const
    {
        return d ? int64_t(d->width) * d->height * d->layers : 0;
    }
    const uint32_t *constPixels() const { return d ? d->pixels : nullptr; }
    // Write access to the current block: callers detach first.
    uint32_t *pixels() { return d ? d->pixels : nullptr; }
    const Block *block() const { return d; }
    // One pixel word; 0 outside the image.
    uint32_t pixel(int x, int y, int layer = 0) const;
    // Writes one pixel (detaching first); nothing outside the image.
    void setPixel(int x, int y, uint32_t value, int layer = 0);

    // Copies src with its pixel (0,0,0) at (x, y, layer), clipped; writes the
    // current block (detach first).
    void draw(const AImage &src, int x, int y, int layer = 0);
    // Pixel-wise XOR over the common size.
    static AImage xorWith(const AImage &a, const AImage &b);
    // Pixels with a non-zero alpha byte.
    int64_t countOpaque() const;
    // XOR of width, height, layers and every pixel word; 0 for the empty image.
    uint32_t checksum() const;
    // One channel byte (0 = least significant), coordinates clamped.
    float sample(int layer, int y, int x, int channel) const;
    // Resampled with 4 x 4 cubic interpolation.
    AImage scaled(int width, int height) const;

    // width, height, layers as varints, then the LZ tokens of the pixel bytes
    // (or of the alpha bytes alone).  The empty image gives an empty array.
    AData pack(int window, bool alphaOnly = false) const;
    // The image of a full packed form, or the empty image.
    static AImage unpack(const AData &packed);

private:
    explicit AImage(Block *b) : d(b) {}
    Block *d;
};

#endif // AIMAGE_H
