// The real window on the private X server: keys typed through xdotool, and
// screenshots of the test machine's picture taken with ImageMagick's import.
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <functional>

#include "golden.h"
#include "test_machine.h"
#include "view_fixture.h"
#include "wait_events.h"

namespace {

// Returns false on timeout after 20 s, on a crash or on a nonzero exit; standard output is copied
// only on success.
bool run(const QString &program, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

class Window : public ViewTest
{
protected:
    void SetUp() override
    {
        view->resize(640, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The window id as a decimal string, the form xdotool and import are given here.
        id = QString::number(view->winId());
    }
    QString id;
};

// Three bindings map keys to elements 1-3 of input 0. Each press and release typed on the X server
// must reach its element's state.
TEST_F(Window, TypedKeysPressAndReleaseTheirElements)
{
    view->inputs.append(feInputData());
    for (int e : {1, 2, 3})
        view->inputs[0].values[e] = feInputValue();
    view->bindings.insert("vk65", "0@3@0");   // A
    view->bindings.insert("vk49", "0@1@0");   // 1
    view->bindings.insert("vk16", "0@2@0");   // Shift
    auto state = [this](int e) { return view->inputs[0].values[e].state; };

    // Focus is synced and then awaited in Qt, so the key events that follow are delivered to this
    // window.
    ASSERT_TRUE(run("xdotool", {"windowfocus", "--sync", id}));
    ASSERT_TRUE(waitForEvents([this] { return view->hasFocus(); }));
    ASSERT_TRUE(run("xdotool", {"keydown", "a"}));
    EXPECT_TRUE(waitForEvents([&] { return state(3) == 1; }));
    ASSERT_TRUE(run("xdotool", {"keyup", "a"}));
    EXPECT_TRUE(waitForEvents([&] { return state(3) == 0; }));

    // 1 pressed, Shift pressed, 1 released: X reports the release as "!".
    ASSERT_TRUE(run("xdotool", {"keydown", "1"}));
    EXPECT_TRUE(waitForEvents([&] { return state(1) == 1; }));
    ASSERT_TRUE(run("xdotool", {"keydown", "shift"}));
    EXPECT_TRUE(waitForEvents([&] { return state(2) == 1; }));
    // Element 1 must still return to 0, though X reports this release under another key symbol.
    ASSERT_TRUE(run("xdotool", {"keyup", "1"}));
    EXPECT_TRUE(waitForEvents([&] { return state(1) == 0; }));
    ASSERT_TRUE(run("xdotool", {"keyup", "shift"}));
    EXPECT_TRUE(waitForEvents([&] { return state(2) == 0; }));
}

class Screenshots : public Window
{
protected:
    // Runs one frame of the test machine in the given screen mode and takes the window's picture
    // with import. The platform is released before the local machine goes. A failed capture gives
    // a null image, so the size checks fail.
    QImage present(int overscan, bool keepAspect, int zoom)
    {
        TestMachine machine;
        view->setPlatform(&machine);
        view->keepAspect = keepAspect;
        view->zoom = zoom;
        feScreenMode mode;
        mode.width = TestMachine::kWidth;
        mode.height = TestMachine::kHeight;
        mode.format = 0x8888;
        mode.overscan = overscan;
        view->xSetScreenMode(0, &mode);
        // processEvents lets the view repaint before the screenshot is taken.
        view->turbo = true;   // the loopback output never plays: no waits
        machine.runFrame();
        QCoreApplication::processEvents();
        QByteArray png;
        const bool grabbed = run("import", {"-window", id, "png:-"}, &png);
        view->releasePlatform();
        return grabbed ? QImage::fromData(png, "PNG") : QImage();
    }
};

TEST_F(Screenshots, ShrunkWithABorderKeepingTheAspect)
{
    // The two screenshots differ in the sign of overscan, in aspect keeping and in zoom; each is
    // checked against its stored reference.
    const QImage shot = present(3276, true, 0);
    ASSERT_EQ(shot.size(), QSize(640, 480));
    EXPECT_TRUE(golden::matches(shot, "frontend_overscan_keep_aspect", 0x2b04741960ead9afull));
}

TEST_F(Screenshots, CroppedAndZoomed)
{
    const QImage shot = present(-3276, false, 20);
    ASSERT_EQ(shot.size(), QSize(640, 480));
    EXPECT_TRUE(golden::matches(shot, "frontend_crop_zoom20", 0x997b6fcc990865f0ull));
}

}  // namespace
