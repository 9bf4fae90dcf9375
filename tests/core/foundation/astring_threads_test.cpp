// Strings on several threads at once: the shared empty block and the case
// map are read by every thread and written by none (run under
// ThreadSanitizer with the "threads" label).

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "astring.h"

namespace {

TEST(AStringThreads, EmptyStringsAndLowerCasingNeedNoLock)
{
    std::vector<std::thread> workers;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t, &ok] {
            int good = 0;
            for (int i = 0; i < 2000; ++i) {
                AString e;            // the shared empty block
                AString c(e);         // copied
                c = AString();        // assigned
                AString w;
                w += AString::number(i * 4 + t, 16, true);
                w += "-ÀÉÎ";
                const AString l = w.toLower();
                good += e.isEmpty() && c.isEmpty() && l.length() == w.length();
            }
            ok[t] = good;
        });
    }
    for (std::thread &w : workers)
        w.join();
    for (int good : ok)
        EXPECT_EQ(good, 2000);
}

} // namespace
