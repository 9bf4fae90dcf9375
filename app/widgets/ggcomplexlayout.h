// ggComplexLayout: a panel of named child widgets placed by anchors.
//
// Each entry holds a widget (owned: removing the entry deletes it) and a
// rectangle in a design space of baseWidth x baseHeight units. resize
// scales the design space uniformly into the area (width x height from the
// origin of widget coordinates), centres it, and places every child by its
// anchors: 1 left, 2 right (both: stretch across), 4 top, 8 bottom (both:
// stretch down), none: move with the centred design space. arrangeGroup
// lays a group of entries out as a grid. The host drives it: size, paint,
// mouse events (handed to every visible child). Entries keep insertion
// order except that a removal moves the last entry into the hole.
//
// Degenerate sizes (our choices): a design space of no width or height
// places every child at its design rectangle unscaled (scale 1, no
// margins); a grid whose members have no height, or whose target has no
// width or height, moves nobody; every float is turned into an int
// without undefined conversions (ggTrunc). A null widget is not added.
#pragma once

#include "astring.h"
#include "atarray.h"
#include "athash.h"
#include "ggwidget.h"

struct ggComplexItem
{
    ggWidget *widget;
    int x, y, w, h;
    int origX, origY, origW, origH;
    int anchors;
    int group;
};

class ggComplexLayout
{
public:
    ggComplexLayout(int width, int height, int baseWidth, int baseHeight);
    ~ggComplexLayout();
    ggComplexLayout(const ggComplexLayout &) = delete;
    ggComplexLayout &operator=(const ggComplexLayout &) = delete;

    // rect: x, y, w, h in design units.
    void add(const AString &name, ggWidget *widget, const int (&rect)[4], int anchors, int group);
    void remove(const AString &name);
    void removeGroup(int group);
    void clear();
    ggWidget *widget(const AString &name);
    ATArray<ggWidget *> widgetsInGroup(int group);
    void resize(int width, int height);
    void paint();
    bool mousePress(const ggPoint &p, int buttons);
    bool mouseRelease(const ggPoint &p, int buttons);
    bool mouseMove(const ggPoint &p, int buttons);
    void mouseLeave();
    // Lays the group out as a grid in rect (design units); see the .cpp.
    void arrangeGroup(int group, const int (&rect)[4], int spacing, int anchors, int perRow);

    int width;
    int height;
    int baseWidth;
    int baseHeight;
    ATHash<AString, ggComplexItem> items;

private:
    ggComplexItem &entry(int i) { return items[items.keyAt(i)]; }
};
