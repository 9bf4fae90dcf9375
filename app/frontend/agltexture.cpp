/*
 * Turns pixel arrays into shared OpenGL textures and draws them as textured quads. create picks
 * power-of-two storage, pads the pixels to fill it and uploads them through the table that maps
 * format codes to a GL format and type. Handles share one AGLTextureData record, and release
 * deletes the GL name when its count reaches zero. Every drawing helper ends in drawArrays, which
 * sets blending from the format, binds the texture and draws client-side arrays. Their texture
 * coordinates are scaled by used size over storage size, so only the used part is sampled.
 */
#include "agltexture.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifndef GL_UNSIGNED_SHORT_5_6_5
// Headers that stop at OpenGL 1.1 lack these tokens, so each is defined only when the header has
// not already declared it.
#define GL_UNSIGNED_SHORT_5_6_5 0x8363
#endif
#ifndef GL_UNSIGNED_SHORT_4_4_4_4
#define GL_UNSIGNED_SHORT_4_4_4_4 0x8033
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8
#define GL_UNSIGNED_INT_8_8_8_8 0x8035
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

// The internalformat, format and type arguments that glTexImage2D and glTexSubImage2D take for one
// format code.
struct GLFormat
{
    GLint internal;
    GLenum format;
    GLenum type;
};

// Both spellings of a depth map to the same GL triple; for example, 0x888 and 0x180000 both give
// RGB bytes. Any other code returns false, and callers then upload nothing.
bool glFormatOf(int code, GLFormat *f)
{
    switch (code) {
    case 0x8888: case 0x200000: *f = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE}; return true;
    case 0x888: case 0x180000: *f = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE}; return true;
    case 0x565: case 0x100000: *f = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
    case 0x4444: *f = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}; return true;
    case 0x8000: case 0x80000: *f = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE}; return true;
    case 0x1008888: *f = {GL_RGBA, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8}; return true;
    default: return false;
    }
}

// Rows are tightly packed: a row of 3 bytes a pixel or an odd number of
// 16-bit pixels is no multiple of GL's default alignment of 4.
void upload(const AGLTextureData &t, const void *data)
{
    GLFormat f;
    if (!glFormatOf(t.format, &f))
        return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, t.storageWidth, t.storageHeight, 0, f.format, f.type,
                 data);
}

// Acts on the texture currently bound. Clamping keeps linear filtering at the border from blending
// in texels from the opposite side.
void setParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The word is 0xAABBGGRR, so red comes from the low byte; 0x80FF0000 gives red 0, green 0, blue 1
// and alpha 128/255. A null pointer or a zero word draws untinted opaque white.
void setColor(const uint32_t *color)
{
    const uint32_t c = color ? *color : 0;
    if (c == 0)
        glColor4f(1, 1, 1, 1);
    else
        glColor4f(float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                  float((c >> 16) & 0xFF) / 255.0f, float(c >> 24) / 255.0f);
}

}  // namespace

// An explicit total in bits 16-23 wins; otherwise the four nibbles are summed. For example, 0x565
// gives 16 bits (2 bytes), 0x180000 gives 3 bytes, and 0x1008888 has 0x00 in bits 16-23, so its
// nibbles give 32 bits (4 bytes).
int formatBytes(int format)
{
    int bits = (format >> 16) & 0xFF;
    if (bits == 0)
        bits = (format & 0xF) + ((format >> 4) & 0xF) + ((format >> 8) & 0xF) + ((format >> 12) & 0xF);
    return (bits + 7) / 8;
}

// 0x200000 counts as alpha by its total; otherwise the top nibble decides, so 0x4444, 0x8000 and
// 0x1008888 blend, while 0x888 and 0x100000 do not.
bool hasAlpha(int format)
{
    const int bits = (format >> 16) & 0xFF;
    if (bits == 32)
        return true;
    return ((format >> 12) & 0xF) != 0;
}

