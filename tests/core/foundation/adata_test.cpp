#include "adata.h"
#include "astring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> bytes(const AData &a)
{
    return std::vector<unsigned char>(a.constData(), a.constData() + a.length());
}

std::vector<unsigned char> seq(int n, int first = 1)
{
    std::vector<unsigned char> v;
    for (int i = 0; i < n; ++i)
        v.push_back(static_cast<unsigned char>(first + i));
    return v;
}

AData make(const std::vector<unsigned char> &v)
{
    AData a;
    for (unsigned char c : v)
        a.append(c);
    return a;
}

// A private array of the given length and capacity, bytes 1, 2, 3 ...
AData makeWithCapacity(int len, int cap)
{
    // grownCapacity(n) == cap for n = (cap - 1) * 2 / 3 when that is exact.
    AData a;
    for (int n = 1; n <= cap; ++n) {
        if (AData::grownCapacity(n) == cap) {
            a.resize(n);
            break;
        }
    }
    EXPECT_EQ(a.capacity(), cap);
    a.resize(len);
    unsigned char *p = a.data();
    for (int i = 0; i < len; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(a.capacity(), cap);
    return a;
}

std::string str(const AString &s)
{
    return std::string(s.constData(), static_cast<size_t>(s.length()));
}

} // namespace

TEST(AData, GrowthRule)
{
    const struct {
        int64_t n;
        int32_t cap;
    } rows[] = {
        {0, 32}, {1, 32}, {20, 32}, {21, 32}, {22, 34}, {30, 46}, {32, 49},
        {33, 50}, {60, 91}, {1000, 1501}, {1431655764, INT32_MAX},
    };
    for (const auto &r : rows)
        EXPECT_EQ(AData::grownCapacity(r.n), r.cap) << r.n;

    // Lengths whose capacity does not fit 32 bits fail instead of wrapping.
    for (int64_t n : {int64_t(1431655765), int64_t(INT32_MAX), int64_t(1) << 40})
        EXPECT_THROW(AData::grownCapacity(n), std::bad_alloc) << n;
}

TEST(AData, SharedEmptyBlockIsNeverTouched)
{
    AData a;
    EXPECT_TRUE(a.isSharedEmpty());
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.capacity(), 0);
    EXPECT_TRUE(a.isEmpty());

    {
        AData b(a), c;
        c = a;
        AData d(std::move(b));
        EXPECT_TRUE(c.isSharedEmpty());
        EXPECT_TRUE(d.isSharedEmpty());
        EXPECT_EQ(a.blockId(), c.blockId());
        c.release();
        EXPECT_TRUE(c.isSharedEmpty());
    }
    // Nothing counted: copies and releases of the empty block leave it as it was.
    EXPECT_EQ(a.refCount(), 0);
    EXPECT_EQ(AData().capacity(), 0);
    EXPECT_EQ(AData().length(), 0);

    // Construction from no bytes allocates nothing either.
    EXPECT_TRUE(AData(nullptr, 5).isSharedEmpty());
    EXPECT_TRUE(AData("x", 0).isSharedEmpty());
}

TEST(AData, DetachAndRelease)
{
    AData a;
    a.detach();
    EXPECT_FALSE(a.isSharedEmpty());
    EXPECT_EQ(a.capacity(), 32);
    EXPECT_EQ(a.length(), 0);
    EXPECT_EQ(a.refCount(), 1);

    // Private: detach keeps the block.
    const void *blk = a.blockId();
    a.detach();
    EXPECT_EQ(a.blockId(), blk);

    // Shared: the detaching handle gets a copy sized by the growth rule for
    // its length, the other keeps the old block with one reference less.
    AData big = make(seq(60));
    AData other(big);
    EXPECT_EQ(big.refCount(), 2);
    const void *old = big.blockId();
    other.detach();
    EXPECT_NE(other.blockId(), old);
    EXPECT_EQ(big.blockId(), old);
    EXPECT_EQ(big.refCount(), 1);
    EXPECT_EQ(other.refCount(), 1);
    EXPECT_EQ(other.capacity(), 91);
    EXPECT_EQ(bytes(other), seq(60));

    // Release drops one share; the last one frees (ASan reports a leak or a
    // double free otherwise).
    AData x = make(seq(5));
    AData y(x);
    x.release();
    EXPECT_TRUE(x.isSharedEmpty());
    EXPECT_EQ(y.refCount(), 1);
    EXPECT_EQ(bytes(y), seq(5));
}

