// The string's blocks, growth, sharing, code points and splitting.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "astring.h"
#include "astring_testutil.h"
#include "atarray.h"

namespace {

// Every default string points at one shared block. Its length and capacity read as zero and its
// data reads as "".
TEST(AStringBlock, DefaultStringUsesTheSharedEmptyBlockAndNeverWritesIt)
{
    AString a, b;
    EXPECT_TRUE(a.isSharedEmpty());
    EXPECT_EQ(a.blockId(), b.blockId());
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_STREQ(a.constData(), "");

    // Copies, assignments, moves and releases of empty handles leave the
    // shared block as it was (it is read-only memory: a write would fault).
    {
        AString c(a);
        AString d;
        d = a;
        AString e(std::move(d));
        e.release();
        c = AString();
    }
    // The shared empty block's reference count stays 0 after all of these, so copies of it are not
    // counted.
    EXPECT_EQ(a.refCount(), 0);
    EXPECT_EQ(AString().capacity(), 0);
    EXPECT_EQ(AString().constData()[0], 0);
}

// The table fits a rule of n + n/2 + 1 with a floor of 32. For example, 22 gives 22 + 11 + 1 = 34,
// and 1431655764 gives 2147483647, the largest value an int32 holds.
TEST(AStringBlock, GrowthRule)
{
    struct Case
    {
        int64_t n;
        int32_t cap;
    };
    const Case cases[] = {
        {0, 32}, {1, 32}, {20, 32}, {21, 32}, {22, 34}, {30, 46}, {32, 49}, {40, 61},
        {1431655764, 2147483647},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AString::grownCapacity(c.n), c.cap) << c.n;
    // Past this length the capacity does not fit: the allocation fails
    // instead of wrapping round to a small block.
    EXPECT_THROW(AString::grownCapacity(1431655765), std::bad_alloc);
    EXPECT_THROW(AString::grownCapacity(INT32_MAX), std::bad_alloc);
}

// Both fills throw std::bad_alloc before any byte is changed, and the string keeps both its text
// and its block.
TEST(AStringBlock, OversizedRequestsFailWithoutTouchingTheString)
{
    AString s("keep");
    const void *block = s.blockId();
    EXPECT_THROW(s.fill('x', 0, INT32_MAX), std::bad_alloc);
    EXPECT_THROW(s.fill('x', 4, INT32_MAX), std::bad_alloc);
    EXPECT_EQ(bytesOf(s), "keep");
    EXPECT_EQ(s.blockId(), block);
    // The size is refused before a byte of the range is read.
    EXPECT_THROW(AString("abc", 1431655765), std::bad_alloc);
}

// Construction from C text always makes a private block, even for null or "", with a capacity
// sized for the text. 100 bytes gives 100 + 50 + 1 = 151. An inner zero ends the text, so "ab\0cd"
// has length 2.
TEST(AStringBlock, ConstructionFromText)
{
    struct Case
    {
        const char *text;
        int32_t len, cap;
    };
    const std::string t30(30, 'x'), t20(20, 'y'), t100(100, 'z');
    const Case cases[] = {
        {nullptr, 0, 32}, {"", 0, 32}, {t20.c_str(), 20, 32}, {t30.c_str(), 30, 46},
        {t100.c_str(), 100, 151}, {"ab\0cd", 2, 32},
    };
    for (const Case &c : cases) {
        AString s(c.text);
        EXPECT_FALSE(s.isSharedEmpty());
        EXPECT_EQ(s.length(), c.len);
        EXPECT_EQ(s.capacity(), c.cap);
        EXPECT_EQ(s.refCount(), 1);
        EXPECT_TRUE(wellFormed(s));
    }
}

// The capacity follows n, not the number of bytes kept before the zero. A negative n counts as 0,
// and a null pointer gives an empty text.
TEST(AStringBlock, ConstructionFromByteRangeStopsAtTheFirstZero)
{
    struct Case
    {
        const char *data;
        int32_t n;
        std::string want;
    };
    const Case cases[] = {
        {"ab\0c", 4, "ab"}, {"abc", 3, "abc"}, {"abcdef", 2, "ab"}, {"abc", 0, ""},
        {"\0abc", 4, ""}, {nullptr, 5, ""}, {"abc", -1, ""},
    };
    for (const Case &c : cases) {
        AString s(c.data, c.n);
        EXPECT_EQ(bytesOf(s), c.want);
        EXPECT_EQ(s.capacity(), AString::grownCapacity(c.n < 0 ? 0 : c.n));
        EXPECT_TRUE(wellFormed(s));
    }
}

// A null QString still gives a private empty block of capacity 32, not the shared empty block.
TEST(AStringBlock, ConstructionFromQString)
{
    EXPECT_EQ(bytesOf(AString(QString::fromUtf8("Привет"))), "Привет");
    AString empty{QString()};
    EXPECT_FALSE(empty.isSharedEmpty());
    EXPECT_EQ(empty.capacity(), 32);
    // A QString holding U+0000 is cut there.
    QString withNul = QString::fromLatin1("ab");
    withNul.append(QChar(0)).append(QLatin1String("cd"));
    EXPECT_EQ(bytesOf(AString(withNul)), "ab");

    AString a("old text");
    a = QString::fromUtf8("é");
    EXPECT_EQ(bytesOf(a), "\xC3\xA9");
}

// All bytes are decoded, including bytes after a zero. A malformed byte becomes U+FFFD.
TEST(AStringBlock, ToQStringDecodesTheWholeLength)
{
    EXPECT_EQ(AString("Привет").toQString(), QString::fromUtf8("Привет"));
    EXPECT_TRUE(AString().toQString().isEmpty());
    EXPECT_TRUE(AString("").toQString().isEmpty());
    // Zero bytes inside the text are kept; a bad byte reads as U+FFFD.
    QString expect = QString::fromLatin1("a");
    expect.append(QChar(0)).append(QChar(0xFFFD)).append(QLatin1Char('b'));
    EXPECT_EQ(makeBytes({'a', 0, 0x80, 'b'}).toQString(), expect);
    // The round trip through QString keeps the bytes.
    const AString s("Марлит \xE2\x82\xAC 42");
    EXPECT_EQ(AString(s.toQString()), s);
}

// clear empties a private block in place. On a shared block it lets go of its share, which brings
// the other holder's count down to 1.
TEST(AStringBlock, ClearKeepsAPrivateBlockAndDropsASharedOne)
{
    // Private: emptied in place, block and capacity kept, later appends
    // need no new block.
    AString a("some text that is long enough");
    const void *block = a.blockId();
    const int32_t cap = a.capacity();
    a.clear();
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.blockId(), block);
    EXPECT_EQ(a.capacity(), cap);
    EXPECT_TRUE(wellFormed(a));
    a += "x";
    EXPECT_EQ(a.blockId(), block);
    EXPECT_EQ(bytesOf(a), "x");

