// GPU services lent to machines, on the real GL of the private X server:
// FBO and texture tables, masked and blended writes and read-back, shader
// programs from the resources (the test programs of test_shaders.qrc), and
// render lists drawn into FBOs and onto the screen.
#include <GL/gl.h>

#include <QGLFramebufferObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QProcess>
#include <QTest>

#include <random>
#include <vector>

#include "agltexture.h"
#include "golden.h"
#include "render_list.h"
#include "view_fixture.h"

namespace {

// SetUp clears this list and the handler below fills it, so each test sees only its own log lines;
// the program test looks here for the load-error text.
QStringList gLines;
// Keeps only the message text and ignores its type and context, so a test can match a line exactly
// with contains().
void captureLines(QtMsgType, const QMessageLogContext &, const QString &text)
{
    gLines.append(text);
}

// Each test gets a shown 640 x 480 view with its GL context current, because the raw GL calls
// below (glReadPixels, glIsEnabled, glClear) act on whatever context is current.
class Gpu : public ViewTest
{
protected:
    void SetUp() override
    {
        view->resize(640, 480);
        view->show();
        // The test stops here if the window is never exposed, since every GL step after it needs
        // the window on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->makeCurrent();
        gLines.clear();
        // The old handler is saved so that TearDown can put it back; without that, later tests
        // would keep logging into gLines.
        previous = qInstallMessageHandler(captureLines);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    // An FBO of w x h emulated pixels filled with one word.
    int filledFbo(int w, int h, uint32_t word)
    {
        // Mask 0 and no smoothing, so every emulated pixel holds exactly the given word
        // afterwards.
        const int f = view->xCreateFBO(w, h);
        std::vector<uint32_t> fill(size_t(w) * h, word);
        view->xWriteFBO(f, 0, 0, w, h, fill.data(), 0, false);
        return f;
    }
    std::vector<uint32_t> readFbo(int f, int w, int h)
    {
        // Pre-filled with 0xDEADBEEF so that a pixel the read never writes shows up as a mismatch
        // instead of passing as zero.
        std::vector<uint32_t> out(size_t(w) * h, 0xDEADBEEFu);
        view->xReadFBO(f, 0, 0, w, h, out.data(), false);
        return out;
    }
    // One quad covering (x0, y0)-(x1, y1), texture corners equal to the positions.
    static ATArray<feRenderPoint> quad(double x0, double y0, double x1, double y1, int textures)
    {
        ATArray<feRenderPoint> p;
        // For textures = 1 the loop runs twice and appends eight points: the four positions, then
        // four texture corners with the same values; textures = 0 gives just the four positions.
        // The order (x0,y0),(x1,y0),(x1,y1),(x0,y1) is the winding that the culling test reverses.
        for (int l = 0; l <= textures; ++l)
            for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
                feRenderPoint q;
                q.x = x;
                q.y = y;
                p.append(q);
            }
        return p;
    }
    static feRenderBatch &textured(feRenderList &list, int kind, int id)
    {
        // Adds a batch that samples one texture of the given kind and id, with screenTexture set
        // to 0; the caller still sets mode, program and quads.
        feRenderBatch &b = list.addBatch();
        b.screenTexture = 0;
        b.textureKinds.append(kind);
        b.textureIds.append(id);
        return b;
    }
    // Aims a list at FBO f, not the screen; the screen tests use a default feRenderList and leave
    // toScreen and target as they are.
    static feRenderList fboList(int f)
    {
        feRenderList l;
        l.toScreen = 0;
        l.target = f;
        return l;
    }
    // An FBO's host pixels as stored (0xAABBGGRR), row 0 first.
    std::vector<uint32_t> hostPixels(int f)
    {
        // Reads the whole storage, which can be larger than the emulated size (8 x 8 at scale 2
        // fills 16 x 16 of it), so rows are fbo->width() words apart.
        QGLFramebufferObject *fbo = view->fbos.at(f);
        std::vector<uint32_t> out(size_t(fbo->width()) * fbo->height());
        fbo->bind();
        // Four bytes per RGBA pixel with alignment 4 means no row padding, so row r starts at word
        // r * width.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, fbo->width(), fbo->height(), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        fbo->release();
        return out;
    }
    // The back buffer, top row first, as 0xAABBGGRR words.
    std::vector<uint32_t> screen(GLenum buffer = GL_BACK)
    {
        // glReadPixels returns the bottom row first, so the loop flips it: out row y is raw row H
        // - 1 - y, e.g. at H = 480 the top row 0 comes from raw row 479.
        const int W = view->width(), H = view->height();
        std::vector<uint32_t> raw(size_t(W) * H), out(raw.size());
        glReadBuffer(buffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        for (int y = 0; y < H; ++y)
            std::copy_n(raw.data() + size_t(H - 1 - y) * W, W, out.data() + size_t(y) * W);
        return out;
    }

    // The handler that was active before SetUp; TearDown installs it again.
    QtMessageHandler previous = nullptr;
};

// ---- FBOs and textures -------------------------------------------------------------

TEST_F(Gpu, FboSizesSlotsAndScales)
{
    // A 1 x 1 request gets 2 x 2 storage, so storage is never smaller than 2 on a side.
    int f = view->xCreateFBO(1, 1);
    ASSERT_GE(f, 0);
    EXPECT_EQ(view->fbos.at(f)->width(), 2);
    EXPECT_EQ(view->fbos.at(f)->height(), 2);
    // At fboScale 3, 100 emulated pixels need 300 host pixels, and storage rounds that up to the
    // power of two 512.
    view->fboScale = 3;
    f = view->xCreateFBO(100, 100);
    EXPECT_EQ(view->fbos.at(f)->width(), 512);
    EXPECT_EQ(view->xGetFBOScale(f), 3);
    view->fboScale = 1;
    EXPECT_EQ(view->xGetFBOScale(f), 3);   // kept from creation

    // Slots 0 and 1 are already taken, so these three take 2, 3 and 4, which gives the length 5.
    for (int i = 0; i < 3; ++i)
        view->xCreateFBO(8, 8);
    ASSERT_EQ(view->fbos.length(), 5);
    // Deleting leaves an empty slot rather than shrinking the table; an empty slot and an index
    // out of range both report scale 1.
    view->xDeleteFBO(2);
    EXPECT_EQ(view->fbos.length(), 5);
    EXPECT_EQ(view->xGetFBOScale(2), 1);
    EXPECT_EQ(view->xGetFBOScale(-1), 1);
    EXPECT_EQ(view->xGetFBOScale(99), 1);
    // The freed slot 2 is reused. fboSizes keeps the emulated 33 x 7, while storage rounds 33 up
    // to 64.
    EXPECT_EQ(view->xCreateFBO(33, 7), 2);
    EXPECT_EQ(view->fboSizes.at(2).width, 33);
    EXPECT_EQ(view->fboSizes.at(2).height, 7);
    EXPECT_EQ(view->fbos.at(2)->width(), 64);
    // Deleting -1 or 50 must neither crash nor change the table.
    view->xDeleteFBO(-1);
    view->xDeleteFBO(50);

    // Storage is clamped to the largest texture GL takes.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // One past the limit would round up to a power of two GL refuses; the storage width is
    // expected to be the limit itself.
    const int wide = view->xCreateFBO(maxSize + 1, 1);
    ASSERT_GE(wide, 0);
    EXPECT_EQ(view->fbos.at(wide)->width(), maxSize);
    view->xDeleteFBO(wide);

    // The read-back FBO grows to the largest surface read and stays.
    std::vector<uint32_t> out(100 * 100);
    // Both are made at scale 1. Reading 100 x 60 needs 128 x 64 read-back storage; the later 10 x
    // 10 read is checked by pointer to reuse that same object.
    const int big = view->xCreateFBO(100, 60), small = view->xCreateFBO(10, 10);
    view->xReadFBO(big, 0, 0, 100, 60, out.data(), false);
    QGLFramebufferObject *kept = view->readBackFbo;
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->width(), 128);
    EXPECT_EQ(kept->height(), 64);
    view->xReadFBO(small, 0, 0, 10, 10, out.data(), false);
    EXPECT_EQ(view->readBackFbo, kept);

