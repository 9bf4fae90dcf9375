/*
 * Tests moveElements, which copies count elements from a source to a destination within one array,
 * whatever their overlap. The element types are plain ints and bytes, a type whose copy assignment
 * logs each call, AString with shared blocks, and raw pointers. A count of zero or less, or equal
 * addresses, changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "amove.h"
#include "astring.h"

namespace {

// A non-trivial element that records the order of its assignments.
struct Logged
{
    int v = 0;
    // Shared by every Logged. Null turns logging off, so each test sets it around its calls and
    // resets it to null before its log goes out of scope.
    static std::vector<int> *log;
    Logged() = default;
    Logged(int x) : v(x) {}
    Logged(const Logged &) = default;
    Logged &operator=(const Logged &o)
    {
        if (log)
            log->push_back(o.v);
        v = o.v;
        return *this;
    }
};
std::vector<int> *Logged::log = nullptr;

struct ShiftCase
{
    const char *name;
    int dstOffset; // destination and source as offsets into 1 2 3 4 5
    int srcOffset;
    int count;
    std::vector<int> expect;
};

const ShiftCase kShifts[] = {
    {"towards start", 0, 1, 4, {2, 3, 4, 5, 5}},
    {"towards end", 1, 0, 4, {1, 1, 2, 3, 4}},
    {"by two towards start", 0, 2, 3, {3, 4, 5, 4, 5}},
    {"by two towards end", 2, 0, 3, {1, 2, 1, 2, 3}},
    {"count zero", 0, 1, 0, {1, 2, 3, 4, 5}},
    {"negative count down", 0, 1, -3, {1, 2, 3, 4, 5}},
    {"negative count up", 1, 0, -3, {1, 2, 3, 4, 5}},
    {"same address", 1, 1, 4, {1, 2, 3, 4, 5}},
};

// Runs one case on a plain element type and returns the five values as ints, for comparison with
// the expected row.
template <typename T>
std::vector<int> runShift(const ShiftCase &c)
{
    T a[5] = {1, 2, 3, 4, 5};
    moveElements(a + c.dstOffset, static_cast<const T *>(a + c.srcOffset), c.count);
    std::vector<int> out;
    for (const T &x : a)
        out.push_back(static_cast<int>(x));
    return out;
}

} // namespace

// The plain (byte copy) and element-by-element paths must agree on every
// overlap, in both directions.
TEST(MoveElements, OverlappingShiftsBothPaths)
{
    for (const ShiftCase &c : kShifts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runShift<int>(c), c.expect);
        EXPECT_EQ(runShift<unsigned char>(c), c.expect);
        std::vector<int> log;
        Logged::log = &log;
        Logged a[5] = {1, 2, 3, 4, 5};
        moveElements(a + c.dstOffset, static_cast<const Logged *>(a + c.srcOffset), c.count);
        Logged::log = nullptr;
        std::vector<int> got;
        for (const Logged &x : a)
            got.push_back(x.v);
        EXPECT_EQ(got, c.expect);
        // Only a positive count between different addresses assigns, and it assigns once per
        // element.
        const bool moves = c.count > 0 && c.dstOffset != c.srcOffset;
        EXPECT_EQ(log.size(), moves ? size_t(c.count) : 0u);
    }
}

TEST(MoveElements, AssignsAscendingBelowDescendingAbove)
{
    std::vector<int> log;
    Logged::log = &log;
    Logged a[4] = {1, 2, 3, 4};
    // Moving down by one assigns from the lowest index up, so a[0] takes 2 before a[1] is
    // overwritten.
    moveElements(a, static_cast<const Logged *>(a + 1), 3);
    EXPECT_EQ(log, (std::vector<int>{2, 3, 4}));
    log.clear();
    Logged b[4] = {1, 2, 3, 4};
    // Moving up assigns from the top down: b[3] takes 3, then b[2] takes 2, then b[1] takes 1.
    // Each source is read before it is overwritten.
    moveElements(b + 1, static_cast<const Logged *>(b), 3);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
    Logged::log = nullptr;
}

TEST(MoveElements, StringsShareSourceBlocks)
{
    AString src[2] = {AString("alpha"), AString("beta")};
    AString shared("old");
    AString dst[2] = {shared, AString()};
    // Before the move, shared's block is held by both shared and dst[0].
    ASSERT_EQ(shared.refCount(), 2);
    moveElements(dst, static_cast<const AString *>(src), 2);
    EXPECT_EQ(src[0], AString("alpha"));
    EXPECT_EQ(src[1], AString("beta"));
    EXPECT_EQ(dst[0], AString("alpha"));
    EXPECT_EQ(dst[1], AString("beta"));
    // A destination whose block was shared takes the source's block.
    EXPECT_EQ(dst[0].blockId(), src[0].blockId());
    EXPECT_EQ(src[0].refCount(), 2);
    EXPECT_EQ(shared.refCount(), 1);
    // A default destination shares the source too.
    EXPECT_EQ(dst[1].blockId(), src[1].blockId());
}

TEST(MoveElements, PointersAreCopiedNotOwned)
{
    std::string obj = "alive", obj2 = "too";
    std::string *a[3] = {&obj, &obj2, nullptr};
    // Shifting up by one, a[2] takes a[1] and then a[1] takes a[0]. Only the pointers move, and
    // the strings stay untouched.
    moveElements(a + 1, static_cast<std::string *const *>(a), 2);
    EXPECT_EQ(a[0], &obj);
    EXPECT_EQ(a[1], &obj);
    EXPECT_EQ(a[2], &obj2);
    EXPECT_EQ(obj, "alive");
    EXPECT_EQ(obj2, "too");
}
