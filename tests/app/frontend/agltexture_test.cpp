// The texture handle: storage sizes, padding, exact uploads of odd rows,
// sharing, format codes and the drawing geometry.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "agltexture.h"
#include "view_fixture.h"

namespace {

class Textures : public ViewTest
{
protected:
    // The texture's whole storage as RGBA bytes.
    std::vector<uint8_t> readBack(const AGLTexture &t)
    {
        // glGetTexImage returns the whole level-0 storage, not just the used width × height, so
        // the buffer holds storageWidth × storageHeight RGBA texels at 4 bytes each.
        std::vector<uint8_t> out(size_t(t.d->storageWidth) * t.d->storageHeight * 4);
        glBindTexture(GL_TEXTURE_2D, t.d->glName);
        // Rows are read back tightly packed, so texel (x, y) sits at byte (y × storageWidth + x) ×
        // 4, which is the indexing both tests below use.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

TEST_F(Textures, StorageIsAPowerOfTwoOfAtLeastTwo)
{
    // Each pair is a requested size and its expected storage side: sizes round up to the next
    // power of two and never go below 2, so 3 gives 4, 257 gives 512 and 1 gives 2.
    const struct { int n, p; } cases[] = {{1, 2}, {2, 2}, {3, 4}, {5, 8}, {256, 256}, {257, 512}};
    for (const auto &c : cases) {
        EXPECT_EQ(AGLTexture::storageSize(c.n), c.p) << c.n;
        AGLTexture t(c.n, 1, 0x8888);
        ASSERT_FALSE(t.isNull());
        EXPECT_EQ(t.d->storageWidth, c.p) << c.n;
        // The height of 1 is stored as 2, the same minimum as the width.
        EXPECT_EQ(t.d->storageHeight, 2) << c.n;
        EXPECT_EQ(t.d->width, c.n);
    }
    // Zero, negative and oversized dimensions (2^30 wide or 100000 high) must each give a null
    // handle, and update and drawRect on it must return without touching GL.
    for (auto size : {std::pair<int, int>{0, 5}, {5, 0}, {-3, 4}, {1 << 30, 1}, {1, 100000}}) {
        AGLTexture empty(size.first, size.second, 0x8888);
        EXPECT_TRUE(empty.isNull());
        empty.update(0, 0, "xxxx", 1, 1, 0x8888);   // nothing happens
        empty.drawRect(0, 0, 10, 10);
    }
}

TEST_F(Textures, PaddingRepeatsTheLastColumnAndRow)
{
    const int w = 300, h = 200;
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[size_t(y) * w + x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x & 0xFF) | uint32_t(x >> 8) << 16;
    AGLTexture t(pixels.data(), w, h, 0x8888);
    // 300 rounds up to 512 and 200 to 256, so 212 padding columns and 56 padding rows are checked.
    ASSERT_EQ(t.d->storageWidth, 512);
    ASSERT_EQ(t.d->storageHeight, 256);
    const std::vector<uint8_t> s = readBack(t);
    auto texel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, s.data() + (size_t(y) * 512 + x) * 4, 4);
        return v;
    };
    int wrong = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 512; ++x)
            wrong += texel(x, y) != pixels[size_t(std::min(y, h - 1)) * w + std::min(x, w - 1)];
    EXPECT_EQ(wrong, 0);
}