    // Shared: the other holder keeps its text.
    AString b("shared");
    AString c(b);
    b.clear();
    EXPECT_TRUE(b.isEmpty());
    EXPECT_TRUE(wellFormed(b));
    EXPECT_EQ(bytesOf(c), "shared");
    EXPECT_EQ(c.refCount(), 1);

    // The shared empty block is left as it is.
    AString e;
    e.clear();
    EXPECT_TRUE(e.isSharedEmpty());
}

// A shared 40-byte string detaches into a new block of grownCapacity(40) = 61. The other holder
// keeps the old block, and each ends up with a reference count of 1.
TEST(AStringBlock, DetachMatrix)
{
    // Default string: a private block of capacity 32.
    AString e;
    e.detach();
    EXPECT_FALSE(e.isSharedEmpty());
    EXPECT_EQ(e.capacity(), 32);
    EXPECT_EQ(e.refCount(), 1);

    // Private string: nothing changes.
    AString p("hello");
    const void *block = p.blockId();
    p.detach();
    EXPECT_EQ(p.blockId(), block);
    EXPECT_EQ(p.capacity(), 32);

    // Shared string: a new block sized for the length; the other keeps the old.
    AString s(std::string(40, 'q').c_str());
    AString t(s);
    EXPECT_EQ(s.refCount(), 2);
    t.detach();
    EXPECT_NE(t.blockId(), s.blockId());
    EXPECT_EQ(s.refCount(), 1);
    EXPECT_EQ(t.refCount(), 1);
    EXPECT_EQ(t.capacity(), 61);
    EXPECT_EQ(t, s);
}

