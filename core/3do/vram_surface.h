// One guest bitmap in video memory mirrored by an OpenGL frame-buffer object
// on the hardware render path of the 3DO.
//
// The machine owns the surfaces (its `surfaceWatches` list keeps their
// registrations); guest writes mark words of `mask` and grow the dirty
// rectangle, GPU drawing makes the FBO the newer copy, and a write-back copies
// the FBO into video memory before the guest reads there.
//
// Pixel (x, y) is the guest halfword at start + 4 width (y / 2) + 2 (y % 2)
// + 4 x: each 32-bit word holds one column of a line pair. FBO pixels are
// RGBA words (bytes red, green, blue, alpha in memory).
#pragma once

#include <cstdint>

#include "atarray.h"

struct vramSurface
{
    uint32_t start = 0;          // guest address of the pixel buffer
    int32_t width = 0;           // pixels
    int32_t height = 0;
    int32_t generation = 0;      // the last scan that found the bitmap
    bool created = false;        // the FBO exists
    int32_t fbo = -1;
    bool vramCurrent = true;     // false: a write-back is due
    ATArray<uint8_t> mask;       // one byte per word: 0xFF video memory newer, 0 the FBO
    int32_t item = 0;            // guest item number of the bitmap
    uint32_t size = 0;           // bytes of video memory covered
    bool dirty = false;
    int32_t dirtyX = 0;
    int32_t dirtyY = 0;
    int32_t dirtyWidth = 0;
    int32_t dirtyHeight = 0;
    bool changed = true;         // read and cleared by the picture output
};

// 5:5:5 guest pixel to an RGBA word: each channel c becomes c * 8, alpha 0xFF
// with bit 15. Bit 0 of the result is always free to mark pixels.
inline uint32_t rgb555ToRgba(uint32_t p)
{
    return ((p >> 7) & 0xF8) | (((p >> 2) & 0xF8) << 8) | (((p << 3) & 0xF8) << 16) |
           ((p & 0x8000) ? 0xFF000000u : 0u);
}

// As rgb555ToRgba with the top three bits of every channel repeated below
// (c * 8 + c / 4): a channel mask keeps exactly the bits of its 5-bit field.
inline uint32_t rgb555ToRgbaFull(uint32_t p)
{
    const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return ((r << 3) | (r >> 2)) | (((g << 3) | (g >> 2)) << 8) | (((b << 3) | (b >> 2)) << 16) |
           ((p & 0x8000) ? 0xFF000000u : 0u);
}

// RGBA word to a guest pixel: the top five bits of each channel, bit 7 of
// alpha to bit 15.
inline uint16_t rgbaToRgb555(uint32_t c)
{
    return uint16_t(((c & 0xF8) << 7) | (((c >> 8) & 0xF8) << 2) | ((c >> 19) & 0x1F) | ((c >> 16) & 0x8000));
}

// Bytes of video memory a bitmap covers: the line pairs, plus a half pair
// for an odd height, or one more pair when an even height starts on the
// second halfword of a word.
inline uint32_t vramSurfaceSize(uint32_t start, int32_t width, int32_t height)
{
    uint32_t size = uint32_t(width) * uint32_t(height) * 2;
    if (height & 1)
        size += uint32_t(width) * 2;
    else if (start & 2)
        size += uint32_t(width) * 4;
    return size;
}
