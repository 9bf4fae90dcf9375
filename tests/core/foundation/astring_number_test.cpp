// Number texts: digits in bases 2..36, signs, padding.

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "astring.h"
#include "astring_testutil.h"

namespace {

// Bases below 2 act as base 2, so 5 prints as "101" for base 1, 0 or -7. Bases above 36 act as 36,
// so 35 prints as the single digit "Z". A negative value prints as '-' and then its magnitude, and
// the most negative value of each type is written in full.
TEST(AStringNumber, Table)
{
    struct Case
    {
        AString got;
        const char *want;
    };
    const Case cases[] = {
        {AString::number(0, 10, true), "0"},
        {AString::number(0, 1, false), "0"},
        {AString::number(0u, 36, true), "0"},
        {AString::number(5, 1, true), "101"},
        {AString::number(5, 0, true), "101"},
        {AString::number(5, -7, true), "101"},
        {AString::number(35, 40, true), "Z"},
        {AString::number(35, 40, false), "z"},
        {AString::number(255, 16, true), "FF"},
        {AString::number(255, 16, false), "ff"},
        {AString::number(-255, 16, true), "-FF"},
        {AString::number(-1, 10, true), "-1"},
        {AString::number(-9, 10, true), "-9"},
        {AString::number(-10, 10, true), "-10"},
        {AString::number(std::numeric_limits<int>::min(), 10, true), "-2147483648"},
        {AString::number(std::numeric_limits<int>::min(), 16, true), "-80000000"},
        {AString::number(std::numeric_limits<int>::min(), 2, true),
         "-10000000000000000000000000000000"},
        {AString::number(std::numeric_limits<long long>::min(), 10, true),
         "-9223372036854775808"},
        {AString::number(std::numeric_limits<unsigned long long>::max(), 16, true),
         "FFFFFFFFFFFFFFFF"},
        {AString::number(static_cast<unsigned short>(65535), 16, true), "FFFF"},
        {AString::number(4294967295u, 10, true), "4294967295"},
        {AString::number(static_cast<int8_t>(-128), 10, true), "-128"},
        {AString::number(static_cast<char>(-1), 16, true), "-1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bytesOf(c.got), c.want);
    // The result of number is given the minimum block capacity of 32.
    EXPECT_EQ(AString::number(0).capacity(), 32);
}

// The width counts the sign. -5 at width 3 is "-05", while at width 2 it is already two characters
// wide and stays "-5". A width of zero or below adds no padding. The most negative int at width 14
// takes three zeros after the sign, since "-2147483648" is 11 characters.
TEST(AStringNumber, PaddedTable)
{
    struct Case
    {
        AString got;
        const char *want;
    };
    const Case cases[] = {
        {AString::numberPadded(0, 3), "000"},
        {AString::numberPadded(7, 2, 10), "07"},
        {AString::numberPadded(123, 2, 10), "123"},
        {AString::numberPadded(-5, 3, 10), "-05"},
        {AString::numberPadded(-5, 2, 10), "-5"},
        {AString::numberPadded(5, 0, 10), "5"},
        {AString::numberPadded(5, -3, 10), "5"},
        {AString::numberPadded(static_cast<char>(-1), 4, 16), "-001"},
        {AString::numberPadded(static_cast<char>(-128), 4, 16), "-080"},
        {AString::numberPadded(0xBEEFu, 8, 16, '0', true), "0000BEEF"},
        {AString::numberPadded(0xBEEFu, 8, 16, ' ', false), "0000beef"},
        {AString::numberPadded(static_cast<unsigned short>(9), 2, 10), "09"},
        {AString::numberPadded(std::numeric_limits<int>::min(), 14, 10), "-0002147483648"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(bytesOf(c.got), c.want);
        // Every padded result is checked for a well-formed block as well as for its bytes.
        EXPECT_TRUE(wellFormed(c.got));
    }
}

// The oracle: std::to_chars, upper-cased when asked.
template <typename T>
std::string oracle(T v, int base, bool upper)
{
    // 80 bytes hold the longest case, a 64-bit value in base 2 with a sign, which is 65
    // characters.
    char buf[80];
    // std::to_chars writes lowercase letters for digits above 9, so upper case is produced by the
    // loop below.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    std::string s(buf, r.ptr);
    if (upper)
        for (char &c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The values for type T are its extremes and their neighbours, 0, 1 and -1 for signed types, and
// 300 random values. To these are added each base's powers and the neighbours of those powers.
// Every value is printed in every base from 2 to 36, in both letter cases. The values vector keeps
// growing across bases, so the powers of earlier bases are checked again in later bases.
template <typename T>
void checkAgainstOracle(std::mt19937_64 &rng)
{
    using L = std::numeric_limits<T>;
    std::vector<T> values = {L::min(), L::max(), static_cast<T>(L::min() + 1),
                             static_cast<T>(L::max() - 1), static_cast<T>(0), static_cast<T>(1)};
    if (L::is_signed)
        values.push_back(static_cast<T>(-1));
    for (int i = 0; i < 300; ++i) {
        // Shifting right by the low six bits of r, from 0 to 63, gives values of every magnitude
        // before the cast cuts them to T.
        const uint64_t r = rng();
        // Mix full-width values with short ones so that every digit count shows up.
        values.push_back(static_cast<T>(r >> (r & 63)));
    }
    for (int base = 2; base <= 36; ++base) {
        // Powers of the base and their neighbours.
        for (T p = 1; p <= L::max() / static_cast<T>(base); p = static_cast<T>(p * base)) {
            values.push_back(p);
            values.push_back(static_cast<T>(p - 1));
            if (L::is_signed)
                values.push_back(static_cast<T>(-p));
        }
        for (T v : values) {
            for (bool upper : {false, true})
                ASSERT_EQ(bytesOf(AString::number(v, base, upper)), oracle(v, base, upper))
                    << +v << " base " << base;
        }
    }
}

TEST(AStringNumber, MatchesToCharsInEveryBase)
{
    // A fixed seed makes the random values the same on every run.
    std::mt19937_64 rng(20261214);
    checkAgainstOracle<int>(rng);
    checkAgainstOracle<unsigned int>(rng);
    checkAgainstOracle<unsigned short>(rng);
    checkAgainstOracle<long long>(rng);
    checkAgainstOracle<unsigned long long>(rng);
    // 64-bit long and its unsigned form take the same path as long long.
    checkAgainstOracle<long>(rng);
    checkAgainstOracle<unsigned long>(rng);
    checkAgainstOracle<int8_t>(rng);
}

} // namespace
