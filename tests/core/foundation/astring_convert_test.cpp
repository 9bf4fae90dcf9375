// Text conversions: wide text, the disc-name code page, lower-casing and the
// case map behind it.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "astring.h"
#include "astring_casemap.h"
#include "astring_testutil.h"

namespace {

// With a count of -1 the units are read up to the terminating zero; a positive count is a limit,
// and the zero still ends the read before it. In the count-10 case only the three units of "ABC"
// are converted. A high and low half in order become one four-byte sequence. A low half standing
// alone keeps its three-byte form.
TEST(AStringWide, Table)
{
    struct Case
    {
        std::u16string units;
        int32_t count;
        std::string bytes;
    };
    const Case cases[] = {
        {u"\u0041\u0416\u20AC", -1, "A\xD0\x96\xE2\x82\xAC"},
        {u"ABC", 2, "AB"},
        {u"ABC", 0, ""},
        {u"ABC", 10, "ABC"},
        {u"\xD83D\xDE00", -1, "\xF0\x9F\x98\x80"},
        {u"\xDBFF\xDFFF", -1, "\xF4\x8F\xBF\xBF"},
        {u"\xDC00", -1, "\xED\xB0\x80"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bytesOf(AString::fromWide(c.units.c_str(), c.count)), c.bytes);
    // Leaving out the count gives the same result as -1, a read up to the terminating zero.
    EXPECT_EQ(bytesOf(AString::fromWide(u"default")), "default");
}

// Each byte from 1 to 255 is decoded as the first of a two-byte text, with 'z' after it. The 'z'
// checks that a high byte does not consume the byte that follows it. The expected UTF-8 comes from
// Qt's encoding of the code point the byte should map to.
TEST(AStringCodePage, EveryByte)
{
    // ISO 8859-1 but for twenty positions.
    std::map<int, char16_t> diff = {
        {0x80, 0x00A0}, {0x81, 0x00A8}, {0x82, 0x00B4}, {0x83, 0x00B8}, {0x84, 0x00D7},
        {0x85, 0x00F7}, {0xA0, 0x0161}, {0xA4, 0x00FD}, {0xA8, 0x00A4}, {0xB4, 0x00DD},
        {0xB8, 0x0160}, {0xD0, 0x00F0}, {0xD7, 0x0152}, {0xDD, 0x0178}, {0xDE, 0x00FE},
        {0xF0, 0x00D0}, {0xF7, 0x0153}, {0xFD, 0x00FF}, {0xFE, 0x00DE}, {0xFF, 0x20AC},
    };
    // Byte 0 is left out because it would end the text before it could be decoded.
    for (int b = 1; b < 256; ++b) {
        const unsigned char text[3] = {static_cast<unsigned char>(b), 'z', 0};
        const auto it = diff.find(b);
        // A byte with no entry in diff maps to the code point of the same value.
        const char16_t cp = it != diff.end() ? it->second : static_cast<char16_t>(b);
        const std::string want = QString(QChar(cp)).toUtf8().toStdString() + "z";
        EXPECT_EQ(bytesOf(AString::fromCodePage(text)), want) << std::hex << b;
    }
    // Both high bytes in this sample have entries in diff. Their code points need two and three
    // bytes, so the six-byte result checks that mixed sequence lengths are joined in order.
    const unsigned char sample[] = {0x41, 0xD7, 0xFF, 0};
    EXPECT_EQ(bytesOf(AString::fromCodePage(sample)), "A\xC5\x92\xE2\x82\xAC");
    const unsigned char empty[] = {0};
    EXPECT_TRUE(AString::fromCodePage(empty).isEmpty());
    // A null pointer gives an empty string, the same result as an empty text.
    EXPECT_TRUE(AString::fromCodePage(nullptr).isEmpty());
}

// Lower-cased while the program's static objects are still being made
// (this unit's may be made before the library's).
const AString s_lowerAtStartUp = AString("\xC3\x80\xD0\x9F Abc").toLower();

// The string was lowered before main ran. Checking the map's entry count as well shows that the
// whole table was in place when the library was read here.
TEST(AStringLower, WorksDuringStaticInitialisation)
{
    EXPECT_EQ(bytesOf(s_lowerAtStartUp), "\xC3\xA0\xD0\xBF abc");
    EXPECT_EQ(caseMap.count(), 998);
}

// Each input is built byte by byte with appendChar, so zero bytes and malformed sequences reach
// toLower unchanged. The cases show how toLower treats bad input. Each stray or truncated byte
// becomes one U+FFFD, so "x\xE2\x82" gives two of them. An overlong two-byte form is decoded and
// lowered. An overlong zero, like a real zero byte, is dropped. Code points not in the map pass
// through as their bytes, and this includes surrogates and six-byte forms.
TEST(AStringLower, Table)
{
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        {"ABC xyz 019", "abc xyz 019"},
        {"\xC3\x80\xC3\x89\xC3\x8E", "\xC3\xA0\xC3\xA9\xC3\xAE"},  // À É Î
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // П Р И
        {"\xC4\xB0", "i"},                                          // U+0130
        {"\xE2\x84\xAA", "k"},                                      // Kelvin sign
        {"\xE1\xBA\x9E", "\xC3\x9F"},                               // U+1E9E
        {"\x80", "\xEF\xBF\xBD"},
        {"\xC3\x41", "\xEF\xBF\xBD" "a"},
        {"x\xE2\x82", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC1\x81", "a"},
        {std::string("\xC0\x80", 2), ""},
        {std::string("a\0B", 3), "ab"},
        {"\xFE\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\x80"},                   // U+10400 stays
        {"\xD4\xA8", "\xD4\xA8"},                                   // U+0528 stays
        {"\xED\xA0\x80", "\xED\xA0\x80"},                           // a surrogate stays
        {"\xFD\xBF\xBF\xBF\xBF\xBF", "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {"", ""},
    };
    for (const Case &c : cases) {
        AString s;
        for (char ch : c.in)
            s.appendChar(ch);
        const std::string before = bytesOf(s);
        EXPECT_EQ(bytesOf(s.toLower()), c.out) << c.in;
        // toLower returns a new string, and the source must keep its bytes.
        EXPECT_EQ(bytesOf(s), before);
    }
}

// Every BMP code point from 1 to 0xFFFF is encoded on its own and lowered. The result must equal
// the mapped value when the code point is a key, and the code point itself otherwise. Surrogates
// are in the range, and appendCodePoint writes them in three-byte form. ASSERT stops at the first
// mismatch instead of reporting thousands of them.
TEST(AStringLower, EveryMapEntryAndNothingElseInTheBmp)
{
    ASSERT_EQ(caseMapPairCount, 998);
    ASSERT_EQ(caseMap.count(), 998);
    // The expected values come from the pair list, and the lowering is checked against them. If
    // two pairs shared a key, the later one would win in this map.
    std::map<uint32_t, uint32_t> pairs;
    for (int32_t i = 0; i < caseMapPairCount; ++i)
        pairs[caseMapPairs[i][0]] = caseMapPairs[i][1];
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        AString s;
        s.appendCodePoint(static_cast<int32_t>(cp));
        AString want;
        const auto it = pairs.find(cp);
        want.appendCodePoint(static_cast<int32_t>(it != pairs.end() ? it->second : cp));
        ASSERT_EQ(bytesOf(s.toLower()), bytesOf(want)) << std::hex << cp;
    }
}

// indexOf gives a negative index for a missing key, so the ASSERT catches an absent entry before
// valueAt is used.
TEST(AStringLower, TellingMapEntries)
{
    struct Case
    {
        uint32_t from, to;
    };
    const Case cases[] = {
        {0x0041, 0x0061}, {0xFF3A, 0xFF5A}, {0x0130, 0x0069}, {0x0178, 0x00FF},
        {0x1E9E, 0x00DF}, {0x2126, 0x03C9}, {0x212A, 0x006B}, {0x212B, 0x00E5},
    };
    for (const Case &c : cases) {
        const int32_t i = caseMap.indexOf(c.from);
        ASSERT_GE(i, 0) << std::hex << c.from;
        EXPECT_EQ(caseMap.valueAt(i), c.to);
    }
    // Each loop checks a run of consecutive keys whose values sit at a fixed offset above them.
    // For example, 0x0410 + 5 must map to 0x0430 + 5, an offset of 0x20.
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(caseMap.valueAt(caseMap.indexOf(0x0400 + k)), 0x0450 + k);
    for (uint32_t k = 0; k < 32; ++k)
        EXPECT_EQ(caseMap.valueAt(caseMap.indexOf(0x0410 + k)), 0x0430 + k);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(caseMap.valueAt(caseMap.indexOf(0x2160 + k)), 0x2170 + k);
    for (uint32_t k = 0; k < 26; ++k)
        EXPECT_EQ(caseMap.valueAt(caseMap.indexOf(0x24B6 + k)), 0x24D0 + k);
    // The first and last keys fix both ends of the list. The comparison with the sorted derivation
    // further down needs the list to be in ascending key order.
    EXPECT_EQ(caseMapPairs[0][0], 0x0041u);
    EXPECT_EQ(caseMapPairs[caseMapPairCount - 1][0], 0xFF3Au);
    // Insertion order is the list order.
    for (int32_t i = 0; i < caseMapPairCount; ++i)
        ASSERT_EQ(caseMap.keyAt(i), caseMapPairs[i][0]);
}

// Re-derives the compiled pair list from the system's Unicode data, the way
// scripts/gen-casemap does, when that data is installed.
TEST(AStringLower, PairListMatchesTheUnicodeData)
{
    // Both files are read from the system's Unicode data directory. If either is missing the test
    // is skipped, so it does not fail.
    std::ifstream ages("/usr/share/unicode/DerivedAge.txt");
    std::ifstream data("/usr/share/unicode/UnicodeData.txt");
    if (!ages || !data)
        GTEST_SKIP() << "unicode-data is not installed";

    struct Range
    {
        uint32_t lo, hi;
        int major, minor;
    };
    std::vector<Range> ranges;
    std::string line;
    // Each line loses everything from '#' onward, and lines without ';' are skipped. The first
    // field is either a single code point or "lo..hi" in hex. The second is an age of the form
    // major.minor.
    while (std::getline(ages, line)) {
        line = line.substr(0, line.find('#'));
        const size_t semi = line.find(';');
        if (semi == std::string::npos)
            continue;
        const std::string rng = line.substr(0, semi);
        Range r{};
        const size_t dots = rng.find("..");
        r.lo = static_cast<uint32_t>(std::stoul(rng.substr(0, dots), nullptr, 16));
        r.hi = dots == std::string::npos
                   ? r.lo
                   : static_cast<uint32_t>(std::stoul(rng.substr(dots + 2), nullptr, 16));
        std::istringstream age(line.substr(semi + 1));
        char dot = 0;
        // dot takes up the '.' between the two numbers of the age.
        age >> r.major >> dot >> r.minor;
        ranges.push_back(r);
    }
    // The first range that contains cp decides. The tuples compare as major then minor, so 5.2 and
    // 6.0 count as old enough and 6.1 does not. A code point in no range counts as too new.
    auto oldEnough = [&ranges](uint32_t cp) {
        for (const Range &r : ranges)
            if (cp >= r.lo && cp <= r.hi)
                return std::make_tuple(r.major, r.minor) <= std::make_tuple(6, 0);
        return false;
    };

    std::vector<std::pair<uint32_t, uint32_t>> derived;
    // Each line is split on ';', and field 13 holds the simple lowercase mapping. Lines with fewer
    // than 14 fields or an empty field 13 add no pair. getline does not produce a trailing empty
    // field, so a short vector simply means there is no mapping.
    while (std::getline(data, line)) {
        std::vector<std::string> f;
        std::istringstream in(line);
        std::string field;
        while (std::getline(in, field, ';'))
            f.push_back(field);
        if (f.size() < 14 || f[13].empty())
            continue;
        const uint32_t cp = static_cast<uint32_t>(std::stoul(f[0], nullptr, 16));
        const uint32_t lower = static_cast<uint32_t>(std::stoul(f[13], nullptr, 16));
        // A pair is kept only if both ends fit in 16 bits and both pass the age test. The compiled
        // map must be built under the same rule.
        if (cp <= 0xFFFF && lower <= 0xFFFF && oldEnough(cp) && oldEnough(lower))
            derived.emplace_back(cp, lower);
    }
    // Sorting by source and then target puts the derived list in the order the compiled list must
    // already have.
    std::sort(derived.begin(), derived.end());
    ASSERT_EQ(derived.size(), static_cast<size_t>(caseMapPairCount));
    for (int32_t i = 0; i < caseMapPairCount; ++i) {
        EXPECT_EQ(derived[i].first, caseMapPairs[i][0]) << i;
        EXPECT_EQ(derived[i].second, caseMapPairs[i][1]) << i;
    }
}

} // namespace
