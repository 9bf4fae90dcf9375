// Host input: keys, the view's mouse, joysticks and raw mice turned into
// controller element values through the bindings.
//
// A binding text is "controller@element@kind" with, for a joystick axis
// driving a button, "@released-end@pressed-end". Keys only change elements
// that exist; the other rules create them. With no screen mode (or a view
// of no size) the rules that map coordinates change nothing.
#include "qfrontend.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <cstdint>

#include "host_key_code.h"
#include "input_codes.h"

namespace {

// Holds one binding text split on '@' with empty parts kept, so the optional range ends stay at
// fields 3 and 4.
struct Binding
{
    QStringList fields;
    int controller = 0;
    int element = 0;
    int kind = 0;
};

// Truncates toward zero, saturating at the ends of int; false for NaN.
bool toInt(double v, int *out)
{
    if (std::isnan(v))
        return false;
    *out = v <= -2147483648.0 ? INT32_MIN : v >= 2147483647.0 ? INT32_MAX : int(v);
    return true;
}

// Rounded to the nearest integer, halves upward.
int roundHalfUp(qreal v)
{
    // floor(v + 0.5) turns 2.5 into 3 and -2.5 into -2.
    return int(std::floor(v + 0.5));
}

}  // namespace

// Runs rule for each binding stored under code, and a code with none does nothing. Only the
// controller index is checked here, so each rule decides whether a missing element may be created.
template <typename Rule>
void QFrontend::applyBindings(const QString &code, Rule rule)
{
    const QList<QString> texts = bindings.values(code);
    for (const QString &text : texts) {
        Binding b;
        b.fields = text.split(QLatin1Char('@'), Qt::KeepEmptyParts);
        if (b.fields.size() < 3)
            continue;
        // QString::toInt gives 0 for a non-numeric field, so such a binding targets index or kind
        // 0 instead of being skipped.
        b.controller = b.fields[0].toInt();
        b.element = b.fields[1].toInt();
        b.kind = b.fields[2].toInt();
        if (b.controller < 0 || b.controller >= inputs.length())
            continue;
        rule(inputs[b.controller], b);
    }
}

// With keepAspect the screen is scaled by the smaller ratio and centred: a 320x240 mode in an
// 800x480 view has s 2 and an 80-pixel left bar, so x 400 maps to 160, clamped to 0..319.
// Otherwise each axis scales on its own and is not clamped.
QPoint QFrontend::mapWidgetToScreen(int x, int y) const
{
    const int sw = screenMode.width, sh = screenMode.height;
    const int W = width(), H = height();
    if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0)
        return QPoint(0, 0);
    if (keepAspect) {
        const double s = std::min(double(W) / sw, double(H) / sh);
        int px = 0, py = 0;
        toInt((x - (W - sw * s) / 2) / s, &px);
        toInt((y - (H - sh * s) / 2) / s, &py);
        return QPoint(qBound(0, px, sw - 1), qBound(0, py, sh - 1));
    }
    int px = 0, py = 0;
    toInt(float(x) * float(sw) / float(W), &px);
    toInt(float(y) * float(sh) / float(H), &py);
    return QPoint(px, py);
}

// Gives the view delta in screen pixels as 16.16 fixed point: with keepAspect and s 2, delta 3
// becomes 98304, which is 1.5 pixels. Without keepAspect, axis 0 uses the width ratio and any
// other axis the height ratio.
int QFrontend::mapDeltaToScreen(int delta, int axis) const
{
    const int sw = screenMode.width, sh = screenMode.height;
    const int W = width(), H = height();
    if (sw <= 0 || sh <= 0 || W <= 0 || H <= 0)
        return 0;
    double v;
    if (keepAspect)
        v = double(delta) * 65536.0 / std::min(double(W) / sw, double(H) / sh);
    else if (axis == 0)
        v = double(delta) * 65536.0 * sw / W;
    else
        v = double(delta) * 65536.0 * sh / H;
    int out = 0;
    toInt(v, &out);
    return out;
}

