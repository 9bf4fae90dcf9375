// The binding capture dialog: answers from keys, joystick buttons, axis
// swings and the context menu, the yes/no element, the direction question,
// the pictures and the live joystick tree.
#include "qfconfiginput.h"
#include "qfconfiginputdialog.h"
#include "qfrawinput.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace RawInput;

namespace {

// These are positions in info.controllers, used as the type argument of start().
enum Type { Joy = 0, Mouse = 1, Lightgun = 2, OrbAtak = 3, Flightstick = 4 };

// A dialog over a poller with one scripted joystick "Pad" (two axes, four
// buttons), shown (not modal) so its handlers take answers.
struct Capture
{
    // The fake pads are plugged before the poller takes ownership of the kit, so pads stays a
    // borrowed pointer that is valid while poller lives. dialog is declared after poller, so it is
    // destroyed first.
    explicit Capture(int joysticks = 1)
    {
        auto g = std::make_unique<FakeGamepadKit>();
        pads = g.get();
        for (int i = 0; i < joysticks; ++i)
            pads->plug("Pad", 2, 4);
        poller = std::make_unique<qfRawInput>(std::move(g), std::make_unique<FakeMouseKit>(QStringList{"Mouse A"}));
        poller->updateDevices();
        poller->updateDevices();
        dialog = std::make_unique<qfConfigInputDialog>(poller.get());
        // By default every direction question answers Yes without opening a box; individual tests
        // replace this.
        dialog->askPositive = [](const QString &) { return true; };
    }
    void start(int type, const QString &platform = QStringLiteral("3DO"))
    {
        dialog->setController(info.controllers.at(type), platform);
        // A dialog that is not shown takes no answers, as HiddenDialogTakesNoAnswer checks.
        dialog->show();
    }
    // Answers the first `count` elements with key A.
    void skip(int count)
    {
        for (int i = 0; i < count; ++i)
            QTest::keyClick(dialog.get(), Qt::Key_A);
    }
    // Returns the text after the last comma; when codes is empty, split yields one empty string,
    // so this gives "".
    QString lastAnswer() const { return dialog->codes.split(QLatin1Char(',')).last(); }
    // Moves one axis to peak and then back; by default joystick 0, axis 1.
    void swing(double peak, double back, quint32 joy = 0, int axis = 1)
    {
        dialog->rawJoyMoveEvent(joy, axis, peak);
        dialog->rawJoyMoveEvent(joy, axis, back);
    }

    PlatformInfo info = platformInfo3DO();
    FakeGamepadKit *pads;
    std::unique_ptr<qfRawInput> poller;
    std::unique_ptr<qfConfigInputDialog> dialog;
};

TEST(CaptureDialog, ElevenKeysAnswerTheJoyAndCloseTheModalDialog)
{
    Capture c;
    c.dialog->setController(c.info.controllers.at(Joy), QStringLiteral("3DO"));
    int clicks = 0;
    // The single shot fires inside exec()'s event loop, so the clicks reach the running modal
    // dialog. The eleventh answer closes it and lets exec() return. Each key gives vk plus its key
    // code, for example Up gives vk38 and Escape gives vk27.
    QTimer::singleShot(0, [&] {
        // Escape and Return are answers like any other key.
        for (Qt::Key k : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_A, Qt::Key_B,
                          Qt::Key_Escape, Qt::Key_Return, Qt::Key_X, Qt::Key_P, Qt::Key_L}) {
            QTest::keyClick(c.dialog.get(), k);
            ++clicks;
        }
    });
    c.dialog->exec();
    EXPECT_EQ(clicks, 11);
    EXPECT_FALSE(c.dialog->isVisible());
    EXPECT_EQ(c.dialog->resultText(), "vk38,vk40,vk37,vk39,vk65,vk66,vk27,vk13,vk88,vk80,vk76");
}

TEST(CaptureDialog, BrokenOffCaptureGivesNothing)
{
    Capture c;
    c.start(Joy);
    // Closing before the last element keeps the partial codes but yields an empty resultText(); a
    // new start() begins with no codes.
    c.skip(3);
    c.dialog->close();
    EXPECT_EQ(c.dialog->codes, "vk65,vk65,vk65");
    EXPECT_EQ(c.dialog->resultText(), "");
    // The next capture starts afresh.
    c.start(OrbAtak);
    c.skip(5);
    EXPECT_EQ(c.dialog->resultText(), "vk65,vk65,vk65,vk65,vk65");
}