int AGLTexture::storageSize(int n)
{
    // Starts at 2 and doubles until it reaches n, stopping at 2^30. For example, 1 gives 2, 100
    // gives 128 and 256 stays 256.
    int p = 2;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

void AGLTexture::create(const void *pixels, int width, int height, int format)
{
    if (width < 1 || height < 1)
        return;
    // GL refuses larger storage; without this check the padding buffer of a
    // bogus size would be allocated first (and the storage size overflow).
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width > maxSize || height > maxSize)
        return;
    // The record starts with a count of 1, owned by this handle.
    d = new AGLTextureData;
    glEnable(GL_TEXTURE_2D);
    glGenTextures(1, &d->glName);
    glBindTexture(GL_TEXTURE_2D, d->glName);
    d->width = width;
    d->height = height;
    d->storageWidth = storageSize(width);
    d->storageHeight = storageSize(height);
    d->format = format;

    const int bpp = formatBytes(format);
    const size_t rowBytes = size_t(d->storageWidth) * size_t(bpp);
    // Three paths: null pixels get a zeroed buffer covering the whole storage, an exact
    // power-of-two size uploads the caller's pixels directly, and anything else is padded first.
    if (!pixels) {
        std::vector<uint8_t> zero(rowBytes * size_t(d->storageHeight));
        upload(*d, zero.data());
    } else if (d->storageWidth == width && d->storageHeight == height) {
        upload(*d, pixels);
    } else {
        // For example, 3 x 5 pixels of 4 bytes go into 4 x 8 storage. Column 3 of each row copies
        // column 2, and rows 5-7 copy row 4.
        std::vector<uint8_t> buffer(rowBytes * size_t(d->storageHeight));
        const auto *src = static_cast<const uint8_t *>(pixels);
        const size_t srcRow = size_t(width) * size_t(bpp);
        for (int y = 0; y < height; ++y) {
            uint8_t *row = buffer.data() + size_t(y) * rowBytes;
            std::memcpy(row, src + size_t(y) * srcRow, srcRow);
            const uint8_t *last = row + srcRow - bpp;
            for (size_t at = srcRow; at < rowBytes; at += size_t(bpp))
                std::memcpy(row + at, last, size_t(bpp));
        }
        const uint8_t *lastRow = buffer.data() + size_t(height - 1) * rowBytes;
        for (int y = height; y < d->storageHeight; ++y)
            std::memcpy(buffer.data() + size_t(y) * rowBytes, lastRow, rowBytes);
        upload(*d, buffer.data());
    }
    setParameters();
}

AGLTexture::AGLTexture(const void *pixels, int width, int height, int format)
{
    if (pixels)
        create(pixels, width, height, format);
}

AGLTexture::AGLTexture(int width, int height, int format)
{
    create(nullptr, width, height, format);
}

AGLTexture::AGLTexture(const AGLTexture &other) : d(other.d)
{
    if (d)
        ++d->refCount;
}

AGLTexture &AGLTexture::operator=(const AGLTexture &other)
{
    // Raising the count before release keeps a shared record alive; for self-assignment with a
    // count of 1, the count goes to 2 and back to 1 instead of deleting the record.
    AGLTextureData *shared = other.d;   // other may be this handle
    if (shared)
        ++shared->refCount;
    release();
    d = shared;
    return *this;
}

AGLTexture::~AGLTexture()
{
    release();
}

// Always leaves this handle empty. Only the holder that brings the count to zero deletes the GL
// texture and the record.
void AGLTexture::release()
{
    if (d && --d->refCount == 0) {
        glDeleteTextures(1, &d->glName);
        delete d;
    }
    d = nullptr;
}

void AGLTexture::reset(const void *pixels, int width, int height, int format)
{
    release();
    if (pixels)
        create(pixels, width, height, format);
}

void AGLTexture::update(int x, int y, const void *pixels, int width, int height, int format)
{
    if (!d)
        return;
    // The texture stays bound even when the checks below reject the upload. The offsets are in
    // storage texels, and the format given here need not match the texture's own format.
    glBindTexture(GL_TEXTURE_2D, d->glName);
    GLFormat f;
    if (!pixels || width < 1 || height < 1 || !glFormatOf(format, &f))
        return;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, f.format, f.type, pixels);
}

// ---- drawing ---------------------------------------------------------------------

