// VDLP: the software picture (conversion of changed lines, uploads, modes).
#include "vdlp_3do.h"

#include <cstring>

#include "frontend.h"

namespace {

// The bytes are written in R, G, B order from 0x00BBGGRR.
inline void putRgb(uint8_t *p, uint32_t c)
{
    p[0] = uint8_t(c);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c >> 16);
}

inline int ch(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

inline uint32_t avg2(uint32_t x, uint32_t y)
{
    // Per channel (x + y) >> 1 without carries between channels.
    return ((x & 0xFEFEFE) >> 1) + ((y & 0xFEFEFE) >> 1) + (x & y & 0x010101);
}

// Values are alike when their high nibbles match: 0x47 and 0x4F are alike, while 0x4F and 0x50 are
// not.
inline bool alike(int x, int y) { return ((x ^ y) & 0xF0) == 0; }

// The diagonal of the 2 x 2 rule per channel, with selects rather than
// branches: picture edges are not predictable.
inline int diagonalBlue(int a, int b, int c, int d)
{
    // The a-d average is used when that diagonal is alike, then the b-c average, and otherwise the
    // mean of all four.
    const int ad = (a + d) >> 1, bc = (b + c) >> 1, all = (a + b + c + d) >> 2;
    return alike(a, d) ? ad : alike(b, c) ? bc : all;
}

inline int diagonalRedGreen(int a, int b, int c, int d)
{
    const int ad = (a + d) >> 1, bc = (b + c) >> 1, all = (a + b + c + d) >> 2;
    const bool sameBC = alike(b, c);
    // Unlike the blue rule, b-c is taken ahead of a-d only in the crossing case below, which
    // therefore yields the four-pixel mean.
    if (!alike(a, d))
        return sameBC ? bc : all;
    // A alike D, B alike C and A alike neither: then B is never alike D
    // (alike is an equivalence), so the rule's avg(B, C) there never shows.
    const bool cross = !alike(a, b) && !alike(a, c) && sameBC;
    return cross ? (alike(b, d) ? bc : all) : ad;
}

// The four output pixels of one interpolated 2 x 2 block.
struct Quad
{
    uint32_t topLeft, topRight, bottomLeft, bottomRight;
};

// A and B are neighbouring upper pixels, and C and D the ones below them. Top-left keeps A,
// top-right and bottom-left are the horizontal and vertical means, and bottom-right follows the
// diagonal rule. Red sits in bits 0-7, green in bits 8-15 and blue in bits 16-23.
inline Quad interpolate(uint32_t A, uint32_t B, uint32_t C, uint32_t D)
{
    const uint32_t diag = uint32_t(diagonalRedGreen(ch(A, 0), ch(B, 0), ch(C, 0), ch(D, 0))) |
                          uint32_t(diagonalRedGreen(ch(A, 8), ch(B, 8), ch(C, 8), ch(D, 8))) << 8 |
                          uint32_t(diagonalBlue(ch(A, 16), ch(B, 16), ch(C, 16), ch(D, 16))) << 16;
    return {A, avg2(A, B), avg2(A, C), diag};
}

}  // namespace

int vdlp3DO::diagonal(int a, int b, int c, int d, bool blue)
{
    return blue ? diagonalBlue(a, b, c, d) : diagonalRedGreen(a, b, c, d);
}

void vdlp3DO::fillRgb(uint8_t *row, int count, uint32_t color)
{
    for (int k = 0; k < count; ++k, row += 3)
        putRgb(row, color);
}

// Row i starts at i * W * 3 bytes. A line with DMA off becomes background over the full row,
// whatever its span says.
void vdlp3DO::convertRow(int i)
{
    const vdlpLine &l = lines[i];
    const int W = width;
    uint8_t *row = picture + size_t(i) * size_t(W) * 3;
    if (!(l.dmaControl & EnDMA)) {
        fillRgb(row, W, l.background);
        return;
    }
    const int mw = widthTable[(l.dmaControl >> 23) & 7];
    const int lw = mw < W ? mw : W;
    // A narrow line is centred: W 384 and width 320 leave 32 background pixels on each side,
    // refilled on every conversion.
    const int margin = (W - lw) / 2;
    if (margin > 0) {
        fillRgb(row, margin, l.background);
        fillRgb(row + size_t(margin + lw) * 3, margin, l.background);
    }
    const bool noClut = (l.outControl & NoCLUT) != 0;
    const int end = l.end < lw ? l.end : lw;
    const uint16_t *src = l.pixels + lw;
    uint8_t *dst = row + size_t(margin) * 3;
    // Only the recorded span is converted, clipped to the line width, from the current pixels at
    // [lw, 2lw).
    for (int j = l.first < 0 ? 0 : l.first; j < end; ++j)
        putRgb(dst + size_t(j) * 3, pixelColor(src[j], l, noClut));
}

