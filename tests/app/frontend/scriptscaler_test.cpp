// The scaling-script runner without GL: the functions a script calls, the
// build and selection messages, and runs of small scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scriptscaler.h"

namespace {

constexpr uint32_t T = 0x80000000u;   // the transparent flag
constexpr uint32_t P = 0x00008000u;   // the P bit

std::string str(const AString &s)
{
    return std::string(s.constData(), size_t(s.length()));
}

// A 4 x 4 source whose pixels name their place (x + 16 y), flags added where asked.
struct Source4
{
    std::vector<uint32_t> px = std::vector<uint32_t>(16);
    Source4()
    {
        for (int i = 0; i < 16; ++i)
            px[size_t(i)] = uint32_t((i % 4) + 16 * (i / 4));
    }
    uint32_t &at(int x, int y) { return px[size_t(y * 4 + x)]; }
};

TEST(ScalerEdgeRule, CornersEdgesAndTransparentNeighbours)
{
    Source4 s;
    EXPECT_EQ(scriptScaler::edgePixel(s.px.data(), 4, 4, -1, -1), s.at(0, 0));
    EXPECT_EQ(scriptScaler::edgePixel(s.px.data(), 4, 4, 9, -3), s.at(3, 0));
    EXPECT_EQ(scriptScaler::edgePixel(s.px.data(), 4, 4, 7, 7), s.at(3, 3));
    EXPECT_EQ(scriptScaler::edgePixel(s.px.data(), 4, 4, 2, 1), s.at(2, 1));

    // src(2, -5): E = (2, 0), A = (1, 0), B = (3, 0).
    struct Case { uint32_t e, a, b; int answer; } cases[] = {
        {T | 2, 1, 3, 0},          // E transparent: E
        {2, 7, 7, 1},              // A equals B: A
        {2, T | 1, T | 3, 1},      // A transparent: A
        {2, 1, T | 3, 2},          // B transparent: B
        {2, 1, 3, 0},              // otherwise E
    };
    for (const Case &c : cases) {
        Source4 t;
        t.at(2, 0) = c.e;
        t.at(1, 0) = c.a;
        t.at(3, 0) = c.b;
        const uint32_t want = c.answer == 0 ? c.e : c.answer == 1 ? c.a : c.b;
        EXPECT_EQ(scriptScaler::edgePixel(t.px.data(), 4, 4, 2, -5), want) << c.answer;
    }

    // src(4, 0): E = (3, 0) at the end of the right edge, inner neighbour (3, 1).
    Source4 u;
    EXPECT_EQ(scriptScaler::edgePixel(u.px.data(), 4, 4, 4, 0), u.at(3, 0));
    u.at(3, 1) |= T;
    EXPECT_EQ(scriptScaler::edgePixel(u.px.data(), 4, 4, 4, 0), u.at(3, 1));
    u.at(3, 0) |= T;
    EXPECT_EQ(scriptScaler::edgePixel(u.px.data(), 4, 4, 4, 0), u.at(3, 0));
    // The bottom end of the left edge looks up.
    Source4 v;
    v.at(0, 2) |= T;
    EXPECT_EQ(scriptScaler::edgePixel(v.px.data(), 4, 4, -1, 3), v.at(0, 2));

    // One pixel wide: the edge pixel itself.
    const uint32_t column[3] = {1, T | 2, 3};
    EXPECT_EQ(scriptScaler::edgePixel(column, 1, 3, 0, -1), 1u);
    EXPECT_EQ(scriptScaler::edgePixel(column, 1, 3, 5, 0), T | 2);   // the column's end: inner neighbour
    EXPECT_EQ(scriptScaler::edgePixel(column, 1, 3, -1, 1), T | 2);
}

TEST(ScalerFunctions, SetAndDstStayInsideTheDestination)
{
    scriptScaler s;
    std::vector<uint32_t> src(4 * 2, 5), dst(8 * 4, 0);
    s.src = src.data();
    s.dst = dst.data();
    s.width = 4;
    s.height = 2;
    s.scale = 2;
    for (auto [x, y] : {std::pair{8, 0}, {0, 4}, {-1, 0}, {0, -1}})
        s.setPixel(x, y, 99);
    for (uint32_t v : dst)
        EXPECT_EQ(v, 0u);
    s.setPixel(7, 3, 42);
    EXPECT_EQ(dst[31], 42u);
    EXPECT_EQ(s.dstPixel(7, 3), 42u);
    EXPECT_EQ(s.dstPixel(9, 9), 42u);   // nearest corner
    EXPECT_EQ(s.srcPixel(1, 1), 5u);
}

// Fields: blue, green, red 5 bits at 0, 5, 10; multipliers 3 bits at 16, 19, 22.
uint32_t pixel(int b, int g, int r, int mb = 0, int mg = 0, int mr = 0)
{
    return uint32_t(b) | uint32_t(g) << 5 | uint32_t(r) << 10 | uint32_t(mb) << 16 | uint32_t(mg) << 19 |
           uint32_t(mr) << 22;
}

TEST(ScalerFunctions, MixAcrossClassesPicksAnEnd)
{
    scriptScaler s;
    const uint32_t a = T | pixel(1, 2, 3), b = pixel(30, 20, 10);
    EXPECT_EQ(s.mixColors(0.5f, a, b), b);
    EXPECT_EQ(s.mixColors(0.49f, a, b), a);
    EXPECT_EQ(s.mixColors(0.7f, P | pixel(1, 1, 1), pixel(2, 2, 2)), pixel(2, 2, 2));
    EXPECT_EQ(s.mixColors(0.3f, a, a), a);
}

TEST(ScalerFunctions, MixBlendsFieldsAndKeepsTheFlagsOfA)
{
    scriptScaler s;
    const uint32_t a = P | pixel(0, 8, 31, 0, 7, 2), b = P | pixel(31, 16, 0, 7, 0, 6);
    // Beyond 1 clamps to b's fields with a's flags; bits 25-30 clear.
    EXPECT_EQ(s.mixColors(2.0f, a | 0x7E000000u, b), P | pixel(31, 16, 0, 7, 0, 6));
    EXPECT_EQ(s.mixColors(-1.0f, a, b), a);
    // Half way: (0 + 248) / 2 = 124 -> 15; (64 + 128) / 2 = 96 -> 12; 248 / 2 -> 15;
    // multipliers (0 + 224) / 2 = 112 -> 3; 112 -> 3; (64 + 192) / 2 = 128 -> 4.
    EXPECT_EQ(s.mixColors(0.5f, a, b), P | pixel(15, 12, 15, 3, 3, 4));
    // NaN counts as 0.
    EXPECT_EQ(s.mixColors(std::numeric_limits<float>::quiet_NaN(), a, b), a);
}

TEST(ScalerFunctions, BilinearMixPairsP0WithP1UnderTy)
{
    scriptScaler s;
    const uint32_t p0 = T | pixel(1, 0, 0), p1 = pixel(2, 0, 0), p2 = pixel(3, 0, 0), p3 = pixel(4, 0, 0);
    EXPECT_EQ(s.mixColors2(0, 1, p0, p1, p2, p3), p0);
    EXPECT_EQ(s.mixColors2(1, 1, p0, p1, p2, p3), T | p1);
    EXPECT_EQ(s.mixColors2(1, 0, p0, p1, p2, p3), T | p2);
    EXPECT_EQ(s.mixColors2(0, 0, p0, p1, p2, p3), T | p3);
    EXPECT_EQ(s.mixColors2(-5, 7, p0, p1, p2, p3), p0);   // clamped
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.mixColors2(nan, nan, p0, p1, p2, p3), T | p3);
}