// An append that needs a larger block grows by the rule for the new length. Length 33 gives 33 +
// 16 + 1 = 50.
TEST(AStringBlock, AppendCharGrowsByTheRule)
{
    AString e;
    e.appendChar('a');
    EXPECT_EQ(e.capacity(), 32);
    EXPECT_EQ(e.length(), 1);

    AString s(std::string(31, 'x').c_str()); // capacity 47
    AString t;
    t.detach(); // capacity 32
    for (int i = 0; i < 31; ++i)
        t.appendChar('x');
    const void *block = t.blockId();
    t.appendChar('y'); // length 32 fits in place
    EXPECT_EQ(t.blockId(), block);
    EXPECT_EQ(t.capacity(), 32);
    t.appendChar('z'); // length 33 needs 33 + 16 + 1
    EXPECT_EQ(t.capacity(), 50);
    EXPECT_EQ(bytesOf(t), std::string(31, 'x') + "yz");
    EXPECT_TRUE(wellFormed(t));

    // A zero byte is text like any other.
    AString z("ab");
    z += '\0';
    EXPECT_EQ(z.length(), 3);
    EXPECT_TRUE(wellFormed(z));
}

// A private target large enough for the source copies the bytes in place. Otherwise the target
// takes a share of the source's block, after first letting go of any block it shares.
// Self-assignment keeps the block. Assigning a pointer into the target's own buffer must read the
// bytes before the target is overwritten.
TEST(AStringBlock, AssignmentReusesAPrivateBlockOrShares)
{
    AString big(std::string(50, 'b').c_str());
    const void *block = big.blockId();
    AString small("tiny");
    big = small; // private and large enough: copied in place
    EXPECT_EQ(big.blockId(), block);
    EXPECT_NE(big.blockId(), small.blockId());
    EXPECT_EQ(bytesOf(big), "tiny");
    EXPECT_EQ(small.refCount(), 1);

    AString huge(std::string(100, 'h').c_str());
    small = huge; // too small: shares
    EXPECT_EQ(small.blockId(), huge.blockId());
    EXPECT_EQ(huge.refCount(), 2);

    AString shared(huge);
    AString other("xy");
    shared = other; // a shared target leaves its block, then shares
    EXPECT_EQ(shared.blockId(), other.blockId());
    EXPECT_EQ(huge.refCount(), 2);

    AString d;
    d = huge; // a default string takes a share
    EXPECT_EQ(d.blockId(), huge.blockId());
    EXPECT_EQ(huge.refCount(), 3);

    // Self-assignment and assignment from a text inside the string.
    d = *&d;
    EXPECT_EQ(d.blockId(), huge.blockId());
    AString inner("prefix-body");
    inner = inner.constData() + 7;
    EXPECT_EQ(bytesOf(inner), "body");
    AString own("abc");
    AString &alias = own;
    own = alias.constData();
    EXPECT_EQ(bytesOf(own), "abc");
}

// Assigning null gives a private empty block of 32, and "short" fits in it in place. 40 bytes do
// not fit, so a new block of 61 is made. b shares a's block, so assigning to it leaves that block
// and a stays at 40 bytes.
TEST(AStringBlock, AssignmentFromText)
{
    AString a;
    a = static_cast<const char *>(nullptr);
    EXPECT_EQ(a.capacity(), 32);
    EXPECT_TRUE(a.isEmpty());
    const void *block = a.blockId();
    a = "short";
    EXPECT_EQ(a.blockId(), block);
    a = std::string(40, 'w').c_str();
    EXPECT_EQ(a.capacity(), 61);
    AString b(a);
    b = "x"; // shared: leaves the block
    EXPECT_NE(b.blockId(), a.blockId());
    EXPECT_EQ(a.length(), 40);
}

// release gives up the share and puts the handle back on the shared empty block. Running the
// destructor and then placement new ends one holder's life by hand, which drops the count to 1.
TEST(AStringBlock, ReleaseFreesAtTheLastReference)
{
    AString a("shared text");
    AString b(a), c(a);
    EXPECT_EQ(a.refCount(), 3);
    b.release();
    EXPECT_TRUE(b.isSharedEmpty());
    EXPECT_EQ(a.refCount(), 2);
    c.~AString();
    new (&c) AString();
    EXPECT_EQ(a.refCount(), 1);
    EXPECT_EQ(bytesOf(a), "shared text");
}

// 0 appends nothing, and any negative value appends U+FFFD. Surrogates and values above 0x10FFFF
// are written with the extended lead bytes, up to six bytes for 0x7FFFFFFF.
TEST(AStringCodePoint, AppendCodePointTable)
{
    struct Case
    {
        int32_t cp;
        std::string bytes;
    };
    const Case cases[] = {
        {0, ""},
        {-5, "\xEF\xBF\xBD"},
        {INT32_MIN, "\xEF\xBF\xBD"},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xF4\x90\x80\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        AString s("x");
        s.appendCodePoint(c.cp);
        EXPECT_EQ(bytesOf(s), "x" + c.bytes) << std::hex << c.cp;
    }
}