// ---- keys ---------------------------------------------------------------------------

void QFrontend::keyEvent(QKeyEvent *event, int state)
{
    const QString code = QStringLiteral("vk") + QString::number(hostKeyCode(*event));
    applyBindings(code, [state](feInputData &d, const Binding &b) {
        if (b.fields.size() != 3 || b.kind != ControlInfo::Button)
            return;
        // A negative index means the controller lacks the element, and returning here keeps
        // operator[] below from adding it.
        const int32_t at = d.values.indexOf(b.element);
        if (at < 0)
            return;
        feInputValue &v = d.values[b.element];
        // momentary 0 marks a held state, unlike raw Motion, which sets 1.
        v.momentary = 0;
        v.state = state;
    });
}

void QFrontend::keyPressEvent(QKeyEvent *event)
{
    keyEvent(event, 1);
}

void QFrontend::keyReleaseEvent(QKeyEvent *event)
{
    keyEvent(event, 0);
}

// ---- the view's mouse -------------------------------------------------------------

void QFrontend::mouseMoveEvent(QMouseEvent *event)
{
    // Kind 2 tells playBarMouse of a move, while press and release pass 0 and 1.
    const QPoint pos(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    if (playBarMouse(pos, event->buttons(), 2))
        update();
    // This check keeps the pointer elements at their values when there is no mode, rather than
    // letting them jump to (0,0).
    if (screenMode.width <= 0 || screenMode.height <= 0 || width() <= 0 || height() <= 0)
        return;
    const QPoint mapped = mapWidgetToScreen(pos.x(), pos.y());
    for (int axis = 0; axis < 2; ++axis) {
        const int value = axis == 0 ? mapped.x() : mapped.y();
        applyBindings(axis == 0 ? QStringLiteral("c0p0") : QStringLiteral("c0p1"),
                      [value](feInputData &d, const Binding &b) {
                          // Pixels are stored as 16.16, the same scale rawMouseMoveEvent clamps
                          // Pointer to, so x 160 becomes 10485760. Shifting unsigned keeps a
                          // negative unclamped value defined.
                          if (b.kind == ControlInfo::Pointer)
                              d.values[b.element].state = int32_t(uint32_t(value) << 16);
                      });
    }
}

void QFrontend::mouseButtonEvent(QMouseEvent *event, int kind)
{
    // The move is handled first so pointer elements hold the click's position before the button
    // changes.
    mouseMoveEvent(event);
    const QString code = InputCodes::windowButtonCode(int(event->button()));
    // A button with no code also never reaches the play bar.
    if (code.isEmpty())
        return;
    const QPoint pos(roundHalfUp(event->localPos().x()), roundHalfUp(event->localPos().y()));
    if (playBarMouse(pos, event->buttons(), kind))
        update();
    const int state = kind == 0 ? 1 : 0;
    applyBindings(code, [state](feInputData &d, const Binding &b) {
        // Unlike keys, any field count is taken here and operator[] creates a missing element.
        if (b.kind != ControlInfo::Button)
            return;
        feInputValue &v = d.values[b.element];
        v.momentary = 0;
        v.state = state;
    });
}

void QFrontend::mousePressEvent(QMouseEvent *event)
{
    mouseButtonEvent(event, 0);
}

void QFrontend::mouseReleaseEvent(QMouseEvent *event)
{
    mouseButtonEvent(event, 1);
}

// ---- joysticks and raw mice --------------------------------------------------------

namespace {

// operator[] creates the element if it is absent, and momentary 0 keeps the state held.
void setButton(feInputData &d, int element, int state)
{
    feInputValue &v = d.values[element];
    v.momentary = 0;
    v.state = state;
}

}  // namespace

void QFrontend::joyPressEvent(uint32_t joystick, int button)
{
    applyBindings(InputCodes::joyButtonCode(joystick, button), [](feInputData &d, const Binding &b) {
        if (b.kind == ControlInfo::Button)
            setButton(d, b.element, 1);
    });
}

void QFrontend::joyReleaseEvent(uint32_t joystick, int button)
{
    applyBindings(InputCodes::joyButtonCode(joystick, button), [](feInputData &d, const Binding &b) {
        if (b.kind == ControlInfo::Button)
            setButton(d, b.element, 0);
    });
}

void QFrontend::joyMoveEvent(uint32_t joystick, int axis, double value)
{
    const int sw = screenMode.width;
    applyBindings(InputCodes::joyAxisCode(joystick, axis), [value, sw](feInputData &d, const Binding &b) {
        int v = 0;
        switch (b.kind) {
        case ControlInfo::Button:
            // Only a binding with both range ends drives a button from an axis.
            if (b.fields.size() >= 5) {
                const bool pressed = InputCodes::rangePressed(b.fields[3].toDouble(),
                                                              b.fields[4].toDouble(), value);
                setButton(d, b.element, pressed ? 1 : 0);
            }
            break;
        case ControlInfo::Axis:
            // 0.5 becomes 32768, and NaN leaves the element unchanged because toInt fails.
            if (toInt(value * 65536.0, &v))
                d.values[b.element].state = v;
            break;
        case ControlInfo::Motion:
            // The value is scaled by an eighth of the screen width: sw 320 and value 1 give 40.
            if (toInt(sw * value * 0.125, &v))
                setButton(d, b.element, v);
            break;
        default:
            break;
        }
    });
}

void QFrontend::rawMousePressEvent(uint32_t mouse, int button)
{
    applyBindings(InputCodes::mouseButtonCode(mouse, button), [](feInputData &d, const Binding &b) {
        if (b.kind == ControlInfo::Button)
            setButton(d, b.element, 1);
    });
}

void QFrontend::rawMouseReleaseEvent(uint32_t mouse, int button)
{
    applyBindings(InputCodes::mouseButtonCode(mouse, button), [](feInputData &d, const Binding &b) {
        if (b.kind == ControlInfo::Button)
            setButton(d, b.element, 0);
    });
}

void QFrontend::rawMouseMoveEvent(uint32_t mouse, int axis, int delta)
{
    const int sw = screenMode.width, sh = screenMode.height;
    // Pointer bindings stay where they are when there is no mode or the view is empty.
    const bool mapped = sw > 0 && sh > 0 && width() > 0 && height() > 0;
    applyBindings(InputCodes::mouseMotionCode(mouse, axis), [&](feInputData &d, const Binding &b) {
        switch (b.kind) {
        case ControlInfo::Motion: {
            feInputValue &v = d.values[b.element];
            v.momentary = 1;
            // Deltas accumulate here, and the unsigned sum wraps at the ends of int32 instead of
            // overflowing.
            v.state = int32_t(uint32_t(v.state) + uint32_t(delta));
            break;
        }
        case ControlInfo::Axis: {
            if (sw <= 0)
                break;
            // A delta of sw/32 pixels is full deflection: with sw 320, delta 5 gives 0.5, stored
            // as 32768, and delta 20 clamps to 1, stored as 65536.
            const double t = qBound(-1.0, delta / (sw * 0.03125), 1.0);
            d.values[b.element].state = int32_t(t * 65536.0);
            break;
        }
        case ControlInfo::Pointer: {
            if (!mapped || (axis != 0 && axis != 1))
                break;
            const int64_t size = axis == 0 ? sw : sh;
            feInputValue &v = d.values[b.element];
            // The sum is taken in 64 bits so that a state near INT32_MAX plus a large delta cannot
            // overflow before clamping.
            int64_t s = int64_t(v.state) + mapDeltaToScreen(delta, axis);
            if (s < 0)
                s = 0;
            // The top is the last 16.16 position on screen: for width 320 it is 320*65536-1, which
            // is pixel 319 plus the largest fraction.
            if (s / 65536 >= size)
                s = size * 65536 - 1;
            v.state = int32_t(s);
            break;
        }
        default:
            break;
        }
    });
}

// Wheel input changes no element.
void QFrontend::rawMouseWheelEvent(uint32_t, int, int) {}
