/*
 * Keeps the pager's model of owned children in a header band, a footer band and pages of rows, and
 * turns it into child geometry. Adding a child records its size at that moment; layoutRow derives
 * each item's base width from that recorded shape at the row's item height, so every later layout
 * works from those proportions and not from the child's current size. resize places both bands and
 * calls layoutPages, which clamps the vertical scroll and lays out the current page shifted by the
 * slide, plus the neighbour page beside it while a slide is in progress. clear, also run by the
 * destructor, deletes every child.
 */
#include "ggpager.h"

#include <algorithm>

#include "aclock.h"
#include "ggnumeric.h"

uint64_t ggPager::defaultClock()
{
    return uint64_t(currentTimeUs());
}

ggPager::ggPager(int w, int h, int rh, int sp) : rowHeight(rh), spacing(sp), width(w), height(h)
{
}

ggPager::~ggPager()
{
    clear();
}

int ggPager::currentPage() const
{
    const int c = pageCount();
    if (c == 0)
        return -1;
    // A stale `page` is clamped into range: with 3 pages, page 5 reads as 2 and -1 as 0.
    return page >= c ? c - 1 : page < 0 ? 0 : page;
}

int ggPager::neighbourPage() const
{
    const int c = pageCount();
    const int cur = currentPage();
    if (cur < 0)
        return -1;
    // A positive slide (content dragged left) shows the next page, otherwise the previous; both
    // wrap, so with 3 pages the page before 0 is 2. With slide 0 this still answers the previous
    // page.
    int n = slide > 0 ? cur + 1 : cur - 1;
    if (n < 0)
        n = c - 1;
    if (n >= c)
        n = 0;
    return n;
}

int ggPager::contentHeight() const
{
    const int cur = currentPage();
    return cur < 0 ? 0 : pages.at(cur).length() * rowHeight;
}

void ggPager::addBandItem(ggPagerRow &band, ggWidget *widget, int align)
{
    if (!widget)
        return;   // every entry holds a widget
    // The recorded w:h ratio, not the child's later size, gives its base width in layoutRow.
    band.append(ggPagerItem{widget, widget->x, widget->y, widget->w, widget->h, align});
    widget->baseW = widget->w;
    widget->baseH = widget->h;
    // A full resize, so adding a band child also resets scroll and slide to 0.
    resize(width, height);
}

void ggPager::addHeaderItem(ggWidget *widget, int align)
{
    addBandItem(header, widget, align);
}

void ggPager::addFooterItem(ggWidget *widget, int align)
{
    addBandItem(footer, widget, align);
}

void ggPager::addItem(ggWidget *widget, int pageIndex, int row, int align)
{
    if (!widget)
        return;
    // A negative index would write before the arrays: read it as 0.
    pageIndex = std::max(pageIndex, 0);
    row = std::max(row, 0);
    // Grows the page list, then the row list, so both indices exist before the append.
    if (pageIndex >= pages.length())
        pages.resize(pageIndex + 1);
    ggPagerPage &pg = pages[pageIndex];
    if (row >= pg.length())
        pg.resize(row + 1);
    pg[row].append(ggPagerItem{widget, widget->x, widget->y, widget->w, widget->h, align});
    widget->baseW = widget->w;
    widget->baseH = widget->h;
    // Unlike band children, page children are laid out without a resize, so scroll and slide keep
    // their values (scroll re-clamped).
    layoutPages();
}

void ggPager::resize(int w, int h)
{
    width = w;
    height = h;
    // A size change drops any slide and scroll; the header sits at y 0 and the footer in the last
    // rowHeight of the view.
    slide = 0;
    scroll = 0;
    layoutRow(header, 0, 0);
    layoutRow(footer, 0, height - rowHeight);
    layoutPages();
}

