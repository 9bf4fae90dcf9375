/*
 * Tests AVariant, a tagged value that holds none, a bool, an integer, a long double, a text, a
 * byte array, a hash, a list or a pointer, together with the conversions between those kinds. Each
 * conversion test runs a table of rows through one loop. In that loop the ok flag starts at the
 * opposite of the expected value, so a call that never writes it fails. Later tests cover block
 * sharing with the source string, array, hash or list, and detaching on writable access. They also
 * cover equality across kinds and nested containers, assignment between every pair of kinds,
 * assignment from an element of the variant's own list, and freeing of nested values.
 */
#include "avariant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Builds the std::string from the length rather than a terminator, so gtest prints the whole text,
// embedded zeros included.
std::string str(const AString &s)
{
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}

// Byte helpers: bytes copies an AData out for comparison, and data builds one from listed byte
// values.
std::vector<unsigned char> bytes(const AData &a)
{
    return std::vector<unsigned char>(a.constData(), a.constData() + a.length());
}

AData data(std::initializer_list<unsigned char> v)
{
    AData a;
    for (unsigned char c : v)
        a.append(c);
    return a;
}

// hashOf and listOf build hash and list payloads from braced lists, so nested values can be
// written inline in the tables.
AVariant::HashType hashOf(std::initializer_list<std::pair<const char *, AVariant>> entries)
{
    AVariant::HashType h;
    for (const auto &e : entries)
        h[AString(e.first)] = e.second;
    return h;
}

AVariant::ListType listOf(std::initializer_list<AVariant> items)
{
    AVariant::ListType l;
    for (const auto &v : items)
        l.append(v);
    return l;
}

// Only its address matters: it is the target of the Pointer variants.
int someObject;

} // namespace

TEST(AVariant, KindsAndPayloads)
{
    EXPECT_EQ(AVariant().type, AVariant::None);
    EXPECT_EQ(AVariant(true).type, AVariant::Bool);
    EXPECT_EQ(AVariant(7).type, AVariant::Int);
    // Unsigned, int64_t and long long all become Int; the float, double and long double rows below
    // all become Real.
    EXPECT_EQ(AVariant(7u).type, AVariant::Int);
    EXPECT_EQ(AVariant(int64_t(7)).type, AVariant::Int);
    EXPECT_EQ(AVariant(7LL).type, AVariant::Int);
    EXPECT_EQ(AVariant(1.5).type, AVariant::Real);
    EXPECT_EQ(AVariant(1.5f).type, AVariant::Real);
    EXPECT_EQ(AVariant(1.5L).type, AVariant::Real);
    EXPECT_EQ(AVariant("x").type, AVariant::String);
    EXPECT_EQ(AVariant(AString("x")).type, AVariant::String);
    EXPECT_EQ(AVariant(data({1})).type, AVariant::Bytes);
    EXPECT_EQ(AVariant(AVariant::HashType()).type, AVariant::Hash);
    EXPECT_EQ(AVariant(AVariant::ListType()).type, AVariant::List);
    EXPECT_EQ(AVariant(&someObject).type, AVariant::Pointer);
    EXPECT_EQ(AVariant(static_cast<const int *>(&someObject)).type, AVariant::Pointer);

    // The payload keeps the full extended precision of a long double.
    const long double third = 1.0L / 3;
    EXPECT_EQ(AVariant(third).toReal(), third);
    // Rounding 1/3 to double changes it, so the equality above shows the long double was stored
    // without passing through double.
    EXPECT_NE(static_cast<long double>(static_cast<double>(third)), third);
    const AVariant original(third);
    const AVariant copy(original);
    EXPECT_EQ(copy.toReal(), third);

    // Texts and byte arrays share the blocks they were made from.
    const AString s("shared text");
    const AVariant vs(s);
    EXPECT_EQ(vs.toString().blockId(), s.blockId());
    const AData d = data({1, 2, 3});
    const AVariant vd(d);
    EXPECT_EQ(vd.toData().blockId(), d.blockId());
    // For a pointer payload, dataPointer returns the stored address.
    EXPECT_EQ(AVariant(&someObject).dataPointer(), &someObject);
}

