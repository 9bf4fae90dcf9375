// The progress bar and the path label, read through the GL recorder.
#include <gtest/gtest.h>

#include "ggpathlabel.h"
#include "ggprogressbar.h"
#include "gl_recorder.h"
#include "kit_fixture.h"

using kit::KitTest;

namespace {

// Builds the twelve floats the recorder reports for a rectangle: four x, y, z corners with z 0,
// ordered top-left, top-right, bottom-left, bottom-right.
std::vector<float> strip(float l, float r, float t, float b)
{
    return {l, t, 0, r, t, 0, l, b, 0, r, b, 0};
}

} // namespace

TEST_F(KitTest, ProgressBarFill)
{
    GLRecorder gl;
    ggProgressBar bar(0, 0, 200, 20);
    // Each k is where the fill ends and the grey rest begins; the values fit k = 4 + 192 * percent
    // / 100 with the fraction dropped toward zero, so -10 gives 4 - 19 = -15 and 110 gives 4 + 211
    // = 215, and a percent outside 0..100 is not clamped.
    struct Case { int percent; float k; } cases[] = {{0, 4}, {100, 196}, {50, 100}, {-10, -15}, {110, 215}};
    for (const Case &c : cases) {
        // Clearing the recorder before each paint keeps only() from seeing calls left by the
        // previous case.
        gl.calls.clear();
        bar.percent = c.percent;
        bar.paint();
        const auto draws = gl.only("draw");
        ASSERT_EQ(draws.size(), 3u);
        // The track is inset 4 pixels on every side of the 200 x 20 bar, while the fill and the
        // rest span the full height.
        EXPECT_EQ(draws[0].vertices, strip(4, 196, 4, 16)) << "the track comes first";
        EXPECT_EQ(draws[1].vertices, strip(0, c.k, 0, 20)) << c.percent;
        EXPECT_EQ(draws[2].vertices, strip(c.k, 200, 0, 20)) << c.percent;
        const auto colours = gl.only("color");
        // Expected colours are written as float literals so the expected doubles carry float
        // rounding, which the recorded values must match exactly for EXPECT_EQ to pass.
        EXPECT_EQ(colours[0].args, (std::vector<double>{0, 0, 0, 0.35f}));
        EXPECT_EQ(colours[1].args, (std::vector<double>{0.4f, 0.7f, 0.4f, 0.35f}));
        EXPECT_EQ(colours[2].args, (std::vector<double>{0.5f, 0.5f, 0.5f, 0.35f}));
    }
    gl.calls.clear();
    bar.text = "35 %";
    bar.textScale = 2;
    bar.paint();
    const auto texts = gl.only("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "35 %");
    // The text box is the bar inset 8 pixels left and right at full height, its corners listed
    // clockwise from top-left, unlike the order strip() gives.
    EXPECT_EQ(std::vector<double>(texts[0].args.begin(), texts[0].args.begin() + 12),
              (std::vector<double>{8, 0, 0, 192, 0, 0, 192, 20, 0, 8, 20, 0}));
    EXPECT_EQ(texts[0].args[12], 0.0);
    EXPECT_EQ(texts[0].args[13], 10.0);
    // args[14] matches the textScale of 2 set above.
    EXPECT_EQ(texts[0].args[14], 2.0);
    // The font colour is compared as the 32-bit value widened to double.
    EXPECT_EQ(gl.only("fontColor")[0].args[0], double(0xFFFFFFFFu));
}

TEST_F(KitTest, PathLabelKeepsTrailingComponents)
{
    GLRecorder gl;   // 8 x 16 glyphs: 100 x 20 holds 12 bytes
    const uint32_t colour = 0xFF00FFFFu;
    // The label takes its text colour at construction, and its base size is 100 x 20.
    ggPathLabel label(colour);
    EXPECT_EQ(label.baseW, 100);
    EXPECT_EQ(label.baseH, 20);
    label.setGeometry(3, 4, 100, 20);
    // The last component alone is never measured: each size call adds one more leading component,
    // and cutting stops at the first that does not fit, so 'bbbb/cccc/dddd' at 14 bytes fails the
    // 12-byte budget and '.../' goes before the 9-byte rest. A path with no separator is drawn
    // whole, backslashes become slashes, doubled slashes collapse, and an empty path records
    // nothing.
    struct Case { const char *path; const char *drawn; std::vector<std::string> measured; } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyz", {}},
        {"a\\b/c", "a/b/c", {"b/c", "a/b/c"}},
        {"aaaa/bbbb/cccc/dddd", ".../cccc/dddd", {"cccc/dddd", "bbbb/cccc/dddd"}},
        {"zzzzzzzzzzzzzzzzzzzz//", "zzzzzzzzzzzzzzzzzzzz/", {}},   // empty last: taken unmeasured
        {"/", "/", {}},
        {"//", "/", {}},
        {"", nullptr, {}},
    };
    for (const Case &c : cases) {
        gl.calls.clear();
        label.path = c.path;
        label.paint();
        std::vector<std::string> measured;
        for (const GLCall &m : gl.only("size"))
            measured.push_back(m.text);
        EXPECT_EQ(measured, c.measured) << c.path;
        const auto texts = gl.only("text");
        // A null drawn marks the empty path, for which paint() must make no GL call at all.
        if (!c.drawn) {
            EXPECT_TRUE(gl.calls.empty()) << c.path;
            continue;
        }
        ASSERT_EQ(texts.size(), 1u) << c.path;
        EXPECT_EQ(texts[0].text, c.drawn);
        // The text box is the label's geometry, 3..103 by 4..24, and args[14] is its height over
        // baseH, 20 / 20.
        EXPECT_EQ(std::vector<double>(texts[0].args.begin(), texts[0].args.begin() + 12),
                  (std::vector<double>{3, 4, 0, 103, 4, 0, 103, 24, 0, 3, 24, 0}));
        EXPECT_EQ(texts[0].args[13], 2.0);
        EXPECT_EQ(texts[0].args[14], 1.0);
        EXPECT_EQ(gl.only("fontColor")[0].args[0], double(colour));
    }
    // Twice the height: twice the text, so less fits; the scale follows.
    gl.calls.clear();
    // The width doubles along with the height, so at scale 2 the 16-pixel glyphs again leave room
    // for 12 bytes and the same components are kept.
    label.setGeometry(0, 0, 200, 40);
    label.path = "aaaa/bbbb/cccc/dddd";
    label.paint();
    EXPECT_EQ(gl.only("text")[0].text, ".../cccc/dddd");
    EXPECT_EQ(gl.only("text")[0].args[14], 2.0);
}
