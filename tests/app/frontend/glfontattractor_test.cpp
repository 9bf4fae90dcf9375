// Glyphs rendered by Qt: size, colour and coverage, the font switch through
// the description text, and the source-code export.
#include <QFont>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <string>

#include "glfontattractor.h"

namespace {

TEST(GlyphSource, DefaultsToBoldCourier14WithRelativeSpacing)
{
    glFontAttractor font;
    QFont f;
    // The default family is a QFont description string that Qt can parse back into a font.
    ASSERT_TRUE(f.fromString(font.family.toQString()));
    EXPECT_EQ(f.family(), QStringLiteral("Courier"));
    EXPECT_EQ(f.pointSize(), 14);
    // A weight of 75 is QFont::Bold on Qt 5's weight scale.
    EXPECT_EQ(f.weight(), 75);
    EXPECT_FALSE(f.italic());
    EXPECT_EQ(font.pageLimit, 16);
    EXPECT_EQ(font.letterSpacing(), 0.0f);
    EXPECT_FALSE(font.fixedAdvance());
}

TEST(GlyphSource, SpaceIsAnAdvanceByLineBlockOfTransparentWhite)
{
    glFontAttractor font;
    QFont f;
    f.fromString(font.family.toQString());
    const QFontMetrics m(f);
    const AImage space = font.glyph(' ');
    // The space glyph is as wide as the font's advance for a space and as tall as a line, and
    // every pixel must be 0x00FFFFFF.
    EXPECT_EQ(space.width(), m.horizontalAdvance(QChar(' ')));
    EXPECT_EQ(space.height(), m.height());
    ASSERT_FALSE(space.isEmpty());
    for (int64_t i = 0; i < space.pixelCount(); ++i)
        ASSERT_EQ(space.constPixels()[i], 0x00FFFFFFu) << i;
}

TEST(GlyphSource, LetterIsWhiteWithCoverageInAlpha)
{
    glFontAttractor font;
    const AImage w = font.glyph('W');
    ASSERT_FALSE(w.isEmpty());
    int opaque = 0, partial = 0;
    for (int64_t i = 0; i < w.pixelCount(); ++i) {
        const uint32_t p = w.constPixels()[i];
        // Alpha is the top byte. Pixels with zero alpha must be exactly transparent white, and the
        // rest are counted as fully or partly covered.
        const uint32_t a = p >> 24;
        if (a == 0) {
            EXPECT_EQ(p, 0x00FFFFFFu);
        } else if (a == 255)
            ++opaque;
        else
            ++partial;
        // Premultiplied-free white: every covered pixel is white.
        if (a != 0) {
            EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu);
        }
    }
    EXPECT_GT(opaque, 0);
    EXPECT_GT(partial, 0);   // antialiased edges
}

TEST(GlyphSource, CharactersWithoutWidthGiveEmptyImages)
{
    glFontAttractor font;
    // A line feed (10), a zero-width space (0x200B) and a combining acute accent (0x0301) have no
    // width, so each must give an empty image rather than a blank block.
    for (uint16_t code : {uint16_t(10), uint16_t(0x200B), uint16_t(0x0301)}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(font.glyph(code).isEmpty());
    }
}

TEST(GlyphSource, SmallerPointSizeGivesLowerGlyphs)
{
    glFontAttractor font;
    // The size is changed by assigning a new description to family, and the next glyph call must
    // pick it up.
    font.family = AString(QFont(QStringLiteral("Courier"), 16, 75).toString());
    const int h16 = font.glyph('A').height();
    font.family = AString(QFont(QStringLiteral("Courier"), 14, 75).toString());
    const int h14 = font.glyph('A').height();
    EXPECT_LT(h14, h16);
    // The measured line follows the page's glyphs.
    font.family = AString(QFont(QStringLiteral("Courier"), 16, 75).toString());
    const float line16 = font.textSize(AString("A")).height;
    // The family is set back to 16 points before measuring, so the line height must equal that
    // size's glyph height.
    EXPECT_EQ(line16, float(h16));
}

TEST(GlyphSource, UnparsableDescriptionFallsBackToTheDefaultFont)
{
    glFontAttractor font;
    font.family = AString("not a font description");
    // An unparsable description must still render glyphs, not give empty images.
    EXPECT_FALSE(font.glyph('A').isEmpty());
}

TEST(GlyphSource, ExportFramesOneQuotedLinePerGlyph)
{
    glFontAttractor font;
    const AString out = font.exportGlyphs();
    const std::string s(out.constData(), size_t(out.length()));
    const std::string head = "const static char *MainGlypths[]={\n";
    // The export is the header line, one line per code, and a closing "};" with no newline after
    // it.
    ASSERT_EQ(s.compare(0, head.size(), head), 0);
    ASSERT_GE(s.size(), head.size() + 2);
    EXPECT_EQ(s.substr(s.size() - 2), "};");
    const std::string body = s.substr(head.size(), s.size() - head.size() - 2);
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t nl; (nl = body.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(body.substr(at, nl - at));
    // The body ends exactly at its last newline, leaving no text between the last glyph line and
    // the closing brace.
    EXPECT_EQ(at, body.size());
    // There is one line per code 0..127, so lines[c] is the glyph for code c.
    ASSERT_EQ(lines.size(), 128u);
    for (const std::string &l : lines) {
        ASSERT_GE(l.size(), 4u);
        EXPECT_EQ(l.substr(0, 2), "\t\"");
        EXPECT_EQ(l.substr(l.size() - 2), "\",");
    }
    EXPECT_EQ(lines[10], "\t\"\",");   // line feed: empty image, empty text
    const AString a = font.glyph('A').pack(-1, false).toHex();
    // Each glyph line holds the hex text of the glyph image packed with pack(-1, false), quoted,
    // tab-indented and followed by a comma.
    EXPECT_EQ(lines['A'], "\t\"" + std::string(a.constData(), size_t(a.length())) + "\",");
}

}  // namespace
