/*
 * Renders text in OpenGL from glyph atlases built one 256-code page at a time. buildPage
 * rasterises each page of the font's family into one or more 256×256 textures and records
 * per-character cells. Pages are cached in pages, keyed by family and then page, and kept in a
 * use-order list, so trimCache evicts the least recently used pages beyond pageLimit. textSize,
 * drawAt and drawInQuad walk UTF-8 text with carriage returns skipped, and call readyPage whenever
 * a character's page changes. Triangles are batched in scratch arrays that flush draws on every
 * texture or page change, and layoutText fits, wraps and aligns lines inside a quadrilateral as
 * spans that drawText paints through drawInQuad.
 */
#include "aglfont.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- use-order list ------------------------------------------------------------

int AGLPageList::pushBack(const glTextRecord &key)
{
    // Reuses the most recently freed slot when there is one, otherwise grows the array; the
    // returned index is what pages store as listIndex.
    int index;
    if (!freeSlots.isEmpty()) {
        index = freeSlots.takeLast();
    } else {
        index = nodes.length();
        nodes.append(glTextRecord());
    }
    glTextRecord &n = nodes[index];
    n.family = key.family;
    n.page = key.page;
    n.previous = tail;
    n.next = -1;
    if (tail >= 0)
        nodes[tail].next = index;
    tail = index;
    if (head < 0)
        head = index;
    return index;
}

void AGLPageList::unlink(int index)
{
    // Only the neighbours are relinked; the node's own links are left as they were, and callers
    // either free the slot or relink it.
    glTextRecord &n = nodes[index];
    if (n.next < 0)
        tail = n.previous;
    else
        nodes[n.next].previous = n.previous;
    if (n.previous < 0)
        head = n.next;
    else
        nodes[n.previous].next = n.next;
}

// The freed slot is handed out again by the next pushBack.
void AGLPageList::remove(int index)
{
    if (index < 0 || index >= nodes.length())
        return;
    unlink(index);
    freeSlots.append(index);
}

void AGLPageList::moveToBack(int index)
{
    // Moving the tail is a no-op; any other node is unlinked and re-appended as the most recently
    // used.
    if (index < 0 || index >= nodes.length() || index == tail)
        return;
    unlink(index);
    glTextRecord &n = nodes[index];
    n.previous = tail;
    n.next = -1;
    if (tail >= 0)
        nodes[tail].next = index;
    tail = index;
    if (head < 0)
        head = index;
}

// ---- characters ----------------------------------------------------------------

