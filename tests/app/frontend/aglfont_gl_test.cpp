// The OpenGL font on screen: placement read back from the view, the colour
// taken from GL, no allocation when drawing from warm pages, and a golden
// picture of Qt-rendered text drawn the three ways.
#include <GL/gl.h>

#include <QImage>
#include <QTest>

#include <cmath>
#include <vector>

#include "alloc_count.h"
#include "fixed_font.h"
#include "glfontattractor.h"
#include "golden.h"
#include "view_fixture.h"

namespace {

// Window, viewport and read-back size. lit() searches this whole area by default, so every pixel
// coordinate the tests expect assumes the view really got this size.
constexpr int kW = 640, kH = 480;

class FontOnScreen : public ViewTest
{
protected:
    // The window must be exposed before its context can be made current and drawn into. The width
    // check stops a resized window from shifting every expected coordinate.
    void SetUp() override
    {
        view->resize(kW, kH);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        ASSERT_EQ(view->width(), kW);
        begin();
    }

    // Each case calls this again so that it starts from an opaque black back buffer. Scissoring is
    // turned off so that the clear reaches every pixel, which lit() relies on to treat any
    // non-black pixel as drawn.
    void begin()
    {
        view->makeCurrent();
        view->setupView(kW, kH, false);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // The back buffer, top row first.
    QImage read()
    {
        // RGBA8888 keeps the bytes in R, G, B, A order, so pixel() later reports red in bits 16 to
        // 23.
        QImage img(kW, kH, QImage::Format_RGBA8888);
        glReadBuffer(GL_BACK);
        // Rows are packed with no padding so that they match the image's lines. GL returns the
        // bottom row first, hence the vertical mirror.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
        return img.mirrored(false, true);
    }

    // Bounding box of the pixels that are not black.
    static QRect lit(const QImage &img, QRect inside = QRect(0, 0, kW, kH))
    {
        // Starts with inverted bounds so that the first lit pixel sets all four. If x1 is still
        // -1, nothing was lit and a null QRect comes back. Alpha is masked off, so only colour
        // counts, and the corners returned are inclusive.
        int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) != 0) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x);
                    y1 = std::max(y1, y);
                }
        return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
    }
};

// The 200 x 200 square at (100, 100).
const double kSquare[12] = {100, 100, 0, 300, 100, 0, 300, 300, 0, 100, 300, 0};

