// scriptScaler: user texture-scaling filters written as AngelScript.
//
// The view builds every "*.as" file of the scalers folder into a module of
// one engine at GL start-up (build), selects the chosen module's
//   void filter(int scale, uint w, uint h)
// with the scale factor (select), and for each texture a machine hands to
// xScaleTexture runs it: the destination, (w*scale) x (h*scale) words, is
// first filled by pixel replication, then the script rewrites what it likes
// through seven global functions bound to this object:
//   uint src(int, int)                 source pixel, edge rule outside
//   uint dst(int, int)                 destination pixel, edge rule outside
//   void set(int, int, uint)           ignored outside the destination
//   uint mix(float, uint, uint)        blend of two pixels by field
//   uint mix(float, float, uint, uint, uint, uint)   bilinear blend
//   int dist(uint, uint)               sum of field differences, 0..1416
//   void corner(float, float, int, int, int, uint, uint)  a shaded corner
// Pixels are the CEL engine's decoded words: 5-bit blue, green, red at bits
// 0, 5, 10, P bit 15, 3-bit multipliers at 16, 19, 22, transparent bit 31.
//
// Failures are reported through errorText (each message ends in "\n") and
// the result; nothing throws. Every write a script makes lands inside the
// destination or nowhere. One thread (the view's).
#pragma once

#include <cstdint>

#include "astring.h"

namespace AngelScript {
class asIScriptEngine;
class asIScriptContext;
class asIScriptFunction;
struct asSMessageInfo;
}  // namespace AngelScript

class scriptScaler
{
public:
    scriptScaler();
    ~scriptScaler();
    scriptScaler(const scriptScaler &) = delete;
    scriptScaler &operator=(const scriptScaler &) = delete;

    // Compiles text as the module name: 0, or the library's negative code.
    int build(const AString &name, const AString &text);
    // Selects the module's filter: 0, or -1 (no filter selected then).
    int select(const AString &name);
    // Replication, then the filter: 0; 3 after a script exception; -1 (dst
    // untouched) without a selected filter or for a size or scale below 1.
    int run(uint32_t *dst, const uint32_t *src, int width, int height, int scale);

    // ---- the script's functions -------------------------------------------------
    uint32_t srcPixel(int x, int y);
    uint32_t dstPixel(int x, int y);
    void setPixel(int x, int y, uint32_t value);
    uint32_t mixColors(float t, uint32_t a, uint32_t b);
    uint32_t mixColors2(float tx, float ty, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3);
    int distance(uint32_t a, uint32_t b);
    void corner(float a, float b, int x, int y, int mode, uint32_t c1, uint32_t c2);

    // A pixel of a w x h image, the edge rule outside it.
    static uint32_t edgePixel(const uint32_t *image, int w, int h, int x, int y);

    void messageCallback(const AngelScript::asSMessageInfo *message);

    AString errorText;

    // The current run, also for tests that call the functions directly.
    uint32_t *dst = nullptr;
    const uint32_t *src = nullptr;
    int width = 0;
    int height = 0;
    int scale = 1;

private:
    AngelScript::asIScriptEngine *engine = nullptr;
    AngelScript::asIScriptContext *context = nullptr;
    AngelScript::asIScriptFunction *filter = nullptr;
};
