// VDLP: the hardware path. The display list is walked once over the field;
// runs of lines whose frame buffer is a video-memory surface of the same
// width are drawn from the surface's frame-buffer object through the palette
// program, every other line is converted in software and drawn from the
// host's screen texture.
#include "vdlp_3do.h"

#include "frontend.h"
#include "vram_surface.h"

namespace {

inline bool inVram(uint32_t a) { return (a & 0xFFF00000u) == 0x200000u; }

// n steps of the line-pair walk over lines of w pixels.
inline uint32_t stepLines(uint32_t x, uint32_t n, uint32_t w)
{
    // The result equals n single scanLine steps. Each pair of steps moves one line pair (w * 4
    // bytes), and an odd n adds one more single step. For example, 0x200000 with n = 3 and w = 320
    // gives 0x200500 and then 0x200502.
    x += (n / 2) * w * 4;
    if (n & 1)
        x = (x & 2) ? x + w * 4 - 2 : x + 2;
    return x;
}

}  // namespace

void vdlp3DO::addQuad(feRenderBatch &b, double x0, double y0, double x1, double y1, bool texture,
                      double u0, double v0, double u1, double v1)
{
    // scratch is reused for every quad: four corner positions in the order (x0,y0), (x1,y0),
    // (x1,y1), (x0,y1), followed, when textured, by the four texture coordinates in the same
    // order.
    scratch.clear(false);
    const double xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
    const double us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
        feRenderPoint p;
        p.x = xs[k];
        p.y = ys[k];
        scratch.append(p);
    }
    if (texture)
        for (int k = 0; k < 4; ++k) {
            feRenderPoint p;
            p.x = us[k];
            p.y = vs[k];
            scratch.append(p);
        }
    b.addQuad(scratch, 0);
}