// With no elements, keys, buttons and swings all leave codes empty and the prompt blank.
TEST(CaptureDialog, TypeWithoutElementsAnswersNothing)
{
    Capture c;
    ControllerInfo empty;
    empty.id = "Empty";
    c.dialog->setController(empty, QStringLiteral("3DO"));
    c.dialog->show();
    QTest::keyClick(c.dialog.get(), Qt::Key_A);
    c.dialog->rawJoyPressEvent(0, 1);
    c.swing(0.9, 0.1);
    EXPECT_EQ(c.dialog->codes, "");
    EXPECT_EQ(c.dialog->resultText(), "");
    EXPECT_TRUE(c.dialog->promptLabel->text().isEmpty());
}

TEST(CaptureDialog, HiddenDialogTakesNoAnswer)
{
    Capture c;
    c.dialog->setController(c.info.controllers.at(Joy), QStringLiteral("3DO"));
    QTest::keyClick(c.dialog.get(), Qt::Key_A);
    c.dialog->rawJoyPressEvent(0, 1);
    c.swing(0.9, 0.1);
    EXPECT_EQ(c.dialog->elementIndex, 0);
}

// The yes/no element 8 of the light gun.
TEST(CaptureDialog, YesNoElement)
{
    // Each case uses a fresh dialog and skips to the ninth light-gun element. Return and keypad
    // Enter answer "1", every other kind of answer gives "0", and the ninth answer finishes and
    // hides the dialog.
    struct Case
    {
        const char *name;
        std::function<void(Capture &)> answer;
        const char *expected;
    } cases[] = {
        {"Return", [](Capture &c) { QTest::keyClick(c.dialog.get(), Qt::Key_Return); }, "1"},
        {"Enter", [](Capture &c) { QTest::keyClick(c.dialog.get(), Qt::Key_Enter, Qt::KeypadModifier); }, "1"},
        {"Space", [](Capture &c) { QTest::keyClick(c.dialog.get(), Qt::Key_Space); }, "0"},
        {"Escape", [](Capture &c) { QTest::keyClick(c.dialog.get(), Qt::Key_Escape); }, "0"},
        {"joystick button", [](Capture &c) { c.dialog->rawJoyPressEvent(0, 2); }, "0"},
        {"axis swing", [](Capture &c) { c.swing(-0.95, 0.0); }, "0"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Capture c;
        c.dialog->askPositive = [](const QString &) { return true; };
        c.start(Lightgun);
        c.skip(8);
        EXPECT_TRUE(c.dialog->promptLabel->text().startsWith(QStringLiteral("Рисовать прицел?")));
        k.answer(c);
        EXPECT_EQ(c.lastAnswer(), k.expected);
        EXPECT_EQ(c.dialog->resultText().split(',').size(), 9);
        EXPECT_FALSE(c.dialog->isVisible());
    }
}

// From the table, a peak of 0.9 counts and 0.85 does not. The return must reach 0.1 or go past it
// toward the other side: 0.15 and 0.2 fail, while -1.0 after 1.0 passes. The sign of the peak
// picks the range @0@1 or @0@-1.
TEST(CaptureDialog, AxisSwingsOnAButtonElement)
{
    const struct
    {
        double peak, back;
        const char *expected; // empty: no answer
    } cases[] = {
        {0.9, 0.1, "j0a1@0@1"},   {-0.9, -0.1, "j0a1@0@-1"}, {0.85, 0.0, ""},
        {-0.85, 0.0, ""},         {0.9, 0.2, ""},            {0.9, 0.15, ""},
        {-0.9, -0.15, ""},        {1.0, -1.0, "j0a1@0@1"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.peak << " then " << k.back);
        Capture c;
        c.start(Joy);
        c.swing(k.peak, k.back);
        EXPECT_EQ(c.dialog->codes, k.expected);
    }
}

TEST(CaptureDialog, OneSwingOneAnswerThenTheNext)
{
    Capture c;
    c.start(Joy);
    c.swing(0.9, 0.1);
    // After an answer the axis must swing again before it can give the next one; drifting to 0.05
    // adds nothing.
    c.dialog->rawJoyMoveEvent(0, 1, 0.05);   // still inside: no second answer
    EXPECT_EQ(c.dialog->codes, "j0a1@0@1");
    c.swing(-0.9, 0.0, 0, 0);
    EXPECT_EQ(c.dialog->codes, "j0a1@0@1,j0a0@0@-1");
    // Joysticks and axes the tree does not show are ignored.
    c.swing(0.9, 0.1, 1, 0);
    c.swing(0.9, 0.1, 0, 2);
    c.swing(0.9, 0.1, 0, -1);
    EXPECT_EQ(c.dialog->elementIndex, 2);
}

TEST(CaptureDialog, AxisAndButtonsOnTheFlightstickAxes)
{
    Capture c;
    int questions = 0;
    // The counter answers Yes only to the first question.
    c.dialog->askPositive = [&](const QString &word) {
        EXPECT_EQ(word, "ось");
        return ++questions == 1;
    };
    c.start(Flightstick);
    c.skip(12);
    // A swing on an axis element is stored as the bare axis code and asks nothing. A button or key
    // asks the question, and the answer adds @+ for Yes or @- for No.
    c.swing(0.9, 0.1);                       // X: bare axis code
    c.dialog->rawJoyPressEvent(0, 3);        // Y: button with the answer Yes
    QTest::keyClick(c.dialog.get(), Qt::Key_Down); // Z: key with the answer No
    EXPECT_EQ(questions, 2);
    EXPECT_TRUE(c.dialog->resultText().endsWith(",j0a1,j0b3@+,vk40@-"));
}

TEST(CaptureDialog, MouseMotionKeyAnsweredNoGetsTheNegativeTail)
{
    Capture c;
    QString asked;
    c.dialog->askPositive = [&](const QString &word) {
        asked = word;
        return false;
    };
    c.start(Mouse);
    // After three skips the fourth mouse element is current; a key there asks the direction, and
    // No gives the @- tail.
    c.skip(3);
    QTest::keyClick(c.dialog.get(), Qt::Key_Down);
    EXPECT_EQ(asked, "отклонение");
    EXPECT_EQ(c.lastAnswer(), "vk40@-");
}

TEST(CaptureDialog, JoystickEventsDuringTheDirectionQuestionAreIgnored)
{
    Capture c;
    // Joystick input fired while the question is open, through the poller or straight to the
    // handlers, must add no answer: the result holds key answers only.
    c.dialog->askPositive = [&](const QString &) {
        // The poller keeps running inside the question's loop.
        c.poller->emitJoyPress(0, 1);
        c.dialog->rawJoyPressEvent(0, 2);
        c.swing(0.9, 0.1);
        return false;
    };
    c.start(Mouse);
    c.skip(3);
    QTest::keyClick(c.dialog.get(), Qt::Key_Down);
    QTest::keyClick(c.dialog.get(), Qt::Key_Up); // the last element
    EXPECT_EQ(c.dialog->resultText(), "vk65,vk65,vk65,vk40@-,vk38@-");
}

TEST(CaptureDialog, AutoCaptureOffShowsValuesOnly)
{
    Capture c;
    c.start(Joy);
    // With auto-capture off, a full swing records nothing but still updates the axis value shown
    // in the tree.
    c.dialog->autoCaptureBox->setChecked(false);
    c.swing(0.9, -0.0004);
    EXPECT_EQ(c.dialog->codes, "");
    QTreeWidgetItem *axis = c.dialog->joystickTree->topLevelItem(0)->child(1);
    EXPECT_EQ(axis->text(1), "0.000");
    c.dialog->rawJoyMoveEvent(0, 1, -0.25);
    EXPECT_EQ(axis->text(1), "-0.250");
}

TEST(CaptureDialog, AxisValueText)
{
    const struct
    {
        double v;
        const char *text;
    } cases[] = {{-0.0004, "0.000"}, {0.0009, "0.000"}, {0.001, "0.001"}, {-0.001, "-0.001"},
                 {0.25, "0.250"},    {-1.0, "-1.000"},  {0.0, "0.000"}};
    // Values are cut toward zero at three decimals rather than rounded: 0.0009 shows 0.000. A
    // result of zero never carries a minus sign, so -0.0004 shows 0.000.
    for (const auto &k : cases)
        EXPECT_EQ(axisValueText(k.v), k.text) << k.v;
}

TEST(CaptureDialog, JoystickTreeFollowsThePoller)
{
    Capture c(2);
    // Axis 0 of the second pad is set to full deflection and polled before start(), so the tree
    // shows it as 1.000.
    c.pads->setAxis(1, 0, 32767);
    c.poller->updateGadgets();
    c.start(Joy);
    QTreeWidget *tree = c.dialog->joystickTree;
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Джойстик 1");
    EXPECT_EQ(tree->topLevelItem(1)->text(1), "Pad");
    ASSERT_EQ(tree->topLevelItem(1)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), "Ось 0");
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(1), "1.000");
    EXPECT_TRUE(tree->topLevelItem(1)->isExpanded());
    EXPECT_EQ(tree->headerItem()->text(1), "Статус");
    // An axis resting at full deflection is not armed by the first capture.
    c.dialog->rawJoyMoveEvent(1, 0, 0.0);
    EXPECT_EQ(c.dialog->codes, "");
}

