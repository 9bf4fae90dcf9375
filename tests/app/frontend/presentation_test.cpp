// Presentation: the screen texture fitted to the window, checked pixel by
// pixel against the placement computed here from the settings.
#include <GL/gl.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QTest>

#include <cmath>
#include <vector>

#include "agltexture.h"
#include "test_machine.h"
#include "view_fixture.h"

namespace {

constexpr int kW = 800, kH = 480;          // the view
constexpr int kTw = 320, kTh = 240;        // the emulated screen

// Fixture whose SetUp shows the view at a fixed 800 x 480 and fills a 320 x 240 picture; each test
// calls setMode to upload that picture, then present to read back what one draw produced.
class Presentation : public ViewTest
{
protected:
    void SetUp() override
    {
        view->resize(kW, kH);
        view->show();
        // The size must really be 800 x 480, because expectedAt computes every placement from the
        // kW and kH constants and not from the window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_EQ(view->width(), kW);
        // With x < 320 the low byte plus one high bit covers x, and y < 240 fits in a byte, so no
        // two texels share a colour and any wrong pixel shows which texel it took.
        picture.resize(size_t(kTw) * kTh);
        // Each texel names itself: red the low byte of x, blue its high bit, green y.
        for (int y = 0; y < kTh; ++y)
            for (int x = 0; x < kTw; ++x)
                picture[size_t(y) * kTw + x] = 0xFF000000u | uint32_t(x >> 8) << 16 | uint32_t(y) << 8 | uint32_t(x & 0xFF);
    }

    // The mode comes before the lines, so the upload lands on a screen of the mode's size; SetUp
    // must already have filled picture.
    void setMode(int overscan)
    {
        feScreenMode mode;
        mode.width = kTw;
        mode.height = kTh;
        mode.format = 0x8888;
        mode.overscan = overscan;
        view->xSetScreenMode(0, &mode);
        view->xUpdateLines(0, 0, kTh, picture.data());
    }

    // The back buffer after one drawScreen over a green sentinel.
    std::vector<uint32_t> present()
    {
        view->makeCurrent();
        // A scissor left over from earlier drawing would keep the clear from covering the whole
        // buffer, and stale pixels would pass for drawn ones.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // With the swap held back, the back buffer still holds the frame when glReadPixels reads
        // it, and the green sentinel marks every pixel the draw left untouched.
        view->suppressSwap = true;
        view->xShowFrame(0, nullptr);
        view->suppressSwap = false;
        std::vector<uint32_t> out(size_t(kW) * kH);
        glReadBuffer(GL_BACK);
        // Rows come back packed, so row r starts at r * kW in out.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;   // bottom row first
    }