void vdlp3DO::convertRowInterpolated(int i)
{
    const vdlpLine &l = lines[i];
    // The upper row of each block takes the previous buffer coloured by the record above (record 0
    // uses itself). The lower row takes the current pixels with this record's tables.
    const vdlpLine &up = lines[i > 0 ? i - 1 : 0];
    const int W2 = 2 * width;
    // Record i writes output rows 2i and 2i + 1, each 2 * width pixels wide.
    uint8_t *row0 = picture + size_t(2 * i) * size_t(W2) * 3;
    uint8_t *row1 = row0 + size_t(W2) * 3;
    if (!(l.dmaControl & EnDMA)) {
        fillRgb(row0, W2, l.background);
        fillRgb(row1, W2, l.background);
        return;
    }
    const int mw = widthTable[(l.dmaControl >> 23) & 7];
    const int lw = mw < width ? mw : width;
    const int margin = width - lw;
    if (margin > 0) {
        fillRgb(row0, margin, l.background);
        fillRgb(row1, margin, l.background);
        fillRgb(row0 + size_t(width + lw) * 3, margin, l.background);
        fillRgb(row1 + size_t(width + lw) * 3, margin, l.background);
    }
    const bool noClut = (l.outControl & NoCLUT) != 0;
    const int first = l.first < 0 ? 0 : l.first;
    const int end = l.end < lw ? l.end : lw;
    if (first >= end)
        return;
    // Colours of the span and one pixel past it (the last pixel repeats).
    uint32_t top[769], bottom[769];
    const uint16_t *prev = l.pixels;
    const uint16_t *cur = l.pixels + lw;
    // The pixel one past the span is converted when it lies inside the line. At the line end it
    // repeats instead: lw 320 and end 320 give last 319 and then top[320] = top[319].
    const int last = end < lw ? end : lw - 1;
    for (int j = first; j <= last; ++j) {
        top[j] = pixelColor(prev[j], up, noClut);
        bottom[j] = pixelColor(cur[j], l, noClut);
    }
    if (end == lw) {
        top[end] = top[end - 1];
        bottom[end] = bottom[end - 1];
    }
    // Each source pixel produces two output pixels (6 bytes) in each of the two rows.
    uint8_t *p0 = row0 + size_t(margin + 2 * first) * 3;
    uint8_t *p1 = row1 + size_t(margin + 2 * first) * 3;
    for (int j = first; j < end; ++j, p0 += 6, p1 += 6) {
        const Quad q = interpolate(top[j], top[j + 1], bottom[j], bottom[j + 1]);
        putRgb(p0, q.topLeft);
        putRgb(p0 + 3, q.topRight);
        putRgb(p1, q.bottomLeft);
        putRgb(p1 + 3, q.bottomRight);
    }
}

bool vdlp3DO::convertLines(int first, int end, bool interp)
{
    if (first < 0)
        first = 0;
    if (end > height)
        end = height;
    Frontend *fe = gFrontend;
    const int k = interp ? 2 : 1;
    bool uploaded = false;
    int runStart = -1;
    // Changed rows are converted, and each unbroken run of them is uploaded in one call. With rows
    // 3-5 changed and row 6 not, the upload starts at 3 for 3 rows (6 for 6 rows in interpolated
    // mode), always from the start of picture.
    for (int i = first; i < end; ++i) {
        if (lines[i].first < 0) {
            if (runStart >= 0) {
                fe->xUpdateLines(screen, runStart * k, (i - runStart) * k, picture);
                uploaded = true;
                runStart = -1;
            }
            continue;
        }
        if (interp)
            convertRowInterpolated(i);
        else
            convertRow(i);
        if (runStart < 0)
            runStart = i;
    }
    if (runStart >= 0) {
        fe->xUpdateLines(screen, runStart * k, (end - runStart) * k, picture);
        uploaded = true;
    }
    return uploaded;
}

