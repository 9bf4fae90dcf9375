// The pager: row layout, the model, drawing and the settle on a stepped
// clock, pointer gestures and directional navigation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "ggpager.h"
#include "gl_recorder.h"
#include "kit_fixture.h"

using kit::KitTest;
using kit::Probe;

namespace {

uint64_t gNow = 0;
uint64_t steppedClock()
{
    return gNow;
}

Probe *sized(int w, int h, std::vector<std::string> *log = nullptr, const char *name = "", bool selectable = false)
{
    auto *p = new Probe(log, name);
    p->setGeometry(0, 0, w, h);
    p->selectable = selectable;
    return p;
}

struct Rect4 { float x, y, w, h; };

std::vector<Rect4> fills(const GLRecorder &gl)
{
    std::vector<Rect4> r;
    for (const GLCall &c : gl.only("draw"))
        r.push_back({c.vertices[0], c.vertices[1], c.vertices[3] - c.vertices[0], c.vertices[7] - c.vertices[1]});
    return r;
}

// 600 x 480, rows of 40, spacing 10; `pages` pages of `rows` rows of one
// 40 x 30 item each (base width 40).
std::unique_ptr<ggPager> makePager(int pages, int rows, std::vector<std::string> *log = nullptr)
{
    auto p = std::make_unique<ggPager>(600, 480, 40, 10);
    p->clock = steppedClock;
    for (int pg = 0; pg < pages; ++pg)
        for (int r = 0; r < rows; ++r)
            p->addItem(sized(40, 30, log, "", true), pg, r, 0);
    return p;
}

} // namespace

TEST_F(KitTest, PagerLayoutRow)
{
    struct Case { std::vector<int> aligns; std::vector<int> baseW; int x; std::vector<int> wantX, wantW, wantAlign; } cases[] = {
        {{0, 0, 0}, {40, 40, 40}, 0, {70, 180, 290}, {40, 40, 40}, {0, 0, 0}},
        {{0, 0, 1}, {40, 40, 40}, 0, {10, 60, 110}, {40, 40, 40}, {1, 1, 1}},
        {{2, 0, 0}, {40, 40, 40}, 0, {250, 300, 350}, {40, 40, 40}, {2, 2, 2}},
        {{1, 0, 2}, {40, 40, 40}, 0, {10, 180, 350}, {40, 40, 40}, {1, 0, 2}},   // free between runs
        {{0, 3, 0}, {40, 40, 40}, 0, {10, 60, 350}, {40, 280, 40}, {0, 3, 0}},   // one stretch takes all
        {{0, 0, 0}, {40, 40, 40}, 5, {75, 185, 295}, {40, 40, 40}, {0, 0, 0}},
        {{0, 0, 0}, {40, 40, 40}, -5, {65, 175, 285}, {40, 40, 40}, {0, 0, 0}},
        // Over-wide: gaps kept, every item shrunk by 160 / 500.
        {{0, 0, 0, 0, 0}, {100, 100, 100, 100, 100}, 0, {10, 88, 166, 244, 322}, {68, 68, 68, 68, 68}, {0, 0, 0, 0, 0}},
        // Exactly as wide as the view: base widths kept.
        {{0, 2, 1}, {120, 120, 120}, 0, {10, 140, 270}, {120, 120, 120}, {0, 2, 1}},
        // All base widths 0 and no room: kept at 0, no division.
        {{0, 0}, {0, 0}, 0, {10, 20}, {0, 0}, {0, 0}},
    };
    for (const Case &c : cases) {
        ggPager pager(c.baseW.size() == 2 ? 10 : 400, 300, 50, 10);   // item height 40
        std::vector<std::unique_ptr<Probe>> owned;
        ggPagerRow row;
        for (size_t i = 0; i < c.aligns.size(); ++i) {
            owned.emplace_back(sized(c.baseW[i], 40));
            row.append(ggPagerItem{owned.back().get(), 0, 0, c.baseW[i], 40, c.aligns[i]});
        }
        pager.layoutRow(row, c.x, 100);
        for (size_t i = 0; i < owned.size(); ++i) {
            EXPECT_EQ(owned[i]->x, c.wantX[i]) << "item " << i << " of case with x " << c.x;
            EXPECT_EQ(owned[i]->w, c.wantW[i]) << "item " << i;
            EXPECT_EQ(owned[i]->y, 105);
            EXPECT_EQ(owned[i]->h, 40);
            EXPECT_EQ(row.at(int(i)).align, c.wantAlign[i]) << "item " << i;
        }
    }
    // A child of height 0 gets base width 0.
    ggPager pager(400, 300, 50, 10);
    Probe flat;
    ggPagerRow row;
    row.append(ggPagerItem{&flat, 0, 0, 40, 0, 0});
    pager.layoutRow(row, 0, 0);
    EXPECT_EQ(flat.w, 0);
}

