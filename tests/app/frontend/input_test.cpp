// Host input mapping: bindings by handler, kind and field count, the view's
// coordinate mapping, and key numbers from the physical key.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <functional>

#include "view_fixture.h"

namespace {

// The 960 x 480 view holds a 320 x 240 mode. Stretched, that scales x by 3 and y by 2; with the
// aspect kept it scales by 2 into a 640-wide image centred between bars of 160.
class Input : public ViewTest
{
protected:
    void SetUp() override
    {
        view->resize(960, 480);
        setScreen(320, 240);
        // Two controllers, 0 and 1, so bindings that name controller 7 have nowhere to go.
        view->inputs.append(feInputData());
        view->inputs.append(feInputData());
    }
    void setScreen(int w, int h)
    {
        feScreenMode mode;
        mode.width = w;
        mode.height = h;
        mode.format = 0x8888;
        view->xSetScreenMode(0, &mode);
    }
    // Text is controller@element@kind with optional extra fields. The same code can be inserted
    // more than once, and the key test relies on every text under one code being tried.
    void bind(const char *code, const char *text) { view->bindings.insert(code, text); }
    // The element's {momentary, state}, or {-99, -99} when it does not exist.
    std::pair<int, int> element(int controller, int key)
    {
        // indexOf only tests whether the element exists; unlike create, it never adds one.
        feInputData &d = view->inputs[controller];
        if (d.values.indexOf(key) < 0)
            return {-99, -99};
        const feInputValue v = d.values[key];
        return {v.momentary, v.state};
    }
    void create(int controller, int key, int momentary = 0, int state = 0)
    {
        // operator[] inserts the element if it is missing, which makes it exist for the handlers.
        feInputValue &v = view->inputs[controller].values[key];
        v.momentary = momentary;
        v.state = state;
    }
    void key(QEvent::Type type, quint32 scan, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // The scan code is passed as the native scan code, which the key-number cases map from.
        QKeyEvent e(type, qtKey, mods, scan, 0, 0);
        QCoreApplication::sendEvent(view.get(), &e);
    }
    void mouse(QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
    }
};

TEST_F(Input, KeysChangeOnlyElementsThatExist)
{
    bind("vk65", "0@3@0");
    bind("vk65", "1@3@0@5");      // four fields: not a key binding
    bind("vk65", "0@4@1");        // an axis: keys handle buttons only
    bind("vk65", "7@0@0");        // no such controller
    // Before the element exists a press creates nothing.
    key(QEvent::KeyPress, 38, Qt::Key_A);
    EXPECT_EQ(element(0, 3), std::make_pair(-99, -99));
    create(0, 3);
    create(1, 3);
    create(0, 4, 0, 77);
    key(QEvent::KeyPress, 38, Qt::Key_A);
    // A press sets state 1 and leaves momentary 0; controller 1 and the axis element with state 77
    // are left alone.
    EXPECT_EQ(element(0, 3), std::make_pair(0, 1));
    EXPECT_EQ(element(1, 3), std::make_pair(0, 0));
    EXPECT_EQ(element(0, 4), std::make_pair(0, 77));
    key(QEvent::KeyRelease, 38, Qt::Key_A);
    EXPECT_EQ(element(0, 3), std::make_pair(0, 0));
    // No binding, including the one for controller 7, adds a controller.
    EXPECT_EQ(view->inputs.length(), 2);
}

TEST_F(Input, KeyNumbersComeFromThePhysicalKey)
{
    // Scan codes come first: both Shift keys (50 and 62) give 16. With scan 0 the Qt key decides,
    // and the keypad modifier turns 1 into 97 and 5 into 101.
    const struct { quint32 scan; int qtKey; Qt::KeyboardModifiers mods; int vk; } cases[] = {
        {38, Qt::Key_A, Qt::NoModifier, 65},
        {10, Qt::Key_1, Qt::NoModifier, 49},
        {113, Qt::Key_Left, Qt::NoModifier, 37},
        {71, Qt::Key_F5, Qt::NoModifier, 116},
        {87, Qt::Key_1, Qt::KeypadModifier, 97},
        {50, Qt::Key_Shift, Qt::NoModifier, 16},
        {62, Qt::Key_Shift, Qt::NoModifier, 16},
        {105, Qt::Key_Control, Qt::NoModifier, 17},
        {0, Qt::Key_B, Qt::NoModifier, 66},             // no scan code: from key()
        {0, Qt::Key_5, Qt::KeypadModifier, 101},
    };
    int i = 0;
    for (const auto &c : cases) {
        view->bindings.clear();
        // Only this case's key number is bound, to element i, so a wrong number leaves the element
        // at state 0.
        view->bindings.insert(QStringLiteral("vk%1").arg(c.vk), QStringLiteral("0@%1@0").arg(i));
        create(0, i);
        key(QEvent::KeyPress, c.scan, c.qtKey, c.mods);
        EXPECT_EQ(element(0, i), std::make_pair(0, 1)) << "scan " << c.scan << " vk " << c.vk;
        ++i;
    }
}

// X gives the release of 1 after Shift as Key_Exclam; the physical key still
// names the same binding, so the element is released.
TEST_F(Input, AReleaseAfterShiftReleasesTheSameElement)
{
    bind("vk49", "0@1@0");
    bind("vk16", "0@2@0");
    create(0, 1);
    create(0, 2);
    key(QEvent::KeyPress, 10, Qt::Key_1);
    key(QEvent::KeyPress, 50, Qt::Key_Shift);
    // The release carries Key_Exclam but the same scan 10 as the press, so it finds vk49; Shift
    // was not released and stays at 1.
    key(QEvent::KeyRelease, 10, Qt::Key_Exclam, Qt::ShiftModifier);
    EXPECT_EQ(element(0, 1), std::make_pair(0, 0));
    EXPECT_EQ(element(0, 2), std::make_pair(0, 1));
}

TEST_F(Input, MappingKeepsTheAspectOrStretches)
{
    view->keepAspect = true;
    // Keep aspect: x 160 is the left edge, 0. 799 gives 319, 800 and 900 are held at 319, and 100,
    // in the left bar, is held at 0.
    const struct { int x, sx; } keep[] = {{160, 0}, {799, 319}, {800, 319}, {100, 0}, {900, 319}};
    for (const auto &c : keep)
        EXPECT_EQ(view->mapWidgetToScreen(c.x, 240).x(), c.sx) << c.x;
    EXPECT_EQ(view->mapWidgetToScreen(480, 0).y(), 0);
    // Deltas are 16.16 fixed point. With scale 2, 2 widget pixels make 1 screen pixel, or 65536,
    // and -3 makes -1.5, or -98304.
    EXPECT_EQ(view->mapDeltaToScreen(2, 0), 65536);
    EXPECT_EQ(view->mapDeltaToScreen(-3, 1), -98304);

    view->keepAspect = false;
    EXPECT_EQ(view->mapWidgetToScreen(480, 240), QPoint(160, 120));
    EXPECT_EQ(view->mapWidgetToScreen(1920, -480), QPoint(640, -240)) << "not limited";
    // Stretched, x uses scale 3 and y scale 2, so 3 across and 2 down both give one pixel.
    EXPECT_EQ(view->mapDeltaToScreen(3, 0), 65536);
    EXPECT_EQ(view->mapDeltaToScreen(2, 1), 65536);

    bind("c0p0", "0@0@2");
    bind("c0p1", "0@1@2");
    bind("c0p1", "1@1@0");        // a button bound to a position code: left alone
    create(1, 1, 0, 5);
    // x 480 / 3 = 160 and y 239 / 2 gives 119 whole pixels, each stored times 65536.
    mouse(QEvent::MouseMove, QPointF(479.5, 239.4), Qt::NoButton, Qt::NoButton);   // rounds to (480, 239)
    EXPECT_EQ(element(0, 0).second, 160 * 65536);
    EXPECT_EQ(element(0, 1).second, 119 * 65536);
    // The button binding on a position code does not touch controller 1's element, which keeps
    // state 5.
    EXPECT_EQ(element(1, 1), std::make_pair(0, 5));
}

TEST_F(Input, MouseButtonsRunTheMoveFirst)
{
    bind("c0p0", "0@0@2");
    bind("c0b0", "0@5@0");
    bind("c0b1", "0@6@0@extra");  // three or more fields for the mouse
    // The press moves the position to 160 before it sets the button.
    mouse(QEvent::MouseButtonPress, QPointF(480, 240), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(element(0, 0).second, 160 * 65536);
    EXPECT_EQ(element(0, 5), std::make_pair(0, 1));
    // The right button takes the c0b1 binding despite its fourth field.
    mouse(QEvent::MouseButtonPress, QPointF(960, 240), Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(element(0, 6), std::make_pair(0, 1));
    // The release at x 0 moves the position back to 0 as well.
    mouse(QEvent::MouseButtonRelease, QPointF(0, 240), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(element(0, 5), std::make_pair(0, 0));
    EXPECT_EQ(element(0, 0).second, 0);

    // A back-button press moves the position and nothing else.
    mouse(QEvent::MouseButtonPress, QPointF(480, 240), Qt::BackButton, Qt::BackButton);
    EXPECT_EQ(element(0, 0).second, 160 * 65536);
    EXPECT_EQ(element(0, 5), std::make_pair(0, 0));
    // Right was pressed earlier and never released.
    EXPECT_EQ(element(0, 6), std::make_pair(0, 1));
}

TEST_F(Input, JoysticksAndRawMice)
{
    // Each case binds its one code, empties both controllers, optionally creates the element as
    // before, runs the event and compares the result with after.
    struct Case
    {
        const char *what;
        const char *code, *text;
        std::function<void(QFrontend &)> event;
        std::pair<int, int> before, after;   // {-99, -99}: absent
    };
    const std::pair<int, int> absent{-99, -99};
    // For axis buttons, fields 4 and 5 are the from and to values, and the button is pressed from
    // half way onward (0.5 presses, 0.49 does not). Kind 1 maps -0.5 to -32768; a raw axis reaches
    // full at 10 units and is clamped there; raw positions stay inside the 320 x 240 screen.
    const Case cases[] = {
        {"joy press", "j1b2", "1@4@0", [](QFrontend &v) { v.joyPressEvent(1, 2); }, absent, {0, 1}},
        {"joy release", "j1b2", "1@4@0", [](QFrontend &v) { v.joyReleaseEvent(1, 2); }, {0, 1}, {0, 0}},
        {"axis 0..1 at 0.5", "j0a1", "0@5@0@0@1", [](QFrontend &v) { v.joyMoveEvent(0, 1, 0.5); }, absent, {0, 1}},
        {"axis 0..1 at 0.49", "j0a1", "0@5@0@0@1", [](QFrontend &v) { v.joyMoveEvent(0, 1, 0.49); }, {0, 1}, {0, 0}},
        {"axis 1..0 at 0.5", "j0a1", "0@5@0@1@0", [](QFrontend &v) { v.joyMoveEvent(0, 1, 0.5); }, absent, {0, 1}},
        {"axis 1..0 at 0.51", "j0a1", "0@5@0@1@0", [](QFrontend &v) { v.joyMoveEvent(0, 1, 0.51); }, {0, 1}, {0, 0}},
        {"axis 0..-1 at -0.5", "j0a1", "0@5@0@0@-1", [](QFrontend &v) { v.joyMoveEvent(0, 1, -0.5); }, absent, {0, 1}},
        {"axis 0..-1 at -0.49", "j0a1", "0@5@0@0@-1", [](QFrontend &v) { v.joyMoveEvent(0, 1, -0.49); }, {0, 1}, {0, 0}},
        {"axis as button, 4 fields", "j0a1", "0@5@0@0", [](QFrontend &v) { v.joyMoveEvent(0, 1, 1.0); }, absent, absent},
        {"axis keeps the first word", "j0a0", "0@7@1", [](QFrontend &v) { v.joyMoveEvent(0, 0, -0.5); }, {3, 0}, {3, -32768}},
        {"axis NaN", "j0a0", "0@7@1", [](QFrontend &v) { v.joyMoveEvent(0, 0, std::nan("")); }, {3, 9}, {3, 9}},
        {"axis as motion", "j0a0", "0@8@3", [](QFrontend &v) { v.joyMoveEvent(0, 0, 1.0); }, {5, 1}, {0, 40}},
        {"raw press", "m2b1", "1@0@0", [](QFrontend &v) { v.rawMousePressEvent(2, 1); }, absent, {0, 1}},
        {"raw release", "m2b1", "1@0@0", [](QFrontend &v) { v.rawMouseReleaseEvent(2, 1); }, {0, 1}, {0, 0}},
        {"raw motion adds up", "m0d0", "0@9@3", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, 5); v.rawMouseMoveEvent(0, 0, 7); }, absent, {1, 12}},
        {"raw axis +10", "m0d0", "0@9@1", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, 10); }, absent, {0, 65536}},
        {"raw axis -25", "m0d0", "0@9@1", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, -25); }, absent, {0, -65536}},
        {"raw axis +5", "m0d0", "0@9@1", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, 5); }, absent, {0, 32768}},
        {"raw position below 0", "m0d0", "0@9@2", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, -5); }, {0, 65536}, {0, 0}},
        {"raw position past the right", "m0d0", "0@9@2", [](QFrontend &v) { v.rawMouseMoveEvent(0, 0, 100000); }, absent, {0, 320 * 65536 - 1}},
        {"raw position past the bottom", "m0d1", "0@9@2", [](QFrontend &v) { v.rawMouseMoveEvent(0, 1, 100000); }, absent, {0, 240 * 65536 - 1}},
        {"raw position step", "m0d1", "0@9@2", [](QFrontend &v) { v.rawMouseMoveEvent(0, 1, 4); }, {0, 0}, {0, 2 * 65536}},
        {"raw position, axis 2", "m0d2", "0@9@2", [](QFrontend &v) { v.rawMouseMoveEvent(0, 2, 4); }, absent, absent},
        {"wheel does nothing", "m0w0", "0@9@0", [](QFrontend &v) { v.rawMouseWheelEvent(0, 0, 4); }, absent, absent},
        {"controller 7", "j0b0", "7@0@0", [](QFrontend &v) { v.joyPressEvent(0, 0); }, absent, absent},
        {"not a number reads 0", "j0b0", "x@y@0", [](QFrontend &v) { v.joyPressEvent(0, 0); }, absent, {0, 1}},
    };
    for (const Case &c : cases) {
        view->bindings.clear();
        view->bindings.insert(c.code, c.text);
        view->inputs[0].values.clear();
        view->inputs[1].values.clear();
        // The text is split again here to know which controller and element to check.
        const QStringList f = QString(c.text).split('@');
        const int controller = f[0].toInt(), element_ = f[1].toInt();
        // The before state is created only when the case gives one and the controller exists.
        if (c.before.first != -99 && controller < 2)
            create(controller, element_, c.before.first, c.before.second);
        c.event(*view);
        if (controller < 2)
            EXPECT_EQ(element(controller, element_), c.after) << c.what;
        else
            EXPECT_EQ(view->inputs[0].values.count() + view->inputs[1].values.count(), 0) << c.what;
    }
}

