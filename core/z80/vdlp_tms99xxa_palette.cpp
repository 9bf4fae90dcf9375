// The TMS9918A's fixed colours, from its luminance and colour-difference
// levels. Built without contraction of multiply-adds so that every step
// rounds the way it is written.
#include "vdlp_tms99xxa.h"

namespace {

// Y, R-Y, B-Y of colours 0..15.
const float kYuv[16][3] = {
    {0.00f, 0.47f, 0.47f}, {0.00f, 0.47f, 0.47f}, {0.53f, 0.07f, 0.20f}, {0.57f, 0.17f, 0.27f},
    {0.40f, 0.40f, 1.00f}, {0.53f, 0.43f, 0.93f}, {0.47f, 0.83f, 0.30f}, {0.73f, 0.00f, 0.70f},
    {0.53f, 0.93f, 0.27f}, {0.67f, 0.93f, 0.27f}, {0.73f, 0.57f, 0.07f}, {0.80f, 0.57f, 0.17f},
    {0.47f, 0.13f, 0.23f}, {0.53f, 0.73f, 0.67f}, {0.80f, 0.47f, 0.47f}, {1.00f, 0.47f, 0.47f},
};

int clampByte(double v)
{
    const int i = v >= 256.0 ? 256 : (v <= -1.0 ? -1 : int(v));   // truncates toward zero
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

} // namespace

void vdlpTMS99XXA::computeTmsPalette(uint16_t out[16])
{
    for (int n = 0; n < 16; ++n) {
        const float y = kYuv[n][0] * 255.0f;
        const float a = kYuv[n][1] * 255.0f - 119.85f;
        const float b = kYuv[n][2] * 255.0f - 119.85f;
        const double r = double(y) + 0.9602739863395691 * double(a);
        const double g = double(y) - 0.2150684962272644 * double(b) - 0.48904110288619995 * double(a);
        const double bl = double(y) + 1.2136986474990845 * double(b);
        const int R = clampByte(r), G = clampByte(g), B = clampByte(bl);
        out[n] = uint16_t((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
    }
}