TEST_F(KitTest, PagerModel)
{
    ggPager pager(600, 480, 40, 10);
    Probe::alive() = 0;
    EXPECT_EQ(pager.gridTop(), 40);
    pager.addItem(sized(40, 30), 2, 1, 0);
    ASSERT_EQ(pager.pageCount(), 3);
    EXPECT_EQ(pager.pages.at(0).length(), 0);
    EXPECT_EQ(pager.pages.at(1).length(), 0);
    ASSERT_EQ(pager.pages.at(2).length(), 2);
    EXPECT_EQ(pager.pages.at(2).at(0).length(), 0);
    EXPECT_EQ(pager.pages.at(2).at(1).length(), 1);
    EXPECT_EQ(pager.gridTop(), 50);
    EXPECT_EQ(pager.contentHeight(), 0);
    EXPECT_EQ(pager.scroll, 0);

    // The neighbour of page 0 under a negative slide is page 2, laid out
    // unscrolled to the left.
    ggWidget *far = pager.pages.at(2).at(1).at(0).widget;
    pager.slide = -100;
    EXPECT_EQ(pager.neighbourPage(), 2);
    pager.layoutPages();
    EXPECT_EQ(far->x, 100 - 600 + 280);   // -slide - width, then centred in 600
    EXPECT_EQ(far->y, 50 + 40 + 5);

    // Scroll clamps to content - grid, then to 0.
    for (int r = 0; r < 20; ++r)
        pager.addItem(sized(40, 30), 0, r, 0);
    pager.slide = 0;
    pager.scroll = 5000;
    pager.layoutPages();
    EXPECT_EQ(pager.scroll, 800 - 390);
    pager.scroll = -7;
    pager.layoutPages();
    EXPECT_EQ(pager.scroll, 0);

    // A header addition lays out everything again and resets scroll and slide.
    pager.scroll = 100;
    pager.slide = 30;
    auto *head = sized(80, 30, nullptr, "h", true);
    pager.addHeaderItem(head, 0);
    EXPECT_EQ(pager.scroll, 0);
    EXPECT_EQ(pager.slide, 0);
    EXPECT_EQ(head->baseW, 80);
    EXPECT_EQ(head->y, 5);
    EXPECT_EQ(head->x, 260);

    // clearPages keeps a header focus, drops a page focus.
    pager.navigate(2, 1);   // nothing focused: the first selectable header child
    EXPECT_EQ(pager.focus, head);
    pager.page = 1;
    pager.clearPages();
    EXPECT_EQ(pager.focus, head);
    EXPECT_EQ(pager.focusZone, 0);
    EXPECT_EQ(pager.page, 1);
    EXPECT_EQ(Probe::alive(), 1);
    EXPECT_EQ(pager.currentPage(), -1);
    pager.addItem(sized(40, 30, nullptr, "", true), 0, 0, 0);
    EXPECT_EQ(pager.currentPage(), 0);      // page 1 past the end reads as the last
    pager.navigate(2, 1);
    EXPECT_EQ(pager.focusZone, 1);
    pager.clearPages();
    EXPECT_EQ(pager.focus, nullptr);
    EXPECT_EQ(pager.focusZone, -1);

    pager.addItem(sized(40, 30), -3, -1, 0);   // read as page 0, row 0
    ASSERT_EQ(pager.pageCount(), 1);
    EXPECT_EQ(pager.pages.at(0).at(0).length(), 1);
    pager.addItem(nullptr, 0, 0, 0);
    pager.addFooterItem(nullptr, 0);
    EXPECT_EQ(pager.pages.at(0).at(0).length(), 1);
    EXPECT_EQ(pager.footer.length(), 0);

    pager.setTextScale(1.5f);
    EXPECT_EQ(head->textScale, 1.5f);
    pager.clear();
    EXPECT_EQ(Probe::alive(), 0);
}

