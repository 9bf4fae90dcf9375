// String operations: search, concatenation, edits, substrings, format, and
// copy-on-write isolation of every editing operation.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "astring.h"
#include "astring_testutil.h"

namespace {

// isBlank must be true only for space and for bytes 9 to 13. It is checked for every signed char
// value, so bytes above 127 must all be false.
TEST(AStringChar, BlankAndHexDigit)
{
    for (int c = -128; c < 128; ++c)
        EXPECT_EQ(AString::isBlank(static_cast<char>(c)), c == 32 || (c >= 9 && c <= 13)) << c;
    const char upper[] = "0123456789ABCDEF";
    const char lower[] = "0123456789abcdef";
    for (int v = 0; v < 16; ++v) {
        EXPECT_EQ(AString::hexDigit(v, true), upper[v]);
        EXPECT_EQ(AString::hexDigit(v, false), lower[v]);
    }
}

// Each search form clamps a negative start to 0. A start past the end, or an empty string, gives
// -1. An empty or null C-string needle is found at the start position whenever that position is at
// most the length, so 3 matches on "abc" and 4 does not. An empty AString needle gives -1 instead.
// indexOfAny with an empty or null set gives -1. lastIndexOf scans backward from its start clamped
// to the last index, so 100 acts as 3, and a negative start gives -1.
TEST(AStringSearch, CharAndText)
{
    const AString abc("abc"), abca("abca");
    struct Case
    {
        int32_t got, want;
    };
    const Case cases[] = {
        {abca.indexOf('a', 0), 0},
        {abca.indexOf('a', 1), 3},
        {abca.indexOf('a', -5), 0},
        {abca.indexOf('a', 4), -1},
        {abca.indexOf('z', 0), -1},
        {AString().indexOf('a', 0), -1},
        {abc.indexOf(2, ""), 2},
        {abc.indexOf(3, ""), 3},
        {abc.indexOf(4, ""), -1},
        {abc.indexOf(0, static_cast<const char *>(nullptr)), 0},
        {abc.indexOf(0, "bc"), 1},
        {abc.indexOf(2, "bc"), -1},
        {abc.indexOf(-3, "ab"), 0},
        {abc.indexOf(0, "abcd"), -1},
        {AString("aab").indexOf(0, "ab"), 1},
        {abc.indexOf(AString()), -1},
        {abc.indexOf(AString("bc")), 1},
        {abc.indexOf(AString("abc")), 0},
        {abc.indexOf(AString("abcd")), -1},
        {abc.indexOf(AString("cb")), -1},
        {AString("xxbaab").indexOf(AString("ab")), 4},
        {abca.indexOfAny(0, "cb"), 1},
        {abca.indexOfAny(2, "ab"), 3},
        {abca.indexOfAny(-1, "a"), 0},
        {abca.indexOfAny(4, "a"), -1},
        {abca.indexOfAny(0, ""), -1},
        {abca.indexOfAny(0, nullptr), -1},
        {abca.lastIndexOf(100, 'a'), 3},
        {abca.lastIndexOf(2, 'a'), 0},
        {abca.lastIndexOf(-1, 'a'), -1},
        {AString().lastIndexOf(0, 'a'), -1},
        {abca.lastIndexOf(3, 'z'), -1},
        {abca.count('a'), 2},
        {abca.count('z'), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;

    // Zero bytes are text: found by the searches, never matched by a set.
    const AString z = makeBytes({'a', 0, 'b', 0});
    EXPECT_EQ(z.indexOf('\0', 0), 1);
    EXPECT_EQ(z.indexOf('\0', 2), 3);
    EXPECT_EQ(z.indexOf(makeBytes({0, 'b'})), 1);
    // The set "b" skips the zero byte at index 1 and finds 'b' at index 2.
    EXPECT_EQ(z.indexOfAny(0, "b"), 2);
    EXPECT_EQ(z.count('\0'), 2);
}

// The generator is a linear congruential one whose upper 16 bits are used. Haystacks of 0 to 11
// letters and needles of 1 to 4 letters are drawn from 'a' to 'c'. Both the AString and the
// C-string forms of indexOf must agree with std::string::find.
TEST(AStringSearch, SubstringSearchMatchesStdFind)
{
    // The rolling-XOR search against std::string::find over many small
    // texts of few letters (lots of XOR collisions).
    uint32_t seed = 1;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string hay, needle;
        const int hl = static_cast<int>(next() % 12), nl = 1 + static_cast<int>(next() % 4);
        for (int j = 0; j < hl; ++j)
            hay.push_back(static_cast<char>('a' + next() % 3));
        for (int j = 0; j < nl; ++j)
            needle.push_back(static_cast<char>('a' + next() % 3));
        const size_t want = hay.find(needle);
        EXPECT_EQ(AString(hay.c_str()).indexOf(AString(needle.c_str())),
                  want == std::string::npos ? -1 : static_cast<int32_t>(want))
            << hay << " / " << needle;
        EXPECT_EQ(AString(hay.c_str()).indexOf(0, needle.c_str()),
                  want == std::string::npos ? -1 : static_cast<int32_t>(want));
    }
}

// When one side is empty the result shares the other side's block, and no copy is made. Two
// non-empty sides give a new block sized for the joined length: 9 bytes, so grownCapacity(9) is
// 32.
TEST(AStringConcat, SharingRules)
{
    const AString a("left"), b("right"), e;
    AString r = a + e;
    EXPECT_EQ(r.blockId(), a.blockId());
    r = e + b;
    EXPECT_EQ(r.blockId(), b.blockId());
    r = a + b;
    EXPECT_EQ(bytesOf(r), "leftright");
    EXPECT_EQ(r.capacity(), AString::grownCapacity(9));

    EXPECT_EQ((static_cast<const char *>(nullptr) + b).blockId(), b.blockId());
    EXPECT_EQ(("" + b).blockId(), b.blockId());
    EXPECT_EQ(bytesOf("pre-" + b), "pre-right");
    AString fresh = "text" + e;
    EXPECT_EQ(bytesOf(fresh), "text");
    // A literal joined with an empty string still gets its own block, because the literal is not
    // held in any block that could be shared.
    EXPECT_FALSE(fresh.isSharedEmpty());

    EXPECT_EQ((a + static_cast<const char *>(nullptr)).blockId(), a.blockId());
    EXPECT_EQ((a + "").blockId(), a.blockId());
    EXPECT_EQ(bytesOf(a + "-post"), "left-post");
    EXPECT_EQ(bytesOf(e + "only"), "only");

    // Zero bytes inside the strings are carried over.
    EXPECT_EQ(bytesOf(makeBytes({'x', 0}) + makeBytes({0, 'y'})), std::string("x\0\0y", 4));
}

// Empty, null and "" appends leave the block alone. "ab" starts with capacity 32, so the two
// 2-byte appends stay in place.
TEST(AStringConcat, AppendRules)
{
    AString s("ab");
    const void *block = s.blockId();
    s += AString();
    s += static_cast<const char *>(nullptr);
    s += "";
    EXPECT_EQ(s.blockId(), block);
    s += AString("cd");
    s += "ef";
    EXPECT_EQ(s.blockId(), block); // still fits in capacity 32
    EXPECT_EQ(bytesOf(s), "abcdef");

    // Appending a string to itself, in place and across a regrowth.
    AString t("xyz");
    // Self-append must read all three bytes of the source while writing to the same string.
    t += t;
    EXPECT_EQ(bytesOf(t), "xyzxyz");
    AString u(std::string(20, 'u').c_str());
    // Doubling 20 bytes to 40 is more than capacity 32, so the block is regrown to
    // grownCapacity(40) = 61. The source bytes must be read correctly across that regrowth.
    u += u;
    EXPECT_EQ(bytesOf(u), std::string(40, 'u'));
    EXPECT_EQ(u.capacity(), 61);
    AString v(std::string(20, 'v').c_str());
    // The source points ten bytes into v's own buffer. The result is 30 bytes, which fits in 32,
    // so the write lands in the same block the source is read from.
    v += v.constData() + 10;
    EXPECT_EQ(bytesOf(v), std::string(30, 'v'));
}

// reverse takes a half-open range whose ends may come in either order and are clamped to [0,
// length]. reverse(4, 1) on "abcdef" turns indexes 1 to 3 from "bcd" into "dcb". mapRange shifts
// each byte in [from, from + count) by to - from. placeRight lines its text up so it ends just
// before the given index, clipped to the current length, and the length does not change. fill
// writes count bytes from pos and fills any gap past the end as well, so fill('x', 5, 1) on "abc"
// gives "abcxxx". A zero fill byte ends the text there. replace works left to right without
// overlaps and does not scan the bytes it has just inserted.
TEST(AStringEdit, Table)
{
    using Op = std::function<void(AString &)>;
    struct Case
    {
        std::string before;
        Op op;
        std::string after;
    };
    const Case cases[] = {
        {"-321", [](AString &s) { s.reverse(1, 10); }, "-123"},
        {"abcdef", [](AString &s) { s.reverse(4, 1); }, "adcbef"},
        {"abc", [](AString &s) { s.reverse(-5, 2); }, "bac"},
        {"abc", [](AString &s) { s.reverse(3, 9); }, "abc"},
        {"abc", [](AString &s) { s.reverse(-3, -1); }, "abc"},
        {"abc", [](AString &s) { s.reverse(1, 1); }, "abc"},
        {"a.b.c", [](AString &s) { s.replace('.', '/'); }, "a/b/c"},
        {"a.b.c", [](AString &s) { s.remove('.'); }, "abc"},
        {"....", [](AString &s) { s.remove('.'); }, ""},
        {"00120", [](AString &s) { s.removeLeading('0'); }, "120"},
        {"000", [](AString &s) { s.removeLeading('0'); }, ""},
        {"120", [](AString &s) { s.removeLeading('0'); }, "120"},
        {"Hello, world", [](AString &s) { s.mapRange('a', 'A', 26); }, "HELLO, WORLD"},
        {"HELLO", [](AString &s) { s.mapRange('A', 'a', 26); }, "hello"},
        // The end is a byte: a range that wraps past 255 matches nothing.
        {"\xF0\x01", [](AString &s) { s.mapRange(0xF0, 0x30, 32); }, "\xF0\x01"},
        {"\xF0\xFE", [](AString &s) { s.mapRange(0xF0, 0x30, 14); }, "\x30\xFE"},
        {"\xF0\xFE", [](AString &s) { s.mapRange(0xF0, 0x30, 15); }, "\x30\x3E"},
        {"abcd", [](AString &s) { s.placeRight(AString("xyz"), 2); }, "yzcd"},
        {"abcd", [](AString &s) { s.placeRight(AString("xy"), 5); }, "abcx"},
        {"abcd", [](AString &s) { s.placeRight(AString("xy"), 4); }, "abxy"},
        {"abcd", [](AString &s) { s.placeRight(AString("xy"), -1); }, "abcd"},
        {"", [](AString &s) { s.fill('0', 0, 3); }, "000"},
        {"abc", [](AString &s) { s.fill('\0', 1, 1); }, "a"},
        {"abc", [](AString &s) { s.fill('x', 1, 1); }, "axc"},
        {"abc", [](AString &s) { s.fill('x', 2, 3); }, "abxxx"},
        {"abc", [](AString &s) { s.fill('x', 3, 0); }, "abc"},
        {"abc", [](AString &s) { s.fill('x', 5, 1); }, "abcxxx"},
        {"aaa", [](AString &s) { s.replace(AString("aa"), AString("b")); }, "ba"},
        {"aaa", [](AString &s) { s.replace(AString(), AString("b")); }, "aaa"},
        {"a-b-c", [](AString &s) { s.replace(AString("-"), AString("--")); }, "a--b--c"},
        {"a-b-c", [](AString &s) { s.replace(AString("-"), AString()); }, "abc"},
        {"abc", [](AString &s) { s.replace(AString("abcd"), AString("x")); }, "abc"},
        {"abab", [](AString &s) { s.replace(AString("ab"), AString("abab")); }, "abababab"},
        {std::string("a\0b", 3), [](AString &s) { s.replace(AString(), AString()); }, "ab"},
    };
    // Building with appendChar keeps the zero byte in the last case, where a C-string constructor
    // would stop at it.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case &c = cases[i];
        AString s;
        for (char ch : c.before)
            s.appendChar(ch);
        c.op(s);
        EXPECT_EQ(bytesOf(s), c.after) << "case " << i;
        EXPECT_TRUE(wellFormed(s)) << "case " << i;
    }
}

// The result is cut at the zero at index 1, before the fill position. Filling 60 bytes from index
// 2 gives length 62, and grownCapacity(62) = 62 + 31 + 1 = 94.
TEST(AStringEdit, FillCutsAtAZeroAnywhereInTheText)
{
    AString s = makeBytes({'a', 0, 'b'});
    s.fill('x', 2, 1);
    EXPECT_EQ(bytesOf(s), "a");
    // Filling past the capacity grows by the rule for the new length.
    AString t("ab");
    t.fill('z', 2, 60);
    EXPECT_EQ(t.length(), 62);
    EXPECT_EQ(t.capacity(), AString::grownCapacity(62));
}

// Each operand aliases the string being edited, so it must be read as it was before the edit.
// t.replace("b", t) puts "ab" in place of 'b' to give "aab". u.placeRight(u, 6) lines "abcd" up to
// end at 6, covering indexes 2 to 5. Clipped to the length of 4, only "ab" lands, at indexes 2 and
// 3.
TEST(AStringEdit, ReplaceAndPlaceRightWithThemselves)
{
    AString s("abc");
    s.replace(s, AString("x"));
    EXPECT_EQ(bytesOf(s), "x");
    AString t("ab");
    t.replace(AString("b"), t);
    EXPECT_EQ(bytesOf(t), "aab");
    AString u("abcd");
    u.placeRight(u, 6);
    EXPECT_EQ(bytesOf(u), "abab");
}

// A negative pos uses up part of the count, so (-2, 4) yields the first 2 bytes. Counts past the
// end are clamped, and extreme int32 pairs must not overflow. An empty result is always the shared
// empty block.
TEST(AStringCopy, MidTable)
{
    const AString s("abcdef");
    struct Case
    {
        int32_t pos, count;
        const char *want;
    };
    const Case cases[] = {
        {-2, 4, "ab"}, {4, 10, "ef"}, {6, 1, ""}, {0, 0, ""}, {2, -1, ""}, {-10, 5, ""},
        {0, 6, "abcdef"}, {1, INT32_MAX, "bcdef"}, {INT32_MIN, INT32_MAX, ""}, {-1, INT32_MIN, ""},
    };
    for (const Case &c : cases) {
        const AString m = s.mid(c.pos, c.count);
        EXPECT_EQ(bytesOf(m), c.want) << c.pos << ',' << c.count;
        EXPECT_TRUE(wellFormed(m));
        if (!*c.want) {
            EXPECT_TRUE(m.isSharedEmpty());
        }
    }
    // Zero bytes come along.
    EXPECT_EQ(bytesOf(makeBytes({'a', 0, 'b'}).mid(1, 2)), std::string("\0b", 2));
}

// trimmed removes isBlank bytes at both ends only. simplified also turns each inner run of blanks
// into one space.
TEST(AStringCopy, TrimmedAndSimplified)
{
    struct Case
    {
        std::string text, trimmed, simplified;
    };
    const Case cases[] = {
        {"   ", "", ""},
        {"", "", ""},
        {" a ", "a", "a"},
        {"a", "a", "a"},
        {"x", "x", "x"},
        {"\tab\r\n", "ab", "ab"},
        {" a  b ", "a  b", "a b"},
        {"a \t b", "a \t b", "a b"},
        {"  a \t\r b  ", "a \t\r b", "a b"},
        {"\va\fb\v", "a\fb", "a b"},
        {std::string(" a\0 b ", 6), std::string("a\0 b", 4), "a b"},
        {std::string("a \0 b", 5), std::string("a \0 b", 5), "a  b"},
    };
    for (const Case &c : cases) {
        AString s;
        for (char ch : c.text)
            s.appendChar(ch);
        EXPECT_EQ(bytesOf(s.trimmed()), c.trimmed);
        EXPECT_EQ(bytesOf(s.simplified()), c.simplified);
    }
}

// A text with no control bytes gets back the same block. Otherwise a copy is made in which bytes 0
// to 31 become spaces, 127 and 0x80 are kept, and the source is left unchanged.
TEST(AStringCopy, ControlsToSpacesSharesUntilNeeded)
{
    const AString clean("plain text");
    EXPECT_EQ(clean.controlsToSpaces().blockId(), clean.blockId());
    const AString dirty = makeBytes({'a', '\t', 'b', 0, 31, 32, 127, 0x80});
    const AString r = dirty.controlsToSpaces();
    EXPECT_EQ(bytesOf(r), "a b  \x20\x7F\x80");
    EXPECT_EQ(bytesOf(dirty), stdBytes({'a', '\t', 'b', 0, 31, 32, 127, 0x80}));
}

// The head is returned, and s keeps only what follows the first separator. With no separator
// found, the whole text is the head and s ends up empty.
TEST(AStringCopy, TakeHead)
{
    struct Case
    {
        const char *text;
        bool any;
        const char *sep;
        const char *head, *rest;
    };
    const Case cases[] = {
        {"key:value", false, ":", "key", "value"},
        {"novalue", false, ":", "novalue", ""},
        {":x", false, ":", "", "x"},
        {"x:", false, ":", "x", ""},
        {"a:b:c", false, ":", "a", "b:c"},
        {"a=b:c", true, ":=", "a", "b:c"},
        {"abc", true, "", "abc", ""},
        {"abc", true, nullptr, "abc", ""},
    };
    for (const Case &c : cases) {
        AString s(c.text);
        // The null separator appears only in takeHeadAny cases, so c.sep[0] is never read through
        // a null pointer.
        const AString head = c.any ? s.takeHeadAny(c.sep) : s.takeHead(c.sep[0]);
        EXPECT_EQ(bytesOf(head), c.head) << c.text;
        EXPECT_EQ(bytesOf(s), c.rest) << c.text;
    }
}

// The output length is not known in advance. Two 1000-byte arguments give 2003 bytes, and the
// capacity is grownCapacity(2003) = 2003 + 1001 + 1 = 3005.
TEST(AStringFormat, PrintsThroughTheRuntimeLibrary)
{
    EXPECT_EQ(bytesOf(AString::format("%d-%s-%04X", 42, "x", 0xBEEFu)), "42-x-BEEF");
    EXPECT_EQ(bytesOf(AString::format("%s", "")), "");
    const std::string longText(1000, 'L');
    const AString f = AString::format("<%s|%s>", longText.c_str(), longText.c_str());
    EXPECT_EQ(bytesOf(f), "<" + longText + "|" + longText + ">");
    EXPECT_EQ(f.capacity(), AString::grownCapacity(2003));
    EXPECT_EQ(bytesOf(AString::format("%.3Lf", 1.5L)), "1.500");
}

// Every editing operation: a copy taken before it is unchanged after it.
TEST(AStringCopyOnWrite, EditsNeverReachACopy)
{
    using Op = std::function<void(AString &)>;
    // Each operation runs on a string that shares its block with a copy. Every operation,
    // including writing through data(), must move to a private block before it changes any byte.
    const std::vector<Op> ops = {
        [](AString &s) { s.appendChar('!'); },
        [](AString &s) { s.appendCodePoint(0x20AC); },
        [](AString &s) { s += AString("tail"); },
        [](AString &s) { s += "tail"; },
        [](AString &s) { s += '\0'; },
        [](AString &s) { s.reverse(0, s.length()); },
        [](AString &s) { s.replace('a', 'b'); },
        [](AString &s) { s.remove('a'); },
        [](AString &s) { s.removeLeading('a'); },
        [](AString &s) { s.mapRange('a', 'A', 26); },
        [](AString &s) { s.placeRight(AString("XY"), 2); },
        [](AString &s) { s.fill('z', 0, 2); },
        [](AString &s) { s.fill('\0', 0, 1); },
        [](AString &s) { s.replace(AString("a"), AString("QQ")); },
        [](AString &s) { s.takeHead('a'); },
        [](AString &s) { s.takeHeadAny("ab"); },
        [](AString &s) {
            char *p = s.data();
            if (s.length() > 0)
                p[0] = 'W';
        },
        [](AString &s) { s.detach(); },
        [](AString &s) { s = "other"; },
        [](AString &s) { s = AString("other"); },
        [](AString &s) { s.release(); },
    };
    // The empty text starts on the shared empty block, and the longest text needs more than the
    // minimum capacity. This means each operation is run from several starting block states.
    const char *texts[] = {"", "a", "aardvark", "abracadabra and a long tail to be sure"};
    for (const char *text : texts) {
        for (size_t i = 0; i < ops.size(); ++i) {
            AString s(text);
            const AString copy(s);
            const std::string before = bytesOf(copy);
            ops[i](s);
            EXPECT_EQ(bytesOf(copy), before) << "op " << i << " on '" << text << "'";
            EXPECT_TRUE(wellFormed(copy));
            EXPECT_TRUE(wellFormed(s)) << "op " << i << " on '" << text << "'";
        }
    }
}

// Copies, searches and comparisons must only add references. After them both handles still point
// at the one block, with a reference count of 2.
TEST(AStringCopyOnWrite, ReadsAndCheapPathsAllocateNothing)
{
    const AString a(std::string(50, 'a').c_str());
    const void *block = a.blockId();
    // Reads, copies and searches keep the one block.
    AString b(a);
    (void)a.indexOf('a', 0);
    (void)a.indexOf(AString("aa"));
    (void)a.count('a');
    (void)(a == b);
    EXPECT_EQ(a.blockId(), block);
    EXPECT_EQ(b.blockId(), block);
    EXPECT_EQ(a.refCount(), 2);
    // Repeated assignment into a long-lived private string reuses its block.
    AString target(std::string(80, 't').c_str());
    const void *own = target.blockId();
    for (int i = 0; i < 10; ++i) {
        target = AString("short");
        target = "text";
    }
    EXPECT_EQ(target.blockId(), own);
    // Appends within the capacity stay in place.
    AString grow;
    // detach gives grow a private block of capacity 32. 32 one-byte appends fill it exactly
    // without a new block.
    grow.detach();
    const void *g = grow.blockId();
    for (int i = 0; i < 32; ++i)
        grow += 'g';
    EXPECT_EQ(grow.blockId(), g);
}

} // namespace
