// The library tree tests run on one offscreen QApplication: the tree is a
// widget and the signing tasks report through queued signals. Listing the
// tests needs none.
#include <QApplication>

#include <gtest/gtest.h>

#include "skin.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    initShellResources();
    return RUN_ALL_TESTS();
}
