// The pure arithmetic behind the GPU services the view lends to machines:
// power-of-two storage sizes, the bleed and the rectangle decomposition of
// masked pixel blocks, and the subdivision grid of distorted quads. No GL.
#pragma once

#include <cstdint>
#include <functional>

// Number of significant bits of value; 0 for 0.
int qfrontend_opengl_bitLength(uint32_t value);

// p(n): 2 for n = 1, else the smallest power of two not below n, as
// 1 << (bit length of n - 1), the shift taken modulo 32 (so p(0) = 1).
int qfPow2(int n);

// For every pixel whose flag (the bits of flagMask) is set, the first
// neighbour inside the w x h block whose flag is clear, in the order right,
// below-right, below, above-right, above, left, above-left, below-left
// ("below" = the next row), with the flag set; a pixel without one keeps
// its value. Reads from src, writes dst (which may not alias src).
void qfMaskBleed(uint32_t *dst, const uint32_t *src, int w, int h, uint32_t flagMask);

// The rectangles (x, y, w, h, in block pixels) of clear-flagged pixels of a
// w x h block, merged greedily into squares extended along one axis; every
// clear pixel is covered by exactly one rectangle and no flagged one.
void qfUnmaskedRects(const uint32_t *pixels, int w, int h, uint32_t flagMask,
                     const std::function<void(int, int, int, int)> &emit);

// Cells per side for a quad P0..P3 (x, y pairs) at scales sx, sy:
// min(floor(sqrt(|d|)) div 2 + 1, 9), d = (P2 - P3) - (P1 - P0) scaled.
int qfSubdivisions(const double p[4][2], double sx, double sy);

// Grid point (i, j) of N x N cells over the corners c[4] (x, y):
// C0 + (j/N)(C3 - C0) + (i/N)((C1 - C0) + (j/N)((C2 - C3) - (C1 - C0))).
void qfGridPoint(const double c[4][2], int i, int j, int N, double out[2]);
