// Physical and logical key tables of the PC keyboard.
#include "host_key_code.h"

#include <QKeyEvent>

#include <linux/input-event-codes.h>

namespace {

// Virtual-key numbers used below.
enum : quint32 {
    VkBack = 8, VkTab = 9, VkClear = 12, VkReturn = 13, VkShift = 16, VkControl = 17,
    VkMenu = 18, VkPause = 19, VkCapital = 20, VkEscape = 27, VkSpace = 32,
    VkPrior = 33, VkNext = 34, VkEnd = 35, VkHome = 36, VkLeft = 37, VkUp = 38,
    VkRight = 39, VkDown = 40, VkSnapshot = 44, VkInsert = 45, VkDelete = 46,
    VkLWin = 91, VkRWin = 92, VkApps = 93, VkSleep = 95, VkNumpad0 = 96,
    VkMultiply = 106, VkAdd = 107, VkSeparator = 108, VkSubtract = 109,
    VkDecimal = 110, VkDivide = 111, VkF1 = 112, VkNumLock = 144, VkScroll = 145,
    VkBrowserBack = 166, VkBrowserForward = 167, VkBrowserRefresh = 168,
    VkBrowserStop = 169, VkBrowserSearch = 170, VkBrowserFavorites = 171,
    VkBrowserHome = 172, VkVolumeMute = 173, VkVolumeDown = 174, VkVolumeUp = 175,
    VkMediaNext = 176, VkMediaPrev = 177, VkMediaStop = 178, VkMediaPlayPause = 179,
    VkLaunchMail = 180, VkOem1 = 186, VkOemPlus = 187, VkOemComma = 188,
    VkOemMinus = 189, VkOemPeriod = 190, VkOem2 = 191, VkOem3 = 192, VkOem4 = 219,
    VkOem5 = 220, VkOem6 = 221, VkOem7 = 222, VkOem102 = 226,
};

// X key codes are Linux key codes + 8.
constexpr quint32 XKeyOffset = 8;

// Linux key code -> virtual key, for the keys outside the keypad.
struct ScanTable
{
    quint32 vk[256] = {};
    // Keypad keys whose number follows NumLock: the navigation number.
    quint32 keypadNavigation[256] = {};

