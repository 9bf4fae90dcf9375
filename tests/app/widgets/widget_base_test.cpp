// The widget base: geometry, hit test, the shared font's lifetime, the
// texture table and the rectangle fill.
#include <gtest/gtest.h>

#include <memory>

#include "gg_test_view.h"
#include "ggwidget.h"
#include "gl_recorder.h"
#include "kit_fixture.h"

using kit::KitTest;

namespace {

AImage image(std::initializer_list<uint32_t> px, int w, int h)
{
    return AImage(w, h, std::data(px));
}

} // namespace

// A base size of -1 means unset; the first setGeometry fills it, and later calls change only x, y,
// w and h.
TEST_F(KitTest, BaseSizeIsTheFirstGeometry)
{
    ggWidget w;
    EXPECT_EQ(w.baseW, -1);
    EXPECT_EQ(w.baseH, -1);
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.selected);
    EXPECT_FALSE(w.selectable);
    EXPECT_EQ(w.textScale, 1.0f);
    w.setGeometry(10, 10, 300, 40);
    // Only w follows this second call: the base stays 300 by 40 from the first call.
    w.setGeometry(10, 10, 500, 40);
    EXPECT_EQ(w.w, 500);
    EXPECT_EQ(w.baseW, 300);
    EXPECT_EQ(w.baseH, 40);

    ggWidget stored;   // a container writes the base size first
    stored.baseW = 60;
    stored.baseH = 20;
    // The base was already written, so this larger geometry leaves 60 by 20 in place.
    stored.setGeometry(0, 0, 120, 40);
    EXPECT_EQ(stored.baseW, 60);
    EXPECT_EQ(stored.baseH, 20);
}

// The default press, move and release handlers all return false, which leaves the event
// unconsumed, and they leave the geometry as it was.
TEST_F(KitTest, BaseMouseOperationsDoNothing)
{
    ggWidget w;
    w.setGeometry(0, 0, 100, 100);
    const ggPoint p{50, 50};
    EXPECT_FALSE(w.mousePress(p, 1));
    EXPECT_FALSE(w.mouseMove(p, 1));
    EXPECT_FALSE(w.mouseRelease(p, 1));
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.w, 100);
}

// The widget sits at 10,10, so with 100 by 40 a point counts only for x in 11..109 and y in
// 11..49. Widths and heights of 0 or 1 leave no inside at all: with w = 1 both x = 10 and x = 11
// lie on an edge.
TEST_F(KitTest, ContainsIsStrictOnAllEdges)
{
    struct Case { int w, h, px, py; bool in; } cases[] = {
        {100, 40, 10, 20, false},   // left edge
        {100, 40, 110, 20, false},  // right edge
        {100, 40, 50, 50, false},   // bottom edge
        {100, 40, 50, 10, false},   // top edge
        {100, 40, 11, 11, true},
        {100, 40, 109, 49, true},
        {0, 40, 10, 20, false},
        {1, 40, 10, 20, false},
        {1, 40, 11, 20, false},
        {100, 1, 50, 10, false},
        {100, 1, 50, 11, false},
    };
    ggWidget w;
    // One widget serves every case; each setGeometry replaces the previous case's geometry.
    for (const Case &c : cases) {
        w.setGeometry(10, 10, c.w, c.h);
        EXPECT_EQ(w.contains(ggPoint{c.px, c.py}), c.in) << c.w << "x" << c.h << " at " << c.px << "," << c.py;
    }
}

// The font pointer is static and shared: it appears with the first live widget, stays the same for
// later ones, returns to null when the count falls to zero, and is made afresh for the next
// widget.
TEST_F(KitTest, FontLivesFromTheFirstToTheLastWidget)
{
    EXPECT_EQ(ggWidget::font, nullptr);
    auto a = std::make_unique<ggWidget>();
    glFontAttractor *first = ggWidget::font;
    ASSERT_NE(first, nullptr);
    auto b = std::make_unique<ggWidget>();
    EXPECT_EQ(ggWidget::font, first);
    EXPECT_EQ(ggWidget::widgetCount(), 2);
    a.reset();
    EXPECT_EQ(ggWidget::font, first);
    b.reset();
    EXPECT_EQ(ggWidget::font, nullptr);
    auto c = std::make_unique<ggWidget>();
    EXPECT_NE(ggWidget::font, nullptr);
    // Two creations: one while a and b lived, one for c.
    EXPECT_EQ(kit::fontsMade(), 2);
    EXPECT_EQ(ggWidget::widgetCount(), 1);
}