// Rows that are no multiple of four bytes come back exactly (GL's default
// unpack alignment of 4 would shear them and read past the caller's buffer).
TEST_F(Textures, OddRowsUploadExactly)
{
    struct Case { const char *what; int format, w, h; std::vector<uint8_t> bytes; std::vector<uint32_t> rgba; };
    // Each case has rows that are not a multiple of 4 bytes: 888 width 3 is 9 bytes, 565 width 3
    // is 6, 8000 width 5 is 5, and the 1 × 1 888 image is 3 bytes. The expected words are the
    // readback bytes R, G, B, A taken as a little-endian word. For example, 565 bytes 0x00, 0xF8
    // are the word 0xF800, which is full red and reads back as 0xFF0000FF.
    const Case cases[] = {
        {"888 width 3", 0x888, 3, 2,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {0xFF030201, 0xFF060504, 0xFF090807, 0xFF0C0B0A, 0xFF0F0E0D, 0xFF121110}},
        {"565 width 3", 0x565, 3, 2,
         {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xF8},
         {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF, 0xFF000000, 0xFF0000FF}},
        {"8000 width 5", 0x8000, 5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         {0x01000000, 0x02000000, 0x03000000, 0x04000000, 0x05000000,
          0x06000000, 0x07000000, 0x08000000, 0x09000000, 0x0A000000}},
        {"888 1x1", 0x888, 1, 1, {0x10, 0x20, 0x30}, {0xFF302010}},
    };
    for (const Case &c : cases) {
        const auto check = [&](const AGLTexture &t, const char *how) {
            const std::vector<uint8_t> s = readBack(t);
            const int sw = t.d->storageWidth;
            for (int i = 0; i < c.w * c.h; ++i) {
                uint32_t v;
                // Source pixel i is at row i / w and column i % w in storage of width sw. With
                // width 3, storage is 4 wide, so pixel 4 is at texel index 1 × 4 + 1 = 5.
                std::memcpy(&v, s.data() + (size_t(i / c.w) * sw + i % c.w) * 4, 4);
                EXPECT_EQ(v, c.rgba[size_t(i)]) << c.what << ", " << how << ", pixel " << i;
            }
        };
        // Both upload paths are checked, creating from bytes and updating a blank texture, since
        // either could apply the row alignment differently.
        check(AGLTexture(c.bytes.data(), c.w, c.h, c.format), "created");
        AGLTexture u(c.w, c.h, c.format);
        u.update(0, 0, c.bytes.data(), c.w, c.h, c.format);
        check(u, "updated");
    }
}