    std::vector<uint32_t> picture;
};

// The four view settings that expectedAt models; overscan is in 65536ths, and borders is the
// inverse of the view's ignoreOverscan.
struct Settings
{
    bool keepAspect;
    int zoom;
    int overscan;
    bool borders;
};

// What one window pixel should show: a texel (x, y), the clear colour or
// the sentinel; several answers where the pixel lies on an edge.
struct Expected
{
    // Up to four candidate colours, one per nudged sample point; n counts how many are filled.
    uint32_t rgb[4];
    int n = 0;
    bool has(uint32_t v) const { return std::find(rgb, rgb + n, v) != rgb + n; }
};

// The clear colour (0, 1, 0) that present uses, as it reads back.
constexpr uint32_t kSentinel = 0x00FF00;
// It matches xSetBackColor(0, 0, 0, 255) in the pixel test, whose three last arguments are red,
// green and blue.
constexpr uint32_t kBack = 0xFF0000;       // blue, as read back (0xBBGGRR)

// Same layout as the picture's texels without alpha; the bytes read back as GL_RGBA put red
// lowest, so it compares directly with a masked pixel.
uint32_t texelRgb(int x, int y)
{
    return uint32_t(x >> 8) << 16 | uint32_t(y) << 8 | uint32_t(x & 0xFF);
}

// Models the presentation in reverse. It picks the background, computes a zoom scale s and aspect
// margins mx and my, and crops a box for a negative overscan. It then maps the pixel centre back
// through the zoom to a texel. A nonzero eps samples four points nudged by plus or minus eps, so
// pixels on an edge accept either neighbour.
Expected expectedAt(const Settings &c, int px, int pyTop, double eps)
{
    // The model expects the back colour outside the picture only when the aspect is kept or a
    // shown overscan applies; otherwise those pixels keep the sentinel.
    const bool useOverscan = c.overscan != 0 && c.borders;
    const bool cleared = c.keepAspect || useOverscan;
    const uint32_t background = cleared ? kBack : kSentinel;

    double s = 1.0;
    // Overscan 3276 with borders gives s = 1 - 3276/65536 ≈ 0.95 at zoom 0, and 1.2 - 0.05 ≈ 1.15
    // at zoom 20; a negative overscan leaves s alone and crops instead.
    if (c.zoom == 0) {
        if (c.overscan > 0 && c.borders)
            s = 1.0 - c.overscan / 65536.0;
    } else {
        s = (c.zoom + 100) / 100.0;
        if (c.overscan > 0 && c.borders)
            s -= c.overscan / 65536.0;
    }
    double mx = 0, my = 0;
    if (c.keepAspect) {
        // The ratios are rounded through float to match single-precision arithmetic: min(2.5, 2) =
        // 2 gives a 640 x 480 picture, mx = 80 and my = 0.
        const double m = std::min(double(float(double(kW) / kTw)), double(float(double(kH) / kTh)));
        mx = (kW - kTw * m) / 2;
        my = (kH - kTh * m) / 2;
    }

    // The crop of a negative overscan, in window pixels from the bottom left.
    int left = 0, bottom = 0, boxW = kW, boxH = kH;
    // Overscan -3276 at zoom 0 without aspect gives cut ≈ 0.025 and e ≈ 19.995 across the width,
    // so left = 19 and boxW = int(800 - 39.99) = 760; at zoom 20, e2 ≈ 19.995 - 760 * 0.1 < 0, and
    // nothing is cropped.
    if (c.overscan < 0 && c.borders) {
        const double cut = -(c.overscan / 65536.0) / 2, z = (c.zoom / 100.0) / 2;
        const auto edge = [&](int size, double margin, int *start, double *cutSize) {
            const double e = (size - 2 * margin) * cut + margin;
            const double e2 = e - (size - 2 * e) * z;
            *start = e2 < 0 ? 0 : int(e2);
            *cutSize = e2 < 0 ? 0 : 2 * e2;
        };
        double cw, ch;
        edge(kW, mx, &left, &cw);
        edge(kH, my, &bottom, &ch);
        boxW = int(kW - cw);
        boxH = int(kH - ch);
    }
    // Texel rows count from the top while the crop box counts from the bottom, so the row is
    // flipped before the box test.
    const int pyBottom = kH - 1 - pyTop;
    if (px < left || px >= left + boxW || pyBottom < bottom || pyBottom >= bottom + boxH) {
        Expected only;
        only.rgb[only.n++] = background;
        return only;
    }

    Expected e;
    for (double dx : {-eps, eps})
        for (double dy : {-eps, eps}) {
            if (eps == 0 && (dx > 0 || dy > 0))
                continue;
            // The inverse of scaling about the view's centre: with s = 1.2, the pixel centre 400.5
            // maps to (400.5 + 80) / 1.2 ≈ 400.4, so the centre stays put.
            const double ox = (px + 0.5 + dx + kW * (s - 1) / 2) / s;
            const double oy = (pyTop + 0.5 + dy + kH * (s - 1) / 2) / s;
            uint32_t v = background;
            if (ox >= mx && ox < kW - mx && oy >= my && oy < kH - my) {
                const int tx = int(std::floor((ox - mx) / (kW - 2 * mx) * kTw));
                const int ty = int(std::floor((oy - my) / (kH - 2 * my) * kTh));
                // The clamps catch a coordinate that rounds to the far edge and would otherwise
                // give texel 320 or 240.
                v = texelRgb(std::min(tx, kTw - 1), std::min(ty, kTh - 1));
            }
            e.rgb[e.n++] = v;
        }
    return e;
}

// Each of the 24 setting combinations is checked against the exact model first, then against its
// nudged candidates. Reporting stops after five wrong pixels per combination, so one bad placement
// cannot flood the log.
TEST_F(Presentation, EveryPixelShowsTheTexelTheSettingsPlaceThere)
{
    view->xSetBackColor(0, 0, 0, 255);
    int cases = 0;
    for (bool keepAspect : {false, true})
        for (int zoom : {0, 20})
            for (int overscan : {0, 3276, -3276})
                for (bool borders : {true, false}) {
                    const Settings c{keepAspect, zoom, overscan, borders};
                    view->keepAspect = keepAspect;
                    view->zoom = zoom;
                    view->ignoreOverscan = !borders;
                    setMode(overscan);
                    const std::vector<uint32_t> shown = present();
                    int wrong = 0;
                    for (int py = 0; py < kH && wrong < 5; ++py)
                        for (int px = 0; px < kW && wrong < 5; ++px) {
                            // The read-back buffer is bottom row first while py counts from the
                            // top; the mask drops alpha.
                            const uint32_t got = shown[size_t(kH - 1 - py) * kW + px] & 0xFFFFFF;
                            if (expectedAt(c, px, py, 0).rgb[0] == got)
                                continue;
                            const Expected e = expectedAt(c, px, py, 1e-3);
                            if (!e.has(got)) {
                                ++wrong;
                                ADD_FAILURE() << "keepAspect " << keepAspect << " zoom " << zoom << " overscan "
                                              << overscan << " borders " << borders << ": pixel (" << px << ", "
                                              << py << ") shows " << std::hex << got << ", expected " << e.rgb[0];
                            }
                        }
                    ++cases;
                }
    EXPECT_EQ(cases, 24);
}

// A visible rectangle is stored only if it lies inside the 320 x 240 screen; any other rectangle,
// including one whose x + w overflows, leaves an empty QRect. Colour channels become value / 255,
// and 300 ends up at 1.0.
TEST_F(Presentation, VisibleRectanglesAndBackColour)
{
    setMode(0);
    const struct { int x, y, w, h; QRect stored; } cases[] = {
        {10, 10, 300, 200, QRect(10, 10, 300, 200)},
        {10, 10, 320, 200, QRect(0, 0, 0, 0)},
        {0, 0, 320, 240, QRect(0, 0, 320, 240)},
        {-1, 0, 10, 10, QRect(0, 0, 0, 0)},
        {0x7FFFFFF0, 0, 0x20, 10, QRect(0, 0, 0, 0)},   // the sum overflows 32 bits
    };
    for (const auto &c : cases) {
        view->xSetVisibleRect(0, c.x, c.y, c.w, c.h);
        EXPECT_EQ(view->visibleRect, c.stored) << c.x << "," << c.y << "," << c.w << "," << c.h;
    }
    view->xSetBackColor(0, 255, 128, 0);
    EXPECT_EQ(view->backColor[0], 1.0f);
    EXPECT_EQ(view->backColor[1], 128 / 255.0f);
    EXPECT_EQ(view->backColor[2], 0.0f);
    view->xSetBackColor(0, 300, 0, 0);
    EXPECT_EQ(view->backColor[0], 1.0f);
}

TEST_F(Presentation, AVisibleRectangleFillsTheView)
{
    setMode(0);
    view->xSetVisibleRect(0, 10, 20, 100, 60);
    const std::vector<uint32_t> shown = present();
    // 800 x 480 over 100 x 60: each texel is 8 x 8 pixels.
    for (const auto &p : {std::pair<int, int>{0, 0}, {799, 479}, {400, 240}, {13, 77}}) {
        const uint32_t got = shown[size_t(kH - 1 - p.second) * kW + p.first] & 0xFFFFFF;
        // The pixel (13, 77) falls in texel (10 + 1, 20 + 9) = (11, 29).
        EXPECT_EQ(got, texelRgb(10 + p.first / 8, 20 + p.second / 8)) << p.first << "," << p.second;
    }
}

// Swaps are counted only for frames drawn outside paintGL while a screen texture exists. A frame
// with data counts as one line upload, and so does setMode's upload. Releasing the platform drops
// the texture.
TEST_F(Presentation, FramesSwapOnlyOutsidePaintAndOnlyWithATexture)
{
    // Every drawn frame's statistics start a new second, clearing the upload
    // count, once a second has passed: a frozen clock keeps a loaded machine
    // from crossing one between the steps below.
    static int64_t frozen;
    // The lambda captures nothing, so frozen is static for the lambda to reach it; starting the
    // statistics at the same instant keeps any second from ever passing.
    frozen = view->nowMicros();
    view->statStartMicros = frozen;
    view->clockMicros = [] { return frozen; };
    const std::vector<uint32_t> frame(size_t(kTw) * kTh, 0xFF0000FF);
    view->xShowFrame(0, frame.data());               // no screen yet: nothing, no swap
    view->xShowFrame(0, nullptr);
    EXPECT_EQ(view->buffersSwapped, 0);
    EXPECT_EQ(view->lineUploads, 0);

    setMode(0);
    EXPECT_EQ(view->lineUploads, 1);
    view->xShowFrame(0, nullptr);                    // redraws what was uploaded
    EXPECT_EQ(view->buffersSwapped, 1);
    view->xShowFrame(0, frame.data());
    EXPECT_EQ(view->buffersSwapped, 2);
    EXPECT_EQ(view->lineUploads, 2);

    TestMachine machine;                             // sets its own 320x240 mode
    view->setPlatform(&machine);
    const int64_t swaps = view->buffersSwapped;
    const int paints = view->paints;
    view->updateGL();                                // the machine redraws inside paintGL
    EXPECT_EQ(view->paints, paints + 1);
    EXPECT_EQ(view->buffersSwapped, swaps);
    view->releasePlatform();
    EXPECT_EQ(view->screenTexture, nullptr);
}

TEST_F(Presentation, UploadsOutsideTheScreenAreIgnored)
{
    setMode(0);
    const int64_t uploads = view->lineUploads;
    // Rows 200 to 240 end one past the 240-line screen, -1 starts before it, and a zero count
    // uploads nothing; 200 + 40 = 240 fits exactly.
    view->xUpdateLines(0, 200, 41, picture.data());
    view->xUpdateLines(0, -1, 2, picture.data());
    view->xUpdateLines(0, 0, 0, picture.data());
    EXPECT_EQ(view->lineUploads, uploads);
    view->xUpdateLines(0, 200, 40, picture.data());
    EXPECT_EQ(view->lineUploads, uploads + 1);
}

// The size uniforms of the screen programs follow the mode and the view.
TEST_F(Presentation, ScreenProgramsGetTheirSizeUniforms)
{
    view->makeCurrent();
    auto *program = new QOpenGLShaderProgram(view.get());
    ASSERT_TRUE(program->addShaderFromSourceCode(QOpenGLShader::Vertex,
        "void main() { gl_Position = ftransform(); gl_TexCoord[0] = gl_MultiTexCoord0; }"));
    ASSERT_TRUE(program->addShaderFromSourceCode(QOpenGLShader::Fragment,
        "uniform sampler2D screenTexture; uniform vec2 textureSize, usedTextureSize, screenSize;\n"
        "void main() { gl_FragColor = texture2D(screenTexture, gl_TexCoord[0].st)"
        " + vec4(textureSize + usedTextureSize + screenSize, 0.0, 0.0) * 0.000001; }"));
    ASSERT_TRUE(program->link());
    view->screenPrograms.insert(QStringLiteral("sizes"), program);
    const auto uniform = [&](const char *name) {
        GLfloat v[2] = {-1, -1};
        view->makeCurrent();
        QOpenGLContext::currentContext()->functions()->glGetUniformfv(program->programId(), program->uniformLocation(name), v);
        return std::make_pair(v[0], v[1]);
    };
    using P = std::pair<float, float>;

    view->keepAspect = true;
    setMode(0);
    // The expected texture is 512 x 256, the powers of two at or above 320 and 240; screenSize is
    // the 640 x 480 that a margin of m = 2 gives.
    EXPECT_EQ(uniform("textureSize"), P(512, 256));
    EXPECT_EQ(uniform("usedTextureSize"), P(320, 240));
    EXPECT_EQ(uniform("screenSize"), P(640, 480));   // 800 x 480 keeping 4:3

    TestMachine machine;                             // a resize with a machine attached
    view->setPlatform(&machine);
    view->keepAspect = false;
    view->resize(400, 300);
    // Processing events delivers the resize before updateGL draws at the new size.
    QCoreApplication::processEvents();
    view->updateGL();
    EXPECT_EQ(uniform("screenSize"), P(400, 300));
    view->releasePlatform();
    // The map is emptied before the delete, so the view holds no pointer to the deleted program.
    view->screenPrograms.clear();
    delete program;
}

}  // namespace