// Without a screen mode the mapping rules have nothing to map onto.
TEST_F(Input, NoScreenModeChangesNothing)
{
    // Releasing the platform clears the screen mode, leaving width 0.
    view->releasePlatform();
    ASSERT_EQ(view->screenMode.width, 0);
    bind("c0p0", "0@0@2");
    bind("m0d0", "0@1@2");
    bind("m0d1", "0@2@1");
    create(0, 0, 0, 7);
    mouse(QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::NoButton);
    view->rawMouseMoveEvent(0, 0, 50);
    view->rawMouseMoveEvent(0, 1, 50);
    EXPECT_EQ(element(0, 0), std::make_pair(0, 7));
    EXPECT_EQ(element(0, 1), std::make_pair(-99, -99));
    EXPECT_EQ(element(0, 2), std::make_pair(-99, -99));
    // With no mode, positions map to (0, 0) and deltas to 0.
    EXPECT_EQ(view->mapWidgetToScreen(100, 100), QPoint(0, 0));
    EXPECT_EQ(view->mapDeltaToScreen(100, 0), 0);

    setScreen(320, 240);
    // Even with the mode back, a zero-sized view leaves raw positions ignored.
    view->resize(0, 0);
    view->rawMouseMoveEvent(0, 0, 50);
    EXPECT_EQ(element(0, 1), std::make_pair(-99, -99));
}

}  // namespace
