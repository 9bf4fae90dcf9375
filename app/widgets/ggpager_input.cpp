/*
 * Turns pointer gestures and navigation codes into scroll, slide, page and focus changes. A press
 * enters state 1; a move past `spacing` makes it a scroll, or sideways a swipe when there are at
 * least two pages, and the release either clicks children, ends the scroll or starts the settle.
 * Focus is a child plus a zone (0 header, 1 current page, 2 footer), marked through the child's
 * `selected` flag, which hover writes too; pointer events drop the focus and navigation clears the
 * hover. Up and down walk rows and wrap through the bands, while left and right walk a band or row
 * and turn the page past a row's end.
 */
#include <cstdlib>

#include "ggpager.h"

// ---- pointer gestures --------------------------------------------------------
// States: 0 idle, 1 pressed, 2 scrolling, 3 swiping, 4 settling.

void ggPager::dropFocus()
{
    if (focus)
        focus->selected = false;
    focusZone = -1;
    focus = nullptr;
}

void ggPager::focusOn(ggWidget *w, int zone)
{
    if (focus)
        focus->selected = false;
    focusZone = zone;
    focus = w;
    // w must not be null; the previous focus loses its mark first, so focus marks one child at a
    // time (hover may mark others).
    w->selected = true;
}

void ggPager::updateHover(const ggPoint &p)
{
    auto hover = [&](const ggPagerRow &row) {
        for (int i = 0; i < row.length(); ++i) {
            ggWidget *w = row.at(i).widget;
            // The focused child keeps its mark; other selectable children are marked exactly when
            // the point is inside them, with 64-bit sums so x + w cannot overflow.
            if (w == focus || !w->selectable)
                continue;
            w->selected = w->x <= p.x && int64_t(p.x) < int64_t(w->x) + w->w && w->y < p.y &&
                          int64_t(p.y) < int64_t(w->y) + w->h;
        }
    };
    hover(header);
    hover(footer);
    for (int pg = 0; pg < pages.length(); ++pg)
        for (int r = 0; r < pages.at(pg).length(); ++r)
            hover(pages.at(pg).at(r));
}

bool ggPager::mousePress(const ggPoint &p, int buttons)
{
    dropFocus();
    updateHover(p);
    // A press while not idle counts as a release: during a settle it restarts the settle's timing,
    // and after a press with no release it clicks.
    if (state != 0)
        return mouseRelease(p, buttons);
    state = 1;
    lastX = p.x;
    lastY = p.y;
    return true;
}

bool ggPager::mouseMove(const ggPoint &p, int buttons)
{
    dropFocus();
    updateHover(p);
    if (state == 1) {
        // Vertical movement is tested first, so a diagonal drag past the threshold scrolls. With
        // one page a sideways drag returns to idle, and the later release clicks nothing.
        if (std::abs(p.y - lastY) > spacing)
            state = 2;
        else if (std::abs(p.x - lastX) > spacing)
            state = pageCount() >= 2 ? 3 : 0;
    }
    if (state == 2 || state == 3) {
        // Dragging up raises scroll and dragging left raises slide; the distance counts from the
        // press point, so a swipe from x 200 to x 150 makes slide 50, threshold included.
        if (state == 2)
            scroll += lastY - p.y;
        else
            slide += lastX - p.x;
        lastX = p.x;
        lastY = p.y;
    }
    // The relayout also clamps the scroll into the content.
    layoutPages();
    auto move = [&](const ggPagerRow &row) {
        for (int i = 0; i < row.length(); ++i) {
            ggWidget *w = row.at(i).widget;
            if (w->visible)
                w->mouseMove(p, buttons);
        }
    };
    move(header);
    move(footer);
    // Children of other pages get no move events.
    const int cur = currentPage();
    if (cur >= 0)
        for (int r = 0; r < pages.at(cur).length(); ++r)
            move(pages.at(cur).at(r));
    return true;
}

void ggPager::click(ggWidget *w, const ggPoint &p, int buttons)
{
    if (!w->visible)
        return;
    // The release is skipped when the press hid the child.
    w->mousePress(p, buttons);
    if (w->visible)
        w->mouseRelease(p, buttons);
}

bool ggPager::mouseRelease(const ggPoint &p, int buttons)
{
    dropFocus();
    // (-10, -10) clears hover on every child that does not cover that point.
    updateHover(ggPoint{-10, -10});
    switch (state) {
    case 1: {
        // A press that never passed the threshold: every band child gets the click and decides
        // from the point; page children get it only when the point lies between the bands.
        for (const ggPagerRow *band : {&header, &footer})
            for (int i = 0; i < band->length(); ++i)
                click(band->at(i).widget, p, buttons);
        // Every child of every page; each decides from the point.
        if (p.x >= 0 && p.x < width && p.y > rowHeight && p.y < height - rowHeight)
            for (int pg = 0; pg < pages.length(); ++pg)
                for (int r = 0; r < pages.at(pg).length(); ++r) {
                    const ggPagerRow &row = pages.at(pg).at(r);
                    for (int i = 0; i < row.length(); ++i)
                        click(row.at(i).widget, p, buttons);
                }
        state = 0;
        break;
    }
    case 2:
        state = 0;
        break;
    case 3:
    case 4:
        // A released swipe, or a press during a settle, starts the settle again from now with
        // nothing carried over.
        state = 4;
        slideTime = clock();
        slideCarry = 0;
        break;
    default:
        break;
    }
    return true;
}

