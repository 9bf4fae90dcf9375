// Host input codes: the texts that name one source of host input in a
// binding, shared byte for byte by the binding capture dialog, the stored
// binding texts and the front end's input mapping.
//
//   "vk"K        key K (hostKeyCode), unsigned decimal
//   "c0b"B       button of the window's mouse: 0 left, 1 right, 2 middle
//   "c0d"A       motion of the window's mouse, 0 X, 1 Y
//   "c0w0"       wheel of the window's mouse
//   "c0p"A       pointer coordinate in the window, 0 X, 1 Y
//   "m"N"b"B     button B (0-4) of raw mouse N
//   "m"N"d"A     motion axis A of raw mouse N
//   "m"N"w0"     wheel of raw mouse N
//   "j"N"b"B     button B of joystick N
//   "j"N"a"A     axis A of joystick N
// Numbers are plain decimal without sign or leading zeros. An alternative is
// a code and an optional tail from its first "@" on: "@+" and "@-" name a
// direction, "@a@b" a range over which a joystick axis drives a button
// (released towards a, pressed towards b).
//
// The catalogue is the list of codes the capture dialog's context menu offers
// for one element kind, as plain data; its titles are translated.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class QKeyEvent;

namespace InputCodes {

// ---- forming codes from live events -----------------------------------------
QString keyCode(quint32 virtualKey);
QString keyCode(const QKeyEvent &event);
// "c0b0".."c0b2" for the left, right and middle buttons; empty for others.
QString windowButtonCode(int qtMouseButton);
QString joyButtonCode(quint32 joystick, int button);
QString joyAxisCode(quint32 joystick, int axis);
QString mouseButtonCode(quint32 mouse, int button);
QString mouseMotionCode(quint32 mouse, int axis);

// ---- reading alternatives ------------------------------------------------------
// The code is the text before the first "@" (the whole text without one),
// the tail the text from it on.
void splitAlternative(const QString &alternative, QString *code, QString *tail);
// The two numbers of a range tail "@a@b" (further "@" fields are not
// read); false when the tail is no range of two decimal numbers.
bool parseRangeTail(const QString &tail, double *a, double *b);
// Whether a button driven by an axis through the range a..b is pressed at
// the axis value v: with m = (a + b) / 2, v >= m when b > a, else v <= m.
bool rangePressed(double a, double b, double v);
// parseRangeTail and rangePressed in one; false for a tail that is no range.
bool rangeTailPressed(const QString &tail, double v, bool *pressed);

// ---- the catalogue ------------------------------------------------------------------
struct CatalogueEntry
{
    QString title;        // translated
    QString alternative;  // the code with its tail
};

struct CatalogueGroup
{
    QString title;        // translated, placeholders filled
    QVector<CatalogueEntry> entries;
};

struct CatalogueJoystick
{
    QString description;
    int axisCount = 0;
};

// The groups offered for an element of the kind (ControlInfo::Kind): the
// window's mouse, one group per raw mouse, one per joystick.
QVector<CatalogueGroup> catalogue(int kind, const QStringList &rawMouseNames,
                                  const QVector<CatalogueJoystick> &joysticks);

} // namespace InputCodes