TEST_F(KitTest, PagerPaint)
{
    std::vector<std::string> log;
    auto pager = makePager(3, 1, &log);
    pager->addHeaderItem(sized(40, 30, &log, "head"), 0);
    pager->addFooterItem(sized(40, 30, &log, "foot"), 0);
    GLRecorder gl;
    log.clear();
    pager->paint();
    const auto sc = gl.only("scissor");
    ASSERT_EQ(sc.size(), 1u);
    EXPECT_EQ(sc[0].args, (std::vector<double>{0, 40, 600, 390}));
    const auto ops = gl.ops();
    const auto first = std::find(ops.begin(), ops.end(), "enable");
    EXPECT_EQ(gl.calls[size_t(first - ops.begin())].args[0], GL_SCISSOR_TEST);
    EXPECT_EQ(gl.calls.back().op, "client-");
    const auto f = fills(gl);
    ASSERT_EQ(f.size(), 4u);
    const float want[4][4] = {{0, 50, 600, 390}, {0, 0, 600, 50}, {0, 440, 600, 40}, {10, 41, 180, 8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f[size_t(i)].x, want[i][0]) << i;
        EXPECT_EQ(f[size_t(i)].y, want[i][1]) << i;
        EXPECT_EQ(f[size_t(i)].w, want[i][2]) << i;
        EXPECT_EQ(f[size_t(i)].h, want[i][3]) << i;
    }
    const auto colours = gl.only("color");
    EXPECT_FLOAT_EQ(float(colours[0].args[0]), float(0x2B / 255.0));
    EXPECT_FLOAT_EQ(float(colours[1].args[0]), float(0x3C / 255.0));
    EXPECT_FLOAT_EQ(float(colours[3].args[0]), float(0x57 / 255.0));
    EXPECT_FLOAT_EQ(float(colours[0].args[3]), float(0xBC / 255.0));
    // The scissor is off before the bands.
    int disableAt = -1, bandAt = -1, draws = 0;
    for (size_t i = 0; i < gl.calls.size(); ++i) {
        if (gl.calls[i].op == "disable" && gl.calls[i].args[0] == GL_SCISSOR_TEST)
            disableAt = int(i);
        if (gl.calls[i].op == "draw" && ++draws == 2)
            bandAt = int(i);
    }
    EXPECT_LT(disableAt, bandAt);
    EXPECT_EQ(log, (std::vector<std::string>{"paint ", "paint head", "paint foot"}));

    // Page 1 of 3: the indicator moves one third on.
    gl.calls.clear();
    pager->page = 1;
    pager->paint();
    EXPECT_EQ(fills(gl)[3].x, 210);

    // While sliding, the neighbour page is laid out and drawn after the
    // current one: page 2 at the right of page 1, shifted by the slide.
    ggWidget *cur = pager->pages.at(1).at(0).at(0).widget;
    ggWidget *next = pager->pages.at(2).at(0).at(0).widget;
    pager->slide = 100;
    log.clear();
    pager->paint();
    EXPECT_EQ(log, (std::vector<std::string>{"paint ", "paint ", "paint head", "paint foot"}));
    EXPECT_EQ(cur->x, 280 - 100);
    EXPECT_EQ(next->x, 600 - 100 + 280);
    pager->slide = 0;

    // More device pixels than view pixels: the scissor box in device pixels.
    gl.calls.clear();
    pager->pixelRatio = 2;
    pager->paint();
    EXPECT_EQ(gl.only("scissor")[0].args, (std::vector<double>{0, 80, 1200, 780}));
    pager->pixelRatio = 1;

    // A 20-row page at scroll 100: the thumb.
    auto tall = makePager(3, 20);
    tall->scroll = 100;
    gl.calls.clear();
    tall->paint();
    const auto t = fills(gl);
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[4].x, 591);
    EXPECT_EQ(t[4].w, 8);
    EXPECT_EQ(t[4].h, 190.125f);
    EXPECT_EQ(t[4].y, 98.75f);
    // No thumb while sliding.
    gl.calls.clear();
    tall->slide = 5;
    tall->paint();
    EXPECT_EQ(fills(gl).size(), 4u);

    // Spacing 2: one-pixel markers.
    ggPager thin(600, 480, 40, 2);
    for (int pg = 0; pg < 2; ++pg)
        for (int r = 0; r < 20; ++r)
            thin.addItem(sized(40, 30), pg, r, 0);
    gl.calls.clear();
    thin.paint();
    const auto m = fills(gl);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[3].h, 1);
    EXPECT_EQ(m[4].w, 1);

    // One page: no strip, no indicator.
    auto one = makePager(1, 1);
    gl.calls.clear();
    one->paint();
    EXPECT_EQ(gl.only("scissor")[0].args, (std::vector<double>{0, 40, 600, 400}));
    const auto o = fills(gl);
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0].y, 40);
    EXPECT_EQ(o[1].h, 40);

    // No pages: the fills alone.
    ggPager empty(600, 480, 40, 10);
    gl.calls.clear();
    empty.paint();
    EXPECT_EQ(fills(gl).size(), 3u);
}