    // Releasing the platform empties both tables and drops the read-back FBO.
    view->releasePlatform();
    EXPECT_EQ(view->fbos.length(), 0);
    EXPECT_EQ(view->fboSizes.length(), 0);
    EXPECT_EQ(view->readBackFbo, nullptr);
}

TEST_F(Gpu, WriteThenReadGivesTheSameWords)
{
    // Seed 7 gives the same block on every run, and random words set bits in all four bytes, alpha
    // included, so any loss in the round trip shows.
    std::mt19937 rng(7);
    const int w = 37, h = 23;
    std::vector<uint32_t> block(size_t(w) * h);
    for (uint32_t &p : block)
        p = rng();
    // 37 x 23 is not a power of two, so the write and the read must both keep to the emulated size
    // inside larger storage.
    const int f = view->xCreateFBO(w, h);
    view->xWriteFBO(f, 0, 0, w, h, block.data(), 0, false);
    EXPECT_EQ(readFbo(f, w, h), block);
    // Nothing happens for an FBO that does not exist.
    std::vector<uint32_t> untouched(4, 5);
    // f + 1 was never created and -1 is out of range, so both calls must leave the four 5s alone.
    view->xReadFBO(f + 1, 0, 0, 2, 2, untouched.data(), false);
    view->xWriteFBO(-1, 0, 0, 2, 2, untouched.data(), 0, false);
    EXPECT_EQ(untouched, std::vector<uint32_t>(4, 5));
}

TEST_F(Gpu, MaskedWriteKeepsFlaggedPixelsAndBleedsACopy)
{
    const int w = 6, h = 4;
    const uint32_t A = 0xFF112233u;
    const int f = filledFbo(w, h, A);
    std::vector<uint32_t> B(size_t(w) * h);
    for (int i = 0; i < w * h; ++i)
        B[size_t(i)] = 0xFF000000u | uint32_t(i) << 9;   // bit 0 clear, each distinct
    B[size_t(1 * w + 2)] |= 1;
    B[size_t(1 * w + 3)] |= 1;
    B[size_t(3 * w + 5)] |= 1;
    const std::vector<uint32_t> given = B;
    // With mask 1, a pixel whose bit 0 is set keeps what the FBO held (A), and every other pixel
    // takes the word from the block.
    view->xWriteFBO(f, 0, 0, w, h, B.data(), 1, false);
    EXPECT_EQ(B, given);   // the caller's block is never changed

    const std::vector<uint32_t> back = readFbo(f, w, h);
    for (int i = 0; i < w * h; ++i)
        EXPECT_EQ(back[size_t(i)], (given[size_t(i)] & 1) ? A : given[size_t(i)]) << i;
    // The copy: (2, 1) takes its below-right neighbour (3, 2) since its right one is flagged.
    EXPECT_EQ(view->bleedScratch.at(1 * w + 2), given[size_t(2 * w + 3)] | 1);
    // (3, 1) has an unflagged right neighbour (4, 1), so it takes that word with bit 0 set again.
    EXPECT_EQ(view->bleedScratch.at(1 * w + 3), given[size_t(1 * w + 4)] | 1);
    // (5, 3) is on the right and bottom edges, with no right or below neighbour, so it takes (5,
    // 2).
    EXPECT_EQ(view->bleedScratch.at(3 * w + 5), given[size_t(2 * w + 5)] | 1);   // above comes before left

    // A block whose pixels are all flagged draws nothing.
    std::vector<uint32_t> all(size_t(w) * h, 0xFF0000FFu | 1);
    view->xWriteFBO(f, 0, 0, w, h, all.data(), 1, false);
    EXPECT_EQ(readFbo(f, w, h), back);
}

TEST_F(Gpu, NegativeMaskBlendsByAlpha)
{
    const int f = filledFbo(4, 4, 0xFF0000FFu);                 // opaque red
    std::vector<uint32_t> green(16, 0x8000FF00u);               // half-transparent green
    // Mask -1 blends by source alpha. 0x80 / 255 is about 0.5, so red falls from 255 to about 127
    // and green rises from 0 to about 128; the tolerance of 2 covers rounding.
    view->xWriteFBO(f, 0, 0, 4, 4, green.data(), -1, false);
    const uint32_t p = readFbo(f, 4, 4)[5];
    EXPECT_NEAR(int(p & 0xFF), 127, 2);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 128, 2);
    // In the 0xAABBGGRR layout, bits 16 to 23 are blue, and neither colour has any.
    EXPECT_EQ(int((p >> 16) & 0xFF), 0);
}

