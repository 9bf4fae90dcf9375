// One offscreen QApplication for every widget test of the settings pages,
// with a fixed style and font (fonts-dejavu-core) for the rendered pages
// and the skin's default colours.
#include <QApplication>
#include <QFont>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include "skin.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no window system.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // One look for the rendered pages, whatever the desktop's defaults.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    loadSkin(QStringLiteral("/nonexistent/skin"));
    return RUN_ALL_TESTS();
}