TEST_F(Textures, UpdateTakesTheCodeItIsGiven)
{
    AGLTexture t(2, 2, 0x8888);
    const uint8_t rgb[3] = {10, 20, 30};
    // A 2 × 2 texture has 2 × 2 storage, so texel (1, 1) starts at byte (1 × 2 + 1) × 4 = 12. The
    // 3-byte 888 pixel must come back there with alpha 255 even though the texture was made as
    // 0x8888.
    t.update(1, 1, rgb, 1, 1, 0x888);
    std::vector<uint8_t> s = readBack(t);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 12, s.begin() + 16), (std::vector<uint8_t>{10, 20, 30, 255}));
    const uint8_t junk[4] = {99, 99, 99, 99};
    t.update(0, 0, junk, 1, 1, 0x1234);                // unknown code: nothing
    s = readBack(t);
    // Texel (0, 0) must still be all zeros after the unknown code, which also relies on fresh
    // storage starting zeroed.
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    const uint32_t word = 0x11223344;                   // red in the top byte
    // With code 0x1008888 the word is split from its top byte down, so 0x11223344 reads back as
    // red 0x11, green 0x22, blue 0x33, alpha 0x44.
    t.update(0, 0, &word, 1, 1, 0x1008888);
    s = readBack(t);
    EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(Textures, FormatBytesAndAlpha)
{
    // Each entry is a format code with its expected bytes per pixel and alpha flag. For example,
    // 0x1008888 matches 0x8888 at 4 bytes with alpha, and 0x180000 is 3 bytes without alpha.
    const struct { int code, bytes; bool alpha; } cases[] = {
        {0x8888, 4, true}, {0x888, 3, false}, {0x565, 2, false}, {0x4444, 2, true},
        {0x8000, 1, true}, {0x1008888, 4, true}, {0x80000, 1, false}, {0x100000, 2, false},
        {0x180000, 3, false}, {0x200000, 4, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(formatBytes(c.code), c.bytes) << std::hex << c.code;
        EXPECT_EQ(hasAlpha(c.code), c.alpha) << std::hex << c.code;
    }
}

TEST_F(Textures, SharingDeletesTheTextureOnceWithTheLastHolder)
{
    auto *first = new AGLTexture(4, 4, 0x8888);
    const GLuint name = first->d->glName;
    // A copy shares the same private data and raises its count to 2; it creates no second GL
    // texture.
    AGLTexture copy(*first);
    EXPECT_EQ(copy.d, first->d);
    EXPECT_EQ(copy.d->refCount, 2);
    // Deleting one of two holders must leave the GL texture alive for the other.
    delete first;
    EXPECT_TRUE(glIsTexture(name));
    // Releasing the last holder deletes the GL name, and the handle becomes null.
    copy.release();
    EXPECT_FALSE(glIsTexture(name));
    copy.release();                                     // twice is harmless
    EXPECT_TRUE(copy.isNull());

    AGLTexture a(4, 4, 0x8888);
    AGLTexture b;
    b = a;
    const uint8_t px[4] = {1, 2, 3, 4};
    // Resetting a handle whose data is shared gives it new data of its own. b keeps the 4-wide
    // texture and is now its only holder.
    a.reset(px, 1, 1, 0x8888);                          // b keeps the old texture
    EXPECT_NE(a.d, b.d);
    EXPECT_EQ(b.d->refCount, 1);
    EXPECT_EQ(b.d->width, 4);
    EXPECT_EQ(a.d->width, 1);
    EXPECT_TRUE(glIsTexture(b.d->glName));
    // Assigning b to itself must not drop the only reference before taking it again, or the
    // texture would be deleted.
    b = *&b;                                            // self-assignment keeps it
    EXPECT_TRUE(glIsTexture(b.d->glName));
}

TEST(TextureGeometry, QuadTrianglesMirror)
{
    const float rect[4] = {10, 20, 30, 40};
    const float tex[4] = {0.25f, 0.5f, 0.25f, 0.125f};
    float v[18], t[12];
    // rect is x, y, width, height, so the quad spans x 10..40 and y 20..60, and tex spans s
    // 0.25..0.5 and t 0.5..0.625. The two triangles are (10,20) (40,20) (10,60) and (40,20)
    // (40,60) (10,60) at z 0. With the first flag set, left vertices get s 0.5 and right ones s
    // 0.25.
    AGLTexture::quadTriangles(v, t, rect, tex, true, false);
    EXPECT_EQ(std::vector<float>(v, v + 18),
              (std::vector<float>{10, 20, 0, 40, 20, 0, 10, 60, 0, 40, 20, 0, 40, 60, 0, 10, 60, 0}));
    EXPECT_EQ(std::vector<float>(t, t + 12),
              (std::vector<float>{0.5f, 0.5f, 0.25f, 0.5f, 0.5f, 0.625f, 0.25f, 0.5f, 0.25f, 0.625f, 0.5f, 0.625f}));
    // With only the second flag set, s is unmirrored (t[0] is 0.25) and t flips: the top-left
    // vertex gets 0.625 and the bottom-left, vertex 2, gets 0.5.
    AGLTexture::quadTriangles(v, t, rect, tex, false, true);
    EXPECT_EQ(t[1], 0.625f);
    EXPECT_EQ(t[5], 0.5f);
    EXPECT_EQ(t[0], 0.25f);
}

// The object coordinates of what a drawing call sends, through GL feedback
// with a projection that maps object units one to one.
std::vector<std::pair<float, float>> feedback(const std::function<void()> &draw)
{
    glViewport(0, 0, 1000, 1000);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A 1000-pixel viewport over an orthographic range of -500..500 gives window coordinate =
    // object coordinate + 500, which the walk below subtracts.
    glOrtho(-500, 500, -500, 500, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(4096);
    // GL_2D records only x and y per vertex, so each polygon is its token, its vertex count, then
    // two floats per vertex.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns how many floats were written; an overflow returns a negative
    // count, and the loop then reads nothing.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<std::pair<float, float>> out;
    for (GLint i = 0; i < n;) {
        const GLint token = GLint(buffer[size_t(i++)]);
        if (token == GL_POLYGON_TOKEN) {
            const GLint count = GLint(buffer[size_t(i++)]);
            for (GLint k = 0; k < count; ++k, i += 2)
                out.emplace_back(buffer[size_t(i)] - 500, buffer[size_t(i + 1)] - 500);
        } else {
            // Any token other than a polygon stops the walk, because its length is not known here.
            break;
        }
    }
    return out;
}

using TextureDrawing = ViewTest;

TEST_F(TextureDrawing, FrameRadiusIsLimitedByTheRectangle)
{
    AGLTexture corner(8, 8, 0x8888);
    const float rect[4] = {0, 0, 30, 40};
    const uint32_t color = 0;
    std::set<float> xs, ys;
    // The rectangle is 30 × 40 but the radius asked for is 20. The expected coordinates show the
    // corners cut to 14.5 on both axes, leaving a middle band of 14.5..15.5 in x and 14.5..25.5 in
    // y.
    for (const auto &p : feedback([&] { corner.drawFrame(rect, 20, &color); })) {
        xs.insert(p.first);
        ys.insert(p.second);
    }
    EXPECT_EQ(xs, (std::set<float>{0, 14.5f, 15.5f, 30}));
    EXPECT_EQ(ys, (std::set<float>{0, 14.5f, 25.5f, 40}));
}

TEST_F(TextureDrawing, CoverOverflowsOneAxisEvenly)
{
    AGLTexture picture(200, 100, 0x888);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    // A 200 × 100 picture covering a 100 × 100 area is scaled to height 100 and width 200. The
    // extra 100 in x is split evenly, 50 on each side, giving x from -50 to 150 and y from 0 to
    // 100.
    for (const auto &p : feedback([&] { picture.drawCover(100, 100); })) {
        minX = std::min(minX, p.first);
        maxX = std::max(maxX, p.first);
        minY = std::min(minY, p.second);
        maxY = std::max(maxY, p.second);
    }
    EXPECT_EQ(minX, -50);
    EXPECT_EQ(maxX, 150);
    EXPECT_EQ(minY, 0);
    EXPECT_EQ(maxY, 100);
}

// Vertices with their colour and texture coordinates, as GL feedback gives them.
struct FeedbackVertex
{
    float x, y, r, g, b, a, s, t;
};

std::vector<FeedbackVertex> feedbackTextured(const std::function<void()> &draw)
{
    glViewport(0, 0, 1000, 1000);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-500, 500, -500, 500, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    std::vector<GLfloat> buffer(8192);
    // GL_3D_COLOR_TEXTURE gives 11 floats per vertex: x, y, z, four colour values and four texture
    // coordinates. That is why the loop steps by 11 and takes colour from v[3..6] and s, t from
    // v[7], v[8].
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackVertex> out;
    for (GLint i = 0; i < n;) {
        if (GLint(buffer[size_t(i++)]) != GL_POLYGON_TOKEN)
            break;
        const GLint count = GLint(buffer[size_t(i++)]);
        for (GLint k = 0; k < count; ++k, i += 11) {
            const GLfloat *v = buffer.data() + i;
            out.push_back({v[0] - 500, v[1] - 500, v[3], v[4], v[5], v[6], v[7], v[8]});
        }
    }
    return out;
}

TEST_F(TextureDrawing, RectanglesAndTheirTextureCoordinates)
{
    AGLTexture t(6, 3, 0x888);                          // storage 8 x 4: U = 0.75, V = 0.75
    const uint32_t tint = 0x80FF0000;                   // blue, half alpha
    const float rect[4] = {10, 20, 40, 30};
    const float source[4] = {1.7f, 2.2f, 3.9f, 1.5f};   // edges truncated: 1..5, 2..3
    const int whole[4] = {1, 2, 4, 1};
    struct Case
    {
        const char *what;
        std::function<void()> draw;
        float x0, y0, x1, y1, s0, t0, s1, t1;
        float r, b, a;
    };
    const Case cases[] = {
        {"drawRect", [&] { t.drawRect(10, 20, 40, 30); }, 10, 20, 50, 50, 0, 0, 0.75f, 0.75f, 1, 1, 1},
        {"drawAt", [&] { t.drawAt(100, 50, 0, 2.0f, &tint); }, 94, 47, 106, 53, 0, 0, 0.75f, 0.75f, 0, 1, 128 / 255.0f},
        {"drawPart", [&] { t.drawPart(rect, source); }, 10, 20, 50, 50, 1 / 8.0f, 2 / 4.0f, 5 / 8.0f, 3 / 4.0f, 1, 1, 1},
        {"drawPart int", [&] { t.drawPart(rect, whole); }, 10, 20, 50, 50, 1 / 8.0f, 2 / 4.0f, 5 / 8.0f, 3 / 4.0f, 1, 1, 1},
    };
    for (const Case &c : cases) {
        const std::vector<FeedbackVertex> vs = feedbackTextured(c.draw);
        ASSERT_FALSE(vs.empty()) << c.what;
        for (const FeedbackVertex &v : vs) {
            // Each corner carries the texture coordinate of the same corner.
            const bool left = std::abs(v.x - c.x0) < 1e-3f, top = std::abs(v.y - c.y0) < 1e-3f;
            EXPECT_TRUE(left || std::abs(v.x - c.x1) < 1e-3f) << c.what << " x " << v.x;
            EXPECT_TRUE(top || std::abs(v.y - c.y1) < 1e-3f) << c.what << " y " << v.y;
            EXPECT_FLOAT_EQ(v.s, left ? c.s0 : c.s1) << c.what;
            EXPECT_FLOAT_EQ(v.t, top ? c.t0 : c.t1) << c.what;
            EXPECT_FLOAT_EQ(v.r, c.r) << c.what;
            EXPECT_FLOAT_EQ(v.b, c.b) << c.what;
            // Alpha is compared with a tolerance because 128/255 passes through GL's colour
            // handling.
            EXPECT_NEAR(v.a, c.a, 1e-6) << c.what;
        }
    }
}

}  // namespace
