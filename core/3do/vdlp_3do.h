// The video display list processor (VDLP) of the 3DO: line pacing side.
//
// CLIO calls scanLine once per video line with its line register (bits 0-10
// the line of the field, bit 11 the field parity) and present when scanLine
// reports the first line after the visible area. The machine sets the head
// of the display list (through MADAM 0x580), the video mode and the standard.
// This form keeps the geometry and the settings only: it captures no line
// and presents nothing.
#pragma once

#include <cstdint>

#include "device.h"

class vdlp3DO : public Device
{
public:
    // vram: the guest megabyte 0x200000-0x2FFFFF as host-order words.
    vdlp3DO(const AString &name, Device *parent, uint32_t *vram, bool pal, int screen);

    // True exactly on the line first visible line + height.
    bool scanLine(uint32_t line);
    void present(bool force);
    void refresh(bool all);
    void setHeadVDL(uint32_t address) { headVDL = address; }
    void setRenderMode(int mode) { renderMode = mode; }
    void setVideoMode(bool interpolated) { this->interpolated = interpolated; }
    // NTSC 320 x 240 from line 16, PAL 384 x 288 from line 17.
    void setStandard(bool pal);

    int visibleWidth() const { return width; }
    int visibleHeight() const { return height; }
    int firstVisibleLine() const { return firstLine; }
    bool isInterpolated() const { return interpolated; }

    uint32_t *vram;
    int screen;
    bool pal;
    int width;
    int height;
    int firstLine;
    bool interpolated;
    int renderMode;
    uint32_t headVDL;
    int presents;             // present calls since construction
};
