// Key numbers from real X key events: a private X server, keys typed by
// xdotool into a focused window, the layout switched with setxkbmap.
#include "input_codes.h"
#include "keep_gl_driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "leak_check.h"
namespace {

struct KeyCatcher : QWidget
{
    QStringList presses;
    void keyPressEvent(QKeyEvent *e) override { presses << InputCodes::keyCode(*e); }
};

// Runs a tool of the X server's; the failure text, empty on success.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return program + QStringLiteral(" did not finish");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

class HostKeyCodeX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (run through tests/support/with-xvfb)";
        for (const char *tool : {"xdotool", "setxkbmap"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/setup-deps)";
        ASSERT_EQ(run("setxkbmap", {"us"}), QString());
        window.resize(200, 100);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        keepGLDriverLoaded(); // the xcb plugin probes GL for every window
        ASSERT_EQ(run("xdotool", {"windowfocus", "--sync", QString::number(window.winId())}), QString());
        QTest::qWait(50);
    }
    void TearDown() override { run("setxkbmap", {"us"}); }

    KeyCatcher window;
};

QStringList waitFor(KeyCatcher &w, int count)
{
    for (int i = 0; i < 100 && w.presses.size() < count; ++i)
        QTest::qWait(50);
    QTest::qWait(50);
    return w.presses;
}

TEST_F(HostKeyCodeX11, PhysicalKeysUnderTheUsLayout)
{
    window.presses.clear();
    ASSERT_EQ(run("xdotool", {"key", "Up", "a", "KP_5"}), QString());
    EXPECT_EQ(waitFor(window, 4), (QStringList{"vk38", "vk65", "vk144", "vk101"}));
}

TEST_F(HostKeyCodeX11, CyrillicLayoutKeepsTheKeyNumber)
{
    ASSERT_EQ(run("setxkbmap", {"ru"}), QString());
    QTest::qWait(100);
    window.presses.clear();
    ASSERT_EQ(run("xdotool", {"key", "Cyrillic_ef"}), QString());
    EXPECT_EQ(waitFor(window, 1), QStringList{"vk65"});
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no window system.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return checkLeaksNow(result);
}