TEST(ScalerFunctions, DistanceOverTheSixFields)
{
    scriptScaler s;
    const uint32_t full = pixel(31, 31, 31, 7, 7, 7);
    EXPECT_EQ(s.distance(full, full), 0);
    EXPECT_EQ(s.distance(T, full | P), 1416);
    EXPECT_EQ(s.distance(pixel(1, 0, 0), pixel(0, 0, 0, 0, 1)), 8 + 32);
}

// The destination after one corner call on a 1 x 1 source at scale S.
std::vector<uint32_t> cornerBlock(int S, float a, float b, int mode)
{
    scriptScaler s;
    std::vector<uint32_t> src(1, 0), dst(size_t(S * S), 0);
    s.src = src.data();
    s.dst = dst.data();
    s.width = s.height = 1;
    s.scale = S;
    s.corner(a, b, 0, 0, mode, pixel(31, 0, 0), pixel(0, 0, 31));
    return dst;
}

std::string picture(const std::vector<uint32_t> &block, int S)
{
    // '.' untouched, else the blue field of the value as a hex digit / 2.
    std::string out;
    for (int y = 0; y < S; ++y) {
        for (int x = 0; x < S; ++x) {
            const uint32_t v = block[size_t(y * S + x)];
            out += v == 0 ? '.' : "0123456789ABCDEF"[(v & 31) / 2];
        }
        out += '/';
    }
    return out;
}