TEST_F(KitTest, PagerSettle)
{
    GLRecorder gl;
    struct Case { int page, slide; int stepUs, steps; int wantPage, wantSlide, wantState; } cases[] = {
        {2, 360, 100000, 3, 2, 540, 4},     // 0.6 width: moving on at one width per second
        {2, 360, 100000, 4, 0, 0, 0},       // ... completes and wraps to the first page
        {0, 300, 100000, 4, 0, 60, 4},      // exactly half springs back
        {0, 300, 100000, 5, 0, 0, 0},
        {0, -400, 100000, 4, 2, 0, 0},      // beyond half negative: previous, the last from the first
        {1, -200, 100000, 2, 1, -80, 4},    // below half negative springs back
        {1, -200, 100000, 4, 1, 0, 0},
        {1, 310, 1000, 400, 1, 550, 4},     // 400 steps of 0.6 px lose nothing
        {1, 310, 400000, 1, 1, 550, 4},
        {1, 310, 999, 1, 1, 310, 4},        // under a pixel: nothing moves
    };
    for (const Case &c : cases) {
        auto pager = makePager(3, 20);
        pager->page = c.page;
        pager->scroll = 50;
        pager->slide = c.slide;
        pager->state = 4;
        gNow = 5000000;
        pager->slideTime = gNow;
        pager->slideCarry = 0;
        for (int i = 0; i < c.steps; ++i) {
            gNow += uint64_t(c.stepUs);
            pager->paint();
        }
        EXPECT_EQ(pager->page, c.wantPage) << c.page << " " << c.slide << " x" << c.steps;
        EXPECT_EQ(pager->slide, c.wantSlide) << c.page << " " << c.slide << " x" << c.steps;
        EXPECT_EQ(pager->state, c.wantState) << c.page << " " << c.slide << " x" << c.steps;
        if (c.wantState == 0 && c.wantPage != c.page) {
            EXPECT_EQ(pager->scroll, 0);
        }
    }

    // The clock steps back: the timing restarts, nothing moves backwards.
    auto pager = makePager(3, 1);
    pager->state = 4;
    pager->slide = 400;
    pager->slideTime = 1000000;
    gNow = 500000;
    pager->paint();
    EXPECT_EQ(pager->slide, 400);
    EXPECT_EQ(pager->slideTime, 500000u);
    gNow = 600000;
    pager->paint();
    EXPECT_EQ(pager->slide, 460);
    // A huge jump moves at most one width and completes cleanly.
    gNow = 600000 + (uint64_t(1) << 62);
    pager->paint();
    EXPECT_EQ(pager->state, 0);
    EXPECT_EQ(pager->slide, 0);
    EXPECT_EQ(pager->page, 1);
}