// Works like convertRowInterpolated, but reads each pixel's right neighbour directly and packs the
// output as 5-6-5 halfwords with red in the top bits.
void vdlp3DO::convertLines565(int first, int end)
{
    if (first < 0)
        first = 0;
    if (end > height)
        end = height;
    const int W2 = 2 * width;
    auto pack = [](uint32_t c) {
        return uint16_t((c & 0xF8) << 8 | ((c >> 8) & 0xFC) << 3 | ((c >> 16) & 0xF8) >> 3);
    };
    auto fill = [&](uint16_t *row, int count, uint32_t c) {
        for (int x = 0; x < count; ++x)
            row[x] = pack(c);
    };
    for (int i = first; i < end; ++i) {
        const vdlpLine &l = lines[i];
        if (l.first < 0)
            continue;
        const vdlpLine &up = lines[i > 0 ? i - 1 : 0];
        uint16_t *row0 = reinterpret_cast<uint16_t *>(picture) + size_t(2 * i) * size_t(W2);
        uint16_t *row1 = row0 + W2;
        if (!(l.dmaControl & EnDMA)) {
            fill(row0, W2, l.background);
            fill(row1, W2, l.background);
            continue;
        }
        const int mw = widthTable[(l.dmaControl >> 23) & 7];
        const int lw = mw < width ? mw : width;
        const int margin = width - lw;
        fill(row0, margin, l.background);
        fill(row1, margin, l.background);
        fill(row0 + width + lw, margin, l.background);
        fill(row1 + width + lw, margin, l.background);
        const bool noClut = (l.outControl & NoCLUT) != 0;
        const int e = l.end < lw ? l.end : lw;
        for (int j = l.first; j < e; ++j) {
            const uint32_t A = pixelColor(l.pixels[j], up, noClut);
            const uint32_t C = pixelColor(l.pixels[lw + j], l, noClut);
            const bool last = j == lw - 1;
            const uint32_t B = last ? A : pixelColor(l.pixels[j + 1], up, noClut);
            const uint32_t D = last ? C : pixelColor(l.pixels[lw + j + 1], l, noClut);
            const Quad q = interpolate(A, B, C, D);
            row0[margin + 2 * j] = pack(q.topLeft);
            row0[margin + 2 * j + 1] = pack(q.topRight);
            row1[margin + 2 * j] = pack(q.bottomLeft);
            row1[margin + 2 * j + 1] = pack(q.bottomRight);
        }
    }
}

void vdlp3DO::present(bool force)
{
    ++presents;
    Frontend *fe = gFrontend;
    // redrawAll, set by setStandard, is consumed here by marking every line changed.
    if (redrawAll) {
        redrawAll = false;
        markAllDirty();
    }
    fe->xSetBackColor(screen, int(background & 0xFF), int((background >> 8) & 0xFF),
                      int((background >> 16) & 0xFF));
    // Render mode 2 builds a render list unless force is set; blockRestored uses force to rebuild
    // the software picture.
    if (renderMode == 2 && !force) {
        buildRenderList();
        return;
    }
    // The frame is shown only when rows were uploaded or crosshairs need drawing.
    if (convertLines(0, height, interpolated) || !fe->crosshairs.isEmpty())
        fe->xShowFrame(screen, nullptr);
}

void vdlp3DO::refresh(bool all)
{
    Frontend *fe = gFrontend;
    fe->xSetBackColor(screen, int(background & 0xFF), int((background >> 8) & 0xFF),
                      int((background >> 16) & 0xFF));
    // all converts everything again. Otherwise the last render list is replayed in mode 2 when it
    // has batches, or the current frame is shown.
    if (all) {
        markAllDirty();
        if (convertLines(0, height, interpolated))
            fe->xShowFrame(screen, nullptr);
    } else if (renderMode == 2 && !renderList.batches.isEmpty()) {
        fe->xRenderBatch(&renderList, 0);
    } else {
        fe->xShowFrame(screen, nullptr);
    }
}

void vdlp3DO::setRenderMode(int mode)
{
    if (mode == renderMode)
        return;
    // The whole picture is marked changed so that the new path draws every line at once.
    renderMode = mode;
    markAllDirty();
    present(false);
}

void vdlp3DO::setVideoMode(bool interp)
{
    if (interp == interpolated)
        return;
    interpolated = interp;
    announce();
    // Turning interpolation on copies the current pixels [w, 2w) into the previous half. The first
    // doubled picture then has valid data in both rows.
    if (interp)
        for (int i = 0; i < LineRecords; ++i) {
            vdlpLine &l = lines[i];
            const int mw = widthTable[(l.dmaControl >> 23) & 7];
            const int w = mw < width ? mw : width;
            std::memmove(l.pixels, l.pixels + w, size_t(w) * 2);
        }
    // The line width of the picture buffer changes with the mode, so every row is converted again.
    markAllDirty();
    present(false);
}

AImage vdlp3DO::grabImage() const
{
    const int k = interpolated ? 2 : 1;
    const int W = width * k, H = height * k;
    AImage img(W, H);
    uint32_t *out = img.pixels();
    // An image without pixels is returned unfilled.
    if (!out)
        return img;
    const uint8_t *p = picture;
    for (int64_t n = int64_t(W) * H; n > 0; --n, p += 3)
        *out++ = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return img;
}
