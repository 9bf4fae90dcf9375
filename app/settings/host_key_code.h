// Host key numbers for key bindings.
//
// Stored bindings name keys by the virtual-key numbers of the PC keyboard
// ("vk38" is Up, "vk90" is Z), the numbers the original host reported. On
// X11 Qt's nativeVirtualKey() is a layout-dependent keysym instead, and under
// QTest or the offscreen platform it is 0, so the number is rebuilt here:
//  1. from the physical key: a non-zero nativeScanCode() is the X key code
//     (the Linux key code + 8), mapped through a table of the standard PC
//     keyboard; the key A gives 65 under any layout, and a release after
//     Shift changed key() gives the same number as its press;
//  2. when the scan code is 0 or unknown, from key() (with KeypadModifier);
//  3. otherwise nativeVirtualKey().
// Left and right Shift, Ctrl and Alt give one number each (16, 17, 18).
// Keypad keys follow NumLock as on the original host: a digit key() gives
// 96-105, the decimal point 110, any other key() the navigation number of
// that key (Home 36, Up 38, Clear 12, Insert 45, Delete 46, ...).
// Both the binding capture dialog and the front end's input mapping call it,
// so a binding captured in one matches the other byte for byte.
#pragma once

#include <QtGlobal>

class QKeyEvent;

// The virtual-key number of the event's key; 0 when nothing is known of it.
quint32 hostKeyCode(const QKeyEvent &event);
// The same from the parts of an event, for hosts that keep them apart.
quint32 hostKeyCode(quint32 nativeScanCode, int key, bool keypad, quint32 nativeVirtualKey);
