// The shell tests run under a private X server (tests/support/with-xvfb).
// The per-user data folder goes to a temporary folder, and the skin is
// loaded with its defaults, as main does before the first window.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "leak_check.h"
#include <cstdlib>

#include "skin.h"

int main(int argc, char **argv)
{
    int result;
    {
        QTemporaryDir home;
        setenv("XDG_DATA_HOME", home.path().toUtf8().constData(), 1);
        QApplication app(argc, argv);
        loadSkin(home.path() + QStringLiteral("/no-skin"));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return checkLeaksNow(result);
}