TEST(CaptureDialog, EventDevicesWithoutReadAccessAreNamed)
{
    Capture c;
    c.start(Joy);
    // The access label is refreshed on each start(): it is hidden when the kit refused no nodes,
    // lists the refused nodes when there are some, and hides again once the list is cleared.
    EXPECT_TRUE(c.dialog->accessLabel->isHidden());
    // Two nodes the kit could not open: the dialog names them and the cure.
    c.pads->refused = QStringList{"event4", "event7"};
    c.start(Mouse);
    EXPECT_FALSE(c.dialog->accessLabel->isHidden());
    const QString text = c.dialog->accessLabel->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Нет доступа на чтение к устройствам ввода (event4, event7)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("группу input")));
    EXPECT_EQ(c.poller->refusedNodes(), (QStringList{"event4", "event7"}));
    c.pads->refused.clear();
    c.start(Joy);
    EXPECT_TRUE(c.dialog->accessLabel->isHidden());
}

// The context menu of the current element; chooses the entry with the data.
bool chooseFromMenu(Capture &c, const QString &alternative)
{
    // The context-menu event rebuilds the menu. Actions are searched recursively by their data,
    // and the menu is hidden before triggering so no popup stays open. Returns false when no
    // action carries that data.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), c.dialog->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(c.dialog.get(), &event);
    EXPECT_TRUE(event.isAccepted());
    for (QAction *a : c.dialog->menu->findChildren<QAction *>()) {
        if (a->data().toString() == alternative) {
            c.dialog->menu->hide();
            a->trigger();
            return true;
        }
    }
    c.dialog->menu->hide();
    return false;
}

