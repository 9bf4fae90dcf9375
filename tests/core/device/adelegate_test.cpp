/*
 * Exercises ADelegate, ADelegateData and ADelegateParent: wrappers that bind a member or free
 * function at compile time and return a fixed fallback result when nothing is bound. Each test
 * binds a target, calls through the wrapper, and checks the computed value, then checks the
 * fallback after unbinding or copying. Several fixtures put an unrelated class first in the base
 * list, so the bound member's subobject sits at a nonzero offset inside the object. A call that
 * passed the wrong `this` would then read the wrong fields.
 */
#include "adelegate.h"

#include <gtest/gtest.h>

namespace {

// Base carries ADelegateAllow; in Derived it is the second base, so a Base pointer to a Derived
// differs from the object's address.
struct Base : ADelegateAllow {
    virtual ~Base() = default;
    virtual int value(int x) { return x; }
};
struct Other {
    virtual ~Other() = default;
    int pad = 7;
};
// Other comes first so that Base, and the fields Derived reads, sit after Other's vtable pointer
// and pad.
struct Derived : Other, Base {
    int scale = 3;
    int value(int x) override { return x * scale; }
    int plain(int x) { return x + scale + pad; }
    void store(int x) { stored = x; }
    // Sums the user pointer's address, op, index and v, so a test can see that the pointer stored
    // at bind time arrives as the first argument.
    uint64_t access(void* user, uint32_t op, int64_t index, int64_t v) {
        return reinterpret_cast<uintptr_t>(user) + op + static_cast<uint64_t>(index + v);
    }
    int stored = 0;
};

TEST(ADelegate, UnboundFormsYieldTheirFixedResults) {
    ADelegate<int, int> withDefault;
    withDefault.setDefault(-5);
    // setDefault gives the unbound result, so callOrDefault ignores its argument 10 and returns
    // -5.
    EXPECT_EQ(withDefault.callOrDefault(10), -5);

    ADelegate<void, int> noResult;
    noResult.call(1);  // nothing connected: nothing happens

    ADelegateData<uint64_t, void*, uint32_t, int64_t, int64_t> data;
    // An ADelegateData that was never bound returns 0 for each of ops 0, 1 and 2.
    for (uint32_t op = 0; op < 3; ++op) EXPECT_EQ(data.callWithData(op, 1, 2), 0u);
}

TEST(ADelegate, VirtualMemberReachesOverrideThroughNonFirstBase) {
    Derived d;
    ADelegate<int, int> v;
    v.bind<&Base::value>(&d, -1);
    EXPECT_EQ(v(5), 15);
    // The target is called on the live object, so changing scale to 4 makes the next call 5 * 4 =
    // 20.
    d.scale = 4;
    EXPECT_EQ(v(5), 20);

    ADelegate<int, int> p;
    p.bind<&Derived::plain>(&d);
    // scale is 4 by now, so plain(1) = 1 + 4 + pad 7 = 12.
    EXPECT_EQ(p(1), 1 + 4 + 7);

    ADelegate<void, int> s;
    s.bind<&Derived::store>(&d);
    s(42);
    EXPECT_EQ(d.stored, 42);

    ADelegateData<uint64_t, void*, uint32_t, int64_t, int64_t> data;
    // The user pointer 100 is stored at bind time; callWithData(2, 3, 4) gives 100 + 2 + (3 + 4) =
    // 109.
    data.bind<&Derived::access>(&d, reinterpret_cast<void*>(uintptr_t{100}));
    EXPECT_EQ(data.callWithData(2, 3, 4), 109u);

    v.unbind();
    EXPECT_EQ(v(5), -1);
}

// A member of a non-first base that reads its own field: the call must see
// the base's own `this`, not the start of the whole object.
struct Counter {
    uint32_t base = 1000;
    uint32_t read(uint32_t a) const { return base + a; }
};
struct Board : Other, Counter, ADelegateAllow {
    uint32_t parentRead(uint32_t a) { return a ^ 0xFF; }
};

TEST(ADelegate, AdjustedThisForNonFirstBaseMembers)
{
    Board b;
    b.base = 2000;
    ADelegate<uint32_t, uint32_t> rd;
    // read must receive the Counter part of b to find base = 2000, giving 2000 + 5 = 2005. The 7
    // is the unbound result.
    rd.bind<&Counter::read>(&b, 7);
    EXPECT_EQ(rd(5), 2005u);

    // Plain values: a copy calls the same target; unbinding the copy leaves
    // the original bound.
    ADelegate<uint32_t, uint32_t> copy = rd;
    copy.unbind();
    EXPECT_EQ(copy(5), 7u);
    EXPECT_EQ(rd(5), 2005u);
    EXPECT_EQ(ADelegate<uint32_t>().callOrDefault(), 0u);   // default never set
}

TEST(ADelegate, FreeFunctionBinding)
{
    static int seen = 0;
    ADelegate<int, int> f;
    // The context pointer is passed as the lambda's first argument, so the call stores 21 in seen
    // and returns 21 * 2 = 42.
    f.bindFunction(&seen, [](void *ctx, int x) { *static_cast<int *>(ctx) = x; return x * 2; }, -3);
    EXPECT_EQ(f(21), 42);
    EXPECT_EQ(seen, 21);
    f.bindFunction(&seen, nullptr, -3);   // a null function is unbound
    EXPECT_FALSE(f.isBound());
    EXPECT_EQ(f(1), -3);
}

// Members declared noexcept or const bind like any other, in every form.
struct Qualified : ADelegateAllow {
    int base = 4;
    int get(int x) const noexcept { return base + x; }
    void set(int x) noexcept { base = x; }
    int64_t access(int *user, uint32_t op) noexcept { return *user + int64_t(op) + base; }
    int peek(int x) const { return base * x; }
};

TEST(ADelegate, NoexceptAndConstMembers)
{
    Qualified q;
    ADelegate<int, int> get;
    get.bind<&Qualified::get>(&q, -1);
    ADelegate<void, int> set;
    set.bind<&Qualified::set>(&q);
    set(10);
    // set(10) replaced base 4 with 10, so get(5) = 10 + 5 = 15.
    EXPECT_EQ(get(5), 15);
    ADelegate<int, int> peek;
    peek.bind<&Qualified::peek>(&q);
    EXPECT_EQ(peek(3), 30);
    int user = 100;
    ADelegateData<int64_t, int *, uint32_t> acc;
    acc.bind<&Qualified::access>(&q, &user);
    // *user 100 + op 2 + base 10 = 112.
    EXPECT_EQ(acc.callWithData(2), 112);
    ADelegateParent<int, int> parentGet;
    parentGet.bind<&Qualified::get, Qualified>();
    // ADelegateParent stores only the member; the object and the fallback -1 are given at each
    // call, so get(1) on q = 10 + 1 = 11.
    EXPECT_EQ(parentGet.call(&q, -1, 1), 11);
}

TEST(ADelegateParent, BoundAndUnbound)
{
    Board parent;
    ADelegateParent<uint32_t, uint32_t> bus;
    EXPECT_FALSE(bus.isBound());
    // Unbound, call returns its second argument, 0xDEAD, as the fallback.
    EXPECT_EQ(bus.call(&parent, 0xDEAD, 1), 0xDEADu);
    bus.bind<&Board::parentRead, Board>();
    // 0x0F ^ 0xFF = 0xF0.
    EXPECT_EQ(bus.call(&parent, 0xDEAD, 0x0F), 0xF0u);
    // Bound as a Board member although it is declared in Counter, so each call must shift the
    // Board pointer to its Counter part: base 10 + 1 = 11.
    bus.bind<&Counter::read, Board>();   // inherited from a non-first base
    parent.base = 10;
    EXPECT_EQ(bus.call(&parent, 0xDEAD, 1), 11u);
    bus.unbind();
    EXPECT_EQ(bus.call(&parent, 0xBEEF, 1), 0xBEEFu);
}

}  // namespace