    constexpr ScanTable()
    {
        // Letters are listed in keyboard-row order to match letterCodes index by index, because
        // Linux key codes follow physical positions rather than the alphabet; for example, i = 0
        // pairs KEY_Q with 'Q' (81), and every letter maps to its upper-case ASCII code under any
        // layout.
        const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
        const int letterCodes[26] = {KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U,
                                     KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D, KEY_F,
                                     KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X,
                                     KEY_C, KEY_V, KEY_B, KEY_N, KEY_M};
        for (int i = 0; i < 26; ++i)
            vk[letterCodes[i]] = quint32(letters[i]);
        // KEY_1 to KEY_9 are consecutive and map to '1' to '9' (KEY_5 gives 53); KEY_0 comes after
        // KEY_9 rather than before KEY_1, so it is set on its own.
        for (int d = 1; d <= 9; ++d)
            vk[KEY_1 + d - 1] = quint32('0' + d);
        vk[KEY_0] = '0';
        // F1 to F10 are consecutive Linux codes, but F11, F12 and F13 onward are in separate runs,
        // so each run is filled separately; the virtual numbers stay one run from VkF1, so F13
        // gives 112 + 12 = 124.
        for (int f = 0; f < 10; ++f)
            vk[KEY_F1 + f] = VkF1 + quint32(f);
        vk[KEY_F11] = VkF1 + 10;
        vk[KEY_F12] = VkF1 + 11;
        for (int f = 0; f < 12; ++f)
            vk[KEY_F13 + f] = VkF1 + 12 + quint32(f);

        vk[KEY_ESC] = VkEscape;
        vk[KEY_MINUS] = VkOemMinus;
        vk[KEY_EQUAL] = VkOemPlus;
        vk[KEY_BACKSPACE] = VkBack;
        vk[KEY_TAB] = VkTab;
        vk[KEY_LEFTBRACE] = VkOem4;
        vk[KEY_RIGHTBRACE] = VkOem6;
        vk[KEY_ENTER] = VkReturn;
        // Left and right Ctrl, Shift and Alt share one number each, so a binding cannot tell the
        // sides apart; the Meta keys keep separate numbers (VkLWin, VkRWin).
        vk[KEY_LEFTCTRL] = VkControl;
        vk[KEY_RIGHTCTRL] = VkControl;
        vk[KEY_SEMICOLON] = VkOem1;
        vk[KEY_APOSTROPHE] = VkOem7;
        vk[KEY_GRAVE] = VkOem3;
        vk[KEY_LEFTSHIFT] = VkShift;
        vk[KEY_RIGHTSHIFT] = VkShift;
        vk[KEY_BACKSLASH] = VkOem5;
        vk[KEY_COMMA] = VkOemComma;
        vk[KEY_DOT] = VkOemPeriod;
        vk[KEY_SLASH] = VkOem2;
        vk[KEY_LEFTALT] = VkMenu;
        vk[KEY_RIGHTALT] = VkMenu;
        vk[KEY_SPACE] = VkSpace;
        vk[KEY_CAPSLOCK] = VkCapital;
        vk[KEY_NUMLOCK] = VkNumLock;
        vk[KEY_SCROLLLOCK] = VkScroll;
        vk[KEY_102ND] = VkOem102;
        vk[KEY_SYSRQ] = VkSnapshot;
        vk[KEY_PAUSE] = VkPause;
        vk[KEY_HOME] = VkHome;
        vk[KEY_UP] = VkUp;
        vk[KEY_PAGEUP] = VkPrior;
        vk[KEY_LEFT] = VkLeft;
        vk[KEY_RIGHT] = VkRight;
        vk[KEY_END] = VkEnd;
        vk[KEY_DOWN] = VkDown;
        vk[KEY_PAGEDOWN] = VkNext;
        vk[KEY_INSERT] = VkInsert;
        vk[KEY_DELETE] = VkDelete;
        vk[KEY_LEFTMETA] = VkLWin;
        vk[KEY_RIGHTMETA] = VkRWin;
        vk[KEY_COMPOSE] = VkApps;
        vk[KEY_SLEEP] = VkSleep;
        vk[KEY_MUTE] = VkVolumeMute;
        vk[KEY_VOLUMEDOWN] = VkVolumeDown;
        vk[KEY_VOLUMEUP] = VkVolumeUp;
        vk[KEY_NEXTSONG] = VkMediaNext;
        vk[KEY_PREVIOUSSONG] = VkMediaPrev;
        vk[KEY_STOPCD] = VkMediaStop;
        vk[KEY_PLAYPAUSE] = VkMediaPlayPause;
        vk[KEY_MAIL] = VkLaunchMail;
        vk[KEY_BACK] = VkBrowserBack;
        vk[KEY_FORWARD] = VkBrowserForward;
        vk[KEY_REFRESH] = VkBrowserRefresh;
        vk[KEY_STOP] = VkBrowserStop;
        vk[KEY_SEARCH] = VkBrowserSearch;
        vk[KEY_BOOKMARKS] = VkBrowserFavorites;
        vk[KEY_HOMEPAGE] = VkBrowserHome;

        // Keypad keys that ignore NumLock.
        vk[KEY_KPASTERISK] = VkMultiply;
        vk[KEY_KPMINUS] = VkSubtract;
        vk[KEY_KPPLUS] = VkAdd;
        vk[KEY_KPSLASH] = VkDivide;
        // Keypad Enter gets the same number as the main Enter, so the two are one key to a
        // binding.
        vk[KEY_KPENTER] = VkReturn;
        vk[KEY_KPCOMMA] = VkSeparator;

        // Keypad keys that follow NumLock are kept out of vk, so hostKeyCode sends them through
        // keypadByKey; the value here is used only when key() is not a digit or decimal point. For
        // example, KP5 with NumLock off gives Clear (12).
        keypadNavigation[KEY_KP7] = VkHome;
        keypadNavigation[KEY_KP8] = VkUp;
        keypadNavigation[KEY_KP9] = VkPrior;
        keypadNavigation[KEY_KP4] = VkLeft;
        keypadNavigation[KEY_KP5] = VkClear;
        keypadNavigation[KEY_KP6] = VkRight;
        keypadNavigation[KEY_KP1] = VkEnd;
        keypadNavigation[KEY_KP2] = VkDown;
        keypadNavigation[KEY_KP3] = VkNext;
        keypadNavigation[KEY_KP0] = VkInsert;
        keypadNavigation[KEY_KPDOT] = VkDelete;
    }
};

// Because the constructor is constexpr, the table is built at compile time, and every entry not
// set above stays 0, meaning "not known".
constexpr ScanTable kScan;

// The number of a keypad key that follows NumLock: a digit or decimal point
// when key() says NumLock is on, else the navigation number.
quint32 keypadByKey(int key, quint32 navigation)
{
    // key() tells whether NumLock was on. For example, KP8 with NumLock on reports Qt::Key_8,
    // which gives 96 + 8 = 104; with NumLock off it reports Key_Up, which gives the navigation
    // number 38.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return VkNumpad0 + quint32(key - Qt::Key_0);
    // A keypad decimal key that reports a comma also gives VkDecimal (110).
    if (key == Qt::Key_Period || key == Qt::Key_Comma)
        return VkDecimal;
    return navigation;
}

// key() with KeypadModifier, for events without a scan code.
quint32 keypadKey(int key)
{
    // This is used only when the scan code gives nothing; a keypad flag alone cannot say which
    // physical key was pressed, so only the character keys are resolved here, and the rest fall
    // through to plainKey.
    switch (key) {
    case Qt::Key_Asterisk: return VkMultiply;
    case Qt::Key_Plus: return VkAdd;
    case Qt::Key_Minus: return VkSubtract;
    case Qt::Key_Slash: return VkDivide;
    case Qt::Key_Enter:
    case Qt::Key_Return: return VkReturn;
    case Qt::Key_Period:
    case Qt::Key_Comma: return VkDecimal;
    default: break;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return VkNumpad0 + quint32(key - Qt::Key_0);
    return 0; // navigation keys read as their own keys
}

// key() -> virtual key; 0 when unknown.
quint32 plainKey(int key)
{
    // Qt's codes for A to Z and 0 to 9 equal the virtual numbers, so they pass through unchanged;
    // F1 to F24 map onto the run 112 to 135.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return quint32(key); // Qt's letter codes are the upper-case ASCII ones
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return quint32(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VkF1 + quint32(key - Qt::Key_F1);
    switch (key) {
    // The shifted digits of the US layout stand for their keys.
    case Qt::Key_Exclam: return '1';
    // A Shift+digit press that reports its symbol still gives the digit key; for example, '!'
    // gives 49, the same number as its unshifted press.
    case Qt::Key_At: return '2';
    case Qt::Key_NumberSign: return '3';
    case Qt::Key_Dollar: return '4';
    case Qt::Key_Percent: return '5';
    case Qt::Key_AsciiCircum: return '6';
    case Qt::Key_Ampersand: return '7';
    // A keypad '*' never reaches this case when the keypad flag is set, because keypadKey maps it
    // to VkMultiply (106) first.
    case Qt::Key_Asterisk: return '8';
    case Qt::Key_ParenLeft: return '9';
    case Qt::Key_ParenRight: return '0';
    case Qt::Key_Escape: return VkEscape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VkTab;
    case Qt::Key_Backspace: return VkBack;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VkReturn;
    case Qt::Key_Insert: return VkInsert;
    case Qt::Key_Delete: return VkDelete;
    case Qt::Key_Pause: return VkPause;
    case Qt::Key_Print:
    case Qt::Key_SysReq: return VkSnapshot;
    case Qt::Key_Clear: return VkClear;
    case Qt::Key_Home: return VkHome;
    case Qt::Key_End: return VkEnd;
    case Qt::Key_Left: return VkLeft;
    case Qt::Key_Up: return VkUp;
    case Qt::Key_Right: return VkRight;
    case Qt::Key_Down: return VkDown;
    case Qt::Key_PageUp: return VkPrior;
    case Qt::Key_PageDown: return VkNext;
    case Qt::Key_Shift: return VkShift;
    case Qt::Key_Control: return VkControl;
    case Qt::Key_Alt:
    // AltGr gives the same number as Alt (18).
    case Qt::Key_AltGr: return VkMenu;
    case Qt::Key_Meta:
    // Meta and Super_L both give the left Windows number; only Super_R gives the right one.
    case Qt::Key_Super_L: return VkLWin;
    case Qt::Key_Super_R: return VkRWin;
    case Qt::Key_Menu: return VkApps;
    case Qt::Key_CapsLock: return VkCapital;
    case Qt::Key_NumLock: return VkNumLock;
    case Qt::Key_ScrollLock: return VkScroll;
    case Qt::Key_Space: return VkSpace;
    // Each Oem pair puts the unshifted and shifted symbols of one US key together; for example,
    // ';' and ':' both give 186.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VkOem1;
    case Qt::Key_Equal:
    // A non-keypad '+' is treated as shifted '=' and gives 187; a keypad plus with the keypad flag
    // set gives VkAdd (107) instead, through keypadKey.
    case Qt::Key_Plus: return VkOemPlus;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VkOemComma;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VkOemMinus;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VkOemPeriod;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VkOem2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VkOem3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VkOem4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VkOem5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VkOem6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VkOem7;
    case Qt::Key_Sleep: return VkSleep;
    case Qt::Key_VolumeMute: return VkVolumeMute;
    case Qt::Key_VolumeDown: return VkVolumeDown;
    case Qt::Key_VolumeUp: return VkVolumeUp;
    case Qt::Key_MediaNext: return VkMediaNext;
    case Qt::Key_MediaPrevious: return VkMediaPrev;
    case Qt::Key_MediaStop: return VkMediaStop;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaTogglePlayPause: return VkMediaPlayPause;
    case Qt::Key_LaunchMail: return VkLaunchMail;
    case Qt::Key_Back: return VkBrowserBack;
    case Qt::Key_Forward: return VkBrowserForward;
    case Qt::Key_Refresh: return VkBrowserRefresh;
    case Qt::Key_Stop: return VkBrowserStop;
    case Qt::Key_Search: return VkBrowserSearch;
    case Qt::Key_Favorites: return VkBrowserFavorites;
    case Qt::Key_HomePage: return VkBrowserHome;
    // Returning 0 sends hostKeyCode on to nativeVirtualKey.
    default: return 0;
    }
}

} // namespace

quint32 hostKeyCode(quint32 nativeScanCode, int key, bool keypad, quint32 nativeVirtualKey)
{
    // The first test keeps the unsigned subtraction from wrapping and rejects a scan code of 0
    // (QTest, offscreen); the second keeps the index within 256. For example, X code 38 gives
    // Linux code 30 (KEY_A), which gives 65.
    if (nativeScanCode >= XKeyOffset && nativeScanCode - XKeyOffset < 256) {
        const quint32 code = nativeScanCode - XKeyOffset;
        // Navigation is checked first because keypad keys that follow NumLock have no vk entry,
        // and their number also depends on key().
        if (const quint32 nav = kScan.keypadNavigation[code])
            return keypadByKey(key, nav);
        // A zero entry means the physical key is not in the table, so the key() path below takes
        // over.
        if (const quint32 vk = kScan.vk[code])
            return vk;
    }
    // The keypad modifier matters only on this fallback path; with a known scan code it is
    // ignored.
    quint32 vk = keypad ? keypadKey(key) : 0;
    if (!vk)
        vk = plainKey(key);
    // nativeVirtualKey is the last resort: on X11 it is a keysym, and under QTest it is 0, which
    // becomes the "unknown" answer.
    return vk ? vk : nativeVirtualKey;
}

quint32 hostKeyCode(const QKeyEvent &event)
{
    // Passing the event's parts to the other overload means both overloads reach their result by
    // the same path, so a binding captured from an event matches one mapped from separate parts.
    return hostKeyCode(event.nativeScanCode(), event.key(),
                       event.modifiers().testFlag(Qt::KeypadModifier),
                       event.nativeVirtualKey());
}