TEST_F(KitTest, TextureTableSharesEqualImagesOnly)
{
    ggWidget w;
    ATArray<ggTexture *> &table = ggWidget::textureTable();

    // A null image gets index -1 and adds no entry.
    EXPECT_EQ(w.addTexture(AImage()), -1);
    EXPECT_EQ(table.length(), 0);

    const AImage a = image({1, 2, 3, 4}, 2, 2);
    EXPECT_EQ(w.addTexture(a), 0);
    // The copy has its own pixel block but compares equal, so it reuses slot 0 and raises refs to
    // 2. The entry keeps the block of the first image, as checked next.
    EXPECT_EQ(w.addTexture(AImage(2, 2, a.constPixels())), 0);   // equal copy, own block
    EXPECT_EQ(table[0]->refs, 2);
    EXPECT_EQ(table[0]->image.block(), a.block());               // shared with the first caller

    // Two pixel words swapped: same checksum, different picture.
    const AImage swapped = image({2, 1, 3, 4}, 2, 2);
    ASSERT_EQ(swapped.checksum(), a.checksum());
    // Equality goes by the pixels, not by the checksum, so equal checksums still give a new slot.
    EXPECT_EQ(w.addTexture(swapped), 1);
    // Same pixel words, other shape.
    EXPECT_EQ(w.addTexture(image({1, 2, 3, 4}, 4, 1)), 2);
    EXPECT_EQ(table.length(), 3);

    // A release lowers refs. The slot stays filled until refs reaches 0.
    w.releaseTexture(0);
    EXPECT_NE(table[0], nullptr);
    EXPECT_EQ(table[0]->refs, 1);
    // refs falls from 1 to 0 here, so slot 0 becomes null. Slots are nulled, not removed, so the
    // table's length does not shrink.
    w.releaseTexture(0);
    w.releaseTexture(1);
    w.releaseTexture(2);
    w.releaseTexture(2);    // freed slot: ignored
    w.releaseTexture(-1);   // outside the table: ignored
    w.releaseTexture(99);
    // Every slot ends up null, so no entry survives into the next test through the static table.
    for (int i = 0; i < table.length(); ++i)
        EXPECT_EQ(table[i], nullptr);
}

// A new image takes the highest free slot first, and live entries never move. With [A, null, B,
// null], image 5 lands at 3, image 6 at 1, and image 7 is appended at 4.
TEST_F(KitTest, TextureTableReusesTheLastFreeSlotAndKeepsIndices)
{
    GLRecorder gl;
    ggWidget w;
    ATArray<ggTexture *> &table = ggWidget::textureTable();
    const int ia = w.addTexture(image({1}, 1, 1));
    const int i1 = w.addTexture(image({2}, 1, 1));
    const int ib = w.addTexture(image({3}, 1, 1));
    const int i3 = w.addTexture(image({4}, 1, 1));
    ASSERT_EQ(ia, 0);
    ASSERT_EQ(ib, 2);
    w.releaseTexture(i1);
    w.releaseTexture(i3);
    ASSERT_EQ(table.length(), 4);                 // [A, null, B, null]
    EXPECT_EQ(w.addTexture(image({5}, 1, 1)), 3);
    EXPECT_EQ(w.addTexture(image({6}, 1, 1)), 1);
    EXPECT_EQ(w.addTexture(image({7}, 1, 1)), 4);
    EXPECT_EQ(table[ib]->image.pixel(0, 0), 3u);  // untouched by the reuse
    // gl.calls stays empty: adding images makes no GL calls.
    EXPECT_TRUE(gl.calls.empty()) << "registering images needs no GL";

    w.releaseTexture(ia);
    EXPECT_EQ(table[ia], nullptr);
    // A freed slot, -1 and one past the end all give a null texture, still with no GL calls.
    EXPECT_TRUE(w.texture(ia).isNull());
    EXPECT_TRUE(w.texture(-1).isNull());
    EXPECT_TRUE(w.texture(table.length()).isNull());
    EXPECT_TRUE(gl.calls.empty());
    // Releases every slot so that the shared table holds no live entries after this test.
    for (int i = 0; i < table.length(); ++i)
        w.releaseTexture(i);
}