uint32_t aglDecodeUtf8(const uint8_t *s, int n, int &i)
{
    // Decodes the sequence at s[i] and advances i past it: E2 82 AC gives 2, then (2 << 6) | 2 =
    // 130, then (130 << 6) | 0x2C = 0x20AC. A bad lead byte, a truncated sequence or a bad
    // continuation byte gives U+FFFD and advances just one byte, so decoding resumes at the next
    // byte.
    const uint8_t b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    uint32_t code;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        code = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        code = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        code = b & 0x07;
    } else if ((b & 0xFC) == 0xF8) {
        extra = 4;
        code = b & 0x03;
    } else if ((b & 0xFE) == 0xFC) {
        extra = 5;
        code = b & 0x01;
    } else {
        ++i;
        return 0xFFFD;
    }
    // n - i - 1 is the number of bytes left after the lead byte; with n = 2 and i = 1, a two-byte
    // lead finds none and gives U+FFFD.
    if (extra > n - i - 1) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const uint8_t c = s[i + k];
        if ((c & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        code = (code << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return code;
}

namespace {

// The characters of a text with carriage returns skipped.
struct Walk
{
    explicit Walk(const AString &text)
        : s(reinterpret_cast<const uint8_t *>(text.constData())), n(text.length())
    {
    }
    // Carriage returns (13) are consumed silently, so they never take part in measuring or
    // drawing.
    bool next(uint32_t &code)
    {
        while (i < n) {
            code = aglDecodeUtf8(s, n, i);
            if (code != 13)
                return true;
        }
        return false;
    }
    const uint8_t *s;
    int n;
    int i = 0;
};

// A page holds 256 codes; the low byte of a code picks its cell within the page.
int pageOf(uint32_t code)
{
    return int(code >> 8);
}

// The page of the first character that is not a carriage return (0 if none).
int firstPage(const AString &text)
{
    Walk w(text);
    uint32_t code;
    return w.next(code) ? pageOf(code) : 0;
}

// Pen after a tab; an advance of 0 or less leaves the pen where it is.
float tabStop(float pen, float advance)
{
    // Moves to the next multiple of the advance strictly past the pen: with advance 4, pen 10 goes
    // to 12 and pen 8 also goes to 12; the negated test also catches NaN.
    if (!(advance > 0.0f))
        return pen;
    return float(int(pen / advance) + 1) * advance;
}

void setColor(uint32_t c)
{
    // The colour word holds red in its low byte and alpha in its top byte, the same order
    // takeCurrentColor packs.
    glColor4f(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
              float((c >> 16) & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
}

}  // namespace

// ---- construction and cache ----------------------------------------------------

AGLFont::AGLFont(const AString &family, int pageLimit) : family(family), pageLimit(pageLimit) {}

AGLFont::~AGLFont()
{
    clearCache();
}

void AGLFont::deletePage(AGLFontPage &page)
{
    // Deletes each texture the page owns and empties the list; the page record itself stays where
    // it is.
    for (AGLTexture *t : static_cast<const ATArray<AGLTexture *> &>(page.textures))
        delete t;
    page.textures.clear();
}

void AGLFont::clearCache()
{
    for (int32_t f = 0; f < pages.count(); ++f) {
        ATHash<int, AGLFontPage> &family = pages.valueRef(pages.keyAt(f));
        for (int32_t p = 0; p < family.count(); ++p)
            deletePage(family.valueRef(family.keyAt(p)));
    }
    // With every texture freed, the hash is replaced and the use-order list emptied, so no stored
    // listIndex stays in use.
    pages = ATHash<AString, ATHash<int, AGLFontPage>>();
    recent.nodes.clear();
    recent.freeSlots.clear();
    recent.head = recent.tail = -1;
}

AGLTexture *AGLFont::createPageTexture(const AImage &atlas)
{
    return new AGLTexture(atlas.constPixels(), 256, 256, 0x8888);
}

void AGLFont::buildPage(int page)
{
    // The cache is trimmed before the new page is added, so that page is never a candidate for its
    // own eviction.
    beginPage();
    trimCache();

    AGLFontPage p;
    p.letterSpacing = letterSpacing();
    p.fixedAdvance = fixedAdvance();
    p.cells.resize(256);
    AImage atlas(256, 256);
    // Packs glyphs into rows from (1, 1) with a 1-pixel gap; r is the tallest glyph in the current
    // row, and the next row starts r + 1 lower.
    int x = 1, y = 1;
    float r = 1;
    for (int i = 0; i < 256; ++i) {
        // The page and index are combined into a code truncated to 16 bits, so pages above 255
        // repeat the glyphs of lower ones.
        const AImage g = glyph(uint16_t((uint32_t(page) * 256u + uint32_t(i)) & 0xFFFFu));
        const int gw = g.width(), gh = g.height();
        if (gw + x > 255) {
            x = 1;
            y = int(float(y) + (1 + r));
            r = 1;
        }
        // A glyph that no longer fits below closes the atlas as a texture, and packing goes on in
        // a zeroed atlas from the top-left corner again.
        if (gh + y > 255) {
            p.lineHeight = std::max(p.lineHeight, r);
            p.textures.append(createPageTexture(atlas));
            atlas.detach();
            std::memset(atlas.pixels(), 0, 256 * 256 * sizeof(uint32_t));
            x = 1;
            y = 1;
            r = 1;
        }
        if (!g.isEmpty()) {
            atlas.detach();
            atlas.draw(g, x, y);
        }
        // Cell coordinates are fractions of the 256-pixel atlas, and the texture index is the
        // count of textures already closed, that is, the one this atlas will become.
        AGLFontCell &c = p.cells[i];
        c.u = float(x) / 256.0f;
        c.v = float(y) / 256.0f;
        c.w = float(gw) / 256.0f;
        c.h = float(gh) / 256.0f;
        c.texture = p.textures.length();
        x += gw + 1;
        r = std::max(r, float(gh));
        p.lineHeight = std::max(p.lineHeight, r);
    }
    p.textures.append(createPageTexture(atlas));
    p.lineHeight = std::max(p.lineHeight, r);

    glTextRecord key;
    key.family = family;
    key.page = page;
    // listIndex is set on the local page before it is copied into the hash, so the cached copy
    // carries it.
    p.listIndex = recent.pushBack(key);
    pages[family][page] = p;
    endPage();
}

void AGLFont::trimCache()
{
    // Evicts from the head, the least recently used end; a node whose family or page is already
    // gone is just dropped from the list.
    while (recent.count() > pageLimit && recent.head >= 0) {
        const glTextRecord key = recent.nodes.at(recent.head);
        const int fi = pages.indexOf(key.family);
        if (fi < 0) {
            recent.remove(recent.head);   // a node without a page: drop it alone
            continue;
        }
        ATHash<int, AGLFontPage> &family = pages.valueRef(key.family);
        const int pi = family.indexOf(key.page);
        if (pi < 0) {
            recent.remove(recent.head);
            continue;
        }
        AGLFontPage &page = family.valueRef(key.page);
        recent.remove(page.listIndex);
        deletePage(page);
        family.remove(key.page);
        if (family.isEmpty())
            pages.remove(key.family);
    }
}

// Builds the page on a miss and marks it most recently used; the returned pointer refers to
// storage inside pages.
AGLFontPage *AGLFont::readyPage(int page)
{
    int fi = pages.indexOf(family);
    if (fi < 0 || pages.valueRef(family).indexOf(page) < 0)
        buildPage(page);
    AGLFontPage &p = pages.valueRef(family).valueRef(page);
    recent.moveToBack(p.listIndex);
    return &p;
}

void AGLFont::takeCurrentColor()
{
    float c[4] = {0, 0, 0, 0};
    // Reads the current GL colour and packs it into color in the byte order setColor expects.
    glGetFloatv(GL_CURRENT_COLOR, c);
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const float v = c[i] * 255.0f;
        // Each component is clamped to 0..255 and truncated, so 0.5 gives 127 and NaN gives 0.
        const uint32_t b = !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : uint32_t(int(v));
        word |= b << (8 * i);
    }
    color = word;
}

// ---- measuring -----------------------------------------------------------------

AGLSize AGLFont::textSize(const AString &text, int *lineCount)
{
    // Width is the widest line and height the sum of the line heights of the page in use at each
    // line feed plus the last line; an empty text returns the default size and leaves *lineCount
    // untouched.
    AGLSize size;
    if (text.isEmpty())
        return size;
    if (lineCount)
        *lineCount = 1;
    int current = firstPage(text);
    const AGLFontPage *page = readyPage(current);
    float lw = 0;
    Walk w(text);
    uint32_t code;
    while (w.next(code)) {
        if (pageOf(code) != current) {
            current = pageOf(code);
            page = readyPage(current);
        }
        if (code == 10) {
            size.width = std::max(size.width, lw);
            size.height += page->lineHeight;
            if (lineCount)
                ++*lineCount;
            lw = 0;
            continue;
        }
        const AGLFontCell &c = page->cells.at(int(code & 0xFF));
        // Pages with a fixed advance move by the letter spacing alone; others move by the glyph's
        // pixel width (w × 256) plus the spacing.
        const float a = page->fixedAdvance ? page->letterSpacing : c.w * 256.0f + page->letterSpacing;
        // A tab advances to the next multiple of the advance of the tab's own cell.
        if (code == 9)
            lw = tabStop(lw, a);
        else
            lw += a;
    }
    size.width = std::max(size.width, lw);
    size.height += page->lineHeight;
    return size;
}

// ---- drawing -------------------------------------------------------------------

void AGLFont::flush(int components)
{
    // Each vertex has two texture coordinates, so the vertex count is half the texture-coordinate
    // count; components is 2 for drawAt and 3 for drawInQuad.
    if (!texCoordScratch.isEmpty()) {
        glVertexPointer(components, GL_FLOAT, 0, vertexScratch.constData());
        glTexCoordPointer(2, GL_FLOAT, 0, texCoordScratch.constData());
        glDrawArrays(GL_TRIANGLES, 0, texCoordScratch.length() / 2);
    }
    vertexScratch.clear(false);
    texCoordScratch.clear(false);
}

void AGLFont::bindCell(const AGLFontPage &page, int texture, int &current, int components)
{
    if (texture == current)
        return;
    // Pending triangles are drawn before the texture changes, so each batch is drawn with the
    // texture it was built for.
    flush(components);
    current = texture;
    if (texture >= 0 && texture < page.textures.length()) {
        const AGLTexture *t = page.textures.at(texture);
        if (t && t->d)
            glBindTexture(GL_TEXTURE_2D, t->d->glName);
    }
}

// Draws from position as the top-left corner, each line a lineHeight × scale lower; texturing,
// alpha test and blending are left enabled afterwards, and only the client arrays are disabled.
void AGLFont::drawAt(const AString &text, const float position[2], float scale)
{
    if (text.isEmpty())
        return;
    setColor(color);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vertexScratch.clear(false);
    texCoordScratch.clear(false);
    int texture = -1;
    float px = 0, py = 0;
    const float X = position[0], Y = position[1];

    int current = firstPage(text);
    const AGLFontPage *page = readyPage(current);
    Walk w(text);
    uint32_t code;
    while (w.next(code)) {
        if (pageOf(code) != current) {
            // Texture indices are per page, so a page switch flushes and resets texture to -1 to
            // force a rebind even when the next index is equal.
            flush(2);
            texture = -1;
            current = pageOf(code);
            page = readyPage(current);
        }
        if (code == 10) {
            px = 0;
            py += page->lineHeight * scale;
            continue;
        }
        const AGLFontCell &c = page->cells.at(int(code & 0xFF));
        bindCell(*page, c.texture, texture, 2);
        const float gw = c.w * 256.0f * scale;
        const float x0 = X + px, y0 = Y + py, x1 = x0 + gw, y1 = y0 + page->lineHeight * scale;
        // Each glyph is two triangles, (x0,y0) (x1,y0) (x1,y1) and (x1,y1) (x0,y1) (x0,y0), with
        // texture coordinates listed in the same order.
        const float v[12] = {x0, y0, x1, y0, x1, y1, x1, y1, x0, y1, x0, y0};
        const float t[12] = {c.u, c.v, c.u + c.w, c.v, c.u + c.w, c.v + c.h,
                             c.u + c.w, c.v + c.h, c.u, c.v + c.h, c.u, c.v};
        for (float f : v)
            vertexScratch.append(f);
        for (float f : t)
            texCoordScratch.append(f);
        float a = scale * page->letterSpacing;
        if (!page->fixedAdvance)
            a += gw;
        if (code == 9)
            px = tabStop(px, a);
        else
            px += a;
    }
    flush(2);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// Maps the whole text's box from textSize onto the quadrilateral TL, TR, BR, BL: a glyph corner at
// (x, y) in the box lands at s = x / W and t = y / H.
void AGLFont::drawInQuad(const AString &text, const float TL[3], const float TR[3], const float BR[3],
                         const float BL[3], const uint32_t *background)
{
    if (text.isEmpty())
        return;
    const AGLSize size = textSize(text);
    int current = firstPage(text);
    const AGLFontPage *page = readyPage(current);

    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (background && *background) {
        setColor(*background);
        glDisable(GL_TEXTURE_2D);
        // A triangle strip needs the corners in TL, TR, BL, BR order to cover the quadrilateral
        // with two triangles.
        const float strip[12] = {TL[0], TL[1], TL[2], TR[0], TR[1], TR[2],
                                 BL[0], BL[1], BL[2], BR[0], BR[1], BR[2]};
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, strip);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    setColor(color);
    glEnable(GL_TEXTURE_2D);
    // A text without extent (line feeds only) has nothing to map.
    if (!(size.width > 0.0f) || !(size.height > 0.0f))
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    vertexScratch.clear(false);
    texCoordScratch.clear(false);
    int texture = -1;
    float px = 0, ly = 0;
    const float W = size.width, H = size.height;

    // Interpolates bilinearly: first down the left and right edges by t, then across between those
    // two points by s.
    const auto point = [&](float s, float t) {
        for (int k = 0; k < 3; ++k) {
            const float L = TL[k] + t * (BL[k] - TL[k]);
            const float R = TR[k] + t * (BR[k] - TR[k]);
            vertexScratch.append(L + s * (R - L));
        }
    };

    Walk w(text);
    uint32_t code;
    while (w.next(code)) {
        if (pageOf(code) != current) {
            flush(3);
            texture = -1;
            current = pageOf(code);
            page = readyPage(current);
        }
        if (code == 10) {
            px = 0;
            ly += page->lineHeight;
            continue;
        }
        const AGLFontCell &c = page->cells.at(int(code & 0xFF));
        bindCell(*page, c.texture, texture, 3);
        const float gw = c.w * 256.0f;
        const float a = ly / H, b = (ly + page->lineHeight) / H, l = px / W, r = (px + gw) / W;
        point(l, a);
        point(r, a);
        point(r, b);
        point(r, b);
        point(l, b);
        point(l, a);
        const float t[12] = {c.u, c.v, c.u + c.w, c.v, c.u + c.w, c.v + c.h,
                             c.u + c.w, c.v + c.h, c.u, c.v + c.h, c.u, c.v};
        for (float f : t)
            texCoordScratch.append(f);
        float adv = page->letterSpacing;
        if (!page->fixedAdvance)
            adv += gw;
        if (code == 9)
            px = tabStop(px, adv);
        else
            px += adv;
    }
    flush(3);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// quad holds four 3D corners P0 to P3 going round it; the background fills the whole quad once,
// and each laid-out span is then drawn through drawInQuad without its own background.
void AGLFont::drawText(const AString &text, const double quad[12], const uint32_t *background, int flags,
                       float scale)
{
    if (text.isEmpty())
        return;
    const AGLTextLayout layout = layoutText(text, quad, flags, scale);
    const double *P0 = quad, *P1 = quad + 3, *P2 = quad + 6, *P3 = quad + 9;
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (background && *background) {
        setColor(*background);
        glDisable(GL_TEXTURE_2D);
        const float strip[12] = {float(P0[0]), float(P0[1]), float(P0[2]), float(P1[0]),
                                 float(P1[1]), float(P1[2]), float(P3[0]), float(P3[1]),
                                 float(P3[2]), float(P2[0]), float(P2[1]), float(P2[2])};
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, strip);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    for (const AGLTextSpan &span : layout.spans)
        drawInQuad(span.text, span.corners[0], span.corners[1], span.corners[2], span.corners[3], nullptr);
}

AGLTextLayout AGLFont::layoutText(const AString &text, const double quad[12], int flags, float scale)
{
    AGLTextLayout out;
    if (text.isEmpty())
        return out;
    int n = 1;
    AGLSize size = textSize(text, &n);
    double sw = double(scale) * size.width, sh = double(scale) * size.height;
    ATArray<AString> lines = text.split('\n');
    ATArray<bool> wrapped;
    for (int32_t i = 0; i < lines.length(); ++i)
        wrapped.append(false);

    const double *P0 = quad, *P1 = quad + 3, *P2 = quad + 6, *P3 = quad + 9;
    // Measures the distance between the midpoints of two edges: qw runs from the midpoint of P0–P3
    // to that of P1–P2, and qh from the midpoint of P0–P1 to that of P3–P2.
    const auto distance = [](const double a[3], const double b[3], const double c[3], const double d[3]) {
        double sum = 0;
        for (int k = 0; k < 3; ++k) {
            const double e = (c[k] + d[k]) / 2 - (a[k] + b[k]) / 2;
            sum += e * e;
        }
        return std::sqrt(sum);
    };
    const double qw = distance(P0, P3, P1, P2);
    const double qh = distance(P0, P1, P3, P2);
    const auto widthOf = [this, scale](const AString &s) { return double(scale) * textSize(s).width; };

    const bool justify = (flags & 0xC) == 0xC;
    // Wraps only when flag 0x100 or justification asks for it and the text is wider than the quad
    // in both absolute size and aspect ratio.
    if ((flags & 0x100 || justify) && sw > qw && sh > 0 && qh > 0 && sw / sh > qw / qh) {
        double &k = out.k, &limit = out.limit;
        out.wrapping = true;
        // k scales the text so that its area matches the quad's, and limit is the allowed line
        // width as a fraction of the unwrapped width: sw 800, sh 20, qw 100 and qh 40 give k = 2
        // and limit 0.25.
        if (sw * sh > qw * qh) {
            k = std::sqrt(sw * sh / (qw * qh));
            limit = k * qw / sw;
        } else {
            k = 1;
            limit = qw / sw;
        }
        const double space = widthOf(AString(" "));
        ATArray<AString> newLines;
        ATArray<bool> newWrapped;
        for (int32_t i = 0; i < lines.length(); ++i) {
            const AString &line = lines.at(i);
            if (widthOf(line) * k / sw <= limit) {
                newLines.append(line);
                newWrapped.append(false);
                continue;
            }
            const ATArray<AString> words = line.split(' ', true);
            AString current;
            double acc = 0;
            for (int32_t j = 0; j < words.length(); ++j) {
                if (!current.isEmpty())
                    current += ' ';
                current += words.at(j);
                // Words add their width plus a space until the sum passes limit; a line ends after
                // the word that crosses, so a wrapped line can exceed limit.
                acc += (widthOf(words.at(j)) + space) * k / sw;
                if (acc > limit) {
                    newLines.append(current);
                    // Only lines broken before the original line's last word are marked wrapped,
                    // and only those are justified later.
                    newWrapped.append(j != words.length() - 1);
                    current = AString();
                    acc = 0;
                }
            }
            if (!current.isEmpty()) {
                newLines.append(current);
                newWrapped.append(false);
            }
        }
        lines = newLines;
        wrapped = newWrapped;
        AString joined;
        for (int32_t i = 0; i < lines.length(); ++i) {
            if (i)
                joined += '\n';
            joined += lines.at(i);
        }
        // The wrapped lines are joined and measured again, so the fitting below uses the wrapped
        // size.
        n = 1;
        size = textSize(joined, &n);
        sw = double(scale) * size.width;
        sh = double(scale) * size.height;
    }

    // s shrinks the text until it fits both dimensions and is never above 1, so text is never
    // enlarged.
    double s = 1;
    if (sh > qh)
        s = qh / sh;
    if (sw > qw)
        s = std::min(s, qw / sw);

    out.lines = lines;
    out.wrapped = wrapped;
    out.fit = s;
    // Nothing to lay out in a flat quadrilateral or for a text without extent.
    if (!(qw > 0) || !(qh > 0) || !(sw > 0) || !(sh > 0) || n < 1)
        return out;

    const double hf = sh * s / qh;
    double start, step, lineH;
    // Values 0, 1 and 2 put the block at the top, the bottom or the middle; 3 gives each line an
    // equal slot with the line centred in it: n 2 and hf 0.5 give step 0.5, lineH 0.25 and start
    // 0.125.
    switch (flags & 3) {
    case 0: start = 0; step = lineH = hf / n; break;
    case 1: start = 1 - hf; step = lineH = hf / n; break;
    case 2: start = (1 - hf) / 2; step = lineH = hf / n; break;
    default:
        step = 1.0 / n;
        lineH = hf / n;
        start = (step - lineH) / 2;
        break;
    }
    // wf turns text widths into fractions of the quad's width; when the fitted text fills the
    // width it is 1 and the widest line spans the whole quad.
    const double wf = qw > s * sw ? s * sw / qw : 1;
    const double spaceFrac = justify ? widthOf(AString(" ")) * wf / sw : 0;

    for (int32_t i = 0; i < lines.length(); ++i) {
        const AString &line = lines.at(i);
        const double t0 = i * step + start, t1 = t0 + lineH;
        double Lt[3], Lb[3], Rt[3], Rb[3];
        for (int k = 0; k < 3; ++k) {
            Lt[k] = P0[k] + t0 * (P3[k] - P0[k]);
            Lb[k] = P0[k] + t1 * (P3[k] - P0[k]);
            Rt[k] = P1[k] + t0 * (P2[k] - P1[k]);
            Rb[k] = P1[k] + t1 * (P2[k] - P1[k]);
        }
        const auto span = [&](const AString &part, double a, double b) {
            AGLTextSpan sp;
            sp.text = part;
            for (int k = 0; k < 3; ++k) {
                sp.corners[0][k] = float(Lt[k] + a * (Rt[k] - Lt[k]));
                sp.corners[1][k] = float(Lt[k] + b * (Rt[k] - Lt[k]));
                sp.corners[2][k] = float(Lb[k] + b * (Rb[k] - Lb[k]));
                sp.corners[3][k] = float(Lb[k] + a * (Rb[k] - Lb[k]));
            }
            out.spans.append(sp);
        };
        const double f = widthOf(line) * wf / sw;
        // Value 0 aligns lines left, 4 right and 8 in the middle; 0xC justifies wrapped lines and
        // aligns the others left.
        switch (flags & 0xC) {
        case 0: span(line, 0, f); break;
        case 4: span(line, 1 - f, 1); break;
        case 8: span(line, (1 - f) / 2, (1 - f) / 2 + f); break;
        default:
            if (!wrapped.at(i)) {
                span(line, 0, f);
                break;
            }
            const ATArray<AString> words = line.split(' ', true);
            const int32_t count = words.length();
            // The free space is the leftover width plus the widths of the spaces, shared evenly
            // over the gaps still to place: three words with f 0.7 and spaceFrac 0.05 give 0.4
            // free and gaps of 0.2 each.
            double free = 1 - f + spaceFrac * (count - 1);
            double pos = 0;
            for (int32_t j = 0; j < count; ++j) {
                const double g = widthOf(words.at(j)) * wf / sw;
                span(words.at(j), pos, pos + g);
                if (j + 1 < count) {
                    const double gap = free / double(count - j - 1);
                    pos += g + gap;
                    free -= gap;
                }
            }
            break;
        }
    }
    return out;
}
