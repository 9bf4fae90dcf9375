// The play bar: the position under the pointer, the drag rules, what it
// draws (through the GL recorder) and how it looks on llvmpipe.
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "gg_test_view.h"
#include "ggplaybar.h"
#include "gl_recorder.h"
#include "golden.h"
#include "kit_fixture.h"

using kit::KitTest;

// Bar at (10, 10), 1000 by 40 with margin 8, so the track runs from x 18 to 1002, 984 pixels wide.
// A press maps its x onto 0..total and rounds to nearest: 510 gives (510 - 18) / 984 * 3600 =
// 1800. Presses before 18 or after 1002 clamp to the ends.
TEST_F(KitTest, PlayBarPressMapsTheTrack)
{
    struct Case { int total, px; int position; } cases[] = {
        {3600, 510, 1800}, {3600, 15, 0}, {3600, 18, 0},   // left margin snaps to 0
        {3600, 1005, 3600}, {3600, 1002, 3600},             // right margin snaps to total
        {3600, 19, 4},                                      // 3600 / 984 = 3.66 -> 4
        {492, 19, 1},                                       // exactly 0.5 rounds up
        {492, 20, 1}, {0, 510, 0}, {0, 1005, 0},
    };
    for (const Case &c : cases) {
        ggPlayBar bar(10, 10, 1000, 40);
        EXPECT_EQ(bar.margin(), 8.0f);
        bar.total = c.total;
        // The -7 is a value no case expects, so each case shows that the press itself wrote the
        // position, 0 included.
        bar.position = -7;
        EXPECT_TRUE(bar.mousePress(ggPoint{c.px, 30}, 1)) << c.px;
        EXPECT_TRUE(bar.dragging);
        EXPECT_EQ(bar.position, c.position) << "total " << c.total << " x " << c.px;
    }
}

TEST_F(KitTest, PlayBarDragRules)
{
    enum Kind { Press, Move, Release };
    // result is what the handler returns. dragging and position are read after each step.
    struct Step { Kind kind; int px, py, buttons; bool result, dragging; int position; };
    // In "out and back in", moves outside the bar return false but keep the drag and the position.
    // The move to 756 maps to 738 / 984 * 3600 = 2700. A release anywhere ends the drag, and a
    // later move with button 1 does nothing. The edge cases show that x 10 and y 10 are outside,
    // and so are x 1010 and y 50.
    struct Case { const char *name; int w; std::vector<Step> steps; } cases[] = {
        {"right button alone", 1000, {{Press, 510, 30, 2, false, false, 0}, {Move, 600, 30, 2, false, false, 0}}},
        {"out and back in", 1000,
         {{Press, 510, 30, 1, true, true, 1800}, {Move, 600, 5, 1, false, true, 1800},
          {Move, 1200, 30, 1, false, true, 1800}, {Move, 756, 30, 1, true, true, 2700},
          {Release, 2000, 2000, 0, false, false, 2700}, {Move, 510, 30, 1, false, false, 2700}}},
        {"buttons 0 ends the drag", 1000,
         {{Press, 510, 30, 1, true, true, 1800}, {Move, 756, 30, 0, false, false, 1800},
          {Move, 600, 30, 1, false, false, 1800}}},
        {"press outside clears", 1000,
         {{Press, 510, 30, 1, true, true, 1800}, {Press, 510, 60, 1, false, false, 1800}}},
        {"left and top edges are outside", 1000,
         {{Press, 10, 30, 1, false, false, 0}, {Press, 510, 10, 1, false, false, 0},
          {Press, 1010, 30, 1, false, false, 0}, {Press, 510, 50, 1, false, false, 0}}},
        {"width 0", 0,
         {{Press, 10, 30, 1, false, false, 0}, {Move, 10, 30, 1, false, false, 0}}},
    };
    for (const Case &c : cases) {
        ggPlayBar bar(10, 10, c.w, 40);
        bar.total = 3600;
        int n = 0;
        for (const Step &s : c.steps) {
            const ggPoint p{s.px, s.py};
            // Only Press, Move and Release occur, so the last branch always means a release.
            const bool r = s.kind == Press ? bar.mousePress(p, s.buttons)
                         : s.kind == Move  ? bar.mouseMove(p, s.buttons)
                                           : bar.mouseRelease(p, s.buttons);
            EXPECT_EQ(r, s.result) << c.name << " step " << n;
            EXPECT_EQ(bar.dragging, s.dragging) << c.name << " step " << n;
            EXPECT_EQ(bar.position, s.position) << c.name << " step " << n;
            ++n;
        }
    }
    // Width 0 leaves a running drag alone.
    ggPlayBar bar(10, 10, 1000, 40);
    bar.mousePress(ggPoint{500, 30}, 1);
    bar.setGeometry(10, 10, 0, 40);
    EXPECT_FALSE(bar.mousePress(ggPoint{500, 30}, 2));
    EXPECT_TRUE(bar.dragging);
}