TEST_F(KitTest, TextureIsUploadedOnceOnFirstUse)
{
    ggTestView view(64, 64);
    GLRecorder gl;
    gl.forward = true;
    auto *w = view.add(new ggWidget);
    AImage pic(3, 2);
    pic.detach();
    for (int i = 0; i < 6; ++i)
        pic.pixels()[i] = 0xFF000000u | uint32_t(i);
    const int i = w->addTexture(pic);
    // Adding the image makes no GL calls; the upload waits for the first texture() call.
    EXPECT_TRUE(gl.calls.empty());
    AGLTexture &t = w->texture(i);
    ASSERT_FALSE(t.isNull());
    EXPECT_EQ(t.d->width, 3);
    EXPECT_EQ(t.d->height, 2);
    const GLuint name = t.d->glName;
    // A second texture() call returns the same object with the same GL name.
    EXPECT_EQ(&w->texture(i), &t);
    EXPECT_EQ(w->texture(i).d->glName, name);
    // The upload happened exactly once, sized 3 by 2.
    ASSERT_EQ(gl.only("reset").size(), 1u);
    EXPECT_EQ(gl.only("reset")[0].args, (std::vector<double>{3, 2, 0x8888}));

    // The reference stays valid while the table grows.
    for (uint32_t k = 0; k < 40; ++k)
        w->addTexture(AImage(1, 1, &k));
    EXPECT_EQ(t.d->glName, name);
    // The view's context is made current before the releases below.
    view.makeCurrent();
    for (int k = 0; k < ggWidget::textureTable().length(); ++k)
        w->releaseTexture(k);
}

TEST_F(KitTest, FillRectCallSequence)
{
    GLRecorder gl;
    const ggRectF r{1.5f, 2, 10, 20};
    // The colour is read as 0xAABBGGRR: 0x80402010 gives red 0x10/255, green 0x20/255, blue
    // 0x40/255 and alpha 0x80/255, in the order glColor takes them.
    ggFillRect(r, 0x80402010u);
    const std::vector<std::string> ops = {"color", "disable", "disable", "enable", "blend",
                                          "client+", "draw", "client-"};
    // Texturing and alpha test go off, blending goes on with source alpha, and one vertex-array
    // draw is wrapped by the client-state enable and disable.
    EXPECT_EQ(gl.ops(), ops);
    EXPECT_EQ(gl.calls[0].args, (std::vector<double>{float(0x10 / 255.0), float(0x20 / 255.0),
                                                     float(0x40 / 255.0), float(0x80 / 255.0)}));
    EXPECT_EQ(gl.calls[1].args[0], GL_TEXTURE_2D);
    EXPECT_EQ(gl.calls[2].args[0], GL_ALPHA_TEST);
    EXPECT_EQ(gl.calls[3].args[0], GL_BLEND);
    EXPECT_EQ(gl.calls[4].args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(gl.calls[5].args[0], GL_VERTEX_ARRAY);
    EXPECT_EQ(gl.calls[6].args, (std::vector<double>{GL_TRIANGLE_STRIP, 0, 4, 3, GL_FLOAT}));
    // The strip's corners run (x, y), (x+w, y), (x, y+h), (x+w, y+h) with z = 0: here 1.5+10 =
    // 11.5 and 2+20 = 22.
    EXPECT_EQ(gl.calls[6].vertices,
              (std::vector<float>{1.5f, 2, 0, 11.5f, 2, 0, 1.5f, 22, 0, 11.5f, 22, 0}));

    gl.calls.clear();
    ggFillRect(r, 0);
    // Colour 0 draws opaque white, not transparent black.
    EXPECT_EQ(gl.calls[0].args, (std::vector<double>{1, 1, 1, 1}));
}

TEST_F(KitTest, FillRectPixelsOnLlvmpipe)
{
    ggTestView view(64, 64);
    view.checkerboard = false;
    const ggRectF white{0, 0, 32, 64};
    const ggRectF black{32, 0, 32, 64};
    view.paintHook = [&] {
        // Known grey under the translucent half.
        glDisable(GL_BLEND);
        glColor4f(0.6f, 0.6f, 0.6f, 1);
        glRectf(0, 0, 64, 64);
        ggFillRect(white, 0);
        ggFillRect(black, 0x80000000u);
    };
    const QImage img = view.grab();
    // The alpha byte is masked off; only the RGB of the left half must be white.
    EXPECT_EQ(img.pixel(10, 10) & 0xFFFFFFu, 0xFFFFFFu);
    const QRgb grey = img.pixel(48, 30);
    const int g = qRound(0.6 * 255);
    // Black at alpha 128/255 over grey 153 leaves 153 × (1 − 128/255) ≈ 76.2 per channel, and a
    // difference of 1 is allowed for rounding.
    const double expected = g * (1 - 128 / 255.0);
    for (int ch : {qRed(grey), qGreen(grey), qBlue(grey)})
        EXPECT_NEAR(ch, expected, 1.0);
}