// ---- directional navigation ---------------------------------------------------

bool ggPager::navigate(int code, int flags)
{
    updateHover(ggPoint{-10, -10});
    // Only codes with bit 0 of flags set are handled, and none while a page is sliding; the result
    // is false in every case.
    if (slide != 0 || !(flags & 1))
        return false;
    switch (code) {
    case 1: navigateUp(); break;
    case 2: navigateDown(); break;
    case 3: navigateLeft(); break;
    case 4: navigateRight(); break;
    case 5:
        if (focusZone >= 0 && focus && focus->visible) {
            // Activation presses and releases button 1 at the focused child's centre, e.g. (60,
            // 25) for a child at (40, 10) sized 40x30.
            const ggPoint c{focus->x + focus->w / 2, focus->y + focus->h / 2};
            ggWidget *w = focus;
            w->mousePress(c, 1);
            if (w->visible)
                w->mouseRelease(c, 1);
        }
        break;
    default:
        break;
    }
    return false;
}

ggWidget *ggPager::firstSelectable(int &zone)
{
    // Search order is header, footer, then the current page row by row, so a header child wins;
    // zone tells where it was found and is left unchanged when nothing is.
    for (int i = 0; i < header.length(); ++i)
        if (header.at(i).widget->selectable) {
            zone = 0;
            return header.at(i).widget;
        }
    for (int i = 0; i < footer.length(); ++i)
        if (footer.at(i).widget->selectable) {
            zone = 2;
            return footer.at(i).widget;
        }
    const int cur = currentPage();
    if (cur >= 0)
        for (int r = 0; r < pages.at(cur).length(); ++r) {
            const ggPagerRow &row = pages.at(cur).at(r);
            for (int i = 0; i < row.length(); ++i)
                if (row.at(i).widget->selectable) {
                    zone = 1;
                    return row.at(i).widget;
                }
        }
    return nullptr;
}

bool ggPager::selectFirstInHeader()
{
    for (int i = 0; i < header.length(); ++i)
        if (header.at(i).widget->selectable) {
            focusOn(header.at(i).widget, 0);
            return true;
        }
    return false;
}

bool ggPager::selectFirstInFooter()
{
    for (int i = 0; i < footer.length(); ++i)
        if (footer.at(i).widget->selectable) {
            focusOn(footer.at(i).widget, 2);
            return true;
        }
    return false;
}

// The first selectable child of a row of the current page, from the left.
bool ggPager::selectInRow(int r)
{
    // Callers pass a row that exists on an existing current page.
    const ggPagerRow &row = pages.at(currentPage()).at(r);
    for (int i = 0; i < row.length(); ++i)
        if (row.at(i).widget->selectable) {
            focusOn(row.at(i).widget, 1);
            // Centres the chosen row in the grid.
            scrollToRow(r);
            return true;
        }
    return false;
}

bool ggPager::selectInPage(bool fromBottom)
{
    const int cur = currentPage();
    if (cur < 0)
        return false;
    const int n = pages.at(cur).length();
    for (int k = 0; k < n; ++k)
        if (selectInRow(fromBottom ? n - 1 - k : k))
            return true;
    return false;
}

int ggPager::findSelectedInPage()
{
    const int cur = currentPage();
    if (cur < 0 || focusZone != 1)
        return -1;
    for (int r = 0; r < pages.at(cur).length(); ++r) {
        const ggPagerRow &row = pages.at(cur).at(r);
        for (int i = 0; i < row.length(); ++i)
            if (row.at(i).widget == focus) {
                // turnInPage reads the column from focusColumn after this call.
                focusColumn = i;
                return r;
            }
    }
    return -1;
}

void ggPager::selectNearestInPage(int row, bool fromRight)
{
    const int cur = currentPage();
    const int n = cur < 0 ? 0 : pages.at(cur).length();
    if (n > 0) {
        const int start = row < n ? row : n - 1;
        for (int k = 0; k < n; ++k) {
            // Rows are tried from the start upward, then below it: with 5 rows and start 2 the
            // order is 2, 1, 0, 3, 4. A row past the end starts at the last row.
            const int r = k <= start ? start - k : k;
            const ggPagerRow &items = pages.at(cur).at(r);
            const int m = items.length();
            for (int j = 0; j < m; ++j) {
                ggWidget *w = items.at(fromRight ? m - 1 - j : j).widget;
                if (w->selectable) {
                    focusOn(w, 1);
                    scrollToRow(r);
                    return;
                }
            }
        }
    }
    // With no selectable child, or no page, focus is dropped.
    dropFocus();
}