TEST_F(KitTest, PlayBarTimeTexts)
{
    // Hours are not capped at two digits: 360000 s prints as 100:00:00.
    struct Case { int s; const char *text; } cases[] = {
        {3725, "01:02:05"}, {0, "00:00:00"}, {360000, "100:00:00"}, {59, "00:00:59"}, {3599, "00:59:59"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(ggPlayBar::timeText(c.s).constData(), c.text) << c.s;
}

namespace {

// Four corners with z 0, in triangle-strip order: top-left, top-right, bottom-left, bottom-right.
std::vector<float> strip(float l, float r, float t, float b)
{
    return {l, t, 0, r, t, 0, l, b, 0, r, b, 0};
}

} // namespace

TEST_F(KitTest, PlayBarPaintsFourRectanglesAndTwoTexts)
{
    GLRecorder gl;
    ggPlayBar bar(10, 10, 1000, 40);
    bar.total = 3600;
    // Works out to 1800, half of the 3600 total.
    bar.position = 3725 - 3600 + 1675;   // 1800
    bar.paint();
    // Blend and alpha-test state are set once. The four rectangles are then drawn inside one
    // client-array bracket, and both texts come after it.
    const std::vector<std::string> ops = {"fontColor", "enable", "enable", "blend", "disable", "client+",
                                          "color", "draw", "color", "draw", "color", "draw", "color", "draw",
                                          "client-", "text", "text"};
    ASSERT_EQ(gl.ops(), ops);
    // The font colour is opaque white, in the form the recorder stores it.
    EXPECT_EQ(gl.calls[0].args[0], double(0xFFFFFFFFu));
    EXPECT_EQ(gl.calls[1].args[0], GL_ALPHA_TEST);
    EXPECT_EQ(gl.calls[2].args[0], GL_BLEND);
    EXPECT_EQ(gl.calls[3].args, (std::vector<double>{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(gl.calls[4].args[0], GL_TEXTURE_2D);

    const auto colours = gl.only("color");
    const auto draws = gl.only("draw");
    // The played part, the rest, the inset track and the knob, all at alpha 0.35.
    const std::vector<std::vector<double>> wantColours = {
        {0.4f, 0.7f, 0.4f, 0.35f}, {0.5f, 0.5f, 0.5f, 0.35f}, {0, 0, 0, 0.35f}, {1, 1, 1, 0.35f}};
    // At half the total the split and the knob both sit at x 510. The knob is one margin wide
    // (506..514), and its height is inset by half a margin (14..46). The track is inset by a full
    // margin.
    const std::vector<std::vector<float>> wantStrips = {
        strip(10, 510, 10, 50), strip(510, 1010, 10, 50), strip(18, 1002, 18, 42), strip(506, 514, 14, 46)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(colours[i].args, wantColours[i]) << i;
        EXPECT_EQ(draws[i].args, (std::vector<double>{GL_TRIANGLE_STRIP, 0, 4, 3, GL_FLOAT})) << i;
        EXPECT_EQ(draws[i].vertices, wantStrips[i]) << i;
    }
    const auto texts = gl.only("text");
    // The text box is inset by two margins horizontally (26..994) and spans the full height.
    const std::vector<double> box = {26, 10, 0, 994, 10, 0, 994, 50, 0, 26, 50, 0};
    EXPECT_EQ(texts[0].text, "00:30:00");
    EXPECT_EQ(texts[1].text, "01:00:00");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::vector<double>(texts[i].args.begin(), texts[i].args.begin() + 12), box);
        EXPECT_EQ(texts[i].args[12], 0.0);          // no background
        // The third trailing argument differs between the two texts: 2 for the position, 6 for the
        // total.
        EXPECT_EQ(texts[i].args[13], i == 0 ? 2 : 6);
        EXPECT_EQ(texts[i].args[14], 1.0);          // textScale is not used
    }

    // total 0: the knob at w - m, the right end.
    gl.calls.clear();
    // With total 0 the split is at 1002, so the first strip ends there. The knob is centred on it
    // at 998..1006. The textScale of 3 still leaves the text scale argument at 1.
    bar.total = 0;
    bar.textScale = 3;
    bar.paint();
    EXPECT_EQ(gl.only("draw")[0].vertices, strip(10, 1002, 10, 50));
    EXPECT_EQ(gl.only("draw")[3].vertices, strip(998, 1006, 14, 46));
    EXPECT_EQ(gl.only("text")[1].args[14], 1.0);
}

TEST_F(KitTest, PlayBarMarginRoundsToFloat)
{
    GLRecorder gl;
    ggPlayBar bar(0, 0, 333, 33);           // m = 6.6000000000000005 -> 6.6f
    bar.total = 7;
    bar.position = 3;
    EXPECT_EQ(bar.margin(), 6.6f);
    bar.paint();
    // k = trunc(double(333 - 13.2f) * 3 / 7 + 6.6f) = trunc(143.657...) = 143
    EXPECT_EQ(gl.only("draw")[0].vertices, strip(0, 143, 0, 33));
    EXPECT_EQ(gl.only("draw")[2].vertices, strip(6.6f, 333 - 6.6f, 6.6f, 33 - 6.6f));
}

namespace {

void send(QWidget *w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held)
{
    // Every event lands at y 30, inside the bar's band from 10 to 50.
    QMouseEvent e(type, QPointF(x, 30), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST_F(KitTest, PlayBarGoldens)
{
    ggTestView view(1020, 60);
    auto *bar = view.add(new ggPlayBar(10, 10, 1000, 40));
    bar->total = 3600;
    // Three stills (start, middle, end) pin how the bar looks. Each is compared by name and hash.
    struct Shot { int position; const char *name; uint64_t hash; } shots[] = {
        {0, "playbar_0", 0x2e7bbd793ba9136full},
        {1800, "playbar_1800", 0x0818dafbd6028272ull},
        {3600, "playbar_3600", 0xff324bf44940c8e7ull},
    };
    for (const Shot &s : shots) {
        bar->position = s.position;
        EXPECT_TRUE(golden::matches(view.grab(), s.name, s.hash));
    }

    bar->position = 0;
    // The view at (510, 30) forwards to the bar's own coordinates, so the press maps to 1800 as in
    // the mapping test.
    send(&view, QEvent::MouseButtonPress, 510, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(bar->position, 1800);
    send(&view, QEvent::MouseMove, 600, Qt::NoButton, Qt::LeftButton);
    send(&view, QEvent::MouseMove, 756, Qt::NoButton, Qt::LeftButton);
    send(&view, QEvent::MouseButtonRelease, 756, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(bar->position, 2700);
    EXPECT_FALSE(bar->dragging);
    // The press and both moves return true. The release returns false, as in the drag-rules cases,
    // so three events count as handled.
    EXPECT_EQ(view.handled, 3);
    EXPECT_TRUE(golden::matches(view.grab(), "playbar_dragged", 0x1592b22c5d01d2d8ull));
}
