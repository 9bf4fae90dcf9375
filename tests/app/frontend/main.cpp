// The view tests need a QApplication on the X server that with-xvfb started.
#include <QApplication>

#include <gtest/gtest.h>

#include "leak_check.h"
int main(int argc, char **argv)
{
    int result;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return checkLeaksNow(result);
}
