// One guest bitmap in video memory mirrored by an OpenGL frame-buffer object
// on the hardware render path of the 3DO.
//
// The machine owns the surfaces (its `surfaceWatches` list keeps their
// registrations); guest writes mark words of `mask` and grow the dirty
// rectangle, GPU drawing makes the FBO the newer copy, and a write-back copies
// the FBO into video memory before the guest reads there.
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
