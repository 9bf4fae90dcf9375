// The library's media, stack and saving tests run on Qt's offscreen
// platform in one QApplication; the skin is loaded with its defaults, as
// main does before the first window. Listing the tests needs none.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "skin.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir skin;
    loadSkin(skin.path() + QStringLiteral("/no-skin"));
    return RUN_ALL_TESTS();
}