TEST(AData, Resize)
{
    // Empty default to 10: a private block of capacity 32.
    {
        AData a;
        a.resize(10);
        EXPECT_FALSE(a.isSharedEmpty());
        EXPECT_EQ(a.capacity(), 32);
        EXPECT_EQ(a.length(), 10);
        EXPECT_EQ(a.refCount(), 1);
    }
    // To the current length: nothing, even when shared.
    {
        AData a = make(seq(10));
        AData b(a);
        a.resize(10);
        EXPECT_EQ(a.blockId(), b.blockId());
        EXPECT_EQ(a.refCount(), 2);
    }
    // Private, capacity 100, length 80 -> 40 -> 80: same block, first 40 kept.
    {
        AData a = makeWithCapacity(80, 100);
        const void *blk = a.blockId();
        a.resize(40);
        EXPECT_EQ(a.length(), 40);
        EXPECT_EQ(a.capacity(), 100);
        a.resize(80);
        EXPECT_EQ(a.blockId(), blk);
        EXPECT_EQ(a.length(), 80);
        EXPECT_EQ(std::vector<unsigned char>(a.constData(), a.constData() + 40), seq(40));
    }
    // Shared, shortened: own copy; the other handle still sees every byte.
    {
        AData a = make(seq(50));
        AData b(a);
        a.resize(20);
        EXPECT_NE(a.blockId(), b.blockId());
        EXPECT_EQ(bytes(a), seq(20));
        EXPECT_EQ(bytes(b), seq(50));
        EXPECT_EQ(b.refCount(), 1);
        // The copy is sized for the larger of the two lengths.
        EXPECT_EQ(a.capacity(), AData::grownCapacity(50));
    }
    // Shared, length 10 capacity 100, to 60: private, capacity 91, first 10 kept.
    {
        AData a = makeWithCapacity(10, 100);
        AData b(a);
        a.resize(60);
        EXPECT_NE(a.blockId(), b.blockId());
        EXPECT_EQ(a.capacity(), 91);
        EXPECT_EQ(a.length(), 60);
        EXPECT_EQ(std::vector<unsigned char>(a.constData(), a.constData() + 10), seq(10));
        EXPECT_EQ(bytes(b), seq(10));
    }
    // Beyond the capacity: a new block by the growth rule.
    {
        AData a = makeWithCapacity(10, 32);
        a.resize(33);
        EXPECT_EQ(a.capacity(), 50);
        EXPECT_EQ(std::vector<unsigned char>(a.constData(), a.constData() + 10), seq(10));
    }
    // Out of range: a negative length is a quiet no-op; a length whose
    // capacity cannot be represented fails and leaves the array as it was.
    {
        AData a = make(seq(7));
        const void *blk = a.blockId();
        a.resize(-1);
        EXPECT_EQ(a.blockId(), blk);
        EXPECT_EQ(bytes(a), seq(7));
        EXPECT_THROW(a.resize(1431655765), std::bad_alloc);
        EXPECT_THROW(a.resize(INT32_MAX), std::bad_alloc);
        EXPECT_EQ(a.blockId(), blk);
        EXPECT_EQ(bytes(a), seq(7));
    }
}

TEST(AData, Equality)
{
    const struct {
        std::vector<unsigned char> a, b;
        bool equal;
    } rows[] = {
        {{}, {}, true},
        {{1, 2, 3}, {1, 2, 3}, true},
        {{1, 2, 3}, {1, 2, 4}, false},
        {{0, 2, 3}, {1, 2, 3}, false},
        {{1, 2}, {1, 2, 3}, false},
        {{0}, {}, false},
        {{0, 0}, {0, 0}, true},
    };
    for (const auto &r : rows) {
        const AData a = make(r.a), b = make(r.b);
        EXPECT_EQ(a == b, r.equal);
        EXPECT_EQ(b == a, r.equal);
        EXPECT_EQ(a != b, !r.equal);
    }
    // An empty private block equals the shared empty one.
    AData p;
    p.detach();
    EXPECT_TRUE(p == AData());
}