// The list is walked again from HEADVDL, apart from scanLine's own state. Line counts, buffer
// addresses and the next pointers come from video memory, while colours and control words come
// from the line records captured during the field.
void vdlp3DO::buildRenderList()
{
    Frontend *fe = gFrontend;
    renderList.batches.clear(false);
    renderList.toScreen = 1;
    renderList.target = screen;
    renderList.scissorX = -1;

    const int W = width;
    const double k = interpolated ? 2 : 1;
    const int visibleEnd = firstLine + height;
    auto word = [this](uint32_t x) { return vram[(x & 0xFFFFF) >> 2]; };

    bool changed = false;
    uint32_t address = headVDL;
    uint32_t fb = 0;
    uint32_t dma = 0;
    int line = 0;
    // At most as many entries as scanLine fetches in a field.
    for (int entries = 0; entries <= visibleEnd && line < visibleEnd; ++entries) {
        uint32_t next;
        if (!inVram(address) || word(address) == 0) {
            // A bad entry keeps the other DMA bits and holds 511 lines. Setting next to HEADVDL
            // makes the walk stop after this entry.
            dma = (dma & ~0x1FFu) | 0x1FF;
            next = headVDL;
        } else {
            dma = word(address);
            if (dma & CurrOver)
                fb = inVram(address + 4) ? word(address + 4) : 0;
            next = inVram(address + 12) ? word(address + 12) : 0;
            if (dma & Abs)
                next += address + 16;
        }
        if (!inVram(fb))
            fb = 0;
        const int count = int(dma & 0x1FF);
        // The entry covers lines [line, line + count), clipped here to the visible lines
        // [firstLine, visibleEnd).
        const int v0 = line > firstLine ? line : firstLine;
        const int v1 = line + count < visibleEnd ? line + count : visibleEnd;
        uint32_t w = uint32_t(widthTable[(dma >> 23) & 7]);

        if (v1 > v0) {
            // The first visible record of the entry supplies the width, the tables, the background
            // and NoCLUT for all of its rows.
            const vdlpLine &rec = lines[v0 - firstLine];
            w = uint32_t(widthTable[(rec.dmaControl >> 23) & 7]);
            const uint32_t backColor = rec.background | 0xFF000000u;
            const bool enDma = (dma & EnDMA) != 0;

            // Rows drawn from a surface: a prefix of the entry's visible rows.
            int rows = 0, yoff = 0;
            vramSurface *s = nullptr;
            // A surface is used only when DMA is on, the palette program exists, and the surface
            // matches the line width and starts at or before fb.
            if (enDma && program >= 0 && fb != 0) {
                surfaces.clear(false);
                findRanges(surfaces, fb, 0x10002);
                s = surfaces.isEmpty() ? nullptr : static_cast<vramSurface *>(surfaces.at(0).user);
                if (s && s->width == int(w) && s->height > 0 && fb >= s->start) {
                    // The FBO is made here; a surface the host gave none is
                    // converted in software like plain memory.
                    raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
                    if (!s->created)
                        s = nullptr;
                } else {
                    s = nullptr;
                }
                if (s) {
                    // Gives the row of fb inside the surface, since rows pair up in words. With w
                    // = 320, start 0x200000 and fb 0x200502: 0x502 >> 1 = 641, 641 / 640 = 1 pair,
                    // 2 rows plus 1 for the odd halfword gives row 3.
                    yoff = int(2 * (((fb - s->start) >> 1) / (2 * w)) + ((fb & 2) ? 1 : 0)) -
                           ((s->start & 2) ? 1 : 0);
                    if (yoff >= 0) {
                        // taken is the number of surface rows from yoff on, clamped to [0, count].
                        // Entry lines above the first visible line are skipped, and the count is
                        // cut to the entry's visible rows.
                        int taken = s->height - yoff;
                        taken = taken < 0 ? 0 : taken > count ? count : taken;
                        const int skip = v0 - line;
                        rows = taken - skip;
                        if (rows > v1 - v0)
                            rows = v1 - v0;
                        yoff += skip;
                    }
                    if (rows < 0)
                        rows = 0;
                }
            }
            const int y0 = v0 - firstLine;
            if (rows > 0) {
                raiseEvent(this, 0x10100, int64_t(reinterpret_cast<intptr_t>(s)));
                // The surface's changed flag is consumed here. Any changed record in the run also
                // counts as a change.
                if (s->changed)
                    changed = true;
                s->changed = false;
                for (int r = y0; r < y0 + rows && !changed; ++r)
                    changed = lines[r].first >= 0;
                const int y1 = y0 + rows;
                // A buffer narrower than the screen gets a background quad across the full width
                // behind it.
                if (int(w) < W) {
                    feRenderBatch &bg = renderList.addBatch();
                    bg.color = backColor;
                    addQuad(bg, 0, y0 * k, W * k, y1 * k, false, 0, 0, 0, 0);
                }
                feRenderBatch &b = renderList.addBatch();
                b.addTexture(s->fbo);
                b.program = program;
                b.mode = feRenderBatch::Sharp | feRenderBatch::NoBlend;
                // 34 palette entries are sent; entries 32 and 33 repeat entry 31.
                float pal[34 * 3];
                for (int j = 0; j < 34; ++j) {
                    const int e = j < 32 ? j : 31;
                    pal[3 * j] = float(rec.clutR[e]) / 255.0f;
                    pal[3 * j + 1] = float(rec.clutG[e]) / 255.0f;
                    pal[3 * j + 2] = float(rec.clutB[e]) / 255.0f;
                }
                const float back[3] = {float(rec.background & 0xFF) / 255.0f,
                                       float((rec.background >> 8) & 0xFF) / 255.0f,
                                       float((rec.background >> 16) & 0xFF) / 255.0f};
                const float sel = (rec.outControl & NoCLUT) ? 1.0f : 0.0f;
                b.addUniform(uniformPal, pal, 34 * 3, 3);
                b.addUniform(uniformBack, back, 3, 3);
                b.addUniform(uniformSel, &sel, 1, 1);
                // m centres a narrow buffer and t crops a wide one in texels. With W 384 and w
                // 320, the quad spans x 32-352; with W 320 and w 384, the texels span 32-352.
                const double m = int(w) < W ? (W - int(w)) / 2 : 0;
                const double t = int(w) > W ? (int(w) - W) / 2 : 0;
                addQuad(b, m * k, y0 * k, (W - m) * k, y1 * k, true, t, yoff, w - t, yoff + rows);
            }
            // The other visible rows of the entry.
            const int r0 = y0 + rows, r1 = v1 - firstLine;
            if (r1 > r0) {
                feRenderBatch &b = renderList.addBatch();
                if (!enDma) {
                    b.color = backColor;
                    addQuad(b, 0, r0 * k, W * k, r1 * k, false, 0, 0, 0, 0);
                    for (int r = r0; r < r1 && !changed; ++r)
                        changed = lines[r].first >= 0;
                } else {
                    if (convertLines(r0, r1, interpolated))
                        changed = true;
                    b.textureKinds.append(feRenderBatch::ScreenTexture);
                    b.textureIds.append(screen);
                    addQuad(b, 0, r0 * k, W * k, r1 * k, true, 0, r0 * k, W * k, r1 * k);
                }
            }
        }

        // The walk stops when the list links back to its head.
        if (next == headVDL)
            break;
        // The buffer advances by the entry's count, using w, which is the record's width when the
        // entry had visible rows.
        fb = stepLines(fb, uint32_t(count), w);
        line += count;
        address = next;
    }

    // Nothing is submitted for this field unless some row or surface changed or crosshairs are
    // shown.
    if (!renderList.batches.isEmpty() && (changed || !fe->crosshairs.isEmpty()))
        fe->xRenderBatch(&renderList, 0);
}