// Qt's UTF-8 form of one scalar value (behind a guard character, since Qt
// drops a leading byte-order mark).
QByteArray qtUtf8(uint32_t cp)
{
    // mid(1) drops the single byte of the guard 'x' and leaves only the bytes of cp.
    const char32_t c[2] = {U'x', static_cast<char32_t>(cp)};
    return QString::fromUcs4(c, 2).toUtf8().mid(1);
}

TEST(AStringCodePoint, AppendCodePointMatchesQtForEveryScalarValue)
{
    // Surrogates are skipped because Qt does not encode them as scalar values. ASSERT ends the
    // loop of over a million values at the first mismatch.
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        AString s;
        s.appendCodePoint(static_cast<int32_t>(cp));
        const QByteArray q = qtUtf8(cp);
        ASSERT_EQ(bytesOf(s), q.toStdString()) << std::hex << cp;
    }
}

// decodeUtf8At returns how many bytes it used. A position at or past the end returns 0 and leaves
// out unchanged. A bad lead byte, a bad continuation byte or a truncated sequence returns 1 with
// U+FFFD, so decoding moves on one byte at a time. Overlong zeros, surrogates and five- and
// six-byte forms are decoded to their values.
TEST(AStringCodePoint, DecodeTable)
{
    struct Case
    {
        std::string text;
        int32_t pos;
        uint32_t cp;
        int32_t n;
    };
    const uint32_t untouched = 0x12345;
    const Case cases[] = {
        {"A", 1, untouched, 0},
        {"A", 7, untouched, 0},
        {"A", 0, 0x41, 1},
        {"\xC3\xA9", 0, 0xE9, 2},
        {"\x80", 0, 0xFFFD, 1},
        {"x\xE2\x82", 1, 0xFFFD, 1},
        {"\xE2\x41\x41", 0, 0xFFFD, 1},
        {"\xFF", 0, 0xFFFD, 1},
        {"\xFE\x80\x80\x80\x80\x80", 0, 0xFFFD, 1},
        {std::string("\xC0\x80", 2), 0, 0, 2},
        {"\xED\xA0\x80", 0, 0xD800, 3},
        {"\xF4\x90\x80\x80", 0, 0x110000, 4},
        {"\xF8\x88\x80\x80\x80", 0, 0x200000, 5},
        {"\xFD\xBF\xBF\xBF\xBF\xBF", 0, 0x7FFFFFFF, 6},
        {"\xFD\xBF\xBF\xBF\xBF", 0, 0xFFFD, 1},
        {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        {"\xF0\x9F\x98\x41", 0, 0xFFFD, 1},
    };
    for (const Case &c : cases) {
        // The count of 0 gives an empty private string. Appending byte by byte then keeps
        // malformed bytes exactly as they are.
        AString s(c.text.data(), 0);
        for (char ch : c.text)
            s.appendChar(ch);
        uint32_t out = untouched;
        EXPECT_EQ(s.decodeUtf8At(c.pos, &out), c.n) << c.text;
        EXPECT_EQ(out, c.cp) << c.text;
    }
}

TEST(AStringCodePoint, DecodeRoundTripsQtForEveryScalarValue)
{
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        const QByteArray q = qtUtf8(cp);
        AString s;
        for (char ch : q)
            s.appendChar(ch);
        uint32_t out = 0;
        // The byte count returned must equal the length of Qt's encoding, and the decoded value
        // must be cp.
        ASSERT_EQ(s.decodeUtf8At(0, &out), q.size()) << std::hex << cp;
        ASSERT_EQ(out, cp);
    }
}