TEST(AData, Assignment)
{
    // Same block: nothing changes.
    {
        AData a = make(seq(5));
        AData b(a);
        b = a;
        EXPECT_EQ(a.refCount(), 2);
        a = *&a;  // self-assignment
        EXPECT_EQ(bytes(a), seq(5));
    }
    // Private and large enough: bytes copied in, the arrays stay separate.
    {
        AData a = make(seq(20));
        const void *blk = a.blockId();
        const AData src = make(seq(10, 100));
        a = src;
        EXPECT_EQ(a.blockId(), blk);
        EXPECT_NE(a.blockId(), src.blockId());
        EXPECT_EQ(src.refCount(), 1);
        EXPECT_EQ(bytes(a), seq(10, 100));
        // Assigning an empty array to a private block empties it in place.
        const AData empty;
        a = empty;
        EXPECT_EQ(a.blockId(), blk);
        EXPECT_EQ(a.length(), 0);
    }
    // Too small, shared or the empty block: shares the source.
    {
        const AData src = make(seq(40));
        AData small = make(seq(3));
        small = src;
        EXPECT_EQ(small.blockId(), src.blockId());
        EXPECT_EQ(src.refCount(), 2);

        AData def;
        def = src;
        EXPECT_EQ(def.blockId(), src.blockId());
        EXPECT_EQ(src.refCount(), 3);

        AData shared = make(seq(60));
        AData keep(shared);
        shared = src;
        EXPECT_EQ(shared.blockId(), src.blockId());
        EXPECT_EQ(bytes(keep), seq(60));
        EXPECT_EQ(keep.refCount(), 1);
    }
    // Move assignment hands the block over.
    {
        AData a = make(seq(4));
        const void *blk = a.blockId();
        AData b = make(seq(9));
        b = std::move(a);
        EXPECT_EQ(b.blockId(), blk);
        EXPECT_TRUE(a.isSharedEmpty());
    }
}

TEST(AData, AppendByte)
{
    AData a;
    a.append(7);
    EXPECT_EQ(a.capacity(), 32);
    EXPECT_EQ(a.length(), 1);

    // In place up to the capacity; the 33rd byte moves to capacity 50.
    const void *blk = a.blockId();
    for (int i = 1; i < 32; ++i)
        a.append(static_cast<unsigned char>(i));
    EXPECT_EQ(a.blockId(), blk);
    a.append(0xFF);
    EXPECT_EQ(a.capacity(), 50);
    EXPECT_EQ(a.length(), 33);
    EXPECT_EQ(a.at(0), 7);
    EXPECT_EQ(a.at(31), 31);
    EXPECT_EQ(a.at(32), 0xFF);

    // Appending to a shared block leaves the other handle unchanged.
    AData b(a);
    a.append(1);
    EXPECT_EQ(b.length(), 33);
    EXPECT_EQ(a.length(), 34);
    EXPECT_EQ(b.refCount(), 1);
}

