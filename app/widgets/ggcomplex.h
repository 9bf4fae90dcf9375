// ggComplex: a composite button of the widget kit.
//
// A tile with a background by state (selected, pointer over it, normal),
// an optional icon at its left, a grid of pictures and a text label beside,
// above or below them (`layout`). Pictures and icon are indices into the
// kit's texture table that the button only reads: whoever filled `icon`
// and `images` keeps the references. Any button pressed inside calls
// `onClick` with the button and its `id`. The host places it, feeds it the
// pointer and paints it with its GL context current.
//
// Degenerate sizes (our choices): a base size of 0 or less leaves the label
// unscaled (scale 1); a pictures' area or a largest picture of no width or
// height draws no grid; a negative `rows` chooses rows automatically; with
// an empty label, layouts 1 and 2 give the pictures the whole button.
#pragma once

#include <cstdint>

#include "adelegate.h"
#include "astring.h"
#include "atarray.h"
#include "ggwidget.h"

class ggComplex;

// The handler: a target's member called with the button and its id.
using ggComplexHandler = ADelegate<void, ggComplex *, int>;

class ggComplex : public ggWidget
{
public:
    ggComplex(const uint32_t &colour, int margin, const ggComplexHandler &onClick);

    bool mousePress(const ggPoint &p, int buttons) override;
    bool mouseRelease(const ggPoint &p, int buttons) override;
    bool mouseMove(const ggPoint &p, int buttons) override;
    void paint() override;

    bool hover = false;
    int rows = 0;
    float hoverZoom = 1.0f;
    int margin;
    int id = -1;
    uint32_t normalColour;
    uint32_t hoverColour;
    uint32_t selectedColour = 0;
    int icon = -1;
    ggComplexHandler onClick;
    uint32_t textColour = 0;
    uint32_t imageTint = 0;
    AString label;
    int labelExtent = 0;
    int layout = 0;
    int textFlags = 0;
    bool elide = false;
    ATArray<int> images;
};
