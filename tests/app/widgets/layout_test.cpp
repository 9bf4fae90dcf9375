// The layout container: anchors and scaling, the entry table, input and
// drawing order, ownership; and the grid arrangement of a group.
#include <gtest/gtest.h>

#include <array>

#include "ggcomplexlayout.h"
#include "kit_fixture.h"

using kit::KitTest;
using kit::Probe;

namespace {

using Rect = std::array<int, 4>;

Rect rectOf(const ggWidget *w)
{
    return {w->x, w->y, w->w, w->h};
}

} // namespace

TEST_F(KitTest, LayoutAnchorsAndScale)
{
    struct Case { int areaW, areaH; int anchors; int ex, ey, ew, eh; Rect want; } cases[] = {
        // s = 1, marginX 50, marginY 0.
        {200, 100, 0, 10, 10, 20, 20, {60, 10, 20, 20}},
        {200, 100, 1, 10, 10, 20, 20, {10, 10, 20, 20}},
        {200, 100, 2, 10, 10, 20, 20, {110, 10, 20, 20}},
        {200, 100, 3, 10, 10, 20, 20, {10, 10, 120, 20}},
        // s = 1.5, marginX 0, marginY 75.
        {150, 300, 0, 10, 10, 20, 20, {15, 90, 30, 30}},
        {150, 300, 4, 10, 10, 20, 20, {15, 15, 30, 30}},
        {150, 300, 8, 10, 10, 20, 20, {15, 165, 30, 30}},
        {150, 300, 12, 10, 10, 20, 20, {15, 15, 30, 180}},
        {150, 300, 16 | 4, 10, 10, 20, 20, {15, 15, 30, 30}},   // other bits ignored
        // Truncation toward zero: 3.33 -> 3, -1.5 -> -1 (not -2).
        {333, 333, 5, 1, 1, 1, 2, {3, 3, 3, 6}},
        {150, 150, 5, -1, -1, 3, 3, {-1, -1, 4, 4}},
        // A fractional margin: 101 x 100 gives marginX 0.5 (X 10.5 -> 10; 2 x margin 1).
        {101, 100, 0, 10, 10, 20, 20, {10, 10, 20, 20}},
        {101, 100, 2, 10, 10, 20, 20, {11, 10, 20, 20}},
        {101, 100, 3, 10, 10, 20, 20, {10, 10, 21, 20}},
    };
    for (const Case &c : cases) {
        ggComplexLayout layout(c.areaW, c.areaH, 100, 100);
        auto *p = new Probe;
        layout.add("a", p, {c.ex, c.ey, c.ew, c.eh}, c.anchors, 0);
        EXPECT_EQ(rectOf(p), c.want) << c.areaW << "x" << c.areaH << " anchors " << c.anchors;
        EXPECT_EQ(p->baseW, c.ew);
        EXPECT_EQ(p->baseH, c.eh);
    }
    // Equal aspect: both margins 0, every anchor setting the same rectangle.
    for (int anchors = 0; anchors < 16; ++anchors) {
        ggComplexLayout layout(250, 250, 100, 100);
        auto *p = new Probe;
        layout.add("a", p, {10, 20, 30, 40}, anchors, 0);
        EXPECT_EQ(rectOf(p), (Rect{25, 50, 75, 100})) << anchors;
    }
    // A design space without area: unscaled.
    ggComplexLayout flat(300, 200, 0, 100);
    auto *p = new Probe;
    flat.add("a", p, {10, 20, 30, 40}, 0, 0);
    EXPECT_EQ(rectOf(p), (Rect{10, 20, 30, 40}));
}

TEST_F(KitTest, LayoutEntriesOrderAndOwnership)
{
    std::vector<std::string> log;
    Probe::alive() = 0;
    Probe::deleted() = 0;
    {
        ggComplexLayout layout(100, 100, 100, 100);
        layout.add("a", new Probe(&log, "a"), {0, 0, 10, 10}, 0, 1);
        layout.add("b", new Probe(&log, "b"), {0, 0, 10, 10}, 0, 1);
        layout.add("c", new Probe(&log, "c"), {0, 0, 10, 10}, 0, 2);
        Probe *old = static_cast<Probe *>(layout.widget("b"));
        // Re-adding a name keeps its place; the old widget is not deleted.
        Probe *fresh = new Probe(&log, "B");
        layout.add("b", fresh, {50, 50, 20, 20}, 0, 1);
        EXPECT_EQ(layout.widget("b"), fresh);
        EXPECT_EQ(rectOf(fresh), (Rect{50, 50, 20, 20}));
        EXPECT_EQ(Probe::deleted(), 0);
        layout.paint();
        EXPECT_EQ(log, (std::vector<std::string>{"paint a", "paint B", "paint c"}));
        delete old;   // no longer the layout's

        EXPECT_EQ(layout.widgetsInGroup(1).length(), 2);
        EXPECT_EQ(layout.widgetsInGroup(7).length(), 0);
        EXPECT_EQ(layout.widget("nobody"), nullptr);
        layout.add("null", nullptr, {0, 0, 1, 1}, 0, 1);   // not added
        EXPECT_EQ(layout.items.count(), 3);

        // Removing the first of three: the last one moves into its place.
        log.clear();
        layout.remove("a");
        layout.remove("nobody");
        layout.paint();
        EXPECT_EQ(log, (std::vector<std::string>{"paint c", "paint B"}));
        EXPECT_EQ(Probe::deleted(), 2);
        EXPECT_EQ(layout.widget("a"), nullptr);
    }
    EXPECT_EQ(Probe::alive(), 0);
    EXPECT_EQ(Probe::deleted(), 4);   // old by hand; a, B and c once each
}

