// VDLP: geometry and line pacing.
#include "vdlp_3do.h"

vdlp3DO::vdlp3DO(const AString &name, Device *parent, uint32_t *videoMemory, bool isPal, int screenIndex)
    : Device(name, parent), vram(videoMemory), screen(screenIndex), pal(false), width(0), height(0),
      firstLine(0), interpolated(false), renderMode(0), headVDL(0), presents(0)
{
    setStandard(isPal);
}

void vdlp3DO::setStandard(bool isPal)
{
    pal = isPal;
    width = isPal ? 384 : 320;
    height = isPal ? 288 : 240;
    firstLine = isPal ? 17 : 16;
}

bool vdlp3DO::scanLine(uint32_t line)
{
    return int(line & 0x7FF) - firstLine == height;
}

void vdlp3DO::present(bool)
{
    ++presents;
}

void vdlp3DO::refresh(bool)
{
}
