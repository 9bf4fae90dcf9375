// ggPager: a paged, swipeable full-view menu of widgets.
//
// A header band of one row at the top, a footer band at the bottom and
// between them a grid area showing one page of rows at a time. The rows of
// a page scroll vertically; the user swipes sideways from page to page and
// a released swipe settles to the neighbour page or back at one view width
// per second. The pager owns its children, keeps a directional focus on
// one selectable child and highlights selectable children under the
// pointer (both through the children's `selected` flag).
//
// The owner constructs it with the view size, adds children, calls resize
// when the view changes size, paint once per frame with a pixel projection
// (origin top left, y down, the view exactly width x height; it sets
// `pixelRatio` when the window has more device pixels than view pixels),
// and forwards pointer events and navigation codes (1 up, 2 down, 3 left,
// 4 right, 5 activate). Clicks and activations reach the children, which
// act through their own handlers. The settle reads `clock` (microseconds,
// default currentTimeUs), which a test may replace.
//
// Files: ggpager.cpp (model and layout), ggpager_paint.cpp (drawing and
// the settle), ggpager_input.cpp (pointer gestures and navigation).
//
// Degenerate input (our choices): a child of height 0 gets base width 0; a
// row that must shrink while all base widths are 0 keeps them; a shared-gap
// count of 0 gives a share of 0; a `page` at or past the page count (after
// clearPages) is read as the last page, or no page when there are none; a
// negative page or row index in addItem is read as 0; a null widget is
// not added. A
// clock that goes backwards restarts the settle's timing, and one settle
// step never moves more than one view width. A click reaches the current
// page's children only (the others are not shown, and their positions are
// stale).
#pragma once

#include <cstdint>

#include "atarray.h"
#include "ggwidget.h"

struct ggPagerItem
{
    ggWidget *widget;
    int x;
    int y;
    int w;
    int h;
    int align;   // 0 free, 1 packs left, 2 packs right, 3 stretches
};

using ggPagerRow = ATArray<ggPagerItem>;
using ggPagerPage = ATArray<ggPagerRow>;

class ggPager
{
public:
    ggPager(int width, int height, int rowHeight, int spacing);
    ~ggPager();
    ggPager(const ggPager &) = delete;
    ggPager &operator=(const ggPager &) = delete;

    // ---- model and layout (ggpager.cpp) ----------------------------------------
    void addHeaderItem(ggWidget *widget, int align);
    void addFooterItem(ggWidget *widget, int align);
    void addItem(ggWidget *widget, int page, int row, int align);
    void resize(int width, int height);
    void layoutRow(ggPagerRow &row, int x, int y);
    void layoutPages();
    void scrollToRow(int row);
    void setTextScale(float scale);
    void clearPages();
    void clear();

    int pageCount() const { return pages.length(); }
    // The page shown: `page`, or the last page when it is past the end; -1
    // without pages.
    int currentPage() const;
    // The page beside the current one while the slide is not 0.
    int neighbourPage() const;
    int gridTop() const { return pageCount() >= 2 ? rowHeight + spacing : rowHeight; }
    int gridHeight() const { return height - rowHeight - gridTop(); }
    int contentHeight() const;

    // ---- drawing and settle (ggpager_paint.cpp) ------------------------------
    void paint();
    void settleStep();

    // ---- pointer gestures and navigation (ggpager_input.cpp) -----------------
    bool mousePress(const ggPoint &p, int buttons);
    bool mouseMove(const ggPoint &p, int buttons);
    bool mouseRelease(const ggPoint &p, int buttons);
    void updateHover(const ggPoint &p);
    bool navigate(int code, int flags);
    bool navigateUp();
    bool navigateDown();
    bool navigateLeft();
    bool navigateRight();
    ggWidget *firstSelectable(int &zone);
    bool selectFirstInHeader();
    bool selectFirstInFooter();
    bool selectInPage(bool fromBottom);
    int findSelectedInPage();
    void selectNearestInPage(int row, bool fromRight);

    // ---- fields ----------------------------------------------------------------
    ggPagerRow header;
    ATArray<ggPagerPage> pages;
    ggPagerRow footer;
    int rowHeight;
    int spacing;
    int width;
    int height;
    int scroll = 0;
    int slide = 0;
    int page = 0;
    int state = 0;
    int lastX = 0;
    int lastY = 0;
    uint64_t slideTime = 0;
    int slideCarry = 0;
    uint32_t pageColour = 0xBC2B2B2Bu;
    uint32_t bandColour = 0xBC413F3Cu;
    uint32_t markColour = 0xBC575757u;
    int focusColumn = 0;
    int focusZone = -1;
    ggWidget *focus = nullptr;

    // Device pixels per view pixel, for the scissor box.
    float pixelRatio = 1.0f;
    // Microseconds for the settle.
    uint64_t (*clock)() = defaultClock;
    static uint64_t defaultClock();

private:
    void addBandItem(ggPagerRow &band, ggWidget *widget, int align);
    void clampScroll();
    void focusOn(ggWidget *w, int zone);
    void dropFocus();
    void click(ggWidget *w, const ggPoint &p, int buttons);
    bool selectInRow(int row);
    bool turnBand(ggPagerRow &band, int zone, bool right);
    bool turnInPage(bool right);
};
