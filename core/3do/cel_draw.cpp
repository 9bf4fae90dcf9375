// CEL engine: pixel processor, rasteriser and draw cost.
//
// This form draws nothing: a cel costs no drawing clocks, no pixel is
// pre-processed and the hardware path takes no quads. The drawing code
// replaces these members.
#include "gfx_cel_engine.h"

uint32_t gfxCELEngine::processPixel(uint32_t celPixel, uint32_t) const
{
    return celPixel;
}

bool gfxCELEngine::canPreProcess() const
{
    return false;
}

void gfxCELEngine::drawCel(const celState &)
{
}

uint32_t gfxCELEngine::drawCost() const
{
    return 0;
}

void gfxCELEngine::drawCelGL()
{
}