TEST(CaptureDialog, ContextMenuAnswers)
{
    Capture c;
    c.start(Flightstick);
    // A button element offers the axis ranges but not the bare axis code, and offers the raw mouse
    // entries as well; each chosen entry answers the current element.
    EXPECT_TRUE(chooseFromMenu(c, "j0a1@0@1"));   // a button element: ranges
    EXPECT_FALSE(chooseFromMenu(c, "j0a1"));
    EXPECT_TRUE(chooseFromMenu(c, "m0b2"));       // the raw mouse
    EXPECT_EQ(c.dialog->codes, "j0a1@0@1,m0b2");
    c.skip(10);
    // After ten more skips the X axis element is current, and there the bare axis code is offered.
    EXPECT_TRUE(chooseFromMenu(c, "j0a0"));       // the X axis element
    EXPECT_TRUE(chooseFromMenu(c, "c0d1"));
    EXPECT_TRUE(c.dialog->codes.endsWith(",vk65,j0a0,c0d1"));
    // Every opening rebuilds the menu: no submenus pile up.
    EXPECT_EQ(c.dialog->menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);

    Capture g;
    g.start(Lightgun);
    g.skip(8);
    // On the light gun's yes/no element, a menu entry answers "0" like any other answer that is
    // not Return or Enter.
    EXPECT_TRUE(chooseFromMenu(g, "c0b0@+"));
    EXPECT_EQ(g.lastAnswer(), "0");
}