TEST(AVariant, ToInt)
{
    // Each row holds a variant, the expected number and the expected ok flag. A text that stops
    // early still yields the digits read before the stop: "1-2" gives 1 with ok false, and " 5"
    // fails at once with 0. Reals round with halves up, so -2.5 gives -2, and the largest double
    // below 0.5 gives 0.
    const struct {
        AVariant v;
        long long result;
        bool ok;
    } rows[] = {
        {true, 1, true},
        {false, 0, true},
        {LLONG_MIN, LLONG_MIN, true},
        // Numbers round to the nearest integer, halves up.
        {0.5, 1, true},
        {-0.5, 0, true},
        {2.4999, 2, true},
        {2.5, 3, true},
        {-2.5, -2, true},
        {-2.6, -3, true},
        {0.49999999999999994, 0, true},
        // Out of the 64-bit range: clamped; NaN: 0.
        {1e30, LLONG_MAX, true},
        {-1e30, LLONG_MIN, true},
        {std::numeric_limits<double>::quiet_NaN(), 0, true},
        // Texts: ok only when the whole text was read.
        {"42", 42, true},
        {"-7", -7, true},
        {"-", 0, true},
        {"+15", 15, true},
        {"007", 7, true},
        {"-9223372036854775808", LLONG_MIN, true},
        {"3.5", 3, false},
        {"1-2", 1, false},
        {"15+", 15, false},
        {" 5", 0, false},
        {"abc", 0, false},
        {"", 0, false},
        // Kinds that do not convert.
        {AVariant(), 0, false},
        {data({1}), 0, false},
        {AVariant::HashType(), 0, false},
        {AVariant::ListType(), 0, false},
        {&someObject, 0, false},
    };
    for (const auto &r : rows) {
        // Start ok at the opposite of the expected flag, so the check fails if toInt leaves it
        // unwritten.
        bool ok = !r.ok;
        EXPECT_EQ(r.v.toInt(&ok), r.result) << str(r.v.toString());
        EXPECT_EQ(ok, r.ok) << str(r.v.toString());
        // Calling without an ok pointer must give the same number.
        EXPECT_EQ(r.v.toInt(), r.result);
    }
    // A letter ends the number, not ok.
    bool ok = true;
    AVariant("12a34").toInt(&ok);
    EXPECT_FALSE(ok);
}

TEST(AVariant, ToReal)
{
    // Rows as in ToInt, but results are long doubles compared exactly. Every text row reports ok
    // true, even empty or unreadable text, while None, byte, list and pointer variants report
    // false.
    const struct {
        AVariant v;
        long double result;
        bool ok;
    } rows[] = {
        {true, 1, true},
        {false, 0, true},
        {-12, -12, true},
        {2.25L, 2.25L, true},
        {"12.5", 12.5L, true},
        {"-0.25", -0.25L, true},
        {"1e3", 13, true},
        {"1.2.3", 123.0L / 100, true},
        {"5-", -5, true},
        {"", 0, true},
        {"x", 0, true},
        {AVariant(), 0, false},
        {data({1}), 0, false},
        {AVariant::ListType(), 0, false},
        {&someObject, 0, false},
    };
    for (const auto &r : rows) {
        bool ok = !r.ok;
        EXPECT_EQ(r.v.toReal(&ok), r.result) << str(r.v.toString());
        EXPECT_EQ(ok, r.ok) << str(r.v.toString());
    }
}