TEST_F(Gpu, TextureFilterSettingOverridesTheRequest)
{
    // At scale 4 each of the two pixels spans 4 host pixels, so the first 8 host pixels of row 0
    // show whether filtering made in-between greys.
    view->fboScale = 4;
    const uint32_t pair[2] = {0xFF000000u, 0xFFFFFFFFu};
    // Counts host pixels in row 0 whose red byte is neither 0 nor 255. Plain black and white give
    // 0, and linear filtering gives some.
    const auto greys = [&](bool smooth) {
        const int f = view->xCreateFBO(2, 1);
        view->xWriteFBO(f, 0, 0, 2, 1, pair, 0, smooth);
        const std::vector<uint32_t> img = hostPixels(f);
        int n = 0;
        for (int x = 0; x < 8; ++x) {
            const int r = int(img[size_t(x)] & 0xFF);
            n += r != 0 && r != 255;
        }
        view->xDeleteFBO(f);
        return n;
    };
    // With textureFilter untouched the request decides; setting it to 1 forces smoothing on a
    // sharp request, and 2 forces sharp on a smooth one.
    EXPECT_GT(greys(true), 0);
    EXPECT_EQ(greys(false), 0);
    view->textureFilter = 1;
    EXPECT_GT(greys(false), 0);
    view->textureFilter = 2;
    EXPECT_EQ(greys(true), 0);
}

