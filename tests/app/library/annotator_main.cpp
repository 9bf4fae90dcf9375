// The annotation editor tests need one QApplication for the whole program
// (offscreen). Listing the tests needs none.
#include <QApplication>

#include <gtest/gtest.h>

#include "annotator_rig.h"

namespace {

// No flow of the editor may hand a URL to the desktop: every scheme through
// which a report could leave the machine is trapped for the whole run.
class NothingSent : public ::testing::Environment
{
public:
    void SetUp() override { trap = new annorig::UrlTrap; }
    void TearDown() override
    {
        for (const QUrl &url : trap->opened)
            ADD_FAILURE() << "opened " << url.toString().toStdString();
        delete trap;
    }

private:
    annorig::UrlTrap *trap = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::AddGlobalTestEnvironment(new NothingSent);
    return RUN_ALL_TESTS();
}
