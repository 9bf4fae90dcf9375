// The widget kit's tests need a QApplication (the widget font renders its
// glyphs with Qt) on the X server that with-xvfb started.
#include <QApplication>

#include <gtest/gtest.h>

#include "leak_check.h"
#include <cstdlib>

int main(int argc, char **argv)
{
    // llvmpipe draws on the calling thread: no rasteriser threads are left
    // running when LeakSanitizer stops the process, and pictures are the
    // same under any load.
    setenv("LP_NUM_THREADS", "0", 1);
    int result;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return checkLeaksNow(result);
}