TEST_F(Gpu, TexturesTakeSlotsAndReportStorage)
{
    // 45 words covers the largest texture, 5 x 9; the contents do not matter here.
    const std::vector<uint32_t> pixels(45, 0);
    const uint32_t *px = pixels.data();
    EXPECT_EQ(view->xCreateTexture(3, 2, px), 0);
    EXPECT_EQ(view->xCreateTexture(5, 9, px), 1);
    // 5 x 9 rounds up per side to the powers of two 8 x 16.
    EXPECT_EQ(view->textureStorageSize(1), qMakePair(8, 16));
    view->xDeleteTexture(0);
    // A deleted slot and an index out of range both report 0 x 0.
    EXPECT_EQ(view->textureStorageSize(0), qMakePair(0, 0));
    EXPECT_EQ(view->textureStorageSize(-1), qMakePair(0, 0));
    // The freed slot 0 is reused, and 1 x 1 is stored as 2 x 2, the same minimum FBOs get.
    EXPECT_EQ(view->xCreateTexture(1, 1, px), 0);
    EXPECT_EQ(view->textureStorageSize(0), qMakePair(2, 2));
}

// ---- programs ----------------------------------------------------------------------

TEST_F(Gpu, ProgramsFromResources)
{
    ASSERT_TRUE(view->shadersSupported);
    // The second argument is how many sampler uniforms get units: with 2, texUnit0 reads 0 and
    // texUnit1 reads 1.
    EXPECT_EQ(view->xCreateProgramm("test_uniforms", 2), 0);
    EXPECT_EQ(view->xCreateProgramm("test_uniforms", 0), 1);
    // Reads the uniform's current value straight from GL, so the check does not rely on anything
    // the view reports.
    const auto sampler = [&](int p, const char *name) {
        GLint v = -1;
        QOpenGLShaderProgram *prog = view->programs.at(p);
        QOpenGLContext::currentContext()->functions()->glGetUniformiv(prog->programId(), prog->uniformLocation(name), &v);
        return v;
    };
    EXPECT_EQ(sampler(0, "texUnit0"), 0);
    EXPECT_EQ(sampler(0, "texUnit1"), 1);
    EXPECT_EQ(sampler(1, "texUnit1"), 0);   // 0 units: nothing set
    // The program object is named after its resource.
    EXPECT_EQ(view->programs.at(0)->objectName(), QStringLiteral("test_uniforms"));

    // A location is returned only for a real uniform of an existing program; an unknown name, a
    // negative slot and a slot past the end all give -1.
    EXPECT_GE(view->xGetUniform(0, "xValues"), 0);
    EXPECT_EQ(view->xGetUniform(0, "noSuchUniform"), -1);
    EXPECT_EQ(view->xGetUniform(-1, "xValues"), -1);
    EXPECT_EQ(view->xGetUniform(7, "xValues"), -1);

    // Deleting frees slot 0: lookups on it fail, and the next program created takes 0 again.
    view->xDeleteProgramm(0);
    EXPECT_EQ(view->xGetUniform(0, "xValues"), -1);
    EXPECT_EQ(view->xCreateProgramm("test_pass", 1), 0);

    gLines.clear();
    // A failed load returns -1 and logs this exact line; a name with no resources also returns -1,
    // and neither one takes a slot, so the count stays 2.
    EXPECT_EQ(view->xCreateProgramm("test_novert", 1), -1);
    EXPECT_TRUE(gLines.contains("Vertex shader load error..."));
    EXPECT_EQ(view->xCreateProgramm("absent", 1), -1);
    EXPECT_EQ(view->programs.length(), 2);

    // With shaders marked unsupported, creation fails at once without logging anything; the flag
    // is set back before the test ends.
    view->shadersSupported = false;
    gLines.clear();
    EXPECT_EQ(view->xCreateProgramm("test_pass", 1), -1);
    EXPECT_TRUE(gLines.isEmpty());
    view->shadersSupported = true;
}