TEST(AData, AppendBytesAndConcatenation)
{
    AData a = make(seq(3));
    a.append("xyz", 0);
    a.append("xyz", -4);
    a.append(nullptr, 3);
    EXPECT_EQ(bytes(a), seq(3));

    a.append("\x04\x05", 2);
    EXPECT_EQ(bytes(a), seq(5));

    // Appending the array to itself, in place and through a new block.
    a += a;
    EXPECT_EQ(a.length(), 10);
    EXPECT_EQ(bytes(a), (std::vector<unsigned char>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
    AData s = make(seq(30));
    s.append(s.constData() + 10, 20);
    EXPECT_EQ(s.length(), 50);
    EXPECT_EQ(s.at(49), 30);
    EXPECT_EQ(s.at(30), 11);

    // += of an empty array changes nothing, not even the block.
    AData c(a);
    a += AData();
    EXPECT_EQ(a.blockId(), c.blockId());

    // operator+ shares a side when the other is empty.
    const AData x = make(seq(4)), e;
    EXPECT_EQ((x + e).blockId(), x.blockId());
    EXPECT_EQ((e + x).blockId(), x.blockId());
    EXPECT_TRUE((e + e).isSharedEmpty());
    const AData xy = x + make(seq(3, 10));
    EXPECT_EQ(bytes(xy), (std::vector<unsigned char>{1, 2, 3, 4, 10, 11, 12}));
    EXPECT_EQ(xy.capacity(), 32);
    EXPECT_EQ(bytes(x), seq(4));
}

TEST(AData, Prepend)
{
    AData a;
    a.prepend(9);
    EXPECT_EQ(bytes(a), (std::vector<unsigned char>{9}));
    EXPECT_EQ(a.capacity(), 32);

    // In place: the bytes move up.
    const void *blk = a.blockId();
    a.prepend(8);
    a.prepend("\x05\x06\x07", 3);
    EXPECT_EQ(a.blockId(), blk);
    EXPECT_EQ(bytes(a), seq(5, 5));

    // Nothing for n <= 0.
    a.prepend("zz", 0);
    a.prepend("zz", -1);
    EXPECT_EQ(bytes(a), seq(5, 5));

    // Shared: a new block; the other handle keeps its bytes.
    AData b(a);
    a.prepend(4);
    EXPECT_EQ(bytes(a), seq(6, 4));
    EXPECT_EQ(bytes(b), seq(5, 5));

    // Prepending bytes taken from the array itself.
    AData c = make(seq(6));
    c.prepend(c.constData() + 3, 3);
    EXPECT_EQ(bytes(c), (std::vector<unsigned char>{4, 5, 6, 1, 2, 3, 4, 5, 6}));

    // Full block: a new one by the growth rule for len + n.
    AData f = makeWithCapacity(32, 32);
    f.prepend(0);
    EXPECT_EQ(f.capacity(), 50);
    EXPECT_EQ(f.length(), 33);
    EXPECT_EQ(f.at(0), 0);
    EXPECT_EQ(f.at(32), 32);
}

TEST(AData, Remove)
{
    const struct {
        int pos, count;
        std::vector<unsigned char> result;
    } rows[] = {
        {1, 10, {1}},
        {0, 5, {}},
        {1, 2, {1, 4, 5}},
        {4, 1, {1, 2, 3, 4}},
        {0, 1, {2, 3, 4, 5}},
        {0, INT32_MAX, {}},
        // Quiet no-ops.
        {5, 1, {1, 2, 3, 4, 5}},
        {-1, 2, {1, 2, 3, 4, 5}},
        {2, 0, {1, 2, 3, 4, 5}},
        {2, -3, {1, 2, 3, 4, 5}},
        {INT32_MAX, INT32_MAX, {1, 2, 3, 4, 5}},
    };
    for (const auto &r : rows) {
        AData a = make(seq(5));
        const AData before(a);
        a.remove(r.pos, r.count);
        EXPECT_EQ(bytes(a), r.result) << r.pos << "," << r.count;
        EXPECT_EQ(bytes(before), seq(5)) << r.pos << "," << r.count;
    }
    // On an empty default array: nothing, and nothing allocated.
    AData e;
    e.remove(0, 1);
    EXPECT_TRUE(e.isSharedEmpty());
}

// A copy taken before any editing operation is unchanged after it.
TEST(AData, CopyOnWriteIsolation)
{
    const std::vector<std::pair<const char *, std::function<void(AData &)>>> edits = {
        {"append byte", [](AData &a) { a.append(0xEE); }},
        {"append bytes", [](AData &a) { a.append("\xEE\xEF", 2); }},
        {"+=", [](AData &a) { a += AData("\xEE", 1); }},
        {"+= self", [](AData &a) { a += a; }},
        {"prepend byte", [](AData &a) { a.prepend(0xEE); }},
        {"prepend bytes", [](AData &a) { a.prepend("\xEE\xEF", 2); }},
        {"remove", [](AData &a) { a.remove(1, 3); }},
        {"resize shorter", [](AData &a) { a.resize(2); }},
        {"resize longer", [](AData &a) {
             a.resize(40);
             std::memset(a.data(), 0xEE, 40);
         }},
        {"data", [](AData &a) { a.data()[0] = 0xEE; }},
        {"assign", [](AData &a) { a = AData("\xEE\xEE", 2); }},
        {"release", [](AData &a) { a.release(); }},
    };
    for (const auto &e : edits) {
        for (int len : {0, 8, 32}) {
            AData a = make(seq(len));
            const AData copy(a);
            e.second(a);
            EXPECT_EQ(bytes(copy), seq(len)) << e.first << " len " << len;
        }
    }
}

// Random edits against a plain byte vector, with snapshots that must keep
// their bytes whatever happens to the array afterwards.
TEST(AData, RandomEditsMatchModel)
{
    std::mt19937 rng(12345);
    AData a;
    std::vector<unsigned char> model;
    std::vector<std::pair<AData, std::vector<unsigned char>>> snaps;
    for (int step = 0; step < 4000; ++step) {
        const int op = static_cast<int>(rng() % 8);
        const int len = static_cast<int>(model.size());
        const unsigned char b = static_cast<unsigned char>(rng());
        switch (op) {
        case 0:
        case 1:
            a.append(b);
            model.push_back(b);
            break;
        case 2: {
            const int n = static_cast<int>(rng() % 40);
            std::vector<unsigned char> v(n, b);
            a.append(v.data(), n);
            model.insert(model.end(), v.begin(), v.end());
            break;
        }
        case 3: {
            const int n = static_cast<int>(rng() % 5);
            std::vector<unsigned char> v(n, b);
            a.prepend(v.data(), n);
            model.insert(model.begin(), v.begin(), v.end());
            break;
        }
        case 4: {
            const int pos = static_cast<int>(rng() % (len + 2)) - 1;
            const int count = static_cast<int>(rng() % 20) - 2;
            a.remove(pos, count);
            if (count > 0 && pos >= 0 && pos < len)
                model.erase(model.begin() + pos, model.begin() + std::min(len, pos + count));
            break;
        }
        case 5: {
            const int n = static_cast<int>(rng() % (len + 10));
            a.resize(n);
            if (n > len) {
                std::memset(a.data() + len, b, static_cast<size_t>(n - len));
                model.resize(n, b);
            } else {
                model.resize(n);
            }
            break;
        }
        case 6:
            if (snaps.size() < 16)
                snaps.push_back({a, model});
            else
                snaps[rng() % snaps.size()] = {a, model};
            break;
        case 7:
            if (!snaps.empty()) {
                const auto &s = snaps[rng() % snaps.size()];
                a = s.first;
                model = s.second;
            }
            break;
        }
        ASSERT_EQ(bytes(a), model) << "step " << step;
        ASSERT_LE(a.length(), a.capacity());
    }
    for (const auto &s : snaps)
        EXPECT_EQ(bytes(s.first), s.second);
}

TEST(AData, ToHex)
{
    const AData a = make({0x00, 0x9F, 0xA0});
    const struct {
        bool upper, spaced;
        const char *text;
    } rows[] = {
        {false, false, "009fa0"},
        {true, false, "009FA0"},
        {false, true, "00 9f a0"},
        {true, true, "00 9F A0"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(str(a.toHex(r.upper, r.spaced)), r.text);
        EXPECT_EQ(str(AData().toHex(r.upper, r.spaced)), "");
    }
    EXPECT_EQ(str(make({0x5C}).toHex(false, true)), "5c");
}

TEST(AData, FromHex)
{
    const struct {
        const char *text;
        int n;
        std::vector<unsigned char> result;
    } rows[] = {
        {"00ff10", -1, {0x00, 0xFF, 0x10}},
        {"0G", -1, {0x00}},
        {"abc", -1, {0x0A, 0xBC}},
        {"f", -1, {0x0F}},
        {"12345", 2, {0x12}},
        {"12345", 3, {0x01, 0x23}},
        {"0aFF", -1, {0x0A, 0xFF}},
        {"zz-!", -1, {0x00, 0x00}},
        {"", -1, {}},
        {"12", 0, {}},
        {"DeadBEEF", -1, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto &r : rows)
        EXPECT_EQ(bytes(AData::fromHex(r.text, r.n)), r.result) << r.text << " " << r.n;
    EXPECT_TRUE(AData::fromHex(nullptr, -1).isEmpty());
    EXPECT_TRUE(AData::fromHex(nullptr, 4).isEmpty());
    EXPECT_EQ(AData::fromHex("00ff10").capacity(), 32);

    // Round trip over every byte value.
    std::vector<unsigned char> all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<unsigned char>(i));
    const AData a = make(all);
    for (bool upper : {false, true}) {
        const AString hex = a.toHex(upper, false);
        EXPECT_EQ(bytes(AData::fromHex(hex.constData(), hex.length())), all);
    }
}

TEST(AData, ToCppArray)
{
    EXPECT_EQ(str(make({0x01, 0xAB, 0xFF}).toCppArray(AString("pic"), false)),
              "static const uint8 pic[] =\r\n{\r\n\t0x01,0xab,0xff\r\n};\r\n");
    EXPECT_EQ(str(make({0x01, 0xAB, 0xFF}).toCppArray(AString("pic"), true)),
              "static const uint8 pic[] =\r\n{\r\n\t0x01,0xAB,0xFF\r\n};\r\n");
    EXPECT_EQ(str(AData().toCppArray(AString("e"), false)),
              "static const uint8 e[] =\r\n{\r\n};\r\n");

    // The 17th value starts a second line; the first ends with ",".
    std::string line1;
    for (int i = 0; i < 16; ++i)
        line1 += std::string("0x0") + "0123456789abcdef"[i] + ",";
    EXPECT_EQ(str(make(seq(17, 0)).toCppArray(AString("t"), false)),
              "static const uint8 t[] =\r\n{\r\n\t" + line1 + "\r\n\t0x10\r\n};\r\n");

    // The static form gives the same text.
    for (const bool upper : {false, true}) {
        const AData d = make({0x00, 0x9F, 0xA0});
        EXPECT_EQ(str(AData::toCppArray(d, AString("img"), upper)),
                  str(d.toCppArray(AString("img"), upper)));
    }
    EXPECT_EQ(str(AData::toCppArray(make({0xAB}), AString("p"))),
              "static const uint8 p[] =\r\n{\r\n\t0xab\r\n};\r\n");
}
