// The block-layout language: entries and offsets, value texts, tooltips,
// grammar edges and the error lines.
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "debug_tree.h"
#include "ddl_capture.h"
#include "fake_frontend.h"
#include "platform.h"
#include "cpu_arm.h"
#include "cpu_68k.h"
#include "cpu_z80.h"
#include "dsp_3do.h"
#include "sg_sn76489an.h"
#include "vdlp_tms99xxa.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An unnamed 32-bit declaration whose fields after ":" run from the top bit down. With the bytes
// D3 00 00 60, the value is 0x600000D3. That gives N=0, Z=1, C=1, V=0, I (bit 7)=1 and F (bit
// 6)=1. M is bits 4..0, 10011 = 19, which the map turns into SVC.
const QString kCpsr = QStringLiteral(
    "32:N 1@f,Z 1@f,C 1@f,V 1@f,20,I 1@f,F 1@f,1,M 5@b=16 USER|17 FIQ|18 IRQ|19 SVC|23 ABORT|27 UNDEF");
// Each pair is a 16-bit entry whose sub-layout starts with "/". Its text therefore shows the whole
// value, then " .. ", then the byte fields. With the bytes 34 12, BC reads 0x1234, B takes the
// high byte and C the low one.
const QString kZ80Pairs = QStringLiteral(
    "BC 16@h:/B 8@h,C 8@h;DE 16@h:/D 8@h,E 8@h;HL 16@h:/H 8@h,L 8@h;AF 16@h:/A 8@h,F 8@h;"
    "IX 16@h:/H 8@h,L 8@h;IY 16@h:/H 8@h,L 8@h;SP 16@h");
// "R@12" repeats the name with the suffixes 0 to 11, and "SP LR PC" declares three names sharing
// one spec. Together they give 16 consecutive 32-bit entries at offsets 0 to 60.
const QString kArmBank = QStringLiteral("R@12 32;IP 32;SP LR PC 32@h");
// Five one-byte entries per element. With a count of 100 the elements follow each other, so the
// 0-based element k starts at byte 5 * k.
const QString kToc = QStringLiteral("C T 8@h;M S F 8@u");
// A value map: 16 prints "Busy", while an unmapped value such as 5 prints the spec, "=", and the
// formatted value.
const QString kState = QStringLiteral("32:32@h=0 Idle|16 Busy|48 Pause");
const QString kAluFlags = QStringLiteral("32:27@F,X 1@f,Z 1@f,V 1@f,N 1@f,C 1@f");
const QString kVideoR1 = QStringLiteral(
    "R1 8@h:/K 1@b=0 4|1 16,BLK 1@f,IE 1@f,M1 1@f,M2 1@f,1,SP 1@b=0 8|1 16,2X 1@f");
// Trace of F0 0A 20 01 = 0x01200AF0. The top six bits are 0. Modulo, bits 25..23, is 010 = 2, and
// EnDMA, bit 21, is set. The remaining flags are clear and print nothing. Words, bits 14..9, is
// 000101 = 5, and Lines, bits 8..0, is 011110000 = 240.
const QString kClutDma = QStringLiteral(
    "32:6@F,Modulo 3,1@F,EnDMA 1@F,1@F,VMode 1@F,Abs 1@F,PrevTick 1@F,CurrOver 1@F,PrevOver 1@F,Words 6,Lines 9");