// ---- render lists into FBOs --------------------------------------------------------

TEST_F(Gpu, TexturedQuadCopiesAtTheFboScaleBlendedByAlpha)
{
    // At scale 2 the 8 x 8 FBO is drawn into 16 x 16 host pixels, and Sharp makes each texel cover
    // a clean 2 x 2 block.
    view->fboScale = 2;
    const int f = filledFbo(8, 8, 0xFF0000FFu);
    std::vector<uint32_t> tex(64);
    for (int i = 0; i < 64; ++i)
        tex[size_t(i)] = (i & 1) ? 0xFFFF0000u : 0x0000FF00u;   // opaque blue / transparent green
    const int t = view->xCreateTexture(8, 8, tex.data());
    for (bool noBlend : {false, true}) {
        SCOPED_TRACE(noBlend);
        // Each pass refills the FBO with red, so both passes start from the same pixels.
        view->xWriteFBO(f, 0, 0, 8, 8, std::vector<uint32_t>(64, 0xFF0000FFu).data(), 0, false);
        feRenderList l = fboList(f);
        feRenderBatch &b = textured(l, feRenderBatch::HostTexture, t);
        b.mode = feRenderBatch::Sharp | (noBlend ? uint32_t(feRenderBatch::NoBlend) : 0u);
        b.addQuad(quad(0, 0, 8, 8, 1), 0);
        view->xRenderBatch(&l);
        const std::vector<uint32_t> img = hostPixels(f);   // 16 x 16 host pixels used
        const int stride = view->fbos.at(f)->width();
        // Every row is identical, so rows 0, 3, ..., 15 are sample enough.
        for (int y = 0; y < 16; y += 3)
            for (int x = 0; x < 16; ++x) {
                const bool opaque = (x / 2) & 1;
                const uint32_t p = img[size_t(y * stride + x)];
                // Opaque texels always replace. A transparent texel leaves the red under blending
                // but overwrites it, zero alpha included, with NoBlend.
                const uint32_t want = opaque ? 0xFFFF0000u : noBlend ? 0x0000FF00u : 0xFF0000FFu;
                ASSERT_EQ(p, want) << x << "," << y;
            }
    }
}

TEST_F(Gpu, FlatQuadsAndLogicOperations)
{
    // Every byte is F0 against the colour's 3C: code 1 gives F0 & 3C = 30, code 2 gives F0 | 3C =
    // FC, code 3 gives F0 ^ 3C = CC, and codes 4 and 255 give the colour itself.
    const uint32_t base = 0xF0F0F0F0u;
    const struct { int code; uint32_t color; uint32_t result; } cases[] = {
        {0, 0x803C3C3Cu, 0x803C3C3Cu},     // flat: no blending, the colour replaces
        {1, 0x3C3C3C3Cu, 0x30303030u},
        {2, 0x3C3C3C3Cu, 0xFCFCFCFCu},
        {3, 0x3C3C3C3Cu, 0xCCCCCCCCu},
        {4, 0x3C3C3C3Cu, 0x3C3C3C3Cu},
        {255, 0x3C3C3C3Cu, 0x3C3C3C3Cu},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const int f = filledFbo(4, 4, base);
        feRenderList l = fboList(f);
        feRenderBatch &b = l.addBatch();
        b.color = c.color;
        // The logic code sits in the mode word at LogicShift; the mode has no other bits set.
        b.mode = uint32_t(c.code) << feRenderBatch::LogicShift;
        b.addQuad(quad(0, 0, 4, 4, 0), 0);
        view->xRenderBatch(&l);
        EXPECT_EQ(readFbo(f, 4, 4)[5], c.result);
        // Each case uses a new FBO, so one case's result never feeds the next.
        view->xDeleteFBO(f);
    }
    // No logic operation survives a list.
    EXPECT_FALSE(glIsEnabled(GL_COLOR_LOGIC_OP));
}

