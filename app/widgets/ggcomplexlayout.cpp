/*
 * Keeps named child widgets with their rectangles in a base coordinate space and places them in
 * the real window by one uniform scale with letterbox margins. add records a widget's rectangle as
 * both current and original, sets the widget's base size and anchors, then re-places everything.
 * arrangeGroup rewrites a group's current rectangles into rows inside a target rectangle, starting
 * each time from the originals, and resize turns current rectangles into widget geometry. The
 * layout owns its widgets: remove, removeGroup, clear and the destructor delete them. paint and
 * the mouse methods pass on to visible widgets in table order; a mouse method returns true if any
 * widget did.
 */
#include "ggcomplexlayout.h"

#include <cmath>

#include "ggnumeric.h"

ggComplexLayout::ggComplexLayout(int w, int h, int bw, int bh)
    : width(w), height(h), baseWidth(bw), baseHeight(bh)
{
}

ggComplexLayout::~ggComplexLayout()
{
    // Deleting here is what makes the layout the owner of every widget it holds.
    clear();
}

void ggComplexLayout::add(const AString &name, ggWidget *widget, const int (&rect)[4], int anchors, int group)
{
    if (!widget)
        return;   // every entry holds a widget
    // The widget learns its base size so it can scale its own contents, as ggComplex does with its
    // label.
    widget->baseW = rect[2];
    widget->baseH = rect[3];
    ggComplexItem &e = items[name];
    e.widget = widget;
    // origX to origH keep the added rectangle, so arrangeGroup can always start again from it.
    e.x = e.origX = rect[0];
    e.y = e.origY = rect[1];
    e.w = e.origW = rect[2];
    e.h = e.origH = rect[3];
    e.anchors = anchors;
    e.group = group;
    // Each add re-places all widgets, not only the new one, so the new widget gets real geometry
    // at once.
    resize(width, height);
}

void ggComplexLayout::remove(const AString &name)
{
    const int i = items.indexOf(name);
    if (i < 0)
        return;
    delete entry(i).widget;
    items.removeAt(i);
}

void ggComplexLayout::removeGroup(int group)
{
    // Indices shift after each removeAt, so the scan restarts from the front after every deletion
    // until no member of the group is left.
    for (;;) {
        int found = -1;
        for (int i = 0; i < items.count(); ++i)
            if (entry(i).group == group) {
                found = i;
                break;
            }
        if (found < 0)
            return;
        delete entry(found).widget;
        items.removeAt(found);
    }
}

void ggComplexLayout::clear()
{
    for (int i = 0; i < items.count(); ++i)
        delete entry(i).widget;
    items = ATHash<AString, ggComplexItem>();
}

ggWidget *ggComplexLayout::widget(const AString &name)
{
    const int i = items.indexOf(name);
    return i < 0 ? nullptr : entry(i).widget;
}

ATArray<ggWidget *> ggComplexLayout::widgetsInGroup(int group)
{
    ATArray<ggWidget *> r;
    for (int i = 0; i < items.count(); ++i)
        if (entry(i).group == group)
            r.append(entry(i).widget);
    return r;
}

void ggComplexLayout::resize(int w, int h)
{
    width = w;
    height = h;
    float s = 1.0f, marginX = 0.0f, marginY = 0.0f;
    // A base of 0 or less in either direction leaves scale 1 and no margins, so rectangles are
    // used as given.
    if (baseWidth > 0 && baseHeight > 0) {
        // The smaller ratio keeps the whole base area visible, and the surplus along the other
        // axis becomes two equal margins. Example: base 800 x 600 in a 1000 x 600 window gives s
        // 1, marginX 100 and marginY 0.
        s = std::min(float(h) / float(baseHeight), float(w) / float(baseWidth));
        marginX = (float(w) - float(baseWidth) * s) * 0.5f;
        marginY = (float(h) - float(baseHeight) * s) * 0.5f;
    }
    for (int i = 0; i < items.count(); ++i) {
        const ggComplexItem &e = entry(i);
        const float xs = float(e.x) * s, ws = float(e.w) * s;
        const float ys = float(e.y) * s, hs = float(e.h) * s;
        int X, W, Y, H;
        // Bits 1 and 2 pin to the left and right edge. In the example, an item at x 10 and width
        // 50 gets X 110 with neither bit, X 10 with bit 1, X 210 with bit 2, and X 10 with width
        // 250 with both. Bits 4 and 8 do the same vertically.
        switch (e.anchors & 3) {
        case 3: X = ggTrunc(xs); W = ggTrunc(double(ws) + 2.0 * double(marginX)); break;
        case 1: X = ggTrunc(xs); W = ggTrunc(ws); break;
        case 2: X = ggTrunc(double(xs) + 2.0 * double(marginX)); W = ggTrunc(ws); break;
        default: X = ggTrunc(xs + marginX); W = ggTrunc(ws); break;
        }
        switch (e.anchors & 12) {
        case 12: Y = ggTrunc(ys); H = ggTrunc(double(hs) + 2.0 * double(marginY)); break;
        case 4: Y = ggTrunc(ys); H = ggTrunc(hs); break;
        case 8: Y = ggTrunc(double(ys) + 2.0 * double(marginY)); H = ggTrunc(hs); break;
        default: Y = ggTrunc(ys + marginY); H = ggTrunc(hs); break;
        }
        e.widget->setGeometry(X, Y, W, H);
    }
}

void ggComplexLayout::paint()
{
    for (int i = 0; i < items.count(); ++i) {
        ggWidget *w = entry(i).widget;
        if (w->visible)
            w->paint();
    }
}

bool ggComplexLayout::mousePress(const ggPoint &p, int buttons)
{
    bool any = false;
    for (int i = 0; i < items.count(); ++i) {
        ggWidget *w = entry(i).widget;
        if (w->visible)
            any |= w->mousePress(p, buttons);
    }
    return any;
}

