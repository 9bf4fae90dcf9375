// CEL engine: the hardware path. The software drawing lives in cel_pixel.cpp
// (pixel processor), cel_raster.cpp (rasteriser) and cel_cost.cpp (draw
// cost); the OpenGL form of a cel is drawn here.
#include "gfx_cel_engine.h"

void gfxCELEngine::drawCelGL()
{
}