TEST_F(KitTest, PagerGestures)
{
    GLRecorder gl;
    std::vector<std::string> log;
    auto pager = makePager(3, 20, &log);
    pager->scroll = 100;
    pager->layoutPages();

    // Vertical threshold: 10 stays pressed, 11 scrolls by -11.
    pager->mousePress(ggPoint{100, 200}, 1);
    EXPECT_EQ(pager->state, 1);
    pager->mouseMove(ggPoint{100, 210}, 1);
    EXPECT_EQ(pager->state, 1);
    EXPECT_EQ(pager->scroll, 100);
    pager->mouseMove(ggPoint{100, 211}, 1);
    EXPECT_EQ(pager->state, 2);
    EXPECT_EQ(pager->scroll, 89);
    pager->mouseMove(ggPoint{100, 201}, 1);
    EXPECT_EQ(pager->scroll, 99);
    EXPECT_TRUE(pager->mouseRelease(ggPoint{100, 201}, 0));
    EXPECT_EQ(pager->state, 0);

    // Diagonal beyond the spacing scrolls, never swipes.
    pager->mousePress(ggPoint{100, 200}, 1);
    pager->mouseMove(ggPoint{130, 230}, 1);
    EXPECT_EQ(pager->state, 2);
    EXPECT_EQ(pager->slide, 0);
    pager->mousePress(ggPoint{130, 230}, 1);   // a press while scrolling ends it
    EXPECT_EQ(pager->state, 0);

    // Horizontal: swipe; the release starts the settle; a release while
    // settling restarts its timing with the slide unchanged.
    gNow = 1000;
    pager->mousePress(ggPoint{300, 200}, 1);
    pager->mouseMove(ggPoint{280, 200}, 1);
    EXPECT_EQ(pager->state, 3);
    EXPECT_EQ(pager->slide, 20);
    pager->mouseMove(ggPoint{200, 200}, 1);
    EXPECT_EQ(pager->slide, 100);
    gNow = 2000;
    pager->mouseRelease(ggPoint{200, 200}, 0);
    EXPECT_EQ(pager->state, 4);
    EXPECT_EQ(pager->slideTime, 2000u);
    EXPECT_EQ(pager->slideCarry, 0);
    pager->slideCarry = 5;
    gNow = 3000;
    pager->mousePress(ggPoint{50, 50}, 1);
    EXPECT_EQ(pager->state, 4);
    EXPECT_EQ(pager->slideTime, 3000u);
    EXPECT_EQ(pager->slideCarry, 0);
    EXPECT_EQ(pager->slide, 100);
    pager->mouseMove(ggPoint{10, 50}, 1);      // no drag while settling
    EXPECT_EQ(pager->slide, 100);

    // One page: a horizontal move abandons the press; no click follows.
    std::vector<std::string> one;
    auto single = makePager(1, 1, &one);
    single->mousePress(ggPoint{300, 65}, 1);
    single->mouseMove(ggPoint{320, 65}, 1);
    EXPECT_EQ(single->state, 0);
    one.clear();
    single->mouseRelease(ggPoint{320, 65}, 0);
    EXPECT_TRUE(one.empty());
}

namespace {

// Hides itself when pressed.
struct Hider : Probe
{
    using Probe::Probe;
    bool mousePress(const ggPoint &p, int b) override
    {
        visible = false;
        return Probe::mousePress(p, b);
    }
};

} // namespace