void ggPager::layoutRow(ggPagerRow &row, int x, int y)
{
    const int n = row.length();
    if (n == 0)
        return;
    const int g = spacing;
    const int H = rowHeight - g;
    // Items are rowHeight - spacing tall, half a gap below the row's top: rowHeight 40 and spacing
    // 10 give items 30 tall at y + 5.
    const int rowY = ggTrunc(y + g * 0.5);
    ggPagerItem *items = row.data();   // detached: the pass below may rewrite `align`
    int64_t sum = 0, stretch = 0;
    // Base widths: the item's proportions at the row's item height.
    auto baseOf = [H](const ggPagerItem &it) {
        // With H 30, a child recorded as 60x20 gets base width 30*60/20 = 90; a recorded height of
        // 0 gives 0.
        return it.h != 0 ? ggTrunc(double(int64_t(H) * it.w / it.h)) : 0;
    };
    for (int i = 0; i < n; ++i) {
        const int b = baseOf(items[i]);
        sum += b;
        if (items[i].align == 3)
            stretch += b;
    }
    // Needed width: every base width plus one gap before each item and one after the last.
    const int64_t total = int64_t(n + 1) * g + sum;
    if (width > total) {
        const int64_t spare = width - total;
        // Stretching items take all the spare in proportion to their base widths and the others
        // keep theirs: width 300, spacing 10, bases 50 (stretch) and 50 give total 130, spare 170,
        // the first item 50 + 50*170/50 = 220 wide at x + 10 and the second at x + 240, ending one
        // gap short of 300.
        if (stretch != 0) {
            float p = float(g);
            for (int i = 0; i < n; ++i) {
                const int b = baseOf(items[i]);
                int wd = b;
                if (items[i].align == 3)
                    wd = ggTrunc(float(b) + float(b) * float(spare) / float(stretch));
                items[i].widget->setGeometry(ggTrunc(float(x) + p), rowY, wd, H);
                p += float(wd + g);
            }
            return;
        }
        // Runs: a 2 pulls the free items after it into its right run, a 1
        // the free items before it into its left run.
        for (int i = 0; i < n; ++i) {
            // The widened runs are written into the row itself, so later layouts of this row see
            // the rewritten aligns.
            if (items[i].align == 2)
                for (int j = i + 1; j < n && items[j].align == 0; ++j)
                    items[j].align = 2;
            if (items[i].align == 1 && i > 0)
                for (int j = i - 1; j >= 0 && items[j].align == 0; --j)
                    items[j].align = 1;
        }
        // N is the number of equal shares the spare is split into. A free first item counts 2
        // (before it and at the row's end), so width 300, spacing 10 and a lone base 80 give spare
        // 200, share 100 and the item at x + 110, centred; a row opening with a right run counts 1
        // and ends flush right.
        int N = 0;
        for (int i = 0; i < n; ++i) {
            const int a = items[i].align;
            if (a == 0)
                N += i == 0 ? 2 : 1;
            else if (a == 2)
                N += i == 0 ? 1 : 0;
            else if (a == 1)
                N += (i == n - 1 || items[i + 1].align != 1) ? 1 : 0;
        }
        const float share = N > 0 ? float(spare) / float(N) : 0.0f;
        float p = float(g);
        for (int i = 0; i < n; ++i) {
            const int a = items[i].align;
            // No share goes before a left-run item or inside a right run, so those runs stay
            // packed against their edge and free items land between them.
            if (!(a == 1 || (i > 0 && a == 2 && items[i - 1].align == 2)))
                p += share;
            const int b = baseOf(items[i]);
            items[i].widget->setGeometry(ggTrunc(float(x) + p), rowY, b, H);
            p += float(b + g);
        }
        return;
    }
    // Too narrow, or exactly wide enough: each item gives up width in proportion to its base.
    // Width 100, spacing 10 and two bases of 60 give total 150, excess 50 and widths 60 -
    // 60*50/120 = 35 at x + 10 and x + 55.
    const int64_t excess = total - width;
    float p = float(g);
    for (int i = 0; i < n; ++i) {
        const int b = baseOf(items[i]);
        const int wd = sum != 0 ? ggTrunc(float(b) - float(b) * float(excess) / float(sum)) : b;
        items[i].widget->setGeometry(ggTrunc(float(x) + p), rowY, wd, H);
        p += float(wd + g);
    }
}

void ggPager::clampScroll()
{
    if (pageCount() == 0) {
        scroll = 0;
        return;
    }
    // With content shorter than the grid the limit is negative; the lower bound is applied last,
    // so scroll ends at 0.
    const int limit = contentHeight() - gridHeight();
    if (scroll > limit)
        scroll = limit;
    if (scroll < 0)
        scroll = 0;
}

void ggPager::layoutPages()
{
    clampScroll();
    const int cur = currentPage();
    if (cur < 0)
        return;
    const int top = gridTop();
    ggPagerPage &pg = pages[cur];
    for (int i = 0; i < pg.length(); ++i)
        layoutRow(pg[i], -slide, top - scroll + i * rowHeight);
    if (slide == 0)
        return;
    ggPagerPage &nb = pages[neighbourPage()];
    // The neighbour is not scrolled and sits one view width beside the current page: width 400 and
    // slide 100 put the current rows at x -100 and the next page at x 300.
    const int nx = slide > 0 ? width - slide : -slide - width;
    for (int j = 0; j < nb.length(); ++j)
        layoutRow(nb[j], nx, top + j * rowHeight);
}

void ggPager::scrollToRow(int row)
{
    const int e = pageCount() >= 2 ? spacing : 0;
    // half is half of gridHeight, so the row's centre lands mid-grid: height 440, rowHeight 40 and
    // one page give half 180, and row 5 gives scroll 5.5*40 - 180 = 40. The value is clamped only
    // at the next layoutPages.
    const int half = ((height - rowHeight) - (rowHeight + e)) / 2;
    scroll = ggTrunc((row + 0.5) * rowHeight - half);
}

void ggPager::setTextScale(float scale)
{
    // Reaches the children of every page, not only the one shown.
    for (int i = 0; i < header.length(); ++i)
        header[i].widget->textScale = scale;
    for (int i = 0; i < footer.length(); ++i)
        footer[i].widget->textScale = scale;
    for (int p = 0; p < pages.length(); ++p)
        for (int r = 0; r < pages.at(p).length(); ++r) {
            const ggPagerRow &row = pages.at(p).at(r);
            for (int i = 0; i < row.length(); ++i)
                row.at(i).widget->textScale = scale;
        }
}

void ggPager::clearPages()
{
    for (int p = 0; p < pages.length(); ++p)
        for (int r = 0; r < pages.at(p).length(); ++r) {
            const ggPagerRow &row = pages.at(p).at(r);
            for (int i = 0; i < row.length(); ++i)
                delete row.at(i).widget;
        }
    pages = ATArray<ggPagerPage>();
    // Focus on a page child would point at a deleted widget, so it is reset; focus in a band
    // survives. `page` is left as is and currentPage clamps it.
    if (focusZone == 1) {
        focus = nullptr;
        focusZone = -1;
    }
}

void ggPager::clear()
{
    clearPages();
    for (int i = 0; i < header.length(); ++i)
        delete header.at(i).widget;
    header = ggPagerRow();
    for (int i = 0; i < footer.length(); ++i)
        delete footer.at(i).widget;
    footer = ggPagerRow();
    // Every child is gone, so focus is reset whatever its zone.
    focus = nullptr;
    focusZone = -1;
}