void AGLTexture::drawArrays(const float *vertices, const float *texCoords, int count, bool strip)
{
    // Alpha testing is switched off, and blending follows the texture's own format rather than the
    // vertex colour. The client arrays are disabled again afterwards; vertices need count x 3
    // floats and texCoords count x 2.
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    if (hasAlpha(d->format)) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    glBindTexture(GL_TEXTURE_2D, d->glName);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void AGLTexture::drawStrip(float x0, float y0, float x1, float y1, float z, float s0, float t0,
                           float s1, float t1)
{
    // Strip order is (x0, y0), (x1, y0), (x0, y1), (x1, y1), which makes two triangles covering
    // the rectangle.
    const float v[12] = {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    const float t[8] = {s0, t0, s1, t0, s0, t1, s1, t1};
    drawArrays(v, t, 4, true);
}

void AGLTexture::drawRect(float x, float y, float w, float h)
{
    if (!d)
        return;
    // Resets the current colour so an earlier tint does not carry over. A texture 100 wide in 128
    // storage samples s up to 0.78125.
    glColor4f(1, 1, 1, 1);
    drawStrip(x, y, x + w, y + h, 0, 0, 0, float(d->width) / float(d->storageWidth),
              float(d->height) / float(d->storageHeight));
}

void AGLTexture::drawAt(float cx, float cy, float z, float scale, const uint32_t *color)
{
    if (!d)
        return;
    // Half extents, computed in double; a width of 64 at scale 2 spans cx - 64 to cx + 64.
    const double hw = d->width * 0.5 * double(scale);
    const double hh = d->height * 0.5 * double(scale);
    setColor(color);
    drawStrip(float(cx - hw), float(cy - hh), float(cx + hw), float(cy + hh), z, 0, 0,
              float(d->width) / float(d->storageWidth), float(d->height) / float(d->storageHeight));
}

void AGLTexture::drawCover(int w, int h)
{
    if (!d)
        return;
    // The larger ratio makes the picture cover the area and centres the overflow. For example, 100
    // x 50 into 200 x 200 gives s = 4 and x0 = -100, so the quad spans -100..300 by 0..200.
    const float s = std::max(float(w) / float(d->width), float(h) / float(d->height));
    const float x0 = (float(w) - float(d->width) * s) * 0.5f;
    const float y0 = (float(h) - float(d->height) * s) * 0.5f;
    glColor4f(1, 1, 1, 1);
    drawStrip(x0, y0, float(w) - x0, float(h) - y0, 0, 0, 0,
              float(d->width) / float(d->storageWidth), float(d->height) / float(d->storageHeight));
}

void AGLTexture::drawPart(const float rect[4], const float source[4])
{
    if (!d)
        return;
    const float sw = float(d->storageWidth), sh = float(d->storageHeight);
    glColor4f(1, 1, 1, 1);
    // Source edges are truncated to whole texels before dividing by the storage size. For example,
    // {10.7, 0, 20, 16} in 64-wide storage gives s from 10/64 to int(30.7)/64 = 30/64.
    drawStrip(rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3], 0,
              float(int(source[0])) / sw, float(int(source[1])) / sh,
              float(int(source[0] + source[2])) / sw, float(int(source[1] + source[3])) / sh);
}

void AGLTexture::drawPart(const float rect[4], const int source[4])
{
    const float s[4] = {float(source[0]), float(source[1]), float(source[2]), float(source[3])};
    drawPart(rect, s);
}

void AGLTexture::quadTriangles(float vertices[18], float texCoords[12], const float rect[4],
                               const float texRect[4], bool mirrorU, bool mirrorV)
{
    const float x0 = rect[0], x1 = rect[0] + rect[2];
    const float y0 = rect[1], y1 = rect[1] + rect[3];
    float u0 = texRect[0], u1 = texRect[0] + texRect[2];
    float v0 = texRect[1], v1 = texRect[1] + texRect[3];
    if (mirrorU)
        std::swap(u0, u1);
    if (mirrorV)
        std::swap(v0, v1);
    // The triangles are (x0, y0), (x1, y0), (x0, y1) and (x1, y0), (x1, y1), (x0, y1). Mirroring
    // swaps the texture ends, not the vertices.
    const float v[18] = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y0, 0, x1, y1, 0, x0, y1, 0};
    const float t[12] = {u0, v0, u1, v0, u0, v1, u1, v0, u1, v1, u0, v1};
    std::memcpy(vertices, v, sizeof v);
    std::memcpy(texCoords, t, sizeof t);
}

void AGLTexture::drawFrame(const float rect[4], float radius, const uint32_t *color)
{
    if (!d)
        return;
    const float x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    float r = radius;
    // Clamping keeps the two corners on each side from overlapping and leaves a middle strip at
    // least one pixel wide. For example, w = 10 with radius 8 gives r = 4.5.
    if (double(r) > (double(w) - 1) * 0.5)
        r = float((double(w) - 1) * 0.5);
    if (double(r) > (double(h) - 1) * 0.5)
        r = float((double(h) - 1) * 0.5);
    setColor(color);
    const float U = float(d->width) / float(d->storageWidth);
    const float V = float(d->height) / float(d->storageHeight);
    // One texel in texture coordinates. The edges stretch the last used column or row, and the
    // centre stretches the single texel where they meet.
    const float eu = 1.0f / float(d->storageWidth);
    const float ev = 1.0f / float(d->storageHeight);
    const struct { float rect[4]; float tex[4]; bool mu, mv; } pieces[9] = {
        {{x, y, r, r}, {0, 0, U, V}, false, false},
        {{x + r, y, w - 2 * r, r}, {U - eu, 0, eu, V}, false, false},
        {{x + w - r, y, r, r}, {0, 0, U, V}, true, false},
        {{x, y + r, r, h - 2 * r}, {0, V - ev, U, ev}, false, false},
        {{x + r, y + r, w - 2 * r, h - 2 * r}, {U - eu, V - ev, eu, ev}, false, false},
        {{x + w - r, y + r, r, h - 2 * r}, {0, V - ev, U, ev}, true, false},
        {{x, y + h - r, r, r}, {0, 0, U, V}, false, true},
        {{x + r, y + h - r, w - 2 * r, r}, {U - eu, 0, eu, V}, false, true},
        {{x + w - r, y + h - r, r, r}, {0, 0, U, V}, true, true},
    };
    // Nine pieces of six vertices each, 54 in all, drawn in one call.
    float vertices[54 * 3];
    float texCoords[54 * 2];
    for (int i = 0; i < 9; ++i)
        quadTriangles(vertices + 18 * i, texCoords + 12 * i, pieces[i].rect, pieces[i].tex,
                      pieces[i].mu, pieces[i].mv);
    drawArrays(vertices, texCoords, 54, false);
}