TEST(AVariant, ToBool)
{
    // A number is true when it rounds to a nonzero integer under the same halves-up rule, so 0.5
    // is true, -0.5 false and -0.51 true; NaN is false. Only the exact text "true" is true, and
    // "True", "1" and "true " are false but still ok.
    const struct {
        AVariant v;
        bool result;
        bool ok;
    } rows[] = {
        {true, true, true},
        {false, false, true},
        {2, true, true},
        {0, false, true},
        {-1, true, true},
        {0.49, false, true},
        {-0.5, false, true},
        {0.5, true, true},
        {-0.51, true, true},
        {std::numeric_limits<double>::quiet_NaN(), false, true},
        {"true", true, true},
        {"True", false, true},
        {"1", false, true},
        {"true ", false, true},
        {"", false, true},
        {AVariant(), false, false},
        {data({1}), false, false},
        {AVariant::HashType(), false, false},
        {&someObject, false, false},
    };
    for (const auto &r : rows) {
        bool ok = !r.ok;
        EXPECT_EQ(r.v.toBool(&ok), r.result) << str(r.v.toString());
        EXPECT_EQ(ok, r.ok) << str(r.v.toString());
    }
}

TEST(AVariant, ToString)
{
    // 0.1 prints as "0.10000000000000000555", the digits of its stored binary value, while 5.0
    // prints "5" with no fraction. Byte arrays print as lowercase hex, two digits per byte. None,
    // containers and pointers give an empty text with ok false.
    const struct {
        AVariant v;
        const char *text;
        bool ok;
    } rows[] = {
        {true, "true", true},
        {false, "false", true},
        {0, "0", true},
        {-42, "-42", true},
        {LLONG_MIN, "-9223372036854775808", true},
        {LLONG_MAX, "9223372036854775807", true},
        {0.1, "0.10000000000000000555", true},
        {1.5, "1.5", true},
        {5.0, "5", true},
        {-0.25L, "-0.25", true},
        {"text", "text", true},
        {data({0x0A, 0xFF, 0x00}), "0aff00", true},
        {data({}), "", true},
        {AVariant(), "", false},
        {AVariant::HashType(), "", false},
        {AVariant::ListType(), "", false},
        {&someObject, "", false},
    };
    for (const auto &r : rows) {
        bool ok = !r.ok;
        EXPECT_EQ(str(r.v.toString(&ok)), r.text);
        EXPECT_EQ(ok, r.ok) << r.text;
    }
}

