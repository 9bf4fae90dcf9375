// The OpenGL font without GL: page packing, the page cache and its use-order
// list, the UTF-8 walk, measuring and the layout of drawText.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixed_font.h"

namespace {

// ---- packing ---------------------------------------------------------------------

TEST(FontPacking, RowsStartAtOneWithOnePixelGaps)
{
    // Default FixedFont glyphs are 8 x 16. Cells store coordinates divided by the 256-pixel atlas
    // size, hence the * 256. Glyph n sits at x = 1 + 9n: cell 27 ends at 244 + 7 = 251, while a
    // 29th glyph would start at 253 and end at 260, past column 255. So each row holds 28 glyphs,
    // and rows are 17 apart: y = 1, 18, 35, 52.
    FixedFont font;
    font.buildPage(0);
    ASSERT_EQ(font.atlases.size(), 1u);
    AGLFontPage &page = font.pages.valueRef(font.family).valueRef(0);
    // The line height of the page is the height of its tallest glyph.
    EXPECT_EQ(page.lineHeight, 16.0f);
    // 8-wide glyphs at x = 1, 10, ... : 28 fit before column 255.
    const struct { int cell; int x; int y; } cases[] = {
        {0, 1, 1}, {1, 10, 1}, {27, 1 + 27 * 9, 1}, {28, 1, 18}, {56, 1, 35}, {84, 1, 52}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(page.cells.at(c.cell).u * 256, c.x);
        EXPECT_EQ(page.cells.at(c.cell).v * 256, c.y);
        EXPECT_EQ(page.cells.at(c.cell).w * 256, 8);
        EXPECT_EQ(page.cells.at(c.cell).h * 256, 16);
        EXPECT_EQ(page.cells.at(c.cell).texture, 0);
    }
    // Each glyph is filled with 0xFF000000 plus its code, and every pixel between glyphs stays 0.
    // Glyph 0 covers x 1..8 and y 1..16.
    const AImage &atlas = font.atlases[0];
    EXPECT_EQ(atlas.pixel(0, 0), 0u);                  // border
    EXPECT_EQ(atlas.pixel(1, 1), 0xFF000000u);         // glyph 0
    EXPECT_EQ(atlas.pixel(8, 16), 0xFF000000u);
    EXPECT_EQ(atlas.pixel(9, 1), 0u);                  // gap between glyphs
    EXPECT_EQ(atlas.pixel(1, 17), 0u);                 // gap between rows
    EXPECT_EQ(atlas.pixel(10, 1), 0xFF000001u);        // glyph 1
    // Cell 28 opens the second row at (1, 18).
    EXPECT_EQ(atlas.pixel(1, 18), 0xFF000000u | 28);
}

TEST(FontPacking, GlyphThatWouldPassColumn255StartsANewRow)
{
    FixedFont font;
    // A row is as tall as its tallest glyph, and the next row starts one pixel below it.
    font.size = [](uint16_t code) {
        switch (code) {
        case 0: return std::make_pair(248, 12);   // next x = 250
        case 1: return std::make_pair(10, 16);    // 250 + 10 > 255
        case 2: return std::make_pair(244, 5);    // at x = 12: 244 + 12 > 255
        default: return std::make_pair(0, 0);
        }
    };
    font.buildPage(0);
    AGLFontPage &page = font.pages.valueRef(font.family).valueRef(0);
    EXPECT_EQ(page.cells.at(1).u * 256, 1);
    EXPECT_EQ(page.cells.at(1).v * 256, 1 + 1 + 12);   // previous row height 12, one gap
    // Glyph 2 at x = 12: 244 + 12 = 256 > 255, a new row below the 16-high one.
    EXPECT_EQ(page.cells.at(2).u * 256, 1);
    EXPECT_EQ(page.cells.at(2).v * 256, 14 + 17);
    // Empty glyphs move x by one and take no room.
    EXPECT_EQ(page.cells.at(3).u * 256, 1 + 244 + 1);
    EXPECT_EQ(page.cells.at(4).u * 256, 1 + 244 + 2);
    EXPECT_EQ(page.cells.at(4).w, 0.0f);
    // Glyph 2 is only 5 high, so the line height comes from glyph 1's 16.
    EXPECT_EQ(page.lineHeight, 16.0f);
}

TEST(FontPacking, GlyphThatWouldPassRow255OpensANewAtlas)
{
    FixedFont font;
    // With 100-high glyphs, a third row at 203 would end at 302, so each atlas holds two rows of
    // 28. The 256 glyphs therefore fill five atlases: 0..55, 56..111, 112..167, 168..223 and
    // 224..255.
    font.size = [](uint16_t) { return std::make_pair(8, 100); };
    font.buildPage(0);
    AGLFontPage &page = font.pages.valueRef(font.family).valueRef(0);
    // Rows at y = 1 and 102; a third at 203 would pass 255: 56 glyphs per atlas.
    EXPECT_EQ(page.cells.at(55).texture, 0);
    EXPECT_EQ(page.cells.at(55).v * 256, 102);
    EXPECT_EQ(page.cells.at(56).texture, 1);
    EXPECT_EQ(page.cells.at(56).u * 256, 1);
    EXPECT_EQ(page.cells.at(56).v * 256, 1);
    EXPECT_EQ(page.cells.at(255).texture, 4);
    EXPECT_EQ(page.textures.length(), 5);
    EXPECT_EQ(font.atlases.size(), 5u);
    // Each atlas starts clean: the second holds glyph 56 at (1, 1), not glyph 0's rows.
    EXPECT_EQ(font.atlases[1].pixel(1, 1), 0xFF000000u | 56);
    // The last atlas holds glyphs 224-255: 28 in its first row, 4 in the second.
    EXPECT_EQ(font.atlases[4].pixel(1, 150), 0xFF000000u | 252);
    // Row two of the last atlas starts at y = 102 with only four glyphs. x = 40 falls in the fifth
    // slot, 37..44, which stays empty.
    EXPECT_EQ(font.atlases[4].pixel(40, 150), 0u);
    EXPECT_EQ(page.lineHeight, 100.0f);
}

// codes records each code the font was asked for as 16 bits. Page 0x1F6 holds 0x1F600..0x1F6FF,
// which wrap to 0xF600..0xF6FF.
TEST(FontPacking, GlyphCodesOfHighPagesWrapAt16Bits)
{
    FixedFont font;
    font.buildPage(0x1F6);   // U+1F600 page
    ASSERT_EQ(font.codes.size(), 256u);
    EXPECT_EQ(font.codes.front(), 0xF600);
    EXPECT_EQ(font.codes.back(), 0xF6FF);
    // Cleared so that front() shows the first code of the next page.
    font.codes.clear();
    font.buildPage(0x7FFFFF);   // the highest page a six-byte form reaches
    // Page 0x7FFFFF starts at code 0x7FFFFF00, whose low 16 bits are 0xFF00.
    EXPECT_EQ(font.codes.front(), 0xFF00);
}

// ---- cache ---------------------------------------------------------------------------

bool cached(AGLFont &font, int page)
{
    // The family is looked up first, so valueRef is only reached for a family that is present.
    return font.pages.indexOf(font.family) >= 0 && font.pages.valueRef(font.family).indexOf(page) >= 0;
}

TEST(FontCache, KeepsLimitPlusOnePagesAndEvictsTheLeastRecentlyUsed)
{
    // A limit of 16 keeps 17 pages. The 18th build evicts page 0, the least recently used.
    FixedFont font(16);
    for (int p = 0; p < 17; ++p)
        font.buildPage(p);
    EXPECT_EQ(font.cachedPages(), 17);
    font.buildPage(17);
    EXPECT_EQ(font.cachedPages(), 17);
    EXPECT_FALSE(cached(font, 0));
    EXPECT_TRUE(cached(font, 1));

    // Using page 1 moves it to the back: page 2 goes next.
    const AString text("\xC4\x80");   // U+0100, page 1
    // Measuring a character from page 1 counts as a use.
    font.textSize(text);
    font.buildPage(18);
    EXPECT_TRUE(cached(font, 1));
    EXPECT_FALSE(cached(font, 2));
    EXPECT_EQ(font.cachedPages(), 17);
}

TEST(FontCache, FamiliesHaveTheirOwnPagesAndClearEmptiesAll)
{
    FixedFont font(16);
    font.textSize(AString("a"));
    font.family = AString("other");
    font.textSize(AString("a"));
    // The same page 0, but the second family builds its own copy.
    EXPECT_EQ(font.builtPages, 2);
    EXPECT_EQ(font.pages.count(), 2);
    font.family = AString("fixed");
    // The first family was "fixed", so page 0 is already there and no build happens.
    font.textSize(AString("b"));   // cached
    EXPECT_EQ(font.builtPages, 2);
    // Drops every family and empties the use-order list, so the next measurement has to rebuild
    // page 0.
    font.clearCache();
    EXPECT_EQ(font.pages.count(), 0);
    EXPECT_EQ(font.cachedPages(), 0);
    EXPECT_EQ(font.recent.head, -1);
    EXPECT_EQ(font.recent.tail, -1);
    font.textSize(AString("b"));
    EXPECT_EQ(font.builtPages, 3);
}

TEST(FontCache, EvictingAFamilysLastPageDropsTheFamily)
{
    // A limit of 0 keeps a single page. Evicting the only page of "one" removes that family's
    // entry too, leaving just "two".
    FixedFont font(0);
    font.family = AString("one");
    font.buildPage(0);
    font.family = AString("two");
    font.buildPage(0);   // limit 0: "one" goes first
    EXPECT_EQ(font.pages.count(), 1);
    EXPECT_TRUE(font.pages.contains(AString("two")));
}

// ---- use-order list ----------------------------------------------------------------

std::vector<int> order(const AGLPageList &list)
{
    std::vector<int> out;
    // Walks forward from head through next links. It is capped at 100 steps so that a loop in the
    // links fails the test instead of hanging.
    for (int i = list.head; i >= 0 && out.size() < 100; i = list.nodes.at(i).next)
        out.push_back(i);
    // The backward links agree.
    std::vector<int> back;
    // The same walk from tail through previous links, collected in front-to-back order.
    for (int i = list.tail; i >= 0 && back.size() < 100; i = list.nodes.at(i).previous)
        back.insert(back.begin(), i);
    EXPECT_EQ(out, back);
    return out;
}

glTextRecord key(int page)
{
    // Every record shares one family; only page varies, which tells the slots apart.
    glTextRecord k;
    k.family = AString("f");
    k.page = page;
    return k;
}

TEST(FontPageList, PushRemoveAndMoveToBackReuseSlots)
{
    AGLPageList list;
    EXPECT_EQ(list.head, -1);
    // pushBack returns the slot it used; new slots are appended in order.
    EXPECT_EQ(list.pushBack(key(10)), 0);
    EXPECT_EQ(list.pushBack(key(11)), 1);
    EXPECT_EQ(list.pushBack(key(12)), 2);
    EXPECT_EQ(order(list), (std::vector<int>{0, 1, 2}));

    list.remove(1);
    EXPECT_EQ(order(list), (std::vector<int>{0, 2}));
    EXPECT_EQ(list.count(), 2);
    // remove unlinks slot 1 but leaves its contents. The freed slot is handed out again before the
    // list grows.
    EXPECT_EQ(list.nodes.at(1).page, 11);   // kept until reused
    EXPECT_EQ(list.pushBack(key(13)), 1);   // the free slot
    EXPECT_EQ(list.nodes.at(1).page, 13);
    EXPECT_EQ(order(list), (std::vector<int>{0, 2, 1}));

    list.moveToBack(0);
    EXPECT_EQ(order(list), (std::vector<int>{2, 1, 0}));
    list.moveToBack(0);   // already the tail
    EXPECT_EQ(order(list), (std::vector<int>{2, 1, 0}));
    list.moveToBack(1);
    EXPECT_EQ(order(list), (std::vector<int>{2, 0, 1}));

    // Indices outside the allocated slots (3, 99 and -1) are ignored by both remove and
    // moveToBack.
    for (int bad : {3, 99, -1}) {
        list.remove(bad);
        list.moveToBack(bad);
    }
    EXPECT_EQ(order(list), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(list.count(), 3);

    list.remove(2);   // head
    list.remove(1);   // tail
    EXPECT_EQ(order(list), (std::vector<int>{0}));
    list.remove(0);
    // With the last node gone, both ends are back to -1.
    EXPECT_EQ(list.head, -1);
    EXPECT_EQ(list.tail, -1);
    EXPECT_EQ(list.count(), 0);
}

// ---- UTF-8 ---------------------------------------------------------------------

std::vector<uint32_t> decodeAll(const std::string &s)
{
    std::vector<uint32_t> out;
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    int i = 0;
    while (i < int(s.size()))
        out.push_back(aglDecodeUtf8(p, int(s.size()), i));
    return out;
}

TEST(FontUtf8, FormsAndBadBytes)
{
    // Forms of up to six bytes decode with no range or overlong check. Each bad byte gives U+FFFD
    // and is consumed on its own, so a cut form yields one replacement per byte and a following
    // "A" still decodes.
    const struct { std::string bytes; std::vector<uint32_t> codes; } cases[] = {
        {"A", {0x41}},
        {"\xD0\x96", {0x416}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"\xF8\x88\x80\x80\x80", {0x200000}},
        {"\xFC\x84\x80\x80\x80\x80", {0x4000000}},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", {0x7FFFFFFF}},
        {"\xC0\x80", {0}},                                   // overlong, not checked
        {"\x80" "A", {0xFFFD, 0x41}},                        // stray continuation byte
        {"\xE2\x82", {0xFFFD, 0xFFFD}},                      // truncated
        {"\xE2\x82" "A", {0xFFFD, 0xFFFD, 0x41}},            // continuation missing
        {"\xFE", {0xFFFD}},
        {"\xFF\xFE" "B", {0xFFFD, 0xFFFD, 0x42}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(decodeAll(c.bytes), c.codes);
    }
}

// A plain decoder written from the rules, for comparison.
std::vector<uint32_t> referenceDecode(const std::vector<uint8_t> &s)
{
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t b = s[i];
        int ones = 0;
        // Counts the leading one bits: 0 for ASCII, 1 for a continuation byte, 2 to 6 for a lead
        // byte, and 7 or 8 for 0xFE and 0xFF.
        while (ones < 8 && (b & (0x80 >> ones)))
            ++ones;
        // A lead byte with n ones is followed by n - 1 continuation bytes; any other count marks
        // the byte as bad.
        const int extra = ones >= 2 && ones <= 6 ? ones - 1 : -1;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // All continuation bytes must lie before the end. The lead keeps its low 6 - extra bits.
        // For D0 96: extra is 1, D0 & 0x1F = 0x10, and (0x10 << 6) | (0x96 & 0x3F) = 0x416.
        bool ok = extra > 0 && i + extra < s.size();
        uint32_t code = ok ? (b & ((1u << (6 - extra)) - 1)) : 0;
        for (int k = 1; ok && k <= extra; ++k) {
            // A byte that is not of the form 10xxxxxx ends the loop. The lead then becomes U+FFFD
            // and only it is consumed, so the next byte is decoded on its own.
            ok = (s[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            out.push_back(code);
            i += extra + 1;
        } else {
            out.push_back(0xFFFD);
            ++i;
        }
    }
    return out;
}

TEST(FontUtf8, EveryLeadByteWithEveryContinuationCountAndCut)
{
    // At most four cached pages, and zero-sized glyphs that take no atlas room. Every lead byte is
    // tried with 0 to 6 continuation bytes and with every prefix, and the decoder must match the
    // reference for each one.
    FixedFont font(4);
    font.size = [](uint16_t) { return std::make_pair(0, 0); };
    for (int lead = 0; lead < 256; ++lead) {
        for (int conts = 0; conts <= 6; ++conts) {
            std::vector<uint8_t> full{uint8_t(lead)};
            for (int k = 0; k < conts; ++k)
                full.push_back(uint8_t(0x80 | ((lead + k * 7) & 0x3F)));
            for (size_t cut = 0; cut <= full.size(); ++cut) {
                std::vector<uint8_t> s(full.begin(), full.begin() + long(cut));
                const std::string str(s.begin(), s.end());
                ASSERT_EQ(decodeAll(str), referenceDecode(s)) << "lead " << lead << " conts " << conts
                                                              << " cut " << cut;
            }
            // The measuring walk takes the same bytes without harm.
            std::string str(full.begin(), full.end());
            str += 'x';
            const AString text(str.data(), int(str.size()));   // cut at a zero byte
            int expected = 0;
            if (!text.isEmpty()) {
                // One line for any non-empty text, plus one for each decoded newline. Empty text
                // leaves lines at 0.
                expected = 1;
                for (uint32_t c : referenceDecode(std::vector<uint8_t>(text.constData(),
                                                                       text.constData() + text.length())))
                    expected += c == 10;
            }
            int lines = 0;
            font.textSize(text, &lines);
            EXPECT_EQ(lines, expected);
        }
    }
}

// ---- measuring -----------------------------------------------------------------

TEST(FontMeasure, LinesTabsAndCarriageReturns)
{
    FixedFont font;
    int lines = 0;
    // Width is that of the widest line, and height is 16 per line: "ab\ncd" measures 16 x 32
    // across two lines.
    AGLSize s = font.textSize(AString("ab\ncd"), &lines);
    EXPECT_EQ(s.width, 16.0f);
    EXPECT_EQ(s.height, 32.0f);
    EXPECT_EQ(lines, 2);

    // A carriage return anywhere adds no width and no line.
    for (const char *t : {"\rab\ncd", "a\rb\ncd", "ab\r\ncd", "ab\ncd\r"}) {
        SCOPED_TRACE(t);
        lines = 0;
        s = font.textSize(AString(t), &lines);
        EXPECT_EQ(s.width, 16.0f);
        EXPECT_EQ(s.height, 32.0f);
        EXPECT_EQ(lines, 2);
    }

    // Empty text measures 0 x 0 and leaves the line count as it was passed in.
    lines = 7;
    s = font.textSize(AString(""), &lines);
    EXPECT_EQ(s.width, 0.0f);
    EXPECT_EQ(s.height, 0.0f);
    EXPECT_EQ(lines, 7);

    // A trailing newline still adds a line's height, and "abc" sets the width to 24.
    EXPECT_EQ(font.textSize(AString("ab\n")).height, 32.0f);
    EXPECT_EQ(font.textSize(AString("abc\nd")).width, 24.0f);
}

TEST(FontMeasure, TabStops)
{
    FixedFont font;
    // x is 4 wide; everything else, the tab included, is 8. A tab moves the pen to the next
    // multiple of its own advance strictly past the pen, so a pen already on a stop still moves a
    // full step.
    font.size = [](uint16_t code) {
        return code == 'x' ? std::make_pair(4, 16) : std::make_pair(8, 16);
    };
    // The tab's own advance is 8: pen 20 -> 24, pen 24 -> 32.
    EXPECT_EQ(font.textSize(AString("xxxxx\t")).width, 24.0f);      // 20
    EXPECT_EQ(font.textSize(AString("aaa\t")).width, 32.0f);        // 24
    EXPECT_EQ(font.textSize(AString("\t")).width, 8.0f);            // 0 -> 8
}

TEST(FontMeasure, FixedAdvanceAndSpacing)
{
    FixedFont font;
    font.size = [](uint16_t code) { return std::make_pair(code == 'i' ? 2 : 12, 16); };
    // With fixed set, every glyph advances by spacing whatever its width: "iWi" is 3 x 10. In
    // "ab\tc" the tab moves from 20 to the next multiple of 10, which is 30, and c then ends at
    // 40.
    font.fixed = true;
    font.spacing = 10;
    EXPECT_EQ(font.textSize(AString("iWi")).width, 30.0f);
    EXPECT_EQ(font.textSize(AString("ab\tc")).width, 40.0f);   // tab at 20 -> 30
    // Without fixed, spacing is added after each glyph's own width. A different family is used for
    // these settings.
    font.family = AString("spaced");
    font.fixed = false;
    font.spacing = 1;
    EXPECT_EQ(font.textSize(AString("iW")).width, 2 + 1 + 12 + 1.0f);
}

TEST(FontMeasure, ZeroAdvanceTabMovesNothing)
{
    FixedFont font;
    // A tab with zero advance leaves the pen where it is, so "ab\tc" is just three glyphs, 24
    // wide.
    font.size = [](uint16_t code) { return code == '\t' ? std::make_pair(0, 0) : std::make_pair(8, 16); };
    EXPECT_EQ(font.textSize(AString("ab\tc")).width, 24.0f);
    font.family = AString("fixed zero");
    font.fixed = true;   // spacing 0: every advance is 0
    EXPECT_EQ(font.textSize(AString("a\tb")).width, 0.0f);
}

// ---- layout ----------------------------------------------------------------------

const double square[12] = {0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0};

// Copies each line using its length rather than a terminator.
std::vector<std::string> linesOf(const AGLTextLayout &l)
{
    std::vector<std::string> out;
    for (const AString &s : l.lines)
        out.emplace_back(s.constData(), size_t(s.length()));
    return out;
}

TEST(FontLayout, WrapsALongLineWithKOneAndLimitHalf)
{
    FixedFont font;
    // 25 glyphs of 8 x 16: 200 x 16 into 100 x 100.
    const AGLTextLayout l = font.layoutText(AString("aaaaa aaaaa aaaaa aaaaa a"), square, 0x100, 1);
    EXPECT_TRUE(l.wrapping);
    EXPECT_EQ(l.k, 1.0);
    EXPECT_EQ(l.limit, 0.5);
    // (40 + 8) / 200 per word: the third passes 0.5 and stays on its line.
    EXPECT_EQ(linesOf(l), (std::vector<std::string>{"aaaaa aaaaa aaaaa", "aaaaa a"}));
    // Only a line ended by wrapping is marked; the last line ends with the text.
    EXPECT_TRUE(l.wrapped.at(0));
    EXPECT_FALSE(l.wrapped.at(1));
    // 17 glyphs, 136 wide: shrunk to fit, never enlarged.
    EXPECT_DOUBLE_EQ(l.fit, 100.0 / 136.0);
    ASSERT_EQ(l.spans.length(), 2);
    // Corner 1 is the top-right. The 136-wide first line, times 100 / 136, ends exactly at the
    // right edge.
    EXPECT_NEAR(l.spans.at(0).corners[1][0], 100.0f, 1e-3);
}

TEST(FontLayout, WrapsABlockWithKRootTwoAndShrinksIt)
{
    FixedFont font;
    // 50 glyphs of 8 x 50 make a 400 x 50 line. The limit grows by the factor sqrt(2) over 100 /
    // 400, and the resulting lines still have to be shrunk.
    font.size = [](uint16_t) { return std::make_pair(8, 50); };
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += i ? " aaaa" : "aaaa";
    ASSERT_EQ(text.size(), 49u);
    text += "a";   // 50 glyphs: 400 x 50
    const AGLTextLayout l = font.layoutText(AString(text.c_str()), square, 0x100, 1);
    EXPECT_DOUBLE_EQ(l.k, std::sqrt(2.0));
    EXPECT_NEAR(l.limit, std::sqrt(2.0) * 100 / 400, 1e-12);
    EXPECT_GT(l.lines.length(), 2);
    EXPECT_LT(l.fit, 1.0);
    // Every corner of every span stays inside the 100 x 100 square, allowing for rounding.
    for (const AGLTextSpan &s : l.spans)
        for (const auto &c : s.corners) {
            EXPECT_GE(c[0], -1e-3f);
            EXPECT_LE(c[0], 100 + 1e-3f);
            EXPECT_GE(c[1], -1e-3f);
            EXPECT_LE(c[1], 100 + 1e-3f);
        }
}

TEST(FontLayout, TextThatFitsIsNotWrappedOrEnlarged)
{
    FixedFont font;
    // "ab cd" is 40 x 16 and fits, so nothing wraps and fit stays 1 rather than growing to fill
    // the square.
    const AGLTextLayout l = font.layoutText(AString("ab cd"), square, 0x10C, 1);
    EXPECT_FALSE(l.wrapping);
    EXPECT_EQ(l.fit, 1.0);
    ASSERT_EQ(l.spans.length(), 1);   // a line that is not wrapped is drawn left aligned
    EXPECT_FLOAT_EQ(l.spans.at(0).corners[1][0], 40.0f);
}

TEST(FontLayout, VerticalAndHorizontalPlacement)
{
    FixedFont font;   // "abcde\nfg": 40 x 32 in 100 x 100
    // Flag 1 puts the block at the bottom: 100 - 32 = 68. Flag 2 centres it: (100 - 32) / 2 = 34.
    // Flag 3 gives each line half the height and centres it there: 17 and 50 + 17 = 67. Flag 4
    // aligns each line right: 100 - 40 = 60 and 100 - 16 = 84. Flag 8 centres each line: 30 and
    // 42.
    const struct { int flags; float x0[2]; float y0[2]; } cases[] = {
        {0, {0, 0}, {0, 16}},
        {1, {0, 0}, {68, 84}},
        {2, {0, 0}, {34, 50}},
        {3, {0, 0}, {17, 67}},   // each line centred in its half
        {4, {60, 84}, {0, 16}},
        {6, {60, 84}, {34, 50}},
        {8, {30, 42}, {0, 16}},
        {0xA, {30, 42}, {34, 50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        const AGLTextLayout l = font.layoutText(AString("abcde\nfg"), square, c.flags, 1);
        ASSERT_EQ(l.spans.length(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(l.spans.at(i).corners[0][0], c.x0[i], 1e-4);
            EXPECT_NEAR(l.spans.at(i).corners[0][1], c.y0[i], 1e-4);
            // Corner 3 is the bottom-left, so each line is exactly one 16-pixel glyph high.
            EXPECT_NEAR(l.spans.at(i).corners[3][1] - l.spans.at(i).corners[0][1], 16, 1e-4);
        }
    }
}

TEST(FontLayout, ScaleEnlargesTheTextInsideTheQuad)
{
    FixedFont font;
    // Scale 2 doubles the 16 x 16 "ab" to 32 x 32 from the top-left, so corner 2, the
    // bottom-right, lands at (32, 32).
    const AGLTextLayout l = font.layoutText(AString("ab"), square, 0, 2);
    ASSERT_EQ(l.spans.length(), 1);
    EXPECT_NEAR(l.spans.at(0).corners[2][0], 32, 1e-4);
    EXPECT_NEAR(l.spans.at(0).corners[2][1], 32, 1e-4);
}

TEST(FontLayout, JustifiedLinesSpreadTheirWordsOverTheWidth)
{
    FixedFont font;
    const AGLTextLayout l = font.layoutText(AString("aa bbb c dd eeee ff ggg h ii jjj kk"), square, 0x10C, 1);
    ASSERT_TRUE(l.wrapping);
    ASSERT_TRUE(l.wrapped.at(0));
    // The words of the first line: the first starts at the left edge, the last
    // ends at the right, and the gaps are equal.
    std::vector<const AGLTextSpan *> first;
    // The first line has one span per word, and all of them share its top y.
    for (const AGLTextSpan &s : l.spans)
        if (s.corners[0][1] == l.spans.at(0).corners[0][1])
            first.push_back(&s);
    ASSERT_GE(first.size(), 3u);
    EXPECT_NEAR(first.front()->corners[0][0], 0, 1e-3);
    EXPECT_NEAR(first.back()->corners[1][0], 100, 1e-3);
    const float gap = first[1]->corners[0][0] - first[0]->corners[1][0];
    // The stretched gap is never narrower than one space, which is 8 scaled by fit.
    EXPECT_GE(gap, 8 * l.fit - 1e-3);   // at least a space
    for (size_t i = 1; i < first.size(); ++i)
        EXPECT_NEAR(first[i]->corners[0][0] - first[i - 1]->corners[1][0], gap, 1e-3);
    // The last line is not stretched.
    const AGLTextSpan &last = l.spans.at(l.spans.length() - 1);
    EXPECT_LT(last.corners[1][0], 100 - 1);
}

TEST(FontLayout, EmptyAndDegenerateInputsLayOutNothing)
{
    FixedFont font;
    // Empty text, or text that is only newlines, gives nothing to draw.
    EXPECT_EQ(font.layoutText(AString(""), square, 0x10C, 1).spans.length(), 0);
    EXPECT_EQ(font.layoutText(AString("\n\n"), square, 0x10C, 1).spans.length(), 0);
    const double flat[12] = {0, 0, 0, 100, 0, 0, 100, 0, 0, 0, 0, 0};
    // The flat quad has its lower corners on y = 0, giving zero height, so no spans come back.
    EXPECT_EQ(font.layoutText(AString("abc"), flat, 0x10C, 1).spans.length(), 0);
}

}  // namespace