TEST_F(KitTest, LayoutRemoveGroupRestartsTheScan)
{
    Probe::alive() = 0;
    ggComplexLayout layout(100, 100, 100, 100);
    // Removing g1 "a" moves the last member "e" (group 1) to the front.
    const char *names[] = {"a", "b", "c", "d", "e"};
    const int groups[] = {1, 2, 1, 2, 1};
    for (int i = 0; i < 5; ++i)
        layout.add(names[i], new Probe, {0, 0, 10, 10}, 0, groups[i]);
    layout.removeGroup(1);
    EXPECT_EQ(layout.items.count(), 2);
    EXPECT_EQ(layout.widgetsInGroup(1).length(), 0);
    EXPECT_NE(layout.widget("b"), nullptr);
    EXPECT_NE(layout.widget("d"), nullptr);
    EXPECT_EQ(Probe::alive(), 2);
    layout.removeGroup(9);
    layout.clear();
    EXPECT_EQ(layout.items.count(), 0);
    EXPECT_EQ(Probe::alive(), 0);
}

TEST_F(KitTest, LayoutInputGoesToEveryVisibleChild)
{
    std::vector<std::string> log;
    ggComplexLayout layout(100, 100, 100, 100);
    auto *a = new Probe(&log, "a", true);
    auto *b = new Probe(&log, "b", true);
    auto *hidden = new Probe(&log, "h", true);
    hidden->visible = false;
    layout.add("a", a, {0, 0, 50, 50}, 5, 0);
    layout.add("b", b, {20, 20, 50, 50}, 5, 0);
    layout.add("h", hidden, {40, 30, 10, 10}, 5, 0);
    EXPECT_EQ(rectOf(hidden), (Rect{40, 30, 10, 10}));   // placed though invisible

    EXPECT_TRUE(layout.mousePress(ggPoint{30, 30}, 1));
    EXPECT_TRUE(layout.mouseMove(ggPoint{10, 10}, 1));    // a alone
    EXPECT_FALSE(layout.mouseRelease(ggPoint{90, 90}, 0));
    layout.paint();
    EXPECT_EQ(log, (std::vector<std::string>{"press a 30,30 1", "press b 30,30 1", "move a 10,10 1",
                                             "move b 10,10 1", "release a 90,90 0", "release b 90,90 0",
                                             "paint a", "paint b"}));

    // mouseLeave: a move 10 up and left of each visible child, buttons 0.
    log.clear();
    hidden->visible = true;
    a->visible = false;
    layout.mouseLeave();
    EXPECT_EQ(log, (std::vector<std::string>{"move b 10,10 0", "move h 30,20 0"}));

    b->visible = false;
    hidden->visible = false;
    EXPECT_FALSE(layout.mousePress(ggPoint{30, 30}, 1));
}

namespace {

// A layout whose design space equals its area, so placed rectangles are
// the design rectangles.
struct GridFixture
{
    explicit GridFixture(const std::vector<std::pair<int, int>> &sizes, int group = 1)
    {
        for (size_t i = 0; i < sizes.size(); ++i) {
            const std::string name = "m" + std::to_string(i);
            auto *p = new Probe;
            members.push_back(p);
            layout.add(name.c_str(), p, {500, 500, sizes[i].first, sizes[i].second}, 5, group);
        }
    }
    std::vector<Rect> rects() const
    {
        std::vector<Rect> r;
        for (const ggWidget *w : members)
            r.push_back(rectOf(w));
        return r;
    }
    ggComplexLayout layout{1000, 1000, 1000, 1000};
    std::vector<Probe *> members;
};

} // namespace

