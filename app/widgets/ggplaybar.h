// ggPlayBar: the seek bar of a paused recording or playback.
//
// A horizontal strip over the picture: the played part from the left end
// to the knob, the rest, a dark inner track inset by a margin m (h x 0.2)
// and a light knob, with the position at the left and the length at the
// right as "HH:MM:SS" (hours not wrapped). The bar knows nothing of
// recordings: its owner writes `total` and `position` in whole seconds,
// paints it and feeds it mouse events while paused, and reads `position`
// back when an event answers true. The margins at both ends snap to 0 and
// `total`; a drag that leaves the bar resumes when it comes back; a bar of
// width 0 ignores the pointer.
#pragma once

#include "astring.h"
#include "ggwidget.h"

class ggPlayBar : public ggWidget
{
public:
    ggPlayBar(int x, int y, int w, int h);

    bool mousePress(const ggPoint &p, int buttons) override;
    bool mouseRelease(const ggPoint &p, int buttons) override;
    bool mouseMove(const ggPoint &p, int buttons) override;
    void paint() override;

    // The margin of the bar: h x 0.2 in double, kept as a float.
    float margin() const { return float(h * 0.2); }
    // The position under a horizontal coordinate.
    int positionAt(int px) const;
    // "HH:MM:SS" of a number of seconds.
    static AString timeText(int seconds);

    bool dragging = false;
    int total = 0;
    int position = 0;
};
