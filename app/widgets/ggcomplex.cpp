/*
 * Handles the pointer for one composite button and paints it through the kit's GL interface. The
 * three mouse methods keep hover in step with the pointer and ignore everything while the width is
 * zero; a press inside also calls onClick. paint works in four steps that share its locals. It
 * splits the tile between label (LW, LH) and pictures (RX, RY mark where their area starts), fills
 * the background and draws the icon. It then lays the pictures out in a centred grid and finally
 * draws the label, shortened with "..." when elide is set and the label does not fit.
 */
#include "ggcomplex.h"

#include <cmath>

#include "gggl.h"
#include "ggnumeric.h"

// Normal and hover start with the same colour, so hovering shows nothing until hoverColour is
// changed; the 60 x 20 size holds only until the button is placed.
ggComplex::ggComplex(const uint32_t &colour, int m, const ggComplexHandler &handler)
    : margin(m), normalColour(colour), hoverColour(colour), onClick(handler)
{
    setGeometry(0, 0, 60, 20);
}

bool ggComplex::mousePress(const ggPoint &p, int)
{
    // A zero width makes the button ignore the pointer entirely and return false, so the event
    // does not count as handled.
    if (w == 0)
        return false;
    hover = contains(p);
    if (!hover)
        return false;
    // The click fires on press, not on release, and only while the point is inside.
    onClick(this, id);
    return true;
}

bool ggComplex::mouseRelease(const ggPoint &p, int)
{
    if (w == 0)
        return false;
    hover = contains(p);
    // Once the width is non-zero, a release counts as handled even outside the button.
    return true;
}

bool ggComplex::mouseMove(const ggPoint &p, int)
{
    if (w == 0)
        return false;
    const bool old = hover;
    hover = contains(p);
    // Reports only a change of hover state: entering or leaving gives true, moving within or
    // outside gives false.
    return hover != old;
}

namespace {

// a x size / base in single precision; the size itself stands in for a
// base of 0 or less (no scaling).
float scaled(int a, int size, int base)
{
    return base > 0 ? float(a) * float(size) / float(base) : float(a);
}

int textureWidth(const AGLTexture &t)
{
    return t.d ? t.d->width : 0;
}

int textureHeight(const AGLTexture &t)
{
    return t.d ? t.d->height : 0;
}

} // namespace