// The block is 5 x 8 = 40 wide and 2 x 16 = 32 high in the 200-wide square at (100, 100). Flag 2
// centres it vertically: y = 100 + (200 - 32) / 2 = 184 to 215. Flag 4 puts it at the right: x =
// 300 - 40 = 260. Flag 8 centres it across: x = 100 + (200 - 40) / 2 = 180. The shorter second
// line lies within these bounds.
TEST_F(FontOnScreen, DrawTextPlacesTheBlockAsTheFlagsSay)
{
    FixedFont font;
    font.realTextures = true;
    font.size = [](uint16_t) { return std::make_pair(8, 16); };
    // "abcde\nfg": 40 x 32.
    const struct { int flags; QRect box; } cases[] = {
        {2, QRect(QPoint(100, 184), QPoint(139, 215))},
        {6, QRect(QPoint(260, 184), QPoint(299, 215))},
        {0xA, QRect(QPoint(180, 184), QPoint(219, 215))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        // Clears what the previous case drew.
        begin();
        font.drawText(AString("abcde\nfg"), kSquare, nullptr, c.flags, 1);
        const QRect box = lit(read());
        // One pixel of slack for rasterisation at glyph edges.
        EXPECT_NEAR(box.left(), c.box.left(), 1);
        EXPECT_NEAR(box.right(), c.box.right(), 1);
        EXPECT_NEAR(box.top(), c.box.top(), 1);
        EXPECT_NEAR(box.bottom(), c.box.bottom(), 1);
    }
}

TEST_F(FontOnScreen, JustifiedWrappedLinesReachBothEdges)
{
    FixedFont font;
    font.realTextures = true;
    // Flags 0x10C wrap the words and justify them across the 200-wide square.
    font.drawText(AString("aa bbb c dd eeee ff ggg h ii jjj kk ll mmm n oo"), kSquare, nullptr, 0x10C, 1);
    const QImage img = read();
    const QRect all = lit(img);
    ASSERT_FALSE(all.isNull());
    EXPECT_NEAR(all.left(), 100, 1);
    EXPECT_NEAR(all.right(), 299, 1);
    // The first line alone spans the width too; the last one does not.
    const QRect first = lit(img, QRect(100, all.top() + 1, 200, 1));
    EXPECT_NEAR(first.left(), 100, 1);
    EXPECT_NEAR(first.right(), 299, 1);
    // A scan row just inside the last line. Justified text leaves its last line at its natural
    // width, so it ends well short of 299.
    const QRect last = lit(img, QRect(100, all.bottom() - 1, 200, 1));
    EXPECT_LT(last.right(), 290);
}

TEST_F(FontOnScreen, BackgroundFillsTheQuadAndTextIsTinted)
{
    FixedFont font;
    font.realTextures = true;
    font.size = [](uint16_t) { return std::make_pair(8, 16); };
    // Colour words keep red in the lowest byte and alpha in the highest, as
    // TakeCurrentColorClampsAndPacksRedLowest checks.
    const uint32_t background = 0xFF0000FFu;   // opaque red
    font.color = 0xFF00FF80u;                  // half red, full green, no blue
    const float tl[3] = {10, 10, 0}, tr[3] = {90, 10, 0}, br[3] = {90, 50, 0}, bl[3] = {10, 50, 0};
    // The glyph of 0x7E (red 0x7E) on the left half, the transparent space on the right.
    font.drawInQuad(AString("\x7E "), tl, tr, br, bl, &background);
    // The 80 x 40 quad holds two 8 x 16 glyphs, each stretched to 40 x 40. The left half, 10..49,
    // shows the glyph; the right half, 50..89, shows only the background. Red at (30, 30) is 0x7E
    // x 0x80 / 0xFF, about 0x3F.
    const QImage img = read();
    // (5, 5) is outside the quad and keeps the clear colour.
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, 0u);
    EXPECT_NEAR(int((img.pixel(30, 30) >> 16) & 0xFF), 0x3F, 1);   // 0x7E tinted by half red
    EXPECT_EQ(img.pixel(30, 30) & 0xFFFF, 0u);
    EXPECT_EQ(img.pixel(70, 30) & 0xFFFFFF, 0xFF0000u);              // the background
    // The background covers exactly the quad's 80 x 40 pixels, corners inclusive.
    EXPECT_EQ(lit(img), QRect(QPoint(10, 10), QPoint(89, 49)));
    // An empty text draws no background either.
    begin();
    font.drawInQuad(AString(""), tl, tr, br, bl, &background);
    EXPECT_TRUE(lit(read()).isNull());
}

TEST_F(FontOnScreen, TakeCurrentColorClampsAndPacksRedLowest)
{
    FixedFont font;
    const struct { float c[4]; uint32_t word; } cases[] = {
        {{1, 0, 0, 1}, 0xFF0000FFu},
        {{0.5f, 0.25f, 0.0f, 0.5f}, 0x7F003F7Fu},
        {{2, -1, 1, 0}, 0x00FF00FFu},
    };
    for (const auto &c : cases) {
        glColor4f(c.c[0], c.c[1], c.c[2], c.c[3]);
        font.takeCurrentColor();
        EXPECT_EQ(font.color, c.word);
    }
}

TEST_F(FontOnScreen, WarmPagesDrawWithoutAllocating)
{
    glFontAttractor font;
    const AString block("FPS: 59, Lineup 14371\nSndBuff used by 50%\n\tTraffic = 500000 units, by 50 "
                        "events\n\tCPU usage = 33.3%, by 120 events\n\tTraffic = 1024 units, by 3 events");
    const float tl[3] = {10, 10, 0}, tr[3] = {400, 10, 0}, br[3] = {400, 110, 0}, bl[3] = {10, 110, 0};
    const uint32_t background = 0x60808080u;
    // The first draw sets up everything the block needs; only the draws after it are counted.
    font.drawInQuad(block, tl, tr, br, bl, &background);
    // The scope opens after the warm-up, so counting starts here.
    testsupport::AllocationScope scope;
    for (int i = 0; i < 3; ++i)
        font.drawInQuad(block, tl, tr, br, bl, &background);
    // Three repeats with the same text, quad and background must not allocate even once.
    EXPECT_EQ(scope.count(), 0);
}