QStringList corpus()
{
    // The data directory comes from a macro the build defines.
    QFile f(QStringLiteral(MARLITH_DEBUGGER_DATA "/ddl_corpus.txt"));
    // The open check is non-fatal, so a missing file yields an empty list that the callers' own
    // size checks then catch.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines;
    QTextStream in(&f);
    in.setCodec("UTF-8");
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Takes the layout text straight from the corpus, so WorkedExamples follows whatever the corpus
// holds for that map.
QString lastErrorType()
{
    for (const QString &t : corpus())
        if (t.startsWith(QStringLiteral("32:32@u=0 No error")))
            return t;
    ADD_FAILURE() << "no LastError layout in the corpus";
    return QString();
}

// Returns a pointer into entries, valid only while that vector lives; a name not found gives null.
const ddlEntry *findEntry(const QVector<ddlEntry> &entries, const QString &name)
{
    for (const ddlEntry &e : entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

// fits is false when the entry runs past the bytes; tip is filled only when hasTip, that is when
// the entry has a sub-layout.
struct Formatted
{
    bool fits = false;
    QString text;
    QString tip;
    bool hasTip = false;
};

// Parses the entry's spec with its sub-layout and formats it at the entry's own offset, asking for
// a tooltip only when a sub-layout exists.
Formatted format(const ddlEntry &e, const Bytes &bytes)
{
    Formatted out;
    const ddlFormat f = ddlParseFormat(e.spec, e.sub);
    out.hasTip = f.hasSub;
    out.fits = ddlFormatEntry(f, e.offset, bytes.data(), int64_t(bytes.size()), &out.text,
                              f.hasSub ? &out.tip : nullptr);
    return out;
}

// Little-endian bytes of a value, padded with zeros to size.
Bytes le(uint64_t v, size_t size)
{
    Bytes b(size, 0);
    // Bytes past the eighth stay zero, which also keeps every shift below 64.
    for (size_t i = 0; i < size && i < 8; ++i)
        b[i] = uint8_t(v >> (8 * i));
    return b;
}

} // namespace

// Every worked example: (type, count, bytes) -> the named entry's text and tooltip.
TEST(DdlLanguage, WorkedExamples)
{
    struct Case
    {
        QString type;
        Bytes bytes;
        QString entry;   // empty: the unnamed single declaration
        int element;     // 0-based
        QString text;
        const char *tip; // nullptr: no tooltip
    };
    // BC at offset 0 reads 0x1234 and SP at offset 12 reads 0xFFFE; the bytes between stay zero.
    Bytes pairs(14, 0);
    pairs[0] = 0x34; pairs[1] = 0x12; pairs[12] = 0xFE; pairs[13] = 0xFF;
    // Byte k holds k modulo 256, so a TOC field reads its own offset: F of element 99 sits at 5 *
    // 99 + 4 = 499 and reads 243.
    const Bytes toc = [] {
        Bytes b(500, 0);
        for (int k = 0; k < 500; ++k)
            b[size_t(k)] = uint8_t(k);
        return b;
    }();
    // Without a letter, as with R0's "32", the text is hex, signed and unsigned decimal; the
    // expected texts drop the signed part when both decimals agree, as with 5. In the second CPSR
    // case, M = 31 has no map entry and prints in binary, per @b.
    const std::vector<Case> cases = {
        {kCpsr, {0xD3, 0, 0, 0x60}, "", 0, "_|Z|C|_|~|I|F|~|M=SVC", "_\nZ\nC\n_\n~\nI\nF\n~\nM=SVC"},
        {kCpsr, {0x1F, 0, 0, 0x60}, "", 0, "_|Z|C|_|~|_|_|~|M=11111b", "_\nZ\nC\n_\n~\n_\n_\n~\nM=11111b"},
        {kZ80Pairs, pairs, "BC", 0, "#1234 .. B=#12|C=#34", "#1234\n\nB=#12\nC=#34"},
        {kZ80Pairs, pairs, "SP", 0, "#fffe", nullptr},
        {kArmBank, le(0xFFFFFFFF, 64), "R0", 0, "#ffffffff | -1 | 4294967295", nullptr},
        {kArmBank, le(5, 64), "R0", 0, "#00000005 | 5", nullptr},
        {kToc, toc, "C", 0, "#00", nullptr},
        {kToc, toc, "F", 0, "4", nullptr},
        {kToc, toc, "T", 99, "#f0", nullptr},   // byte 5 * 99 + 1 = 496
        {kToc, toc, "F", 99, "243", nullptr},
        {lastErrorType(), le(4, 4), "", 0, "Cannot read TOC", "Cannot read TOC"},
        {lastErrorType(), le(30, 4), "", 0, "32@u=30", "32@u=30"},
        {kState, le(16, 4), "", 0, "Busy", "Busy"},
        {kState, le(5, 4), "", 0, "32@h=#00000005", "32@h=#00000005"},
        {"32@h", le(123456, 4), "", 0, "#0001e240", nullptr},
        {kAluFlags, le(0x12, 4), "", 0, "X|_|_|N|_", "X\n_\n_\nN\n_"},
        {kVideoR1, {0xE2}, "R1", 0, "#e2 .. K=16|BLK|IE|_|_|~|SP=16|_",
         "#e2\n\nK=16\nBLK\nIE\n_\n_\n~\nSP=16\n_"},
        {kClutDma, {0xF0, 0x0A, 0x20, 0x01}, "", 0, "Modulo=2|EnDMA|Words=5|Lines=240",
         "Modulo=2\nEnDMA\nWords=5\nLines=240"},
        {kClutDma, {0, 0, 0, 0}, "", 0, "Modulo=0|Words=0|Lines=0", "Modulo=0\nWords=0\nLines=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString() + " / " + c.entry.toStdString());
        DdlCapture capture;
        // Only the TOC layout gets 100 elements, so that its element 99 exists; every other type
        // is laid out once.
        const long long count = c.type == kToc ? 100 : 1;
        const auto elements = ddlLayoutType(c.type, count, QStringLiteral("@B"));
        // A valid layout logs nothing, so an empty capture means no DDL error was raised.
        EXPECT_TRUE(capture.lines.isEmpty());
        ASSERT_GT(elements.size(), c.element);
        const QVector<ddlEntry> &entries = elements[c.element];
        // An empty entry name means the type has a single unnamed entry; any other entry count
        // leaves e null and stops the case.
        const ddlEntry *e = c.entry.isEmpty() ? (entries.size() == 1 ? &entries[0] : nullptr)
                                              : findEntry(entries, c.entry);
        ASSERT_NE(e, nullptr);
        // named must be false exactly for that unnamed single declaration.
        EXPECT_EQ(e->named, !c.entry.isEmpty());
        const Formatted f = format(*e, c.bytes);
        ASSERT_TRUE(f.fits);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.hasTip, c.tip != nullptr);
        if (c.tip) {
            EXPECT_EQ(f.tip, QString::fromUtf8(c.tip));
        }
    }
}

TEST(DdlLanguage, EntriesAndOffsets)
{
    struct Case
    {
        QString type;
        long long count;
        QStringList names;            // of the first element
        std::vector<uint64_t> offsets;
        int elements;
    };
    // Repeat counts that are zero, negative or not a number still give one entry, R0. "@3" without
    // a name gives the bare indices "0" to "2". A count of 0 still gives one element, and a
    // negative count gives none.
    const std::vector<Case> cases = {
        {kZ80Pairs, 1, {"BC", "DE", "HL", "AF", "IX", "IY", "SP"}, {0, 2, 4, 6, 8, 10, 12}, 1},
        {kArmBank, 1,
         {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11", "IP", "SP", "LR", "PC"},
         {0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}, 1},
        {kToc, 100, {"C", "T", "M", "S", "F"}, {0, 1, 2, 3, 4}, 100},
        {"32@h;X 8@h", 1, {"X"}, {0}, 1},          // the unnamed first declaration is ignored
        {":N 1@f", 1, {"N"}, {0}, 1},
        {"R@0 8", 1, {"R0"}, {0}, 1},
        {"R@-2 8", 1, {"R0"}, {0}, 1},
        {"R@x 8", 1, {"R0"}, {0}, 1},
        {"@3 8@u", 1, {"0", "1", "2"}, {0, 1, 2}, 1},
        {"A  B   16@h", 1, {"A", "B"}, {0, 2}, 1},  // runs of spaces are one separator
        {"W 0@h;V 8x@h;X 9", 1, {"W", "V", "X"}, {0, 1, 2}, 1}, // width 0 and junk take one byte, 9 bits two
        {";", 1, {}, {}, 1},
        {"", 1, {}, {}, 1},
        {";", 3, {}, {}, 3},
        {"X 8", 0, {"X"}, {0}, 1},
        {"X 8", -1, {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        DdlCapture capture;
        const auto elements = ddlLayoutType(c.type, c.count, QStringLiteral("@B"));
        EXPECT_TRUE(capture.lines.isEmpty());
        ASSERT_EQ(elements.size(), c.elements);
        // With no elements there is no first element to inspect.
        if (c.elements == 0)
            continue;
        QStringList names;
        std::vector<uint64_t> offsets;
        for (const ddlEntry &e : elements[0]) {
            names << e.name;
            offsets.push_back(e.offset);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(offsets, c.offsets);
    }
    // Elements run on: TOC element k starts at 5 * (k - 1).
    const auto toc = ddlLayoutType(kToc, 100, QStringLiteral("@TOC"));
    for (int k = 1; k <= 100; ++k) {
        ASSERT_EQ(toc[k - 1].size(), 5);
        EXPECT_EQ(toc[k - 1][0].offset, uint64_t(5 * (k - 1)));
        EXPECT_EQ(toc[k - 1][4].offset, uint64_t(5 * (k - 1) + 4));
    }
}

TEST(DdlLanguage, CountProperty)
{
    // ddlLayout takes the layout from "type" and the element count from "count", which may be
    // decimal text or a number. Without "type", nothing is laid out, whatever the count.
    ATHash<AString, AVariant> props;
    props[AString("type")] = AVariant(AString("C T 8@h;M S F 8@u"));
    props[AString("count")] = AVariant(AString("100")); // decimal text
    EXPECT_EQ(ddlLayout(props, QStringLiteral("@TOC")).size(), 100);
    props[AString("count")] = AVariant(0);
    EXPECT_EQ(ddlLayout(props, QStringLiteral("@TOC")).size(), 1);
    props[AString("count")] = AVariant(-1);
    EXPECT_TRUE(ddlLayout(props, QStringLiteral("@TOC")).isEmpty());
    ATHash<AString, AVariant> untyped;
    untyped[AString("count")] = AVariant(3);
    EXPECT_TRUE(ddlLayout(untyped, QStringLiteral("@VRAM")).isEmpty());
}

TEST(DdlLanguage, Letters)
{
    struct Case
    {
        const char *letter;
        int width;
        Bytes bytes;
        const char *text;
    };
    double third = 1.0 / 3.0;
    float tenth = 0.1f;
    Bytes thirdBytes(8), tenthBytes(4);
    std::memcpy(thirdBytes.data(), &third, 8);
    std::memcpy(tenthBytes.data(), &tenth, 4);
    // "b" pads to the width and "f" is true for any nonzero byte, such as 2. "r" prints ten
    // decimals, so the float 0.1 shows its rounding as 0.1000000015. At 16 bits, "r" falls back to
    // the default hex, signed and unsigned text.
    const std::vector<Case> cases = {
        {"b", 8, {5}, "00000101b"},
        {"s", 16, {0xFE, 0xFF}, "-2"},
        {"s", 32, {0, 0, 0, 0x80}, "-2147483648"},
        {"s", 64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {"f", 8, {0}, "false"},
        {"f", 8, {2}, "true"},
        {"u", 64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "18446744073709551615"},
        {"r", 64, thirdBytes, "0.3333333333"},
        {"r", 32, tenthBytes, "0.1000000015"},
        {"r", 16, {0xFF, 0xFF}, "#ffff | -1 | 65535"},
        {"h", 64, {0x10, 0, 0, 0, 0, 0, 0, 0}, "#0000000000000010"},
        {"h", 12, {0x34, 0xF2}, "#234"},          // masked to 12 bits
        {"h", 3, {0xFF}, "#7"},
        {"", 8, {0x80}, "#80 | -128 | 128"},
        {"32", 32, {5, 0, 0, 0}, "#00000005 | 5"}, // a spec without "@" is its own letter
        {"8h", 8, {0x7F}, "#7f | 127"},
        {"x", 0, {0xAB}, "#ab | 171"},            // width 0 keeps the byte, never negative
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.letter) + " " + std::to_string(c.width));
        EXPECT_EQ(DebugTree::ddlFormatValue(QString::fromLatin1(c.letter), c.width, 0, c.bytes.data()),
                  QString::fromLatin1(c.text));
    }
}

TEST(DdlLanguage, ReadBits)
{
    const uint8_t bytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88, 0x99, 0xAA};
    // Reads (bits + 7) / 8 bytes little-endian from the byte offset and masks them to bits. 9 bits
    // read 0x0201 and keep 0x001; 12 bits at offset 7 read 0x9988 and keep 0x988.
    EXPECT_EQ(ddlReadBits(bytes, 0, 64), 0x8807060504030201ull);
    // A width of 0 reads one byte unmasked, like the -7 case below.
    EXPECT_EQ(ddlReadBits(bytes, 0, 0), 0x01ull);
    EXPECT_EQ(ddlReadBits(bytes, 1, 16), 0x0302ull);
    EXPECT_EQ(ddlReadBits(bytes, 0, 9), 0x001ull);
    EXPECT_EQ(ddlReadBits(bytes, 7, 12), 0x988ull);
    EXPECT_EQ(ddlReadBits(bytes, 0, -16), 0ull);    // a negative byte count reads nothing
    EXPECT_EQ(ddlReadBits(bytes, 0, -7), 0x01ull);  // (-7 + 7) / 8 = 0: one byte, all bits
    // 72 bits: the ninth byte is OR-ed in at shift 0 and the mask wraps to 8 bits.
    EXPECT_EQ(ddlReadBits(bytes, 0, 72), 0x99ull);
}

TEST(DdlLanguage, GroupsAndFields)
{
    struct Case
    {
        QString type;
        Bytes bytes;
        QString text;
    };
    // Text after ":" splits into groups at "/". An empty group prints the whole value, and groups
    // are joined with " .. ". Fields inside a group are joined with "|", with named fields printed
    // as name=value. Unnamed fields without a letter print "~", but unnamed @F fields print
    // nothing even when set, which is why 0xA5's top bits 1010 vanish.
    const std::vector<Case> cases = {
        {"X 16@h:/", {0x34, 0x12}, "#1234 .. #1234"},
        {"X 16@h:/A 8@h,B 8@h/W 16@u", {0x34, 0x12}, "#1234 .. A=#12|B=#34 .. W=4660"},
        {"8:8@h=5", {5}, "5"},                          // a label without a space
        {"8:8@u=1 a|1 b", {1}, "b"},                    // a repeated key: the later text
        {"8:8@u=x one|1 b", {0}, "one"},                // a key that is no number is 0
        {"8:8@u=-1 minus", {0xFF}, "8@u=255"},          // -1 extends to 64 bits, never 255
        {"64:64@u=-1 minus", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "minus"},
        {"8:A 4@u,,B 4@u,", {0x21}, "A=2|B=1"},         // fields without tokens are skipped
        {"8:A 4@u,   ,B 4@u", {0x21}, "A=2|B=1"},
        {"8:F 1@F,4,G 1@F", {0x00}, "~"},                // clear F flags leave no trace
        {"8:F 1@F,4,G 1@F", {0x84}, "F|~|G"},
        {"8:4@F,A 4@b", {0xA5}, "A=0101b"},
        {"8:A mid 4@x@h", {0xA5}, "A=#a"},              // letter after the last "@"
        {"8:A 4", {0xA5}, "A=10"},                      // no letter: unsigned decimal
        {"8:A 8@s", {0xFF}, "A=255"},                   // fields print s as unsigned
        {"16:A 20@h", {0x34, 0x12}, "A=#00000"},         // shift count wraps modulo 64
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        DdlCapture capture;
        const auto elements = ddlLayoutType(c.type, 1, QStringLiteral("@B"));
        EXPECT_TRUE(capture.lines.isEmpty());
        ASSERT_EQ(elements.size(), 1);
        ASSERT_EQ(elements[0].size(), 1);
        const Formatted f = format(elements[0][0], c.bytes);
        ASSERT_TRUE(f.fits);
        EXPECT_EQ(f.text, c.text);
    }
}

TEST(DdlLanguage, EntryPastTheEndKeepsItsText)
{
    // B is a 32-bit entry at offset 2 and needs bytes 2..5, but only five bytes exist, so
    // formatting it must fail.
    const auto elements = ddlLayoutType(QStringLiteral("A 16@h;B 32@h;C 8@h"), 1, QStringLiteral("@B"));
    ASSERT_EQ(elements[0].size(), 3);
    const Bytes bytes = {1, 2, 3, 4, 5};
    QString text = QStringLiteral("old"), tip = QStringLiteral("tip");
    // Success without a sub-layout writes text but leaves tip as it was.
    EXPECT_TRUE(ddlFormatEntry(ddlParseFormat("16@h", QString()), 0, bytes.data(), 5, &text, &tip));
    EXPECT_EQ(text, "#0201");
    EXPECT_EQ(tip, "tip"); // no sub-layout: no tooltip
    text = QStringLiteral("old");
    // A failed format leaves both text and tip untouched.
    EXPECT_FALSE(ddlFormatEntry(ddlParseFormat("32@h", "/"), elements[0][1].offset, bytes.data(), 5,
                                &text, &tip));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(tip, "tip");
    // Offset 4 with one byte ends exactly at size 5 and fits; offset 5 starts past the end.
    EXPECT_TRUE(ddlFormatEntry(ddlParseFormat("8@h", QString()), 4, bytes.data(), 5, &text, nullptr));
    EXPECT_FALSE(ddlFormatEntry(ddlParseFormat("8@h", QString()), 5, bytes.data(), 5, &text, nullptr));
    // The largest offset must not wrap around the end check and pass.
    EXPECT_FALSE(ddlFormatEntry(ddlParseFormat("8@h", QString()), ~uint64_t(0), bytes.data(), 5, &text,
                                nullptr));
    // A null block of size 0 fails rather than being read.
    EXPECT_FALSE(ddlFormatEntry(ddlParseFormat("8@h", QString()), 0, nullptr, 0, &text, nullptr));
}

TEST(DdlLanguage, ErrorLines)
{
    struct Case
    {
        QString type;
        long long count;
        QStringList lines;
        int entries; // of the first element
    };
    // Each line reads "DDL::Error", the kind, the index, the quoted type text and the quoted path.
    // In "X 8@h;;PC;Y 8@h", the empty declaration raises nothing, PC is reported with index 1, and
    // X and Y remain as two entries. With a count of 2, the error repeats once per element.
    const std::vector<Case> cases = {
        {"::", 1, {"DDL::Error semi empty  0 \"::\" \"dev@B\""}, 0},
        {" :8@h", 1, {"DDL::Error declare  0 \" :8@h\" \"dev@B\""}, 0},
        {"PC", 1, {"DDL::Error type format  0 \"PC\" \"dev@B\""}, 0},
        {"A B", 1, {"DDL::Error type format  0 \"A B\" \"dev@B\""}, 0},
        {"X 8@h;;PC;Y 8@h", 1, {"DDL::Error type format  1 \"X 8@h;;PC;Y 8@h\" \"dev@B\""}, 2},
        {"::;X 8", 2,
         {"DDL::Error semi empty  0 \"::;X 8\" \"dev@B\"", "DDL::Error semi empty  0 \"::;X 8\" \"dev@B\""},
         1},
        {"X \xd9\xa3", 1, {}, 1},               // an Arabic-Indic digit is a decimal digit
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type.toStdString());
        DdlCapture capture;
        const auto elements = ddlLayoutType(QString::fromUtf8(c.type.toUtf8()), c.count,
                                            QStringLiteral("dev@B"));
        EXPECT_EQ(capture.lines, c.lines);
        // Every error line must come from DebugTree::genStateNode, as recorded in the message
        // context.
        for (const QString &f : capture.functions)
            EXPECT_EQ(f, "DebugTree::genStateNode");
        // A bad declaration drops only itself; the element count still equals count.
        ASSERT_EQ(elements.size(), int(c.count));
        EXPECT_EQ(elements[0].size(), c.entries);
    }
}

// Every layout text of the system's chips lays out and formats without an error.
TEST(DdlLanguage, CorpusLaysOutCleanly)
{
    const QStringList texts = corpus();
    // A lower bound, so a truncated or unreadable corpus fails here instead of passing with
    // nothing checked.
    ASSERT_GE(texts.size(), 30);
    // Every corpus entry must fit in these 4096 zero bytes and still format to non-empty text.
    const Bytes block(4096, 0);
    for (const QString &type : texts) {
        SCOPED_TRACE(type.toStdString());
        DdlCapture capture;
        const auto elements = ddlLayoutType(type, 1, QStringLiteral("@Corpus"));
        ASSERT_EQ(elements.size(), 1);
        EXPECT_FALSE(elements[0].isEmpty());
        for (const ddlEntry &e : elements[0]) {
            const Formatted f = format(e, block);
            EXPECT_TRUE(f.fits);
            EXPECT_FALSE(f.text.isEmpty());
        }
        EXPECT_TRUE(capture.lines.isEmpty()) << capture.lines.join('\n').toStdString();
    }
}

TEST(DdlLanguage, LandedChipsLayOutCleanly)
{
    FakeFrontend host;
    Platform root(AString("Machine"));
    new cpuZ80(AString("Z80"), &root, 0);
    new cpuARM(AString("ARM"), &root);
    new dsp3DO(AString("DSP"), &root);
    new cpu68K(AString("M68K"), &root);
    new sgSN76489AN(AString("PSG"), &root, 3579545, 44100);
    new vdlpTMS99XXA(AString("VDP"), &root, 0, 0);
    new vdlpTMS99XXA(AString("VDP4"), &root, 0, 1);
    // Only the root and the devices returned by child(i) are walked.
    std::vector<Device *> all{&root};
    for (int i = 0; i < root.childCount(); ++i)
        all.push_back(root.child(i));
    int laid = 0;
    for (Device *dev : all) {
        const ATHash<AString, deviceBlock> blocks = dev->blocks();
        for (int b = 0; b < blocks.count(); ++b) {
            const deviceBlock &block = blocks.valueAt(b);
            // The path is the device's full name, "@" and the block's key, which is the path form
            // the error lines quote.
            const QString path = dev->fullName().toQString() + "@" + blocks.keyAt(b).toQString();
            SCOPED_TRACE(path.toStdString());
            DdlCapture capture;
            const auto elements = ddlLayout(block.properties, path);
            for (const auto &entries : elements)
                for (const ddlEntry &e : entries) {
                    // Each entry is formatted over a copy of its own block's data, so fits checks
                    // the layout against the block's real size.
                    const Formatted f = format(e, Bytes(block.data, block.data + block.size));
                    EXPECT_TRUE(f.fits) << e.name.toStdString();
                    ++laid;
                }
            EXPECT_TRUE(capture.lines.isEmpty()) << capture.lines.join('\n').toStdString();
        }
    }
    // More than 100 formatted entries shows that the walk really reached the chips' blocks.
    EXPECT_GT(laid, 100);
}

// Texts made of the grammar's own characters, laid out and formatted over a
// small block: whatever they say, nothing reads outside the block, no shift is
// undefined and nothing hangs (the sanitizers watch).
TEST(DdlLanguage, ArbitraryTextsStayInsideTheBlock)
{
    // Repeated characters make "@", ":", ";" and the others likelier. The two high bytes are drawn
    // separately, so a text may hold them apart as invalid UTF-8.
    const char alphabet[] = "0123456789@@@::;;//,,==||  AbXr-hbfusrF~\xd9\xa3";
    uint32_t seed = 12345;
    auto next = [&seed] {
        // A linear congruential generator with a fixed seed, so every run draws the same 3000
        // texts; dropping the low eight bits discards the bits that cycle fastest.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    DdlCapture capture; // errors are expected here; keep the log quiet
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int len = int(next() % 40);
        for (int i = 0; i < len; ++i)
            text += alphabet[next() % (sizeof alphabet - 1)];
        const QString type = QString::fromUtf8(text.c_str());
        // The count runs from -1 to 3, covering the no-element and zero-count cases.
        const long long count = static_cast<long long>(next() % 5) - 1;
        const auto elements = ddlLayoutType(type, count, QStringLiteral("@Fuzz"));
        // Blocks of 0 to 23 bytes are smaller than many entries, so formats that must fail are
        // exercised along with ones that fit.
        const size_t size = next() % 24;
        Bytes block(size);
        for (uint8_t &b : block)
            b = uint8_t(next());
        for (const auto &entries : elements)
            for (const ddlEntry &e : entries) {
                const ddlFormat f = ddlParseFormat(e.spec, e.sub);
                QString t, tip;
                // A heap copy of exactly size bytes, so any overread is caught.
                std::unique_ptr<uint8_t[]> heap(new uint8_t[size ? size : 1]);
                std::copy(block.begin(), block.end(), heap.get());
                // Whenever formatting succeeds, the entry's bytes must lie inside the block, the
                // rule EntryPastTheEndKeepsItsText checks case by case.
                if (ddlFormatEntry(f, e.offset, heap.get(), int64_t(size), &t, &tip)) {
                    EXPECT_LE(e.offset + uint64_t(f.bytes), uint64_t(size));
                }
            }
    }
}