TEST_F(KitTest, PagerClicks)
{
    std::vector<std::string> log;
    ggPager pager(600, 480, 40, 10);
    pager.clock = steppedClock;
    auto add = [&](Probe *p, const char *zone, int pg = 0) {
        p->setGeometry(0, 0, 40, 30);
        if (std::string(zone) == "head")
            pager.addHeaderItem(p, 0);
        else if (std::string(zone) == "foot")
            pager.addFooterItem(p, 0);
        else
            pager.addItem(p, pg, 0, 0);
        return p;
    };
    add(new Probe(&log, "h1"), "head");
    add(new Hider(&log, "h2"), "head");
    Probe *hidden = add(new Probe(&log, "h3"), "head");
    hidden->visible = false;
    add(new Probe(&log, "f1"), "foot");
    Probe *onPage = add(new Probe(&log, "p0"), "page", 0);
    Probe *other = add(new Probe(&log, "p1"), "page", 1);
    // Page 1 is not on screen; its child still sits where the click lands.
    other->setGeometry(onPage->x, onPage->y, onPage->w, onPage->h);
    Probe *otherHidden = add(new Probe(&log, "p2"), "page", 1);
    otherHidden->visible = false;

    auto clicked = [&](int x, int y) {
        log.clear();
        pager.mousePress(ggPoint{x, y}, 1);
        pager.mouseRelease(ggPoint{x, y}, 1);
        std::vector<std::string> r;
        for (const std::string &s : log)
            if (s.rfind("press", 0) == 0 || s.rfind("release", 0) == 0)
                r.push_back(s.substr(0, s.find(' ', s.find(' ') + 1)));
        return r;
    };
    // In the footer: every visible band child, no page child.
    EXPECT_EQ(clicked(300, 460), (std::vector<std::string>{"press h1", "release h1", "press h2", "press f1",
                                                           "release f1"}));
    // Between the bands: every visible child of every page too, in page order.
    EXPECT_EQ(clicked(300, 100), (std::vector<std::string>{"press h1", "release h1", "press f1", "release f1",
                                                           "press p0", "release p0", "press p1", "release p1"}));
    // On the band edge the pages get nothing.
    EXPECT_EQ(clicked(300, 40), (std::vector<std::string>{"press h1", "release h1", "press f1", "release f1"}));

    // Hover: the left edge belongs to a child, the top edge does not.
    onPage->selectable = true;
    pager.updateHover(ggPoint{onPage->x, onPage->y + 1});
    EXPECT_TRUE(onPage->selected);
    pager.updateHover(ggPoint{onPage->x + 1, onPage->y});
    EXPECT_FALSE(onPage->selected);
    pager.updateHover(ggPoint{onPage->x + onPage->w, onPage->y + 1});
    EXPECT_FALSE(onPage->selected);
    // Any pointer event drops the focus first.
    pager.navigate(2, 1);
    ASSERT_EQ(pager.focus, onPage);
    pager.mouseMove(ggPoint{0, 0}, 0);
    EXPECT_EQ(pager.focus, nullptr);
    EXPECT_FALSE(onPage->selected);
}