TEST(ScalerCorner, HalfHeightAtScaleThree)
{
    // Mode bit 1 rounds: n = trunc(3 x 0.5 + 0.5) = 2 rows are walked (the
    // second starts past the block); without it n = trunc(1.5) = 1.
    EXPECT_EQ(picture(cornerBlock(3, 0.0f, 0.5f, 2), 3), ".../.../73./");
    EXPECT_EQ(picture(cornerBlock(3, 0.0f, 0.5f, 0), 3), ".37/.../.../");
    EXPECT_EQ(picture(cornerBlock(3, 0.0f, 0.0f, 2), 3), ".../.../.../");   // n = 0: nothing
}

TEST(ScalerCorner, FourModesTurnThePatternClockwise)
{
    const char *golden[4] = {
        "..37/...B/..../..../",   // top right: c2 (blue 0) along the top, c1 along the right
        "..../..../..../...7/",   // bottom right (bits 0 and 1 differ: half a pixel in)
        "..../..../..../7.../",   // bottom left (likewise)
        "7B../3.../..../..../",   // top left
    };
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(picture(cornerBlock(4, 0.5f, 0.5f, mode), 4), golden[mode]) << mode;
}

TEST(ScalerCorner, WritesNothingOutsideTheDestination)
{
    scriptScaler s;
    const int S = 3;
    std::vector<uint32_t> src(4, 0), guarded(2 * S * 2 * S + 64, 0xDEADBEEF);
    uint32_t *dst = guarded.data() + 32;
    std::fill(dst, dst + 4 * S * S, 0u);
    s.src = src.data();
    s.dst = dst;
    s.width = s.height = 2;
    s.scale = S;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int mode = 0; mode < 4; ++mode) {
        s.corner(0.0f, 5.0f, 1, 1, mode, 1, 2);          // b > 1: n above S
        s.corner(-3.0f, 1e9f, 0, 0, mode, 1, 2);         // huge n
        s.corner(0.0f, 1.0f, 5, -7, mode, 1, 2);         // outside the source
        s.corner(0.0f, 1.0f, -2147483647, 2147483647, mode, 1, 2);
        s.corner(nan, nan, 0, 0, mode, 1, 2);
    }
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(guarded[size_t(i)], 0xDEADBEEFu);
        EXPECT_EQ(guarded[guarded.size() - 1 - size_t(i)], 0xDEADBEEFu);
    }
}

// ---- scripts ---------------------------------------------------------------------

TEST(ScalerScripts, SetUpRegistersEverything)
{
    scriptScaler s;
    EXPECT_EQ(str(s.errorText), "");
}

TEST(ScalerScripts, SyntaxErrorsGiveOneErrLineEachThenTheAdvice)
{
    scriptScaler s;
    const int r = s.build(AString("m"), AString("void filter(int scale, uint w, uint h)\n{\n  x = 1;\n}\n"
                                                "void other()\n{\n  y = 2;\n}\n"));
    EXPECT_LT(r, 0);
    const std::string text = str(s.errorText);
    int errs = 0;
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string line = text.substr(at, nl - at);
        if (line.find(" : ERR  : ") != std::string::npos) {
            ++errs;
            EXPECT_EQ(line.rfind("m (", 0), 0u) << line;
        }
    }
    EXPECT_EQ(errs, 2) << text;
    EXPECT_NE(text.find("m (3, 3) : ERR  : "), std::string::npos) << text;
    const std::string advice = "Please correct the errors in the script and try again.\n";
    ASSERT_GE(text.size(), advice.size());
    EXPECT_EQ(text.substr(text.size() - advice.size()), advice);
    // A failed build is not a module to select.
    EXPECT_EQ(s.select(AString("m")), -1);
}

TEST(ScalerScripts, SelectionFailures)
{
    scriptScaler s;
    ASSERT_EQ(s.build(AString("nofilter"), AString("void other() {}\n")), 0);
    EXPECT_EQ(s.select(AString("nofilter")), -1);
    EXPECT_EQ(str(s.errorText), "The script must have the function 'void filter(int scale, uint w, uint h)'. "
                                "Please add it and try again.\n");
    EXPECT_EQ(s.select(AString("")), -1);
    EXPECT_EQ(str(s.errorText), "Can't find module \n");
    EXPECT_EQ(s.select(AString("absent")), -1);
    EXPECT_EQ(str(s.errorText), "Can't find module absent\n");
}

