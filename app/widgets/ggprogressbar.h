// ggProgressBar: a passive progress strip of the widget kit.
//
// The play bar's strip without a knob: a dark inner track inset by the
// margin m (h x 0.2), then the done part from the left to `percent` of the
// track and the rest, all translucent, with `text` centred on top in opaque
// white at `textScale`. The host writes `percent` (not clamped: values
// outside 0-100 put the fill before or past the track) and `text`; the bar
// takes no input.
#pragma once

#include "astring.h"
#include "ggwidget.h"

class ggProgressBar : public ggWidget
{
public:
    ggProgressBar(int x, int y, int w, int h);

    void paint() override;

    int percent = 0;
    AString text;
};