TEST_F(Gpu, ListsNamingMissingObjectsDrawNothing)
{
    const int f = filledFbo(4, 4, 0xFF123456u);
    const int t = view->xCreateTexture(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu).data());
    // The id is deleted before the list is drawn, so the batch names a texture that is gone and
    // the FBO must stay as it was.
    view->xDeleteTexture(t);
    feRenderList l = fboList(f);
    textured(l, feRenderBatch::HostTexture, t).addQuad(quad(0, 0, 4, 4, 1), 0);
    view->xRenderBatch(&l);
    EXPECT_EQ(readFbo(f, 4, 4), std::vector<uint32_t>(16, 0xFF123456u));

    feRenderList p = fboList(f);
    feRenderBatch &b = p.addBatch();
    // No program was created in this test, so slot 3 names nothing and the white quad must not
    // appear.
    b.program = 3;
    b.color = 0xFFFFFFFFu;
    b.addQuad(quad(0, 0, 4, 4, 0), 0);
    view->xRenderBatch(&p);
    EXPECT_EQ(readFbo(f, 4, 4), std::vector<uint32_t>(16, 0xFF123456u));

    // A target that does not exist, also from inside the paint handler.
    feRenderList gone = fboList(f + 5);
    // f + 5 is past every slot created here, so the list has no target at all.
    gone.addBatch().addQuad(quad(0, 0, 4, 4, 0), 0);
    view->suppressSwap = true;
    view->xRenderBatch(&gone);
    view->suppressSwap = false;
    EXPECT_EQ(readFbo(f, 4, 4), std::vector<uint32_t>(16, 0xFF123456u));
}

TEST_F(Gpu, ProgramBatchesInheritTheBlendingState)
{
    const int prog = view->xCreateProgramm("test_pass", 1);
    ASSERT_GE(prog, 0);
    // Half-transparent green, the same colour the blending test uses.
    const int t = view->xCreateTexture(4, 4, std::vector<uint32_t>(16, 0x8000FF00u).data());   // half green
    for (bool firstNoBlend : {false, true}) {
        SCOPED_TRACE(firstNoBlend);
        const int f = filledFbo(4, 4, 0xFF0000FFu);
        feRenderList l = fboList(f);
        feRenderBatch &first = textured(l, feRenderBatch::HostTexture, t);
        // The first batch has no quads and draws nothing; only its mode matters, since the program
        // batch after it takes on its blending state. After NoBlend the green replaces the red
        // outright, and otherwise red blends to about 127.
        first.mode = firstNoBlend ? uint32_t(feRenderBatch::NoBlend) : 0u;   // draws nothing itself
        feRenderBatch &second = textured(l, feRenderBatch::HostTexture, t);
        second.program = prog;
        second.mode = feRenderBatch::Sharp;
        second.addQuad(quad(0, 0, 4, 4, 1), 0);
        view->xRenderBatch(&l);
        const uint32_t p = readFbo(f, 4, 4)[5];
        if (firstNoBlend)
            EXPECT_EQ(p & 0xFFFFFF, 0x00FF00u);
        else
            EXPECT_NEAR(int(p & 0xFF), 127, 2);
        view->xDeleteFBO(f);
    }
}

