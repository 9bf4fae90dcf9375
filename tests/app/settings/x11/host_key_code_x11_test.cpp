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
#include "shown_window.h"
#include "wait_events.h"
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
        ASSERT_TRUE(showExposed(&window));
        keepGLDriverLoaded(); // the xcb plugin probes GL for every window
        ASSERT_EQ(run("xdotool", {"windowfocus", "--sync", QString::number(window.winId())}), QString());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, shownWindow::deadlineMs));
    }
    void TearDown() override { run("setxkbmap", {"us"}); }

    KeyCatcher window;
};

// Types the keys and then F12 into the window and returns the key numbers
// pressed before F12. Key events arrive in order: once F12 is in, so is
// every key typed before it, and nothing more of them follows.
QStringList typed(KeyCatcher &w, const QStringList &keys)
{
    w.presses.clear();
    EXPECT_EQ(run("xdotool", QStringList{"key"} + keys + QStringList{"F12"}), QString());
    const QString end = QStringLiteral("vk123");
    EXPECT_TRUE(waitForEvents([&] { return w.presses.contains(end); }, shownWindow::deadlineMs));
    return w.presses.mid(0, w.presses.indexOf(end));
}

TEST_F(HostKeyCodeX11, PhysicalKeysUnderTheUsLayout)
{
    EXPECT_EQ(typed(window, {"Up", "a", "KP_5"}), (QStringList{"vk38", "vk65", "vk144", "vk101"}));
}

TEST_F(HostKeyCodeX11, CyrillicLayoutKeepsTheKeyNumber)
{
    // The server tells the window of the new layout before any key typed
    // after it.
    ASSERT_EQ(run("setxkbmap", {"ru"}), QString());
    EXPECT_EQ(typed(window, {"Cyrillic_ef"}), QStringList{"vk65"});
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
