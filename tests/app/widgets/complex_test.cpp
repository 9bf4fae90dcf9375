// The composite button: pointer rules, the label's share, the picture
// grid, the background and the elided label, read through the GL recorder.
#include <gtest/gtest.h>

#include <cmath>

#include "gg_test_view.h"
#include "ggcomplex.h"
#include "gl_recorder.h"
#include "kit_fixture.h"

using kit::KitTest;

namespace {

// Records each click's button and id in order, so tests can count clicks and check what each one
// carried.
struct Target
{
    std::vector<std::pair<ggComplex *, int>> calls;
    void clicked(ggComplex *b, int id) { calls.emplace_back(b, id); }
};

// With a null target the handler is left unbound, giving a button whose clicks reach nobody.
ggComplexHandler handlerFor(Target *t)
{
    ggComplexHandler h;
    if (t)
        h.bind<&Target::clicked>(t);
    return h;
}

// Solid textures of a size, registered in the table while it lives.
struct Pictures
{
    Pictures(ggWidget *owner) : owner(owner) {}
    // Each test declares this after its view, so reverse destruction order releases the textures
    // before the view goes away.
    ~Pictures()
    {
        for (int i : indices)
            owner->releaseTexture(i);
    }
    int add(int w, int h, uint32_t colour)
    {
        AImage img(w, h);
        img.detach();
        // Fills all w * h pixels with one colour, so only the size of each picture matters to the
        // layout.
        for (int i = 0; i < w * h; ++i)
            img.pixels()[i] = colour;
        // The index from addTexture is returned for use in images or icon, and also kept for
        // release.
        indices.push_back(owner->addTexture(img));
        return indices.back();
    }
    ggWidget *owner;
    std::vector<int> indices;
};

} // namespace

TEST_F(KitTest, ComplexPointerRules)
{
    Target t;
    const uint32_t colour = 0x80FF0000u;
    // The 4 shows up later as a margin: label boxes are inset by it, and the icon sits 4 pixels
    // right of the left edge. A fresh button has a base size of 60 x 20, uses its normal colour
    // for hover, and has no text flags or eliding.
    ggComplex b(colour, 4, handlerFor(&t));
    EXPECT_EQ(b.baseW, 60);
    EXPECT_EQ(b.baseH, 20);
    EXPECT_EQ(b.normalColour, colour);
    EXPECT_EQ(b.hoverColour, colour);
    EXPECT_EQ(b.textFlags, 0);
    EXPECT_FALSE(b.elide);
    b.id = 7;
    b.setGeometry(10, 10, 100, 40);

    enum Kind { Press, Release, Move };
    // Traced: a press inside with any button returns true, sets hover and fires the one click; a
    // press outside returns false and clears hover; a move returns true only when hover flips; a
    // release returns true inside or out, sets hover from the point and fires no click. x = 10 is
    // the left edge of the 10..110 span and counts as outside.
    struct Step { Kind kind; int px, py, buttons; bool result, hover; size_t calls; } steps[] = {
        {Press, 50, 30, 2, true, true, 1},     // right button presses too
        {Press, 5, 5, 1, false, false, 1},     // outside clears hover
        {Move, 50, 30, 0, true, true, 1},      // enter
        {Move, 60, 30, 0, false, true, 1},     // inside
        {Move, 200, 30, 0, true, false, 1},    // leave
        {Move, 210, 30, 0, false, false, 1},
        {Release, 200, 30, 0, true, false, 1}, // release is always handled
        {Release, 50, 30, 0, true, true, 1},
        {Press, 10, 30, 1, false, false, 1},   // left edge is outside
    };
    int n = 0;
    for (const Step &s : steps) {
        const ggPoint p{s.px, s.py};
        // Dispatches the step to the handler its kind names; buttons is passed to move and release
        // as well.
        const bool r = s.kind == Press ? b.mousePress(p, s.buttons)
                     : s.kind == Move  ? b.mouseMove(p, s.buttons)
                                       : b.mouseRelease(p, s.buttons);
        EXPECT_EQ(r, s.result) << "step " << n;
        EXPECT_EQ(b.hover, s.hover) << "step " << n;
        EXPECT_EQ(t.calls.size(), s.calls) << "step " << n;
        ++n;
    }
    ASSERT_FALSE(t.calls.empty());
    // The one click, fired by the first press, carries the button itself and the id set before.
    EXPECT_EQ(t.calls[0].first, &b);
    EXPECT_EQ(t.calls[0].second, 7);

    // Width 0: nothing, not even hover.
    b.hover = true;
    // With zero width every handler returns false, and hover keeps its old value even for a move
    // far outside.
    b.setGeometry(10, 10, 0, 40);
    EXPECT_FALSE(b.mousePress(ggPoint{10, 30}, 1));
    EXPECT_FALSE(b.mouseRelease(ggPoint{10, 30}, 1));
    EXPECT_FALSE(b.mouseMove(ggPoint{500, 30}, 1));
    EXPECT_TRUE(b.hover);

    // No target: a press inside is still handled.
    ggComplex orphan(colour, 4, handlerFor(nullptr));
    orphan.setGeometry(0, 0, 50, 50);
    // The press is reported as handled whether or not the handler is bound.
    EXPECT_TRUE(orphan.mousePress(ggPoint{25, 25}, 1));
}