TEST_F(Gpu, UniformArraysReachTheProgram)
{
    const int prog = view->xCreateProgramm("test_uniforms", 2);
    ASSERT_GE(prog, 0);
    // Filled with 0 so that only what the shader writes ends up in the pixel.
    const int f = filledFbo(2, 2, 0);
    feRenderList l = fboList(f);
    // The texture is all zeros, so the colour depends only on the uniforms.
    feRenderBatch &b = textured(l, feRenderBatch::HostTexture, view->xCreateTexture(2, 2, std::vector<uint32_t>(4).data()));
    b.program = prog;
    // NoBlend lets the output replace the zero fill, alpha included.
    b.mode = feRenderBatch::NoBlend;
    const float values[9] = {0, 0, 0, 0.2f, 0.4f, 0.6f, 0, 0, 0};
    const float pair[2] = {0.2f, 0.0f};
    // Nine floats in tuples of 3 make three vec3 values, and the pair is one vec2. The expected
    // bytes are 0.4 x 255 = 102 and 0.6 x 255 = 153, within 1 for rounding.
    b.addUniform(view->xGetUniform(prog, "xValues"), values, 9, 3);
    b.addUniform(view->xGetUniform(prog, "xPair"), pair, 2, 2);
    const float junk[2] = {5, 5};
    b.addUniform(view->xGetUniform(prog, "xPair"), junk, 2, 0);   // tuple size 0: skipped
    b.addQuad(quad(0, 0, 2, 2, 1), 0);
    view->xRenderBatch(&l);
    const uint32_t p = readFbo(f, 2, 2)[0];
    EXPECT_NEAR(int(p & 0xFF), 102, 1);          // 0.2 + 0.2
    EXPECT_NEAR(int((p >> 8) & 0xFF), 102, 1);   // 0.4
    EXPECT_NEAR(int((p >> 16) & 0xFF), 153, 1);  // 0.6
}

TEST_F(Gpu, CullingWindingAndTheListScissor)
{
    // (0,0)->(w,0)->(w,h)->(0,h) in target pixels: drawn when bit 1 is set,
    // culled when it is clear, on an FBO and on the screen alike.
    feScreenMode mode;
    // The 64 x 48 mode on the 640 x 480 window scales by 10, so the 8 x 8 quad covers window
    // pixels 0 to 79 and (40, 40) falls inside it.
    mode.width = 64;
    mode.height = 48;
    mode.format = 0x8888;
    view->xSetScreenMode(0, &mode);
    // suppressSwap stays on for all eight cases and is cleared after the loops.
    view->suppressSwap = true;
    for (bool screenTarget : {false, true})
        for (bool ccw : {false, true})
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(testing::Message() << screenTarget << ccw << reversed);
                const int f = filledFbo(8, 8, 0xFF000000u);
                feRenderList l = screenTarget ? feRenderList() : fboList(f);
                feRenderBatch &b = l.addBatch();
                b.color = 0xFFFFFFFFu;
                b.mode = feRenderBatch::CullFaces | (ccw ? uint32_t(feRenderBatch::FrontCounterClockwise) : 0u);
                ATArray<feRenderPoint> q = quad(0, 0, 8, 8, 0);
                // Swapping points 1 and 3 gives (0,0),(0,8),(8,8),(8,0), the opposite winding.
                if (reversed)
                    std::swap(q[1], q[3]);
                b.addQuad(q, 0);
                if (screenTarget) {
                    // The window is cleared to black with the scissor off, so a leftover frame
                    // cannot pass as drawn.
                    glClearColor(0, 0, 0, 1);
                    glDisable(GL_SCISSOR_TEST);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                view->xRenderBatch(&l);
                const bool drawn = screenTarget ? (screen()[size_t(40 * 640 + 40)] & 0xFF) != 0
                                                : (readFbo(f, 8, 8)[9] & 0xFF) != 0;
                // Either flip alone moves the quad between drawn and culled, and both together
                // cancel out.
                EXPECT_EQ(drawn, ccw != reversed);
                view->xDeleteFBO(f);
            }
    view->suppressSwap = false;

    // At scale 2 the scissor still counts in emulated pixels: x 2..4 and y 1..4 are drawn whatever
    // the host size.
    view->fboScale = 2;
    const int f = filledFbo(8, 8, 0xFF000000u);
    feRenderList l = fboList(f);
    l.scissorX = 2;
    l.scissorY = 1;
    l.scissorW = 3;
    l.scissorH = 4;
    l.addBatch().color = 0xFFFFFFFFu;
    l.batches[0].addQuad(quad(0, 0, 8, 8, 0), 0);
    view->xRenderBatch(&l);
    const std::vector<uint32_t> r = readFbo(f, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ((r[size_t(y * 8 + x)] & 0xFF) != 0, x >= 2 && x < 5 && y >= 1 && y < 5) << x << "," << y;
}

// ---- render lists onto the screen ----------------------------------------------------

TEST_F(Gpu, ScreenListKeepsAspectAndClears)
{
    // The resize has to be processed, and the context made current again, before the check and the
    // drawing.
    view->resize(1000, 600);
    QCoreApplication::processEvents();
    view->makeCurrent();
    ASSERT_EQ(view->width(), 1000);
    feScreenMode mode;
    mode.width = 320;
    mode.height = 240;
    mode.format = 0x8888;
    // 320 x 240 in 1000 x 600 with the aspect kept scales by 600 / 240 = 2.5, giving an image 800
    // wide, centred with bars of 100: green spans x 100 to 899 and fills every row.
    view->xSetScreenMode(0, &mode);
    view->keepAspect = true;
    view->xSetBackColor(0, 0, 0, 255);
    feRenderList l;
    feRenderBatch &b = l.addBatch();
    b.color = 0xFF00FF00u;
    b.addQuad(quad(0, 0, 320, 240, 0), 0);
    view->suppressSwap = true;
    view->xRenderBatch(&l);
    view->suppressSwap = false;
    const std::vector<uint32_t> s = screen();
    const auto at = [&](int x, int y) { return s[size_t(y * 1000 + x)] & 0xFFFFFF; };
    EXPECT_EQ(at(99, 300), 0xFF0000u);    // the back colour (blue), cleared
    EXPECT_EQ(at(100, 300), 0x00FF00u);
    EXPECT_EQ(at(899, 300), 0x00FF00u);
    EXPECT_EQ(at(900, 300), 0xFF0000u);
    EXPECT_EQ(at(500, 0), 0x00FF00u);

    // A list without batches clears and swaps: the window shows the clear.
    feRenderList empty;
    // processEvents lets the swap reach the window, which is then taken with the external import
    // command as PNG on stdout, so the check sees what the window shows rather than a GL buffer.
    view->xRenderBatch(&empty);
    QCoreApplication::processEvents();
    QProcess import;
    import.start("import", {"-window", QString::number(view->winId()), "png:-"});
    // Waits up to 20 seconds for the capture.
    ASSERT_TRUE(import.waitForFinished(20000));
    const QImage shot = QImage::fromData(import.readAllStandardOutput(), "PNG");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.pixel(500, 300) & 0xFFFFFF, 0x0000FFu);   // blue
    view->keepAspect = false;
}

