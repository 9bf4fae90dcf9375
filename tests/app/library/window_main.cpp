// The library window tests run under a private X server
// (tests/support/with-xvfb): the per-user data folder goes to a temporary
// folder and the skin is loaded with its defaults, as main does.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "leak_check.h"
#include <cstdlib>

#include "skin.h"

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    int result;
    {
        QTemporaryDir home;
        setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
        QApplication app(argc, argv);
        loadSkin(home.path() + QStringLiteral("/no-skin"));
        result = RUN_ALL_TESTS();
    }
    return checkLeaksNow(result);
}