TEST_F(KitTest, PagerNavigation)
{
    // Header [H0 (not selectable), H1], footer [F0]; 2 pages of rows:
    // page 0: row 0 [a, b, c], row 1 [d (not selectable)], row 2 [e, f]
    // page 1: row 0 [g], row 1 [h, i]
    std::vector<std::string> log;
    ggPager pager(600, 480, 40, 10);
    std::map<std::string, Probe *> w;
    auto make = [&](const char *name, bool sel) {
        Probe *p = sized(40, 30, &log, name, sel);
        w[name] = p;
        return p;
    };
    pager.addHeaderItem(make("H0", false), 0);
    pager.addHeaderItem(make("H1", true), 0);
    pager.addFooterItem(make("F0", true), 0);
    const char *page0[3][3] = {{"a", "b", "c"}, {"d", nullptr, nullptr}, {"e", "f", nullptr}};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3 && page0[r][i]; ++i)
            pager.addItem(make(page0[r][i], std::string(page0[r][i]) != "d"), 0, r, 0);
    pager.addItem(make("g", true), 1, 0, 0);
    pager.addItem(make("h", true), 1, 1, 0);
    pager.addItem(make("i", true), 1, 1, 0);

    auto name = [&] {
        for (auto &kv : w)
            if (kv.second == pager.focus)
                return kv.first;
        return std::string("-");
    };
    struct Step { int code; const char *focus; int page; } steps[] = {
        {4, "H1", 0},   // no focus: the first selectable header child
        {4, "H1", 0},   // alone in its band (H0 not selectable): nothing
        {2, "a", 0},    // header down: first row with a selectable child
        {4, "b", 0},
        {4, "c", 0},
        {2, "e", 0},    // skips row 1 (nothing selectable), lands at the left
        {2, "F0", 0},   // last row down: the footer
        {2, "H1", 0},   // footer down: the header
        {1, "F0", 0},   // header up: the footer
        {1, "e", 0},    // footer up: the last row with a selectable child, from the left
        {3, "i", 1},    // left of column 0: the previous page (the last from the first),
                        // nearest row 2 -> its last row, scanned from the right
        {3, "h", 1},
        {3, "c", 0},    // left again: page 0, row 1 has nothing selectable, row 0 from the right
        {4, "g", 1},    // right past the row's end: page 1, row 0 from the left
        {4, "a", 0},    // right past the end of the last page wraps to page 0
        {1, "H1", 0},   // first row up: the header
        {5, "H1", 0},   // activation
        {9, "H1", 0},   // other codes: nothing
    };
    int n = 0;
    for (const Step &s : steps) {
        log.clear();
        EXPECT_FALSE(pager.navigate(s.code, 1));
        EXPECT_EQ(name(), s.focus) << "step " << n << " code " << s.code;
        EXPECT_EQ(pager.page, s.page) << "step " << n;
        if (pager.focus) {
            EXPECT_TRUE(pager.focus->selected) << "step " << n;
        }
        ++n;
    }
    // The activation pressed and released H1 at its centre with buttons 1.
    pager.navigate(5, 1);
    const ggWidget *h1 = w["H1"];
    const std::string at = std::to_string(h1->x + h1->w / 2) + "," + std::to_string(h1->y + h1->h / 2);
    EXPECT_EQ(log, (std::vector<std::string>{"press H1 " + at + " 1", "release H1 " + at + " 1"}));
    EXPECT_EQ(w["H0"]->selected, false);

    // Invisible focus: no activation.
    log.clear();
    w["H1"]->visible = false;
    pager.navigate(5, 1);
    EXPECT_TRUE(log.empty());
    w["H1"]->visible = true;

    // Flags bit 0 clear, or a slide: only the highlights are cleared.
    w["a"]->selected = true;   // a pointer highlight
    pager.navigate(2, 0);
    EXPECT_EQ(name(), "H1");
    EXPECT_FALSE(w["a"]->selected);
    pager.slide = 3;
    pager.navigate(2, 1);
    EXPECT_EQ(name(), "H1");
    pager.slide = 0;

    // A band whose only child is the focus, no longer selectable: nothing.
    w["H1"]->selectable = false;
    pager.navigate(3, 1);
    EXPECT_EQ(name(), "H1");
    w["H1"]->selectable = true;

    // Scrolling: focusing a row centres it.
    pager.navigate(2, 1);   // header -> a (row 0)
    EXPECT_EQ(name(), "a");
    EXPECT_EQ(pager.scroll, int((0 + 0.5) * 40 - ((480 - 40) - (40 + 10)) / 2));
}

TEST_F(KitTest, PagerNavigationOnePageWraps)
{
    ggPager pager(600, 480, 40, 10);
    Probe *a = sized(40, 30, nullptr, "a", true);
    Probe *b = sized(40, 30, nullptr, "b", false);
    Probe *c = sized(40, 30, nullptr, "c", true);
    pager.addItem(a, 0, 0, 0);
    pager.addItem(b, 0, 0, 0);
    pager.addItem(c, 0, 0, 0);
    pager.navigate(4, 1);             // no focus: a (page zone, no header/footer)
    EXPECT_EQ(pager.focus, a);
    EXPECT_EQ(pager.focusZone, 1);
    pager.navigate(4, 1);
    EXPECT_EQ(pager.focus, c);
    pager.navigate(4, 1);             // wraps to the first selectable of the row
    EXPECT_EQ(pager.focus, a);
    pager.navigate(3, 1);
    EXPECT_EQ(pager.focus, c);
    pager.navigate(1, 1);             // up from the first row: no bands, back into the page from the bottom
    EXPECT_EQ(pager.focus, a);
}