TEST_F(Gpu, GoldenDistortedCheckerboardWithXorAndOutlines)
{
    feScreenMode mode;
    mode.width = 320;
    mode.height = 240;
    mode.format = 0x8888;
    view->xSetScreenMode(0, &mode);
    // A 64 x 64 checkerboard of 8 x 8 squares in two colours.
    std::vector<uint32_t> checker(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker[size_t(y * 64 + x)] = ((x / 8 + y / 8) & 1) ? 0xFF20C0F0u : 0xFF602010u;
    const int t = view->xCreateTexture(64, 64, checker.data());

    feRenderList l;
    feRenderBatch &b = textured(l, feRenderBatch::HostTexture, t);
    b.mode = feRenderBatch::Sharp;
    ATArray<feRenderPoint> q;
    // The first four pairs are the screen corners of a distorted quad and the last four are
    // texture corners covering all 64 x 64 texels; addQuad(q, 1) passes one texture layer.
    const double corners[8][2] = {{30, 20}, {290, 50}, {250, 225}, {60, 180}, {0, 0}, {64, 0}, {64, 64}, {0, 64}};
    for (const auto &c : corners) {
        feRenderPoint p;
        p.x = c[0];
        p.y = c[1];
        q.append(p);
    }
    b.addQuad(q, 1);
    feRenderBatch &x = l.addBatch();
    x.color = 0xFFFFFFFFu;
    // Logic code 3 gives XOR, as the logic-operation cases show, so the white square inverts the
    // checkerboard under it.
    x.mode = 3u << feRenderBatch::LogicShift;
    x.addQuad(quad(120, 70, 200, 150, 0), 0);
    // highlightPolygons is on only while this list draws and is turned off before the read.
    view->highlightPolygons = true;
    view->suppressSwap = true;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    view->xRenderBatch(&l);
    view->suppressSwap = false;
    view->highlightPolygons = false;
    const std::vector<uint32_t> s = screen();
    // screen() gives 0xAABBGGRR words; reading them as ARGB and then swapping red and blue gives
    // the right colours before the comparison with the stored golden image named here.
    EXPECT_TRUE(golden::matches(golden::imageFromArgb(s.data(), 640, 480, 640).rgbSwapped(), "render_list_distorted",
                                0x4ea54386f496ddc7ull));
}

}  // namespace