TEST(CaptureDialog, Pictures)
{
    Capture c;
    const struct
    {
        const char *platform;
        int type;
        int w, h; // 0: none
    } cases[] = {{"3DO", Joy, 300, 200},         {"3DO", Mouse, 300, 200},
                 {"3DO", Flightstick, 300, 300}, {"3DO", Lightgun, 300, 200},
                 {"3DO", OrbAtak, 300, 200},     {"ColecoVision", Joy, 300, 200},
                 {"SMS", Joy, 0, 0},             {"Jaguar", Joy, 0, 0},
                 {"3do", Joy, 0, 0}};
    // One dialog is reused for every case. The platform name is matched with its exact case: the
    // lowercase variant gets no picture.
    for (const auto &k : cases) {
        SCOPED_TRACE(testing::Message() << k.platform << " " << k.type);
        c.dialog->setController(c.info.controllers.at(k.type), QString::fromLatin1(k.platform));
        const QPixmap p = c.dialog->pictureLabel->pixmap(Qt::ReturnByValue);
        if (k.w == 0) {
            EXPECT_TRUE(p.isNull());
            continue;
        }
        ASSERT_FALSE(p.isNull());
        EXPECT_EQ(p.size(), QSize(k.w, k.h));
        // The SVG icon engine really drew something.
        const QImage img = p.toImage().convertToFormat(QImage::Format_ARGB32);
        // Only every second pixel in each direction is sampled, about a quarter of the image; more
        // than 100 opaque samples shows that something was drawn.
        int opaque = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int x = 0; x < img.width(); x += 2)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 100);
    }
}

TEST(CaptureDialog, MaskPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mask.png"));
    // Each source pixel covers a 150×100 quarter of the 300×200 result. Alpha is 255 minus the
    // integer mean of R, G and B: white gives 0, black gives 255, (30,60,90) gives 255-60=195, and
    // (200,100,1) gives 255-100=155. Every visible pixel is black.
    QImage src(2, 2, QImage::Format_RGB32);
    src.setPixel(0, 0, qRgb(255, 255, 255));
    src.setPixel(1, 0, qRgb(0, 0, 0));
    src.setPixel(0, 1, qRgb(30, 60, 90));
    src.setPixel(1, 1, qRgb(200, 100, 1)); // 301 / 3 = 100
    ASSERT_TRUE(src.save(path));
    const QImage out = qfConfigInputDialog::loadMaskPixmap(path.toLocal8Bit()).toImage()
                           .convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(out.size(), QSize(300, 200));
    const struct
    {
        int x, y, alpha;
    } probes[] = {{0, 0, 0}, {149, 99, 0}, {150, 0, 255}, {299, 99, 255},
                  {0, 100, 195}, {149, 199, 195}, {150, 100, 155}, {299, 199, 155}};
    for (const auto &p : probes) {
        const QRgb px = out.pixel(p.x, p.y);
        EXPECT_EQ(qAlpha(px), p.alpha) << p.x << "," << p.y;
        if (p.alpha) {
            EXPECT_EQ(px & 0xFFFFFF, 0u) << p.x << "," << p.y;
        }
    }
    // A missing file yields a null pixmap.
    EXPECT_TRUE(qfConfigInputDialog::loadMaskPixmap(dir.filePath("absent.png").toLocal8Bit()).isNull());
}

TEST(CaptureDialog, LayoutAndFocus)
{
    Capture c;
    EXPECT_EQ(c.dialog->windowTitle(), "Настройка ввода");
    EXPECT_TRUE(c.dialog->isModal());
    // The tree and the check box cannot take focus.
    EXPECT_EQ(c.dialog->joystickTree->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(c.dialog->autoCaptureBox->focusPolicy(), Qt::NoFocus);
    c.start(Joy);
    EXPECT_TRUE(c.dialog->autoCaptureBox->isChecked());
    EXPECT_EQ(c.dialog->promptLabel->text(), "Укажите кнопку \"Верх\" или воспользуйтесь контекстным меню...");
}

} // namespace
