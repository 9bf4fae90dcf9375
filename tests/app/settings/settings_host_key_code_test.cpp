// Key numbers from synthetic key events: the physical key wins over the
// layout, key() serves events without a scan code.
#include "host_key_code.h"
#include "input_codes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds a QKeyEvent from a key, modifiers, native scan code and native virtual key and returns
// what hostKeyCode makes of it. The cases show the order of sources: a known scan code names the
// physical key whatever the layout puts in key(), while for keypad keys key() still tells the
// NumLock state apart; a zero or unknown scan code falls back to key(), where the keypad modifier
// separates keypad digits and minus from the main-row ones; only when key() maps to nothing is the
// native virtual key returned. A QTest click through InputCodes::keyCode gives the "vk" text form.
quint32 codeOf(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan,
               quint32 virtualKey = 0, const QString &text = QString())
{
    // Native modifiers are zero in every case; only scan code, virtual key and text vary.
    QKeyEvent e(type, key, mods, scan, virtualKey, 0, text);
    return hostKeyCode(e);
}

// One table row: a label for failures, the X scan code, the Qt key and modifiers, and the number
// expected.
struct KeyCase
{
    const char *what;
    quint32 scan;
    int key;
    Qt::KeyboardModifiers mods;
    quint32 expected;
};

TEST(HostKeyCode, PhysicalKeyAndKeyTable)
{
    // The first case shows the layout being ignored: key() is the Cyrillic letter, yet scan 38
    // yields 65, the value of Qt::Key_A. Scan 84 yields 101 with Key_5 but 12 with Key_Clear, so
    // on the keypad key() still picks the number.
    const KeyCase cases[] = {
        // by scan code (X key code = Linux code + 8)
        {"A under a Cyrillic layout", 38, 0x0424 /* Ф */, Qt::NoModifier, 65},
        {"Up", 111, Qt::Key_Up, Qt::NoModifier, 38},
        {"1 with Shift", 10, Qt::Key_Exclam, Qt::ShiftModifier, 49},
        {"left Shift", 50, Qt::Key_Shift, Qt::ShiftModifier, 16},
        {"right Shift", 62, Qt::Key_Shift, Qt::ShiftModifier, 16},
        {"right Ctrl", 105, Qt::Key_Control, Qt::ControlModifier, 17},
        {"right Alt as AltGr", 108, Qt::Key_AltGr, Qt::NoModifier, 18},
        {"Z", 52, Qt::Key_Z, Qt::NoModifier, 90},
        {"F1", 67, Qt::Key_F1, Qt::NoModifier, 112},
        {"F12", 96, Qt::Key_F12, Qt::NoModifier, 123},
        {"Return", 36, Qt::Key_Return, Qt::NoModifier, 13},
        {"keypad Enter", 104, Qt::Key_Enter, Qt::KeypadModifier, 13},
        {"Escape", 9, Qt::Key_Escape, Qt::NoModifier, 27},
        {"Space", 65, Qt::Key_Space, Qt::NoModifier, 32},
        {"keypad 5, NumLock on", 84, Qt::Key_5, Qt::KeypadModifier, 101},
        {"keypad 5, NumLock off", 84, Qt::Key_Clear, Qt::KeypadModifier, 12},
        {"keypad 8, NumLock off", 80, Qt::Key_Up, Qt::KeypadModifier, 38},
        {"keypad 0, NumLock on", 90, Qt::Key_0, Qt::KeypadModifier, 96},
        {"keypad point, NumLock on", 91, Qt::Key_Period, Qt::KeypadModifier, 110},
        {"keypad point, NumLock off", 91, Qt::Key_Delete, Qt::KeypadModifier, 46},
        {"keypad *", 63, Qt::Key_Asterisk, Qt::KeypadModifier, 106},
        {"unknown scan code falls back to key()", 255 + 8, Qt::Key_Up, Qt::NoModifier, 38},
        // scan code 0 (QTest, offscreen)
        {"Up", 0, Qt::Key_Up, Qt::NoModifier, 38},
        {"Z", 0, Qt::Key_Z, Qt::NoModifier, 90},
        {"keypad 5", 0, Qt::Key_5, Qt::KeypadModifier, 101},
        {"digit 5", 0, Qt::Key_5, Qt::NoModifier, 53},
        {"F1", 0, Qt::Key_F1, Qt::NoModifier, 112},
        {"Return", 0, Qt::Key_Return, Qt::NoModifier, 13},
        {"Enter", 0, Qt::Key_Enter, Qt::KeypadModifier, 13},
        {"Shift", 0, Qt::Key_Shift, Qt::NoModifier, 16},
        {"Ctrl", 0, Qt::Key_Control, Qt::NoModifier, 17},
        {"Alt", 0, Qt::Key_Alt, Qt::NoModifier, 18},
        {"keypad minus", 0, Qt::Key_Minus, Qt::KeypadModifier, 109},
        {"minus", 0, Qt::Key_Minus, Qt::NoModifier, 189},
    };
    // Each failure names the case and its scan code.
    for (const KeyCase &c : cases)
        EXPECT_EQ(codeOf(QEvent::KeyPress, c.key, c.mods, c.scan), c.expected)
            << c.what << " (scan " << c.scan << ")";
}

TEST(HostKeyCode, NativeVirtualKeyIsTheLastResort)
{
    // A Cyrillic key() without a scan code: nothing but the native number.
    EXPECT_EQ(codeOf(QEvent::KeyPress, 0x0424, Qt::NoModifier, 0, 1734), 1734u);
    // With no native number either, the result is 0.
    EXPECT_EQ(codeOf(QEvent::KeyPress, 0x0424, Qt::NoModifier, 0, 0), 0u);
}

TEST(HostKeyCode, ReleaseAfterShiftMatchesPress)
{
    // Press "2" plain, release it while Shift turned key() into "@".
    const quint32 press = codeOf(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, 11);
    // The same scan 11 gives 50 on press and on release, so a Shift changing key() in between
    // still pairs the release with its press.
    const quint32 release = codeOf(QEvent::KeyRelease, Qt::Key_At, Qt::ShiftModifier, 11);
    EXPECT_EQ(press, 50u);
    EXPECT_EQ(release, press);
}

TEST(HostKeyCode, QTestKeyClickGivesTheVirtualKeyCode)
{
    // A QLineEdit that records the code for each key press; it is shown so that the click reaches
    // it.
    struct Catcher : QLineEdit
    {
        QStringList codes;
        void keyPressEvent(QKeyEvent *e) override { codes << InputCodes::keyCode(*e); }
    } w;
    w.show();
    QTest::keyClick(&w, Qt::Key_Up);
    ASSERT_EQ(w.codes.size(), 1);
    // A QTest click carries no scan code, so Key_Up goes through key() and becomes vk38.
    EXPECT_EQ(w.codes.front(), QStringLiteral("vk38"));
}

} // namespace