TEST_F(FontOnScreen, GoldenTextDrawnThreeWays)
{
    glFontAttractor font;
    // A dark blue clear replaces begin()'s black, so the translucent backgrounds blend with
    // something visible.
    glClearColor(0.1f, 0.15f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float at[2] = {20, 16};
    font.color = 0xFF40E0FFu;
    // Draws the line at (20, 16) at twice its size.
    font.drawAt(AString("drawAt x2: \xD0\x9C\xD0\xB0\xD1\x80\xD0\xBB\xD0\xB8\xD1\x82"), at, 2);

    // A quad turned by 20 degrees on a half-transparent background.
    const double a = 20 * M_PI / 180, c = std::cos(a), s = std::sin(a);
    // Rotates (x, y) by 20 degrees about the origin, then moves it to (160, 200). The four corners
    // below therefore form a 240 x 40 quad centred there.
    const auto turn = [&](float x, float y, float out[3]) {
        out[0] = float(160 + x * c - y * s);
        out[1] = float(200 + x * s + y * c);
        out[2] = 0;
    };
    float tl[3], tr[3], br[3], bl[3];
    turn(-120, -20, tl);
    turn(120, -20, tr);
    turn(120, 20, br);
    turn(-120, 20, bl);
    // The top byte is alpha, so 0xA0 makes the background partly transparent.
    const uint32_t background = 0xA0306030u;
    font.color = 0xFFFFFFFFu;
    font.drawInQuad(AString("drawInQuad, turned"), tl, tr, br, bl, &background);

    // A justified Russian paragraph in a tilted quad.
    const double quad[12] = {340, 120, 0, 620, 150, 0, 600, 460, 0, 320, 430, 0};
    const uint32_t panel = 0x80202020u;
    font.color = 0xFFC0FFC0u;
    // Flags 0x10C wrap and justify the words inside the tilted quad, over the translucent panel.
    font.drawText(AString("\xD0\xAD\xD0\xBC\xD1\x83\xD0\xBB\xD1\x8F\xD1\x82\xD0\xBE\xD1\x80 "
                          "\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA\xD0\xB0\xD0\xB5\xD1\x82 "
                          "\xD0\xB8\xD0\xB3\xD1\x80\xD1\x8B \xD0\xB8 \xD0\xBF\xD0\xBE\xD0\xBA\xD0\xB0"
                          "\xD0\xB7\xD1\x8B\xD0\xB2\xD0\xB0\xD0\xB5\xD1\x82 \xD0\xBA\xD0\xB0\xD1\x80"
                          "\xD1\x82\xD0\xB8\xD0\xBD\xD0\xBA\xD1\x83 \xD1\x87\xD0\xB5\xD1\x80\xD0\xB5"
                          "\xD0\xB7 OpenGL, \xD0\xB0 \xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA \xD1\x87\xD0\xB5"
                          "\xD1\x80\xD0\xB5\xD0\xB7 OpenAL; \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82 "
                          "\xD0\xB2\xD1\x8B\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBD\xD0\xB5\xD0\xBD \xD0\xBF"
                          "\xD0\xBE \xD0\xBE\xD0\xB1\xD0\xB5\xD0\xB8\xD0\xBC \xD0\xBA\xD1\x80\xD0\xB0"
                          "\xD1\x8F\xD0\xBC \xD0\xB8 \xD1\x83\xD0\xBC\xD0\xB5\xD1\x89\xD0\xB5\xD0\xBD "
                          "\xD0\xB2 \xD0\xBD\xD0\xB0\xD0\xBA\xD0\xBB\xD0\xBE\xD0\xBD\xD1\x91\xD0\xBD"
                          "\xD0\xBD\xD1\x83\xD1\x8E \xD1\x80\xD0\xB0\xD0\xBC\xD0\xBA\xD1\x83."),
                  quad, &panel, 0x10C, 1);
    // The read-back picture is checked against the stored golden named font_three_ways.
    EXPECT_TRUE(golden::matches(read(), "font_three_ways", 0x6787f946ceadda8full));
}

}  // namespace