TEST_F(KitTest, GridWorkedExamples)
{
    const std::vector<std::pair<int, int>> five(5, {40, 20});
    struct Case { std::vector<std::pair<int, int>> sizes; Rect rect; int spacing, perRow; std::vector<Rect> want; }
    cases[] = {
        {five, {0, 0, 200, 100}, 12, 0,
         {{36, 0, 62, 31}, {101, 0, 62, 31}, {36, 34, 62, 31}, {101, 34, 62, 31}, {69, 68, 62, 31}}},
        {five, {0, 0, 200, 100}, 12, 2,
         {{1, 16, 64, 32}, {68, 16, 64, 32}, {135, 16, 64, 32}, {34, 51, 64, 32}, {101, 51, 64, 32}}},
        {{{20, 40}, {40, 40}, {60, 30}}, {0, 0, 120, 120}, 8, 0,
         {{30, 19, 19, 39}, {51, 19, 39, 39}, {21, 61, 78, 39}}},
        {five, {10, 20, 300, 60}, 0, 0,
         {{70, 20, 60, 30}, {130, 20, 60, 30}, {190, 20, 60, 30}, {100, 50, 60, 30}, {160, 50, 60, 30}}},
        // perRow above the count, and a negative one of greater magnitude: one
        // row; gap 2, cell 38.4 wide, height 19.2 by the proportion.
        {five, {0, 0, 200, 100}, 12, 9,
         {{1, 40, 38, 19}, {41, 40, 38, 19}, {81, 40, 38, 19}, {121, 40, 38, 19}, {161, 40, 38, 19}}},
        {five, {0, 0, 200, 100}, 12, -9,
         {{1, 40, 38, 19}, {41, 40, 38, 19}, {81, 40, 38, 19}, {121, 40, 38, 19}, {161, 40, 38, 19}}},
    };
    for (const Case &c : cases) {
        GridFixture f(c.sizes);
        f.layout.arrangeGroup(1, {c.rect[0], c.rect[1], c.rect[2], c.rect[3]}, c.spacing, 3, c.perRow);
        EXPECT_EQ(f.rects(), c.want) << "perRow " << c.perRow << " spacing " << c.spacing;
        for (int i = 0; i < f.layout.items.count(); ++i)
            EXPECT_EQ(f.layout.items.valueAt(i).anchors, 3);
    }
}

TEST_F(KitTest, GridNegativePerRowMovesNobodyButPlacesAll)
{
    GridFixture f(std::vector<std::pair<int, int>>(5, {40, 20}));
    auto *other = new Probe;
    f.layout.add("other", other, {7, 8, 9, 10}, 5, 2);
    f.layout.resize(2000, 1000);   // s = 1, marginX 500
    const std::vector<Rect> before = f.rects();
    f.layout.arrangeGroup(1, {0, 0, 200, 100}, 12, 0, -2);
    EXPECT_EQ(f.rects(), before);
    EXPECT_EQ(f.layout.items.valueAt(0).anchors, 5);
    // The other group is untouched but placed again with a new area.
    f.layout.width = 1000;
    f.layout.arrangeGroup(1, {0, 0, 200, 100}, 12, 3, 0);
    EXPECT_EQ(rectOf(other), (Rect{7, 8, 9, 10}));
    EXPECT_EQ(f.layout.items[AString("other")].anchors, 5);
    EXPECT_EQ(f.rects()[0], (Rect{36, 0, 62, 31}));
    // A group without members changes nothing.
    f.layout.arrangeGroup(7, {0, 0, 1, 1}, 0, 0, 0);
    EXPECT_EQ(f.rects()[0], (Rect{36, 0, 62, 31}));
}

TEST_F(KitTest, GridStartsFromTheAddedRectangles)
{
    const std::vector<std::pair<int, int>> sizes = {{40, 20}, {30, 30}, {20, 40}, {50, 10}};
    GridFixture first(sizes), second(sizes);
    second.layout.arrangeGroup(1, {5, 5, 300, 60}, 20, 0, 0);
    second.layout.arrangeGroup(1, {0, 0, 120, 200}, 6, 0, 0);
    first.layout.arrangeGroup(1, {0, 0, 120, 200}, 6, 0, 0);
    EXPECT_EQ(first.rects(), second.rects());
    for (int i = 0; i < 4; ++i) {
        const ggComplexItem e = second.layout.items.valueAt(i);
        EXPECT_EQ(e.origX, 500);
        EXPECT_EQ(e.origW, sizes[i].first);
        EXPECT_EQ(e.origH, sizes[i].second);
    }
    // A member of height 0 gets width 0 and no division.
    GridFixture flat({{40, 0}, {40, 20}});
    flat.layout.arrangeGroup(1, {0, 0, 100, 100}, 0, 0, 0);
    EXPECT_EQ(flat.rects()[0][2], 0);
}