bool ggComplexLayout::mouseRelease(const ggPoint &p, int buttons)
{
    bool any = false;
    for (int i = 0; i < items.count(); ++i) {
        ggWidget *w = entry(i).widget;
        if (w->visible)
            any |= w->mouseRelease(p, buttons);
    }
    return any;
}

bool ggComplexLayout::mouseMove(const ggPoint &p, int buttons)
{
    bool any = false;
    for (int i = 0; i < items.count(); ++i) {
        ggWidget *w = entry(i).widget;
        if (w->visible)
            any |= w->mouseMove(p, buttons);
    }
    return any;
}

void ggComplexLayout::mouseLeave()
{
    for (int i = 0; i < items.count(); ++i) {
        ggWidget *w = entry(i).widget;
        // A point 10 pixels above and left of each widget's corner lies outside it, so each widget
        // clears its hover state as if the pointer had moved away.
        if (w->visible)
            w->mouseMove(ggPoint{w->x - 10, w->y - 10}, 0);
    }
}

// Rows by aspect ratio (perRow 0; ties keep fewer rows) or count / perRow
// (0 -> 1; a negative count moves nobody); one common height so the rows
// fit, each member keeping its added proportions; rows centred, the block
// centred; first rows one longer. Starts from the added rectangles.
void ggComplexLayout::arrangeGroup(int group, const int (&rect)[4], int spacing, int anchors, int perRow)
{
    // Members are taken in table order, which decides who fills the first rows.
    ATArray<AString> names;
    for (int i = 0; i < items.count(); ++i)
        if (entry(i).group == group)
            names.append(items.keyAt(i));
    const int count = names.length();
    if (count == 0)
        return;
    float maxW = 0, maxH = 0;
    for (int i = 0; i < count; ++i) {
        const ggComplexItem &e = items[names[i]];
        maxW = std::max(maxW, float(e.origW));
        maxH = std::max(maxH, float(e.origH));
    }
    const int rx = rect[0], ry = rect[1], rw = rect[2], rh = rect[3];
    // No usable proportions or target: nobody moves, everything is placed.
    if (maxW <= 0 || maxH <= 0 || rw <= 0 || rh <= 0) {
        resize(width, height);
        return;
    }
    int n = 1;
    if (perRow == 0) {
        const float target = float(rw) / float(rh);
        float best = 0;
        for (int r = 1; r <= count; ++r) {
            // This is the same search as ggComplex's picture grid: 5 members of 50 x 50 in a 300 x
            // 100 rectangle (target 3) give ratios 5, 1.5, 0.67, 0.5 and 0.4, so n is 2 rows.
            const float ratio = (float((count + r - 1) / r) * maxW) / (float(r) * maxH);
            const float diff = std::fabs(ratio - target);
            if (r == 1 || diff < best) {
                best = diff;
                n = r;
            }
        }
    } else {
        // With perRow given, the row count is count / perRow, at least 1: 7 members at 3 per row
        // give 2 rows, and the first row then holds 4.
        n = count / perRow;
        if (n == 0)
            n = 1;
    }
    if (n < 0) {
        resize(width, height);
        return;
    }
    // cols is count / n rounded up; the gap shares spacing among the larger of rows and columns,
    // plus one. With spacing 12 in the example: cols 3, gap 3, cellH (100 - 3) / 2 = 48.5 and
    // cellW (300 - 6) / 3 = 98.
    const int cols = (n - 1 + count) / n;
    const float gap = float(spacing) / float(std::max(n, cols) + 1);
    float cellH = (float(rh) - float(n - 1) * gap) / float(n);
    const float cellW = (float(rw) - float(cols - 1) * gap) / float(cols);
    // A cell that is taller, relative to its width, than the largest member's proportions is cut
    // to cellW x maxH / maxW; in the example 48.5 / 98 is below 1, so cellH stays.
    if (cellH / cellW > maxH / maxW)
        cellH = cellW * maxH / maxW;
    const int q = count / n;
    const int extra = count % n;
    int next = 0;
    for (int r = 0; r < n; ++r) {
        const int k = q + (r < extra ? 1 : 0);
        int sumW = 0;
        for (int j = 0; j < k; ++j) {
            ggComplexItem &e = items[names[next + j]];
            e.x = e.origX;
            e.y = e.origY;
            e.w = e.origW;
            e.h = e.origH;
            // Every member of a row gets the same height and keeps its added proportions: a 50 x
            // 50 member becomes 48 x 48, and an added height of 0 gives width 0.
            const int newH = ggTrunc(cellH);
            e.w = e.origH != 0 ? int(int64_t(e.origW) * newH / e.origH) : 0;
            e.h = newH;
            sumW += e.w;
        }
        const int rowWidth = (k > 0 ? ggTrunc(float(k - 1) * gap) : 0) + sumW;
        // Each row is centred across: the example's first row is 3 x 48 + 2 x 3 = 150 wide, so it
        // starts 75 in. The vertical term centres the whole block of rows.
        int x = rx + (rw - rowWidth) / 2;
        const int y = ggTrunc(float(ry) + float(r) * (gap + cellH) +
                              ((float(rh) - float(n) * cellH) - float(n - 1) * gap) * 0.5f);
        for (int j = 0; j < k; ++j) {
            ggComplexItem &e = items[names[next + j]];
            e.x = x;
            e.y = y;
            // The anchors given here replace the added ones, so resize places arranged members by
            // them.
            e.anchors = anchors;
            x = ggTrunc(float(x) + (float(e.w) + gap));
        }
        next += k;
    }
    // The rectangles just set are still in base coordinates; resize turns them into geometry.
    resize(width, height);
}