void ggComplex::paint()
{
    ggGLApi *gl = ggGL();
    const int n = images.length();
    const bool side = layout == 1 || layout == 2;

    // Step 1: the label's share.
    const int refW = n > 0 && labelExtent != 0 ? labelExtent : baseW;
    // When labelExtent is set and there are pictures, it replaces the base size as the label's
    // reference, so the label takes labelExtent / baseW of the width, or labelExtent / baseH of
    // the height.
    const int refH = n > 0 && labelExtent != 0 ? labelExtent : baseH;
    float LW = 0, LH = 0, RX = 0, RY = 0;
    if (label.isEmpty()) {
        // Layouts 1 and 2 without a label: the pictures get the whole button.
    } else if (side) {
        LH = float(h);
        LW = scaled(refW, w, baseW);
        if (n == 0) {
            RX = 0;
            RY = LH;
        } else if (n == 1) {
            // With one picture, c is the picture's width at the button's full height, and it is
            // taken back from the label together with a margin. Example: a 40 x 20 texture, h 30,
            // LW 100 and margin 10 give c 60, RX 40 and LW 30.
            const AGLTexture &t = texture(images[0]);
            const int th = textureHeight(t);
            const int c = th > 0 ? int(int64_t(textureWidth(t)) * h / th) : 0;
            RX = LW - float(c);
            LW = LW - float(c + margin);
            RY = 0;
        } else {
            // With several pictures, a square of the button's height is taken back instead.
            RX = LW - float(h);
            LW = LW - float(h + margin);
            RY = 0;
        }
    } else {
        LH = scaled(refH, h, baseH);
        LW = float(w);
        RX = 0;
        RY = LH;
    }
    // AW and AH are the pictures' area: what remains after RX across and RY down.
    const float AW = float(w) - RX;
    const float AH = float(h) - RY;

    // Step 2: background and icon.
    if (textColour != 0)
        gl->setFontColor(font, textColour);
    // selected outranks hover and hover outranks normal; a chosen colour of 0 leaves the
    // background unpainted.
    const uint32_t bg = selected ? selectedColour : hover ? hoverColour : normalColour;
    if (bg != 0)
        ggFillRect(ggRectF{float(x), float(y), float(w), float(h)}, bg);
    AGLTexture &iconTexture = texture(icon);
    if (!iconTexture.isNull()) {
        const uint32_t white = 0;
        // The icon sits one margin in from the left and half a margin down, at scale 1.
        gl->textureDrawAt(iconTexture, float(x + margin), float(y) + float(margin) / 2, 0, 1.0f, &white);
    }

    // Step 3: the picture grid.
    if (n > 0) {
        // Each cell is as wide as the widest picture and as tall as the tallest, so pictures of
        // mixed sizes share one grid.
        int cellW = 0, cellH = 0;
        for (int i = 0; i < n; ++i) {
            const AGLTexture &t = texture(images[i]);
            cellW = std::max(cellW, textureWidth(t));
            cellH = std::max(cellH, textureHeight(t));
        }
        if (cellW > 0 && cellH > 0 && AW > 0 && AH > 0) {
            int R = rows > 0 ? rows : 0;
            // Automatic rows try every count from 1 to n and keep the one whose grid aspect
            // (columns x cellW over rows x cellH) is closest to the area's; ties keep fewer rows.
            // Example: 5 pictures of 10 x 10 in a 60 x 20 area (target 3) give aspects 5, 1.5,
            // 0.67, 0.5 and 0.4, so R is 2.
            if (R == 0) {
                const float target = AW / AH;
                float best = 0;
                for (int r = 1; r <= n; ++r) {
                    const int m = (n + r - 1) / r;
                    const float aspect = float(m * cellW) / float(r * cellH);
                    const float diff = std::fabs(aspect - target);
                    if (r == 1 || diff < best) {
                        best = diff;
                        R = r;
                    }
                }
            }
            const int M = (n + R - 1) / R;
            // One scale fits the M by R grid in both directions; in the example M is 3 and s is
            // min(60 / 30, 20 / 20) = 1.
            const float s = std::min(AW / float(M * cellW), AH / float(R * cellH));
            const float cw = float(cellW) * s;
            const float ch = float(cellH) * s;
            // The vertical slack is split into R + 1 equal gaps: above the first row, between rows
            // and below the last.
            const float gy = (AH - float(R) * ch) / float(R + 1);
            const int q = n / R;
            // The first n % R rows take one extra picture: in the example, row 1 holds 3 and row 2
            // holds 2.
            const int r0 = n % R;
            float ox = float(x), oy = float(y) + RY;
            if (layout == 1) {
                ox = float(x) + RX;
                oy = float(y);
            } else if (layout == 2 || layout == 4) {
                oy = float(y);
            }
            // hoverZoom enlarges the pictures while the pointer is over the button, about the same
            // centres.
            const float scale = hover ? s * hoverZoom : s;
            int next = 0;
            for (int r = 1; r <= R && next < n; ++r) {
                const int k = q + (r <= r0 ? 1 : 0);
                // A row is empty only when rows is set larger than n.
                if (k == 0)
                    continue;
                // Each row spreads its own slack into k + 1 gaps, so shorter rows come out
                // centred: row 1 of the example has (60 - 30) / 4 = 7.5 around each picture.
                const float gx = (AW - float(k) * cw) / float(k + 1);
                const float cy = oy + float(r - 1) * ch + ch / 2 + float(r) * gy;
                for (int j = 1; j <= k; ++j) {
                    const float cx = ox + float(j - 1) * cw + cw / 2 + float(j) * gx;
                    gl->textureDrawAt(texture(images[next++]), cx, cy, 0, scale, &imageTint);
                }
            }
        }
    }

    // Step 4: the label.
    if (label.isEmpty())
        return;
    float lx = float(x), ly = float(y);
    // Each layout gives the label its box: 0 and 3 take the full width less two margins at the
    // top, 4 the same at the bottom, and 1 and 2 take the left or right part of the side split.
    switch (layout) {
    case 0:
    case 3:
        lx = float(x + margin);
        LW = float(w - 2 * margin);
        break;
    case 4:
        lx = float(x + margin);
        LW = float(w - 2 * margin);
        ly = float(y + h) - LH;
        break;
    case 1:
        lx = float(x + margin);
        LW = LW - float(margin);
        break;
    case 2:
        lx = float(x + w) - LW;
        LW = LW - float(2 * margin);
        break;
    default:
        break;
    }
    const double bx = ggTrunc(lx), by = ggTrunc(ly), bw = ggTrunc(LW), bh = ggTrunc(LH);
    const double quad[12] = {bx, by, 0, bx + bw, by, 0, bx + bw, by + bh, 0, bx, by + bh, 0};
    // The text scales with the button's height against its base height; a base of 0 or less uses
    // textScale unchanged.
    const float ts = baseH > 0 ? float(h) * textScale / float(baseH) : textScale;
    AString text = label;
    if (elide) {
        int lines = 0;
        const AGLSize size = gl->textSize(font, label, &lines);
        const float tw = size.width * ts;
        const float th = size.height * ts;
        // Only single-line text is shortened, and only when it is wider than its box both in
        // absolute width and in width-to-height ratio.
        if (lines == 1 && tw > LW && tw / th > LW / LH) {
            const int L = label.length();
            // keep estimates how many characters fit, less 2 for the dots: 20 characters with tw
            // 200, LW 100 and a box taller than the text give 20 x 100 / 200 - 2 = 8; at least 3
            // characters are always kept.
            const int keep = LH > th ? ggTrunc(float(L) * LW / tw - 2) : ggTrunc(float(L) * (LW / LH) / (tw / th) - 2);
            text = label.mid(0, std::max(keep, 3)) + "...";
        }
    }
    const uint32_t none = 0;
    gl->drawText(font, text, quad, &none, textFlags, ts);
}