// fromUtf16 and fromWide must give the same bytes for every case. A zero unit ends the text even
// inside the count, so a count of 3 over "A\0B" still gives "A".
TEST(AStringUtf16, Table)
{
    struct Case
    {
        std::u16string units;
        int32_t count;
        std::string bytes;
    };
    const Case cases[] = {
        {u"ABC", 0, ""},
        {u"ABC", -1, "ABC"},
        {std::u16string(u"A\0B", 3), 3, "A"},
        {std::u16string(u"A\0B", 3), -1, "A"},
        {u"ABC", 2, "AB"},
        {u"\u00E9", 1, "\xC3\xA9"},
        {u"\u20AC", 1, "\xE2\x82\xAC"},
        {u"\u0041\u0416\u20AC", -1, "A\xD0\x96\xE2\x82\xAC"},
        // A valid pair is one code point.
        {u"\xD83D\xDE00", -1, "\xF0\x9F\x98\x80"},
        {u"\xD83D\xDE00", 2, "\xF0\x9F\x98\x80"},
        {u"x\xD83D\xDE00y", -1, "x\xF0\x9F\x98\x80y"},
        // Halves on their own keep their three-byte forms.
        {u"\xD83D", -1, "\xED\xA0\xBD"},
        {u"\xDE00", -1, "\xED\xB8\x80"},
        {u"\xDE00\xD83D", -1, "\xED\xB8\x80\xED\xA0\xBD"},
        {u"\xD83D" u"A", -1, "\xED\xA0\xBD" "A"},
        // The count ends before the low half: the high half stands alone.
        {u"\xD83D\xDE00", 1, "\xED\xA0\xBD"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bytesOf(AString::fromUtf16(c.units.c_str(), c.count)), c.bytes);
        EXPECT_EQ(bytesOf(AString::fromWide(c.units.c_str(), c.count)), c.bytes);
    }
    EXPECT_TRUE(AString::fromUtf16(static_cast<const char16_t *>(nullptr), -1).isEmpty());
}

// Every non-surrogate unit is checked alone, and all 1024 × 1024 surrogate pairs are checked, each
// against Qt's UTF-8.
TEST(AStringUtf16, MatchesQtForEveryUnitAndEveryPair)
{
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        const unsigned short unit = static_cast<unsigned short>(u);
        const QByteArray q = QString(QChar(unit)).toUtf8();
        ASSERT_EQ(bytesOf(AString::fromUtf16(&unit, 1)), q.toStdString()) << std::hex << u;
    }
    for (uint32_t hi = 0xD800; hi <= 0xDBFF; ++hi) {
        for (uint32_t lo = 0xDC00; lo <= 0xDFFF; ++lo) {
            const char16_t units[3] = {static_cast<char16_t>(hi), static_cast<char16_t>(lo), 0};
            const QByteArray q =
                QString::fromUtf16(units, 2).toUtf8();
            ASSERT_EQ(bytesOf(AString::fromUtf16(units, -1)), q.toStdString())
                << std::hex << hi << ' ' << lo;
        }
    }
}

// parts copies each element's bytes, zeros included, into std::string so the results can be
// compared with vectors of expected text.
std::vector<std::string> parts(const ATArray<AString> &a)
{
    std::vector<std::string> v;
    for (int32_t i = 0; i < a.length(); ++i)
        v.push_back(bytesOf(a.at(i)));
    return v;
}

// Without skipEmpty, n separators give n + 1 parts, so "," gives two empty parts and "" gives one.
// With skipEmpty, every empty part is dropped.
TEST(AStringSplit, Table)
{
    using V = std::vector<std::string>;
    struct Case
    {
        const char *text;
        bool skipEmpty;
        V want;
    };
    const Case cases[] = {
        {"", false, V{""}},
        {"", true, V{}},
        {",a,,b,", false, V{"", "a", "", "b", ""}},
        {",a,,b,", true, V{"a", "b"}},
        {"abc", false, V{"abc"}},
        {"abc", true, V{"abc"}},
        {",", false, V{"", ""}},
        {",", true, V{}},
        {"a,b", false, V{"a", "b"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parts(AString(c.text).split(',', c.skipEmpty)), c.want) << c.text;

    // The separator is compared as a byte, a zero or a high byte included.
    const AString z = makeBytes({'a', 0, 'b', 0xC3, 'c'});
    EXPECT_EQ(parts(z.split('\0')), (V{"a", "b\xC3" "c"}));
    EXPECT_EQ(parts(z.split('\xC3')), (V{std::string("a\0b", 3), "c"}));
}

// Equality compares length and every byte, zeros included, so a trailing zero makes strings
// unequal. A default string equals "".
TEST(AStringEquality, Table)
{
    EXPECT_NE(AString("ab"), AString("abc"));
    EXPECT_EQ(AString("abc"), AString("abc"));
    EXPECT_EQ(AString(), AString(""));
    EXPECT_NE(makeBytes({'a', 0, 'b'}), makeBytes({'a', 0, 'c'}));
    EXPECT_EQ(makeBytes({'a', 0, 'b'}), makeBytes({'a', 0, 'b'}));
    EXPECT_NE(makeBytes({'a', 0}), AString("a"));
}

} // namespace