TEST(AVariant, ToDataHashList)
{
    bool ok = false;
    // Text converts to bytes as hex digits of either case, two per byte.
    EXPECT_EQ(bytes(AVariant("0aFF").toData(&ok)), (std::vector<unsigned char>{0x0A, 0xFF}));
    EXPECT_TRUE(ok);
    // The odd-length "abc" reads as if led by a 0: 0x0A, 0xBC.
    EXPECT_EQ(bytes(AVariant("abc").toData()), (std::vector<unsigned char>{0x0A, 0xBC}));
    // An Int has no byte form, so the result is empty and ok is false.
    EXPECT_TRUE(AVariant(5).toData(&ok).isEmpty());
    EXPECT_FALSE(ok);

    // Hash and list share their blocks; other kinds give new empty ones.
    const AVariant::HashType h = hashOf({{"a", 1}});
    const AVariant vh(h);
    EXPECT_EQ(vh.toHash(&ok).block(), h.block());
    EXPECT_TRUE(ok);
    const AVariant::HashType fresh = AVariant(3).toHash(&ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(fresh.isEmpty());
    // The hash from a failed conversion is an ordinary empty hash with the initial 3 bits.
    EXPECT_EQ(fresh.block()->bits, 3);

    const AVariant::ListType l = listOf({1, "two"});
    const AVariant vl(l);
    EXPECT_EQ(vl.toList(&ok).block(), l.block());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(AVariant("x").toList(&ok).isEmpty());
    EXPECT_FALSE(ok);
    // An empty list is still a list, so ok is true although the result is empty.
    EXPECT_TRUE(AVariant(AVariant::ListType()).toList(&ok).isEmpty());
    EXPECT_TRUE(ok);
}

TEST(AVariant, WritablePointers)
{
    // A list changed in place through its own object.
    AVariant v(listOf({1, 2}));
    const AVariant keep(v);
    // listPointer exposes the list inside v, so the append changes v. keep still sees 2 elements,
    // so the write did not reach the block the two variants shared.
    v.listPointer()->append(AVariant(3));
    EXPECT_EQ(v.toList().length(), 3);
    EXPECT_EQ(keep.toList().length(), 2);
    // A non-list variant has no list to expose.
    EXPECT_EQ(AVariant(5).listPointer(), nullptr);

    // Byte and text pointers detach first: a copy keeps its bytes.
    bool ok = false;
    AVariant b(data({1, 2, 3}));
    const AVariant bcopy(b);
    // The writable pointer points at the first stored byte, so this overwrites the 1.
    static_cast<unsigned char *>(b.dataPointer(&ok))[0] = 9;
    EXPECT_TRUE(ok);
    EXPECT_EQ(bytes(b.toData()), (std::vector<unsigned char>{9, 2, 3}));
    EXPECT_EQ(bytes(bcopy.toData()), (std::vector<unsigned char>{1, 2, 3}));

    AVariant s("abc");
    const AVariant scopy(s);
    static_cast<char *>(s.dataPointer(&ok))[0] = 'x';
    EXPECT_TRUE(ok);
    EXPECT_EQ(str(s.toString()), "xbc");
    EXPECT_EQ(str(scopy.toString()), "abc");

    AVariant p(&someObject);
    EXPECT_EQ(p.dataPointer(&ok), &someObject);
    EXPECT_TRUE(ok);
    AVariant n(5);
    // An Int has no data to point at: null and ok false.
    EXPECT_EQ(n.dataPointer(&ok), nullptr);
    EXPECT_FALSE(ok);
}

TEST(AVariant, Equality)
{
    // Only the address of other is compared.
    int other;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row lists two variants and whether they are equal. 5 equals 5.0 and "5" but not "05",
    // and 0.1 differs from "0.1". A bool equals "true" but not 1, bytes equal only their lowercase
    // hex text, NaN never equals NaN, 0.0 equals -0.0, and None equals only None.
    const struct {
        AVariant a, b;
        bool equal;
    } rows[] = {
        {5, 5, true},
        {5, 6, false},
        {5, 5.0, true},
        {5, "5", true},
        {5, "05", false},
        {0.1, "0.1", false},
        {1.5, "1.5", true},
        {1, "1", true},
        {true, "true", true},
        {true, 1, false},
        {true, true, true},
        {true, false, false},
        {"ab", "ab", true},
        {"ab", "abc", false},
        {data({0x0A, 0xFF}), "0aff", true},
        {data({0x0A, 0xFF}), "0AFF", false},
        {data({1, 2}), data({1, 2}), true},
        {data({1, 2}), data({1, 3}), false},
        {data({}), "", true},
        {nan, nan, false},
        {0.0, -0.0, true},
        {AVariant(), AVariant(), true},
        {AVariant(), 0, false},
        {AVariant(), "", false},
        {&someObject, &someObject, true},
        {&someObject, &other, false},
        {&someObject, 0, false},
        // Hashes: same entries in any order, values compared deeply.
        {hashOf({{"a", 1}, {"b", 2}}), hashOf({{"b", 2}, {"a", 1}}), true},
        {hashOf({{"a", 1}, {"b", 2}}), hashOf({{"a", 1}, {"b", "2"}}), true},
        {hashOf({{"a", 1}, {"b", 2}}), hashOf({{"a", 1}, {"b", 3}}), false},
        {hashOf({{"a", 1}}), hashOf({{"a", 1}, {"b", 2}}), false},
        {hashOf({{"a", 1}}), hashOf({{"c", 1}}), false},
        {AVariant::HashType(), AVariant::HashType(), true},
        {hashOf({{"a", hashOf({{"x", listOf({1, 2})}})}}),
         hashOf({{"a", hashOf({{"x", listOf({1, "2"})}})}}), true},
        {hashOf({{"a", hashOf({{"x", listOf({1, 2})}})}}),
         hashOf({{"a", hashOf({{"x", listOf({2, 1})}})}}), false},
        // Lists: same length, equal pairwise in order.
        {listOf({1, "x"}), listOf({1, "x"}), true},
        {listOf({1, "x"}), listOf({"x", 1}), false},
        {listOf({1}), listOf({1, 1}), false},
        {AVariant::ListType(), AVariant::ListType(), true},
        {listOf({listOf({1, 2}), hashOf({{"k", 1.5}})}),
         listOf({listOf({1, 2}), hashOf({{"k", "1.5"}})}), true},
        // Containers and pointers never meet another kind.
        {AVariant::ListType(), AVariant::HashType(), false},
        {AVariant::ListType(), "", false},
        {AVariant::HashType(), AVariant(), false},
    };
    int i = 0;
    for (const auto &r : rows) {
        // Both orders and != are checked, so the operator must be symmetric and != its exact
        // negation.
        EXPECT_EQ(r.a == r.b, r.equal) << "row " << i;
        EXPECT_EQ(r.b == r.a, r.equal) << "row " << i;
        EXPECT_EQ(r.a != r.b, !r.equal) << "row " << i;
        ++i;
    }

    // Lists compare element by element even when they share one block, so
    // a NaN inside makes a list unequal to its own copy; a hash that shares
    // its block with the other is equal without looking at its values.
    const AVariant nanList(listOf({1, nan}));
    const AVariant nanListCopy(nanList);
    ASSERT_EQ(nanListCopy.toList().block(), nanList.toList().block());
    EXPECT_FALSE(nanList == nanListCopy);
    EXPECT_TRUE(AVariant(listOf({1, 2.5})) == AVariant(listOf({1, 2.5})));
    const AVariant nanHash(hashOf({{"x", nan}}));
    const AVariant nanHashCopy(nanHash);
    EXPECT_TRUE(nanHash == nanHashCopy);
    EXPECT_FALSE(nanHash == AVariant(hashOf({{"x", nan}})));
}

TEST(AVariant, AssignmentSharesAndDetaches)
{
    // A list assigned to a second value shares; appending to the second
    // (after it detaches) leaves the first unchanged.
    AVariant first(listOf({1, 2}));
    AVariant second;
    second = first;
    EXPECT_EQ(second.toList().block(), first.toList().block());
    // second detaches from first's block before the append.
    second.listPointer()->append(AVariant(3));
    EXPECT_EQ(first.toList().length(), 2);
    EXPECT_EQ(second.toList().length(), 3);

    // Texts and byte arrays share blocks when assigned.
    const AString s("some text");
    AVariant t;
    t = AVariant(s);
    EXPECT_EQ(t.toString().blockId(), s.blockId());

    // Hash assignment shares; a change through a copy detaches.
    AVariant h1(hashOf({{"a", 1}}));
    AVariant h2(5);
    h2 = h1;
    EXPECT_EQ(h2.toHash().block(), h1.toHash().block());
    // changed is a copy of h2's hash, and writing a key through it must not reach h1.
    AVariant::HashType changed = h2.toHash();
    changed[AString("b")] = AVariant(2);
    EXPECT_EQ(h1.toHash().count(), 1);

    // Self-assignment changes nothing.
    AVariant self(listOf({"x"}));
    const void *blk = self.toList().block();
    self = *&self;
    // The block is unchanged, so assigning self to itself neither released nor copied the list.
    EXPECT_EQ(self.toList().block(), blk);
    EXPECT_EQ(self, AVariant(listOf({"x"})));
}

TEST(AVariant, AssignmentBetweenAllKinds)
{
    int other;
    // One sample of each kind, with containers nested, so the loops try every pair of source and
    // destination kinds.
    const std::vector<AVariant> samples = {
        AVariant(),
        AVariant(true),
        AVariant(-3),
        AVariant(2.75L),
        AVariant("text"),
        AVariant(data({1, 2, 3})),
        AVariant(hashOf({{"k", listOf({"v", 1})}})),
        AVariant(listOf({hashOf({{"z", 0}}), "w"})),
        AVariant(&other),
    };
    for (size_t i = 0; i < samples.size(); ++i) {
        for (size_t j = 0; j < samples.size(); ++j) {
            AVariant a(samples[i]);
            a = samples[j];
            EXPECT_EQ(a.type, samples[j].type) << i << "<-" << j;
            EXPECT_TRUE(a == samples[j]) << i << "<-" << j;
            AVariant m(samples[i]);
            AVariant src(samples[j]);
            // Move assignment must leave the source as None, whatever kind the destination held
            // before.
            m = std::move(src);
            EXPECT_TRUE(m == samples[j]) << i << "<-" << j;
            EXPECT_EQ(src.type, AVariant::None);
        }
    }
}

TEST(AVariant, AssignFromOwnElement)
{
    // The source lives in the list that the assignment releases.
    {
        AVariant v(listOf({"inner", 2}));
        const AVariant &inner = v.listPointer()->at(0);
        // inner refers into the list that v releases on assignment, so the value must be taken
        // before the list is dropped.
        v = inner;
        EXPECT_EQ(v.type, AVariant::String);
        EXPECT_EQ(str(v.toString()), "inner");
    }
    {
        AVariant v(listOf({listOf({1, 2}), 3}));
        const AVariant &inner = v.listPointer()->at(0);
        // Same case, with a nested list as the element.
        v = inner;
        EXPECT_EQ(v, AVariant(listOf({1, 2})));
    }
    {
        AVariant v(listOf({"moved"}));
        AVariant &inner = (*v.listPointer())[0];
        // The source is moved out of an element of v's own list.
        v = std::move(inner);
        EXPECT_EQ(str(v.toString()), "moved");
    }
    {
        AVariant v(hashOf({{"k", hashOf({{"deep", 1}})}}));
        // The inner hash is copied out while h still holds the outer one, then assigned over v.
        const AVariant::HashType h = v.toHash();
        const AVariant inner = h.valueAt(0);
        v = inner;
        EXPECT_EQ(v, AVariant(hashOf({{"deep", 1}})));
    }
}

TEST(AVariant, DestructionFreesEveryLevel)
{
    // A list holding a hash holding a list of strings: every level is freed
    // (the leak checker reports anything left).
    {
        AVariant v(listOf({hashOf({{"names", listOf({"a", "b", AString("c")})}}), data({1})}));
        EXPECT_EQ(v.toList().length(), 2);
    }
    // A deep chain of lists.
    {
        AVariant v(1);
        // Each round wraps the previous value in a new list, giving 200 levels; the new list holds
        // a share of the old value while v lets go of it.
        for (int i = 0; i < 200; ++i)
            v = AVariant(listOf({v, "x"}));
        AVariant w(v);
        // Lists compare element by element, so this comparison descends all 200 levels.
        EXPECT_TRUE(v == w);
    }
    // A string value sharing its block with another string leaves it intact.
    AString outside("kept alive");
    {
        AVariant v(outside);
        // The variant holds the second reference to the text's block, and leaving the scope drops
        // the count back to 1.
        EXPECT_EQ(outside.refCount(), 2);
    }
    EXPECT_EQ(outside.refCount(), 1);
    EXPECT_EQ(str(outside), "kept alive");
    // So does a list value sharing its block with an array outside.
    AVariant::ListType l = listOf({"x", 1});
    {
        AVariant v(l);
        // Likewise the list block counts the variant as a second holder until the scope ends.
        EXPECT_EQ(l.block()->refCount, 2);
    }
    EXPECT_EQ(l.block()->refCount, 1);
    EXPECT_EQ(str(l.at(0).toString()), "x");
}
