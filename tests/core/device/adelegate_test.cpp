#include "adelegate.h"

#include <gtest/gtest.h>

namespace {

struct Base : ADelegateAllow {
    virtual ~Base() = default;
    virtual int value(int x) { return x; }
};
struct Other {
    virtual ~Other() = default;
    int pad = 7;
};
struct Derived : Other, Base {
    int scale = 3;
    int value(int x) override { return x * scale; }
    int plain(int x) { return x + scale + pad; }
    void store(int x) { stored = x; }
    uint64_t access(void* user, uint32_t op, int64_t index, int64_t v) {
        return reinterpret_cast<uintptr_t>(user) + op + static_cast<uint64_t>(index + v);
    }
    int stored = 0;
};

TEST(ADelegate, UnboundFormsYieldTheirFixedResults) {
    ADelegate<int, int> withDefault;
    withDefault.setDefault(-5);
    EXPECT_EQ(withDefault.callOrDefault(10), -5);

    ADelegate<void, int> noResult;
    noResult.call(1);  // nothing connected: nothing happens

    ADelegateData<uint64_t, void*, uint32_t, int64_t, int64_t> data;
    for (uint32_t op = 0; op < 3; ++op) EXPECT_EQ(data.callWithData(op, 1, 2), 0u);
}

TEST(ADelegate, VirtualMemberReachesOverrideThroughNonFirstBase) {
    Derived d;
    ADelegate<int, int> v;
    v.bind<&Base::value>(&d, -1);
    EXPECT_EQ(v(5), 15);
    d.scale = 4;
    EXPECT_EQ(v(5), 20);

    ADelegate<int, int> p;
    p.bind<&Derived::plain>(&d);
    EXPECT_EQ(p(1), 1 + 4 + 7);

    ADelegate<void, int> s;
    s.bind<&Derived::store>(&d);
    s(42);
    EXPECT_EQ(d.stored, 42);

    ADelegateData<uint64_t, void*, uint32_t, int64_t, int64_t> data;
    data.bind<&Derived::access>(&d, reinterpret_cast<void*>(uintptr_t{100}));
    EXPECT_EQ(data.callWithData(2, 3, 4), 109u);

    v.unbind();
    EXPECT_EQ(v(5), -1);
}

}  // namespace