namespace {

bool noFocus(int zone, ggWidget *focus)
{
    return zone < 0 || focus == nullptr;
}

} // namespace

bool ggPager::navigateUp()
{
    // The first key of any direction only places focus, on the child firstSelectable finds.
    if (noFocus(focusZone, focus)) {
        int zone = -1;
        if (ggWidget *w = firstSelectable(zone))
            focusOn(w, zone);
        return true;
    }
    if (focusZone == 0) {
        // Up from the header wraps to the footer, then to the page's lowest selectable row.
        if (!selectFirstInFooter())
            selectInPage(true);
    } else if (focusZone == 1) {
        const int r = findSelectedInPage();
        // When focus is not found on the current page, r is -1 and this loop is skipped.
        for (int k = r - 1; k >= 0; --k)
            if (selectInRow(k))
                return true;
        // Past the top row: header, else footer, else wrap to the page's bottom.
        if (!selectFirstInHeader() && !selectFirstInFooter())
            selectInPage(true);
    } else {
        // Up from the footer goes to the page's lowest selectable row, else the header.
        if (!selectInPage(true))
            selectFirstInHeader();
    }
    return true;
}

bool ggPager::navigateDown()
{
    if (noFocus(focusZone, focus)) {
        int zone = -1;
        if (ggWidget *w = firstSelectable(zone))
            focusOn(w, zone);
        return true;
    }
    if (focusZone == 0) {
        // Down mirrors up: the header goes to the page's top row, else the footer; page rows go
        // down, then to footer, header and the page's top; the footer wraps to the header, else
        // the page's top.
        if (!selectInPage(false))
            selectFirstInFooter();
    } else if (focusZone == 1) {
        const int r = findSelectedInPage();
        if (r >= 0)
            for (int k = r + 1; k < pages.at(currentPage()).length(); ++k)
                if (selectInRow(k))
                    return true;
        if (!selectFirstInFooter() && !selectFirstInHeader())
            selectInPage(false);
    } else {
        if (!selectFirstInHeader())
            selectInPage(false);
    }
    return true;
}

// Left or right within a band, wrapping, each other child at most once.
bool ggPager::turnBand(ggPagerRow &band, int zone, bool right)
{
    const int n = band.length();
    int i = -1;
    // The last matching index wins; focus outside this band leaves everything unchanged.
    for (int k = 0; k < n; ++k)
        if (band.at(k).widget == focus)
            i = k;
    if (i < 0)
        return false;
    for (int k = 1; k < n; ++k) {
        // Wrapping step: with 4 children and focus at 3, going right tries 0, 1, 2.
        const int j = right ? (i + k) % n : (i - k + n) % n;
        if (band.at(j).widget->selectable) {
            focusOn(band.at(j).widget, zone);
            return true;
        }
    }
    return false;
}

// Left or right in the focused row; past its end the page turns with two
// or more pages, the row wraps with one (each other column at most once).
bool ggPager::turnInPage(bool right)
{
    const int r = findSelectedInPage();
    if (r < 0)
        return false;
    const int c = focusColumn;
    const int count = pageCount();
    const ggPagerRow &row = pages.at(currentPage()).at(r);
    const int n = row.length();
    // With two or more pages every path returns inside this loop, so the wrap below serves a
    // single page only.
    if (count >= 2) {
        for (int col = right ? c + 1 : c - 1;; col += right ? 1 : -1) {
            if (col >= n || col < 0) {
                const int cur = currentPage();
                // The page turns at once, wrapping; the same row index is then searched from the
                // side it is entered, leftmost when going right.
                page = right ? (cur + 1) % count : (cur - 1 < 0 ? count - 1 : cur - 1);
                selectNearestInPage(r, !right);
                return true;
            }
            if (row.at(col).widget->selectable) {
                focusOn(row.at(col).widget, 1);
                return true;
            }
        }
    }
    // One page: wrap within the row, e.g. 4 columns, focus at 0, going left tries 3, 2, 1.
    for (int k = 1; k < n; ++k) {
        const int col = right ? (c + k) % n : (c - k + n) % n;
        if (row.at(col).widget->selectable) {
            focusOn(row.at(col).widget, 1);
            return true;
        }
    }
    return false;
}

bool ggPager::navigateLeft()
{
    if (noFocus(focusZone, focus)) {
        int zone = -1;
        if (ggWidget *w = firstSelectable(zone))
            focusOn(w, zone);
        return true;
    }
    // Left and right stay within the focused zone's band or row.
    if (focusZone == 0)
        turnBand(header, 0, false);
    else if (focusZone == 2)
        turnBand(footer, 2, false);
    else
        turnInPage(false);
    return true;
}

bool ggPager::navigateRight()
{
    if (noFocus(focusZone, focus)) {
        int zone = -1;
        if (ggWidget *w = firstSelectable(zone))
            focusOn(w, zone);
        return true;
    }
    if (focusZone == 0)
        turnBand(header, 0, true);
    else if (focusZone == 2)
        turnBand(footer, 2, true);
    else
        turnInPage(true);
    return true;
}