TEST(ScalerScripts, RunWithoutAFilterLeavesTheDestination)
{
    scriptScaler s;
    const uint32_t src[4] = {1, 2, 3, 4};
    uint32_t dst[16] = {};
    EXPECT_EQ(s.run(dst, src, 2, 2, 2), -1);
    ASSERT_EQ(s.build(AString("f"), AString("void filter(int scale, uint w, uint h) {}\n")), 0);
    ASSERT_EQ(s.select(AString("f")), 0);
    ASSERT_EQ(s.select(AString("gone")), -1);   // a failed selection drops the filter
    EXPECT_EQ(s.run(dst, src, 2, 2, 2), -1);
    for (uint32_t v : dst)
        EXPECT_EQ(v, 0u);
}

TEST(ScalerScripts, EmptyFilterReplicates)
{
    scriptScaler s;
    ASSERT_EQ(s.build(AString("f"), AString("void filter(int scale, uint w, uint h) {}\n")), 0);
    ASSERT_EQ(s.select(AString("f")), 0);
    const uint32_t src[6] = {1, 2, 3, 4, 5, 6};   // 3 x 2
    std::vector<uint32_t> dst(9 * 6, 0);
    EXPECT_EQ(s.run(dst.data(), src, 3, 2, 3), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x)
            EXPECT_EQ(dst[size_t(y * 9 + x)], src[(y / 3) * 3 + x / 3]) << x << "," << y;
}

TEST(ScalerScripts, ScriptsReachEveryFunction)
{
    scriptScaler s;
    const char *script =
        "void filter(int scale, uint w, uint h)\n"
        "{\n"
        "  array<uint> seen(2);\n"
        "  seen[0] = src(-1, -1);\n"
        "  seen[1] = dst(0, 0);\n"
        "  set(0, 0, mix(1.0, seen[0], src(1, 0)));\n"
        "  set(1, 0, mix(0.0, 0.0, src(0, 0), src(1, 0), src(1, 1), src(0, 1)));\n"
        "  set(2, 0, uint(dist(src(0, 0), src(1, 1))));\n"
        "  set(3, 0, uint(floor(sqrt(16.0))));\n"
        "  corner(0.0, 1.0, 0, 1, 0, 7, 7);\n"
        "}\n";
    ASSERT_EQ(s.build(AString("all"), AString(script)), 0) << str(s.errorText);
    ASSERT_EQ(s.select(AString("all")), 0);
    const uint32_t src[4] = {pixel(1, 0, 0), pixel(2, 0, 0), pixel(3, 0, 0), pixel(4, 0, 0)};
    std::vector<uint32_t> dst(16, 0);
    ASSERT_EQ(s.run(dst.data(), src, 2, 2, 2), 0) << str(s.errorText);
    EXPECT_EQ(dst[0], pixel(2, 0, 0));
    EXPECT_EQ(dst[1], pixel(3, 0, 0));   // ty 0: the p3, p2 pair, tx 0: p3 = src(0, 1)
    EXPECT_EQ(dst[2], uint32_t(3 * 8));
    EXPECT_EQ(dst[3], 4u);
    EXPECT_EQ(dst[2 * 4 + 1], 7u);       // the corner's top-right pixel of block (0, 1)
}

TEST(ScalerScripts, ExceptionReturnsThreeWithItsText)
{
    scriptScaler s;
    ASSERT_EQ(s.build(AString("boom"), AString("void filter(int scale, uint w, uint h)\n"
                                               "{\n  set(0, 0, 9);\n  int z = 0;\n  set(1, 0, 1 / z);\n}\n")),
              0);
    ASSERT_EQ(s.select(AString("boom")), 0);
    const uint32_t src[1] = {5};
    uint32_t dst[4] = {};
    EXPECT_EQ(s.run(dst, src, 1, 1, 2), 3);
    EXPECT_EQ(str(s.errorText), "An exception Divide by zero occurred. Please correct the code and try again.\n");
    // The destination keeps the replication and what the script did before.
    EXPECT_EQ(dst[0], 9u);
    EXPECT_EQ(dst[1], 5u);
    // The next run starts clean.
    EXPECT_EQ(s.run(dst, src, 1, 1, 2), 3);
}

}  // namespace
