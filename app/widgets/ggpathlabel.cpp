/*
 * Draws a path shortened from the left so its tail fits the widget, with the text scaled by the
 * widget's height.
 */
#include "ggpathlabel.h"

#include "apath.h"
#include "gggl.h"

ggPathLabel::ggPathLabel(const uint32_t &c) : colour(c)
{
    setGeometry(0, 0, 100, 20);
}

namespace {

// Height 40 over base height 20 at textScale 1 gives 2; with no base height, textScale is used as
// is.
float textScaleOf(const ggWidget &w)
{
    return w.baseH > 0 ? float(w.h) * w.textScale / float(w.baseH) : w.textScale;
}

} // namespace

AString ggPathLabel::displayText()
{
    const ATArray<AString> parts = splitPath(path);
    const int n = parts.length();
    if (n == 0)
        return AString();
    const float ts = textScaleOf(*this);
    AString text = parts[n - 1];
    // Components are prepended from the right. Once a candidate is wider than the widget and also
    // wider in aspect than the widget, the text kept so far gets ".../" and the loop stops.
    for (int i = n - 2; i >= 0; --i) {
        AString candidate = parts[i] + "/" + text;
        // An empty tail is not measured, so the next component is always taken.
        if (!text.isEmpty()) {
            const AGLSize size = ggGL()->textSize(font, candidate, nullptr);
            const float cw = size.width * ts;
            const float ch = size.height * ts;
            if (cw > float(w) && cw / ch > float(w) / float(h)) {
                text = ".../" + text;
                break;
            }
        }
        text = candidate;
    }
    if (text.isEmpty())
        text = "/";
    return text;
}

void ggPathLabel::paint()
{
    const AString text = displayText();
    if (text.isEmpty())
        return;
    ggGLApi *gl = ggGL();
    gl->setFontColor(font, colour);
    const double quad[12] = {double(x), double(y), 0, double(x + w), double(y), 0,
                             double(x + w), double(y + h), 0, double(x), double(y + h), 0};
    const uint32_t none = 0;
    gl->drawText(font, text, quad, &none, 2, textScaleOf(*this));
}