TEST_F(KitTest, ComplexBackgroundByState)
{
    GLRecorder gl;
    const uint32_t normal = 0x11223344u;
    ggComplex b(normal, 4, handlerFor(nullptr));
    b.hoverColour = 0x55667788u;
    b.setGeometry(5, 6, 70, 30);
    // want is the first colour argument: the lowest byte of the chosen colour over 255, rounded to
    // float as the recorder gives it. A selected button with a selected colour wins over hover,
    // and -1 marks a case with no fill.
    struct Case { bool selected, hover; uint32_t selectedColour; double want; } cases[] = {
        {false, false, 0, double(float(0x44 / 255.0))},
        {false, true, 0, double(float(0x88 / 255.0))},
        {true, true, 0x000000FFu, 1.0},
        {true, true, 0, -1},                          // selected without colour: no fill
    };
    for (const Case &c : cases) {
        gl.calls.clear();
        b.selected = c.selected;
        b.hover = c.hover;
        b.selectedColour = c.selectedColour;
        b.paint();
        const auto draws = gl.only("draw");
        // Selection with selectedColour 0 suppresses the fill even though hover is set, so the
        // hover colour is not used as a fallback.
        if (c.want < 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        // One fill covers the whole 70 x 30 geometry at (5, 6), in the same corner order as a
        // strip.
        EXPECT_EQ(draws[0].vertices, (std::vector<float>{5, 6, 0, 75, 6, 0, 5, 36, 0, 75, 36, 0}));
        EXPECT_EQ(gl.only("color")[0].args[0], c.want);
    }
    // A normal colour of 0 draws nothing either.
    gl.calls.clear();
    b.selected = b.hover = false;
    b.normalColour = 0;
    b.paint();
    EXPECT_TRUE(gl.only("draw").empty());
}

namespace {

// x and y are a picture's drawn centre and scale its zoom, taken from drawAt arguments 0, 1 and 3
// in call order.
struct Centre { float x, y, scale; };

std::vector<Centre> pictureCentres(const GLRecorder &gl)
{
    std::vector<Centre> r;
    for (const GLCall &c : gl.only("drawAt"))
        r.push_back({float(c.args[0]), float(c.args[1]), float(c.args[3])});
    return r;
}

} // namespace

TEST_F(KitTest, ComplexPictureGrid)
{
    ggTestView view(64, 64);
    GLRecorder gl;
    gl.forward = true;
    auto *b = view.add(new ggComplex(0, 4, handlerFor(nullptr)));
    Pictures pics(b);

    // Five equal pictures in a 2:1 area: two rows, 3 + 2.
    b->setGeometry(10, 20, 200, 100);
    // Against the 2:1 area, one row of five would be 5:1, two rows of three columns 3:2 and three
    // rows 2:3, so two rows is the nearest.
    for (int i = 0; i < 5; ++i)
        b->images.append(pics.add(10, 10, 0xFF0000FFu + uint32_t(i << 8)));
    b->imageTint = 0x80FFFFFFu;
    b->paint();
    auto c = pictureCentres(gl);
    ASSERT_EQ(c.size(), 5u);
    // Each row spreads its own gaps: row one has 200 - 150 = 50 left in four gaps of 12.5, giving
    // centres at 47.5, 110 and 172.5, and row two uses three gaps of (200 - 100) / 3. Two rows of
    // 50-high pictures fill the 100 height, so the rows sit at 20 + 25 and 20 + 75.
    const float gx2 = (200.0f - 2 * 50.0f) / 3;
    const Centre want[5] = {{47.5f, 45, 5}, {110, 45, 5}, {172.5f, 45, 5},
                            {10 + 25 + gx2, 95, 5}, {10 + 50 + 25 + 2 * gx2, 95, 5}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(c[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(c[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(c[i].scale, want[i].scale) << i;
    }
    // drawAt argument 4 carries imageTint.
    EXPECT_EQ(gl.only("drawAt")[0].args[4], double(0x80FFFFFFu));

    // Hovered with zoom 1.2: same centres, 20 % larger.
    gl.calls.clear();
    b->hover = true;
    b->hoverZoom = 1.2f;
    // Zoom while hovered scales each picture about its own centre and leaves the layout unchanged.
    b->paint();
    c = pictureCentres(gl);
    ASSERT_EQ(c.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(c[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(c[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(c[i].scale, 5 * 1.2f) << i;
    }

    // rows 3 with two pictures: the empty third row still takes its gap.
    gl.calls.clear();
    b->hover = false;
    // A fixed rows of 3 puts one of the two pictures in each row; at scale 5 they are 100 x 50 and
    // fill the width, and 200 - 150 leaves four vertical gaps of 12.5, so the centres fall at 12.5
    // + 25 and 37.5 + 50 + 12.5.
    b->rows = 3;
    b->images = ATArray<int>();
    b->images.append(pics.add(20, 10, 0xFF00FF00u));
    b->images.append(pics.add(20, 10, 0xFF00FFFFu));
    b->setGeometry(0, 0, 100, 200);
    b->paint();
    c = pictureCentres(gl);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FLOAT_EQ(c[0].x, 50);
    EXPECT_FLOAT_EQ(c[0].y, 37.5f);     // gy = (200 - 150) / 4
    EXPECT_FLOAT_EQ(c[1].y, 100);
    EXPECT_FLOAT_EQ(c[0].scale, 5);

    // A tie between row counts keeps the smaller: 2 pictures in a 1.25:1
    // area (1 row: aspect 2, 2 rows: 0.5; both 0.75 away).
    gl.calls.clear();
    // rows 0 hands the row count back to the aspect comparison.
    b->rows = 0;
    b->images = ATArray<int>();
    b->images.append(pics.add(10, 10, 0xFF111111u));
    b->images.append(pics.add(10, 10, 0xFF222222u));
    b->setGeometry(0, 0, 125, 100);
    b->paint();
    c = pictureCentres(gl);
    ASSERT_EQ(c.size(), 2u);
    // Equal y means both pictures share one row, the smaller of the tied counts.
    EXPECT_FLOAT_EQ(c[0].y, c[1].y);

    // Icon: centred at x + margin, margin / 2 below the top.
    gl.calls.clear();
    b->images = ATArray<int>();
    b->icon = pics.add(8, 8, 0xFFFFFFFFu);
    b->setGeometry(30, 40, 100, 50);
    b->paint();
    ASSERT_EQ(gl.only("drawAt").size(), 1u);
    // The icon is drawn at scale 1 and tint 0, ignoring the imageTint still set from above, and
    // its last two arguments match its 8 x 8 size.
    EXPECT_EQ(gl.only("drawAt")[0].args, (std::vector<double>{34, 42, 0, 1, 0, 8, 8}));
    view.makeCurrent();
}

TEST_F(KitTest, ComplexLabelBoxes)
{
    ggTestView view(64, 64);
    GLRecorder gl;
    gl.forward = true;
    auto *b = view.add(new ggComplex(0, 4, handlerFor(nullptr)));
    Pictures pics(b);
    // A height of 40 over the base height of 20 gives the text scale of 2 checked in every case.
    b->setGeometry(0, 0, 120, 40);   // base stays 60 x 20
    b->label = "Go";
    // Without pictures only the horizontal insets vary: 4 on each side for layouts 0, 3 and 4, the
    // left side only for 1, 8 from the right for 2, and none for 7. With one picture the label
    // shares the box: a top band for 0 and 9, a bottom band for 4, a left column for 1 and a right
    // column for 2, and the 20-high bands fit an extent of 10 times the scale of 2.
    struct Case { int layout; int extent; bool picture; double l, t, r, bt; } cases[] = {
        {0, 0, false, 4, 0, 116, 40},
        {3, 0, false, 4, 0, 116, 40},
        {4, 0, false, 4, 0, 116, 40},
        {1, 0, false, 4, 0, 120, 40},
        {2, 0, false, 0, 0, 112, 40},
        {7, 0, false, 0, 0, 120, 40},
        // One 10 x 20 picture (column 20 wide) and a label extent of 30.
        {0, 10, true, 4, 0, 116, 20},
        {4, 10, true, 4, 20, 116, 40},
        {1, 30, true, 4, 0, 36, 40},
        {2, 30, true, 84, 0, 112, 40},
        {9, 10, true, 0, 0, 120, 20},
    };
    const int pic = pics.add(10, 20, 0xFF808080u);
    for (const Case &c : cases) {
        gl.calls.clear();
        b->layout = c.layout;
        b->labelExtent = c.extent;
        b->images = ATArray<int>();
        if (c.picture)
            b->images.append(pic);
        b->paint();
        const auto texts = gl.only("text");
        ASSERT_EQ(texts.size(), 1u) << c.layout;
        const std::vector<double> box = {c.l, c.t, 0, c.r, c.t, 0, c.r, c.bt, 0, c.l, c.bt, 0};
        EXPECT_EQ(std::vector<double>(texts[0].args.begin(), texts[0].args.begin() + 12), box)
            << "layout " << c.layout << " extent " << c.extent;
        EXPECT_EQ(texts[0].args[12], 0.0);
        EXPECT_EQ(texts[0].args[14], 2.0);   // h / baseH
    }
    // The picture beside a layout-1 label sits in the right column (RX = 40).
    gl.calls.clear();
    b->layout = 1;
    b->labelExtent = 30;
    b->paint();
    ASSERT_EQ(gl.only("drawAt").size(), 1u);
    EXPECT_FLOAT_EQ(float(gl.only("drawAt")[0].args[0]), 40 + 40);   // ox + AW / 2, AW = 80
    view.makeCurrent();
}

TEST_F(KitTest, ComplexElidesOnlyOneLineLabelsThatDoNotFit)
{
    GLRecorder gl;   // 8 x 16 glyphs
    ggComplex b(0, 4, handlerFor(nullptr));
    // The scale is 20 / 20 = 1, and the 4-pixel margins leave 88 - 8 = 80 pixels, room for ten
    // 8-wide glyphs.
    b.setGeometry(0, 0, 88, 20);
    b.textFlags = 6;
    b.textColour = 0xFF00FF00u;
    const char *longLabel = "abcdefghijklmnopqrstuvwxyz0123";   // 30 bytes
    // A label containing a newline is drawn as given even with elide on, though its first line
    // alone is 26 bytes.
    struct Case { const char *label; bool elide; const char *drawn; } cases[] = {
        {longLabel, true, "abcdefgh..."},
        {longLabel, false, longLabel},
        {"abcdefghij", true, "abcdefghij"},                          // 80 wide: fits exactly
        {"abcdefghijklmnopqrstuvwxyz\n0123", true, "abcdefghijklmnopqrstuvwxyz\n0123"},
    };
    for (const Case &c : cases) {
        gl.calls.clear();
        b.label = c.label;
        b.elide = c.elide;
        b.paint();
        const auto texts = gl.only("text");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, c.drawn);
        // args[13] carries textFlags, here 6.
        EXPECT_EQ(texts[0].args[13], 6.0);
        // Eliding costs exactly one size measurement per paint, whether the label fits or not, and
        // none when elide is off.
        EXPECT_EQ(gl.only("size").size(), c.elide ? 1u : 0u);
        EXPECT_EQ(gl.only("fontColor")[0].args[0], double(0xFF00FF00u));
    }
    // A very narrow box still keeps three bytes.
    gl.calls.clear();
    b.setGeometry(0, 0, 20, 20);
    b.label = longLabel;
    b.elide = true;
    b.paint();
    EXPECT_EQ(gl.only("text")[0].text, "abc...");
}
