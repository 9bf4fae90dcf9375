// AGLTexture: a shared handle to one OpenGL 2-D texture, with the few
// drawing operations that put it on screen as textured quads.
//
// The texture keeps power-of-two storage (at least 2 in each direction) and
// remembers the size in use; at creation the padding repeats the last
// column and row, so linear filtering at the edge of the used part sees no
// stray texels. Copies share the texture by a plain reference count and the
// last holder deletes it. Users read the shared record directly (the view
// binds `d->glName` and computes texture coordinates from the sizes).
//
// Pixel-format codes: one hexadecimal digit of bits per channel as 0xARGB
// (0x565, 0x888, 0x8888, 0x4444, 0x8000 for alpha only), 0x1008888 for
// 8:8:8:8 words with red in the top byte, or the total bits in bits 16-23
// (0x80000, 0x100000, 0x180000, 0x200000). Rows are tightly packed. An
// unknown code uploads nothing; a width or height below 1, or above GL's
// largest texture, gives an empty handle, on which every operation but
// drawArrays does nothing.
//
// Everything runs on the thread that owns the GL context, which must be
// current for creation, updates, drawing and the last release.
#pragma once

#include <GL/gl.h>

#include <cstdint>

struct AGLTextureData
{
    int refCount = 1;
    GLuint glName = 0;
    int width = 0;
    int height = 0;
    int storageWidth = 0;
    int storageHeight = 0;
    int format = 0;
};

// Bytes per pixel of a format code.
int formatBytes(int format);
// Whether the format carries alpha (drawing then blends).
bool hasAlpha(int format);

class AGLTexture
{
public:
    AGLTexture() = default;
    // A texture filled with the pixels (width x height in the format).
    AGLTexture(const void *pixels, int width, int height, int format);
    // A texture whose whole storage is zero.
    AGLTexture(int width, int height, int format);
    AGLTexture(const AGLTexture &other);
    AGLTexture &operator=(const AGLTexture &other);
    ~AGLTexture();

    void release();
    // Releases this handle, then creates a new texture in it; other holders
    // of the old texture keep it.
    void reset(const void *pixels, int width, int height, int format);
    // Replaces the width x height rectangle at (x, y) with pixels of the
    // format given here.
    void update(int x, int y, const void *pixels, int width, int height, int format);

    bool isNull() const { return d == nullptr; }

    // ---- drawing ------------------------------------------------------------
    // Binds the texture and draws count vertices (x, y, z) with texture
    // coordinates (s, t), as a strip or as triangles; blends when the format
    // has alpha. The handle must not be empty.
    void drawArrays(const float *vertices, const float *texCoords, int count, bool strip);
    void drawRect(float x, float y, float w, float h);
    // Centred on (cx, cy), width x scale by height x scale, tinted by the
    // colour word 0xAABBGGRR (0: untinted).
    void drawAt(float cx, float cy, float z, float scale, const uint32_t *color);
    // Scaled to cover (0, 0)..(w, h), keeping the aspect ratio.
    void drawCover(int w, int h);
    // The source rectangle {x, y, w, h} in texture pixels into rect {x, y, w, h}.
    void drawPart(const float rect[4], const float source[4]);
    void drawPart(const float rect[4], const int source[4]);
    // A rounded panel from the picture of its top-left corner (the right
    // column and bottom row hold the inner colour).
    void drawFrame(const float rect[4], float radius, const uint32_t *color);
    // One rectangle {x, y, w, h} as two triangles, with the texture rectangle
    // {u, v, du, dv}, mirrored as asked.
    static void quadTriangles(float vertices[18], float texCoords[12], const float rect[4],
                              const float texRect[4], bool mirrorU, bool mirrorV);

    // p(1) = 2, otherwise the smallest power of two not below n.
    static int storageSize(int n);

    AGLTextureData *d = nullptr;

private:
    void create(const void *pixels, int width, int height, int format);
    void drawStrip(float x0, float y0, float x1, float y1, float z, float s0, float t0, float s1,
                   float t1);
};
