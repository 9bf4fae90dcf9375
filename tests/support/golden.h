// Golden pictures: a picture is known by a 64-bit hash of its size and the
// red, green and blue bytes of every pixel (alpha is left out, so a window
// grab and an offscreen render of the same picture agree).
//
// A test compares a picture with a hash that a person fixed after looking at
// the picture once. On a mismatch the candidate is written as a PNG into
// "golden-candidates/" below the test's working folder (the build folder
// under ctest) and its path and hash are printed: look at it, and when it is
// right, put the new hash into the test.
//
//   EXPECT_TRUE(golden::matches(image, "cv_title", 0x0123456789abcdefull));
//
// Programs that use this header link Qt5::Gui.
#pragma once

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace golden {

namespace detail {

inline void mix(uint64_t &h, uint8_t byte)
{
    h ^= byte;
    h *= 0x100000001b3ull;
}

inline void mix32(uint64_t &h, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        mix(h, static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace detail

// FNV-1a over width, height (32-bit little-endian) and R, G, B of each pixel,
// row by row. `pixels` holds 0xAARRGGBB words; `stride` counts words per row.
inline uint64_t pixelHash(const uint32_t *pixels, int width, int height, int stride)
{
    uint64_t h = 0xcbf29ce484222325ull;
    detail::mix32(h, static_cast<uint32_t>(width));
    detail::mix32(h, static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y) {
        const uint32_t *row = pixels + static_cast<int64_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            detail::mix(h, static_cast<uint8_t>(p >> 16));
            detail::mix(h, static_cast<uint8_t>(p >> 8));
            detail::mix(h, static_cast<uint8_t>(p));
        }
    }
    return h;
}

inline QImage toRgb32(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
}

inline uint64_t pixelHash(const QImage &image)
{
    const QImage img = toRgb32(image);
    if (img.isNull())
        return pixelHash(nullptr, 0, 0, 0);
    return pixelHash(reinterpret_cast<const uint32_t *>(img.constBits()), img.width(), img.height(),
                     img.bytesPerLine() / 4);
}

// A picture from 0xAARRGGBB words, for chips that hand the host raw frames.
inline QImage imageFromArgb(const uint32_t *pixels, int width, int height, int stride)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, pixels[static_cast<int64_t>(y) * stride + x] | 0xff000000u);
    return img;
}

inline std::string hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016llxull", static_cast<unsigned long long>(v));
    return buf;
}

// Writes the candidate picture and returns its absolute path ("" on failure).
inline std::string writeCandidate(const QImage &image, const std::string &name)
{
    QDir dir(QDir::current());
    if (!dir.mkpath(QStringLiteral("golden-candidates")))
        return std::string();
    const QString path = dir.absoluteFilePath(QStringLiteral("golden-candidates/") +
                                              QString::fromStdString(name) + QStringLiteral(".png"));
    return image.save(path, "PNG") ? path.toStdString() : std::string();
}

inline ::testing::AssertionResult matches(const QImage &image, const std::string &name, uint64_t expected)
{
    const uint64_t actual = pixelHash(image);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const std::string path = writeCandidate(toRgb32(image), name);
    return ::testing::AssertionFailure()
        << "golden \"" << name << "\": hash " << hex(actual) << ", expected " << hex(expected)
        << "; candidate " << (path.empty() ? std::string("not written") : path) << " ("
        << image.width() << "x" << image.height() << ")";
}

} // namespace golden
